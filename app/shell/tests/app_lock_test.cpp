// The application lock with real top-level windows on the offscreen
// platform and the real PAM owner check under pam_wrapper (service
// "vendrel" over pam_matrix): what locking hides and in which order, what
// stays hidden while locked, the panel, unlocking through the owner dialog,
// the idle check on a hand-driven clock, and sleep through python3-dbusmock's
// logind on a private bus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "app/auth/owner_auth_dialog.h"
#include "app/auth/pam_authenticator.h"
#include "app/shell/app_lock.h"
#include "app/shell/lock_panel.h"
#include "app/terminal/model/secret_gate.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"
#include "core/system/sleep_inhibitor.h"
#include "core/system/tests/fake_logind.h"
#include "tests/support/qt/test_tools.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()> &pred, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QString rightPassword() { return test::testSecret("pam-user").toString(); }
QString wrongPassword() { return test::testSecret("pam-wrong").toString(); }

QDBusConnection nowhere() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/vendrel-no-bus"),
                                         QStringLiteral("vendrel-no-bus"));
}

// The real owner check, with a switch that makes PAM look unavailable
// (nothing real loses its PAM stack half-way through a test).
class SwitchablePam final : public OwnerAuthenticator {
public:
    bool canEvaluate() const override { return available && pam.canEvaluate(); }
    void authenticate(const QString &reason, std::function<void(bool)> done) override {
        pam.authenticate(reason, std::move(done));
    }
    PamAuthenticator pam;
    bool available = true;
};

// The field of a dialog that PAM asked for, once it is there.
QLineEdit *passwordField(OwnerAuthDialog &dialog) {
    QLineEdit *field = nullptr;
    waitUntil([&] {
        for (QLineEdit *f : dialog.findChildren<QLineEdit *>())
            if (!f->isReadOnly() && f->isVisible())
                field = f;
        return field != nullptr;
    });
    return field;
}

void answer(OwnerAuthDialog &dialog, const QString &password) {
    QLineEdit *field = passwordField(dialog);
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, password);
    QTest::keyClick(field, Qt::Key_Return);
}

class AppLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("VN_PAM_USER"))
            GTEST_SKIP() << "needs tests/support/pam_env.py";
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("vendrel.ini")));
        QObject::connect(&auth.pam, &PamAuthenticator::dialogOpened,
                         [this](OwnerAuthDialog *d) { dialogs.append(d); });
    }
    void TearDown() override {
        lock.reset();
        qDeleteAll(owned);
        owned.clear();
    }

    // A lock enabled as `settings` say, on its own gate and a bus that
    // leads nowhere, and a clock this test moves.
    AppLock &makeLock(AppLockSettings settings = {true, false, 15}) {
        AppLockStore(*prefs).save(settings);
        AppLock::Options o;
        o.gate = &gate;
        o.systemBus = nowhere();
        o.now = [this] { return clock; };
        lock = std::make_unique<AppLock>(*prefs, auth, o);
        return *lock;
    }

    template <typename W, typename... A> W *window(const QString &name, A &&...args) {
        auto *w = new W(std::forward<A>(args)...);
        w->setObjectName(name);
        w->setWindowTitle(name);
        if (!w->parentWidget())
            owned.append(w);
        return w;
    }

    // Presses the panel's "Unlock" with Return and gives back the owner
    // dialog that opened for it.
    OwnerAuthDialog *pressUnlock() {
        // As a user does: the panel has the focus first.
        if (!waitUntil([&] { return QApplication::activeWindow() == lock->lockPanel(); }, 2000))
            lock->lockPanel()->activateWindow();
        if (!waitUntil([&] { return QApplication::activeWindow() == lock->lockPanel(); }))
            return nullptr;
        const qsizetype before = dialogs.size();
        QTest::keyClick(lock->lockPanel(), Qt::Key_Return);
        if (dialogs.size() != before + 1)
            return nullptr;
        return dialogs.back();
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    SwitchablePam auth;
    SecretGate gate;
    std::chrono::steady_clock::time_point clock{1000h};
    std::unique_ptr<AppLock> lock;
    QList<QPointer<OwnerAuthDialog>> dialogs;
    QList<QPointer<QWidget>> owned;
};

} // namespace

// Locking hides each visible window once, in window order (sheets and
// popups too), closes the tooltip and resets the gate; a wrong password or
// Cancel keeps it locked; the right one brings the same windows back.
TEST_F(AppLockTest, LockHidesWindowsInOrderAndUnlockBringsThemBack) {
    gate.setAuthenticator(&auth);
    AppLock &l = makeLock();
    EXPECT_EQ(AppLock::shared(), &l);
    EXPECT_FALSE(l.isLocked());

    auto *main = window<QMainWindow>(QStringLiteral("main"));
    main->resize(500, 400);
    main->show();
    auto *hiddenBefore = window<QWidget>(QStringLiteral("hidden-before"));
    hiddenBefore->show();
    hiddenBefore->hide();
    auto *second = window<QWidget>(QStringLiteral("second"));
    second->show();
    auto *sheet = window<QDialog>(QStringLiteral("sheet"), main);
    sheet->open();
    // The gate's dialog is window-modal over the active window, as in use.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sheet; }));
    // A saved-secret request asking at this moment is dropped by the reset.
    std::optional<bool> gateAnswer;
    const std::uint64_t generation = gate.generation();
    gate.unlock(QStringLiteral("Unlock your saved password"), [&](bool ok) { gateAnswer = ok; });
    ASSERT_EQ(dialogs.size(), 1);
    QWidget *gateDialog = dialogs.back();
    QToolTip::showText(QPoint(10, 10), QStringLiteral("tip"), main);
    auto *menu = window<QMenu>(QStringLiteral("popup"));
    menu->addAction(QStringLiteral("Item"));
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible() && menu->isVisible() && gateDialog->isVisible(); }));

    QSignalSpy locked(&l, &AppLock::lockedChanged);
    ASSERT_TRUE(l.lock());
    EXPECT_TRUE(l.isLocked());
    EXPECT_EQ(locked.size(), 1);
    EXPECT_EQ(gate.generation(), generation + 1);
    EXPECT_FALSE(gate.isUnlocked());
    EXPECT_FALSE(gate.isAsking());
    EXPECT_FALSE(QToolTip::isVisible());
    for (QWidget *w : {static_cast<QWidget *>(main), second, static_cast<QWidget *>(sheet), gateDialog,
                       static_cast<QWidget *>(menu)})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    ASSERT_NE(l.lockPanel(), nullptr);
    EXPECT_TRUE(l.lockPanel()->isVisible());
    const QList<QWidget *> expected{main, second, sheet, gateDialog, menu};
    EXPECT_EQ(l.hiddenWindows(), expected);

    // Locking again changes nothing.
    EXPECT_TRUE(l.lock());
    EXPECT_EQ(locked.size(), 1);
    EXPECT_EQ(l.hiddenWindows(), expected);

    // The owner dialog asks with the lock's reason; wrong password: locked.
    OwnerAuthDialog *dialog = pressUnlock();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("reason"))->text(), QStringLiteral("Unlock Vendrel"));
    EXPECT_EQ(passwordField(*dialog)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog->isVisible()); // exempt from the filter
    answer(*dialog, wrongPassword());
    ASSERT_TRUE(waitUntil([&] { return dialog->findChild<QLabel *>(QStringLiteral("error"))->isVisible(); }));
    EXPECT_TRUE(l.isLocked());
    EXPECT_TRUE(l.lockPanel()->isVisible());

    // Cancel: still locked, the panel up.
    QPointer<OwnerAuthDialog> cancelled = dialog;
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !cancelled || !cancelled->isVisible(); }));
    EXPECT_TRUE(l.isLocked());
    EXPECT_TRUE(l.lockPanel()->isVisible());

    // The right password.
    QSignalSpy unlocked(&l, &AppLock::didUnlock);
    dialog = pressUnlock();
    ASSERT_NE(dialog, nullptr);
    answer(*dialog, rightPassword());
    ASSERT_TRUE(waitUntil([&] { return !unlocked.isEmpty(); }));
    EXPECT_FALSE(l.isLocked());
    EXPECT_FALSE(l.lockPanel()->isVisible());
    for (QWidget *w : expected)
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_FALSE(hiddenBefore->isVisible());
    EXPECT_TRUE(l.hiddenWindows().isEmpty());
    // The gate was not reopened, and the request the lock dropped cannot
    // open it either, not even with the right password.
    EXPECT_FALSE(gate.isUnlocked());
    answer(*static_cast<OwnerAuthDialog *>(gateDialog), rightPassword());
    ASSERT_TRUE(waitUntil([&] { return gateAnswer.has_value(); }));
    EXPECT_EQ(gateAnswer, false);
    EXPECT_FALSE(gate.isUnlocked());

    // The panel is made once.
    LockPanel *panel = l.lockPanel();
    ASSERT_TRUE(l.lock());
    EXPECT_EQ(l.lockPanel(), panel);
}

// While locked, whatever shows or comes forward is hidden at once and the
// panel is focused again; windows closed, finished or deleted while hidden
// are forgotten; the idle tick catches what escaped.
TEST_F(AppLockTest, WhileLockedWindowsStayHidden) {
    AppLock &l = makeLock();
    auto *main = window<QMainWindow>(QStringLiteral("main"));
    main->show();
    auto *closing = window<QWidget>(QStringLiteral("closing"));
    closing->show();
    auto *deleted = window<QWidget>(QStringLiteral("deleted"));
    deleted->show();
    auto *finishing = window<QDialog>(QStringLiteral("finishing"), main);
    finishing->open();
    ASSERT_TRUE(l.lock());
    ASSERT_EQ(l.hiddenWindows().size(), 4);

    // The settings window opens, a sheet comes up on a hidden window.
    auto *settingsWindow = window<QWidget>(QStringLiteral("settings"));
    settingsWindow->show();
    auto *sheet = window<QDialog>(QStringLiteral("sheet"), main);
    sheet->open();
    ASSERT_TRUE(waitUntil([&] { return !settingsWindow->isVisible() && !sheet->isVisible(); }));
    EXPECT_TRUE(l.hiddenWindows().contains(settingsWindow));
    EXPECT_TRUE(l.hiddenWindows().contains(sheet));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == l.lockPanel(); }));

    // Something parented to the panel is left alone.
    auto *onPanel = new QDialog(l.lockPanel());
    onPanel->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(onPanel->isVisible());
    // The application coming to the front while locked brings the panel
    // forward, away from whatever window of ours had the focus.
    onPanel->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == onPanel; }));
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == l.lockPanel(); }));
    delete onPanel;

    closing->close();
    delete deleted;
    finishing->done(QDialog::Rejected);
    EXPECT_FALSE(l.hiddenWindows().contains(closing));
    EXPECT_FALSE(l.hiddenWindows().contains(finishing));
    EXPECT_EQ(l.hiddenWindows().size(), 3); // main, settings, sheet

    // A window that got past the filter goes at the next tick.
    auto *escaped = window<QWidget>(QStringLiteral("escaped"));
    qApp->removeEventFilter(&l);
    escaped->show();
    qApp->installEventFilter(&l);
    QCoreApplication::processEvents();
    ASSERT_TRUE(escaped->isVisible());
    l.idleTick();
    EXPECT_FALSE(escaped->isVisible());
    EXPECT_EQ(l.hiddenWindows().last(), escaped);

    QSignalSpy unlocked(&l, &AppLock::didUnlock);
    OwnerAuthDialog *dialog = pressUnlock();
    ASSERT_NE(dialog, nullptr);
    answer(*dialog, rightPassword());
    ASSERT_TRUE(waitUntil([&] { return !unlocked.isEmpty(); }));
    for (QWidget *w : {static_cast<QWidget *>(main), settingsWindow, static_cast<QWidget *>(sheet), escaped})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_FALSE(closing->isVisible());
    EXPECT_FALSE(finishing->isVisible());
    // The last one brought back has the focus.
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == escaped; }));
}

// A second press replaces the first attempt: the first one's right
// password, already on its way, does not unlock; only the second can.
TEST_F(AppLockTest, OnlyTheLatestAttemptUnlocks) {
    AppLock &l = makeLock();
    ASSERT_TRUE(l.lock());
    QPointer<OwnerAuthDialog> first = pressUnlock();
    ASSERT_TRUE(first);
    answer(*first, rightPassword());
    // Pressed again before the first answer is back.
    l.unlock();
    ASSERT_EQ(dialogs.size(), 2);
    QPointer<OwnerAuthDialog> second = dialogs.back();
    EXPECT_TRUE(waitUntil([&] { return !first || !first->isVisible(); }));
    EXPECT_FALSE(waitUntil([&] { return !l.isLocked(); }, 1500));
    answer(*second, rightPassword());
    EXPECT_TRUE(waitUntil([&] { return !l.isLocked(); }));
}

// The panel: its size, title, centre, button and text; it cannot be closed;
// its look comes from the stored theme mode when it is made.
TEST_F(AppLockTest, PanelCannotBeClosedAndTakesItsLookFromThemeMode) {
    struct Case {
        const char *mode;
        bool dark;
    } cases[] = {{"light", false}, {"dark", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        prefs->setString(prefs::kThemeMode, QString::fromLatin1(c.mode));
        AppLock &l = makeLock();
        ASSERT_TRUE(l.lock());
        LockPanel *panel = l.lockPanel();
        EXPECT_EQ(panel->size(), QSize(340, 220));
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Vendrel"));
        EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        const QPoint screenCentre = panel->screen()->availableGeometry().center();
        EXPECT_LE((panel->frameGeometry().center() - screenCentre).manhattanLength(), 2);
        auto *unlock = panel->findChild<QPushButton *>(QStringLiteral("unlock"));
        ASSERT_NE(unlock, nullptr);
        EXPECT_EQ(unlock->text(), QStringLiteral("Unlock"));
        EXPECT_TRUE(unlock->isDefault());
        EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("lockTitle"))->text(),
                  QStringLiteral("Vendrel is locked"));
        EXPECT_EQ(panel->findChild<QWidget *>(QStringLiteral("lockIcon"))->size(), QSize(56, 56));

        EXPECT_FALSE(panel->close());
        QTest::keyClick(panel, Qt::Key_Escape);
        QTest::keyClick(panel, Qt::Key_F4, Qt::AltModifier);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(l.isLocked());

        const QString file = test::saveWidgetPicture(*panel, QStringLiteral("lock-panel-%1").arg(QLatin1String(c.mode)));
        const QImage picture(file);
        ASSERT_FALSE(picture.isNull());
        EXPECT_GT(test::distinctColours(picture), 4);
        EXPECT_EQ(qGray(picture.pixel(4, 4)) < 128, c.dark);
        // The theme changing afterwards leaves the panel as it was made.
        prefs->setString(prefs::kThemeMode, QString::fromLatin1(c.dark ? "light" : "dark"));
        EXPECT_EQ(qGray(panel->grab().toImage().pixel(4, 4)) < 128, c.dark);
        lock.reset();
        dialogs.clear();
    }
}

// What may lock and what never does, and what assigning settings does.
TEST_F(AppLockTest, SettingsDecideWhatLocks) {
    auto *main = window<QMainWindow>(QStringLiteral("main"));
    main->show();
    {
        SCOPED_TRACE("lock off");
        AppLock &l = makeLock({false, true, 5});
        EXPECT_FALSE(l.canLockNow());
        EXPECT_FALSE(l.idleTimerActive());
        l.lockAtLaunch(main);
        l.lockNow(main);
        EXPECT_FALSE(l.lock());
        clock += 10h;
        l.idleTick();
        EXPECT_FALSE(l.isLocked());
        EXPECT_TRUE(main->isVisible());
    }
    {
        SCOPED_TRACE("lock on, lockOnLaunch never stored");
        prefs->remove(prefs::kAppLockLockOnLaunch);
        prefs->setBool(prefs::kAppLockEnabled, true);
        AppLock::Options o;
        o.gate = &gate;
        o.systemBus = nowhere();
        lock = std::make_unique<AppLock>(*prefs, auth, o);
        EXPECT_TRUE(lock->settings().lockOnLaunch);
        lock->lockAtLaunch(main);
        EXPECT_TRUE(lock->isLocked());
        EXPECT_TRUE(lock->quitsWithoutAsking());
        EXPECT_FALSE(lock->canLockNow());
    }
    {
        SCOPED_TRACE("lockOnLaunch off, Lock Now");
        AppLock &l = makeLock({true, false, 15});
        l.lockAtLaunch(main);
        EXPECT_FALSE(l.isLocked());
        EXPECT_FALSE(l.quitsWithoutAsking());
        EXPECT_TRUE(l.canLockNow());
        l.lockNow(main);
        EXPECT_TRUE(l.isLocked());
    }
    {
        SCOPED_TRACE("assigning settings");
        AppLock &l = makeLock({true, false, 15});
        EXPECT_TRUE(l.idleTimerActive());
        QSignalSpy changed(&l, &AppLock::settingsChanged);
        EXPECT_TRUE(l.setSettings({true, false, 30}).isEmpty());
        EXPECT_EQ(AppLockStore(*prefs).load(), (AppLockSettings{true, false, 30}));
        EXPECT_EQ(changed.size(), 1);
        EXPECT_TRUE(l.idleTimerActive());
        EXPECT_EQ(std::chrono::milliseconds(5s).count(), 5000);
        // Turning it off while unlocked only stops the timer.
        EXPECT_TRUE(l.setSettings({false, false, 30}).isEmpty());
        EXPECT_FALSE(l.idleTimerActive());
        EXPECT_FALSE(l.isLocked());
        EXPECT_EQ(l.lockPanel(), nullptr);
    }
}

// Without PAM: the commands and launch say why they cannot lock, sleep and
// idle stay quiet, and a lock already on never opens for it.
TEST_F(AppLockTest, WithoutPamNothingLocksAndNothingUnlocks) {
    auto *main = window<QMainWindow>(QStringLiteral("main"));
    main->show();
    AppLock &l = makeLock({true, true, 5});
    auth.available = false;
    for (int i = 0; i < 2; ++i) {
        if (i == 0)
            l.lockNow(main);
        else
            l.lockAtLaunch(main);
        QMessageBox *box = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            box = main->findChild<QMessageBox *>(QStringLiteral("appLockUnavailable"));
            return box && box->isVisible();
        }));
        EXPECT_EQ(box->text(), QStringLiteral("Vendrel can't lock: authentication through PAM is not available."));
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(l.isLocked());
        box->close();
        QCoreApplication::processEvents();
    }
    clock += 1h;
    l.idleTick();
    EXPECT_FALSE(l.isLocked());

    auth.available = true;
    ASSERT_TRUE(l.lock());
    auth.available = false;
    QTest::keyClick(l.lockPanel(), Qt::Key_Return);
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(l.isLocked());
    EXPECT_TRUE(l.quitsWithoutAsking());
}

// Idle time on a hand-driven clock: 5 minutes without input lock at the
// next tick, any input starts the count again, 0 never locks.
TEST_F(AppLockTest, IdleCheck) {
    auto *main = window<QMainWindow>(QStringLiteral("main"));
    main->show();
    AppLock &l = makeLock({true, false, 5});
    EXPECT_TRUE(l.idleTimerActive());

    clock += 4min;
    l.idleTick();
    EXPECT_FALSE(l.isLocked());
    // Input events of each kind reset the count.
    const std::function<void()> inputs[] = {
        [&] { QTest::keyClick(main, Qt::Key_A); },
        [&] { QTest::mouseClick(main, Qt::LeftButton); },
        [&] { QTest::mouseMove(main, QPoint(20, 20)); },
        [&] {
            QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(main, &wheel);
        },
        [&] {
            QInputMethodEvent im(QString(), {});
            im.setCommitString(QStringLiteral("ü"));
            QApplication::sendEvent(main, &im);
        },
    };
    for (const auto &input : inputs) {
        input();
        EXPECT_EQ(l.lastInput(), clock);
        clock += 4min + 59s;
        l.idleTick();
        EXPECT_FALSE(l.isLocked());
    }
    clock += 1s;
    l.idleTick();
    EXPECT_TRUE(l.isLocked());

    AppLock &never = makeLock({true, false, 0});
    clock += 1000h;
    never.idleTick();
    EXPECT_FALSE(never.isLocked());
}

// Sleep: a delay inhibitor is held while the lock is on and unlocked, and
// given back once PrepareForSleep(true) has locked.
TEST(AppLockSleep, PrepareForSleepLocksAndReleasesTheInhibitor) {
    if (qEnvironmentVariableIsEmpty("VN_PAM_USER"))
        GTEST_SKIP() << "needs tests/support/pam_env.py";
    test::FakeLogind logind;
    ASSERT_TRUE(logind.startBus()) << logind.error.toStdString();
    ASSERT_TRUE(logind.startLogind());
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("vendrel.ini")));
    PamAuthenticator pam;
    SecretGate gate;
    const auto inhibitors = [&] {
        QDBusInterface m(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), logind.bus());
        QDBusMessage reply = m.call(QStringLiteral("ListInhibitors"));
        QStringList out;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QStringList{QStringLiteral("error: ") + reply.errorMessage()};
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            out << QStringList{what, who, mode}.join(QLatin1Char('/'));
        }
        list.endArray();
        return out;
    };

    struct Case {
        bool enabled;
    } cases[] = {{false}, {true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enabled);
        AppLockStore(prefs).save({c.enabled, false, 15});
        AppLock::Options o;
        o.gate = &gate;
        o.systemBus = logind.bus();
        AppLock l(prefs, pam, o);
        if (c.enabled) {
            ASSERT_TRUE(waitUntil([&] { return l.sleepInhibitor().isHeld(); }));
            EXPECT_EQ(inhibitors(), QStringList{QStringLiteral("sleep/Vendrel/delay")});
        } else {
            EXPECT_FALSE(l.sleepInhibitor().isWanted());
            EXPECT_TRUE(inhibitors().isEmpty());
        }
        QSignalSpy locked(&l, &AppLock::lockedChanged);
        ASSERT_TRUE(logind.prepareForSleep(true)) << logind.error.toStdString();
        if (c.enabled) {
            ASSERT_TRUE(waitUntil([&] { return l.isLocked(); }));
            EXPECT_TRUE(l.lockPanel()->isVisible());
            EXPECT_FALSE(l.sleepInhibitor().isHeld());
            EXPECT_TRUE(waitUntil([&] { return inhibitors().isEmpty(); }));
        } else {
            EXPECT_FALSE(waitUntil([&] { return !locked.isEmpty(); }, 1000));
        }
        ASSERT_TRUE(logind.prepareForSleep(false));
        QCoreApplication::processEvents();
    }
}
