/*
 * Keeps the application's windows hidden while locked and brings them back after the owner is
 * authenticated. lock() records the visible windows in hidden_, hides them and shows the panel;
 * unlock() starts an authentication whose callback leads to completeUnlock(), which restores that
 * list. In between, the application event filter and the idle tick catch windows that appear
 * later. The filter also records the last input, against which the same tick measures idle time
 * while unlocked. The sleep inhibitor follows the state through updateInhibitor(), which has to
 * run after each change of settings_ or locked_.
 */
#include "app/shell/app_lock.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QToolTip>
#include <QWindow>

#include "app/auth/owner_auth_dialog.h"
#include "app/auth/pam_authenticator.h"
#include "app/common/theme.h"
#include "app/shell/lock_panel.h"
#include "app/terminal/model/secret_gate.h"
#include "core/system/sleep_inhibitor.h"
#include "core/system/sleep_watcher.h"

namespace vendrel {

namespace {

// A QPointer, so shared() returns null by itself once the lock is destroyed.
QPointer<AppLock> sharedLock;

std::optional<Appearance> panelAppearance(const Preferences &preferences) {
    switch (storedThemeMode(preferences)) {
    case ThemeMode::light:
        return Appearance::light;
    case ThemeMode::dark:
        return Appearance::dark;
    case ThemeMode::system:
        break;
    }
    return std::nullopt;
}

// Decides which events reset the idle time in eventFilter().
bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

// A window the lock deals with: a top-level widget that is not a tooltip
// (tooltips are closed instead) nor the desktop.
bool isLockableWindow(const QWidget *w) {
    if (!w || !w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::ToolTip && type != Qt::Desktop;
}

// The application's windows in window order: the order their platform
// windows were made in, oldest first (those never shown have none and are
// not visible). Qt lists its windows newest first.
QList<QWidget *> windowsInOrder() {
    QWindowList order = QGuiApplication::allWindows();
    std::reverse(order.begin(), order.end());
    // topLevelWidgets() promises no order, so each window is ranked by its place in the reversed
    // list: if Qt reports C, B, A, then A gets 0 and C gets 2. Both lock() and hideOtherWindows()
    // hide in this order, which makes it the order of restoring too.
    QList<std::pair<qsizetype, QWidget *>> ranked;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!isLockableWindow(w) || !w->windowHandle())
            continue;
        ranked.append({order.indexOf(w->windowHandle()), w});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QWidget *> out;
    for (const auto &r : ranked)
        out.append(r.second);
    return out;
}

} // namespace

AppLock::AppLock(Preferences &preferences, OwnerAuthenticator &authenticator, QObject *parent)
    : AppLock(preferences, authenticator, Options{}, parent) {}

// lastInput_ is initialised by calling now_, which works because now_ is declared before it in the
// class. The idle time therefore starts at construction.
AppLock::AppLock(Preferences &preferences, OwnerAuthenticator &authenticator, Options options, QObject *parent)
    : QObject(parent), preferences_(preferences), store_(preferences), authenticator_(authenticator),
      gate_(options.gate ? *options.gate : SecretGate::shared()), now_(std::move(options.now)),
      settings_(store_.load()), lastInput_(now_()) {
    sharedLock = this;

    idleTimer_.setInterval(kIdleTick);
    connect(&idleTimer_, &QTimer::timeout, this, &AppLock::idleTick);
    restartIdleTimer();

    const QDBusConnection bus = options.systemBus ? *options.systemBus : QDBusConnection::systemBus();
    sleepWatcher_ = std::make_unique<SleepWatcher>(bus);
    connect(sleepWatcher_.get(), &SleepWatcher::willSleep, this, &AppLock::sleepAnnounced);
    connect(sleepWatcher_.get(), &SleepWatcher::didWake, this, &AppLock::updateInhibitor);
    inhibitor_ = std::make_unique<SleepInhibitor>(bus, QStringLiteral("Vendrel"),
                                                  QStringLiteral("Lock Vendrel before the system sleeps"));
    updateInhibitor();

    // Learns of the owner dialog as soon as PAM opens it, so that isExempt() spares it. With
    // another kind of authenticator, windowBecameKey() picks the dialog up instead.
    if (auto *pam = dynamic_cast<PamAuthenticator *>(&authenticator_))
        connect(pam, &PamAuthenticator::dialogOpened, this, [this](OwnerAuthDialog *dialog) {
            if (authenticating_ && !unlockDialog_)
                unlockDialog_ = dialog;
        });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && locked_)
            focusPanel();
    });
    // Installed on the application object, so it sees the events of every object on the GUI
    // thread.
    qApp->installEventFilter(this);
}

// qApp may already be gone at exit. The panel was created without a parent, so it is deleted here;
// if it was never made, the delete does nothing.
AppLock::~AppLock() {
    if (qApp)
        qApp->removeEventFilter(this);
    idleTimer_.stop();
    delete panel_.data();
}

AppLock *AppLock::shared() { return sharedLock.data(); }

LockPanel *AppLock::lockPanel() const { return panel_.data(); }

QString AppLock::unavailableText() {
    return QCoreApplication::translate("AppLock", "Vendrel can't lock: authentication through PAM is not available.");
}

// The new settings take effect even when saving fails; the returned text only reports that they
// were not written.
QString AppLock::setSettings(const AppLockSettings &settings) {
    settings_ = settings;
    const QString error = store_.save(settings_);
    restartIdleTimer();
    updateInhibitor();
    emit settingsChanged(settings_);
    return error;
}

QList<QWidget *> AppLock::hiddenWindows() const {
    QList<QWidget *> out;
    for (const QPointer<QWidget> &w : hidden_)
        if (w)
            out.append(w.data());
    return out;
}

bool AppLock::lock() {
    if (!settings_.enabled)
        return false;
    // Checked before anything is hidden: unlock() needs the same authenticator, so locking without
    // it would leave no way back in.
    if (!authenticator_.canEvaluate())
        return false;
    if (locked_)
        return true;
    // Set before any window is touched, so the event filter already treats windows that show up
    // during the steps below as intruders.
    locked_ = true;
    gate_.reset();
    // Taken first: a popup counts as a window that was open.
    QList<QWidget *> visible;
    for (QWidget *w : windowsInOrder())
        if (w->isVisible() && !isExempt(w))
            visible.append(w);
    closeTooltips();
    // An open popup keeps the panel from being activated.
    for (QWidget *w : visible)
        if (w->windowType() == Qt::Popup)
            w->hide();
    showLockPanel();
    // Popups hidden above are still in this list, so they are recorded in hidden_ and come back on
    // unlock like the other windows.
    for (QWidget *w : visible)
        hideWindow(w);
    // Catches windows that became visible after the list was taken.
    hideOtherWindows();
    // Again once the closed popups have handed the focus back to where it
    // was before them.
    QTimer::singleShot(0, this, [this] {
        if (locked_)
            focusPanel();
    });
    // Nothing to shield: X11 and Wayland cannot keep a window out of a
    // screen capture, so the hidden windows are the protection.
    updateInhibitor();
    emit lockedChanged(true);
    return true;
}

void AppLock::lockNow(QWidget *window) {
    if (!canLockNow())
        return;
    if (!authenticator_.canEvaluate()) {
        sayUnavailable(window ? window : QApplication::activeWindow());
        return;
    }
    lock();
}

void AppLock::lockAtLaunch(QWidget *window) {
    if (!settings_.enabled || !settings_.lockOnLaunch)
        return;
    if (!authenticator_.canEvaluate()) {
        sayUnavailable(window);
        return;
    }
    lock();
}

void AppLock::closeTooltips() {
    // hideText() fades the tooltip out; it goes now.
    QToolTip::hideText();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowType() == Qt::ToolTip && w->isVisible())
            w->hide();
}

// open() returns at once and the box deletes itself when closed, so callers do not wait for an
// answer.
void AppLock::sayUnavailable(QWidget *window) {
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vendrel"), unavailableText(),
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("appLockUnavailable"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

// The panel is built on the first lock and kept; completeUnlock() only hides it, and later locks
// show the same one again.
void AppLock::showLockPanel() {
    if (!panel_) {
        panel_ = new LockPanel(panelAppearance(preferences_));
        panel_->view()->onUnlock = [self = QPointer<AppLock>(this)] {
            if (self)
                self->unlock();
        };
        panel_->centre();
    }
    focusPanel();
}

void AppLock::focusPanel() {
    if (!panel_)
        return;
    panel_->show();
    panel_->centre();
    panel_->raise();
    panel_->activateWindow();
}

// Null counts as exempt, so callers leave it alone. The walk up the parents covers a window nested
// at any depth under the panel.
bool AppLock::isExempt(const QWidget *window) const {
    if (!window)
        return true;
    if (unlockDialog_ && window == unlockDialog_.data())
        return true;
    for (const QWidget *w = window; w; w = w->parentWidget())
        if (w == panel_.data())
            return true;
    return false;
}

// The result tells idleTick() whether something had to be hidden, so the focus is pulled back to
// the panel only then.
bool AppLock::hideOtherWindows() {
    bool hid = false;
    for (QWidget *w : windowsInOrder()) {
        if (isExempt(w) || !w->isVisible())
            continue;
        hideWindow(w);
        hid = true;
    }
    return hid;
}

void AppLock::hideWindow(QWidget *window) {
    // A window hidden twice in one lock is listed once and keeps its first position.
    const bool known = std::any_of(hidden_.cbegin(), hidden_.cend(),
                                   [window](const QPointer<QWidget> &w) { return w == window; });
    if (!known) {
        hidden_.append(window);
        // A dialog finished while hidden has no business coming back.
        if (auto *dialog = qobject_cast<QDialog *>(window))
            connect(dialog, &QDialog::finished, this, &AppLock::dialogFinished, Qt::UniqueConnection);
    }
    window->hide();
}

// Relies on sender(), so it works only when invoked by a dialog's signal, not when called
// directly.
void AppLock::dialogFinished() { forget(qobject_cast<QWidget *>(sender())); }

// Takes the window off the list completeUnlock() shows again, and clears out entries whose window
// has been destroyed.
void AppLock::forget(QWidget *window) {
    hidden_.removeIf([window](const QPointer<QWidget> &w) { return !w || w == window; });
}

void AppLock::windowBecameKey(QWidget *window) {
    if (!locked_)
        return;
    // The owner dialog of the unlock in progress, whoever made it.
    if (authenticating_ && !unlockDialog_) {
        if (auto *dialog = qobject_cast<OwnerAuthDialog *>(window)) {
            unlockDialog_ = dialog;
            return;
        }
    }
    if (isExempt(window) || !isLockableWindow(window))
        return;
    // After the event that showed or activated it has been handled: hiding
    // a window in the middle of its own show leaves the platform window up.
    QTimer::singleShot(0, this, [this, w = QPointer<QWidget>(window)] {
        // Everything is checked again because the state may have changed before the timer fired:
        // the unlock may have finished, or the window may have closed or become the exempt owner
        // dialog.
        if (!locked_ || !w || !w->isVisible() || isExempt(w))
            return;
        hideWindow(w);
        focusPanel();
    });
}

// Only observes: the event goes on to the base class and is not swallowed, so hiding is done by
// windowBecameKey() and not by blocking the event.
bool AppLock::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (isInput(type)) {
        if (watched->isWidgetType() || watched->isWindowType())
            lastInput_ = now_();
    } else if ((type == QEvent::Show || type == QEvent::WindowActivate) && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (locked_ && w->isWindow())
            windowBecameKey(w);
    } else if (type == QEvent::Close && watched->isWidgetType()) {
        // A window closed while locked must not reappear on unlock.
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow())
            forget(w);
    }
    return QObject::eventFilter(watched, event);
}

// Restarts the ticking but leaves lastInput_ alone, so idle time already gathered still counts:
// after 10 idle minutes, a change of the limit to 5 locks at the next tick.
void AppLock::restartIdleTimer() {
    idleTimer_.stop();
    if (settings_.enabled)
        idleTimer_.start();
}

void AppLock::idleTick() {
    if (!settings_.enabled)
        return;
    if (locked_) {
        // Whatever escaped the filter goes within one tick.
        if (hideOtherWindows())
            focusPanel();
        return;
    }
    // Below 1 switches idle locking off. The timer keeps running, since the branch above needs it
    // while locked.
    if (settings_.idleMinutes < 1)
        return;
    // The limit is tested every 5 seconds, so with 5 minutes set the lock falls roughly 300 to 305
    // seconds after the last input. If lock() refuses, the next tick tries again.
    if (now_() - lastInput_ >= std::chrono::minutes(settings_.idleMinutes))
        lock();
}

void AppLock::unlock() {
    if (!locked_)
        return;
    if (!authenticator_.canEvaluate())
        return;
    // A newer attempt replaces the one in progress: its dialog goes, and
    // its answer, should one still come, is ignored.
    if (QPointer<OwnerAuthDialog> old = unlockDialog_) {
        // Cleared before reject(), so that whatever the rejection sets off no longer finds the old
        // dialog as the current one.
        unlockDialog_ = nullptr;
        old->reject();
    }
    // Activating the panel afterwards would take the focus from the dialog.
    if (QApplication::activeWindow() != panel_.data())
        focusPanel();
    // Identifies this attempt to its callback: if attempt 1 is pending and a second call makes
    // attempt_ 2, a late success of 1 fails the comparison and unlocks nothing.
    const std::uint64_t attempt = ++attempt_;
    // Set before authenticate(), because the dialog may open inside that call and is adopted only
    // while this is true.
    authenticating_ = true;
    authenticator_.authenticate(QCoreApplication::translate("AppLock", "Unlock Vendrel"),
                                [self = QPointer<AppLock>(this), attempt](bool ok) {
                                    if (!self || !self->authenticating_ || self->attempt_ != attempt)
                                        return;
                                    self->authenticating_ = false;
                                    self->unlockDialog_ = nullptr;
                                    if (ok)
                                        self->completeUnlock();
                                });
    // Skipped when the callback has already run inside authenticate(), or when a newer attempt has
    // begun meanwhile.
    if (authenticating_ && attempt_ == attempt)
        emit unlockAttemptStarted(attempt);
}

void AppLock::completeUnlock() {
    authenticating_ = false;
    // Cleared before the windows are shown; otherwise the event filter would treat each of them as
    // an intruder and hide it again.
    locked_ = false;
    QWidget *last = nullptr;
    // Moves the list out first, so a forget() triggered while windows are being shown cannot
    // change the list being walked, and the next lock starts empty.
    const QList<QPointer<QWidget>> windows = std::exchange(hidden_, {});
    for (const QPointer<QWidget> &w : windows) {
        if (!w)
            continue;
        w->show();
        w->raise();
        last = w.data();
    }
    if (panel_)
        panel_->hide();
    // Windows are raised in list order, so the last surviving one ends on top and gets the focus.
    if (last)
        last->activateWindow();
    // Without this, time spent locked could count as idle and lock the application again at the
    // next tick.
    lastInput_ = now_();
    updateInhibitor();
    emit lockedChanged(false);
    emit didUnlock();
}

// lock() does its hiding before it returns, so the inhibitor is let go only afterwards. On waking,
// updateInhibitor() takes it again if the lock is enabled and still open.
void AppLock::sleepAnnounced() {
    lock();
    // Locked (or unable to): either way the machine may sleep now.
    inhibitor_->release();
}

// Sleep needs delaying only while there is something left to lock; once locked, or with the lock
// disabled, the system is not held up.
void AppLock::updateInhibitor() {
    if (settings_.enabled && !locked_)
        inhibitor_->hold();
    else
        inhibitor_->release();
}

} // namespace vendrel
