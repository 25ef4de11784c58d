#include "app/sync/model/sync_engine.h"

#include <syslog.h>

namespace vendrel {

namespace {
void logLine(const QString &line) { syslog(LOG_WARNING, "%s", line.toUtf8().constData()); }
} // namespace

const char *SyncEngine::statusName(Status status) {
    switch (status) {
    case Status::off: return "off";
    case Status::idle: return "idle";
    case Status::syncing: return "syncing";
    case Status::synced: return "synced";
    case Status::unavailable: return "unavailable";
    case Status::failed: return "failed";
    }
    return "?";
}

SyncEngine::SyncEngine(Preferences *preferences, SyncParticipant *participant, SyncBackend *backend,
                       SyncClock *clock, bool autoStart, QObject *parent)
    : QObject(parent), prefs_(preferences), participant_(participant), backend_(backend), clock_(clock) {
    enabled_ = prefs_->boolValue(prefs::kICloudSyncEnabled);
    if (enabled_)
        status_ = Status::idle;
    const double last = prefs_->doubleValue(prefs::kICloudLastSyncAt);
    if (last > 0)
        lastSyncAt_ = Timestamp::fromUnixSeconds(last);
    if (autoStart && enabled_)
        scheduleSync(0);
}

void SyncEngine::setStatus(Status status) {
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged(status);
}

void SyncEngine::setEnabled(bool on) {
    prefs_->setBool(prefs::kICloudSyncEnabled, on);
    const bool changed = enabled_ != on;
    enabled_ = on;
    if (changed)
        emit enabledChanged(on);
    if (on) {
        // Nothing in progress keeps its "syncing": the run still ends.
        if (status_ != Status::syncing)
            setStatus(Status::idle);
        scheduleSync(0);
    } else if (status_ != Status::syncing) {
        setStatus(Status::off);
    }
    // Off during a run: the run completes and then publishes off.
}

void SyncEngine::setBackend(SyncBackend *backend) {
    backend_ = backend;
    if (status_ != Status::syncing)
        return;
    ++runId_;
    runBackend_ = nullptr;
    resyncNeeded_ = false;
    setStatus(enabled_ ? Status::idle : Status::off);
    scheduleSync(0);
}

void SyncEngine::scheduleSync(double seconds) {
    if (debounce_)
        clock_->cancel(debounce_);
    QPointer<SyncEngine> self(this);
    debounce_ = clock_->callAfter(seconds, [self] {
        if (!self)
            return;
        self->debounce_ = 0;
        self->syncNow();
    });
}

void SyncEngine::syncNow() {
    if (!enabled_)
        return;
    if (status_ == Status::syncing) {
        resyncNeeded_ = true;
        return;
    }
    setStatus(Status::syncing);
    if (!backend_)
        return finishRun(Status::unavailable);
    QPointer<SyncEngine> self(this);
    SyncBackend *backend = backend_;
    runBackend_ = backend;  // the whole run talks to one backend
    const int id = ++runId_;
    backend->accountStatus([self, backend, id](AccountReply account) {
        if (!self || self->runId_ != id)
            return;
        if (account.error)
            return self->fail(*account.error);
        if (account.status != AccountStatus::Available)
            return self->finishRun(Status::unavailable);
        backend->ensureZone([self, id](std::optional<SyncError> error) {
            if (!self || self->runId_ != id)
                return;
            if (error)
                return self->fail(*error);
            self->fetch(false);
        });
    });
}

void SyncEngine::fetch(bool recovering) {
    QPointer<SyncEngine> self(this);
    const QByteArray token = recovering ? QByteArray() : prefs_->bytesValue(prefs::kICloudZoneToken);
    const int id = runId_;
    runBackend_->fetchChanges(token, [self, recovering, id](FetchReply reply) {
        if (!self || self->runId_ != id)
            return;
        // A token the server no longer understands: start again from
        // nothing, once.
        if (reply.error && reply.error->code == SyncErrorCode::ChangeTokenExpired && !recovering)
            return self->fetch(true);
        if (reply.error)
            return self->fail(*reply.error);
        self->afterFetch(reply.changes);
    });
}

void SyncEngine::afterFetch(const ZoneChanges &changes) {
    participant_->applyChanges(changes);
    // Taken after the apply and before the push, so a change saved while
    // the push is under way is newer and goes with the next run.
    const Timestamp runTime = clock_->now();
    std::optional<QSet<QString>> allIDs;
    if (changes.fullFetch)
        allIDs = changes.allIDs;
    const SyncParticipant::Push push = participant_->preparePush(allIDs, runTime);
    if (push.isEmpty())
        return succeed(changes.changeToken, runTime);
    QPointer<SyncEngine> self(this);
    const QByteArray token = changes.changeToken;
    const int id = runId_;
    runBackend_->save(push.records, push.deletions, [self, token, runTime, id](SaveReply reply) {
        if (!self || self->runId_ != id)
            return;
        if (reply.error)
            return self->fail(*reply.error);
        if (std::optional<SyncError> error = self->participant_->pushFinished(reply))
            return self->fail(*error);
        self->succeed(token, runTime);
    });
}

void SyncEngine::succeed(const QByteArray &token, Timestamp runTime) {
    // Stored only now, so a run that fails after the pull fetches the same
    // changes again.
    prefs_->setBytes(prefs::kICloudZoneToken, token);
    lastSyncAt_ = runTime;
    prefs_->setDouble(prefs::kICloudLastSyncAt, runTime.unixSeconds());
    emit lastSyncAtChanged();
    if (!lastError_.isEmpty()) {
        lastError_.clear();
        emit lastErrorChanged(lastError_);
    }
    failures_ = 0;
    finishRun(Status::synced);
}

std::optional<double> SyncEngine::retryDelay(const SyncError &error) {
    if (error.retryAfter)
        return *error.retryAfter;
    switch (error.code) {
    case SyncErrorCode::NetworkUnavailable:
    case SyncErrorCode::NetworkFailure:
    case SyncErrorCode::ServiceUnavailable:
    case SyncErrorCode::ZoneBusy:
        return kNetworkRetryDelay;
    default:
        return std::nullopt;
    }
}

void SyncEngine::fail(const SyncError &error) {
    ++failures_;
    lastError_ = error.lastErrorText();
    emit lastErrorChanged(lastError_);
    logLine(QStringLiteral("iCloud sync failed: ") + lastError_ +
            QStringLiteral("; userInfo={retryAfter=%1}")
                .arg(error.retryAfter ? QString::number(*error.retryAfter) : QStringLiteral("none")));
    if (failures_ <= kMaxRetries)
        if (const std::optional<double> delay = retryDelay(error))
            scheduleSync(*delay);
    finishRun(Status::failed);
}

void SyncEngine::finishRun(Status outcome) {
    // A run that ends after sync was switched off leaves it shown as off.
    setStatus(enabled_ ? outcome : Status::off);
    if (resyncNeeded_) {
        resyncNeeded_ = false;
        scheduleSync(kResyncDelay);
    }
    emit runFinished();
}

} // namespace vendrel
