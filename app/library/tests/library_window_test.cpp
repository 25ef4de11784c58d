// The library window offscreen: quick connect, New Folder, delete with its
// question, moving sessions between folders, the monitor switch, opening a
// saved session, the split fraction, the error alert, sync on unlock, the
// search shortcut, context menus and pictures in light and dark.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QDir>
#include <QToolButton>

#include "app/library/detail_scaffold.h"
#include "app/library/library_panes.h"
#include "app/library/sidebar_delegate.h"
#include "app/library/sidebar_fields.h"
#include "app/library/tests/window_fixture.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

// Found by object name on each call, so the window must exist first and must keep the name
// "sidebarQuickConnect".
QLineEdit *quickField(LibraryWindow &w) {
    return w.findChild<SidebarQuickConnect *>(QStringLiteral("sidebarQuickConnect"))->edit();
}
QLineEdit *searchField(LibraryWindow &w) {
    return w.findChild<SidebarSearchField *>(QStringLiteral("sidebarSearch"))->edit();
}

} // namespace

using LibraryWindowTest = WindowFixture;

// Each bad text goes through the same round: Return brings up the hint, typing leaves it, and a
// press in the list takes it away. The next text therefore starts with no hint showing, and the
// EXPECT after Return proves a new one.
TEST_F(LibraryWindowTest, QuickConnectReportsBadTextAndOpensGoodText) {
    LibraryWindow &w = makeWindow();
    // In turn: nothing, blanks alone, a user without a host, a port above 65535, and a blank
    // inside the host.
    for (const char *bad : {"", "   ", "alice@", "host:99999", "two words"}) {
        quickField(w)->setText(qs(bad));
        QTest::keyClick(quickField(w), Qt::Key_Return);
        EXPECT_TRUE(w.quickConnectHintShown()) << "\"" << bad << "\"";
        auto *hint = w.findChild<QLabel *>(QStringLiteral("quickConnectHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), qs("Enter a host as host, user@host or user@host:port."));
        // Compared in global coordinates, because the hint and the field need not share a parent.
        // The field's height as y is the first row below it, so a hint that starts exactly there
        // passes.
        EXPECT_GE(hint->mapToGlobal(QPoint(0, 0)).y(), quickField(w)->mapToGlobal(QPoint(0, quickField(w)->height())).y())
            << "below the field";
        EXPECT_EQ(w.quickConnectText(), qs(bad)) << "the text is kept";
        EXPECT_TRUE(connections->items().isEmpty());
        // The key goes in at the cursor, which setText leaves at the end. "alice@" becomes
        // "alice@x", which has a host, yet the hint stays because nothing has been submitted
        // again.
        QTest::keyClick(quickField(w), Qt::Key_X);
        EXPECT_TRUE(w.quickConnectHintShown()) << "typing keeps it";
        EXPECT_EQ(w.quickConnectText(), qs(bad) + qs("x")) << "the field keeps the keyboard";
        // Item views take mouse events on their viewport, so the press is sent there and not to
        // the list itself.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        settle();
        EXPECT_FALSE(w.quickConnectHintShown()) << "a press elsewhere dismisses it";
    }

    // With pane 1 active, the check on paneSelection()[1] below can tell "the active pane" from
    // "always the first pane".
    connections->showInSplit(SidebarItem::defaults()); // pane 1 active
    quickField(w)->setText(qs("\talice@example.test:2222 "));
    QTest::keyClick(quickField(w), Qt::Key_Return);
    ASSERT_EQ(connections->items().size(), 1);
    TerminalController *c = connections->items().first();
    EXPECT_EQ(c->request().title, qs("alice@example.test"));
    // A typed target belongs to no saved session, so the request carries no session id.
    EXPECT_FALSE(c->request().sessionID.has_value());
    EXPECT_EQ(c->request().settings.value(QStringLiteral("PortNumber")), qs("2222"));
    EXPECT_EQ(connections->paneSelection()[1], SidebarItem::connection(c->request().id)) << "the active pane";
    EXPECT_EQ(w.quickConnectText(), QString());
    EXPECT_FALSE(w.quickConnectHintShown());
}

// The folder is closed before the dialog opens, so finding it open afterwards shows that creating
// in it expanded it. Using a name that already exists also shows that no second "Ops" is made.
TEST_F(LibraryWindowTest, NewFolderCreatesAnExpandedSessionInTheTrimmedName) {
    const SavedSession old = add("old", {}, "Ops");
    LibraryWindow &w = makeWindow();
    w.toggleFolder(qs("Ops"));
    ASSERT_TRUE(w.collapsedFolders().contains(qs("Ops")));

    w.newFolder();
    // A QPointer, because closing may delete the dialog while events are processed. The check
    // after the click accepts both outcomes, deleted or merely hidden.
    QPointer<QDialog> dialog = w.findChild<QDialog *>(QStringLiteral("newFolderDialog"));
    ASSERT_NE(dialog, nullptr);
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("folderName"));
    auto *create = dialog->findChild<QPushButton *>(QStringLiteral("createFolder"));
    EXPECT_EQ(name->placeholderText(), qs("Folder name"));
    // Blanks and tabs alone leave the button disabled, but a line feed counts as a name. " Ops "
    // has to come last: it stays in the field and is what the click on the button submits.
    for (const auto &[text, enabled] : {std::pair{"", false}, {" \t ", false}, {"\n", true}, {" Ops ", true}}) {
        name->setText(qs(text));
        EXPECT_EQ(create->isEnabled(), enabled) << "\"" << text << "\"";
    }
    saveWidgetPicture(*dialog, QStringLiteral("new-folder"));
    create->click();
    settle();
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    ASSERT_EQ(lib->sessions().size(), 2);
    // The order of sessions() is not relied on: whichever of the two does not have the old id is
    // the new one.
    const SavedSession made = lib->sessions().last().id == old.id ? lib->sessions().first() : lib->sessions().last();
    EXPECT_EQ(made.name, qs("New Session"));
    EXPECT_EQ(made.folder, qs("Ops")) << "an existing folder is joined";
    EXPECT_FALSE(made.appSettings.has_value());
    EXPECT_FALSE(w.collapsedFolders().contains(qs("Ops")));
    EXPECT_EQ(w.currentSelection(), SidebarItem::session(made.id));
    EXPECT_GE(rowOf(sessionKey(made.id)), 0) << "listed under its open folder";

    // Called directly, this bypasses the dialog and its disabled button, so createFolder must
    // refuse a blank name by itself.
    w.createFolder(qs(" \t"));
    EXPECT_EQ(lib->sessions().size(), 2) << "a blank name makes nothing";
}

// The folder comes from what the active pane shows: a session hands on its own folder, while the
// defaults page has none to give and the new session ends up outside any folder.
TEST_F(LibraryWindowTest, NewSessionJoinsTheActiveSessionsFolder) {
    const SavedSession web = add("web", {}, "Prod");
    LibraryWindow &w = makeWindow();
    connections->show(SidebarItem::session(web.id));
    w.newSession();
    ASSERT_EQ(lib->sessions().size(), 2);
    const auto item = w.currentSelection();
    // The id must differ from web's, which proves that the selection moved on to the new session.
    // The assertion also guards the dereferences of the optional below.
    ASSERT_TRUE(item && item->kind == SidebarItem::Kind::session && item->id != web.id);
    EXPECT_EQ(lib->session(item->id)->folder, qs("Prod"));
    connections->show(SidebarItem::defaults());
    w.newSession();
    EXPECT_EQ(lib->session(w.currentSelection()->id)->folder, QString());
}

// The persisted counter follows the library through the whole test: 0 after Cancel, 1 after the
// confirmed deletion, 2 after the direct one. A callback on a refused or repeated deletion would
// shift the later numbers.
TEST_F(LibraryWindowTest, DeleteAsksFirstAndKeepsConnectionsOpen) {
    const SavedSession lone = add("lone", ssh("a.example"));
    const SavedSession busy = add("busy", ssh("b.example"));
    LibraryWindow &w = makeWindow();
    int persisted = 0;
    lib->onPersisted = [&persisted] { ++persisted; };

    // Null while the window has no such child, so the assertions on it tell whether a question was
    // asked at all.
    const auto question = [&w] { return w.findChild<QMessageBox *>(QStringLiteral("deleteQuestion")); };
    // The Delete key on the list asks; Cancel is the default and keeps it.
    connections->show(SidebarItem::session(lone.id));
    list()->setFocus();
    // The key acts on the selected session, which is why lone is shown before the list gets the
    // focus.
    QTest::keyClick(list(), Qt::Key_Delete);
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->text(), qs("Delete “lone”?"));
    EXPECT_EQ(question()->defaultButton()->text(), qs("Cancel"));
    saveWidgetPicture(*question(), QStringLiteral("delete-question"));
    question()->defaultButton()->click();
    settle();
    EXPECT_TRUE(lib->session(lone.id).has_value());
    EXPECT_EQ(persisted, 0);

    w.deleteSelected();
    ASSERT_NE(question(), nullptr);
    // Deleting is not the default button, so it has to be found by its object name.
    question()->findChild<QPushButton *>(QStringLiteral("confirmDelete"))->click();
    settle();
    EXPECT_FALSE(lib->session(lone.id).has_value());
    // The session must be gone from the disk as well as from memory. Its file is named after
    // idText(), the same spelling that drags carry.
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/sessions/") + lone.idText() + QStringLiteral(".json")));
    EXPECT_EQ(w.currentSelection(), std::nullopt) << "the pane had no connection: it is empty";
    EXPECT_EQ(persisted, 1);

    // With a connection the pane goes on showing it, detached.
    w.openSession(busy.id);
    ASSERT_EQ(connections->items().size(), 1);
    TerminalController *c = connections->items().first();
    // This deletes without asking. The controller stays the same object and only loses its session
    // id, so the pane's selection changes from the session to the connection.
    w.deleteSessionNow(busy.id);
    EXPECT_EQ(connections->items().size(), 1);
    EXPECT_FALSE(c->request().sessionID.has_value());
    EXPECT_EQ(w.currentSelection(), SidebarItem::connection(c->request().id));
    EXPECT_EQ(persisted, 2);
    EXPECT_GE(rowOf(QStringLiteral("connection:") + c->request().id.toString()), 0) << "now under CONNECTIONS";
}

TEST_F(LibraryWindowTest, DeleteFailureShowsTheErrorAlert) {
    const SavedSession s = add("locked", ssh("c.example"));
    LibraryWindow &w = makeWindow();
    int persisted = 0;
    lib->onPersisted = [&persisted] { ++persisted; };
    // The session's file replaced by a folder with something in it: its
    // removal fails whoever runs the test.
    const QString file = root() + QStringLiteral("/sessions/") + s.idText() + QStringLiteral(".json");
    // The file has to go first, since mkpath cannot make a folder where a file stands. It then
    // creates both the folder named like the file and "keep" inside it, and a folder that is not
    // empty cannot be removed as a file.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/keep")));
    w.deleteSessionNow(s.id);
    ASSERT_TRUE(lib->lastError().has_value());
    // A failed removal must not be announced as persisted; the error is the only thing reported.
    EXPECT_EQ(persisted, 0);
    auto *alert = w.findChild<QMessageBox *>(QStringLiteral("errorAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), qs("Error"));
    // The alert repeats the library's own message, so a change of wording there needs no change
    // here.
    EXPECT_EQ(alert->text(), *lib->lastError());
    saveWidgetPicture(*alert, QStringLiteral("error-alert"));
    alert->button(QMessageBox::Ok)->click();
    settle();
    EXPECT_FALSE(lib->lastError().has_value()) << "OK clears it";
}

// A drop is given as text and a folder name. It is taken only if the text is the bare id of a
// known session, in either case, and the folder differs from the present one.
TEST_F(LibraryWindowTest, MovingASessionFollowsTheDropRules) {
    const SavedSession s = add("web", {}, "A");
    LibraryWindow &w = makeWindow();
    const QString upper = s.idText();
    const struct {
        QString text;
        const char *folder;
        bool taken;
        const char *after;
    } cases[] = {
        {qs("not a uuid"), "B", false, "A"},
        {QStringLiteral("{") + upper + QStringLiteral("}"), "B", false, "A"},
        {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), "B", false, "A"},
        {upper, "A", false, "A"},
        {upper, "B", true, "B"},
        {upper.toLower(), "", true, ""},
    };
    // The cases share one session, so their order matters. The first four leave it in "A", the
    // fifth moves it to "B", and the sixth takes it from "B" to no folder. A case put in between
    // must fit the folder left by the one before.
    for (const auto &c : cases) {
        // Read anew for each case, because a move that was taken may have changed it. It is
        // compared only after a refusal.
        const auto before = lib->session(s.id)->savedAt;
        EXPECT_EQ(w.moveSession(c.text, qs(c.folder)), c.taken) << c.text.toStdString() << " -> " << c.folder;
        EXPECT_EQ(lib->session(s.id)->folder, qs(c.after));
        if (!c.taken) {
            EXPECT_EQ(lib->session(s.id)->savedAt, before) << "a refusal writes nothing";
        }
    }
}

// Hovering does two things: the highlight comes at once, the opening only after a delay. Leaving
// must end the highlight and also cancel the delay, which the second half checks.
TEST_F(LibraryWindowTest, CollapsedFolderSpringsOpenUnderAHoveringDrag) {
    add("x", {}, "F");
    LibraryWindow &w = makeWindow();
    w.toggleFolder(qs("F"));
    w.dropTargeted(qs("F"), true);
    EXPECT_EQ(w.dropTargetFolder(), qs("F"));
    EXPECT_TRUE(rows()[rowOf(qs("folder:F"))].dropTarget);
    EXPECT_TRUE(w.collapsedFolders().contains(qs("F"))) << "not at once";
    // The limit is generous so that a slow machine does not fail the test; the wait ends as soon
    // as the folder is open.
    EXPECT_TRUE(waitUntil([&] { return !w.collapsedFolders().contains(qs("F")); }, 5000));

    // A drag that leaves before the delay leaves the folder closed.
    w.toggleFolder(qs("F"));
    w.dropTargeted(qs("F"), true);
    w.dropTargeted(qs("F"), false);
    // Waits 300 ms longer than the delay, so an opening that had not been cancelled would have
    // happened by now.
    QTest::qWait(LibraryWindow::kSpringOpenMs + 300);
    EXPECT_TRUE(w.collapsedFolders().contains(qs("F")));
    EXPECT_FALSE(rows()[rowOf(qs("folder:F"))].dropTarget);
}

TEST_F(LibraryWindowTest, ToggleMonitorAndContextMenus) {
    const SavedSession plain = add("plain", ssh("p.example"));
    const SavedSession serial = add("serial", {{QStringLiteral("Protocol"), QStringLiteral("serial")}});
    LibraryWindow &w = makeWindow();
    w.toggleMonitor(plain.id);
    const auto app = lib->session(plain.id)->appSettings;
    ASSERT_TRUE(app.has_value());
    // Compared as a whole struct, so the test also fails if a default of MonitorConfig other than
    // enabled changes.
    MonitorConfig expected;
    expected.enabled = true;
    EXPECT_EQ(app->monitor, expected) << "on, 60 s, CPU, memory and disk, disk path /";
    EXPECT_TRUE(app->tags.isEmpty());
    // The second toggle flips the flag but keeps appSettings, which the next line dereferences
    // without a check.
    w.toggleMonitor(plain.id);
    EXPECT_FALSE(lib->session(plain.id)->appSettings->monitor.enabled);

    // Builds the menu for a row without showing it, so no popup waits for input. The caller owns
    // the menu, hence the unique_ptr. Separators become "-", and a row without a menu gives an
    // empty list.
    const auto texts = [&](const QString &key) {
        std::unique_ptr<QMenu> menu(list()->contextMenuFor(rowOf(key), nullptr));
        QStringList out;
        if (menu)
            for (QAction *a : menu->actions())
                out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    // The connection is what adds "Disconnect" to this menu. The serial session is examined before
    // it is opened, so its menu lacks that entry, and it offers no monitor either.
    w.openSession(plain.id);
    EXPECT_EQ(texts(sessionKey(plain.id)), (QStringList{qs("Open"), qs("Open in New Pane"), qs("Disconnect"),
                                                         qs("Duplicate"), qs("-"), qs("Enable monitor"), qs("-"),
                                                         qs("Delete")}));
    EXPECT_EQ(texts(sessionKey(serial.id)),
              (QStringList{qs("Open"), qs("Open in New Pane"), qs("Duplicate"), qs("-"), qs("Delete")}));
    w.openSession(serial.id);
    ASSERT_EQ(connections->items().size(), 2);
    // Opened on the connections directly, this gives plain a second connection beside the one from
    // openSession. It has a row of its own, whose menu has no entries for editing or deleting a
    // session.
    connections->open(ConnectionRequest{QUuid::createUuid(), plain.id, qs("second"), ssh("p.example")});
    const QString second = QStringLiteral("connection:") + connections->items().last()->request().id.toString();
    EXPECT_EQ(texts(second), (QStringList{qs("Open in New Pane"), qs("Disconnect")}));
    EXPECT_TRUE(texts(QStringLiteral("folders")).isEmpty());

    // Both of plain's connections must go, not just the one its session row stands for. The serial
    // session's connection may remain, so the loop looks at session ids and not at the count.
    w.disconnectSession(plain.id);
    for (TerminalController *c : connections->items())
        EXPECT_NE(c->request().sessionID, std::optional<QUuid>(plain.id)) << "every connection of it closed";
}

// The request's settings are put together from three sources: the saved defaults, the session's
// own values and its jump session. One value is checked for the defaults and one for the jump.
TEST_F(LibraryWindowTest, OpenSessionFocusesItsPaneOrOpensWithEffectiveSettings) {
    lib->saveDefaults({{QStringLiteral("TerminalType"), QStringLiteral("xterm-test")}});
    const SavedSession jump = add("Jump", ssh("jump.example"));
    SettingsMap via = ssh("inner.example");
    // The session stores the jump session's id. In the request it appears as ProxyHost, holding
    // the name that jumpFileName makes from that id.
    via.insert(QStringLiteral("Vendrel.JumpSession"), jump.idText());
    const SavedSession s = add("inner", via);
    LibraryWindow &w = makeWindow();
    EXPECT_EQ(rows()[rowOf(sessionKey(s.id))].host, qs("inner.example · via Jump"));

    w.openSession(s.id);
    ASSERT_EQ(connections->items().size(), 1);
    TerminalController *c = connections->items().first();
    EXPECT_EQ(c->request().title, qs("inner"));
    EXPECT_EQ(c->request().sessionID, std::optional<QUuid>(s.id));
    EXPECT_EQ(c->request().settings.value(QStringLiteral("TerminalType")), qs("xterm-test")) << "the defaults";
    EXPECT_EQ(c->request().settings.value(QStringLiteral("ProxyHost")), SessionLibrary::jumpFileName(jump.id))
        << "the jump host is applied";
    EXPECT_TRUE(rows()[rowOf(sessionKey(s.id))].live);

    // Shown in pane 1 of a visible split: pane 1 becomes active, nothing opens.
    connections->show(SidebarItem::defaults());
    connections->showInSplit(SidebarItem::session(s.id));
    // Pane 0 is made active on purpose, so that openSession has to move the activity to the pane
    // already showing the session. Pane 0 must keep the defaults page.
    connections->focusPane(0);
    w.openSession(s.id);
    EXPECT_EQ(connections->activePane(), 1);
    EXPECT_EQ(connections->items().size(), 1);
    EXPECT_EQ(connections->paneSelection()[0], SidebarItem::defaults());

    // Ended without a countdown: a new connection.
    backends.first()->emitEvent(ExitEvent{0, QString()});
    ASSERT_TRUE(waitUntil([c] { return c->ended().has_value(); }));
    w.openSession(s.id);
    EXPECT_EQ(connections->items().size(), 2);
    w.openSession(QUuid::createUuid());
    EXPECT_EQ(connections->items().size(), 2) << "an unknown session does nothing";
}

// The fraction is kept by the window and not read back from pane widths. That is why it survives
// hiding the second pane, when pane 0 fills the whole column.
TEST_F(LibraryWindowTest, SplitFractionIsClampedAndKeptWhileHidden) {
    LibraryWindow &w = makeWindow(QSize(1000, 600));
    connections->toggleSplit();
    settle();
    auto *detail = w.findChild<DetailColumn *>(QStringLiteral("libraryDetail"));
    ASSERT_TRUE(detail->splitVisible());
    SplitDivider *divider = detail->divider();
    EXPECT_EQ(divider->width(), 9);
    EXPECT_EQ(divider->cursor().shape(), Qt::SplitHCursor);
    // Pane widths are expected as a share of the column less one pixel, not less the divider's 9.
    // The tolerance of one pixel allows for rounding.
    const int d = detail->width() - 1;
    EXPECT_NEAR(detail->pane(0)->width(), d / 2.0, 1);

    // The move event is built by hand so that it reports the left button as held, which marks it
    // as a drag. Its own button is NoButton, as for any move. sendEvent delivers it at once,
    // before the release.
    const auto drag = [&](int dx) {
        const QPoint start(4, 50);
        QTest::mousePress(divider, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), divider->mapToGlobal(QPointF(start + QPoint(dx, 0))),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(divider, &move);
        QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(dx, 0));
    };
    drag(100);
    // The fraction grows by the distance over the column's full width: in a column 800 wide, 100
    // pixels would take 0.5 to 0.625.
    EXPECT_NEAR(w.splitFraction(), 0.5 + 100.0 / detail->width(), 1e-9);
    // Far beyond the column's edge, so the result is the upper limit. The drag after it goes 4000
    // pixels the other way, enough to reach the lower limit from 0.75.
    drag(2000);
    EXPECT_DOUBLE_EQ(w.splitFraction(), 0.75);
    EXPECT_NEAR(detail->pane(0)->width(), 0.75 * d, 1);
    saveWidgetPicture(w, QStringLiteral("split-75"));
    drag(-4000);
    EXPECT_DOUBLE_EQ(w.splitFraction(), 0.25);
    connections->toggleSplit();
    settle();
    EXPECT_FALSE(detail->splitVisible());
    EXPECT_EQ(detail->pane(0)->width(), detail->width());
    connections->toggleSplit();
    settle();
    EXPECT_DOUBLE_EQ(w.splitFraction(), 0.25) << "kept while hidden";
    EXPECT_NEAR(detail->pane(0)->width(), 0.25 * d, 1);
}

TEST_F(LibraryWindowTest, ErrorAlertShowsLastErrorAndUnlockSchedulesSync) {
    LibraryWindow &w = makeWindow();
    // The tags are there to show that the message is not read as rich text: Qt's automatic format
    // would turn "x" bold and hide the marks. File names in errors must appear as they are.
    lib->setLastError(qs("Cannot read <b>x</b>.json"));
    settle();
    auto *alert = w.findChild<QMessageBox *>(QStringLiteral("errorAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->text(), qs("Cannot read <b>x</b>.json"));
    alert->button(QMessageBox::Ok)->click();
    settle();
    EXPECT_FALSE(lib->lastError().has_value());

    lock->setLocked(true);
    EXPECT_TRUE(syncRequests.isEmpty()) << "locking does nothing";
    lock->setLocked(false);
    // One request with a delay of 0.0, caused by the change from locked to unlocked.
    EXPECT_EQ(syncRequests, (QList<double>{0.0}));
    // The switch is looked at when the unlock happens, so turning it off now suffices. The list
    // still holds the one earlier request.
    syncOn = false;
    lock->setLocked(true);
    lock->setLocked(false);
    EXPECT_EQ(syncRequests.size(), 1) << "sync off: nothing";
}

TEST_F(LibraryWindowTest, CtrlShiftKFocusesSearchAndToolbarAsks) {
    LibraryWindow &w = makeWindow();
    // The shortcut must work while another text field has the keyboard, so it is pressed from
    // there. Focus may arrive only once the window is active, hence the waits.
    quickField(w)->setFocus();
    ASSERT_TRUE(waitUntil([&] { return quickField(w)->hasFocus(); }));
    QTest::keyClick(quickField(w), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return searchField(w)->hasFocus(); }));
    EXPECT_EQ(searchField(w)->placeholderText(), qs("Search sessions"));

    // The window only announces these two requests through signals. The keys button also selects
    // the keys page, which is checked separately below.
    QSignalSpy settings(&w, &LibraryWindow::settingsRequested);
    QSignalSpy keys(&w, &LibraryWindow::sshKeysRequested);
    w.findChild<QToolButton *>(QStringLiteral("settingsButton"))->click();
    w.findChild<QToolButton *>(QStringLiteral("sshKeysButton"))->click();
    EXPECT_EQ(settings.size(), 1);
    EXPECT_EQ(keys.size(), 1);
    EXPECT_EQ(w.currentSelection(), SidebarItem::keys());
    auto *menu = w.findChild<QMenu *>(QStringLiteral("newSessionMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), qs("New Session"));
    EXPECT_EQ(menu->actions()[1]->text(), qs("Import from SSH Config…"));

    // Labels while the column has room, icons when it is narrow.
    auto *button = w.findChild<QToolButton *>(QStringLiteral("settingsButton"));
    auto *sidebar = w.findChild<QWidget *>(QStringLiteral("librarySidebar"));
    auto *split = qobject_cast<QSplitter *>(sidebar->parentWidget());
    // The second width asks for 40 pixels less than the minimum. The splitter stops at the
    // minimum, and there the buttons must already show icons alone. It comes last because the
    // check after the loop measures the width it leaves.
    for (const auto &[width, style] : {std::pair{420, Qt::ToolButtonTextBesideIcon},
                                      {LibraryWindow::kSidebarMinimumWidth - 40, Qt::ToolButtonIconOnly}}) {
        split->setSizes({width, 900 - width});
        settle();
        EXPECT_EQ(button->toolButtonStyle(), style) << "at " << sidebar->width();
    }
    EXPECT_EQ(sidebar->width(), LibraryWindow::kSidebarMinimumWidth) << "never below the minimum";
    saveWidgetPicture(*sidebar, QStringLiteral("sidebar-narrow"));
}

// The rows walked here are defaults, a, folder F and b. The keyboard's row and the shown selection
// are separate: on a folder row the first moves and the second stays.
TEST_F(LibraryWindowTest, ArrowsMoveAndShowLeftRightFoldReturnOpens) {
    const SavedSession a = add("a");
    const SavedSession b = add("b", {}, "F");
    LibraryWindow &w = makeWindow();
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(w.currentSelection(), SidebarItem::session(a.id));
    QTest::keyClick(list(), Qt::Key_Up);
    EXPECT_EQ(w.currentSelection(), SidebarItem::defaults());
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(w.currentSelection(), SidebarItem::session(a.id));
    QTest::keyClick(list(), Qt::Key_Down); // the folder row
    EXPECT_EQ(w.currentSelection(), SidebarItem::session(a.id)) << "a folder shows nothing";
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(w.currentSelection(), SidebarItem::session(b.id));
    // Left on a session inside a folder closes that folder, and its row vanishes, so rowOf gives
    // -1.
    QTest::keyClick(list(), Qt::Key_Left);
    EXPECT_TRUE(w.collapsedFolders().contains(qs("F")));
    EXPECT_EQ(rowOf(sessionKey(b.id)), -1);
    // Right opens the folder again, so the keyboard must have moved to its header. The Up that
    // follows agrees: it reaches a, the row above the header.
    QTest::keyClick(list(), Qt::Key_Right);
    EXPECT_FALSE(w.collapsedFolders().contains(qs("F")));
    QTest::keyClick(list(), Qt::Key_Up);
    EXPECT_EQ(w.currentSelection(), SidebarItem::session(a.id));
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_EQ(connections->items().size(), 1);
    EXPECT_EQ(connections->items().first()->request().sessionID, std::optional<QUuid>(a.id));
}

// --- pictures --------------------------------------------------------------------

TEST_F(LibraryWindowTest, PicturesLightAndDark) {
    const Scene scene = buildPictureScene();
    LibraryWindow &w = *window;
    const SavedSession &web = scene.web, &tagged = scene.tagged;
    TerminalController *second = scene.second;

    const auto *row = &rows()[rowOf(QStringLiteral("connection:") + second->request().id.toString())];
    EXPECT_TRUE(row->attention);
    // A last chip of "+2" stands for two tags that get no chip of their own.
    EXPECT_EQ(SidebarDelegate::chipTexts(rows()[rowOf(sessionKey(tagged.id))].tags).last(), qs("+2"));
    EXPECT_TRUE(rows()[rowOf(sessionKey(web.id))].live);
    // Two folder headers in adjacent rows mean that no session of the first is listed.
    EXPECT_EQ(rowOf(QStringLiteral("folder:Archive")) + 1, rowOf(QStringLiteral("folder:Production"))) << "collapsed";

    auto *sidebar = w.findChild<QWidget *>(QStringLiteral("librarySidebar"));
    // Dark comes second and stays set, and the "-dark" pictures after the loop depend on that.
    for (bool dark : {false, true}) {
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        settle();
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        const QString path = saveWidgetPicture(w, QStringLiteral("window") + suffix);
        EXPECT_FALSE(path.isEmpty());
        // The picture is read back from the file, so the colour checks cover what was really
        // saved. A blank or single-colour picture would fail the count.
        const QImage image(path);
        EXPECT_GT(distinctColours(image), 20);
        // The sidebar's background in its palette colour, top left under the fields.
        const QColor bg = image.pixelColor(sidebar->mapTo(&w, QPoint(3, sidebar->height() - 3)) * image.devicePixelRatio());
        // The sampled point lies 3 pixels in from the sidebar's left and bottom edges. It is
        // multiplied by the device pixel ratio because the image counts physical pixels: at a
        // ratio of 2, x = 3 becomes 6.
        EXPECT_EQ(bg.rgb(), Color::sidebarBackground.resolve(dark ? Appearance::dark : Appearance::light).rgb());
        saveWidgetPicture(*sidebar, QStringLiteral("sidebar") + suffix);
    }

    // Other rows selected, in dark.
    connections->show(SidebarItem::connection(second->request().id));
    settle();
    EXPECT_TRUE(rows()[rowOf(QStringLiteral("connection:") + second->request().id.toString())].selected);
    saveWidgetPicture(*sidebar, QStringLiteral("sidebar-connection-selected-dark"));
    connections->show(SidebarItem::snippets());
    settle();
    // The snippets selection is a flag on the first row, unlike the selected flag that a
    // connection's row carries.
    EXPECT_TRUE(rows()[0].snippetsSelected);
    saveWidgetPicture(*sidebar, QStringLiteral("sidebar-snippets-selected-dark"));
    connections->show(SidebarItem::defaults());
    settle();
    saveWidgetPicture(*sidebar, QStringLiteral("sidebar-defaults-selected-dark"));

    // The search text stays in the field through the change of theme, so both search pictures show
    // the same rows.
    searchField(w)->setText(qs("data"));
    settle();
    EXPECT_EQ(rowOf(sessionKey(web.id)), -1);
    EXPECT_GE(rowOf(sessionKey(tagged.id)), 0);
    saveWidgetPicture(*sidebar, QStringLiteral("sidebar-search-dark"));
    // The appearance is one shared instance for the whole process, so going back to light also
    // keeps dark from reaching later tests.
    ThemeAppearance::instance().setMode(ThemeMode::light);
    settle();
    saveWidgetPicture(*sidebar, QStringLiteral("sidebar-search-light"));
}

TEST_F(LibraryWindowTest, DropsOntoFolderHeadersAndSessionRows) {
    const SavedSession a = add("a", {}, "A");
    const SavedSession b = add("b", {}, "B");
    const SavedSession loose = add("loose");
    LibraryWindow &w = makeWindow();
    // What a session row's drag carries, and that other rows carry nothing.
    std::unique_ptr<QMimeData> carried(SidebarList::dragData(rows()[rowOf(sessionKey(a.id))]));
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->formats(), QStringList{qs("text/plain")});
    // The drag carries the id in the form moveSession takes: upper case, without braces.
    EXPECT_EQ(carried->text(), a.idText());
    EXPECT_EQ(carried->text(), carried->text().toUpper());
    EXPECT_EQ(SidebarList::dragData(rows()[rowOf(qs("folder:A"))]), nullptr);
    QWidget *viewport = list()->viewport();
    // Worked out anew for each drop, since a taken drop moves rows. visualRect is in viewport
    // coordinates, which the drag events need too.
    const auto centre = [&](const QString &key) { return list()->visualRect(list()->rowsModel()->index(rowOf(key))).center(); };
    // Returns whether the drop was taken.
    const auto drop = [&](const QString &text, const QString &key) {
        // The events only point to the data, so it must outlive all three. They are sent in the
        // order of a real drag: enter, move, drop.
        QMimeData mime;
        mime.setText(text);
        const QPoint at = centre(key);
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        // Must be read between the move and the drop, because the drop clears the highlight.
        const bool hovering = w.dropTargetFolder().has_value();
        QDropEvent dropped(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &dropped);
        EXPECT_FALSE(w.dropTargetFolder().has_value()) << "the highlight ends with the drop";
        return std::pair{dropped.isAccepted(), hovering};
    };
    // The header is highlighted even for a drop it will refuse; the refusal comes with the drop
    // itself.
    EXPECT_EQ(drop(a.idText(), qs("folder:A")), std::pair(false, true)) << "its own folder: refused";
    EXPECT_EQ(drop(a.idText(), qs("folder:B")), std::pair(true, true));
    EXPECT_EQ(lib->session(a.id)->folder, qs("B"));
    // The loose session has no folder, so dropping b on its row takes b out of "B".
    EXPECT_EQ(drop(b.idText(), sessionKey(loose.id)), std::pair(true, false)) << "onto a row: its folder, no highlight";
    EXPECT_EQ(lib->session(b.id)->folder, QString());
    EXPECT_EQ(drop(qs("hello"), qs("folder:B")).first, false);
    EXPECT_EQ(drop(a.idText(), qs("defaults")).first, false) << "not a drop destination";
}

TEST_F(LibraryWindowTest, APressInsideAPaneMakesItActive) {
    LibraryWindow &w = makeWindow();
    QWidget *button = nullptr;
    // The factory puts a plain button into each pane and keeps a pointer to the one in pane 0. The
    // assignment repeats if that pane is rebuilt, so the pointer follows the newest button.
    w.setPaneFactory([&button](int pane, const std::optional<SidebarItem> &, QWidget *parent) -> QWidget * {
        auto *page = new QWidget(parent);
        auto *b = new QPushButton(QStringLiteral("pane %1").arg(pane), page);
        b->setObjectName(QStringLiteral("paneButton%1").arg(pane));
        if (pane == 0)
            button = b;
        return page;
    });
    connections->showInSplit(SidebarItem::defaults());
    settle();
    ASSERT_EQ(connections->activePane(), 1);
    ASSERT_NE(button, nullptr);
    // The button handles the press itself, so the pane must learn of it although the press is
    // meant for a child.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(connections->activePane(), 0);
    QSignalSpy unlocked(&w, &LibraryWindow::unlocked);
    lock->setLocked(true);
    lock->setLocked(false);
    // Only the unlocking half of the pair is announced, and just once.
    EXPECT_EQ(unlocked.size(), 1);
}
