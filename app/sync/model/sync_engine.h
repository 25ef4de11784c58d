// The sync engine: when a run happens, how requests are coalesced, what a
// run does in which order, and how its outcome is published and retried.
// A GUI-thread QObject; a run is a state machine driven by the backend's
// callbacks. What is merged and what is pushed belongs to a
// SyncParticipant (the session library's side), so the engine holds only
// policy.
#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QSet>

#include "app/sync/model/sync_backend.h"
#include "app/sync/model/pref_tracker.h"
#include "app/sync/model/sync_clock.h"
#include "core/settings/preferences.h"

namespace vendrel {

// What the engine needs of the data it keeps in step.
class SyncParticipant {
public:
    virtual ~SyncParticipant() = default;
    // A run or a restore starts: nothing of it is applied yet.
    virtual void beginRun() {}
    struct Applied {
        int sessions = 0;  // Session records applied
        int records = 0;   // every record applied (deletions not counted)
    };
    // Applies fetched records and deletions to the local data.
    virtual Applied applyChanges(const ZoneChanges &changes) = 0;
    struct Push {
        QList<CloudRecord> records;
        QList<RecordDeletion> deletions;
        bool isEmpty() const { return records.isEmpty() && deletions.isEmpty(); }
    };
    // What to upload; `allIDs` is every record name the server holds when
    // the fetch was a full one. `runTime` is this run's time stamp.
    virtual Push preparePush(const std::optional<QSet<QString>> &allIDs, Timestamp runTime) = 0;
    struct SaveOutcome {
        std::optional<SyncError> error;  // ends the run, nothing settled
        QStringList conflicts;           // names another machine wrote first
    };
    // Takes one save's outcome; `retry` is the second save of a run, sent
    // after conflicts, whose own conflicts are an error.
    virtual SaveOutcome takeSaveReply(const SaveReply &reply, bool retry) = 0;
    // The server's copies of the conflicting records (none: gone). Applies
    // the newer ones and returns what is sent again over the new versions.
    virtual Push resolveConflicts(const QMap<QString, std::optional<CloudRecord>> &serverCopies) = 0;
    // Everything sent reached the server: marks and pending deletions go.
    virtual void settlePush() = 0;
};

// The result of the one-time restore when it was not refused or failed.
struct RestoreOutcome {
    enum class Kind { restored, nothingInCloud, localIsNewer };
    Kind kind = Kind::nothingInCloud;
    int sessions = 0;  // restored: the sessions among the applied records
    friend bool operator==(const RestoreOutcome &, const RestoreOutcome &) = default;
};

enum class RestoreError { unavailable, noAccount };

struct RestoreReply {
    std::optional<RestoreOutcome> outcome;
    std::optional<RestoreError> refused;
    std::optional<SyncError> error;  // the server's error, as it came
    // For the settings window: the refusal's or the error's text.
    QString errorText() const;
};

class SyncEngine : public QObject {
    Q_OBJECT
public:
    enum class Status { off, idle, syncing, synced, unavailable, failed };
    Q_ENUM(Status)
    static const char *statusName(Status status);

    // Delays of the requests.
    static constexpr double kLocalChangeDelay = 1.5;
    static constexpr double kResyncDelay = 0.5;
    static constexpr double kNetworkRetryDelay = 60.0;
    static constexpr int kMaxRetries = 3;

    // None of the pointers is owned; each must outlive the engine.
    SyncEngine(Preferences *preferences, SyncParticipant *participant, SyncBackend *backend, SyncClock *clock,
               bool autoStart, QObject *parent = nullptr);

    // The owner re-chooses the backend when the server configuration
    // changes. A run in progress is abandoned (the old backend may be gone
    // with its callbacks) and a new one starts on the new backend.
    void setBackend(SyncBackend *backend);
    QString containerEnvironment() const { return backend_ ? backend_->containerEnvironment() : QString(); }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    Status status() const { return status_; }
    std::optional<Timestamp> lastSyncAt() const { return lastSyncAt_; }
    QString lastError() const { return lastError_; }
    int consecutiveFailures() const { return failures_; }

    // A run after `seconds`, replacing any pending request.
    void scheduleSync(double seconds);
    // A run now; while one is in progress, one more after it ends.
    void syncNow();
    // The one-time restore; `done` is called once, never from inside.
    void restore(std::function<void(RestoreReply)> done);
    bool restoreUsed() const { return restoreUsed_; }
    bool restoring() const { return restoring_; }
    static QString restoreErrorText(RestoreError error);

    // The synced preferences, when the engine keeps them (the application's
    // engine does; not owned). Seeding writes a value that is not a local
    // change; onPrefApplied is called after a value from the cloud was
    // written (the program entry reloads the snippets for "snippets").
    void setPrefTracker(PrefTracker *tracker);
    void seedPrefIfMissing(const QString &key, const QVariant &value);
    void setOnPrefApplied(std::function<void(const QString &key)> hook);
    // The library wrote a session or the default settings, or deleted one.
    void libraryChanged() { scheduleSync(kLocalChangeDelay); }

    // The delay of an automatic retry after `error`, or none.
    static std::optional<double> retryDelay(const SyncError &error);

signals:
    void enabledChanged(bool enabled);
    void statusChanged(vendrel::SyncEngine::Status status);
    void lastSyncAtChanged();
    void lastErrorChanged(const QString &text);
    // After every run, however it ended.
    void runFinished();
    void restoreUsedChanged(bool used);
    void restoringChanged(bool restoring);

private:
    void setStatus(Status status);
    void fetch(bool recovering);
    void afterFetch(const ZoneChanges &changes);
    void sendPush(const SyncParticipant::Push &push, const QByteArray &token, Timestamp runTime, bool retry);
    void fetchConflicts(const QStringList &names, const QByteArray &token, Timestamp runTime);
    void setRestoring(bool on);
    void succeed(const QByteArray &token, Timestamp runTime);
    void fail(const SyncError &error);
    void finishRun(Status outcome);

    Preferences *prefs_;
    PrefTracker *tracker_ = nullptr;
    SyncParticipant *participant_;
    SyncBackend *backend_;
    SyncBackend *runBackend_ = nullptr;
    int runId_ = 0;  // callbacks of an abandoned run see another id and stop
    SyncClock *clock_;
    bool enabled_ = false;
    Status status_ = Status::off;
    std::optional<Timestamp> lastSyncAt_;
    QString lastError_;
    bool resyncNeeded_ = false;
    int failures_ = 0;
    int debounce_ = 0;  // the pending request's timer, 0 when none
    bool restoreUsed_ = false;
    bool restoring_ = false;
};

} // namespace vendrel
