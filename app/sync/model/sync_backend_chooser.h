// Which backend sync uses: the injected one when there is one, else the
// WebDAV backend for the server and user in the preferences (password from
// the keyring), else the no-server backend. Chosen again whenever the
// server or user changes.
#pragma once

#include <memory>

#include <QObject>

#include "app/sync/model/no_server_backend.h"
#include "app/sync/model/webdav_backend.h"
#include "core/settings/preferences.h"

namespace vendrel {

// The keyring account of the sync server's password.
QString syncPasswordAccount(const QString &serverUrl);

class SyncBackendChooser : public QObject {
    Q_OBJECT
public:
    // `network` and `preferences` must outlive the chooser; `injected`,
    // when given, is used for ever.
    SyncBackendChooser(Preferences *preferences, QNetworkAccessManager *network,
                       SyncBackend *injected = nullptr, QObject *parent = nullptr);

    // The backend now; never null.
    SyncBackend *current() const;
    // The TLS settings handed to every WebDAV backend made from now on.
    void setSslConfiguration(const QSslConfiguration &ssl) { ssl_ = ssl; }
    // Reads the configuration again (also done on every change of it).
    void reload();

signals:
    // After current() changed.
    void backendChanged(vendrel::SyncBackend *backend);

private:
    Preferences *prefs_;
    QNetworkAccessManager *network_;
    SyncBackend *injected_;
    NoServerBackend none_;
    std::unique_ptr<WebDavBackend> webDav_;
    QSslConfiguration ssl_ = QSslConfiguration::defaultConfiguration();
    int generation_ = 0;
};

} // namespace vendrel
