// The connections registry over real local shells (/bin/sh on a pty):
// what the two panes show as connections open, end, close and lose their
// saved session; the split; focus; a shell whose own exit closes its pane;
// and a picture of the two panes side by side.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include "app/terminal/connections.h"
#include "app/terminal/terminal_host.h"
#include "app/terminal/terminal_view.h"
#include "app/terminal/tests/pane_test_support.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;
using Item = std::optional<SidebarItem>;

namespace {

// Without a session the connection is ad hoc and has no saved session to fall back to. Values in
// extra replace the ones set here, so a test can turn CloseOnExit back to 1.
ConnectionRequest shell(std::optional<QUuid> session = std::nullopt, QMap<QString, QString> extra = {}) {
    ConnectionRequest r;
    r.sessionID = session;
    r.title = QStringLiteral("shell");
    r.settings = {{QStringLiteral("Protocol"), QStringLiteral("local")},
                  {QStringLiteral("Vendrel.Shell"), QStringLiteral("/bin/sh")},
                  // An ended shell stays in the registry until closed.
                  {QStringLiteral("CloseOnExit"), QStringLiteral("0")}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        r.settings[it.key()] = it.value();
    return r;
}

// A failed assertion leaves only this helper, not the test that called it, so the caller's later
// checks still run.
void endShell(TerminalController *c) {
    c->sendText(QStringLiteral("exit 0"), true);
    ASSERT_TRUE(waitFor([c] { return c->ended().has_value(); })) << "the shell did not end";
}

SidebarItem session(const QUuid &id) { return SidebarItem::session(id); }
// Names the request's own id, so two connections of one saved session give two different items.
SidebarItem connection(const TerminalController *c) { return SidebarItem::connection(c->request().id); }

} // namespace

// Each case gets a registry of its own, so no panes or connections carry over. An assertion that
// fails inside a case ends that case's function, and the loop goes on with the next.
TEST(Connections, PanesFollowOpenShowCloseAndDeletedSessions) {
    const QUuid s = QUuid::createUuid();
    struct Case {
        const char *name;
        std::function<void(Connections &)> run;
    } cases[] = {
        {"a saved session opened twice while live",
         [&](Connections &r) {
             TerminalController *first = r.open(shell(s));
             TerminalController *second = r.open(shell(s), 1);
             // The session's item resolves to the first live connection. The second one therefore
             // needs an item of its own in pane 1, or both panes would show the first.
             EXPECT_EQ(r.paneSelection()[0], session(s));
             EXPECT_EQ(r.paneSelection()[1], connection(second));
             EXPECT_EQ(r.controller(s), first);
             EXPECT_EQ(r.items(), (QList<TerminalController *>{first, second}));
             EXPECT_EQ(r.activePane(), 0) << "open changes no pane state";
             EXPECT_FALSE(r.splitVisible());
         }},
        {"opened again after its connection ended",
         [&](Connections &r) {
             TerminalController *first = r.open(shell(s));
             endShell(first);
             EXPECT_EQ(r.controller(s), first) << "ended, but still the session's";
             // The first connection has ended, so the new one takes over the session's item and
             // the lookup. The ended one stays listed, which makes two items.
             TerminalController *again = r.open(shell(s));
             EXPECT_EQ(r.paneSelection()[0], session(s));
             EXPECT_EQ(r.controller(s), again);
             EXPECT_EQ(r.resolve(r.paneSelection()[0]), again);
             EXPECT_EQ(r.items().size(), 2);
         }},
        {"show finds the pane whose item resolves to the same connection",
         [&](Connections &r) {
             TerminalController *c = r.open(shell(s));
             // Shows the split and makes pane 1 active, so the show below has to move the focus
             // back to pane 0.
             r.showInSplit(SidebarItem::defaults());
             ASSERT_EQ(r.activePane(), 1);
             // Pane 0 holds the session's item, which is not equal to this one but resolves to the
             // same connection. That pane is picked, made active and given the item that was asked
             // for.
             r.show(connection(c));
             EXPECT_EQ(r.activePane(), 0);
             EXPECT_EQ(r.paneSelection()[0], connection(c));
             EXPECT_EQ(r.paneSelection()[1], SidebarItem::defaults());
         }},
        {"show ignores the hidden second pane",
         [&](Connections &r) {
             r.show(SidebarItem::snippets());
             r.showInSplit(SidebarItem::keys());
             // Hides the split, while pane 1 keeps its item. The next show must not take that
             // unseen match for a place to go, so both panes end up with the same item.
             r.toggleSplit();
             ASSERT_FALSE(r.splitVisible());
             r.show(SidebarItem::keys());
             EXPECT_EQ(r.activePane(), 0);
             EXPECT_EQ(r.paneSelection()[0], SidebarItem::keys());
             EXPECT_EQ(r.paneSelection()[1], SidebarItem::keys());
             // Showing nothing empties the active pane.
             r.show(std::nullopt);
             EXPECT_EQ(r.paneSelection()[0], Item());
         }},
        {"close falls back to the session, or to nothing",
         [&](Connections &r) {
             TerminalController *first = r.open(shell(s));
             TerminalController *second = r.open(shell(s), 1);
             // Pane 1 named the closed connection itself and falls back to the session it came
             // from. Pane 0 showed the session all along and has nothing to change.
             r.close(second);
             EXPECT_EQ(r.paneSelection()[1], session(s));
             EXPECT_EQ(r.paneSelection()[0], session(s)) << "a pane showing the session stays";
             EXPECT_EQ(r.items(), QList<TerminalController *>{first});
             // This one has no saved session, so closing it leaves its pane empty.
             TerminalController *adHoc = r.open(shell(), 1);
             EXPECT_EQ(r.paneSelection()[1], connection(adHoc));
             r.close(adHoc);
             EXPECT_EQ(r.paneSelection()[1], Item());
             r.close(adHoc); // already gone: nothing
             EXPECT_EQ(r.items(), QList<TerminalController *>{first});
         }},
        {"a deleted session without connections leaves the panes",
         [&](Connections &r) {
             r.show(session(s));
             // Created after show, so it counts only what the deletion announces.
             QSignalSpy changed(&r, &Connections::changed);
             r.savedSessionDeleted(s);
             // With no connection of that session to show instead, the pane keeps its item and no
             // change is announced.
             EXPECT_EQ(r.paneSelection()[0], session(s));
             EXPECT_EQ(changed.size(), 0);
         }},
        {"a deleted session's panes show its live connection",
         [&](Connections &r) {
             TerminalController *ended = r.open(shell(s));
             endShell(ended);
             TerminalController *live = r.open(shell(s), 1);
             r.showInSplit(session(s));
             QSignalSpy changed(&r, &Connections::changed);
             r.savedSessionDeleted(s);
             // One signal covers the whole deletion, although two panes and two connections were
             // changed.
             EXPECT_EQ(changed.size(), 1);
             // The live connection is chosen over the ended one, even though the ended one was
             // opened first.
             EXPECT_EQ(r.paneSelection()[0], connection(live));
             EXPECT_EQ(r.paneSelection()[1], connection(live));
             // Both connections lose the id, the ended one as well, so a lookup by the deleted
             // session finds neither.
             EXPECT_FALSE(ended->request().sessionID);
             EXPECT_FALSE(live->request().sessionID);
             EXPECT_EQ(r.controller(s), nullptr);
         }},
        {"a deleted session with only ended connections shows the first",
         [&](Connections &r) {
             TerminalController *a = r.open(shell(s), 0, true);
             TerminalController *b = r.open(shell(s), 0, true);
             endShell(a);
             endShell(b);
             r.show(session(s));
             r.savedSessionDeleted(s);
             // With no live connection to prefer, the one opened first is taken.
             EXPECT_EQ(r.paneSelection()[0], connection(a));
         }},
        {"focusPane does nothing while the split is hidden",
         [&](Connections &r) {
             r.focusPane(1);
             EXPECT_EQ(r.activePane(), 0);
             r.showInSplit(SidebarItem::keys());
             r.focusPane(0);
             EXPECT_EQ(r.activePane(), 0);
             r.focusPane(1);
             EXPECT_EQ(r.activePane(), 1);
         }},
        {"closePane(0) moves pane 1's item into pane 0",
         [&](Connections &r) {
             TerminalController *c = r.open(shell());
             r.closePane(0); // split hidden: nothing
             EXPECT_EQ(r.paneSelection()[0], connection(c));
             r.showInSplit(SidebarItem::keys());
             // Pane 1's item moves over, pane 1 is emptied and the split hides. Closing a pane
             // does not close a connection, so the shell runs on although no pane shows it.
             r.closePane(0);
             EXPECT_EQ(r.paneSelection()[0], SidebarItem::keys());
             EXPECT_EQ(r.paneSelection()[1], Item());
             EXPECT_FALSE(r.splitVisible());
             EXPECT_EQ(r.activePane(), 0);
             EXPECT_TRUE(r.items().contains(c)) << "the closed pane's connection keeps running";
             EXPECT_FALSE(c->ended());
         }},
        {"toggleSplit keeps and restores pane 1",
         [&](Connections &r) {
             r.showInSplit(SidebarItem::snippets());
             // Hiding makes pane 0 active, as the focus cannot stay in a pane that is not shown.
             // Showing the split again makes pane 1 active with the item it had.
             r.toggleSplit();
             EXPECT_FALSE(r.splitVisible());
             EXPECT_EQ(r.activePane(), 0);
             EXPECT_EQ(r.paneSelection()[1], SidebarItem::snippets());
             r.toggleSplit();
             EXPECT_TRUE(r.splitVisible());
             EXPECT_EQ(r.activePane(), 1);
             EXPECT_EQ(r.paneSelection()[1], SidebarItem::snippets());
         }},
        {"a hidden connection is never the session's",
         [&](Connections &r) {
             // The request has the session's id, but no pane is given. The connection can be
             // reached through its own item and not through the session's.
             TerminalController *hidden = r.open(shell(s), std::nullopt, true, true);
             EXPECT_TRUE(hidden->hiddenFromLibrary);
             EXPECT_EQ(r.controller(s), nullptr);
             EXPECT_EQ(r.resolve(session(s)), nullptr);
             EXPECT_EQ(r.resolve(connection(hidden)), hidden);
             EXPECT_EQ(r.paneSelection()[0], Item());
             endShell(hidden);
             EXPECT_EQ(r.controller(s), nullptr) << "ended or not";
             // Had the hidden one counted as the session's, this connection would be a second one
             // and the pane would hold a connection item instead.
             TerminalController *shown = r.open(shell(s));
             EXPECT_EQ(r.paneSelection()[0], session(s)) << "the hidden one does not stand before it";
             EXPECT_EQ(r.controller(s), shown);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Connections registry;
        c.run(registry);
        // Lets pending events run while the registry still exists.
        settle();
    }
}

TEST(Connections, SignalsAndTheProcessWideSlot) {
    {
        Connections first;
        EXPECT_EQ(Connections::shared(), &first);
        {
            Connections newest;
            EXPECT_EQ(Connections::shared(), &newest);
        }
        // The slot does not go back to the older registry, although that one is still alive.
        EXPECT_EQ(Connections::shared(), nullptr) << "the newest is gone";
    }
    Connections r;
    QSignalSpy items(&r, &Connections::itemsChanged), panes(&r, &Connections::paneSelectionChanged),
        active(&r, &Connections::activePaneChanged), split(&r, &Connections::splitVisibleChanged),
        changed(&r, &Connections::changed);
    TerminalController *c = r.open(shell());
    EXPECT_EQ(items.size(), 1);
    EXPECT_EQ(panes.size(), 1);
    r.toggleSplit();
    // Showing the split moves the active pane from 0 to 1, so both signals come from the one call.
    EXPECT_EQ(active.size(), 1);
    EXPECT_EQ(split.size(), 1);
    endShell(c);
    EXPECT_TRUE(waitFor([&] { return changed.size() >= 1; })) << "an end is announced";
    r.close(c);
    // One for the open and one for the close. The shell's end in between changes no list, as an
    // ended connection stays in it.
    EXPECT_EQ(items.size(), 2);
    EXPECT_EQ(r.items().size(), 0);
}

TEST(Connections, ShellClosingItsOwnPaneLeavesAConsistentRegistry) {
    // Default CloseOnExit: a clean exit asks the registry to close it.
    QMap<QString, QString> closeOnExit = {{QStringLiteral("CloseOnExit"), QStringLiteral("1")}};
    {
        Connections r;
        const QUuid s = QUuid::createUuid();
        TerminalController *c = r.open(shell(s, closeOnExit));
        // Pane 0 now holds the session's item and pane 1 the connection's. Both fall-back rules
        // are thus tested by one close.
        r.showInSplit(connection(c));
        const QPointer<TerminalController> weak(c);
        c->sendText(QStringLiteral("exit 0"), true);
        ASSERT_TRUE(waitFor([&] { return r.items().isEmpty(); }));
        EXPECT_EQ(r.paneSelection()[0], session(s));
        EXPECT_EQ(r.paneSelection()[1], session(s));
        EXPECT_TRUE(waitFor([&] { return weak.isNull(); })) << "released after its own call";
        // The item stays in the pane but has no connection behind it any more.
        EXPECT_EQ(r.resolve(r.paneSelection()[0]), nullptr);
    }
    // A close asked for twice, and asked for again after the registry is
    // gone: the queued calls find nothing left to act on.
    auto r = std::make_unique<Connections>();
    TerminalController *c = r->open(shell());
    const QPointer<TerminalController> weak(c);
    // A copy taken out of the controller, so it can be called without going through an object that
    // may be gone.
    const auto request = c->closeWindow;
    request();
    request();
    ASSERT_TRUE(waitFor([&] { return weak.isNull(); }));
    EXPECT_TRUE(r->items().isEmpty());
    TerminalController *other = r->open(shell());
    const auto late = other->closeWindow;
    const auto ended = other->onEndedChanged;
    const auto focused = other->onTerminalFocused;
    // Destroys the registry with a connection still open. The three copied callbacks are then
    // called with neither registry nor controller to act on, and must do nothing.
    r.reset();
    late();
    ended();
    focused();
    // Runs whatever those calls may have queued, so a late effect would show here.
    settle();
}

// The shells work out the sums themselves. LEFT-42 and RIGHT-55 therefore appear only in real
// output, not in the echo of the typed lines.
TEST(Connections, TwoPanesShowAndFocusTheirConnections) {
    Connections r;
    TerminalController *left = r.open(shell());
    left->sendText(QStringLiteral("echo LEFT-$((40+2))"), true);
    TerminalController *right = r.open(shell(), 1, true);
    right->sendText(QStringLiteral("echo RIGHT-$((50+5))"), true);
    r.showInSplit(connection(right));

    // Declared after the registry, so the window and the hosts it owns are destroyed before the
    // controllers they show.
    QWidget window;
    window.resize(1000, 360);
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int pane = 0; pane < 2; ++pane)
        layout->addWidget(new TerminalHost(r.resolve(r.paneSelection()[std::size_t(pane)]), false, &window));
    window.show();
    // A widget has keyboard focus only while its window is the active one, and the checks below
    // depend on hasFocus.
    QApplication::setActiveWindow(&window);
    settle();

    VendrelTerminalView *leftView = terminalViewOf(left), *rightView = terminalViewOf(right);
    // Waits for both views to sit in this window as well as for their output, since clicks and
    // focus mean nothing before that.
    ASSERT_TRUE(waitFor([&] {
        return leftView->window() == &window && rightView->window() == &window &&
               leftView->screenText().contains(QStringLiteral("LEFT-42")) &&
               rightView->screenText().contains(QStringLiteral("RIGHT-55"));
    }));
    // Focusing a pane focuses its view (queued).
    r.focusPane(0);
    EXPECT_EQ(r.activePane(), 0);
    EXPECT_TRUE(waitFor([&] { return leftView->hasFocus(); }));
    // A press in the other pane's view makes that pane the active one.
    QTest::mouseClick(rightView->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(waitFor([&] { return r.activePane() == 1; }));

    settle();
    const QString path = saveWidgetPicture(window, QStringLiteral("connections-two-panes"));
    ASSERT_FALSE(path.isEmpty());
    // Bare backgrounds and the gap between the panes would give hardly more than two colours, so a
    // higher count means that content was drawn.
    EXPECT_GT(distinctColours(QImage(path)), 2);
}
