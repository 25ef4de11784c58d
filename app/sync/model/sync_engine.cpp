/*
 * Drives a sync run as a chain of backend callbacks: account check, zone creation, fetch, apply,
 * push and, after conflicts, a second push. Delayed requests meet in scheduleSync(), which keeps
 * one pending timer, and syncNow() lets one run go at a time. runId_ rises when a run reaches the
 * backend and again when the backend is replaced under it, and the run's callbacks compare the id
 * they captured before they go on. Unless it is abandoned that way, a run ends in finishRun(),
 * often through succeed() or fail(). restore() is a separate pull that uses neither the run id nor
 * the stored token.
 */
#include "app/sync/model/sync_engine.h"

#include <syslog.h>

#include <QCoreApplication>

namespace vendrel {

namespace {
// The text is passed as an argument of "%s", so a percent sign in it is not read as a format.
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
    // Reached only by a value outside the enum; with no default label, compilers can warn about a
    // status missing above.
    return "?";
}

SyncEngine::SyncEngine(Preferences *preferences, SyncParticipant *participant, SyncBackend *backend,
                       SyncClock *clock, bool autoStart, QObject *parent)
    : QObject(parent), prefs_(preferences), participant_(participant), backend_(backend), clock_(clock) {
    enabled_ = prefs_->boolValue(prefs::kICloudSyncEnabled);
    if (enabled_)
        status_ = Status::idle;
    const double last = prefs_->doubleValue(prefs::kICloudLastSyncAt);
    // Zero or less counts as never synced and leaves lastSyncAt_ without a value.
    if (last > 0)
        lastSyncAt_ = Timestamp::fromUnixSeconds(last);
    restoreUsed_ = prefs_->boolValue(prefs::kICloudRestoreUsed);
    if (autoStart && enabled_)
        scheduleSync(0);
}

void SyncEngine::setPrefTracker(PrefTracker *tracker) {
    tracker_ = tracker;
    if (!tracker)
        return;
    // The hook stays in the tracker, which may outlive the engine, hence the guarded pointer.
    // enabled_ is read when a change happens, not when the hook is set, so switching sync on or
    // off needs no new hook.
    QPointer<SyncEngine> self(this);
    tracker->onLocalChange = [self] {
        if (self && self->enabled_)
            self->scheduleSync(kLocalChangeDelay);
    };
}

void SyncEngine::seedPrefIfMissing(const QString &key, const QVariant &value) {
    if (tracker_)
        tracker_->seedPrefIfMissing(key, value);
}

void SyncEngine::setOnPrefApplied(std::function<void(const QString &)> hook) {
    if (tracker_)
        tracker_->onPrefApplied = std::move(hook);
}

void SyncEngine::setStatus(Status status) {
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged(status);
}

// Stores the preference on each call but signals only a real change. Passing true while sync is
// already on still requests a run; if one is in progress, that request becomes a follow-up run.
// Passing false leaves a pending timer alone, since syncNow() checks enabled_ when it fires.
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
    // The new id makes late callbacks of the old run stop at their first check. A follow-up noted
    // in resyncNeeded_ is dropped because the request below covers it; with sync off that request
    // ends in syncNow() without a run.
    ++runId_;
    runBackend_ = nullptr;
    resyncNeeded_ = false;
    setStatus(enabled_ ? Status::idle : Status::off);
    scheduleSync(0);
}

void SyncEngine::scheduleSync(double seconds) {
    // The latest call wins, whether its delay is shorter or longer. Local changes at 0 s and 1 s,
    // each asking for 1.5 s, give one run at 2.5 s.
    if (debounce_)
        clock_->cancel(debounce_);
    QPointer<SyncEngine> self(this);
    debounce_ = clock_->callAfter(seconds, [self] {
        if (!self)
            return;
        // Cleared before the run, so that a later scheduleSync() does not cancel a timer that has
        // already fired.
        self->debounce_ = 0;
        self->syncNow();
    });
}

void SyncEngine::syncNow() {
    if (!enabled_)
        return;
    if (status_ == Status::syncing) {
        // Several requests during one run fold into a single follow-up, which finishRun()
        // schedules.
        resyncNeeded_ = true;
        return;
    }
    setStatus(Status::syncing);
    participant_->beginRun();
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
        // An unavailable account is a state and not a failure: failures_ and lastError_ stay as
        // they are and no retry is scheduled.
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

// Fetches what changed since the stored token. With `recovering` set it sends an empty token
// instead, and an error of any kind then ends the run, which limits the recovery to one round.
void SyncEngine::fetch(bool recovering) {
    QPointer<SyncEngine> self(this);
    const QByteArray token = recovering ? QByteArray() : prefs_->bytesValue(prefs::kICloudZoneToken);
    const int id = runId_;
    runBackend_->fetchChanges(token, [self, recovering, id](FetchReply reply) {
        if (!self || self->runId_ != id)
            return;
        // A token the server no longer understands, or a zone that is gone:
        // forget the token, make the zone again and fetch everything, once.
        const bool recoverable = reply.error && (reply.error->code == SyncErrorCode::ChangeTokenExpired ||
                                                 reply.error->code == SyncErrorCode::ZoneNotFound ||
                                                 reply.error->code == SyncErrorCode::ZoneDeleted);
        if (recoverable && !recovering) {
            self->prefs_->remove(prefs::kICloudZoneToken);
            self->runBackend_->ensureZone([self, id](std::optional<SyncError> error) {
                if (!self || self->runId_ != id)
                    return;
                if (error)
                    return self->fail(*error);
                self->fetch(true);
            });
            return;
        }
        if (reply.error)
            return self->fail(*reply.error);
        // The empty token asked for everything, so the flag is set whatever the backend reported;
        // afterFetch() depends on it to hand over allIDs.
        if (recovering)
            reply.changes.fullFetch = true;
        self->afterFetch(reply.changes);
    });
}

void SyncEngine::afterFetch(const ZoneChanges &changes) {
    participant_->applyChanges(changes);
    // Taken after the apply and before the push, so a change saved while
    // the push is under way is newer and goes with the next run.
    const Timestamp runTime = clock_->now();
    // A backend may fill allIDs after an incremental fetch too, but the participant gets the set
    // only after a full one and must cope with no value.
    std::optional<QSet<QString>> allIDs;
    if (changes.fullFetch)
        allIDs = changes.allIDs;
    const SyncParticipant::Push push = participant_->preparePush(allIDs, runTime);
    if (push.isEmpty())
        return succeed(changes.changeToken, runTime);
    sendPush(push, changes.changeToken, runTime, false);
}

// Sends one save and takes one of three ways on its reply: an error ends the run, conflicts go to
// fetchConflicts(), and otherwise the push is settled before succeed(). The token and runTime are
// carried along unchanged, so that what is stored at the end is the position of the fetch.
void SyncEngine::sendPush(const SyncParticipant::Push &push, const QByteArray &token, Timestamp runTime,
                          bool retry) {
    QPointer<SyncEngine> self(this);
    const int id = runId_;
    runBackend_->save(push.records, push.deletions, [self, token, runTime, id, retry](SaveReply reply) {
        if (!self || self->runId_ != id)
            return;
        if (reply.error)
            return self->fail(*reply.error);
        const SyncParticipant::SaveOutcome outcome = self->participant_->takeSaveReply(reply, retry);
        if (outcome.error)
            return self->fail(*outcome.error);
        // The end of this exchange rests on takeSaveReply(): for a retry it has to report
        // conflicts as an error, or sendPush() and fetchConflicts() could go on calling each
        // other.
        if (!outcome.conflicts.isEmpty())
            return self->fetchConflicts(outcome.conflicts, token, runTime);
        self->participant_->settlePush();
        self->succeed(token, runTime);
    });
}

// Asks for the server's copy of each conflicting record and goes on when the last reply is in.
// `names` must not be empty, because the continuation runs from a reply; sendPush() checks this
// before the call.
void SyncEngine::fetchConflicts(const QStringList &names, const QByteArray &token, Timestamp runTime) {
    struct Gathering {
        QMap<QString, std::optional<CloudRecord>> copies;
        int waiting = 0;
        bool failed = false;
    };
    auto gathering = std::make_shared<Gathering>();
    // Set to the full count before the first request, so that an immediate reply cannot end the
    // wait early. With three names it goes 3, 2, 1, 0, and the third reply carries on.
    gathering->waiting = int(names.size());
    QPointer<SyncEngine> self(this);
    const int id = runId_;
    for (const QString &name : names) {
        runBackend_->fetchRecord(name, [self, id, gathering, name, token, runTime](RecordReply reply) {
            if (!self || self->runId_ != id || gathering->failed)
                return;
            if (reply.error) {
                // fail() does not change runId_, so the replies still to come would pass the id
                // check; this flag is what stops them from ending the run a second time.
                gathering->failed = true;
                return self->fail(*reply.error);
            }
            gathering->copies.insert(name, reply.record);
            if (--gathering->waiting > 0)
                return;
            const SyncParticipant::Push again = self->participant_->resolveConflicts(gathering->copies);
            if (again.isEmpty()) {
                self->participant_->settlePush();
                return self->succeed(token, runTime);
            }
            self->sendPush(again, token, runTime, true);
        });
    }
}

void SyncEngine::succeed(const QByteArray &token, Timestamp runTime) {
    // Stored only now, so a run that fails after the pull fetches the same
    // changes again.
    prefs_->setBytes(prefs::kICloudZoneToken, token);
    // The moment between apply and push, not the end of the upload.
    lastSyncAt_ = runTime;
    prefs_->setDouble(prefs::kICloudLastSyncAt, runTime.unixSeconds());
    emit lastSyncAtChanged();
    if (!lastError_.isEmpty()) {
        lastError_.clear();
        emit lastErrorChanged(lastError_);
    }
    // The next failure starts with the full number of retries again.
    failures_ = 0;
    finishRun(Status::synced);
}

QString SyncEngine::restoreErrorText(RestoreError error) {
    switch (error) {
    case RestoreError::unavailable:
        return QCoreApplication::translate("SyncEngine", "Restore isn't available right now.");
    case RestoreError::noAccount:
        return QCoreApplication::translate("SyncEngine", "No sync server is set up — add one in Settings to restore.");
    }
    return {};
}

// A refusal goes before a server error; a reply with neither gives an empty text.
QString RestoreReply::errorText() const {
    if (refused)
        return SyncEngine::restoreErrorText(*refused);
    if (error)
        return error->lastErrorText();
    return {};
}

void SyncEngine::setRestoring(bool on) {
    if (restoring_ == on)
        return;
    restoring_ = on;
    emit restoringChanged(on);
}

// Pulls the whole zone into the local data while sync is off, and pushes nothing. It counts as
// used only once at least one session was applied, so an empty cloud, an error or newer local data
// leaves it available for another try.
void SyncEngine::restore(std::function<void(RestoreReply)> done) {
    QPointer<SyncEngine> self(this);
    // Clears restoring_ first, so `done` already finds the restore finished. If the engine is
    // gone, `done` is still called.
    auto answer = [self, done](RestoreReply reply) {
        if (self)
            self->setRestoring(false);
        done(reply);
    };
    if (enabled_ || restoreUsed_ || restoring_ || !backend_) {
        RestoreReply reply;
        reply.refused = backend_ ? RestoreError::unavailable : RestoreError::noAccount;
        // These reasons outrank a missing backend: with sync on and no backend the answer is
        // unavailable, not noAccount.
        if (enabled_ || restoreUsed_ || restoring_)
            reply.refused = RestoreError::unavailable;
        // Answered through the clock, so that `done` does not run inside this call. The lambda
        // holds `done` itself and needs nothing of the engine.
        clock_->callAfter(0, [done, reply] { done(reply); });
        return;
    }
    setRestoring(true);
    SyncBackend *backend = backend_;
    backend->accountStatus([self, backend, answer](AccountReply account) {
        if (!self)
            return answer({});
        if (account.error)
            return answer(RestoreReply{std::nullopt, std::nullopt, account.error});
        if (account.status != AccountStatus::Available)
            return answer(RestoreReply{std::nullopt, RestoreError::noAccount, std::nullopt});
        if (self->backend_ != backend) {
            // The configuration changed under the restore.
            return answer(RestoreReply{std::nullopt, RestoreError::unavailable, std::nullopt});
        }
        // Everything, without a token; the zone is not made.
        backend->fetchChanges({}, [self, backend, answer](FetchReply reply) {
            if (!self || self->backend_ != backend)
                return answer(RestoreReply{std::nullopt, RestoreError::unavailable, std::nullopt});
            if (reply.error && (reply.error->code == SyncErrorCode::ZoneNotFound ||
                                reply.error->code == SyncErrorCode::ZoneDeleted))
                return answer(RestoreReply{RestoreOutcome{RestoreOutcome::Kind::nothingInCloud, 0}, {}, {}});
            if (reply.error)
                return answer(RestoreReply{std::nullopt, std::nullopt, reply.error});
            if (reply.changes.records.isEmpty())
                return answer(RestoreReply{RestoreOutcome{RestoreOutcome::Kind::nothingInCloud, 0}, {}, {}});
            // The fetch had no token, so it carries no deletions.
            reply.changes.deletedIDs.clear();
            self->participant_->beginRun();
            const SyncParticipant::Applied applied = self->participant_->applyChanges(reply.changes);
            if (applied.sessions > 0) {
                self->restoreUsed_ = true;
                self->prefs_->setBool(prefs::kICloudRestoreUsed, true);
                emit self->restoreUsedChanged(true);
                return answer(RestoreReply{RestoreOutcome{RestoreOutcome::Kind::restored, applied.sessions}, {}, {}});
            }
            // Records were applied but no session among them: reported as restored with 0
            // sessions, and restoreUsed_ stays false.
            if (applied.records > 0)
                return answer(RestoreReply{RestoreOutcome{RestoreOutcome::Kind::restored, 0}, {}, {}});
            answer(RestoreReply{RestoreOutcome{RestoreOutcome::Kind::localIsNewer, 0}, {}, {}});
        });
    });
}

// A server's retryAfter wins for any code: QuotaExceeded with 120 is retried after 120 s. Without
// one, only the four codes below are retried, after 60 s, so RequestRateLimited with no retryAfter
// gets no automatic retry.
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
    // The failure has already been counted, so the first three in a row may schedule a retry and
    // the fourth does not.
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
        // Replaces a retry that fail() has just scheduled, so a request made during the run brings
        // the next one after 0.5 s instead of, say, 60 s.
        scheduleSync(kResyncDelay);
    }
    // Emitted last, so that listeners find the final status set and any follow-up already
    // scheduled.
    emit runFinished();
}

} // namespace vendrel
