#include "app/shell/object_graph.h"

#include "app/keys/model/key_library.h"
#include "app/library/model/session_library.h"
#include "app/monitor/model/monitor_service.h"
#include "app/settings/settings_registration.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/shell/update/update_checker.h"
#include "app/sync/model/no_server_backend.h"
#include "app/sync/model/sync_clock.h"
#include "app/sync/model/sync_engine.h"
#include "app/terminal/connections.h"
#include "app/terminal/model/secret_gate.h"
#include "core/sessions/session_store.h"

Q_LOGGING_CATEGORY(lcGraph, "vendrel.graph", QtWarningMsg)

namespace vendrel {

namespace {

// Until the library's side of sync is wired in, the engine runs against
// "no server": it never fetches, so no change token moves past records
// that nothing applied.
class PendingSyncParticipant final : public SyncParticipant {
public:
    void applyChanges(const ZoneChanges &) override {}
    Push preparePush(const std::optional<QSet<QString>> &, Timestamp) override { return {}; }
    std::optional<SyncError> pushFinished(const SaveReply &) override { return std::nullopt; }
};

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
    syncParticipant_ = std::make_unique<PendingSyncParticipant>();
    syncBackend_ = std::make_unique<NoServerBackend>();
    syncClock_ = std::make_unique<SystemSyncClock>();
    sync_ = std::make_unique<SyncEngine>(&preferences_, syncParticipant_.get(), syncBackend_.get(),
                                         syncClock_.get(), /*autoStart=*/true);
    created("SyncEngine");
    // The snippet store comes here (loaded at once, seeding through sync's
    // seed-if-missing); its reload is prefApplied()'s one target.
}

ObjectGraph::~ObjectGraph() {
    // Connections first: every controller disconnects and its helper is
    // reaped while the stores it reads still exist.
    monitors_.reset();
    connections_.reset();
    updater_.reset();
    appLock_.reset();
    sync_.reset();
    SecretGate::shared().setAuthenticator(nullptr);
}

void ObjectGraph::prefApplied(const QString &key) {
    if (key == QLatin1String("snippets") && reloadSnippets)
        reloadSnippets();
}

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
