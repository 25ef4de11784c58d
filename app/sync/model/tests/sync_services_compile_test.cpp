// Compile-time only: what the program entry, the library window and the
// settings window use of sync (creation, seeding, onPrefApplied,
// scheduleSync, the library hooks, the published state, syncNow and the
// restore with its outcome and errors). Nothing here runs; a changed
// signature breaks the build.
#include <type_traits>

#include "app/sync/model/cloud_sync.h"

namespace vendrel {
namespace {

template <typename T, typename U>
constexpr bool same = std::is_same_v<T, U>;

// Creation over the library, the preferences (the user defaults), the
// network, an optional injected backend and autoStart; the registry's
// savedSessionDeleted hook.
static_assert(std::is_constructible_v<CloudSync, SessionLibrary &, Preferences &, QNetworkAccessManager *,
                                      SyncBackend *, bool>);
static_assert(same<decltype(&CloudSync::engine), SyncEngine *(CloudSync::*)() const>);
static_assert(same<decltype(&CloudSync::setSavedSessionDeleted),
                   void (CloudSync::*)(std::function<void(const QUuid &)>)>);
// The hooks it installs on the library.
static_assert(same<decltype(SessionLibrary::onPersisted), std::function<void()>>);
static_assert(same<decltype(SessionLibrary::onDeleted), std::function<void(const QUuid &)>>);
static_assert(same<decltype(&SessionLibrary::applyRemoteSession), void (SessionLibrary::*)(SavedSession)>);
static_assert(same<decltype(&SessionLibrary::applyRemoteDefaults), void (SessionLibrary::*)(DefaultSettings)>);
static_assert(same<decltype(&SessionLibrary::applyRemoteDeletion), void (SessionLibrary::*)(const QUuid &)>);

// Seeding, onPrefApplied, the switch and scheduleSync.
static_assert(same<decltype(&SyncEngine::seedPrefIfMissing), void (SyncEngine::*)(const QString &, const QVariant &)>);
static_assert(same<decltype(&SyncEngine::setOnPrefApplied),
                   void (SyncEngine::*)(std::function<void(const QString &)>)>);
static_assert(same<decltype(&SyncEngine::enabled), bool (SyncEngine::*)() const>);
static_assert(same<decltype(&SyncEngine::setEnabled), void (SyncEngine::*)(bool)>);
static_assert(same<decltype(&SyncEngine::scheduleSync), void (SyncEngine::*)(double)>);
static_assert(same<decltype(&SyncEngine::enabledChanged), void (SyncEngine::*)(bool)>);

// The published state and its change signals.
static_assert(same<decltype(&SyncEngine::status), SyncEngine::Status (SyncEngine::*)() const>);
static_assert(same<decltype(&SyncEngine::lastSyncAt), std::optional<Timestamp> (SyncEngine::*)() const>);
static_assert(same<decltype(&SyncEngine::lastError), QString (SyncEngine::*)() const>);
static_assert(same<decltype(&SyncEngine::restoreUsed), bool (SyncEngine::*)() const>);
static_assert(same<decltype(&SyncEngine::restoring), bool (SyncEngine::*)() const>);
static_assert(same<decltype(&SyncEngine::statusChanged), void (SyncEngine::*)(SyncEngine::Status)>);
static_assert(same<decltype(&SyncEngine::lastSyncAtChanged), void (SyncEngine::*)()>);
static_assert(same<decltype(&SyncEngine::lastErrorChanged), void (SyncEngine::*)(const QString &)>);
static_assert(same<decltype(&SyncEngine::restoreUsedChanged), void (SyncEngine::*)(bool)>);
static_assert(same<decltype(&SyncEngine::restoringChanged), void (SyncEngine::*)(bool)>);
static_assert(same<decltype(&SyncEngine::runFinished), void (SyncEngine::*)()>);
// Status cases, in order.
static_assert(int(SyncEngine::Status::off) == 0 && int(SyncEngine::Status::idle) == 1 &&
              int(SyncEngine::Status::syncing) == 2 && int(SyncEngine::Status::synced) == 3 &&
              int(SyncEngine::Status::unavailable) == 4 && int(SyncEngine::Status::failed) == 5);

// syncNow, the restore and what it answers.
static_assert(same<decltype(&SyncEngine::syncNow), void (SyncEngine::*)()>);
static_assert(same<decltype(&SyncEngine::restore), void (SyncEngine::*)(std::function<void(RestoreReply)>)>);
static_assert(same<decltype(RestoreReply::outcome), std::optional<RestoreOutcome>>);
static_assert(same<decltype(RestoreReply::refused), std::optional<RestoreError>>);
static_assert(same<decltype(RestoreReply::error), std::optional<SyncError>>);
static_assert(same<decltype(&RestoreReply::errorText), QString (RestoreReply::*)() const>);
static_assert(same<decltype(RestoreOutcome::kind), RestoreOutcome::Kind>);
static_assert(same<decltype(RestoreOutcome::sessions), int>);
static_assert(int(RestoreOutcome::Kind::restored) == 0 && int(RestoreOutcome::Kind::nothingInCloud) == 1 &&
              int(RestoreOutcome::Kind::localIsNewer) == 2);
static_assert(int(RestoreError::unavailable) == 0 && int(RestoreError::noAccount) == 1);
static_assert(same<decltype(&SyncEngine::restoreErrorText), QString (*)(RestoreError)>);
// containerEnvironment: the configured host, or none.
static_assert(same<decltype(&SyncEngine::containerEnvironment), QString (SyncEngine::*)() const>);

} // namespace
} // namespace vendrel
