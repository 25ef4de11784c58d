// The server monitor: a background sampling connection (a vendrel-session
// helper running the sampling loop as its remote command, without a
// terminal) to each saved SSH session whose monitoring is on, at most ten
// at a time, and a published status per session.
//
// Everything runs on the GUI thread. Library changes reconcile after a
// 1.2 s debounce, a sweep reconciles every 30 s, figures that keep a
// session's state are published by a 1 s flush, and a failed monitor
// waits 15 s doubling to 300 s (60 s for a login or host key the user has
// to fix) before the next reconcile starts it again; all of it on the
// injected MonitorClock. System sleep stops every monitor, wake reconciles
// at once, and a password saved to the keyring retries the monitors that
// wait for one.
//
// Monitors never show anything: a host key is always refused, dialogs are
// answered no, and prompts are answered only from the saved accounts and
// passwords, each saved password sent at most once per attempt, after the
// secret gate has let the application read saved secrets.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QSet>

#include "app/monitor/model/monitor_clock.h"
#include "app/monitor/model/monitor_rules.h"
#include "app/monitor/model/monitor_status.h"
#include "core/base/secret.h"
#include "core/client/session_event.h"
#include "core/sessions/monitor_samples.h"

namespace vendrel {

class SessionLibrary;
class SessionProcess;
class SleepWatcher;
class KeychainNotifier;

class MonitorService final : public MonitorStatusSource {
    Q_OBJECT

public:
    // Asks the user once to allow reading saved secrets; `done` gets the
    // answer, on the GUI thread. The application passes the shared secret
    // gate: [](auto reason, auto done) { SecretGate::shared().unlock(reason, done); }
    // (a function, so the monitor's model stays free of the terminal's).
    using UnlockSecrets = std::function<void(const QString &reason, std::function<void(bool)> done)>;

    struct Options {
        // The helper and the helpers' state folder; empty: vendrel-session
        // and the application's folder, shared with every other helper.
        QString helperPath;
        QString stateDirectory;
        // Null: the system clock.
        MonitorClock *clock = nullptr;
        // Null: sleep and wake are not followed.
        SleepWatcher *sleepWatcher = nullptr;
        // Null: the process-wide notifier.
        KeychainNotifier *keychainNotifier = nullptr;
    };

    // Follows the library's sessions and defaults; the first reconcile
    // comes 1.2 s after construction, the first sweep 30 s after it. The
    // library, the clock and the watcher outlive the service.
    MonitorService(SessionLibrary &library, UnlockSecrets unlock, Options options, QObject *parent = nullptr);
    ~MonitorService() override;

    const MonitorStatusMap &status() const override { return status_; }

    // When set, a start calls this instead of launching a helper (the
    // session shows `connecting` and is never started again).
    std::function<void(const SavedSession &)> spawnHook;

    // --- what the triggers call; public for tests -------------------------
    void scheduleReconcile();
    void reconcile();
    void stop(const QUuid &id);
    void stopAll();
    void keychainDidSave();
    void setStatus(const MonitorStatus &status, const QUuid &id);
    void flushStagedStatuses();

    MonitorRules::SpawnConfig makeSpawnConfig(const SavedSession &session) const;
    // The settings the helper is opened with.
    SettingsMap helperSettingsFor(const SavedSession &session) const;

    // For tests: the pids of the running helpers, and a record's failures.
    QList<qint64> helperPids() const;
    std::optional<int> failures(const QUuid &id) const;

    // Output lines longer than this end the attempt.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

private:
    struct Monitor;
    using MonitorPtr = std::shared_ptr<Monitor>;

    void start(const SavedSession &session);
    void onEvent(const std::weak_ptr<Monitor> &weak, quint64 generation, const SessionEvent &event);
    void onFinished(const std::weak_ptr<Monitor> &weak, quint64 generation);
    void handleOutput(Monitor &monitor);
    void handlePrompt(const MonitorPtr &monitor, const PromptRequest &request);
    void answerWithUserName(const MonitorPtr &monitor, const PromptRequest &request, const QStringList &accounts);
    void loadSavedPassword(const MonitorPtr &monitor, const QString &account, const PromptRequest &request);
    void fail(Monitor &monitor, const QString &message, std::optional<MonitorState::Kind> state = std::nullopt);
    void releaseProcess(Monitor &monitor);
    bool isCurrent(const Monitor &monitor, quint64 generation) const;
    void publish(const QUuid &id, const MonitorStatus &status);
    void removeStatus(const QUuid &id);
    void scheduleSweep();
    MonitorClock &clock() const { return *clock_; }

    SessionLibrary &library_;
    UnlockSecrets unlock_;
    Options options_;
    std::unique_ptr<SystemMonitorClock> ownClock_;
    MonitorClock *clock_ = nullptr;

    MonitorStatusMap status_;
    MonitorStatusMap staged_;
    std::map<QUuid, MonitorPtr> monitors_;
    std::optional<int> flushCall_;
    std::optional<int> reconcileCall_;
    std::optional<int> sweepCall_;
    quint64 nextGeneration_ = 0;
};

} // namespace vendrel
