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
    // a change tag is written only over that version, one without only
    // where none exists.
    virtual void save(const QList<CloudRecord> &records, const QStringList &deletions,
                      std::function<void(SaveReply)> done) = 0;
    // The configured server's host for the settings window; empty when
    // there is none.
    virtual QString containerEnvironment() const = 0;
};

} // namespace vendrel
