// The controller's one view in hosts that come and go (switching panes,
// the split, a reopened window), the container's sizing, focus on mount
// and on press, and the bridge's callbacks with the link rules.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "app/terminal/terminal_bridge.h"
#include "app/terminal/terminal_host.h"
#include "app/terminal/tests/pane_test_support.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using vendrel::test::TestPane;

namespace {

// A window with one pane's host in it.
struct PaneWindow {
    // Builds and shows the window, then mounts the host while the window is already set up around
    // it. The window is made active because Qt gives keyboard focus to widgets of the active
    // window, and settle() lets the resulting events run before a test looks.
    PaneWindow(TerminalController *c, bool focus) : window(std::make_unique<QWidget>()) {
        window->resize(700, 420);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Something else in the window that takes the focus first.
        layout->addWidget(new QLineEdit(window.get()));
        // The window owns the host as its child; the bare pointer in this struct is for the tests,
        // which delete the host and put another in its place.
        host = new TerminalHost(c, focus, window.get());
        layout->addWidget(host, 1);
        window->show();
        QApplication::setActiveWindow(window.get());
        test::settle();
    }
    std::unique_ptr<QWidget> window;
    TerminalHost *host;
};

// Feeds numbered lines straight to the view. No tty adds the carriage return here, so the text
// carries it itself. The wait is needed because feed() may leave output pending. A failed ASSERT
// returns from this helper, not from the calling test.
void fillScrollback(VendrelTerminalView *view, int lines) {
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    view->feed(text);
    ASSERT_TRUE(test::waitFor([&] { return !view->hasPendingOutput(); }));
}

} // namespace

TEST(TerminalHost, OneViewSurvivesSwitchingSplitAndReopening) {
    TestPane first, second;
    VendrelTerminalView *view = first.view();
    ASSERT_NE(view, nullptr);
    // The view exists with its own size before a host has mounted it.
    EXPECT_EQ(view->size(), QSize(800, 500));
    fillScrollback(view, 300);
    // The QPointer turns null when the view is destroyed, so its life can be checked without
    // touching a dangling pointer.
    QPointer<VendrelTerminalView> alive(view);

    auto pane = std::make_unique<PaneWindow>(first.controller.get(), true);
    // What the first host shows, at the size every later host has too.
    const QString screen = view->screenText();
    // History is counted after mounting, since a new height moves rows between the screen and the
    // scrollback. Of the 300 lines more than 200 must have left the screen, or the later
    // comparison would prove little.
    const qsizetype history = view->engine().scrollbackCount();
    ASSERT_GT(history, 200);
    EXPECT_EQ(view->parentWidget(), pane->host->container());
    EXPECT_TRUE(view->isVisible());

    // Another connection in the pane, then the first again: a new host.
    delete pane->host;
    // The first controller's view has lost its host but not its life: it must stay alive and
    // hidden while the second controller's view is in the pane.
    pane->host = new TerminalHost(second.controller.get(), true, pane->window.get());
    static_cast<QVBoxLayout *>(pane->window->layout())->addWidget(pane->host, 1);
    test::settle();
    ASSERT_TRUE(alive);
    EXPECT_FALSE(view->isVisible());
    delete pane->host;
    pane->host = new TerminalHost(first.controller.get(), true, pane->window.get());
    static_cast<QVBoxLayout *>(pane->window->layout())->addWidget(pane->host, 1);
    test::settle();
    ASSERT_TRUE(alive);
    // The new host takes up the same view object again, in its own container.
    EXPECT_EQ(view->parentWidget(), pane->host->container());
    EXPECT_TRUE(view->isVisible());

    // The split: the rebuilt pane's host is made before the old one goes.
    auto *split = new TerminalHost(first.controller.get(), false, pane->window.get());
    // For a while two hosts exist for one controller. A widget has one parent, so the newer host
    // must take the view out of the older one's container.
    static_cast<QVBoxLayout *>(pane->window->layout())->addWidget(split, 1);
    test::settle();
    EXPECT_EQ(view->parentWidget(), split->container());
    // The older host goes after it has lost the view; its end must neither destroy the view nor
    // pull it out of the new container.
    delete pane->host;
    pane->host = split;
    test::settle();
    ASSERT_TRUE(alive);
    EXPECT_EQ(view->parentWidget(), split->container());

    // The window closed and opened again.
    pane.reset();
    ASSERT_TRUE(alive);
    // A QWidget deletes its children, so the view can survive the window only by being out of it
    // before that happens. Having no parent afterwards shows this.
    EXPECT_EQ(view->parentWidget(), nullptr);
    pane = std::make_unique<PaneWindow>(first.controller.get(), true);
    EXPECT_EQ(view->parentWidget(), pane->host->container());
    // The text and the scrollback count are those from before the switches: nothing was lost,
    // repeated or drawn anew along the way.
    EXPECT_EQ(view->screenText(), screen);
    EXPECT_EQ(view->engine().scrollbackCount(), history);
    EXPECT_FALSE(test::saveWidgetPicture(*pane->window, QStringLiteral("host-reopened")).isEmpty());

    // The view goes with its controller, out of whatever host has it.
    first.controller.reset();
    EXPECT_FALSE(alive);
    // The window and its container outlive the controller, so the container must forget the view
    // instead of keeping a dangling pointer.
    EXPECT_EQ(pane->host->container()->terminal(), nullptr);
}

TEST(TerminalHost, MountSetsUpTheWindow) {
    TestPane p({{QStringLiteral("WinTitle"), QStringLiteral("Fixed title")}});
    EXPECT_FALSE(p.controller->windowConfigured());
    EXPECT_EQ(p.controller->title(), QStringLiteral("pane"));
    // The configured title takes the place of the name "pane" at the mount, not when the
    // controller is made. Focus is false here, so the set-up does not depend on it.
    PaneWindow pane(p.controller.get(), false);
    EXPECT_TRUE(p.controller->windowConfigured());
    EXPECT_EQ(p.controller->title(), QStringLiteral("Fixed title"));
}

TEST(TerminalHost, EmptyBoundsKeepTheFrame) {
    TestPane p;
    PaneWindow pane(p.controller.get(), false);
    VendrelTerminalView *view = p.view();
    const QRect frame = view->geometry();
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_EQ(frame, pane.host->container()->rect());
    const QSize grid = view->terminalSize();
    // A container with no width, no height or neither must leave the view as it was. Without this
    // rule a passing layout step would shrink the grid and disturb the text on it.
    for (QSize empty : {QSize(0, 0), QSize(0, 200), QSize(300, 0)}) {
        pane.host->container()->setFixedSize(empty);
        test::settle();
        EXPECT_EQ(view->geometry(), frame) << empty.width() << "x" << empty.height();
        EXPECT_EQ(view->terminalSize(), grid);
    }
    // The last size is a real one, which shows that the view follows its container again after the
    // empty ones.
    pane.host->container()->setFixedSize(400, 240);
    test::settle();
    EXPECT_EQ(view->geometry(), QRect(0, 0, 400, 240));
}

TEST(TerminalHost, FocusOnMountAndTookFocusBeforeThePress) {
    {
        TestPane p;
        PaneWindow pane(p.controller.get(), false);
        // Mounted without focus, the view leaves it elsewhere in the window and the pane is told
        // nothing.
        EXPECT_NE(pane.window->focusWidget(), p.view());
        EXPECT_EQ(p.focusCalls, 0);
    }
    TestPane p;
    // Started before the mount, so that a backend is there to record what the mouse presses send.
    p.start();
    ASSERT_NE(p.backend, nullptr);
    PaneWindow pane(p.controller.get(), true);
    VendrelTerminalView *view = p.view();
    EXPECT_EQ(pane.window->focusWidget(), view);
    EXPECT_EQ(p.focusCalls, 1);

    // The remote asks for mouse reports: the press's report comes after
    // the pane learnt of the focus.
    view->feed("\x1b[?1000h");
    ASSERT_TRUE(test::waitFor([&] { return !view->hasPendingOutput(); }));
    p.backend->sent.clear();
    // -1 marks that the focus callback has not run; a real count is zero or more.
    qsizetype sentAtFocus = -1;
    // This replaces the pane's own callback, so it has to keep the count itself.
    p.controller->onTerminalFocused = [&] {
        ++p.focusCalls;
        sentAtFocus = p.backend->sent.size();
    };
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
        sentAtFocus = -1;
        // The order is proved by counts: if the callback sees the same number of sent items as
        // before the press, the report was not out yet; afterwards the number must have grown.
        const qsizetype before = p.backend->sent.size();
        QTest::mousePress(view->viewport(), button, {}, QPoint(20, 20));
        EXPECT_EQ(sentAtFocus, before) << button;
        EXPECT_GT(p.backend->sent.size(), before) << button;
        QTest::mouseRelease(view->viewport(), button, {}, QPoint(20, 20));
    }
    // One call from the mount and one for each of the three buttons, although the view had the
    // focus all along.
    EXPECT_EQ(p.focusCalls, 4);
}

// -- the bridge ----------------------------------------------------------------

namespace {

// QDesktopServices calls its handler by slot name, so this class needs the meta-object and the moc
// include at the end.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

TEST(TerminalBridge, CallbacksReachTheControllerWhileItLives) {
    TestPane p({{QStringLiteral("NoRemoteWinTitle"), QStringLiteral("0")}});
    // A copy, so the callbacks can still be called below when the view has gone with its
    // controller.
    const TerminalViewCallbacks cb = p.view()->callbacks();

    // No backend yet: a size goes nowhere.
    cb.sizeChanged(100, 30);
    p.start();
    ASSERT_NE(p.backend, nullptr);
    // The size given before the start must not be kept and passed on later as the backend's first
    // one.
    EXPECT_TRUE(p.backend->sizes.isEmpty() ||
                p.backend->sizes.first() != qMakePair(100, 30));
    p.backend->sizes.clear();
    cb.sizeChanged(100, 30);
    EXPECT_EQ(p.backend->sizes, (QList<QPair<int, int>>{{100, 30}}));

    cb.send("typed");
    EXPECT_TRUE(p.backend->sent.endsWith("typed"));

    cb.titleChanged(QStringLiteral("remote title"));
    EXPECT_EQ(p.controller->title(), QStringLiteral("remote title"));
    // An empty title is ignored, so the last one stays.
    cb.titleChanged(QString());
    EXPECT_EQ(p.controller->title(), QStringLiteral("remote title"));

    // More than four bells within two seconds mute the view's bell.
    p.view()->setBellStyle(BellStyle::Sound);
    // Six bells in a row are two past the limit of four.
    for (int i = 0; i < 6; ++i)
        cb.bell();
    EXPECT_EQ(p.view()->bellStyle(), BellStyle::None);

    // The clipboard: UTF-8 only; the remote's query is never answered.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    cb.copyToClipboard("caf\xC3\xA9");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("caf\u00e9"));
    // In "\xC3\x28" the first byte announces a two-byte character, but 0x28 cannot continue it.
    // The text is refused as a whole and the clipboard keeps the earlier one.
    cb.copyToClipboard("bad \xC3\x28");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("caf\u00e9"));
    const QByteArray sentBefore = p.backend->sent;
    cb.clipboardQuery();
    EXPECT_EQ(p.backend->sent, sentBefore);

    // Gone: nothing reaches anything, nothing crashes.
    p.controller.reset();
    cb.sizeChanged(10, 10);
    cb.send("late");
    cb.titleChanged(QStringLiteral("late"));
    cb.bell();
    // Copying needs no controller, so it still works; the calls before it have nothing left to
    // reach.
    cb.copyToClipboard("after the controller");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("after the controller"));
}

TEST(TerminalBridge, NoRemoteWinTitleKeepsTheTitle) {
    TestPane p({{QStringLiteral("NoRemoteWinTitle"), QStringLiteral("1")}});
    // With the setting at 1 the remote's title is dropped and the request's name stays.
    p.view()->callbacks().titleChanged(QStringLiteral("remote title"));
    EXPECT_EQ(p.controller->title(), QStringLiteral("pane"));
}

TEST(TerminalBridge, OnlyWebAndMailLinksOpen) {
    LinkRecorder recorder;
    // The schemes to be refused get the handler too, so a wrong opening is recorded here instead
    // of starting a desktop program.
    const QStringList schemes =
        QStringLiteral("http https mailto file ftp javascript ssh data").split(QLatin1Char(' '));
    for (const QString &s : schemes)
        QDesktopServices::setUrlHandler(s, &recorder, "open");
    // Besides the schemes, the table covers upper case, which URLs allow in a scheme, bare paths
    // without a scheme, and web or mail links that lack a host or an address.
    struct Case {
        const char *text;
        bool opens;
    } cases[] = {
        {"https://example.org/path?q=1", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"mailto:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"file:///usr/share/applications/org.gnome.Terminal.desktop", false},
        {"/usr/share/applications/xterm.desktop", false},
        {"xterm.desktop", false},
        {"ftp://example.org/file", false},
        {"javascript:alert(1)", false},
        {"ssh://example.org", false},
        {"data:text/html,hi", false},
        {"http:///no-host", false},
        {"mailto:", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case &c : cases) {
        recorder.opened.clear();
        // Both the answer and the effect are checked: a refused link must return false and also
        // leave the recorder empty.
        EXPECT_EQ(TerminalBridge::openLink(QString::fromUtf8(c.text)), c.opens) << c.text;
        EXPECT_EQ(recorder.opened.size(), c.opens ? 1 : 0) << c.text;
    }

    // Ctrl+click on a link in the view opens it; a plain click does not.
    TestPane p;
    PaneWindow pane(p.controller.get(), true);
    VendrelTerminalView *view = p.view();
    view->feed("see https://example.org/ctrl here\r\nfile:///etc/passwd\r\n");
    ASSERT_TRUE(test::waitFor([&] { return !view->hasPendingOutput(); }));
    const QSize cell = view->cellSize();
    // "see " fills columns 0 to 3, so column 8 of the first row lies inside the web link. The
    // other point is column 4 of the second row, inside the file link. Half a cell is added to
    // stay clear of row borders.
    const QPoint onLink(cell.width() * 8, cell.height() / 2);
    const QPoint onFile(cell.width() * 4, cell.height() + cell.height() / 2);
    recorder.opened.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_TRUE(recorder.opened.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, onLink);
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/ctrl"))}));
    recorder.opened.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, onFile);
    EXPECT_TRUE(recorder.opened.isEmpty());
    // Qt keeps a pointer to the recorder for these schemes, so they are released before the local
    // object ends.
    for (const QString &s : schemes)
        QDesktopServices::unsetUrlHandler(s);
}

#include "terminal_host_test.moc"
