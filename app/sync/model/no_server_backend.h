// The backend while no sync server is configured: no account, and no
// request ever leaves the machine.
#pragma once

#include <QObject>

#include "app/sync/model/sync_backend.h"

namespace vendrel {

class NoServerBackend : public QObject, public SyncBackend {
    Q_OBJECT
public:
    explicit NoServerBackend(QObject *parent = nullptr) : QObject(parent) {}

    void accountStatus(std::function<void(AccountReply)> done) override;
    void ensureZone(std::function<void(std::optional<SyncError>)> done) override;
    void fetchChanges(const QByteArray &token, std::function<void(FetchReply)> done) override;
    void save(const QList<CloudRecord> &records, const QList<RecordDeletion> &deletions,
              std::function<void(SaveReply)> done) override;
    void fetchRecord(const QString &name, std::function<void(RecordReply)> done) override;
    QString containerEnvironment() const override { return {}; }

    // The error of every request but the account status.
    static SyncError unavailable();
};

} // namespace vendrel
