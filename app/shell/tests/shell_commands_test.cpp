// The menu commands over a real connections registry and session library:
// the one shortcut table, the menus built from it, the enablement table
// and what the commands do; the command line's steps; the language and
// icon choices (temporary XDG folders).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>

#include "app/library/model/session_library.h"
#include "app/shell/app_commands.h"
#include "app/shell/app_icon.h"
#include "app/shell/command_line_launcher.h"
#include "app/shell/language.h"
#include "app/shell/quit_handling.h"
#include "app/shell/update/update_swap.h"
#include "app/shell/shortcut_table.h"
#include "app/terminal/connections.h"
#include "app/terminal/tests/pane_test_support.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"

namespace vendrel {
namespace {

using test::waitFor;

// The warnings logged while it exists.
class CapturedWarnings {
public:
    // Qt has one message handler per process, so the previous one is kept here and put back by the
    // destructor. The object's scope is exactly the span in which warnings are collected.
    CapturedWarnings() { previous_ = qInstallMessageHandler(&CapturedWarnings::handle); }
    ~CapturedWarnings() { qInstallMessageHandler(previous_); }
    // The handler is a plain function without an object, so the list has to be static. It outlives
    // each CapturedWarnings, which is why tests clear it before the step they check.
    static QStringList &lines() {
        static QStringList all;
        return all;
    }

private:
    // Messages of other types are dropped, not passed to the previous handler, so debug or
    // critical output stays silent while a capture is active.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
            lines() << text;
    }
    QtMessageHandler previous_;
};

// Decodes as UTF-8 because some expected texts are not ASCII, such as the ellipsis in "Settings…".
QString s(const char *text) { return QString::fromUtf8(text); }

TEST(ShortcutTable, NoTwoEntriesShareAKeyAndMenuChordsLeaveCtrlToTheTerminal) {
    // Maps each key to the name of the entry that took it first, so a clash can be reported with
    // both names.
    QHash<QKeyCombination, QString> seen;
    // Holds distinct command values. The final size check compares it with focusPreviousPane + 1,
    // which works as long as the enumerators count up from 0 without gaps and focusPreviousPane is
    // the last one.
    QSet<int> commands;
    for (const ShortcutEntry &entry : shortcutTable()) {
        // Not every entry needs a command. Those without one skip the duplicate-command and
        // modifier checks but still take part in the key check below.
        if (entry.command) {
            EXPECT_FALSE(commands.contains(int(*entry.command))) << entry.name;
            commands.insert(int(*entry.command));
        }
        // Key_unknown marks an entry without a shortcut. Such entries must be skipped, or two of
        // them would count as sharing a key.
        if (entry.key.key() == Qt::Key_unknown)
            continue;
        EXPECT_FALSE(seen.contains(entry.key))
            << entry.name << " and " << seen.value(entry.key).toStdString() << " share "
            << QKeySequence(entry.key).toString().toStdString();
        seen.insert(entry.key, QString::fromLatin1(entry.name));
        if (entry.command) {
            // Ctrl and Ctrl+Alt chords belong to the terminal; Ctrl+Alt+L
            // is the desktop's own lock.
            const Qt::KeyboardModifiers m = entry.key.keyboardModifiers();
            EXPECT_TRUE(m.testFlag(Qt::ControlModifier) && m.testFlag(Qt::ShiftModifier)) << entry.name;
        }
    }
    // Every command has its entry.
    EXPECT_EQ(commands.size(), int(CommandId::focusPreviousPane) + 1);
}

// Fixture that wires AppCommands to real stores kept in a temporary folder. Only the terminal
// backend is a recording one, and the three hooks merely count their calls.
class Commands : public ::testing::Test {
protected:
    // Built from the bottom up: the library is given the store and preferences, the connections
    // are given a raw pointer to the library, and the commands are given both. Changing the order
    // would hand out objects that do not exist yet.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(s("prefs.ini")));
        store = std::make_unique<SessionStore>(dir.filePath(s("sessions")));
        library = std::make_unique<SessionLibrary>(*store, *prefs, dir.filePath(s("jump")));
        connections = std::make_unique<Connections>();
        connections->setLibrary(library.get());
        connections->setBackendFactory([] { return std::make_unique<test::RecordingBackend>(); });
        commands = std::make_unique<AppCommands>(
            nullptr, *connections, *library,
            AppCommands::Hooks{[this] { ++libraryShown; }, [this] { ++settingsShown; }, [this] { ++quits; }});
        window.resize(800, 500);
        commands->addMenus(window.menuBar());
    }
    // The window is declared last and would otherwise be destroyed first. Resetting here lets the
    // commands, then the connections they refer to, go while the window and the views parented
    // into it still exist.
    void TearDown() override {
        commands.reset();
        connections.reset();
    }

    // Refreshes before reading, so it checks the enablement rule alone. A test that wants to prove
    // the state updates by itself must read action(id)->isEnabled() directly.
    bool enabled(CommandId id) {
        commands->refresh();
        return commands->action(id)->isEnabled();
    }

    // Opens a connection and gives its terminal view the keyboard focus
    // inside the window, as a connection page does.
    TerminalController *openFocused(const ConnectionRequest &request) {
        TerminalController *c = connections->open(request);
        VendrelTerminalView *view = terminalViewOf(c);
        // The first view becomes the central widget. Views opened later become children of that
        // one, so the window keeps its central widget.
        view->setParent(window.centralWidget() ? window.centralWidget() : &window);
        if (!window.centralWidget())
            window.setCentralWidget(view);
        window.show();
        window.activateWindow();
        // QWidget::setParent() hides the widget, so it has to be shown again before it can take
        // the focus.
        view->show();
        view->setFocus();
        // Activation and focus arrive through the event loop, hence the wait. EXPECT is used
        // because gtest's ASSERT macros need a function returning void.
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == view; }));
        return c;
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<SessionLibrary> library;
    std::unique_ptr<Connections> connections;
    std::unique_ptr<AppCommands> commands;
    QMainWindow window;
    int libraryShown = 0, settingsShown = 0, quits = 0;
};

TEST_F(Commands, MenusAreTheTableInOrderWithoutMnemonics) {
    const QList<QMenu *> menus = window.menuBar()->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    QStringList titles;
    QList<QAction *> items;
    // Walks the menu bar's actions, which are in display order, and joins the items of all menus
    // into one list. The table must therefore run through File, Edit and View in that same order.
    for (QAction *top : window.menuBar()->actions()) {
        titles << top->text();
        ASSERT_NE(top->menu(), nullptr);
        items += top->menu()->actions();
    }
    EXPECT_EQ(titles, (QStringList{s("File"), s("Edit"), s("View")}));
    QStringList expected;
    // Entries without a command are keys only and must not appear in a menu.
    for (const ShortcutEntry &entry : shortcutTable())
        if (entry.command)
            expected << QString::fromLatin1(entry.name);
    QStringList names;
    for (QAction *item : items) {
        // The object name carries the table entry's name, so order and completeness can be
        // compared without depending on translated titles.
        names << item->objectName();
        EXPECT_FALSE(item->text().contains(u'&')) << item->text().toStdString();
        EXPECT_FALSE(item->isSeparator());
    }
    for (const QString &title : titles)
        EXPECT_FALSE(title.contains(u'&'));
    EXPECT_EQ(names, expected);
    // Each item carries the table's key and title.
    const QList<std::pair<CommandId, QString>> keys = {
        {CommandId::newSession, s("Ctrl+Shift+N")},       {CommandId::savedSessions, s("Ctrl+Shift+L")},
        {CommandId::duplicateSession, s("Ctrl+Shift+D")}, {CommandId::settings, QString()},
        {CommandId::lockVendrel, s("Ctrl+Alt+Shift+L")},  {CommandId::quit, s("Ctrl+Shift+Q")},
        {CommandId::find, s("Ctrl+Shift+F")},             {CommandId::findNext, s("Ctrl+Shift+G")},
        {CommandId::findPrevious, s("Ctrl+Alt+Shift+G")}, {CommandId::useSelectionForFind, s("Ctrl+Shift+E")},
        {CommandId::hideFind, s("Ctrl+Alt+Shift+F")},     {CommandId::focusNextPane, s("Ctrl+Shift+PgDown")},
        {CommandId::focusPreviousPane, s("Ctrl+Shift+PgUp")},
    };
    // PortableText gives the same spelling on every platform and in every language. A command
    // without a shortcut, such as settings, yields an empty string.
    for (const auto &[id, key] : keys)
        EXPECT_EQ(commands->action(id)->shortcut().toString(QKeySequence::PortableText), key)
            << shortcutEntry(id).name;
    EXPECT_EQ(commands->action(CommandId::settings)->text(), s("Settings…"));
    EXPECT_EQ(commands->action(CommandId::quit)->text(), s("Quit Vendrel"));
}

TEST(CommandEnablement, Table) {
    using C = CommandId;
    struct Row {
        const char *what;
        // The rows fill the five flags by position: lock on, locked, terminal focused, terminal
        // has a selection, split visible.
        CommandState state;
        QList<C> enabled; // every other command is disabled
    };
    // These two are expected in every row, including the locked one.
    const QList<C> always = {C::settings, C::quit};
    const QList<C> sessions = {C::newSession, C::savedSessions};
    const QList<C> find = {C::find, C::findNext, C::findPrevious, C::hideFind};
    // The locked row sets all five flags to show that locking wins: new, saved and duplicate
    // session and the lock command itself go off despite the focused terminal, while find and pane
    // commands stay on. The row with a selection but no focus shows that the selection counts only
    // together with the focus.
    const Row rows[] = {
        {"nothing focused, lock off", {}, always + sessions},
        {"lock on", {true, false, false, false, false}, always + sessions + QList<C>{C::lockVendrel}},
        {"locked", {true, true, true, true, true},
         always + find + QList<C>{C::useSelectionForFind, C::focusNextPane, C::focusPreviousPane}},
        {"terminal focused", {false, false, true, false, false}, always + sessions + find + QList<C>{C::duplicateSession}},
        {"terminal with a selection", {false, false, true, true, false},
         always + sessions + find + QList<C>{C::duplicateSession, C::useSelectionForFind}},
        {"a selection without focus counts for nothing", {false, false, false, true, false}, always + sessions},
        {"split visible", {false, false, false, false, true},
         always + sessions + QList<C>{C::focusNextPane, C::focusPreviousPane}},
    };
    // Crosses every row with every command in the table, so a command that is wrongly enabled
    // fails just like one that is wrongly disabled.
    for (const Row &row : rows)
        for (const ShortcutEntry &entry : shortcutTable()) {
            if (entry.command) {
                EXPECT_EQ(commandEnabled(*entry.command, row.state), row.enabled.contains(*entry.command))
                    << row.what << ": " << entry.name;
            }
        }
}

TEST_F(Commands, EnablementFollowsTheStoresAndTheFocus) {
    EXPECT_FALSE(enabled(CommandId::lockVendrel)); // no lock here
    EXPECT_FALSE(enabled(CommandId::find));
    EXPECT_FALSE(enabled(CommandId::focusNextPane));
    // The request fields are id, saved session id, title and settings. With nullopt the connection
    // belongs to no saved session.
    TerminalController *c = openFocused({QUuid::createUuid(), std::nullopt, s("pane"), {}});
    // Changed by the focus alone, without a refresh from the test.
    EXPECT_TRUE(commands->action(CommandId::find)->isEnabled());
    EXPECT_TRUE(commands->action(CommandId::duplicateSession)->isEnabled());
    EXPECT_FALSE(enabled(CommandId::useSelectionForFind));
    VendrelTerminalView *view = terminalViewOf(c);
    view->feed("hello world\r\n");
    // The text must have reached the screen before the selection is made, otherwise there would be
    // no word at {0, 0} to select.
    ASSERT_TRUE(waitFor([&] { return view->screenText().contains(s("hello")); }));
    view->engine().startSelection({0, 0}, TerminalEngine::SelectionUnit::Word);
    // Selection changes are read through enabled(), which refreshes first. The split and focus
    // checks further down read the action directly and so also prove that those changes update it
    // unaided.
    EXPECT_TRUE(enabled(CommandId::useSelectionForFind));
    view->engine().clearSelection();
    EXPECT_FALSE(enabled(CommandId::useSelectionForFind));

    connections->toggleSplit();
    EXPECT_TRUE(commands->action(CommandId::focusNextPane)->isEnabled());
    connections->toggleSplit();
    EXPECT_FALSE(commands->action(CommandId::focusPreviousPane)->isEnabled());

    // Moving the focus to another widget of the same window is enough to disable find. The
    // terminal is still open and visible at this point.
    window.menuBar()->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != view; }));
    EXPECT_FALSE(commands->action(CommandId::find)->isEnabled());
}

TEST_F(Commands, FindItemsReachTheFocusedTerminal) {
    TerminalController *c = openFocused({QUuid::createUuid(), std::nullopt, s("pane"), {}});
    VendrelTerminalView *view = terminalViewOf(c);
    // QAction::trigger() does nothing on a disabled action, so this also depends on openFocused()
    // having left the terminal focused.
    commands->action(CommandId::find)->trigger();
    EXPECT_TRUE(view->findBarShown());
    // Puts the focus back on the view, wherever opening the find bar left it, so that hideFind has
    // a focused terminal to act on.
    view->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == view; }));
    commands->action(CommandId::hideFind)->trigger();
    EXPECT_FALSE(view->findBarShown());
}

TEST_F(Commands, NewSessionGoesIntoTheFolderOfTheSessionShown) {
    const SavedSession lab = library->save(SavedSession(QUuid::createUuid(), s("db"), s("Lab"), {}));
    TerminalController *live = connections->open({QUuid::createUuid(), std::nullopt, s("adhoc"), {}});
    const struct {
        const char *what;
        // What the active pane shows when the command runs. Only a saved session has a folder to
        // pass on; for the other items the new session is expected at the top level.
        std::optional<SidebarItem> shown;
        QString folder;
    } cases[] = {
        {"a saved session", SidebarItem::session(lab.id), s("Lab")},
        {"a connection", SidebarItem::connection(live->request().id), QString()},
        {"the default settings", SidebarItem::defaults(), QString()},
        {"the snippets", SidebarItem::snippets(), QString()},
        {"the keys", SidebarItem::keys(), QString()},
        {"nothing", std::nullopt, QString()},
    };
    for (const auto &c : cases) {
        connections->show(c.shown);
        const int before = libraryShown;
        // The command does not return the session it creates, so the ids are noted beforehand and
        // the new one is found as the id not among them. Sessions from earlier cases stay in the
        // library.
        const QSet<QUuid> known = [&] {
            QSet<QUuid> ids;
            for (const SavedSession &x : library->sessions())
                ids.insert(x.id);
            return ids;
        }();
        commands->action(CommandId::newSession)->trigger();
        std::optional<SavedSession> fresh;
        for (const SavedSession &x : library->sessions())
            if (!known.contains(x.id))
                fresh = x;
        // Must be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(fresh) << c.what;
        // The name is the same in every pass although earlier passes have already left a "New
        // Session" behind, so names are not made unique.
        EXPECT_EQ(fresh->name, s("New Session")) << c.what;
        EXPECT_EQ(fresh->folder, c.folder) << c.what;
        EXPECT_TRUE(fresh->settings.isEmpty());
        // Shown in the active pane, and the window comes forward.
        EXPECT_EQ(connections->paneSelection()[std::size_t(connections->activePane())],
                  SidebarItem::session(fresh->id));
        EXPECT_EQ(libraryShown, before + 1);
    }
}

TEST_F(Commands, DuplicateCarriesTheWindowsSettingsAndItsSession) {
    const SavedSession saved =
        library->save(SavedSession(QUuid::createUuid(), s("web"), QString(), {{s("HostName"), s("web.example")}}));
    TerminalController *c =
        openFocused({QUuid::createUuid(), saved.id, s("web"), {{s("HostName"), s("web.example")}}});
    // Changed for this window only.
    QMap<QString, QString> changed = c->settings();
    changed.insert(s("Vendrel.FontSize"), s("17"));
    c->applySettings(changed);
    // Makes sure the change has taken effect. Without it, the comparison of copy and original
    // below could pass on unchanged settings.
    ASSERT_EQ(c->settings().value(s("Vendrel.FontSize")), s("17"));
    commands->action(CommandId::duplicateSession)->trigger();
    ASSERT_EQ(connections->items().size(), 2);
    TerminalController *copy = connections->items().last();
    // The copy is a connection of its own with a new id, yet it keeps the link to the same saved
    // session. The window's changed font size goes to the copy and must not leak into the library.
    EXPECT_NE(copy->request().id, c->request().id);
    EXPECT_EQ(copy->request().sessionID, saved.id);
    EXPECT_EQ(copy->request().title, s("web"));
    EXPECT_EQ(copy->request().settings, c->settings());
    EXPECT_FALSE(library->session(saved.id)->settings.contains(s("Vendrel.FontSize")));
    // Shown in the active pane.
    EXPECT_EQ(connections->paneSelection()[std::size_t(connections->activePane())],
              SidebarItem::connection(copy->request().id));
}

TEST_F(Commands, PaneCommandsMakeTheOtherPaneActive) {
    connections->toggleSplit();
    ASSERT_TRUE(connections->splitVisible());
    // With two panes, numbered 0 and 1, next and previous both lead to the other one, hence 1 -
    // before. Three alternating steps make the active pane change in both directions.
    for (CommandId id : {CommandId::focusNextPane, CommandId::focusPreviousPane, CommandId::focusNextPane}) {
        const int before = connections->activePane();
        commands->action(id)->trigger();
        EXPECT_EQ(connections->activePane(), 1 - before);
    }
}

TEST_F(Commands, HooksRunForTheirItems) {
    // Each counter must end at exactly 1, which also catches hooks wired to the wrong item: they
    // are passed to AppCommands by position, as library, settings, quit.
    commands->action(CommandId::savedSessions)->trigger();
    commands->action(CommandId::settings)->trigger();
    commands->action(CommandId::quit)->trigger();
    EXPECT_EQ(libraryShown, 1);
    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(quits, 1);
}

// --- the command line ------------------------------------------------------

TEST(CommandLine, SystemArgumentsAreDropped) {
    // An argument starting with -psn_ is dropped alone, while one starting with -NS or -Apple
    // takes the next argument with it. In {-NSA, -AppleB, -load, x} the second is consumed as the
    // value of the first, so -load and x remain. A prefix at the very end has no value to drop.
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{s("-psn_0_12345"), s("-ssh"), s("host")}, {s("-ssh"), s("host")}},
        {{s("-NSDocumentRevisionsDebugMode"), s("YES"), s("host")}, {s("host")}},
        {{s("-AppleLanguages"), s("-load"), s("x")}, {s("x")}},            // its value even with a dash
        {{s("-NSA"), s("-AppleB"), s("-load"), s("x")}, {s("-load"), s("x")}}, // a follower is not a prefix again
        {{s("-psn_1"), s("-psn_2"), s("h")}, {s("h")}},
        {{s("-P"), s("22"), s("-NS")}, {s("-P"), s("22")}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(filterSystemArguments(c.in), c.out) << c.in.join(u' ').toStdString();
    // Only the values after -i and -m are treated as files. The relative k.zvk is joined to the
    // folder, the absolute /abs/cmd stays as it is, the value of -l is left alone, and a trailing
    // -i without a value is passed through.
    EXPECT_EQ(absoluteFileArguments({s("-i"), s("k.zvk"), s("-m"), s("/abs/cmd"), s("-l"), s("u"), s("-i")},
                                    s("/home/u/work")),
              (QStringList{s("-i"), s("/home/u/work/k.zvk"), s("-m"), s("/abs/cmd"), s("-l"), s("u"), s("-i")}));
}

TEST_F(Commands, CommandLineStepsRunOnceAndReportThroughTheLibrary) {
    int shown = 0;
    // The callback is expected once over all five launches, matching the single connection they
    // open. Errors and empty command lines do not bring anything forward.
    CommandLineLauncher launcher(*library, *connections, [&] { ++shown; });
    const struct {
        QStringList args;
        std::optional<QString> error;
        int connections;
    } cases[] = {
        {{s("-zz")}, s("Invalid command-line arguments: unknownOption(\"-zz\")"), 0},
        {{s("-load"), s("nosuch")}, s("No saved session named \"nosuch\""), 0},
        {{s("-ssh"), s("-P"), s("2222")}, std::nullopt, 0},                 // no target: nothing
        {{s("-psn_0_1"), s("-NSFoo"), s("bar")}, std::nullopt, 0},          // only the system's
        {{s("-ssh"), s("-P"), s("2222"), s("me@10.0.0.9")}, std::nullopt, 1},
    };
    for (const auto &c : cases) {
        // The error stays in the library until it is cleared, so without this a case expecting
        // nullopt would see the one before it.
        library->clearLastError();
        // Connections add up over the cases, so the difference is compared and not the total.
        const qsizetype before = connections->items().size();
        launcher.launch(c.args, QDir::currentPath());
        EXPECT_EQ(library->lastError(), c.error) << c.args.join(u' ').toStdString();
        EXPECT_EQ(connections->items().size() - before, c.connections);
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(connections->items().last()->request().title, s("me@10.0.0.9"));
    // The value after -P arrives as the PortNumber setting, kept as text.
    EXPECT_EQ(connections->items().last()->request().settings.value(s("PortNumber")), s("2222"));

    CommandLineLauncher once(*library, *connections, nullptr);
    library->clearLastError();
    // The first call parses and reports the bad option. The second gets the same arguments after
    // the error was cleared, and the error staying empty proves that nothing was parsed again.
    once.launchIfNeeded({s("-zz")}, QString());
    ASSERT_TRUE(library->lastError());
    library->clearLastError();
    once.launchIfNeeded({s("-zz")}, QString());
    EXPECT_FALSE(library->lastError()) << "parsed a second time";
}

TEST(Relaunch, AFailedExecIsLoggedAndReturns) {
    ASSERT_FALSE(PendingUpdateSwap::current);
    CapturedWarnings warnings;
    CapturedWarnings::lines().clear();
    // Without a relaunch request the path is not tried at all, so even one that does not exist
    // logs nothing.
    execAfterTeardown("/nonexistent/vendrel", false);
    EXPECT_TRUE(CapturedWarnings::lines().isEmpty()) << "no relaunch asked for";
    // A successful exec would replace the test process and never return. The path must therefore
    // not exist, and the logged reason is the system's text for that error.
    execAfterTeardown("/nonexistent/vendrel", true);
    EXPECT_EQ(CapturedWarnings::lines(), QStringList{s("Relaunch failed: No such file or directory")});
}

// --- language and icon -----------------------------------------------------

TEST(Language, StoredChoiceAndItsMeaning) {
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(s("p.ini")));
    EXPECT_EQ(currentAppLanguage(prefs), AppLanguage::system);
    // Only the first list element counts, so {ru, en} reads as ru. It has to match a known code
    // exactly: a region as in de-DE, capitals, an unsupported language or an empty list all read
    // as system.
    const struct {
        QStringList stored;
        AppLanguage read;
    } stored[] = {
        {{s("de")}, AppLanguage::de},        {{s("ru"), s("en")}, AppLanguage::ru},
        {{s("de-DE")}, AppLanguage::system}, {{s("DE")}, AppLanguage::system},
        {{s("ja")}, AppLanguage::system},    {{s("system")}, AppLanguage::system},
        {{}, AppLanguage::system},
    };
    for (const auto &c : stored) {
        // The setters return an error text, and an empty one means success.
        ASSERT_EQ(prefs.setStringList(prefs::kAppleLanguages, c.stored), QString());
        EXPECT_EQ(currentAppLanguage(prefs), c.read) << c.stored.join(u',').toStdString();
    }
    ASSERT_EQ(saveAppLanguage(prefs, AppLanguage::es), QString());
    EXPECT_EQ(prefs.stringListValue(prefs::kAppleLanguages), QStringList{s("es")});
    // Choosing system is stored by removing the key, so it cannot be told apart from never having
    // chosen.
    ASSERT_EQ(saveAppLanguage(prefs, AppLanguage::system), QString());
    EXPECT_FALSE(prefs.contains(prefs::kAppleLanguages));

    // An explicit choice ignores the interface list. With system, the list is searched in order by
    // the language part before "-" or "_": for {ja, de-AT, de}, ja is not supported and de-AT
    // gives de. If nothing matches, or the list is empty, the result is en.
    const struct {
        AppLanguage choice;
        QStringList ui;
        AppLanguage effective;
    } effective[] = {
        {AppLanguage::system, {s("ja-JP"), s("ja")}, AppLanguage::en},
        {AppLanguage::system, {s("ja"), s("de-AT"), s("de")}, AppLanguage::de},
        {AppLanguage::system, {s("pt_BR"), s("es_MX")}, AppLanguage::es},
        {AppLanguage::system, {s("en-GB"), s("ru")}, AppLanguage::en},
        {AppLanguage::system, {}, AppLanguage::en},
        {AppLanguage::ru, {s("de")}, AppLanguage::ru},
        {AppLanguage::en, {s("de")}, AppLanguage::en},
    };
    for (const auto &c : effective)
        EXPECT_EQ(effectiveAppLanguage(c.choice, c.ui), c.effective) << c.ui.join(u',').toStdString();
}

TEST(Language, GermanMenusFromTheStoredChoice) {
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(s("p.ini")));
    ASSERT_EQ(saveAppLanguage(prefs, AppLanguage::de), QString());
    QTranslator app, qt;
    // The caller owns both translators and must keep them alive while they are installed. One
    // takes the program's own texts, the other Qt's.
    ASSERT_EQ(installLanguage(prefs, app, qt), AppLanguage::de);
    EXPECT_EQ(runningAppLanguage(), AppLanguage::de);
    EXPECT_FALSE(qt.isEmpty()) << "qtbase_de.qm not loaded";
    EXPECT_EQ(commandTitle(CommandId::newSession), s("Neue Sitzung"));
    EXPECT_EQ(commandTitle(CommandId::quit), s("Vendrel beenden"));
    // Installed translators affect the whole process, so they are removed for the tests that
    // follow. The English title afterwards shows that commandTitle() translates on each call and
    // keeps no earlier result.
    QCoreApplication::removeTranslator(&app);
    QCoreApplication::removeTranslator(&qt);
    EXPECT_EQ(commandTitle(CommandId::newSession), s("New Session"));
}

// Fixture that points the user's entry, the image folder and the installed entries into a
// temporary folder, so the real desktop files are not touched.
class AppIcon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        paths.userEntry = dir.filePath(s("data/applications/vendrel.desktop"));
        paths.imageFolder = dir.filePath(s("data/Vendrel/app-icons"));
        // The first candidate does not exist, so the search has to go on to the second.
        paths.installedEntries = {dir.filePath(s("nowhere/vendrel.desktop")),
                                  dir.filePath(s("usr/applications/vendrel.desktop"))};
        QDir().mkpath(dir.filePath(s("usr/applications")));
        // Icon appears in two groups on purpose. Only the one under [Desktop Entry] may be
        // replaced; the one in the action group has to survive.
        write(paths.installedEntries[1], "[Desktop Entry]\nType=Application\nName=Vendrel\nExec=vendrel\n"
                                         "Icon=vendrel\nName[de]=Vendrel\n\n[Desktop Action new]\nName=New\n"
                                         "Icon=other\n");
    }
    static void write(const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file reads as empty, the same as an empty one, so tests check existence separately
    // where it matters.
    static QByteArray read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    DesktopEntryPaths paths;
};

TEST_F(AppIcon, StoredChoiceReadsAsIcon02UnlessKnown) {
    Preferences prefs(dir.filePath(s("p.ini")));
    EXPECT_EQ(currentAppIcon(prefs), AppIconChoice::icon02);
    // Stored names are matched exactly: an unknown number, a capital letter or a display name in
    // place of the raw one all fall back to icon02.
    for (const char *raw : {"", "icon05", "Icon01", "monitor"}) {
        ASSERT_EQ(prefs.setString(prefs::kAppIcon, s(raw)), QString());
        EXPECT_EQ(currentAppIcon(prefs), AppIconChoice::icon02) << raw;
    }
    ASSERT_EQ(saveAppIcon(prefs, AppIconChoice::icon04), QString());
    EXPECT_EQ(prefs.stringValue(prefs::kAppIcon), s("icon04"));
    EXPECT_EQ(currentAppIcon(prefs), AppIconChoice::icon04);
    QStringList names;
    // A null pixmap would mean that the image of this choice cannot be loaded. The names collected
    // here also pin the order of kAllAppIcons.
    for (AppIconChoice c : kAllAppIcons) {
        names << appIconDisplayName(c);
        EXPECT_FALSE(appIconImage(c).pixmap(64).isNull()) << appIconRaw(c).toStdString();
    }
    EXPECT_EQ(names, (QStringList{s("Matrix"), s("Monitor"), s("Outline"), s("Peek")}));
}

TEST_F(AppIcon, AChoiceWritesAMarkedOverrideAndIcon02RemovesOnlyThat) {
    ASSERT_TRUE(applyAppIcon(AppIconChoice::icon03, paths));
    const QByteArray entry = read(paths.userEntry);
    const QString image = paths.imageFolder + s("/icon03.svg");
    // Checked before the contents, because read() gives empty bytes for a missing file and two
    // failed reads would compare as equal.
    EXPECT_TRUE(QFileInfo(image).isFile());
    EXPECT_EQ(read(image), read(appIconResource(AppIconChoice::icon03)));
    // The new Icon line and the marker go directly under the group header, and the old Icon line
    // of that group is left out. Everything else is copied from the installed entry in its order,
    // including the action group.
    EXPECT_EQ(entry, "[Desktop Entry]\nIcon=" + QFile::encodeName(image) +
                         "\nX-Vendrel-AppIcon=icon03\nType=Application\nName=Vendrel\nExec=vendrel\n"
                         "Name[de]=Vendrel\n\n[Desktop Action new]\nName=New\nIcon=other\n");
    // Another choice rewrites our own file.
    ASSERT_TRUE(applyAppIcon(AppIconChoice::icon01, paths));
    EXPECT_TRUE(read(paths.userEntry).contains("X-Vendrel-AppIcon=icon01\n"));
    // One Icon line belongs to the main group and one to the action group. A third would mean that
    // rewriting had kept the line of the previous choice.
    EXPECT_EQ(read(paths.userEntry).count("\nIcon="), 2);
    // icon02 is the default and needs no override, so choosing it deletes the marked file and
    // leaves the installed entry in effect.
    ASSERT_TRUE(applyAppIcon(AppIconChoice::icon02, paths));
    EXPECT_FALSE(QFileInfo::exists(paths.userEntry));
    EXPECT_TRUE(applyAppIcon(AppIconChoice::icon02, paths)); // nothing to remove
}

TEST_F(AppIcon, AUsersOwnEntryIsNeverTouched) {
    // This entry has no X-Vendrel-AppIcon line, and that marker is what tells a file written by
    // applyAppIcon() from one the user made.
    const QByteArray mine = "[Desktop Entry]\nName=My Vendrel\nExec=vendrel --mine\nIcon=mine\n";
    write(paths.userEntry, mine);
    CapturedWarnings warnings;
    CapturedWarnings::lines().clear();
    EXPECT_FALSE(applyAppIcon(AppIconChoice::icon01, paths));
    // Comparing the whole list also requires that this is the only warning logged.
    EXPECT_EQ(CapturedWarnings::lines(), QStringList{s("App icon change failed for ") + paths.userEntry});
    EXPECT_EQ(read(paths.userEntry), mine);
    // Going back to icon02 succeeds even here: there is no marked file to remove, so there is
    // nothing to do and the user's entry stays.
    ASSERT_TRUE(applyAppIcon(AppIconChoice::icon02, paths));
    EXPECT_EQ(read(paths.userEntry), mine);
}

TEST_F(AppIcon, WithoutAnInstalledEntryTheFailureIsLoggedAndTheWindowsStillChange) {
    // With no installed entry to copy from, an override cannot be built. The call must then report
    // failure and leave no file behind.
    paths.installedEntries = {dir.filePath(s("nowhere/vendrel.desktop"))};
    CapturedWarnings warnings;
    CapturedWarnings::lines().clear();
    EXPECT_FALSE(applyAppIcon(AppIconChoice::icon04, paths));
    EXPECT_EQ(CapturedWarnings::lines(), QStringList{s("App icon change failed for ") + paths.userEntry});
    EXPECT_FALSE(QFileInfo::exists(paths.userEntry));
    // The window icon changes even though the call returned false. QIcon has no equality operator,
    // so both icons are rendered at the same size and compared as images.
    EXPECT_EQ(QApplication::windowIcon().pixmap(32).toImage(),
              appIconImage(AppIconChoice::icon04).pixmap(32).toImage());
}

} // namespace
} // namespace vendrel
