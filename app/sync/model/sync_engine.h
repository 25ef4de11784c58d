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
#include "app/sync/model/sync_clock.h"
#include "core/settings/preferences.h"

namespace vendrel {

// What the engine needs of the data it keeps in step.
class SyncParticipant {
public:
    virtual ~SyncParticipant() = default;
    // Applies fetched records and deletions to the local data.
    virtual void applyChanges(const ZoneChanges &changes) = 0;
    struct Push {
        QList<CloudRecord> records;
        QStringList deletions;
        bool isEmpty() const { return records.isEmpty() && deletions.isEmpty(); }
    };
    // What to upload; `allIDs` is every record name the server holds when
    // the fetch was a full one. `runTime` is this run's time stamp.
    virtual Push preparePush(const std::optional<QSet<QString>> &allIDs, Timestamp runTime) = 0;
    // Takes the save's outcome; returns the error that ends the run (a
    // record that could not be saved), or none.
    virtual std::optional<SyncError> pushFinished(const SaveReply &reply) = 0;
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

private:
    void setStatus(Status status);
    void fetch(bool recovering);
    void afterFetch(const ZoneChanges &changes);
    void succeed(const QByteArray &token, Timestamp runTime);
    void fail(const SyncError &error);
    void finishRun(Status outcome);

    Preferences *prefs_;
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
};

} // namespace vendrel
