// The application's long-lived objects, made once per process in a fixed
// order and handed to whoever needs them; none is ever replaced. Eager:
// the preferences, the session store and library, the connections
// registry, the sync engine and the snippets' reload hook. Made on first
// use (when the windows are first built): the key library, the
// application lock, the update checker and the server monitor. Every
// creation is logged under "vendrel.graph" (debug), so a test can see the
// order and that each exists once. Needs the QApplication.
//
// Later services take their place here: add the member, create it at its
// step in the constructor (or in its accessor when lazy) and log it.
#pragma once

#include <functional>
#include <memory>

#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include "app/auth/pam_authenticator.h"
#include "app/shell/app_lock.h"
#include "core/settings/preferences.h"

Q_DECLARE_LOGGING_CATEGORY(lcGraph)

namespace vendrel {

class CloudSync;
class Connections;
class KeyLibrary;
class MonitorService;
class SessionLibrary;
class SessionStore;
class SnippetLibrary;
class SyncEngine;
class UpdateChecker;

class ObjectGraph {
public:
    ObjectGraph();
    ~ObjectGraph();

    Preferences &preferences() { return preferences_; }
    // The owner check (PAM): the secret gate's, and the application lock's.
    OwnerAuthenticator &ownerAuthenticator() { return ownerAuthenticator_; }
    SessionStore &sessionStore() { return *store_; }
    SessionLibrary &library() { return *library_; }
    Connections &connections() { return *connections_; }
    SyncEngine &sync();
    CloudSync &cloudSync() { return *cloudSync_; }
    SnippetLibrary &snippets() { return *snippets_; }

    // Made on first use.
    AppLock &appLock();
    KeyLibrary &keys();
    UpdateChecker &updater();
    MonitorService &monitors();

    // Sync's one remote-preference callback: only "snippets" reloads (the
    // snippet store, through reloadSnippets, which holds it weakly).
    std::function<void()> reloadSnippets;
    void prefApplied(const QString &key);

private:
    Preferences preferences_;
    PamAuthenticator ownerAuthenticator_;
    QNetworkAccessManager network_;
    std::unique_ptr<SessionStore> store_;
    std::unique_ptr<SessionLibrary> library_;
    std::unique_ptr<Connections> connections_;
    std::unique_ptr<CloudSync> cloudSync_;
    std::unique_ptr<SnippetLibrary> snippets_;
    std::unique_ptr<KeyLibrary> keys_;
    std::unique_ptr<AppLock> appLock_;
    std::unique_ptr<UpdateChecker> updater_;
    std::unique_ptr<MonitorService> monitors_;
};

} // namespace vendrel
