// Sync as the program entry creates it: over the session library, the one
// Preferences and the keyring's sync password, with its backend chosen
// from the configuration (or injected), the system clock, the preference
// tracking and the library's hooks installed. The engine is the face the
// windows see; everything else here is its wiring.
//
//   CloudSync sync(library, preferences, &network, /*injected*/ nullptr, /*autoStart*/ true);
//   sync.setSavedSessionDeleted([&connections](const QUuid &id) { connections.savedSessionDeleted(id); });
//   sync.engine()->setOnPrefApplied([weakSnippets](const QString &key) { ... reload on "snippets" ... });
//   snippet seeding: sync.engine()->seedPrefIfMissing("snippets", encodedBuiltIns);
#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "app/library/model/session_library.h"
#include "app/sync/model/library_sync.h"
#include "app/sync/model/pref_tracker.h"
#include "app/sync/model/sync_backend_chooser.h"
#include "app/sync/model/sync_clock.h"
#include "app/sync/model/sync_engine.h"

class QNetworkAccessManager;

namespace vendrel {

class CloudSync : public QObject {
    Q_OBJECT
public:
    // `library`, `preferences` and `network` outlive this object; so do
    // `injected` and `clock` when given (the system clock otherwise).
    CloudSync(SessionLibrary &library, Preferences &preferences, QNetworkAccessManager *network,
              SyncBackend *injected = nullptr, bool autoStart = true, SyncClock *clock = nullptr,
              QObject *parent = nullptr);
    ~CloudSync() override;

    SyncEngine *engine() const { return engine_.get(); }
    SyncBackendChooser *chooser() const { return chooser_.get(); }
    LibrarySync *librarySync() const { return librarySync_.get(); }
    PrefTracker *prefTracker() const { return tracker_.get(); }

    // Connections::savedSessionDeleted, called before a remote deletion
    // removes a saved session.
    void setSavedSessionDeleted(std::function<void(const QUuid &)> hook);

private:
    SessionLibrary &library_;
    std::unique_ptr<SystemSyncClock> ownClock_;
    SyncClock *clock_;
    std::unique_ptr<SyncBackendChooser> chooser_;
    std::unique_ptr<PrefTracker> tracker_;
    std::unique_ptr<LibrarySync> librarySync_;
    std::unique_ptr<SyncEngine> engine_;
};

} // namespace vendrel
