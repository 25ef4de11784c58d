/*
 * Builds the sync parts from the clock up and joins them by callbacks, then leaves the work to the
 * engine. A library change or deletion schedules a run after kLocalChangeDelay, while a backend
 * change asks for one at once if sync is on. The hooks sit in a library that outlives this object,
 * so the destructor must take them out.
 */
#include "app/sync/model/cloud_sync.h"

#include <QPointer>

namespace vendrel {

CloudSync::CloudSync(SessionLibrary &library, Preferences &preferences, QNetworkAccessManager *network,
                     SyncBackend *injected, bool autoStart, SyncClock *clock, QObject *parent)
    : QObject(parent), library_(library) {
    if (!clock) {
        ownClock_ = std::make_unique<SystemSyncClock>();
        clock = ownClock_.get();
    }
    clock_ = clock;
    chooser_ = std::make_unique<SyncBackendChooser>(&preferences, network, injected);
    auto now = [clock] { return clock->now(); };
    tracker_ = std::make_unique<PrefTracker>(&preferences, now);
    librarySync_ = std::make_unique<LibrarySync>(&library, &preferences, tracker_.get(), now);
    engine_ = std::make_unique<SyncEngine>(&preferences, librarySync_.get(), chooser_->current(), clock, autoStart);
    engine_->setPrefTracker(tracker_.get());

    // A new configuration: the engine moves to the new backend, and a run
    // follows while sync is on (the password is read only after start-up).
    SyncEngine *engine = engine_.get();
    // The engine is the receiver, so Qt drops this connection with it.
    connect(chooser_.get(), &SyncBackendChooser::backendChanged, engine, [engine](SyncBackend *backend) {
        engine->setBackend(backend);
        if (engine->enabled())
            engine->scheduleSync(0);
    });

    QPointer<SyncEngine> weak(engine);
    LibrarySync *sync = librarySync_.get();
    library.onPersisted = [weak] {
        if (weak)
            weak->scheduleSync(SyncEngine::kLocalChangeDelay);
    };
    library.onDeleted = [weak, sync](const QUuid &id) {
        if (!weak)
            return;
        // Stored before the run is scheduled, so that run finds the deletion in preferences.
        sync->recordPendingDeletion(id);
        weak->scheduleSync(SyncEngine::kLocalChangeDelay);
    };
}

CloudSync::~CloudSync() {
    // The deletion hook holds a bare LibrarySync pointer, which dangles once the members are
    // destroyed.
    library_.onPersisted = nullptr;
    library_.onDeleted = nullptr;
    // The engine goes before what it points at.
    engine_.reset();
}

void CloudSync::setSavedSessionDeleted(std::function<void(const QUuid &)> hook) {
    librarySync_->savedSessionDeleted = std::move(hook);
}

} // namespace vendrel
