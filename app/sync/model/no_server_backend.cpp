/*
 * Answers each request without touching a network: the account query reports that there is no
 * account, and the other requests carry the error from unavailable(). Replies go through a
 * zero-delay timer, so a caller gets its callback from the event loop after its own call has
 * returned.
 */
#include <QCoreApplication>
#include "app/sync/model/no_server_backend.h"

#include <QTimer>

namespace vendrel {

SyncError NoServerBackend::unavailable() {
    return SyncError::make(SyncErrorCode::NotAuthenticated, QCoreApplication::translate("NoServerBackend", "No sync server is set up."));
}

void NoServerBackend::accountStatus(std::function<void(AccountReply)> done) {
    AccountReply reply{AccountStatus::NoAccount, QCoreApplication::translate("NoServerBackend", "No sync server is set up."), std::nullopt};
    // The timer has this object as its context, so a callback still waiting when the backend is
    // destroyed is dropped.
    QTimer::singleShot(0, this, [done = std::move(done), reply] { done(reply); });
}

void NoServerBackend::ensureZone(std::function<void(std::optional<SyncError>)> done) {
    QTimer::singleShot(0, this, [done = std::move(done)] { done(unavailable()); });
}

void NoServerBackend::fetchChanges(const QByteArray &, std::function<void(FetchReply)> done) {
    QTimer::singleShot(0, this, [done = std::move(done)] { done(FetchReply{{}, unavailable()}); });
}

void NoServerBackend::fetchRecord(const QString &, std::function<void(RecordReply)> done) {
    QTimer::singleShot(0, this, [done = std::move(done)] { done(RecordReply{std::nullopt, unavailable()}); });
}

void NoServerBackend::save(const QList<CloudRecord> &, const QList<RecordDeletion> &,
                           std::function<void(SaveReply)> done) {
    QTimer::singleShot(0, this, [done = std::move(done)] {
        SaveReply reply;
        // saved and deleted stay empty; the error alone says that nothing was tried.
        reply.error = unavailable();
        done(reply);
    });
}

} // namespace vendrel
