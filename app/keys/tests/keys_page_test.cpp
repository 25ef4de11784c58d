// The SSH Keys page and the install and removal sheets' rules, offscreen,
// over a real session library and key folder (ssh-keygen makes the keys,
// gnome-keyring keeps passphrases): texts, rows, separators and caption,
// the copy reset, menus, the delete confirmation, keys dropped into the
// folder, import opening "Key ready", the keyboard, and the sheets' tables.
// Pictures of both appearances go to the test's state folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QVBoxLayout>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/keys/install_key_sheet.h"
#include "app/keys/key_generator_sheet.h"
#include "app/keys/key_import_sheet.h"
#include "app/keys/key_sheet_openers.h"
#include "app/keys/key_success_panel.h"
#include "app/keys/keys_manager_view.h"
#include "app/keys/remove_key_sheet.h"
#include "app/keys/tests/sheets_test_support.h"
#include "core/secrets/keychain_store.h"
#include "core/settings/preferences.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

// Decodes the literal as UTF-8, so that expected texts with “…”, “—” or curly quotes compare equal
// to what the labels hold.
QString str(const char *utf8) { return QString::fromUtf8(utf8); }

// Gives each test its own data folder, settings file, session library and key folder, joined to a
// bare window that the page or the sheets use as parent. The tests talk to the real library
// objects and then look at the widgets, so most checks wait for the page to catch up first.
class KeysPage : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. The data folder variable is set
    // before the session store is built, so that a path taken from it during construction lies in
    // the temporary folder.
    void SetUp() override {
        ASSERT_TRUE(haveSshKeygen());
        ASSERT_TRUE(temp.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
        store = std::make_unique<SessionStore>();
        prefs = std::make_unique<Preferences>(temp.path() + QStringLiteral("/config/Vendrel.conf"));
        library = std::make_unique<SessionLibrary>(*store, *prefs);
        keys = std::make_unique<KeyLibrary>(freshFolder(QStringLiteral("page-keys")), nullptr);
        sources = freshFolder(QStringLiteral("page-sources"));
        window.resize(720, 560);
    }
    // Runs before the fixture's members are destroyed. A variable that was unset before comes back
    // as an empty one, which the XDG base directory rules treat the same way.
    void TearDown() override { qputenv("XDG_DATA_HOME", savedDataHome); }

    // An ssh-keygen key in the key folder.
    ManagedKey addKey(const QString &name, const QString &passphrase = QString()) {
        // The file name doubles as the start of the key's comment: id_a gets the comment
        // id_a@test. An empty passphrase makes an unprotected key.
        const QString path = keys->folder() + QLatin1Char('/') + name;
        EXPECT_TRUE(sshKeygen(path, QStringLiteral("ed25519"), 0, name + QStringLiteral("@test"),
                              Secret::fromString(passphrase)));
        // With the .pub file gone before the reload, the listed fingerprint, type and public line
        // have to come from the private key file alone.
        QFile::remove(path + QStringLiteral(".pub"));
        keys->reload();
        // Looks the key up by path rather than taking the last entry, because the list's order is
        // not the order of creation that a test happens to use.
        for (const ManagedKey &k : keys->keys())
            if (k.path == path)
                return k;
        // A fatal assertion can't be used in a function that returns a value, so a missing key is
        // reported as a plain failure and the caller goes on with an empty key.
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return {};
    }
    // Every call makes a fresh id, so two sessions of one name stay separate. Tests keep the
    // returned session and use its id to find the stored one again.
    SavedSession addSession(const char *name, SettingsMap settings) {
        return library->save(SavedSession(QUuid::createUuid(), str(name), QString(), std::move(settings)));
    }
    // Hands out raw pointers into the fixture. Whatever receives this must not be used after the
    // test's members are gone.
    KeyManagerEnvironment env() { return {library.get(), &registry, keys.get()}; }
    // Puts the page edge to edge into the fixture's window and shows it. Call it once per test,
    // since a widget takes one layout only. The two event passes let the first layout settle, but
    // rows may still arrive later, which is why the tests wait for a row count afterwards.
    KeysManagerView *showPage() {
        auto *page = KeysManagerView::create(env(), &window);
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(page);
        window.show();
        QApplication::processEvents();
        QApplication::processEvents();
        return page;
    }

    // The order of these members matters, as they are destroyed from the last to the first. The
    // window goes first and takes the page and its sheets with it while the registry, the keys and
    // the library they point to still exist; the temporary folder goes last, after everything that
    // keeps files in it.
    QTemporaryDir temp;
    QByteArray savedDataHome;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SessionLibrary> library;
    std::unique_ptr<KeyLibrary> keys;
    Connections registry;
    // A folder apart from the key folder, for keys that are to be imported and must not be listed
    // before that.
    QString sources;
    QWidget window;
};

// Turns a menu into a list of texts with “—” for each separator, so that one comparison checks the
// wording, the order and the grouping.
QStringList menuTexts(QMenu *menu) {
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

} // namespace

TEST_F(KeysPage, EmptyLibraryShowsOnlyTheNote) {
    KeysManagerView *page = showPage();
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("SSH Keys"));
    EXPECT_EQ(page->subtitleLabel()->text(),
              str("Key pairs for passwordless login — stored only on this computer, never synced."));
    EXPECT_EQ(page->hint()->text(),
              str("Private keys live in Vendrel's own folder and never sync — the passphrase can be kept in the keyring."));
    EXPECT_EQ(page->importButton()->text(), str("Import…"));
    EXPECT_EQ(page->generateButton()->text(), str("Generate…"));
    // The note and the caption exclude each other: an empty library has the note and a null
    // caption, a filled one has the caption and a null note, as the next test checks.
    ASSERT_TRUE(page->emptyLabel());
    EXPECT_EQ(page->emptyLabel()->text(),
              str("No keys yet — generate a key pair to log in without a password, or import one you already use."));
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_EQ(page->separatorCount(), 0);
    EXPECT_EQ(page->caption(), nullptr);
    // The appearance object lives for one turn of the loop, so each picture is taken under its own
    // appearance, light first.
    for (bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        EXPECT_TRUE(savePicture(window, QStringLiteral("keys-page-empty"), dark));
    }
}

TEST_F(KeysPage, RowsSeparatorsCaptionAndInstallLines) {
    const ManagedKey a = addKey(QStringLiteral("id_a"));
    const ManagedKey b = addKey(QStringLiteral("id_b"), QStringLiteral("page-pass"));
    const ManagedKey c = addKey(QStringLiteral("id_c"));
    const SavedSession web = addSession("web", {{QStringLiteral("HostName"), QStringLiteral("web.example")}});
    KeyInstallRecord viaSession{a.fingerprint, web.id, QStringLiteral("deploy"), QStringLiteral("web.example"),
                                QStringLiteral("2222"), Timestamp::now()};
    KeyInstallRecord orphan{a.fingerprint, QUuid::createUuid(), QStringLiteral("root"), QStringLiteral("10.0.0.9"),
                            QStringLiteral("22"), Timestamp::now()};
    keys->recordInstall(viaSession);
    keys->recordInstall(orphan);
    KeysManagerView *page = showPage();
    // The rows are not promised to exist right after showing the page, so the test waits up to
    // five seconds for them. The fixed indexes further down rely on this count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 3; }, 5000));
    // Separators stand between rows, not after each one: three rows have two, one row has none.
    EXPECT_EQ(page->separatorCount(), 2);
    EXPECT_EQ(page->emptyLabel(), nullptr);
    ASSERT_TRUE(page->caption());
    EXPECT_EQ(page->caption()->text(),
              str("\"Installed on\" logs where Install on Server put the key — past installs the server verified, not a "
                  "live check; a key removed there stays listed until the next install."));
    const QList<KeyRow *> rows = page->rows();
    // One entry per row in display order, which is by file name here. Both installs belong to the
    // first key, and its line joins them with a comma; only the second key has a passphrase and so
    // a lock icon.
    const struct {
        const ManagedKey *key;
        bool lock;
        QString installs;
    } expected[] = {
        {&a, false, str("Installed on web (deploy@web.example:2222), root@10.0.0.9")},
        {&b, true, str("Not installed anywhere yet")},
        {&c, false, str("Not installed anywhere yet")},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        KeyRow *row = rows.at(i);
        EXPECT_EQ(row->key(), *expected[i].key);
        EXPECT_EQ(row->nameLabel()->text(), QFileInfo(expected[i].key->path).fileName());
        // The row has no lock icon object at all for an unprotected key, so the check is for null
        // and not for visibility.
        EXPECT_EQ(row->lockIcon() != nullptr, expected[i].lock);
        if (row->lockIcon()) {
            EXPECT_EQ(row->lockIcon()->toolTip(), str("Passphrase protected"));
        }
        EXPECT_EQ(row->typeBadge()->text(), QStringLiteral("Ed25519"));
        EXPECT_EQ(row->fingerprintLabel()->text(), expected[i].key->fingerprint);
        EXPECT_EQ(row->installLine()->text(), expected[i].installs);
        EXPECT_EQ(row->copyButton()->text(), str("Copy Public Key"));
        EXPECT_EQ(row->menuButton()->toolTip(), str("Key actions"));
        EXPECT_GE(row->height(), KeyRow::kMinHeight);
    }
    // One key: no separator.
    keys->remove(b);
    // Changes made through the key library reach the page without hiding and showing it, unlike
    // files that are put into the folder from outside.
    keys->remove(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 1; }, 5000));
    EXPECT_EQ(page->separatorCount(), 0);
    keys->recordInstall(orphan);
    // A second, protected key brings back a separator and a lock icon, so that the pictures show
    // them next to a row with an install line.
    addKey(QStringLiteral("id_b"), QStringLiteral("page-pass"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 2; }, 5000));
    for (bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        EXPECT_TRUE(savePicture(window, QStringLiteral("keys-page-rows"), dark));
    }
}

// The page remembers a single copied key and has a single reset timer. Copying another key moves
// the “Copied” state over and starts the period again, so two buttons are never in that state
// together.
TEST_F(KeysPage, CopiedForALittleWhileAndALaterCopyWins) {
    const ManagedKey a = addKey(QStringLiteral("id_a"));
    const ManagedKey b = addKey(QStringLiteral("id_b"));
    KeysManagerView *page = showPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 2; }, 5000));
    // Rows are fetched from the page again for each check and not kept in a variable, so the
    // checks don't depend on a row object surviving a refresh of the list.
    page->rows().at(0)->copyButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), a.publicLine);
    EXPECT_EQ(page->rows().at(0)->copyButton()->text(), str("Copied"));
    EXPECT_FALSE(page->rows().at(0)->copyButton()->isEnabled());
    EXPECT_EQ(page->copiedReset().interval(), 1400);
    EXPECT_TRUE(page->copiedReset().isActive());
    page->rows().at(1)->copyButton()->click();
    QElapsedTimer sinceB;
    sinceB.start();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), b.publicLine);
    // The first button must not wait for its own 1.4 s. It returns as soon as the copied key is a
    // different one.
    EXPECT_EQ(page->rows().at(0)->copyButton()->text(), str("Copy Public Key")) << "A's button is back at once";
    EXPECT_TRUE(page->rows().at(0)->copyButton()->isEnabled());
    EXPECT_EQ(page->rows().at(1)->copyButton()->text(), str("Copied"));
    // The context menu's copy is never "Copied" nor disabled, and restarts
    // the period.
    QMenu *context = page->rows().at(1)->makeContextMenu(page);
    ASSERT_FALSE(context->actions().isEmpty());
    EXPECT_EQ(context->actions().first()->text(), str("Copy Public Key"));
    EXPECT_TRUE(context->actions().first()->isEnabled());
    // The clock starts just before the menu's copy, so the restarted period of 1400 ms ends at
    // about 1400 on it. The check below asks for 1390, which leaves 10 ms for timer rounding.
    sinceB.restart();
    context->actions().first()->trigger();
    // The caller owns the menu that makeContextMenu returns. Its parent is the page, so without
    // this it would stay there until the page goes.
    delete context;
    // The page's state is cleared first and the button may follow with a later event, hence a wait
    // for each of the two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->copiedKey().has_value(); }, 5000));
    EXPECT_GE(sinceB.elapsed(), 1390) << "reset before its 1.4 s";
    QApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().at(1)->copyButton()->text() == str("Copy Public Key"); }, 2000));
    EXPECT_TRUE(page->rows().at(1)->copyButton()->isEnabled());
}

TEST_F(KeysPage, MenusInOrder) {
    addKey(QStringLiteral("id_a"));
    KeysManagerView *page = showPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 1; }, 5000));
    KeyRow *row = page->rows().first();
    // The button's menu has no copy item, as the row has a button for that. The context menu
    // repeats the same items with the copy item put in front.
    EXPECT_EQ(menuTexts(row->actionsMenu()),
              (QStringList{str("Install on Server…"), str("Remove from Server…"), str("Export…"), str("—"), str("Delete")}));
    QMenu *context = row->makeContextMenu(page);
    EXPECT_EQ(menuTexts(context), (QStringList{str("Copy Public Key"), str("Install on Server…"), str("Remove from Server…"),
                                               str("Export…"), str("—"), str("Delete")}));
    delete context;
    // Each item opens its sheet (the removal sheet also for a key installed
    // nowhere).
    const struct {
        // An index into the button menu's actions, where the separator counts too: 0 is install, 1
        // remove, 2 export, 3 the separator and 4 Delete.
        int action;
        const char *className;
    } opens[] = {{0, "vendrel::InstallKeySheet"}, {1, "vendrel::RemoveKeySheet"}, {2, "vendrel::ExportKeySheet"}};
    for (const auto &o : opens) {
        SCOPED_TRACE(o.className);
        page->rows().first()->actionsMenu()->actions().at(o.action)->trigger();
        ASSERT_TRUE(page->openSheet());
        // The meta object names the actual class of the dialog with its namespace, so the check
        // needs no cast to each sheet's type.
        EXPECT_STREQ(page->openSheet()->metaObject()->className(), o.className);
        // The guarded pointer turns null when the dialog is destroyed. Waiting for that proves
        // that a rejected sheet is deleted and not just hidden, and it keeps the next turn from
        // seeing the old sheet.
        QPointer<QDialog> sheet = page->openSheet();
        sheet->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000));
    }
    page->generateButton()->click();
    ASSERT_TRUE(page->openSheet());
    EXPECT_STREQ(page->openSheet()->metaObject()->className(), "vendrel::KeyGeneratorSheet");
    page->openSheet()->reject();
}

// Goes through the warning text, a cancelled deletion and a confirmed one, with a key that is used
// by sessions and by the defaults and that has an install record and a saved passphrase.
TEST_F(KeysPage, DeleteNamesTheSessionsAndForgetsThePassphrase) {
    const ManagedKey used = addKey(QStringLiteral("id_used"), QStringLiteral("delete-pass"));
    const ManagedKey lone = addKey(QStringLiteral("id_lone"));
    // Two different settings make a session a user of the key, PublicKeyFile and
    // Vendrel.PublicKeyFile. The sessions are added as zeta and then alpha, so the message shows
    // that library order decides and not the order of saving.
    addSession("zeta", {{QStringLiteral("PublicKeyFile"), used.path}});
    addSession("alpha", {{QStringLiteral("Vendrel.PublicKeyFile"), used.path}});
    // The path of the other key with an “x” added. It must not count as a use of that key, so the
    // comparison has to cover the whole path and not just its start.
    addSession("other", {{QStringLiteral("PublicKeyFile"), lone.path + QStringLiteral("x")}});
    // The defaults count as a user as well and come last in the message, as Default Settings.
    library->saveDefaults({{QStringLiteral("PublicKeyFile"), used.path}});
    // In library order (a new session is appended until the next load).
    library->reload();
    KeysManagerView *page = showPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 2; }, 5000));
    EXPECT_EQ(page->deleteMessage(used),
              str("“id_used” is used by alpha, zeta, Default Settings. Those sessions will fall back to password login."));
    EXPECT_EQ(page->deleteMessage(lone), str("“id_lone” will be deleted permanently."));

    // A true result would stand for an error here, so false means that the passphrase was stored.
    ASSERT_FALSE(KeychainStore::save(KeychainStore::passphraseAccount(used.path), Secret::fromString(QStringLiteral("delete-pass"))));
    // A record may also have no session id at all. It still belongs to the key by fingerprint and
    // has to go when the key is deleted.
    keys->recordInstall({used.fingerprint, std::nullopt, QStringLiteral("u"), QStringLiteral("h"), QStringLiteral("22"),
                         Timestamp::now()});
    // Cancel keeps everything.
    page->confirmDelete(used);
    // confirmDelete returns while the alert is open, so the test can look at the alert and press
    // its buttons itself.
    ASSERT_TRUE(page->deleteAlert());
    EXPECT_EQ(page->deleteAlert()->text(), str("Delete this key?"));
    EXPECT_EQ(page->deleteAlert()->informativeText(), page->deleteMessage(used));
    EXPECT_EQ(page->deleteAlert()->windowModality(), Qt::WindowModal);
    for (bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        EXPECT_TRUE(savePicture(*page->deleteAlert(), QStringLiteral("keys-delete-alert"), dark));
    }
    QPointer<QMessageBox> alert = page->deleteAlert();
    // The escape button is the one that the Escape key would press, so this covers closing the
    // alert by keyboard too.
    alert->escapeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert.isNull(); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(used.path));
    // Delete removes the file, its records and its saved passphrase.
    page->confirmDelete(used);
    alert = page->deleteAlert();
    QAbstractButton *del = nullptr;
    // The button is found by its role and not by its text, which keeps the check of the text below
    // meaningful.
    for (QAbstractButton *button : alert->buttons())
        if (alert->buttonRole(button) == QMessageBox::DestructiveRole)
            del = button;
    ASSERT_TRUE(del);
    EXPECT_EQ(del->text(), str("Delete"));
    del->click();
    // The vanished row shows that the library has dropped the key; the file and the install
    // records are checked right after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 1; }, 5000));
    EXPECT_FALSE(QFileInfo::exists(used.path));
    EXPECT_TRUE(keys->installs().isEmpty());
    // The keyring entry is removed separately from the file, so its calls are given time to
    // finish, and the lookup is then repeated for up to ten seconds.
    waitForKeyringCalls();
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyringPassphrase(used.path).isEmpty(); }, 10000)) << "passphrase left behind";
    // The sessions keep their key-file setting.
    bool kept = false;
    // One match is enough. It comes from zeta, since alpha names the key under the other setting
    // and the third session names a different path.
    for (const SavedSession &s : library->sessions())
        kept = kept || s.settings.value(QStringLiteral("PublicKeyFile")) == used.path;
    EXPECT_TRUE(kept);
}

TEST_F(KeysPage, KeysDroppedIntoTheFolderShowOnTheNextShow) {
    addKey(QStringLiteral("id_a"));
    KeysManagerView *page = showPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 1; }, 5000));
    ASSERT_TRUE(sshKeygen(keys->folder() + QStringLiteral("/id_dropped"), QStringLiteral("ed25519"), 0,
                          QStringLiteral("dropped"), Secret()));
    QFile::remove(keys->folder() + QStringLiteral("/id_dropped.pub"));
    QApplication::processEvents();
    // The new file alone changes nothing yet: the library has not been reloaded, and the visible
    // page still has its one row.
    EXPECT_EQ(page->rows().size(), 1);
    // Showing a widget that is already visible does nothing, so the page has to be hidden first
    // for the show that makes it read the folder again.
    page->hide();
    page->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 2; }, 5000));
    // The new key takes its place by name, and id_dropped sorts after id_a.
    EXPECT_EQ(page->rows().at(1)->nameLabel()->text(), QStringLiteral("id_dropped"));
}

TEST_F(KeysPage, ImportOpensKeyReady) {
    const QString source = sources + QStringLiteral("/to_import");
    ASSERT_TRUE(sshKeygen(source, QStringLiteral("ed25519"), 0, QStringLiteral("imported"), Secret()));
    KeysManagerView *page = showPage();
    page->importButton()->click();
    auto *sheet = qobject_cast<KeyImportSheet *>(page->openSheet());
    ASSERT_TRUE(sheet);
    // Gives the sheet its file directly, so no file dialog has to be driven.
    sheet->chooseFile(source);
    ASSERT_TRUE(sheet->importButton()->isEnabled());
    sheet->importButton()->click();
    // The page's open sheet changes from the import sheet to the ready sheet once the import is
    // through. The cast gives null for the old sheet and for no sheet at all, so the wait covers
    // both states in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<KeyReadySheet *>(page->openSheet()) != nullptr; }, 60000));
    EXPECT_TRUE(page->openSheet()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 1; }, 5000));
    // Generating opens no ready sheet of the page's own.
    page->openSheet()->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->openSheet() == nullptr; }, 5000));
}

TEST_F(KeysPage, TabReachesEveryButtonAndTheMenuKeyOpensARowsMenu) {
    addKey(QStringLiteral("id_a"));
    addKey(QStringLiteral("id_b"));
    KeysManagerView *page = showPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 2; }, 5000));
    // Keyboard focus needs an active window. Without this, setFocus would only note the widget and
    // hasFocus would stay false.
    window.activateWindow();
    page->importButton()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->importButton()->hasFocus(); }, 2000));
    const QList<KeyRow *> rows = page->rows();
    // A row is a tab stop itself, followed by its copy button and its menu button. Seven presses
    // thus lead from Import through Generate and both rows.
    const QList<QWidget *> expected = {page->generateButton(), rows.at(0), rows.at(0)->copyButton(),
                                       rows.at(0)->menuButton(), rows.at(1), rows.at(1)->copyButton(),
                                       rows.at(1)->menuButton()};
    for (QWidget *w : expected) {
        // The key goes to whichever widget has the focus now, so each press continues from the
        // last one. One wrong stop usually makes the ones after it fail as well, so read the first
        // failure.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w) << (w->accessibleName().isEmpty() ? w->metaObject()->className()
                                                                                 : w->accessibleName().toStdString());
    }
    rows.at(1)->setFocus();
    QTest::keyClick(rows.at(1), Qt::Key_Menu);
    // The menu is open and the call has returned, so the key handler doesn't block in the menu.
    // That is what lets the test inspect and close it.
    ASSERT_TRUE(rows.at(1)->openContextMenu());
    EXPECT_TRUE(rows.at(1)->openContextMenu()->isVisible());
    EXPECT_EQ(menuTexts(rows.at(1)->openContextMenu()).first(), str("Copy Public Key"));
    rows.at(1)->openContextMenu()->close();
}

// -- the sheets' rules ----------------------------------------------------------

TEST_F(KeysPage, TheReadyPanelsInstallOpensTheInstallSheet) {
    const ManagedKey key = addKey(QStringLiteral("id_panel"));
    // This session is there so that the requested one is not the first. A sheet that ignored the
    // request and took the first SSH session would fail the check of the target.
    addSession("first", {});
    const SavedSession second = addSession("second", {});
    window.show();
    registerInstallKeySheet(env());
    openInstallSheet({&window, key, second});
    InstallKeySheet *sheet = nullptr;
    // The opener returns nothing, so the sheet is looked up among the window's children. Its
    // target may be set a little after it appears, and the wait needs both.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sheet = window.findChild<InstallKeySheet *>();
        return sheet && sheet->target().has_value();
    }, 5000));
    EXPECT_EQ(sheet->key(), key);
    EXPECT_EQ(sheet->target()->id, second.id) << "the panel's session is preselected";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(recordedInstallRequests().isEmpty());
    sheet->reject();
    // The registered opener would outlive this test with pointers into its fixture, so it is taken
    // out before those objects are destroyed.
    setInstallSheetOpener(nullptr);
}

TEST(InstallKeySheetRules, ResultTextsAndAccountNotes) {
    // Both flags shape the text: the first says that the key was already on the server, the second
    // that the session now uses it. The four entries are all the combinations.
    const struct {
        bool present, uses;
        const char *text;
    } results[] = {
        {false, true, "Public key appended and the session now uses this private key — reconnect to log in without a password."},
        {false, false, "Public key appended to ~/.ssh/authorized_keys."},
        {true, true, "The public key was already in ~/.ssh/authorized_keys — the session now uses this private key."},
        {true, false, "The public key was already in ~/.ssh/authorized_keys — nothing appended."},
    };
    for (const auto &r : results)
        EXPECT_EQ(InstallKeySheet::resultText(r.present, r.uses), str(r.text));
    // The user name decides. With it the note names the account, with the host added if there is
    // one; without it the host is ignored and the note speaks of the login account.
    const struct {
        SettingsMap effective;
        const char *note;
    } notes[] = {
        {{{QStringLiteral("UserName"), QStringLiteral("deploy")}, {QStringLiteral("HostName"), QStringLiteral("web")}},
         "Installs for deploy@web — the session's auto-login user."},
        {{{QStringLiteral("UserName"), QStringLiteral("deploy")}}, "Installs for deploy — the session's auto-login user."},
        {{{QStringLiteral("HostName"), QStringLiteral("web")}}, "Installs for the account you authenticate as at login."},
    };
    for (const auto &n : notes)
        EXPECT_EQ(InstallKeySheet::accountNote(n.effective), str(n.note));
}

TEST_F(KeysPage, InstallSheetTargetsNotesAndFailures) {
    const ManagedKey key = addKey(QStringLiteral("id_with_a_rather_long_file_name_for_the_row_ed25519"));
    // No SSH sessions: the note, no target, Install disabled.
    {
        // The sheet lives in its own block, so it is gone before sessions are added and the sheets
        // below start with the filled library.
        InstallKeySheet sheet(key, std::nullopt, env(), &window);
        sheet.open();
        QApplication::processEvents();
        EXPECT_FALSE(sheet.target());
        EXPECT_TRUE(sheet.emptyNote()->isVisible());
        EXPECT_FALSE(sheet.installButton()->isEnabled());
    }
    const SavedSession tel = addSession("a telnet", {{QStringLiteral("Protocol"), QStringLiteral("telnet")}});
    const SavedSession web = addSession("web", {{QStringLiteral("HostName"), QStringLiteral("web.example")},
                                                {QStringLiteral("UserName"), QStringLiteral("deploy")}});
    const SavedSession db = addSession("db", {{QStringLiteral("Protocol"), QStringLiteral("ssh")}});
    const struct {
        const char *name;
        std::optional<SavedSession> initial;
        // The session that the sheet must settle on for the given start. With one telnet session
        // in the library, the first entry takes the second session if telnet happens to be listed
        // first and the first one otherwise, so no sort order is assumed.
        QUuid chosen;
    } initial[] = {
        {"none: the first SSH session", std::nullopt, library->sessions().at(0).id == tel.id ? library->sessions().at(1).id : library->sessions().at(0).id},
        {"an SSH session", db, db.id},
        {"not an SSH session: the first SSH one", tel, InstallKeySheet::sshSessions(library->sessions(), library->defaults()).first().id},
    };
    // Three sessions give two targets. web has no Protocol setting and still counts as SSH, db
    // names ssh, and the telnet one is left out.
    EXPECT_EQ(InstallKeySheet::sshSessions(library->sessions(), library->defaults()).size(), 2);
    for (const auto &c : initial) {
        SCOPED_TRACE(c.name);
        InstallKeySheet sheet(key, c.initial, env(), &window);
        sheet.open();
        // The target is not set by the constructor alone for sure, so the checks wait for it after
        // the sheet opens.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.target().has_value(); }, 2000));
        EXPECT_EQ(sheet.target()->id, c.chosen);
        EXPECT_FALSE(sheet.emptyNote()->isVisible());
        EXPECT_TRUE(sheet.installButton()->isEnabled());
    }
    // The pick phase, and the failure texts.
    InstallKeySheet sheet(key, web, env(), &window);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.target().has_value(); }, 2000));
    EXPECT_EQ(sheet.accountNoteLabel()->text(), str("Installs for deploy@web.example — the session's auto-login user."));
    EXPECT_EQ(sheet.markUsedToggle()->text(), str("Use this key for the session afterwards"));
    EXPECT_EQ(sheet.markUsedToggle()->toolTip(), str("Writes the private key path into the session's settings"));
    for (bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        EXPECT_TRUE(savePicture(sheet, QStringLiteral("install-sheet-pick"), dark));
    }
    // An empty message gets a stock text, while a message from the connection is shown as it came.
    const struct {
        const char *message;
        const char *shown;
    } failures[] = {{"", "The session ended before the install completed"}, {"Access denied", "Access denied"}};
    for (const auto &f : failures) {
        InstallKeySheet s(key, web, env(), &window);
        // The result is passed in directly, so the failure texts need no server and no connection.
        s.finishInstall(false, str(f.message), web);
        EXPECT_EQ(s.phase(), InstallKeySheet::Phase::failed);
        EXPECT_EQ(s.resultTitle()->text(), str("Install failed"));
        EXPECT_EQ(s.message()->text(), str(f.shown));
        // This sheet was never opened, so isVisible would be false for each of its children.
        // isVisibleTo tells whether the button would show once the sheet does.
        EXPECT_EQ(s.doneButton()->isVisibleTo(&s), true);
    }
    // A failed install must leave no record, or the page would claim an install that the server
    // never confirmed.
    EXPECT_TRUE(keys->installs().isEmpty());
    // Without a registry the run fails at once with its text.
    InstallKeySheet lone(key, web, {library.get(), nullptr, keys.get()}, &window);
    lone.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lone.target().has_value(); }, 2000));
    lone.installButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lone.phase() == InstallKeySheet::Phase::failed; }, 5000));
    EXPECT_EQ(lone.message()->text(), str("No session library"));
    for (bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        EXPECT_TRUE(savePicture(lone, QStringLiteral("install-sheet-failed"), dark));
    }
    // A session deleted during the run: recorded, not recreated, and the
    // text says nothing of using the key.
    bool uses = true;
    // This session is never saved, which is the state left behind when someone deletes a session
    // while its install runs. The flag starts as true above, so a false afterwards was written by
    // applyInstall.
    const SavedSession gone(QUuid::createUuid(), QStringLiteral("gone"), QString(),
                            {{QStringLiteral("HostName"), QStringLiteral("h")}});
    const KeyInstallRecord r = InstallKeySheet::applyInstall(env(), key, gone, QStringLiteral("root"), true, &uses);
    EXPECT_FALSE(uses);
    // The session has no PortNumber, and the record gets the default 22 instead of an empty port.
    EXPECT_EQ(r.port, QStringLiteral("22"));
    EXPECT_FALSE(library->session(gone.id).has_value());
    EXPECT_EQ(keys->installs().size(), 1);
    InstallKeySheet::applyInstall(env(), key, gone, QStringLiteral("root"), true, &uses);
    EXPECT_EQ(keys->installs().size(), 1) << "the same account replaces its record";
    // A record is told apart by its account too: root twice leaves one record, and adding another
    // user on the same host makes it two.
    InstallKeySheet::applyInstall(env(), key, gone, QStringLiteral("other"), true, &uses);
    EXPECT_EQ(keys->installs().size(), 2);
}

TEST_F(KeysPage, RemoveSheetTargetsOrphansAndClearing) {
    const ManagedKey key = addKey(QStringLiteral("id_remove"));
    // Builds SSH settings for a destination. An empty port or key path leaves that setting out
    // altogether, which is not the same as storing an empty value.
    auto ssh = [](const char *user, const char *host, const char *port, const QString &keyPath) {
        SettingsMap m = {{QStringLiteral("UserName"), str(user)}, {QStringLiteral("HostName"), str(host)}};
        if (*port)
            m.insert(QStringLiteral("PortNumber"), str(port));
        if (!keyPath.isEmpty())
            m.insert(QStringLiteral("PublicKeyFile"), keyPath);
        return m;
    };
    // Nothing at all.
    {
        RemoveKeySheet sheet(key, env(), &window);
        sheet.open();
        QApplication::processEvents();
        EXPECT_TRUE(sheet.emptyNote()->isVisible());
        EXPECT_FALSE(sheet.target());
        EXPECT_FALSE(sheet.removeButton()->isEnabled());
    }
    // a and b lead to the same place, since a missing port means 22. c differs by its port, and d
    // starts without a key.
    const SavedSession a = addSession("a", ssh("deploy", "web", "", key.path));
    const SavedSession b = addSession("b", ssh("deploy", "web", "22", key.path));
    const SavedSession otherPort = addSession("c", ssh("deploy", "web", "2222", key.path));
    const SavedSession jumpOnly = addSession("d", ssh("deploy", "web", "", QString()));
    addSession("t", {{QStringLiteral("Protocol"), QStringLiteral("telnet")}});
    // The copy keeps d's id, so saving it replaces d instead of adding a session. jumpOnly still
    // has the old settings and serves only for its id from here on.
    SavedSession withJump = jumpOnly;
    withJump.settings.insert(QStringLiteral("Vendrel.PublicKeyFile"), key.path);
    library->save(withJump);
    // Two records for one session under different users, and a third whose session id is unknown
    // to the library.
    keys->recordInstall({key.fingerprint, a.id, QStringLiteral("deploy"), QStringLiteral("web"), QStringLiteral("22"), Timestamp::now()});
    keys->recordInstall({key.fingerprint, a.id, QStringLiteral("root"), QStringLiteral("web"), QStringLiteral("22"), Timestamp::now()});
    keys->recordInstall({key.fingerprint, QUuid::createUuid(), QStringLiteral("old"), QStringLiteral("gone.example"),
                         QStringLiteral("22"), Timestamp::now()});
    RemoveKeySheet sheet(key, env(), &window);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.target().has_value(); }, 2000));
    ASSERT_EQ(sheet.recordedInstalls().size(), 2) << "a session with two records is listed twice";
    EXPECT_TRUE(sheet.target()->record.has_value());
    // Recorded installs come before other sessions in the choice, so the first record is
    // preselected.
    EXPECT_EQ(sheet.target()->session.id, a.id);
    QStringList others;
    // a is missing here because its records list it already, and the telnet session because it is
    // no SSH target.
    for (const SavedSession &s : sheet.otherSessions())
        others << s.name;
    EXPECT_EQ(others, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(sheet.orphanLines(), QStringList{str("old@gone.example — session deleted, can't connect")});
    QStringList menu;
    // The picker's items include the two headings. With two installs and three sessions that makes
    // seven entries, so an item's index is not its index in either list.
    for (int i = 0; i < sheet.targetPick()->count(); ++i)
        menu << sheet.targetPick()->itemText(i);
    EXPECT_EQ(menu, (QStringList{str("Recorded installs"), str("a (deploy@web)"), str("a (root@web)"), str("Sessions"),
                                 str("b"), str("c"), str("d")}));
    EXPECT_FALSE(sheet.emptyNote()->isVisible());
    for (bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        EXPECT_TRUE(savePicture(sheet, QStringLiteral("remove-sheet-pick"), dark));
    }
    // Result texts.
    const struct {
        // When the key was absent, the count does not matter: the first entry passes 3 and the
        // text still speaks only of the install record.
        bool absent;
        int cleared;
        const char *text;
    } results[] = {
        {true, 3, "The key wasn't in ~/.ssh/authorized_keys — nothing to remove; the install record was cleared."},
        {false, 0, "Line removed from ~/.ssh/authorized_keys."},
        {false, 1, "Line removed from ~/.ssh/authorized_keys — the session no longer points at this key."},
        {false, 2, "Line removed from ~/.ssh/authorized_keys — 2 sessions no longer point at this key."},
    };
    for (const auto &r : results)
        EXPECT_EQ(RemoveKeySheet::resultText(r.absent, r.cleared), str(r.text));
    // A success for deploy@web:22: its records go, a and b stop using the
    // key, c (another port) and d (the jump-host key) keep theirs.
    EXPECT_EQ(RemoveKeySheet::applyRemoval(env(), key, a, QStringLiteral("deploy")), 2);
    // Reads the session from the library each time, as the copies made above don't follow later
    // changes.
    auto keyFile = [&](const SavedSession &s, const char *name) {
        return library->session(s.id)->settings.value(str(name));
    };
    EXPECT_EQ(keyFile(a, "PublicKeyFile"), QString());
    // The setting is emptied but stays in the session. value() gives an empty string for a missing
    // entry too, so this check is what tells the two apart.
    EXPECT_TRUE(library->session(a.id)->settings.contains(QStringLiteral("PublicKeyFile")));
    EXPECT_EQ(keyFile(b, "PublicKeyFile"), QString());
    EXPECT_EQ(keyFile(otherPort, "PublicKeyFile"), key.path);
    EXPECT_EQ(keyFile(jumpOnly, "Vendrel.PublicKeyFile"), key.path);
    // Of three records only deploy@web is gone. root on the same host is a different account and
    // keeps its record, and so does the install whose session was deleted.
    ASSERT_EQ(keys->installs(key).size(), 2);
    EXPECT_EQ(keys->installs(key).first().user, QStringLiteral("root"));
    // No login name: the target's own UserName; the target always.
    EXPECT_EQ(RemoveKeySheet::applyRemoval(env(), key, otherPort, QString()), 1);
    EXPECT_EQ(keyFile(otherPort, "PublicKeyFile"), QString());
    // Failures.
    RemoveKeySheet failing(key, env(), &window);
    // A failure without a message gets a stock text, and the counters stay at zero because nothing
    // was cleared.
    failing.finishRemoval(false, QString(), a);
    EXPECT_EQ(failing.resultTitle()->text(), str("Remove failed"));
    EXPECT_EQ(failing.message()->text(), str("The session ended before the removal completed"));
    EXPECT_EQ(failing.clearedCount(), 0);
    EXPECT_FALSE(failing.wasAbsent());
    const struct {
        const char *user, *host, *port;
        bool match;
    } destinations[] = {{"deploy", "web", "22", true}, {"deploy", "web", "2222", false}, {"root", "web", "22", false},
                        {"deploy", "db", "22", false}};
    // b stands for deploy, web and 22. Each of the three failing entries changes exactly one of
    // these, so every part has to match.
    for (const auto &d : destinations)
        EXPECT_EQ(RemoveKeySheet::matchesDestination(b, library->defaults(), str(d.user), str(d.host), str(d.port)), d.match);
}

// Every member the settings editor and the program entry use of the key
// manager, as they use it; built, never run.
[[maybe_unused]] static void keyManagerServicesCompile(TerminalController *controller, QWidget *over,
                                                       KeyManagerEnvironment env, const ManagedKey &key,
                                                       const SavedSession &session) {
    // The calls below only have to compile. A renamed member or a changed parameter then breaks
    // this build and points at the callers that need the same change.
    ExecDialogs dialogs(controller, over);
    (void)dialogs.promptSheet();
    (void)dialogs.hostKeySheet();
    (void)dialogs.dialogSheet();
    KeyLibrary library;
    // Bound by reference, as the callers do it. Taking the first entry would need a filled list,
    // which plays no part here because the function is never called.
    const QList<ManagedKey> &keys = library.keys();
    const QList<KeyInstallRecord> &installs = library.installs();
    library.reload();
    (void)keys.first().path;
    (void)keys.first().comment;
    (void)installs;
    KeyGeneratorSheet generator(&library, session, [](const ManagedKey &) {}, over);
    InstallKeySheet install(key, session, env, over);
    InstallKeySheet installNoTarget(key, std::nullopt, env, over);
    KeysManagerView *page = KeysManagerView::create(env, over);
    (void)page;
    registerInstallKeySheet(env);
}
