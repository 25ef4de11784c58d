// The detail pages in the library window: the pane-content table, the
// split line and focus, the edit mode's one-turn check, the connect and
// edit actions over real local shells, the session page's saving, and
// pictures of the pages in light and dark.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QToolButton>

#include "app/library/connection_page.h"
#include "app/library/detail_scaffold.h"
#include "app/library/pane_detail.h"
#include "app/library/session_page.h"
#include "app/library/ssh_config_import.h"
#include "app/settings/settings_nav_layout.h"
#include "app/library/tests/window_fixture.h"
#include "app/snippets/model/snippet_library.h"
#include "app/snippets/snippet_picker_view.h"
#include "app/terminal/change_settings_sheet.h"
#include "app/terminal/terminal_host.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {
namespace {

// The tests change a selection, an edit mode, a saved session or a connection, and check what the
// window's panes then show. makePages makes the window, attaches DetailPages and settles; later
// changes go through connections, pages or the widgets, with settle after them where the page has
// to follow first. Tests that need a running shell call useLocalShells before they open a
// connection, while others work with the fixture's backends and emit events by hand. A page
// pointer is good only until its pane changes page, so it is fetched again from pane() after such
// a change.
SettingsMap localShell() {
    // Kept open after the shell exits, so the page shows its banner.
    return {{qs("Protocol"), qs("local")}, {qs("Vendrel.Shell"), qs("/bin/sh")}, {qs("CloseOnExit"), qs("0")}};
}

class DetailPagesTest : public WindowFixture {
protected:
    // Null until makePages runs; content() then passes no edited session.
    DetailPages *pages = nullptr;

    // The hooks are handed over when DetailPages is constructed, so a test with a snippet picker
    // of its own has to pass it here.
    LibraryWindow &makePages(QSize size = QSize(1000, 680), DetailPageHooks hooks = {}) {
        LibraryWindow &w = makeWindow(size);
        pages = new DetailPages(w, *prefs, std::move(hooks));
        settle();
        return w;
    }
    // Found by object name, and null when the window has no such pane, so a test asserts pane(1)
    // after it opens the split.
    PaneDetail *pane(int i) const {
        return window->findChild<PaneDetail *>(QStringLiteral("paneDetail%1").arg(i));
    }
    PaneContent content(int i) const {
        return paneContent(i, *connections, *lib, pages ? pages->editingSession(i) : std::nullopt);
    }
    // Real shells: the registry's own backend factory.
    void useLocalShells() { connections->setBackendFactory(nullptr); }
};

// --- what a pane shows -----------------------------------------------------------

TEST_F(DetailPagesTest, PaneContentTable) {
    const SavedSession live = add("live", ssh("live.example"));
    const SavedSession idle = add("idle", ssh("idle.example"));
    // The open connection is the one thing that sets the live session apart from the idle one, and
    // it decides between connection page and session page below.
    TerminalController *c = connections->open({QUuid::createUuid(), live.id, qs("live"), ssh("live.example")});
    const QString none = qs("Select a saved session, or type a host into Quick connect.");

    // The edit mode is given as a plain value, so the table needs neither a window nor
    // DetailPages. Title and message are compared for placeholders alone.
    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::optional<QUuid> editing;
        PaneContent::Kind kind;
        const char *title;  // placeholders only
        QString message;
    };
    // The cases run in order on one registry, and each arrange makes its own selection. A freshly
    // made id serves as one that neither the library nor the registry knows.
    const QList<Case> cases = {
        {"nothing selected", [&] { connections->show(std::nullopt); }, {}, PaneContent::Kind::placeholder,
         "No Session Selected", none},
        {"nothing selected while split", [&] { connections->toggleSplit(); connections->show(std::nullopt); }, {},
         PaneContent::Kind::placeholder, "Select a Session", qs("Picked sessions open in the focused pane.")},
        {"deleted session", [&] { connections->show(SidebarItem::session(QUuid::createUuid())); }, {},
         PaneContent::Kind::placeholder, "No Session Selected", none},
        {"gone connection", [&] { connections->show(SidebarItem::connection(QUuid::createUuid())); }, {},
         PaneContent::Kind::placeholder, "No Session Selected", none},
        {"idle session", [&] { connections->show(SidebarItem::session(idle.id)); }, {},
         PaneContent::Kind::sessionPage, "", {}},
        {"live session", [&] { connections->show(SidebarItem::session(live.id)); }, {},
         PaneContent::Kind::connectionPage, "", {}},
        {"live session in edit mode", [&] { connections->show(SidebarItem::session(live.id)); }, live.id,
         PaneContent::Kind::sessionPage, "", {}},
        {"edit mode of another session", [&] { connections->show(SidebarItem::session(live.id)); }, idle.id,
         PaneContent::Kind::connectionPage, "", {}},
        {"connection", [&] { connections->show(SidebarItem::connection(c->request().id)); }, {},
         PaneContent::Kind::connectionPage, "", {}},
        {"defaults", [&] { connections->show(SidebarItem::defaults()); }, {}, PaneContent::Kind::defaults, "", {}},
        {"snippets", [&] { connections->show(SidebarItem::snippets()); }, {}, PaneContent::Kind::snippets, "", {}},
        {"keys", [&] { connections->show(SidebarItem::keys()); }, {}, PaneContent::Kind::keys, "", {}},
    };
    for (const Case &k : cases) {
        // The split is the one thing a case leaves behind that the next would not overwrite, so it
        // is closed first. Otherwise the deleted session after the split case would be judged
        // under a split.
        if (connections->splitVisible())
            connections->toggleSplit();
        k.arrange();
        const PaneContent got = paneContent(0, *connections, *lib, k.editing);
        EXPECT_EQ(got.kind, k.kind) << k.what;
        if (k.kind == PaneContent::Kind::placeholder) {
            EXPECT_EQ(got.title, qs(k.title)) << k.what;
            EXPECT_EQ(got.message, k.message) << k.what;
        }
    }

    // One terminal in both panes: the pane that is not active gives way.
    if (connections->splitVisible())
        connections->toggleSplit();
    // The two panes hold different selections, a session and a connection, that lead to the same
    // controller. The check therefore has to compare the terminals and not the selected items.
    connections->show(SidebarItem::session(live.id));
    connections->showInSplit(SidebarItem::connection(c->request().id));
    ASSERT_EQ(connections->activePane(), 1);
    EXPECT_TRUE(isShownInOtherPane(0, *connections));
    EXPECT_FALSE(isShownInOtherPane(1, *connections));
    const PaneContent other = paneContent(0, *connections, *lib, std::nullopt);
    EXPECT_EQ(other.title, qs("Shown in the Other Pane"));
    EXPECT_EQ(other.message, qs("A connection can only fill one tile."));
    EXPECT_EQ(paneContent(1, *connections, *lib, std::nullopt).kind, PaneContent::Kind::connectionPage);
}

TEST_F(DetailPagesTest, SplitLineMarksTheActivePaneAndAClickFocuses) {
    const SavedSession s = add("box", ssh("box.example"));
    makePages();
    EXPECT_FALSE(pane(0)->focusLine()->isVisible()) << "no line without the split";
    connections->show(SidebarItem::session(s.id));
    connections->showInSplit(SidebarItem::defaults());
    settle();
    ASSERT_TRUE(pane(1));
    ASSERT_EQ(connections->activePane(), 1);
    // The line is one pixel high at the top edge, so row 0 at half the width is a pixel of the
    // line itself. The grab holds what was painted, not just what the line widget was told.
    const auto lineColour = [&](int i) {
        const QImage image = pane(i)->grab().toImage();
        return image.pixelColor(image.width() / 2, 0).rgb();
    };
    EXPECT_TRUE(pane(0)->focusLine()->isVisible());
    EXPECT_EQ(pane(0)->focusLine()->height(), 1);
    EXPECT_EQ(lineColour(1), QColor(0x16A34A).rgb());
    EXPECT_EQ(lineColour(0), QColor(0xE2E8E2).rgb());

    // The click goes to the page inside the pane, not to the pane itself, and still has to make
    // the pane active.
    QTest::mouseClick(pane(0)->page(), Qt::LeftButton, {}, QPoint(40, 200));
    settle();
    EXPECT_EQ(connections->activePane(), 0);
    EXPECT_EQ(lineColour(0), QColor(0x16A34A).rgb());
    EXPECT_EQ(lineColour(1), QColor(0xE2E8E2).rgb());
    // Only the appearance changes here; pane 0 stays the active one, so both lines have to repaint
    // in their dark colours.
    ThemeAppearance::instance().setMode(ThemeMode::dark);
    settle();
    EXPECT_EQ(lineColour(0), QColor(0x2FA567).rgb());
    EXPECT_EQ(lineColour(1), QColor(0x16241C).rgb());
}

TEST_F(DetailPagesTest, EditModeIsCheckedOneTurnAfterTheSelectionChanges) {
    const SavedSession s = add("box", ssh("box.example"));
    makePages();
    TerminalController *c = connections->open({QUuid::createUuid(), s.id, qs("box"), ssh("box.example")});
    connections->show(SidebarItem::connection(c->request().id));
    settle();
    ASSERT_EQ(pane(0)->content().kind, PaneContent::Kind::connectionPage);

    // Edit from a connection selection: the selection becomes the session,
    // and that change keeps the edit mode.
    pages->editSettings(0, s.id, false);
    // Checked before settle, because the selection changes within the call. The deferred check
    // then sees the edited session selected and leaves the edit mode on.
    EXPECT_EQ(connections->paneSelection()[0], SidebarItem::session(s.id));
    settle();
    EXPECT_EQ(pages->editingSession(0), s.id);
    EXPECT_EQ(pane(0)->content().kind, PaneContent::Kind::sessionPage);
    EXPECT_TRUE(qobject_cast<SessionPage *>(pane(0)->page()));

    // Another selection: still set within this turn, cleared on the next.
    connections->show(SidebarItem::defaults());
    // There is deliberately no settle between the new selection and this line; it would let the
    // deferred check run first.
    EXPECT_EQ(pages->editingSession(0), s.id);
    settle();
    EXPECT_FALSE(pages->editingSession(0));
    // Coming back to the session shows that the edit mode was really cleared. Had it only been
    // hidden by the other selection, the session page would appear here instead of the terminal.
    connections->show(SidebarItem::session(s.id));
    settle();
    EXPECT_EQ(pane(0)->content().kind, PaneContent::Kind::connectionPage) << "back to the terminal";

    // "Terminal" on the session page leaves the edit mode.
    pages->editSettings(0, s.id, true);
    settle();
    auto *page = qobject_cast<SessionPage *>(pane(0)->page());
    ASSERT_TRUE(page);
    // The label follows the connection: this session has a live one. With none, the same button
    // reads "Connect".
    EXPECT_EQ(page->actionButton()->text(), qs("Terminal"));
    page->actionButton()->click();
    settle();
    EXPECT_FALSE(pages->editingSession(0));
    EXPECT_TRUE(qobject_cast<ConnectionPage *>(pane(0)->page()));
}

TEST(RelativeTime, Table) {
    // A fixed moment in UTC keeps the table independent of the clock and the time zone.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const struct {
        // Seconds before now; a negative value lies in the future and reads as 0 seconds. Larger
        // units are rounded down: 3599 seconds are 59 whole minutes, 45 days one month and 800
        // days two years.
        qint64 ago;
        const char *text;
    } cases[] = {{-30, "0 seconds ago"}, {0, "0 seconds ago"},   {1, "1 second ago"},     {59, "59 seconds ago"},
                 {60, "1 minute ago"},   {300, "5 minutes ago"}, {3599, "59 minutes ago"}, {3600, "1 hour ago"},
                 {86400 * 2, "2 days ago"}, {86400 * 45, "1 month ago"}, {86400 * 800, "2 years ago"}};
    for (const auto &c : cases)
        EXPECT_EQ(relativeTimeText(now.addSecs(-c.ago), now), qs(c.text)) << c.ago;
}

// --- with real local shells ---------------------------------------------------------

TEST_F(DetailPagesTest, ConnectFocusesALiveSessionAndOpensAnotherForOneThatEnded) {
    useLocalShells();
    const SavedSession s = add("shell", localShell());
    makePages();
    connections->show(SidebarItem::session(s.id));
    settle();
    auto *page = qobject_cast<SessionPage *>(pane(0)->page());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->actionButton()->text(), qs("Connect"));
    page->actionButton()->click();
    // The connection is there as soon as the click returns; the pane changes its page only in the
    // settle below.
    ASSERT_EQ(connections->items().size(), 1);
    QPointer<TerminalController> c = connections->items().first();
    settle();
    EXPECT_TRUE(qobject_cast<ConnectionPage *>(pane(0)->page()));

    // Live in pane 1 while pane 0 shows the defaults: Connect focuses pane 1.
    connections->showInSplit(SidebarItem::session(s.id));
    connections->focusPane(0);
    connections->show(SidebarItem::defaults());
    settle();
    // Pane 0 is active at this point, so the move to pane 1 further down can only come from
    // openSession.
    ASSERT_EQ(connections->activePane(), 0);
    pages->openSession(0, s.id);
    settle();
    EXPECT_EQ(connections->activePane(), 1);
    EXPECT_EQ(connections->items().size(), 1) << "no second connection";

    // Ended for good (the shell exited, no reconnect): a second connection here.
    c->sendText(qs("exit"), true);
    // The shell is a process of its own and exits in its own time, so the end is waited for; a
    // single settle could be too short.
    ASSERT_TRUE(waitUntil([&] { return c->ended().has_value(); }));
    settle();
    auto *ended = qobject_cast<ConnectionPage *>(pane(1)->page());
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->banner());
    connections->focusPane(0);
    pages->openSession(0, s.id);
    settle();
    // The ended connection stays in the list and in pane 1, so the count goes to two and the new
    // one is last.
    ASSERT_EQ(connections->items().size(), 2);
    EXPECT_NE(connections->items().last(), c);
    EXPECT_FALSE(connections->items().last()->ended());
}

TEST_F(DetailPagesTest, SavedSettingsKeepsTheEditModeAndTheShellBannerRestarts) {
    useLocalShells();
    const SavedSession s = add("shell", localShell());
    makePages(QSize(1100, 700));
    pages->openSession(0, s.id);
    settle();
    auto *page = qobject_cast<ConnectionPage *>(pane(0)->page());
    ASSERT_TRUE(page);
    QPointer<TerminalController> c = page->controller();
    // The title part is the last piece of the shell's path: "/bin/sh" gives "sh".
    EXPECT_EQ(page->header()->subtitle(), qs("sh \u00B7 LOCAL"));
    EXPECT_FALSE(page->button(qs("filesTab"))) << "no Files tab for a local shell";
    EXPECT_EQ(ConnectionPage::focusedController(), c) << "the page publishes its controller";

    // The session menu's "Saved Settings": the session page, kept after the turn.
    emit page->sessionMenu()->aboutToShow();
    // aboutToShow is emitted by hand, so the menu can prepare its entries without a popup opening.
    // The action is then looked up by its text.
    QAction *saved = nullptr;
    for (QAction *a : page->sessionMenu()->actions())
        if (a->text() == qs("Saved Settings"))
            saved = a;
    ASSERT_TRUE(saved);
    EXPECT_EQ(page->sessionMenu()->actions().last(), saved);
    saved->trigger();
    settle();
    EXPECT_EQ(pages->editingSession(0), s.id);
    ASSERT_TRUE(qobject_cast<SessionPage *>(pane(0)->page()));
    qobject_cast<SessionPage *>(pane(0)->page())->actionButton()->click();
    settle();
    // The session page took the place of the earlier connection page, so the old pointer must not
    // be used. The controller in c lived through the change.
    page = qobject_cast<ConnectionPage *>(pane(0)->page());
    ASSERT_TRUE(page);

    // exit: "Shell exited", "Exit code 0"; "New Shell" starts it again.
    c->sendText(qs("exit"), true);
    ASSERT_TRUE(waitUntil([&] { return page->banner() != nullptr; }));
    const auto labels = page->banner()->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *l : labels)
        texts << l->text();
    EXPECT_TRUE(texts.contains(qs("Shell exited"))) << texts.join(qs("|")).toStdString();
    EXPECT_TRUE(texts.contains(qs("Exit code 0"))) << texts.join(qs("|")).toStdString();
    ASSERT_EQ(page->banner()->reconnectButton()->text(), qs("New Shell"));
    EXPECT_FALSE(page->findChild<QPushButton *>(qs("disconnectButton"))->isVisible());
    saveWidgetPicture(*window, qs("connection-local-ended-light"));
    page->banner()->reconnectButton()->click();
    // The same controller loses its ended state: "New Shell" restarts this connection in place,
    // while Connect on an ended session opens a second one.
    ASSERT_TRUE(waitUntil([&] { return !c->ended() && !page->banner(); }));
    EXPECT_TRUE(page->findChild<QPushButton *>(qs("disconnectButton"))->isVisible());
}

TEST_F(DetailPagesTest, SnippetsOpenThePickerThatSendsToThisShell) {
    useLocalShells();
    SnippetLibrary snippets(*prefs);
    snippets.load();
    Snippet exit3;
    exit3.id = QUuid::createUuid();
    exit3.name = qs("leave");
    exit3.text = qs("exit 3");
    // The copy that add returns is kept, as the picker is later asked about the snippet as the
    // library holds it.
    exit3 = snippets.add(exit3);
    // A guarded pointer, because the picker may be deleted when its session ends.
    QPointer<QWidget> shown;
    DetailPageHooks hooks;
    // The hook holds snippets and shown by reference, so it may run only while this test body
    // does.
    hooks.snippetPicker = [&](TerminalController *controller, QWidget *anchor) -> QWidget * {
        auto *picker = SnippetPickerView::forPane(snippets, lib.get(), controller, anchor);
        picker->popUpBelow(anchor);
        shown = picker;
        return picker;
    };
    const SavedSession s = add("shell", localShell());
    makePages(QSize(1000, 680), std::move(hooks));
    pages->openSession(0, s.id);
    settle();
    auto *page = qobject_cast<ConnectionPage *>(pane(0)->page());
    ASSERT_TRUE(page);
    QPointer<TerminalController> c = page->controller();
    QToolButton *button = page->button(qs("snippetsButton"));
    button->click();
    settle();
    auto *picker = qobject_cast<SnippetPickerView *>(shown.data());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->windowFlags() & Qt::Popup);
    // The button's lower edge is turned into screen coordinates, as a popup's geometry is in
    // those, with one pixel of slack. A button 28 high at y 50 ends at 78, so the picker may start
    // at 77 or lower.
    EXPECT_GE(picker->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y() - 1) << "below the button";
    EXPECT_TRUE(picker->canSend());
    EXPECT_EQ(picker->context().sessionID, s.id);
    ASSERT_TRUE(picker->isShown(exit3));
    saveWidgetPicture(*picker, qs("connection-snippets-light"));
    picker->sendSnippet(exit3, true);
    ASSERT_TRUE(waitUntil([&] { return c->ended().has_value(); }));
    // A plain exit gives 0, so status 3 shows that the snippet's own text reached the shell.
    EXPECT_EQ(c->ended()->exitCode, 3) << "the snippet ran in this shell";
    // picker is a raw pointer to the widget that shown watches, so it may be used only while shown
    // is not null.
    if (shown) {
        EXPECT_FALSE(picker->canSend()) << "an ended session takes no input";
    }
}

TEST_F(DetailPagesTest, DuplicateAfterChangeSettingsKeepsTheChange) {
    useLocalShells();
    // A small editor over the sheet's own copy, as the settings editor is.
    static ChangeSettingsEditorContext editing;
    // The lambda captures nothing, and can reach editing only because that is static. Through it
    // the test gets hold of the sheet's settings binding.
    registerChangeSettingsEditor([](const ChangeSettingsEditorContext &context, QWidget *parent) -> QWidget * {
        editing = context;
        // An empty widget is enough for the sheet, since the change is made through the binding
        // and not by typing.
        return new QWidget(parent);
    });
    const SavedSession s = add("shell", localShell());
    makePages();
    pages->openSession(0, s.id);
    settle();
    auto *page = qobject_cast<ConnectionPage *>(pane(0)->page());
    ASSERT_TRUE(page);
    QPointer<TerminalController> first = page->controller();
    // Returns false when the menu has no such entry, so the assertion fails at the caller. It
    // returns right after the trigger and does not go back to the action list, which the action
    // may have changed.
    const auto trigger = [&](const char *text) {
        emit page->sessionMenu()->aboutToShow();
        for (QAction *a : page->sessionMenu()->actions())
            if (a->text() == qs(text)) {
                a->trigger();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(trigger("Change Settings"));
    settle();
    auto *sheet = window->findChild<ChangeSettingsSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The whole map is read, changed and written back, so the other settings stay as they were.
    // The sheet's Apply button then carries the change to the running connection.
    SettingsMap changed = editing.settings.get();
    changed.insert(qs("TerminalType"), qs("vt220"));
    editing.settings.set(changed);
    sheet->applyButton()->click();
    settle();
    EXPECT_EQ(first->settings().value(qs("TerminalType")), qs("vt220"));
    EXPECT_FALSE(lib->session(s.id)->settings.contains(qs("TerminalType"))) << "the saved session is untouched";

    ASSERT_TRUE(trigger("Duplicate Session"));
    settle();
    ASSERT_EQ(connections->items().size(), 2);
    TerminalController *copy = connections->items().last();
    EXPECT_NE(copy, first);
    // The copy is a connection of its own with a new id, yet belongs to the same saved session and
    // keeps the title.
    EXPECT_NE(copy->request().id, first->request().id);
    EXPECT_EQ(copy->request().sessionID, s.id);
    EXPECT_EQ(copy->request().title, first->request().title);
    // The change has to be in the request the copy was opened with, not just in its current
    // settings. A copy made from the saved session would lack it, as the library never received
    // it.
    EXPECT_EQ(copy->request().settings.value(qs("TerminalType")), qs("vt220"));
    EXPECT_EQ(copy->settings().value(qs("TerminalType")), qs("vt220"));
    // The editor is registered for the whole process, so it is taken out again before other tests
    // run.
    registerChangeSettingsEditor(nullptr);
}

// --- the session page ---------------------------------------------------------------

TEST_F(DetailPagesTest, SessionPageSavesNameAndFolderAsTypedAndKeepsFocus) {
    SettingsMap settings = ssh("db.example.net");
    const SavedSession jump = add("bastion", ssh("bastion.example"), "Infra");
    settings.insert(qs("Vendrel.JumpSession"), jump.idText());
    SavedSession s = make("db", settings, "Production");
    s = lib->save(s);
    lib->setClock([] { return Timestamp::now(); });
    prefs->setValue("settingsNavCategory", qs("general"));
    makePages();
    connections->show(SidebarItem::session(s.id));
    settle();
    auto *page = qobject_cast<SessionPage *>(pane(0)->page());
    ASSERT_TRUE(page);
    // Only the start is compared, as the words after "saved" depend on the time.
    EXPECT_TRUE(page->scaffold()->header()->subtitle().startsWith(
        qs("db.example.net \u00B7 SSH \u00B7 port 22 \u00B7 via bastion \u00B7 saved ")))
        << page->scaffold()->header()->subtitle().toStdString();

    auto *name = page->findChild<QLineEdit *>(qs("sessionName"));
    ASSERT_TRUE(name);
    name->setFocus();
    // With all of "db" selected the first key replaces it, so the name ends as "pg" and the cursor
    // stands at 2.
    name->selectAll();
    QTest::keyClicks(name, qs("pg"));
    settle();
    EXPECT_EQ(lib->session(s.id)->name, qs("pg"));
    // Typing saves the session, and the pane hears of that change as of one made elsewhere. It has
    // to keep the page, because a new one would lose the focus and the cursor.
    EXPECT_EQ(pane(0)->page(), page) << "no rebuild while typing";
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->cursorPosition(), 2);
    auto *folder = page->findChild<QLineEdit *>(qs("sessionFolder"));
    EXPECT_EQ(folder->placeholderText(), qs("None"));
    folder->setFocus();
    // The cursor goes to the end without selecting, so the "2" is added to "Production" instead of
    // replacing it. The save is checked without a settle, as it happens on the keystroke.
    folder->end(false);
    QTest::keyClicks(folder, qs("2"));
    EXPECT_EQ(lib->session(s.id)->folder, qs("Production2"));
    EXPECT_TRUE(page->findChild<QToolButton *>(qs("existingFolders"))) << "Infra is offered";

    // A late edit after the session was deleted does not bring it back (a
    // page of its own: the pane's page gives way to the placeholder).
    SessionPage loose(*pages, 0, *lib->session(s.id), nullptr);
    auto *looseFolder = loose.findChild<QLineEdit *>(qs("sessionFolder"));
    ASSERT_TRUE(looseFolder);
    const QUuid id = s.id;
    lib->deleteSession(id);
    ASSERT_FALSE(lib->session(id));
    settle();
    EXPECT_TRUE(qobject_cast<PanePlaceholder *>(pane(0)->page()));
    QTest::keyClicks(looseFolder, qs("x"));
    EXPECT_FALSE(lib->session(id));
}

TEST_F(DetailPagesTest, DefaultSettingsPageWritesTheDefaults) {
    makePages();
    connections->show(SidebarItem::defaults());
    settle();
    // For the defaults the pane's page is the scaffold itself, whereas a session page holds its
    // scaffold inside.
    auto *scaffold = qobject_cast<DetailScaffold *>(pane(0)->page());
    ASSERT_TRUE(scaffold);
    EXPECT_EQ(scaffold->header()->title(), qs("Default Settings"));
    EXPECT_EQ(scaffold->header()->subtitle(), qs("Every saved session starts from these settings."));
}

// At a 900-wide window every settings page fits beside the two sidebars:
// what cannot stand side by side stacks, and no page scrolls sideways.
// Each page once (by its id), over the protocols that bring pages of their
// own, and the default-settings page's extra one.
TEST_F(DetailPagesTest, EverySettingsPageFitsAt900WideWithoutScrollingSideways) {
    const SavedSession jump = add("bastion", ssh("bastion.example"), "Infra");
    SettingsMap sshSettings = ssh("db.example.net");
    sshSettings.insert(qs("Vendrel.JumpSession"), jump.idText());
    const struct {
        const char *name;
        SettingsMap settings;
    } sessions[] = {
        {"ssh", sshSettings},
        {"telnet", {{qs("Protocol"), qs("telnet")}, {qs("HostName"), qs("old.example")}}},
        {"rlogin", {{qs("Protocol"), qs("rlogin")}, {qs("HostName"), qs("older.example")}}},
        {"serial", {{qs("Protocol"), qs("serial")}}},
        {"local", localShell()},
    };
    makePages(QSize(900, 640));
    // Shared by all the sessions and the defaults. A page id that several protocols have in common
    // is measured once, under the first that brings it, which keeps the run short.
    QSet<QString> seen;
    auto everyPage = [&](const QString &where) {
        auto *nav = pane(0)->page()->findChild<SettingsNavLayout *>();
        // An assertion that fails here leaves only the lambda, so the outer loop goes on with the
        // next session.
        ASSERT_TRUE(nav) << where.toStdString();
        EXPECT_FALSE(nav->isRail()) << where.toStdString();
        for (const SettingsNavItem &item : nav->items()) {
            if (seen.contains(item.id))
                continue;
            seen.insert(item.id);
            nav->choose(item.id);
            settle();
            ASSERT_TRUE(nav->content()) << item.id.toStdString();
            QScrollArea *area = nav->page();
            const std::string what = (where + qs(" ") + item.id).toStdString();
            // The minimum width is compared as well as the scroll bar, so a page squeezed below
            // what it needs fails too. A page that needs 560 pixels in a viewport of 520 fails,
            // whatever its scroll bar says.
            EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width()) << what;
            EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << what;
            EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << what;
            saveWidgetPicture(*window, qs("settings-900-") + item.id);
        }
    };
    for (const auto &c : sessions) {
        const SavedSession s = lib->save(make(c.name, c.settings, "Wide"));
        connections->show(SidebarItem::session(s.id));
        settle();
        ASSERT_TRUE(qobject_cast<SessionPage *>(pane(0)->page())) << c.name;
        everyPage(qs(c.name));
    }
    connections->show(SidebarItem::defaults());
    settle();
    everyPage(qs("defaults"));
    EXPECT_TRUE(seen.contains(qs("session")));
    // Guards against a loop that visited next to nothing and so found no page too wide.
    EXPECT_GT(seen.size(), 25);
}

TEST_F(DetailPagesTest, ImportCommandReadsTheUsersConfig) {
    put(QDir::homePath() + qs("/.ssh/config"), "Host one\n HostName one.example\nHost two\n HostName two.example\n");
    makePages();
    window->importSSHConfig();
    settle();
    ASSERT_EQ(window->findChildren<SSHConfigImportSheet *>().size(), 1) << "one sheet per command";
    auto *sheet = window->findChild<SSHConfigImportSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->selected(), (QSet<QString>{qs("one"), qs("two")}));
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    // The sheet must be gone from the window's children, not just hidden, or the next command
    // would find two.
    EXPECT_FALSE(window->findChild<SSHConfigImportSheet *>()) << "Escape cancels";
    EXPECT_TRUE(lib->sessions().isEmpty());
    QFile::remove(QDir::homePath() + qs("/.ssh/config"));
}

TEST_F(DetailPagesTest, PicturesLightAndDark) {
    const SavedSession jump = add("bastion", ssh("bastion.example"), "Infra");
    SettingsMap settings = ssh("db.example.net");
    settings.insert(qs("UserName"), qs("deploy"));
    settings.insert(qs("Vendrel.JumpSession"), jump.idText());
    const SavedSession s = lib->save(make("database", settings, "Production"));
    prefs->setValue("settingsNavCategory", qs("general"));
    makePages(QSize(1100, 760));
    connections->show(SidebarItem::session(s.id));
    settle();
    // The jump picker is as wide as its cell.
    auto *jumpPicker = window->findChild<QWidget *>(qs("jumpPicker"));
    ASSERT_TRUE(jumpPicker);
    // The picker has to fill its parent; the width of 200 below rules out that both have merely
    // shrunk together.
    EXPECT_EQ(jumpPicker->width(), jumpPicker->parentWidget()->width());
    EXPECT_GT(jumpPicker->width(), 200);
    for (bool dark : {false, true}) {
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        settle();
        const QString suffix = dark ? qs("-dark") : qs("-light");
        const QString path = saveWidgetPicture(*window, qs("session-page") + suffix);
        // The saved file is read back, and more than 20 colours show that something was painted
        // and not just a plain background.
        EXPECT_GT(distinctColours(QImage(path)), 20);
    }
    // An SSH connection that ended with the helper's text.
    TerminalController *c = connections->open({QUuid::createUuid(), s.id, qs("database"), settings});
    settle();
    // No process runs in this test: the newest backend belongs to the connection just opened, and
    // the emitted event ends it with a fixed text. The settle before it lets the opening finish
    // first.
    backends.last()->emitEvent(ExitEvent{-1, qs("Network error: Connection refused")});
    settle();
    auto *page = qobject_cast<ConnectionPage *>(pane(0)->page());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->header()->subtitle(), qs("db.example.net \u00B7 SSH \u00B7 via bastion"));
    ASSERT_TRUE(c->ended());
    for (bool dark : {false, true}) {
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        settle();
        saveWidgetPicture(*window, qs("connection-ssh-ended") + (dark ? qs("-dark") : qs("-light")));
    }
    // Titles only where each one fits whole, with room for the header's
    // title beside the toolbar (at 900 the page is wider than the compact
    // width, yet too narrow for the titles in this font).
    for (int w : {900, 1000, 1200, 1600}) {
        window->resize(w, 600);
        settle();
        // The title may be shortened to something like "dat…", so its label is known by the first
        // three letters. If none is found the width stays 0 and the check fails.
        int titleWidth = 0;
        for (QLabel *l : page->header()->findChildren<QLabel *>())
            if (l->text().startsWith(qs("dat")))
                titleWidth = l->width();
        EXPECT_GT(titleWidth, 40) << w;
        // A compact toolbar shows symbols without titles, so there is no title to measure.
        if (page->compact())
            continue;
        for (QToolButton *b : page->findChild<QWidget *>(qs("connectionToolbar"))->findChildren<QToolButton *>())
            EXPECT_GE(b->width(), b->sizeHint().width()) << w << " " << b->text().toStdString();
    }
    window->resize(1600, 600);
    settle();
    EXPECT_FALSE(page->compact());
    window->resize(700, 600);
    settle();
    EXPECT_TRUE(page->compact());
    settle();
    // The title stays, cut to the room the symbol-only toolbar leaves.
    QStringList shown;
    for (QLabel *l : page->header()->findChildren<QLabel *>())
        shown << l->text();
    // Either the whole title or a shortened one that still holds "dat" will do.
    EXPECT_TRUE(shown.contains(qs("database")) || shown.filter(qs("dat")).size() > 0) << shown.join(qs("|")).toStdString();
    // The appearance loop above ended on dark, hence the picture's name.
    saveWidgetPicture(*page, qs("connection-compact-dark"));
}

// A message that wraps is shown whole, however narrow the pane.
TEST(PanePlaceholderLook, AWrappedMessageGetsTheHeightOfItsLines) {
    for (int width : {260, 420, 640}) {
        PanePlaceholder p(qs("No Session Selected"),
                          qs("Select a saved session, or type a host into Quick connect, to open it here."));
        p.resize(width, 400);
        // The label gets its real size only once the widget is shown and its events have run, so
        // both come before measuring.
        p.show();
        QApplication::processEvents();
        auto *m = p.findChild<QLabel *>(qs("placeholderMessage"));
        ASSERT_TRUE(m);
        // The height needed is worked out for the width the label really got. In a narrower pane
        // the text wraps into more lines, and a label kept at one line's height would fail.
        EXPECT_GE(m->height(), m->heightForWidth(m->width())) << width;
        saveWidgetPicture(p, qs("placeholder-%1").arg(width));
    }
}

} // namespace
} // namespace vendrel::test
