// The service's side: triggers, reconcile, stops and the status staging.
// What one monitor does between its start and its failure is in
// monitor_connection.cpp.
#include "app/monitor/model/monitor_service.h"

#include "app/library/model/session_library.h"
#include "app/monitor/model/monitor_record.h"
#include "core/secrets/keychain_notifier.h"
#include "core/system/sleep_watcher.h"

namespace vendrel {

namespace {

// Counted from the latest change, not the first: scheduleReconcile cancels the pending call and
// arms a new one.
constexpr qint64 kDebounceMs = 1200;
constexpr qint64 kSweepMs = 30'000;
constexpr qint64 kFlushMs = 1000;
// Compared only inside reconcile, so a stuck helper is replaced at the first reconcile after the
// limit. With nothing but the sweep running, that can be up to 30 s later.
constexpr qint64 kConnectLimitMs = 60'000;

} // namespace

MonitorService::MonitorService(SessionLibrary &library, UnlockSecrets unlock, Options options, QObject *parent)
    : MonitorStatusSource(parent), library_(library), unlock_(std::move(unlock)), options_(std::move(options)) {
    // clock_ is a plain pointer either way: an injected clock stays the caller's, while the
    // fallback is owned by ownClock_ and lives as long as the service.
    if (options_.clock) {
        clock_ = options_.clock;
    } else {
        ownClock_ = std::make_unique<SystemMonitorClock>();
        clock_ = ownClock_.get();
    }
    // Every change of the sessions or the defaults, and their current
    // values once: one reconcile 1.2 s after the last of a burst.
    connect(&library_, &SessionLibrary::sessionsChanged, this, &MonitorService::scheduleReconcile);
    connect(&library_, &SessionLibrary::defaultsChanged, this, &MonitorService::scheduleReconcile);
    scheduleReconcile();
    if (options_.sleepWatcher) {
        // Queued, as a notification handler would hand them on.
        connect(options_.sleepWatcher, &SleepWatcher::willSleep, this, &MonitorService::stopAll,
                Qt::QueuedConnection);
        connect(options_.sleepWatcher, &SleepWatcher::didWake, this, &MonitorService::reconcile,
                Qt::QueuedConnection);
    }
    KeychainNotifier *notifier = options_.keychainNotifier ? options_.keychainNotifier : KeychainNotifier::instance();
    connect(notifier, &KeychainNotifier::didSave, this, [this](const QString &) { keychainDidSave(); },
            Qt::QueuedConnection);
    scheduleSweep();
}

// The pending calls capture `this`, so they are cancelled before the members go away. The monitors
// are released directly rather than through stop(), so no statusChanged is emitted from here for
// them.
MonitorService::~MonitorService() {
    for (const int *call : {flushCall_ ? &*flushCall_ : nullptr, reconcileCall_ ? &*reconcileCall_ : nullptr,
                            sweepCall_ ? &*sweepCall_ : nullptr})
        if (call)
            clock().cancel(*call);
    for (auto &[id, monitor] : monitors_)
        releaseProcess(*monitor);
}

// Re-arms itself after each run. The sweep also ends a failed monitor's wait, because retryAt is
// only compared in reconcile: a 15 s wait that begins just after a sweep lasts until the next one,
// unless another trigger reconciles sooner.
void MonitorService::scheduleSweep() {
    sweepCall_ = clock().callAfter(kSweepMs, [this] {
        sweepCall_.reset();
        reconcile();
        scheduleSweep();
    });
}

// Changes at 0, 500 and 1000 ms give one reconcile, at 2200 ms.
void MonitorService::scheduleReconcile() {
    if (reconcileCall_)
        clock().cancel(*reconcileCall_);
    reconcileCall_ = clock().callAfter(kDebounceMs, [this] {
        // Cleared first, so that a change arriving during the reconcile arms a new call instead of
        // cancelling one that has already fired.
        reconcileCall_.reset();
        reconcile();
    });
}

// Used for comparison. Settings that are not connection-relevant are filtered out, so editing a
// colour yields an equal config and leaves the running monitor alone.
MonitorRules::SpawnConfig MonitorService::makeSpawnConfig(const SavedSession &session) const {
    MonitorRules::SpawnConfig config;
    config.settings =
        MonitorRules::connectionRelevantSettings(SavedSession::helperSettings(library_.effectiveSettings(session)));
    config.monitor = session.appSettings ? session.appSettings->monitor : MonitorConfig::defaultConfig();
    return config;
}

// Unlike makeSpawnConfig this keeps every helper setting, and the overrides go on last so that
// they win over the session's own values.
SettingsMap MonitorService::helperSettingsFor(const SavedSession &session) const {
    const MonitorConfig config = session.appSettings ? session.appSettings->monitor : MonitorConfig::defaultConfig();
    return MonitorRules::withMonitorOverrides(SavedSession::helperSettings(library_.effectiveSettings(session)),
                                              config);
}

// The order matters: monitors that must go are stopped first, then stale statuses are dropped,
// then missing or due monitors start, and last the surplus sessions are marked queued. A session
// whose config changed is therefore stopped and started again within one call.
void MonitorService::reconcile() {
    QList<SavedSession> eligible;
    for (const SavedSession &s : library_.sessions())
        if (MonitorRules::isEligible(s))
            eligible.append(s);
    // The library's order decides who runs: with 12 eligible sessions the first 10 are active and
    // the last 2 are queued.
    const qsizetype active = std::min<qsizetype>(eligible.size(), MonitorRules::kMaxMonitors);
    QSet<QUuid> activeIds;
    QSet<QUuid> eligibleIds;
    for (qsizetype i = 0; i < eligible.size(); ++i) {
        eligibleIds.insert(eligible[i].id);
        if (i < active)
            activeIds.insert(eligible[i].id);
    }

    // Collected up front because stop() erases from monitors_, which would invalidate an iterator
    // standing on that entry.
    QList<QUuid> ids;
    for (const auto &[id, monitor] : monitors_)
        ids.append(id);
    for (const QUuid &id : ids) {
        const std::optional<SavedSession> session = library_.session(id);
        if (!session || !activeIds.contains(id)) {
            stop(id);
            continue;
        }
        const Monitor &monitor = *monitors_.at(id);
        // Stopping drops the whole record, including its failure count and wait, so the new
        // settings are tried at once.
        if (!monitor.spawnConfig || *monitor.spawnConfig != makeSpawnConfig(*session))
            stop(id);
    }

    bool removed = false;
    // Catches sessions that had a status but no monitor, such as queued ones whose monitoring was
    // turned off. One signal after the loop covers all removals.
    for (auto it = status_.begin(); it != status_.end();) {
        if (!eligibleIds.contains(it.key())) {
            staged_.remove(it.key());
            it = status_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        emit statusChanged();

    const qint64 now = clock().nowMs();
    for (qsizetype i = 0; i < active; ++i) {
        const SavedSession &session = eligible[i];
        const auto found = monitors_.find(session.id);
        if (found == monitors_.end()) {
            start(session);
            continue;
        }
        Monitor &monitor = *found->second;
        const auto published = status_.constFind(session.id);
        // A helper stuck connecting is replaced without counting a failure,
        // unless it waits for the user to allow a saved password.
        if (published != status_.cend() && published->state.kind == MonitorState::Kind::connecting &&
            !monitor.awaitingSecret && now >= monitor.connectingSince + kConnectLimitMs) {
            releaseProcess(monitor);
            // The record stays and only its process is gone; the earliest possible time makes the
            // check below start it again in this same pass.
            monitor.retryAt = std::numeric_limits<qint64>::min();
        }
        if (!monitor.process && now >= monitor.retryAt)
            start(session);
    }

    bool queued = false;
    for (qsizetype i = active; i < eligible.size(); ++i) {
        if (monitors_.count(eligible[i].id))
            continue;
        staged_.remove(eligible[i].id);
        status_.insert(eligible[i].id, MonitorStatus{MonitorState::of(MonitorState::Kind::queued), ServerMetrics()});
        queued = true;
    }
    if (queued)
        emit statusChanged();
}

// The local shared pointer keeps the record alive after it leaves the map, until its process is
// released and its generation cleared.
void MonitorService::stop(const QUuid &id) {
    const auto found = monitors_.find(id);
    if (found != monitors_.end()) {
        MonitorPtr monitor = found->second;
        monitors_.erase(found);
        releaseProcess(*monitor);
        // Whatever of this attempt is still in flight (a password fetch, a
        // keychain listing) sees a generation that is no longer current.
        monitor->generation = 0;
    }
    staged_.remove(id);
    removeStatus(id);
}

// Only sessions with a monitor are stopped; those merely queued keep their status.
void MonitorService::stopAll() {
    QList<QUuid> ids;
    for (const auto &[id, monitor] : monitors_)
        ids.append(id);
    for (const QUuid &id : ids)
        stop(id);
}

// Retries only monitors held up by a login or host key; the others keep their back-off. Clearing
// autoFilled lets a password be sent again, and the zeroed count restarts the back-off from its
// first step.
void MonitorService::keychainDidSave() {
    for (auto &[id, monitor] : monitors_) {
        const auto published = status_.constFind(id);
        if (published == status_.cend())
            continue;
        const MonitorState::Kind kind = published->state.kind;
        if (kind != MonitorState::Kind::needsCredentials && kind != MonitorState::Kind::needsHostKey)
            continue;
        monitor->retryAt = std::numeric_limits<qint64>::min();
        monitor->failures = 0;
        monitor->autoFilled.clear();
        monitor->promptedUser.reset();
    }
    reconcile();
}

// An unchanged state only stages the figures: the first one arms the flush, and later ones for the
// same session overwrite it until then. A changed state is published at once. The text counts as
// part of the state, so a new unreachable message does not wait.
void MonitorService::setStatus(const MonitorStatus &status, const QUuid &id) {
    const auto published = status_.constFind(id);
    if (published != status_.cend() && published->state == status.state) {
        staged_.insert(id, status);
        if (!flushCall_)
            flushCall_ = clock().callAfter(kFlushMs, [this] { flushStagedStatuses(); });
        return;
    }
    staged_.remove(id);
    publish(id, status);
}

void MonitorService::flushStagedStatuses() {
    flushCall_.reset();
    // Emptied by the exchange, so figures staged from now on belong to the next flush.
    const MonitorStatusMap staged = std::exchange(staged_, {});
    for (auto it = staged.cbegin(); it != staged.cend(); ++it) {
        const auto published = status_.constFind(it.key());
        // Only figures for the state still shown: a failure, a stop or a
        // removal published after staging wins (each also drops the staged
        // entry; this guards the rest).
        if (published == status_.cend() || published->state != it->state)
            continue;
        if (*published != *it)
            status_.insert(it.key(), *it);
    }
    emit statusChanged();
}

void MonitorService::publish(const QUuid &id, const MonitorStatus &status) {
    status_.insert(id, status);
    emit statusChanged();
}

void MonitorService::removeStatus(const QUuid &id) {
    if (status_.remove(id))
        emit statusChanged();
}

QList<qint64> MonitorService::helperPids() const {
    QList<qint64> pids;
    for (const auto &[id, monitor] : monitors_)
        if (monitor->process)
            pids.append(monitor->pid);
    return pids;
}

// No value means there is no record; 0 means a record without failures.
std::optional<int> MonitorService::failures(const QUuid &id) const {
    const auto found = monitors_.find(id);
    if (found == monitors_.end())
        return std::nullopt;
    return found->second->failures;
}

} // namespace vendrel
