#include "app/shell/object_graph.h"

#include <QPointer>

#include "app/keys/model/key_library.h"
#include "app/library/model/session_library.h"
#include "app/monitor/model/monitor_service.h"
#include "app/settings/settings_registration.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/shell/update/update_checker.h"
#include "app/snippets/model/snippet_library.h"
#include "app/sync/model/cloud_sync.h"
#include "app/sync/model/sync_engine.h"
#include "app/terminal/connections.h"
#include "app/terminal/model/secret_gate.h"
#include "core/sessions/session_store.h"

Q_LOGGING_CATEGORY(lcGraph, "vendrel.graph", QtWarningMsg)

namespace vendrel {

namespace {

void created(const char *what) { qCDebug(lcGraph, "created %s", what); }

} // namespace

ObjectGraph::ObjectGraph() : preferences_(Preferences::defaultFilePath()) {
    created("Preferences");
    SecretGate::shared().setAuthenticator(&ownerAuthenticator_);
    // Hosts below the settings area show its editor once it is registered.
    registerSettingsEditor();
    // Terminal panes make their Files tab's model through this.
    SftpBrowserModel::registerWithTerminal();

    store_ = std::make_unique<SessionStore>(SessionStore::defaultRoot());
    created("SessionStore");
    library_ = std::make_unique<SessionLibrary>(*store_, preferences_);
    created("SessionLibrary");
    connections_ = std::make_unique<Connections>();
    connections_->setLibrary(library_.get());
    created("Connections");
    cloudSync_ = std::make_unique<CloudSync>(*library_, preferences_, &network_, /*injected=*/nullptr,
                                             /*autoStart=*/true);
    // Open panes lose their link before a remote deletion removes a session.
    cloudSync_->setSavedSessionDeleted([connections = QPointer<Connections>(connections_.get())](const QUuid &id) {
        if (connections)
            connections->savedSessionDeleted(id);
    });
    created("SyncEngine");

    // The built-in set is seeded through sync, so that a machine that
    // already has snippets in the cloud is not overwritten by new ones.
    QPointer<SyncEngine> engine(cloudSync_->engine());
    snippets_ = std::make_unique<SnippetLibrary>(preferences_, [engine](const QByteArray &encoded) {
        if (engine)
            engine->seedPrefIfMissing(QStringLiteral("snippets"), QVariant(encoded));
    });
    snippets_->load();
    created("SnippetLibrary");
    QPointer<SnippetLibrary> weakSnippets(snippets_.get());
    reloadSnippets = [weakSnippets] {
        if (weakSnippets)
            weakSnippets->load();
    };
    engine->setOnPrefApplied([this](const QString &key) { prefApplied(key); });
}

ObjectGraph::~ObjectGraph() {
    // Connections first: every controller disconnects and its helper is
    // reaped while the stores it reads still exist.
    monitors_.reset();
    connections_.reset();
    updater_.reset();
    appLock_.reset();
    if (cloudSync_)
        cloudSync_->engine()->setOnPrefApplied(nullptr);
    snippets_.reset();
    cloudSync_.reset();
    SecretGate::shared().setAuthenticator(nullptr);
}

void ObjectGraph::prefApplied(const QString &key) {
    if (key == QLatin1String("snippets") && reloadSnippets)
        reloadSnippets();
}

SyncEngine &ObjectGraph::sync() { return *cloudSync_->engine(); }

AppLock &ObjectGraph::appLock() {
    if (!appLock_) {
        appLock_ = std::make_unique<AppLock>(preferences_, ownerAuthenticator_);
        created("AppLock");
    }
    return *appLock_;
}

KeyLibrary &ObjectGraph::keys() {
    if (!keys_) {
        keys_ = std::make_unique<KeyLibrary>();
        created("KeyLibrary");
    }
    return *keys_;
}

UpdateChecker &ObjectGraph::updater() {
    if (!updater_) {
        updater_ = std::make_unique<UpdateChecker>(&preferences_, &network_);
        created("UpdateChecker");
    }
    return *updater_;
}

MonitorService &ObjectGraph::monitors() {
    if (!monitors_) {
        monitors_ = std::make_unique<MonitorService>(
            *library_,
            [](const QString &reason, std::function<void(bool)> done) {
                SecretGate::shared().unlock(reason, std::move(done));
            },
            MonitorService::Options{});
        created("MonitorService");
    }
    return *monitors_;
}

} // namespace vendrel
