// The one interface through which sync reaches the cloud. Every request
// answers through its callback later, on the caller's thread, never from
// inside the call; a backend that is destroyed first drops its callbacks.
#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/sync/model/cloud_record.h"
#include "app/sync/model/sync_error.h"

namespace vendrel {

enum class AccountStatus { Available, NoAccount };

struct AccountReply {
    AccountStatus status = AccountStatus::NoAccount;
    QString reason;  // why there is no account, for the user; may be empty
    std::optional<SyncError> error;
};

struct ZoneChanges {
    QList<CloudRecord> records;  // new or changed since the token
    QStringList deletedIDs;      // record names gone since the token
    QByteArray changeToken;      // where the next fetch starts; opaque
    bool fullFetch = false;      // the fetch started without a token
    QSet<QString> allIDs;        // every record name the server lists now
    // The server's version of every record this fetch knows (read now or
    // unchanged since the token); a record whose read failed is absent.
    // Writes and deletions of these records go over that version.
    QMap<QString, QString> versions;
};

// One record to delete: with a change tag only that version, without one
// only when the server has none (so the answer is "gone" or a conflict).
struct RecordDeletion {
    RecordDeletion(QString name = {}, QString tag = {}) : recordName(std::move(name)), changeTag(std::move(tag)) {}
    QString recordName;
    QString changeTag;
    friend bool operator==(const RecordDeletion &, const RecordDeletion &) = default;
};

// One record as the server holds it now: none when it is not there.
struct RecordReply {
    std::optional<CloudRecord> record;
    std::optional<SyncError> error;
};

struct FetchReply {
    ZoneChanges changes;
    std::optional<SyncError> error;  // set: the whole fetch failed
};

struct SaveReply {
    // Per record name: the saved record (with its new change tag) or why not.
    QMap<QString, std::variant<CloudRecord, SyncError>> saved;
    // Per deleted name: no value on success, or why not.
    QMap<QString, std::optional<SyncError>> deleted;
    std::optional<SyncError> error;  // set: nothing was tried
};

class SyncBackend {
public:
    virtual ~SyncBackend() = default;

    virtual void accountStatus(std::function<void(AccountReply)> done) = 0;
    // Makes the zone when missing; an existing zone is success.
    virtual void ensureZone(std::function<void(std::optional<SyncError>)> done) = 0;
    // Every record when `token` is empty; otherwise what changed since.
    virtual void fetchChanges(const QByteArray &token, std::function<void(FetchReply)> done) = 0;
    // Each record and deletion succeeds or fails on its own. A record with
    // a change tag is written (or deleted) only over that version, one
    // without only where none exists; otherwise 14.
    virtual void save(const QList<CloudRecord> &records, const QList<RecordDeletion> &deletions,
                      std::function<void(SaveReply)> done) = 0;
    // The server's copy of one record (after a write met another
    // machine's); no record and no error when it is gone. A copy that
    // cannot be read comes as a record without a type, with its version.
    virtual void fetchRecord(const QString &name, std::function<void(RecordReply)> done) = 0;
    // The configured server's host for the settings window; empty when
    // there is none.
    virtual QString containerEnvironment() const = 0;
};

} // namespace vendrel
