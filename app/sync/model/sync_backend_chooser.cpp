/*
 * Keeps the current backend in step with the preferences. A change of server or user drops the
 * WebDAV backend at once; then a keyring read starts, and its callback builds the new one. In
 * between, current() gives the no-server backend. An injected backend switches all of this off.
 */
#include <QCoreApplication>
#include "app/sync/model/sync_backend_chooser.h"

#include "core/secrets/keychain_async.h"

namespace vendrel {

QString syncPasswordAccount(const QString &serverUrl) { return QStringLiteral("sync:") + serverUrl; }

SyncBackendChooser::SyncBackendChooser(Preferences *preferences, QNetworkAccessManager *network,
                                       SyncBackend *injected, QObject *parent)
    : QObject(parent), prefs_(preferences), network_(network), injected_(injected) {
    if (injected_)
        return;
    prefs_->watch(prefs::kSyncServerURL, this, [this] { reload(); });
    prefs_->watch(prefs::kSyncUser, this, [this] { reload(); });
    reload();
}

SyncBackend *SyncBackendChooser::current() const {
    if (injected_)
        return injected_;
    if (webDav_)
        return webDav_.get();
    return const_cast<NoServerBackend *>(&none_);
}

void SyncBackendChooser::reload() {
    if (injected_)
        return;
    // Numbers this reload so that an outdated password read can be recognised: if reload 2 starts
    // while the read of reload 1 is pending, the callback of 1 finds 1 != 2 and builds nothing.
    const int generation = ++generation_;
    const QString url = prefs_->stringValue(prefs::kSyncServerURL).trimmed();
    const QString user = prefs_->stringValue(prefs::kSyncUser);
    // Until the password is read, nothing is sent anywhere.
    const bool hadWebDav = webDav_ != nullptr;
    // Dropped before the signal, so that current() already gives the no-server backend to
    // listeners. Pointers to the old WebDAV backend are invalid from here on.
    webDav_.reset();
    if (hadWebDav)
        emit backendChanged(current());
    if (url.isEmpty())
        return;
    KeychainStore::readAsync(syncPasswordAccount(url), QCoreApplication::translate("SyncBackendChooser", "Vendrel reads the password of your sync server."), this,
                             [this, generation, url, user](KeychainStore::ReadResult result) {
                                 if (generation != generation_)
                                     return;  // the configuration changed meanwhile
                                 // A server without a saved password gets
                                 // one without, and reports no account.
                                 webDav_ = std::make_unique<WebDavBackend>(network_, QUrl(url), user,
                                                                           result.secret.value_or(Secret()));
                                 // ssl_ is read when the password arrives, so settings given while
                                 // the read was pending still apply.
                                 webDav_->setSslConfiguration(ssl_);
                                 emit backendChanged(webDav_.get());
                             });
}

} // namespace vendrel
