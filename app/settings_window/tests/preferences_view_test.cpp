// The settings window's page offscreen, over its own preferences file:
// every control writes its key at once (read back from the file by a second
// reader), the locked placeholder with the real PAM check under
// pam_wrapper, Tab down each column, "Check Now" against the local HTTPS
// server, the sync card's status texts, and pictures light and dark.
#include <gtest/gtest.h>

#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/auth/owner_auth_dialog.h"
#include "app/auth/pam_authenticator.h"
#include "app/common/settings_pickers.h"
#include "app/common/theme_appearance.h"
#include "app/settings_window/preferences_view.h"
#include "app/shell/app_lock.h"
#include "app/shell/language.h"
#include "app/shell/lock_panel.h"
#include "app/shell/update/tests/update_test_support.h"
#include "app/shell/update/update_checker.h"
#include "app/sync/model/cloud_sync.h"
#include "app/sync/model/webdav_backend.h"
#include "core/sessions/session_store.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/test_tools.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using vendrel::test::httpsRoot;
using vendrel::test::httpsUrl;
using vendrel::test::waitUntil;
using vendrel::test::saveWidgetPicture;
using vendrel::test::distinctColours;

namespace {

// Reads the literal as UTF-8, so expected texts holding "…" or "—" compare equal to what the page
// shows.
QString qs(const char *s) { return QString::fromUtf8(s); }

// Passes both calls to the real PamAuthenticator, with a switch in front of canEvaluate(). Page
// hands the same object to the lock and to the view, so flipping available changes the answer for
// both at once. authenticate() ignores the switch.
class SwitchablePam final : public OwnerAuthenticator {
public:
    // With available false, PAM is not asked. With it true, the answer is still PAM's own, which
    // is why the locking tests assert canEvaluate() first.
    bool canEvaluate() const override { return available && pam.canEvaluate(); }
    void authenticate(const QString &reason, std::function<void(bool)> done) override {
        pam.authenticate(reason, std::move(done));
    }
    PamAuthenticator pam;
    bool available = true;
};

// One page over its own preferences, lock, checker and sync.
struct Page {
    // The initialisers run in the order the members are declared, which is why dir and path come
    // before prefs, pam before lock, and network before sync. The updater and the view need those
    // members, so they are built in the body. Note the slashes: feed follows httpsUrl() directly,
    // while serve() puts a slash between httpsRoot() and feed.
    explicit Page(const QString &feed = qs("prefs-feed"), QString running = qs("1.2.0"))
        : path(dir.filePath(qs("Vendrel.conf"))), prefs(path), store(dir.filePath(qs("sessions"))),
          library(store, prefs, dir.filePath(qs("jump"))), lock(prefs, pam),
          sync(library, prefs, &network, nullptr, false) {
        UpdateConfig config;
        config.baseUrl = QUrl(httpsUrl() + feed + QLatin1Char('/'));
        config.currentVersion = std::move(running);
        // A fixed clock gives the checker the same time in every run.
        config.now = [] { return 1'800'000'000.0; };
        updater = std::make_unique<UpdateChecker>(&prefs, &network, config);
        // The braces follow the order of the struct's fields. The three empty places (chooser,
        // restartNow, applyIcon) are filled below, before the struct is moved into the view. The
        // two callbacks capture this, so a Page must stay where it was built.
        PreferencesServices services{prefs, lock, pam, *updater, *sync.engine(), nullptr, {}, {}};
        services.chooser = sync.chooser();
        services.restartNow = [this](std::function<void(bool)>) { ++restarts; };
        services.applyIcon = [this](const QString &raw) { appliedIcons.append(raw); };
        view = std::make_unique<PreferencesView>(std::move(services));
        view->show();
        // Lets events posted by show() run before a test looks at the page.
        QApplication::processEvents();
    }
    // Members die in reverse order, so appliedIcons and restarts, declared after view, would
    // otherwise go before it. Dropping the view here keeps what its callbacks write to alive for
    // as long as the view is.
    ~Page() { view.reset(); }

    // What a second reader finds in the file.
    QVariant stored(const char *key) const {
        // A new reader is opened on each call, so the value comes from the file rather than from
        // what page.prefs holds in memory.
        const Preferences reader(path);
        return reader.value(qs(key));
    }
    // Looks a widget up by object name and type; QWidget will do where the exact class does not
    // matter. ASSERT_NE cannot be used in a function that returns a value, so a missing name
    // records a failure and null is still returned.
    template <typename T>
    T *find(const char *name) const {
        T *w = view->findChild<T *>(qs(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Chooses an entry as a user would. A combo box does not emit activated when its index is set
    // from code, so the signal is emitted by hand after setCurrentIndex(). The second
    // processEvents() gives work queued during the first a chance to run.
    void pick(const char *picker, const char *value) {
        auto *box = find<SettingsMenuPicker>(picker);
        // Entries are found by their stored value, not their text, so "15" finds the entry that
        // reads "15 minutes". An unknown value gives -1, and the assertion then leaves pick() but
        // not the test that called it.
        const int index = box->findData(qs(value));
        ASSERT_GE(index, 0) << picker << " " << value;
        box->setCurrentIndex(index);
        box->activated(index);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Types a whole new value and confirms it. setText() replaces the old text without emitting
    // textEdited; the Return key is what makes QLineEdit emit returnPressed and editingFinished.
    void commit(const char *field, const QString &text) {
        auto *edit = find<QLineEdit>(field);
        edit->setFocus();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }

    // The X's become a unique name, so several pages can exist at once, as the WebDAV test needs.
    // Being declared first, the folder is removed last, after the preferences and the store that
    // live in it.
    QTemporaryDir dir{test::stateDir() + qs("/page-XXXXXX")};
    QString path;
    Preferences prefs;
    SessionStore store;
    SessionLibrary library;
    // Must stay above lock, which is constructed with a reference to it and has to be destroyed
    // before it.
    SwitchablePam pam;
    AppLock lock;
    // Shared by the sync and the update checker. The same feed that passes with this network fails
    // with a plain QNetworkAccessManager, as the end of the "Check Now" test shows.
    test::TrustingNetwork network;
    CloudSync sync;
    std::unique_ptr<UpdateChecker> updater;
    std::unique_ptr<PreferencesView> view;
    int restarts = 0;
    QStringList appliedIcons;
};

// Publishes a version for one feed: serve("prefs-newer", "1.3.0\n") writes prefs-newer/VERSION
// under the HTTPS root, where a Page built with that feed name looks. A feed that was not served
// makes the check fail.
void serve(const QString &feed, const QByteArray &body) {
    test::writeFile(httpsRoot() + QLatin1Char('/') + feed + qs("/VERSION"), body);
}

TEST(PreferencesView, AppearanceAndUpdatesWriteAtOnce) {
    Page page;
    page.find<QAbstractButton>("theme-dark")->click();
    EXPECT_EQ(page.stored("themeMode").toString(), qs("dark"));
    page.find<QAbstractButton>("theme-light")->click();
    EXPECT_EQ(page.stored("themeMode").toString(), qs("light"));

    // The running language is English in tests: Deutsch needs a restart.
    ASSERT_EQ(runningAppLanguage(), AppLanguage::en);
    // The restart row follows a comparison of the choice with the running language, not the mere
    // fact of a pick: "de" against a running "en" makes the page dirty, and picking "en" again
    // below clears it.
    page.pick("languagePicker", "de");
    EXPECT_EQ(page.stored("AppleLanguages").toStringList(), QStringList{qs("de")});
    EXPECT_TRUE(page.view->languageDirty());
    EXPECT_TRUE(page.find<QWidget>("restartRow")->isVisible());
    // The callback in Page just counts, so nothing quits and the same page can be used for the
    // next steps.
    page.find<QAbstractButton>("restartNow")->click();
    EXPECT_EQ(page.restarts, 1);
    page.pick("languagePicker", "en");
    EXPECT_EQ(page.stored("AppleLanguages").toStringList(), QStringList{qs("en")});
    EXPECT_FALSE(page.find<QWidget>("restartRow")->isVisible());
    page.pick("languagePicker", "system");
    // "system" is stored as no key at all. QSettings is asked directly because contains() tells an
    // absent key from one that holds an empty value.
    EXPECT_FALSE(QSettings(page.path, QSettings::IniFormat).contains(qs("AppleLanguages")));

    // A choice written elsewhere (a sync) shows after the page comes on screen.
    page.prefs.setStringList(prefs::kAppleLanguages, {qs("ru")});
    // show() does nothing on a widget that is already visible, so the page is hidden first to get
    // a real show event.
    page.view->hide();
    page.view->show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(page.find<SettingsMenuPicker>("languagePicker")->currentData().toString(), qs("ru"));
    EXPECT_TRUE(page.view->languageDirty());

    page.find<QAbstractButton>("appIcon-icon03")->click();
    EXPECT_EQ(page.stored("appIcon").toString(), qs("icon03"));
    // Comparing the whole list also proves that the icon was applied exactly once.
    EXPECT_EQ(page.appliedIcons, QStringList{qs("icon03")});
    EXPECT_EQ(page.find<QWidget>("appIcon-icon01")->toolTip(), qs("Matrix"));
    EXPECT_EQ(page.find<QWidget>("appIcon-icon04")->toolTip(), qs("Peek"));

    page.pick("updateFrequency", "monthly");
    EXPECT_EQ(page.stored("updateFrequency").toString(), qs("monthly"));
    page.pick("updatePolicy", "off");
    EXPECT_EQ(page.stored("updatePolicy").toString(), qs("off"));
    // Turning updates off greys the frequency out but leaves its stored value alone, so "monthly"
    // is still there when the policy goes back to "install".
    EXPECT_FALSE(page.find<SettingsMenuPicker>("updateFrequency")->isEnabled());
    EXPECT_EQ(page.stored("updateFrequency").toString(), qs("monthly"));
    page.pick("updatePolicy", "install");
    EXPECT_TRUE(page.find<SettingsMenuPicker>("updateFrequency")->isEnabled());
    // No completed check yet: no "Last checked".
    EXPECT_FALSE(page.find<QWidget>("lastChecked")->isVisible());
}

TEST(PreferencesView, AppLockAndSyncFieldsWriteAtOnce) {
    Page page;
    EXPECT_FALSE(page.find<QWidget>("lockIdle")->isVisible());
    page.find<QCheckBox>("lockEnabled")->click();
    EXPECT_TRUE(page.stored("AppLock.Enabled").toBool());
    ASSERT_TRUE(page.find<QWidget>("lockIdle")->isVisible());
    page.find<QCheckBox>("lockOnLaunch")->click();
    // Compared with the live setting instead of a constant, so the test does not depend on whether
    // the option starts on or off; the click flips it either way.
    EXPECT_EQ(page.stored("AppLock.LockOnLaunch").toBool(), page.lock.settings().lockOnLaunch);
    page.pick("lockIdle", "15");
    EXPECT_EQ(page.stored("AppLock.IdleMinutes").toInt(), 15);
    EXPECT_EQ(page.find<SettingsMenuPicker>("lockIdle")->currentText(), qs("15 minutes"));
    EXPECT_TRUE(page.lock.idleTimerActive());
    page.pick("lockIdle", "0");
    EXPECT_EQ(page.stored("AppLock.IdleMinutes").toInt(), 0);

    // Without PAM the switch cannot be turned on, but an on lock can go off.
    page.pam.available = false;
    // The order matters: PAM goes away while the lock is on. click() has no effect on a disabled
    // button, so the stored false proves the box was still usable at this moment. It is disabled
    // once the lock is off.
    page.find<QCheckBox>("lockEnabled")->click();
    EXPECT_FALSE(page.stored("AppLock.Enabled").toBool());
    EXPECT_FALSE(page.find<QCheckBox>("lockEnabled")->isEnabled());
    EXPECT_TRUE(page.find<QWidget>("pamWarning")->isVisible());

    // https is accepted for a remote host, while plain http is accepted just for the loopback
    // address; another scheme is refused.
    struct Case {
        const char *url;
        bool accepted;
    } cases[] = {{"https://dav.example.org/v/", true},
                 {"http://dav.example.org/v/", false},
                 {"http://127.0.0.1:8080/dav/", true},
                 {"ftp://dav.example.org/", false}};
    for (const Case &c : cases) {
        // Each case starts with no stored server, so the result belongs to this commit and not to
        // the one before.
        page.prefs.remove(prefs::kSyncServerURL);
        page.commit("syncServer", qs(c.url));
        EXPECT_EQ(page.stored("SyncServerURL").toString() == qs(c.url), c.accepted) << c.url;
        EXPECT_EQ(page.find<QLabel>("serverError")->isVisibleTo(page.view.get()), !c.accepted) << c.url;
    }
    // The last case in the table was refused, so a valid server is needed again before the sign-in
    // line can appear. That line names the host alone: port 8080 and the path are left out.
    page.commit("syncServer", qs("http://127.0.0.1:8080/dav/"));
    page.commit("syncUser", qs("alice"));
    EXPECT_EQ(page.stored("SyncUser").toString(), qs("alice"));
    auto *signedIn = page.find<QLabel>("signedInAs");
    EXPECT_TRUE(signedIn->isVisible());
    EXPECT_EQ(signedIn->text(), qs("Signed in as alice@127.0.0.1"));
    EXPECT_EQ(page.find<QLineEdit>("syncPassword")->echoMode(), QLineEdit::Password);

    page.find<QCheckBox>("syncEnabled")->click();
    EXPECT_TRUE(page.sync.engine()->enabled());
    EXPECT_TRUE(page.stored("iCloudSyncEnabled").toBool());
    EXPECT_TRUE(page.find<QWidget>("syncNow")->isVisible());
    // Restoring is offered while sync is off and "Sync Now" while it is on, so the two clicks here
    // must swap them.
    EXPECT_FALSE(page.find<QWidget>("restoreBlock")->isVisible());
    page.find<QCheckBox>("syncEnabled")->click();
    EXPECT_TRUE(page.find<QWidget>("restoreBlock")->isVisible());
}

TEST(PreferencesView, LockedShowsOnlyThePlaceholder) {
    Page page;
    ASSERT_TRUE(page.pam.canEvaluate()) << "pam_wrapper";
    // A copy is changed and handed back whole, so the other lock settings keep their values.
    AppLockSettings on = page.lock.settings();
    on.enabled = true;
    page.lock.setSettings(on);
    ASSERT_NE(page.view->cards(), nullptr);
    ASSERT_TRUE(page.lock.lock());
    QApplication::processEvents();
    EXPECT_EQ(page.view->cards(), nullptr);
    ASSERT_NE(page.view->lockedPlaceholder(), nullptr);
    EXPECT_EQ(page.view->lockedPlaceholder()->size(), QSize(440, 220));
    EXPECT_TRUE(page.view->findChildren<SettingsCard *>().isEmpty());
    QLabel *title = nullptr;
    // The title is looked up by its text among all labels under the view.
    for (QLabel *l : page.view->findChildren<QLabel *>())
        if (l->text() == qs("Vendrel is locked"))
            title = l;
    EXPECT_NE(title, nullptr);
    saveWidgetPicture(*page.view->lockedPlaceholder(), qs("preferences-locked"));
}

// "Lock Now" locks for real (PAM under pam_wrapper): every window hides,
// only the lock panel shows, and the right password brings them back with
// the page's cards.
TEST(PreferencesView, LockNowHidesTheWindowsAndThePasswordUnlocks) {
    Page page;
    ASSERT_TRUE(page.pam.canEvaluate()) << "pam_wrapper";
    QList<OwnerAuthDialog *> dialogs;
    // Connected to the inner PamAuthenticator, which emits the signal, and before anything can ask
    // for a password, so the first dialog is caught.
    QObject::connect(&page.pam.pam, &PamAuthenticator::dialogOpened,
                     [&](OwnerAuthDialog *d) { dialogs.append(d); });
    // A plain window unrelated to the page, to show that locking hides the application's other
    // windows and unlocking brings them back.
    QWidget library;
    library.setObjectName(qs("library"));
    library.resize(300, 200);
    library.show();
    page.find<QCheckBox>("lockEnabled")->click();
    ASSERT_TRUE(page.lock.settings().enabled);
    auto *lockNow = page.find<QPushButton>("lockNow");
    ASSERT_TRUE(lockNow->isVisible());
    lockNow->click();
    ASSERT_TRUE(page.lock.isLocked());
    ASSERT_TRUE(waitUntil([&] { return !library.isVisible() && !page.view->isVisible(); }));
    ASSERT_NE(page.lock.lockPanel(), nullptr);
    EXPECT_TRUE(page.lock.lockPanel()->isVisible());
    EXPECT_EQ(page.view->cards(), nullptr);

    // The panel's Return opens the owner check; the right password unlocks.
    page.lock.lockPanel()->activateWindow();
    // The key press must reach a window that is already active, and activation may take a few
    // rounds of the event loop.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.lock.lockPanel(); }));
    QTest::keyClick(page.lock.lockPanel(), Qt::Key_Return);
    ASSERT_EQ(dialogs.size(), 1);
    QLineEdit *field = nullptr;
    // The password field may appear after the dialog opens, so the search repeats until there is a
    // visible field that can be written in.
    ASSERT_TRUE(waitUntil([&] {
        for (QLineEdit *f : dialogs.front()->findChildren<QLineEdit *>())
            if (!f->isReadOnly() && f->isVisible())
                field = f;
        return field != nullptr;
    }));
    QTest::keyClicks(field, test::testSecret("pam-user").toString());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !page.lock.isLocked(); }));
    EXPECT_TRUE(waitUntil([&] { return library.isVisible() && page.view->isVisible(); }));
    EXPECT_NE(page.view->cards(), nullptr);
    // After unlocking, the panel may be gone or merely hidden; both are accepted.
    EXPECT_FALSE(page.lock.lockPanel() && page.lock.lockPanel()->isVisible());
}

// Tab from the first control visits the left column's controls, then the
// right column's, never going back.
TEST(PreferencesView, TabRunsDownEachColumn) {
    Page page;
    AppLockSettings on = page.lock.settings();
    // With the lock enabled, the lock card shows its further controls, so the walk covers them
    // too.
    on.enabled = true;
    page.lock.setSettings(on);
    QApplication::processEvents();
    // Climbs the parents to the nearest SettingsCard and returns its name. A widget outside the
    // cards gives an empty string, which the walk skips.
    auto cardOf = [](QWidget *w) -> QString {
        for (; w; w = w->parentWidget())
            if (qobject_cast<SettingsCard *>(w))
                return w->objectName();
        return {};
    };
    QWidget *first = page.find<QWidget>("theme-system");
    first->setFocus();
    QStringList order;
    QWidget *w = first;
    // The focus chain is a ring, so the walk normally ends on returning to the first widget; 400
    // is a bound in case it does not.
    for (int i = 0; i < 400; ++i) {
        const QString card = cardOf(w);
        // The chain also holds hidden, disabled and unfocusable widgets, which Tab passes over. A
        // card is added only when it differs from the last one: three controls in appearanceCard
        // and then two in updatesCard give two entries, while a jump back would add appearanceCard
        // a second time and break the expected order.
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !card.isEmpty() &&
            (order.isEmpty() || order.last() != card))
            order.append(card);
        w = w->nextInFocusChain();
        if (w == first)
            break;
    }
    const QStringList expected = {qs("appearanceCard"), qs("updatesCard"), qs("appLockCard"), qs("syncCard")};
    ASSERT_GE(order.size(), 4) << order.join(u' ').toStdString();
    EXPECT_EQ(order.mid(0, 4), expected) << order.join(u' ').toStdString();
}

TEST(PreferencesView, CheckNowTellsUpToDateFromFailure) {
    serve(qs("prefs-same"), "1.2.0\n");
    serve(qs("prefs-newer"), "1.3.0\n");
    // The running version is 1.2.0. A feed with 1.2.0 gives the up-to-date text, 1.3.0 leaves the
    // result label empty or hidden, and the feed that was never served gives the failure text.
    struct Case {
        const char *feed;
        QString shown;
    } cases[] = {{"prefs-same", qs("You're up to date")},
                 {"prefs-newer", QString()},
                 {"prefs-missing", qs("Update check failed")}};
    for (const Case &c : cases) {
        Page page(qs(c.feed));
        auto *result = page.find<QLabel>("checkResult");
        // Created before the click, so that a check that finishes quickly is not missed.
        QSignalSpy finished(page.updater.get(), &UpdateChecker::checkFinished);
        page.find<QAbstractButton>("checkNow")->click();
        ASSERT_TRUE(finished.wait(20000)) << c.feed;
        QApplication::processEvents();
        // A hidden label counts as empty, whatever text it still holds.
        EXPECT_EQ(result->isVisible() ? result->text() : QString(), c.shown) << c.feed;
        // Only a completed check writes its time.
        EXPECT_EQ(page.find<QWidget>("lastChecked")->isVisible(), c.shown != qs("Update check failed")) << c.feed;
    }
    // An untrusted certificate is a failure too.
    Page page(qs("prefs-same"));
    QNetworkAccessManager plain;
    // The same feed, version and clock as the page's own checker; the network is the one
    // difference, so the failure must come from it. The view is declared after this checker and is
    // therefore destroyed before it.
    UpdateConfig config = page.updater->config();
    UpdateChecker untrusting(&page.prefs, &plain, config);
    PreferencesServices other{page.prefs, page.lock, page.pam, untrusting, *page.sync.engine(), nullptr, {}, {}};
    PreferencesView view(std::move(other));
    view.show();
    QSignalSpy finished(&untrusting, &UpdateChecker::checkFinished);
    view.findChild<QAbstractButton *>(qs("checkNow"))->click();
    ASSERT_TRUE(finished.wait(20000));
    QApplication::processEvents();
    EXPECT_EQ(view.findChild<QLabel *>(qs("checkResult"))->text(), qs("Update check failed"));
}

TEST(PreferencesView, SyncStatusTexts) {
    using S = SyncEngine::Status;
    // The edges are in the table: a synced status without a time gives no text, a failure without
    // a message keeps its prefix and the trailing space, and an empty host is paired with off. The
    // status goes in as an int because the function takes one.
    struct Case {
        S status;
        const char *error;
        const char *when;
        const char *host;
        QString shown;
    } cases[] = {
        {S::syncing, "", "", "dav.example.org", qs("Syncing…")},
        {S::synced, "", "12/19/26 7:00 PM", "dav.example.org", qs("Synced 12/19/26 7:00 PM")},
        {S::synced, "", "", "dav.example.org", QString()},
        {S::failed, "", "", "h", qs("Sync failed: ")},
        {S::failed, "Server said 507", "", "h", qs("Sync failed: Server said 507")},
        {S::unavailable, "", "", "h",
         qs("The sync server can't be reached or refused the sign-in — check server, user and password.")},
        {S::idle, "", "", "dav.example.org", qs("Ready to sync with dav.example.org")},
        {S::off, "", "", "", qs("No sync server set up")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PreferencesView::syncStatusText(int(c.status), qs(c.error), qs(c.when), qs(c.host)), c.shown)
            << int(c.status);
}

TEST(PreferencesView, PicturesLightAndDark) {
    Page page;
    // Ties the appearance to this page's preferences, so writing the theme key in the loop
    // restyles the page without a click.
    ThemeAppearance::instance().followPreferences(page.prefs);
    AppLockSettings on = page.lock.settings();
    on.enabled = true;
    page.lock.setSettings(on);
    page.prefs.setString(prefs::kSyncServerURL, qs("https://dav.example.org/vendrel/"));
    page.prefs.setString(prefs::kSyncUser, qs("alice"));
    for (const char *mode : {"light", "dark"}) {
        page.prefs.setString(prefs::kThemeMode, qs(mode));
        QApplication::processEvents();
        page.view->resize(780, 1000);
        // More than eight colours rules out a blank or unpainted page.
        EXPECT_GT(distinctColours(page.view->grab().toImage()), 8);
        // An unchosen theme segment is drawn in the appearance the change
        // came in (here through the preferences, as a sync brings it).
        const bool dark = std::string(mode) == "dark";
        // Takes the segment that is not chosen: "theme-light" in dark mode, "theme-dark" in light
        // mode. A pixel near its left edge must match the page: a gray of 40 is below 128 and fits
        // dark, while 230 is not and fits light.
        const QImage segment = page.find<QAbstractButton>(dark ? "theme-light" : "theme-dark")->grab().toImage();
        EXPECT_EQ(qGray(segment.pixel(4, segment.height() / 2)) < 128, dark) << mode;
        saveWidgetPicture(*page.view->cards(), qs("preferences-") + qs(mode));
        page.sync.engine()->setEnabled(true);
        QApplication::processEvents();
        saveWidgetPicture(*page.view->findChild<QWidget *>(qs("syncCard")), qs("preferences-sync-on-") + qs(mode));
        // Turned off again so that the next mode starts from the same state.
        page.sync.engine()->setEnabled(false);
        QApplication::processEvents();
    }
}

} // namespace

namespace {

// Sync for real: Apache WebDAV with basic auth, the password through the
// field into gnome-keyring on a private bus.
TEST(PreferencesView, SyncCardAgainstWebDav) {
    if (qEnvironmentVariableIsEmpty("VN_WEBDAV_URL") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs the WebDAV and Secret Service fixtures";
    Page page;
    const QString url = QString::fromLocal8Bit(qgetenv("VN_WEBDAV_URL"));
    QFile file(QString::fromLocal8Bit(qgetenv("VN_WEBDAV_PASSWORD_FILE")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // trimmed() drops the line end of the password file, which would otherwise become part of the
    // password.
    const QByteArray password = file.readAll().trimmed();
    QSignalSpy backend(page.sync.chooser(), &SyncBackendChooser::backendChanged);
    page.commit("syncServer", url);
    page.commit("syncUser", QString::fromLocal8Bit(qgetenv("VN_WEBDAV_USER")));
    auto *field = page.find<QLineEdit>("syncPassword");
    page.commit("syncPassword", QString::fromUtf8(password));
    EXPECT_TRUE(field->text().isEmpty());
    // Saving to the keyring finishes later than the commit, so the test waits for the placeholder.
    // The field itself is emptied at once and does not show the password again.
    ASSERT_TRUE(waitUntil([&] { return field->placeholderText() == qs("Saved in keyring"); }));
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<WebDavBackend *>(page.sync.chooser()->current()) != nullptr; }));
    QApplication::processEvents();
    // The desktop's own keyring tool finds it under our service and the
    // server's account.
    {
        const test::ToolRun lookup = test::runTool(
            qs("secret-tool"), {qs("lookup"), qs("service"), qs("Vendrel"), qs("account"), qs("sync:") + url});
        ASSERT_EQ(lookup.code, 0) << lookup.err.toStdString();
        // EXPECT_TRUE on a comparison, not EXPECT_EQ, because the latter would print both
        // passwords into the test log on failure.
        EXPECT_TRUE(lookup.out.trimmed() == password) << "secret-tool found another secret";
    }

    auto *status = page.find<QLabel>("syncStatus");
    page.find<QCheckBox>("syncEnabled")->click();
    ASSERT_TRUE(waitUntil([&] { return page.sync.engine()->status() == SyncEngine::Status::synced; }))
        << status->text().toStdString();
    QApplication::processEvents();
    EXPECT_TRUE(status->text().startsWith(qs("Synced "))) << status->text().toStdString();
    saveWidgetPicture(*page.find<QWidget>("syncCard"), qs("preferences-sync-synced"));

    // Two sessions synced from here; a second profile with sync off restores them.
    for (const char *name : {"alpha", "beta"})
        page.library.save(SavedSession(QUuid::createUuid(), qs(name), {}, {{qs("HostName"), qs("example.org")}}));
    QSignalSpy ran(page.sync.engine(), &SyncEngine::runFinished);
    page.find<QAbstractButton>("syncNow")->click();
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    ASSERT_EQ(page.sync.engine()->status(), SyncEngine::Status::synced);
    {
        // A page with its own preferences and sessions but the same keyring. No password is typed
        // here: user and server are enough for the chooser to arrive at the WebDAV backend.
        Page other;
        other.prefs.setString(prefs::kSyncUser, QString::fromLocal8Bit(qgetenv("VN_WEBDAV_USER")));
        other.prefs.setString(prefs::kSyncServerURL, url);
        ASSERT_TRUE(
            waitUntil([&] { return dynamic_cast<WebDavBackend *>(other.sync.chooser()->current()) != nullptr; }));
        // The keyring already holds this server's password; it is never shown.
        auto *otherField = other.find<QLineEdit>("syncPassword");
        ASSERT_TRUE(waitUntil([&] { return otherField->placeholderText() == qs("Saved in keyring"); }));
        EXPECT_TRUE(otherField->text().isEmpty());
        other.find<QAbstractButton>("restoreFromServer")->click();
        // The confirmation does not block: click() returns while it is open, so the test can press
        // its button itself.
        ASSERT_NE(other.view->restoreAlert(), nullptr);
        EXPECT_EQ(other.view->restoreAlert()->text().isEmpty(), false);
        other.view->restoreAlert()->findChild<QAbstractButton *>(qs("restoreConfirm"))->click();
        ASSERT_TRUE(waitUntil([&] { return !other.view->restoreNote().isEmpty(); }));
        EXPECT_EQ(other.view->restoreNote(), qs("Restored 2 session(s) and your synced settings."));
        EXPECT_EQ(other.library.sessions().size(), 2);
        QApplication::processEvents();
        saveWidgetPicture(*other.find<QWidget>("syncCard"), qs("preferences-sync-restored"));
    }

    // Another computer picks Deutsch and syncs; this page's next sync
    // brings it, and the restart row appears without a pick here.
    {
        auto *restartRow = page.find<QWidget>("restartRow");
        ASSERT_EQ(runningAppLanguage(), AppLanguage::en);
        EXPECT_FALSE(restartRow->isVisible());
        Page third;
        third.prefs.setString(prefs::kSyncUser, QString::fromLocal8Bit(qgetenv("VN_WEBDAV_USER")));
        third.prefs.setString(prefs::kSyncServerURL, url);
        ASSERT_TRUE(
            waitUntil([&] { return dynamic_cast<WebDavBackend *>(third.sync.chooser()->current()) != nullptr; }));
        QSignalSpy thirdRan(third.sync.engine(), &SyncEngine::runFinished);
        third.find<QCheckBox>("syncEnabled")->click();
        // The first run must be over before the language is picked. The spy is then cleared, so
        // the next wait is ended by the run that carries the new choice and not by the earlier
        // signal.
        ASSERT_TRUE(waitUntil([&] { return !thirdRan.isEmpty(); }));
        third.pick("languagePicker", "de");
        thirdRan.clear();
        third.find<QAbstractButton>("syncNow")->click();
        ASSERT_TRUE(waitUntil([&] { return !thirdRan.isEmpty(); }));
        ASSERT_EQ(third.sync.engine()->status(), SyncEngine::Status::synced);

        QSignalSpy at(page.sync.engine(), &SyncEngine::lastSyncAtChanged);
        // The spy still holds the run from before; without clearing it, the wait below would end
        // at once.
        ran.clear();
        page.find<QAbstractButton>("syncNow")->click();
        ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
        EXPECT_EQ(page.prefs.stringListValue(prefs::kAppleLanguages), QStringList{qs("de")});
        EXPECT_FALSE(at.isEmpty());
        EXPECT_TRUE(waitUntil([&] { return restartRow->isVisible(); }));
        EXPECT_TRUE(page.view->languageDirty());
        EXPECT_EQ(page.find<SettingsMenuPicker>("languagePicker")->currentData().toString(), qs("de"));
        saveWidgetPicture(*page.find<QWidget>("appearanceCard"), qs("preferences-restart-after-sync"));
        // Back to the running language from here: the row goes.
        page.pick("languagePicker", "en");
        EXPECT_FALSE(restartRow->isVisible());
    }

    // A wrong password: the server refuses the sign-in.
    page.commit("syncPassword", qs("not-") + QString::fromUtf8(password));
    // The changed password leads to a new backend, and syncing before it arrives could still use
    // the old password. wait() needs a fresh signal, so the ones recorded since the start of the
    // test do not satisfy it.
    ASSERT_TRUE(backend.wait(20000));
    QApplication::processEvents();
    page.find<QAbstractButton>("syncNow")->click();
    // Waits for either kind of failure, so a wrong one ends the wait early and is reported by the
    // check below instead of by a timeout.
    ASSERT_TRUE(waitUntil([&] {
        const auto s = page.sync.engine()->status();
        return s == SyncEngine::Status::unavailable || s == SyncEngine::Status::failed;
    }));
    QApplication::processEvents();
    EXPECT_EQ(page.sync.engine()->status(), SyncEngine::Status::unavailable) << status->text().toStdString();
    EXPECT_EQ(status->text(), qs("The sync server can't be reached or refused the sign-in — check server, user and password."));
    saveWidgetPicture(*page.find<QWidget>("syncCard"), qs("preferences-sync-unavailable"));

    // The password is in no file of the private home (the keyring's own
    // file is encrypted).
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // Files that cannot be opened are skipped. The check again compares to a bool, so a
        // failure names the file and not the password.
        if (f.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(f.readAll().contains(password)) << f.fileName().toStdString();
        }
    }
}

} // namespace
