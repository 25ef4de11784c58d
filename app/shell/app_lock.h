// The application lock: hides every window of the application behind the
// lock panel until the device owner proves who they are (PAM, in our own
// dialog). It locks on demand ("Lock Vendrel", the settings window's Lock
// Now), at launch when asked to, before the system sleeps and after a
// chosen idle time; locking also seals the saved secrets again (the secret
// gate forgets its unlock).
//
// While locked, an application event filter hides any other window that
// shows or activates and gives the focus back to the panel; the owner
// dialog and anything parented to the panel are exempt. X11 and Wayland
// give no way to keep a window out of screen capture, so hiding is the
// only protection. Idle time is the time since the last key, mouse, wheel
// or input-method event delivered to one of our windows; input in other
// programs does not count.
//
// One per process, on the GUI thread; shared() finds it while it exists.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/secrets/app_lock.h"

class QWidget;

namespace vendrel {

class LockPanel;
class OwnerAuthDialog;
class OwnerAuthenticator;
class Preferences;
class SecretGate;
class SleepInhibitor;
class SleepWatcher;

class AppLock final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The seams; the application uses the defaults.
    struct Options {
        // Null: SecretGate::shared().
        SecretGate *gate = nullptr;
        // The system bus when unset (logind's sleep signal and inhibitor).
        std::optional<QDBusConnection> systemBus;
        // The monotonic clock idle time is measured on.
        Clock now = [] { return std::chrono::steady_clock::now(); };
    };

    static constexpr std::chrono::seconds kIdleTick{5};

    // `preferences` holds the lock's settings and the theme mode the panel
    // takes its look from; `authenticator` proves the owner (both outlive
    // the lock). Does not lock: lockAtLaunch() does that once the
    // application's first window is up.
    AppLock(Preferences &preferences, OwnerAuthenticator &authenticator, Options options,
            QObject *parent = nullptr);
    AppLock(Preferences &preferences, OwnerAuthenticator &authenticator, QObject *parent = nullptr);
    ~AppLock() override;

    // The process's lock while it exists (null before or after).
    static AppLock *shared();

    bool isLocked() const { return locked_; }
    const AppLockSettings &settings() const { return settings_; }
    // Stores and saves them (empty, or why they could not be written), then
    // restarts the idle timer. Never locks or unlocks by itself.
    QString setSettings(const AppLockSettings &settings);

    // Locks when the lock is enabled, PAM can authenticate and it is not
    // locked yet; true when it is locked afterwards.
    bool lock();
    // Starts an unlock: the owner dialog with "Unlock Vendrel". Only the
    // latest attempt's success unlocks.
    void unlock();
    // Stops the idle timer and starts a new one while the lock is enabled.
    void restartIdleTimer();
    // One idle check (the timer's work): re-hides escaped windows while
    // locked, else locks once the idle time is reached.
    void idleTick();

    // --- What the menus, the quit rule and the settings window call.
    // "Lock Vendrel" and Lock Now: whether the command can act (the lock is
    // enabled and not locked); the menu disables the item otherwise.
    bool canLockNow() const { return settings_.enabled && !locked_; }
    // "Lock Vendrel" and Lock Now: locks, or, when PAM is not available,
    // says "Vendrel can't lock: ..." window-modal over `window` (the active
    // window when null).
    void lockNow(QWidget *window = nullptr);
    // At launch, with the first window shown: locks when the lock and "Lock
    // when Vendrel launches" are on, saying why not over `window` when PAM
    // is not available.
    void lockAtLaunch(QWidget *window);
    // The quit rule: a locked application quits without asking.
    bool quitsWithoutAsking() const { return locked_; }

    // For tests and the settings window.
    LockPanel *lockPanel() const;
    QList<QWidget *> hiddenWindows() const;
    bool idleTimerActive() const { return idleTimer_.isActive(); }
    std::chrono::steady_clock::time_point lastInput() const { return lastInput_; }
    const SleepInhibitor &sleepInhibitor() const { return *inhibitor_; }

    // The text shown when the lock is wanted but PAM cannot ask.
    static QString unavailableText();

signals:
    void lockedChanged(bool locked);
    void settingsChanged(const vendrel::AppLockSettings &settings);
    // After every successful unlock (the library window checks for updates).
    void didUnlock();
    // The owner dialog of an unlock attempt opened (tests answer it).
    void unlockAttemptStarted(std::uint64_t attempt);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showLockPanel();
    bool hideOtherWindows();
    void hideWindow(QWidget *window);
    void forget(QWidget *window);
    void windowBecameKey(QWidget *window);
    void completeUnlock();
    void focusPanel();
    void updateInhibitor();
    bool isExempt(const QWidget *window) const;
    void sayUnavailable(QWidget *window);
    void closeTooltips();
    void sleepAnnounced();

private slots:
    void dialogFinished();

private:

    Preferences &preferences_;
    AppLockStore store_;
    OwnerAuthenticator &authenticator_;
    SecretGate &gate_;
    Clock now_;
    AppLockSettings settings_;
    bool locked_ = false;
    QPointer<LockPanel> panel_;
    QList<QPointer<QWidget>> hidden_;
    QTimer idleTimer_;
    std::chrono::steady_clock::time_point lastInput_;
    std::uint64_t attempt_ = 0;
    bool authenticating_ = false;
    std::unique_ptr<SleepWatcher> sleepWatcher_;
    std::unique_ptr<SleepInhibitor> inhibitor_;
    bool refocusQueued_ = false;
    QPointer<OwnerAuthDialog> unlockDialog_;
};

} // namespace vendrel
