// A backend that keeps the zone in memory: the engine's tests run on it,
// and the contract suite holds it to the same behaviour as the WebDAV
// backend. Failures can be injected per request kind and per record.
#pragma once

#include <QMap>
#include <QObject>

#include "app/sync/model/sync_backend.h"

namespace vendrel {

class MemoryBackend : public QObject, public SyncBackend {
    Q_OBJECT
public:
    enum class Call { AccountStatus, EnsureZone, FetchChanges, Save, FetchRecord };

    explicit MemoryBackend(QObject *parent = nullptr);

    void accountStatus(std::function<void(AccountReply)> done) override;
    void ensureZone(std::function<void(std::optional<SyncError>)> done) override;
    void fetchChanges(const QByteArray &token, std::function<void(FetchReply)> done) override;
    void save(const QList<CloudRecord> &records, const QList<RecordDeletion> &deletions,
              std::function<void(SaveReply)> done) override;
    void fetchRecord(const QString &name, std::function<void(RecordReply)> done) override;
    QString containerEnvironment() const override { return QStringLiteral("memory"); }

    // What the next requests meet.
    void setAccount(AccountStatus status, const QString &reason = {});
    // The next `times` requests of `call` fail with `error`.
    void failNext(Call call, const SyncError &error, int times = 1);
    // Saves and deletions of `name` fail with `error` until cleared.
    void failRecord(const QString &name, const SyncError &error);
    // Fetches skip `name` as if its read failed, until cleared.
    void hideRecord(const QString &name, bool hidden = true);
    void clearRecordFailures();

    // Another machine's write or deletion, straight into the zone.
    void putFromElsewhere(CloudRecord record);
    void removeFromElsewhere(const QString &name);
    // Removes the zone with its records, as if another machine did.
    void dropZone();

    bool hasZone() const { return zone_; }
    QMap<QString, CloudRecord> records() const { return records_; }
    // Requests answered so far, of each kind.
    int calls(Call call) const { return calls_.value(call); }

signals:
    // Right after each request was taken (before it is answered).
    void requested(vendrel::MemoryBackend::Call call);

private:
    std::optional<SyncError> takeFailure(Call call);
    QString nextTag();
    void makeZone();

    AccountStatus account_ = AccountStatus::Available;
    QString reason_;
    bool zone_ = false;
    int zoneGeneration_ = 0;
    qint64 version_ = 0;
    QMap<QString, CloudRecord> records_;
    QMap<Call, QList<SyncError>> failures_;
    QMap<QString, SyncError> recordFailures_;
    QSet<QString> hidden_;
    QMap<Call, int> calls_;
};

} // namespace vendrel
