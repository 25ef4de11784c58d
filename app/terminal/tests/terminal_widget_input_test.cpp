// The widget's input: keys through Qt's shortcut machinery, the input
// method, copy and paste, mouse reports, selection gestures and links.
#include "widget_test_support.h"

#include <QAction>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMainWindow>

namespace vendrel {
namespace {

using namespace vendrel::test;

// A window with menu shortcuts around a terminal, as the application has.
struct Window {
    QMainWindow window;
    // Created without a parent; setCentralWidget hands it to the window, which deletes it.
    TerminalWidget *terminal = new TerminalWidget;
    // Collects what the terminal's callbacks report: bytes sent, text copied and links opened.
    Recorded r;
    int ctrlC = 0, ctrlShiftN = 0, ctrlShiftAltV = 0, altF = 0;
    Window() {
        window.setCentralWidget(terminal);
        terminal->setCallbacks(recordingCallbacks(r));
        // Registers one window shortcut and a counter for it. The inner lambda copies the pointer,
        // since the parameter is gone by the time the action fires.
        auto add = [&](const QKeySequence &k, int *count) {
            auto *a = new QAction(&window);
            a->setShortcut(k);
            QObject::connect(a, &QAction::triggered, [count] { ++*count; });
            window.addAction(a);
        };
        add(QKeySequence(Qt::CTRL | Qt::Key_C), &ctrlC);
        add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), &ctrlShiftN);
        add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_V), &ctrlShiftAltV);
        add(QKeySequence(Qt::ALT | Qt::Key_F), &altF);
        window.resize(800, 500);
        window.show();
        // Shortcuts and key focus depend on the active window, so the constructor waits for real
        // focus before a test sends its first key.
        QApplication::setActiveWindow(&window);
        terminal->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(terminal->hasFocus(), 5000);
    }
    // Empties the buffer as it reads it, so each check sees just the bytes sent since the previous
    // one.
    QByteArray take() { return std::exchange(r.sent, {}); }
};

TEST(TerminalWidgetInput, ChordsReachTheTerminalMenusGetCtrlShift) {
    Window win;
    TerminalWidget &t = *win.terminal;
    t.setOptionAsMeta(true);
    // Qt offers a chord to the focused widget as a ShortcutOverride before it fires a shortcut,
    // which is where a widget can claim it. The counters show who got the chord: the terminal must
    // send 0x03 and the window's Ctrl+C must stay at 0.
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(win.take(), QByteArray("\x03"));
    EXPECT_EQ(win.ctrlC, 0);
    QTest::keyClick(&t, Qt::Key_F, Qt::AltModifier);
    // Two literals on purpose: f is a hex digit, so "\x1bf" would be read as one escape.
    EXPECT_EQ(win.take(), QByteArray("\x1b" "f"));
    EXPECT_EQ(win.altF, 0);
    QTest::keyClick(&t, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(win.ctrlShiftN, 1);
    EXPECT_TRUE(win.take().isEmpty());
    QTest::keyClick(&t, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // With Shift held the menu wins, even though Alt is down and acts as Meta here.
    EXPECT_EQ(win.ctrlShiftAltV, 1);
    EXPECT_TRUE(win.take().isEmpty());
    // Tab stays in the terminal.
    QTest::keyClick(&t, Qt::Key_Tab);
    EXPECT_EQ(win.take(), QByteArray("\t"));
    EXPECT_TRUE(t.hasFocus());
    QTest::keyClick(&t, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(win.take(), QByteArray("\x1b[Z"));
    EXPECT_TRUE(t.hasFocus());
    QTest::keyClick(&t, Qt::Key_F5);
    EXPECT_EQ(win.take(), QByteArray("\x1b[15~"));
    QTest::keyClick(&t, Qt::Key_Up);
    EXPECT_EQ(win.take(), QByteArray("\x1b[A"));
    // Application mode changes the prefix of the same key: Up goes from ESC [ A to ESC O A.
    t.setApplicationCursorKeys(true);
    QTest::keyClick(&t, Qt::Key_Up);
    EXPECT_EQ(win.take(), QByteArray("\x1bOA"));
    t.setBackspaceSendsControlH(true);
    QTest::keyClick(&t, Qt::Key_Backspace);
    EXPECT_EQ(win.take(), QByteArray("\x08"));
}

TEST(TerminalWidgetInput, InputMethodCommitsAsUtf8) {
    Window win;
    // A preedit string is still being composed, so nothing may be sent until the commit.
    QInputMethodEvent compose(QStringLiteral("\u00b4"), {});
    QApplication::sendEvent(win.terminal, &compose);
    EXPECT_TRUE(win.take().isEmpty());
    picture(*win.terminal, QStringLiteral("ime_preedit"));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00e9"));
    QApplication::sendEvent(win.terminal, &commit);
    // U+00E9 in UTF-8 is the two bytes C3 A9.
    EXPECT_EQ(win.take(), QByteArray("\xc3\xa9"));
    // Keys whose text the layout composed (a dead key and e, a CJK layout).
    for (const QString &text : {QStringLiteral("\u00fc"), QStringLiteral("\u4e2d")}) {
        // The key code is 0, so the text is all the widget has to go by.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(win.terminal, &press);
    }
    // Both keys in one buffer: U+00FC gives C3 BC and U+4E2D gives E4 B8 AD.
    EXPECT_EQ(win.take(), QByteArray("\xc3\xbc\xe4\xb8\xad"));
}

TEST(TerminalWidgetInput, CopyAndPaste) {
    Window win;
    TerminalWidget &t = *win.terminal;
    t.feed("copy this   \r\nand this");
    // Selection positions count lines from an absolute number, so the rows are given relative to
    // the screen's top line.
    const qint64 top = t.engine().screenTopLine();
    t.engine().startSelection({top, 5}, TerminalEngine::SelectionUnit::Character);
    // Columns are boundaries between cells: the selection starts before the t of "this" (5) and
    // ends after the d of "and" (3). The spaces after "this" are not copied.
    t.engine().extendSelection({top + 1, 3});
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(win.r.copies.size(), 1);
    EXPECT_EQ(win.r.copies[0], QByteArray("this\nand"));
    EXPECT_TRUE(win.take().isEmpty());

    QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
    QTest::keyClick(&t, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // A pasted line feed is sent as a carriage return, as the Return key would send it.
    EXPECT_EQ(win.take(), QByteArray("one\rtwo"));
    t.feed("\x1b[?2004h");
    // The clipboard holds the end marker itself. Passed through, it would close the bracket early
    // and the rest would count as typed input.
    QGuiApplication::clipboard()->setText(QStringLiteral("x\x1b[201~y\r\n"));
    QTest::keyClick(&t, Qt::Key_Insert, Qt::ShiftModifier);
    // Between the markers the embedded ESC [201~ is gone and CR LF has become a single CR.
    EXPECT_EQ(win.take(), QByteArray("\x1b[200~xy\r\x1b[201~"));
    t.paste();
    EXPECT_EQ(win.take(), QByteArray("\x1b[200~xy\r\x1b[201~"));
}

// Column and row count from 0 in viewport coordinates. With cells 10 wide, column 4 gives x = 45,
// well away from the boundaries where selection rounds.
QPoint cellCentre(TerminalWidget &t, int col, int row) {
    QSize c = t.cellSize();
    return QPoint(col * c.width() + c.width() / 2, row * c.height() + c.height() / 2);
}

TEST(TerminalWidgetInput, MouseReportsUnlessShift) {
    Window win;
    TerminalWidget &t = *win.terminal;
    QWidget *vp = t.viewport();
    // Mode 1002 reports presses, releases and motion with a button held; 1006 selects the SGR form
    // checked below.
    t.feed("\x1b[?1002h\x1b[?1006h");
    QTest::mousePress(vp, Qt::LeftButton, {}, cellCentre(t, 4, 2));
    QTest::mouseMove(vp, cellCentre(t, 6, 2));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, cellCentre(t, 6, 2));
    // Reports count from 1, so cell (4, 2) becomes 5;3. Motion adds 32 to button 0, and a release
    // ends in a small m.
    EXPECT_EQ(win.take(), QByteArray("\x1b[<0;5;3M\x1b[<32;7;3M\x1b[<0;7;3m"));
    // An angle delta of -120 is one notch down, reported as button 65 at cell (1, 1), hence 2;2.
    QWheelEvent wheel(cellCentre(t, 1, 1), vp->mapToGlobal(cellCentre(t, 1, 1)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
    EXPECT_EQ(win.take(), QByteArray("\x1b[<65;2;2M"));

    // Shift+press selects here and reports nothing.
    t.feed("hello world");
    QTest::mousePress(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(0, 2));
    // Five cell widths is the boundary after the fifth cell, so cells 0 to 4, "hello", are
    // selected.
    QTest::mouseMove(vp, QPoint(5 * t.cellSize().width(), 2));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(5 * t.cellSize().width(), 2));
    EXPECT_TRUE(win.take().isEmpty());
    EXPECT_EQ(t.engine().selectedText(), QStringLiteral("hello"));

    // Mouse reporting switched off in the settings: always local.
    t.setMouseReporting(false);
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(t, 1, 1));
    EXPECT_TRUE(win.take().isEmpty());
}

TEST(TerminalWidgetInput, SelectionGestures) {
    Window win;
    TerminalWidget &t = *win.terminal;
    QWidget *vp = t.viewport();
    const int cw = t.cellSize().width();
    t.feed("first line of text\r\nsecond-word here\r\nthird");
    const int y0 = cellCentre(t, 0, 0).y(), y1 = cellCentre(t, 0, 1).y();

    // Drag: from a cell boundary to another.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(6 * cw, y0));
    QTest::mouseMove(vp, QPoint(4 * cw, y1));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(4 * cw, y1));
    EXPECT_EQ(t.engine().selectedText(), QStringLiteral("line of text\nseco"));
    // The primary selection exists only on some platforms, such as X11, so it is checked where the
    // clipboard supports it.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), t.engine().selectedText());
    }
    // Shift+click extends it.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(11 * cw, y1));
    EXPECT_EQ(t.engine().selectedText(), QStringLiteral("line of text\nsecond-word"));
    picture(t, QStringLiteral("selection_drag"));

    // Double-click: the word; triple-click: the line.
    QTest::mouseDClick(vp, Qt::LeftButton, {}, cellCentre(t, 8, 1));
    // The hyphen counts as part of the word; otherwise only "word" would be selected.
    EXPECT_EQ(t.engine().selectedText(), QStringLiteral("second-word"));
    // A click at the same spot right after the double-click makes the third of a triple, so
    // nothing slow may come between the two.
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(t, 8, 1));
    EXPECT_EQ(t.engine().selectedText(), QStringLiteral("second-word here"));
    picture(t, QStringLiteral("selection_line"));

    // A plain click clears it.
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(t, 2, 2));
    EXPECT_FALSE(t.selectionActive());
}

TEST(TerminalWidgetInput, CtrlClickOpensLinks) {
    Window win;
    TerminalWidget &t = *win.terminal;
    QWidget *vp = t.viewport();
    t.feed("docs at https://example.org/docs, ok");
    // "docs at " is eight characters long, so column 12 falls on the s of "https".
    QTest::mouseMove(vp, cellCentre(t, 12, 0));
    EXPECT_EQ(vp->cursor().shape(), Qt::IBeamCursor);
    // Built by hand because QTest::mouseMove takes no modifiers, and the pointing hand needs Ctrl
    // held.
    QMouseEvent hover(QEvent::MouseMove, cellCentre(t, 12, 0), vp->mapToGlobal(cellCentre(t, 12, 0)),
                      Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(vp, &hover);
    EXPECT_EQ(vp->cursor().shape(), Qt::PointingHandCursor);
    picture(t, QStringLiteral("link_hover"));
    QTest::mouseClick(vp, Qt::LeftButton, {}, cellCentre(t, 12, 0));
    EXPECT_TRUE(win.r.links.isEmpty());
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, cellCentre(t, 12, 0));
    // The comma after the address is not taken as part of the link.
    EXPECT_EQ(win.r.links, QStringList{QStringLiteral("https://example.org/docs")});
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, cellCentre(t, 2, 0));
    // Column 2 lies in the plain word "docs", so the count stays at the one link opened before.
    EXPECT_EQ(win.r.links.size(), 1);
}

} // namespace
} // namespace vendrel
