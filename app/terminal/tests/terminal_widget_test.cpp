// The terminal widget on the offscreen platform: size and fonts, drawing
// (checked in grab() pixels), the cursor, the bell, scroll-back, find,
// large output and accessibility.
#include "widget_test_support.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScrollBar>

namespace vendrel {
namespace {

using namespace vendrel::test;

// Apart from the size test, each test feeds the widget bytes as a remote would send them. Results
// are then read from the widget and its engine, from the callbacks gathered in a Recorded, or from
// pixels that cellColour() picks out of a picture(). Tests that check pixels, focus or keys call
// showFocused() first, since the cursor's shape and key delivery depend on focus. Small feeds are
// checked straight after feed() returns, while effects that need the event loop are awaited with
// the QTRY macros.
TEST(TerminalWidget, SizeFollowsViewAndFont) {
    // Declared before the widget so that it is destroyed after it: the callbacks hold a reference
    // to this object.
    Recorded r;
    TerminalWidget w;
    w.setCallbacks(recordingCallbacks(r));
    EXPECT_EQ(w.size(), QSize(800, 500));
    showFocused(w);
    const QSize cell = w.cellSize();
    const QSize vp = w.viewport()->size();
    // Integer division drops a partly visible cell: a viewport 805 pixels wide with 10-pixel cells
    // has 80 columns.
    EXPECT_EQ(w.terminalSize(), QSize(vp.width() / cell.width(), vp.height() / cell.height()));

    // One call per real change of columns or rows.
    w.resize(w.width() + 1, w.height());
    QFont f = w.terminalFont();
    f.setPointSizeF(10.5);
    w.setTerminalFont(f);
    const QSize small = w.cellSize();
    const QSize smallGrid = w.terminalSize();
    f.setPointSizeF(16.25);
    w.setTerminalFont(f);
    EXPECT_GT(w.cellSize().width(), small.width());
    EXPECT_GT(w.cellSize().height(), small.height());
    EXPECT_LT(w.terminalSize().width(), smallGrid.width());
    w.setTerminalFont(f); // same font: nothing changes
    // An ASSERT rather than an EXPECT, because back() below must not run on an empty list. Two
    // reports are the least that can show a change.
    ASSERT_GE(r.sizes.size(), 2);
    for (int i = 1; i < r.sizes.size(); ++i)
        EXPECT_NE(r.sizes[i], r.sizes[i - 1]);
    // The last report, the widget's own answer and the engine must agree, or the remote would wrap
    // lines at a different width from the one drawn.
    EXPECT_EQ(r.sizes.back(), w.terminalSize());
    EXPECT_EQ(w.engine().columns(), w.terminalSize().width());
    picture(w, QStringLiteral("font_16_25"));
}

TEST(TerminalWidget, ColoursInPixels) {
    TerminalWidget w;
    showFocused(w);
    w.setCursorStyle(CursorStyle::SteadyBar);
    // Row 0 is laid out by column: 0 red, 1 bold red, 2 a plain space, 3 24-bit, 4 and 5 from the
    // 256 colours, 6 and 7 on blue, 8 and 9 reversed. U+2588 fills its whole cell, so the pixel at
    // the cell's middle is the foreground colour whatever the font.
    w.feed("\x1b[31m\u2588\x1b[1m\u2588\x1b[0m \x1b[38;2;10;200;30m\u2588\x1b[38;5;196m\u2588"
           "\x1b[38;5;33m\u2588\x1b[0;44m  \x1b[0;7m  \x1b[0m\r\n"
           "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munder\x1b[0m \x1b[9mstrike\x1b[0m "
           "\x1b[21mdouble\x1b[0m wide:\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \xf0\x9f\x98\x80\r\n");
    QImage img = picture(w, QStringLiteral("colours"));
    EXPECT_EQ(cellColour(img, w, 0, 0), QColor(0xbb, 0, 0));       // palette red
    EXPECT_EQ(cellColour(img, w, 1, 0), QColor(0xff, 0x55, 0x55)); // bold as bright
    EXPECT_EQ(cellColour(img, w, 3, 0), QColor(10, 200, 30));      // 24-bit
    // Index 196 is 16 + 36*5, so red is at level 5 (255) with green and blue at 0. Index 33 is 16
    // + 6*2 + 5, which gives green level 2 (135) and blue level 5 (255).
    EXPECT_EQ(cellColour(img, w, 4, 0), QColor(255, 0, 0));        // 256: cube
    EXPECT_EQ(cellColour(img, w, 5, 0), QColor(0, 135, 255));
    EXPECT_EQ(cellColour(img, w, 6, 0), QColor(0, 0, 0xbb));       // blue background
    // The reversed cells hold spaces, so what shows is the default foreground used as background.
    EXPECT_EQ(cellColour(img, w, 8, 0), QColor(0xbb, 0xbb, 0xbb)); // reverse
    EXPECT_EQ(cellColour(img, w, 2, 0), QColor(0, 0, 0));

    // A palette change recolours what is already shown; bold as bright off.
    std::array<QColor, 16> ansi = w.colours().ansi;
    ansi[1] = QColor(0x12, 0x34, 0x56);
    w.setAnsiColours(ansi);
    w.setBoldAsBright(false);
    w.setBackgroundColour(QColor(0x20, 0x20, 0x30));
    img = picture(w, QStringLiteral("colours_changed"));
    EXPECT_EQ(cellColour(img, w, 0, 0), QColor(0x12, 0x34, 0x56));
    // Nothing was fed since the change, so the colours are looked up again for cells already
    // stored. With bold as bright off, the bold cell uses entry 1 like its neighbour instead of
    // the bright entry 9.
    EXPECT_EQ(cellColour(img, w, 1, 0), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(cellColour(img, w, 2, 0), QColor(0x20, 0x20, 0x30));

    // The underline draws in the row's lower part, below the text's middle.
    const int underCol = 12;
    // Column 12 is the "u" of "under": "bold " takes columns 0 to 4 and "italic " 5 to 11. The
    // scan steps down the lowest quarter of the cell because the line's exact height depends on
    // the font.
    bool lineFound = false;
    for (double fy = 0.75; fy < 1.0; fy += 0.02)
        lineFound |= cellColour(img, w, underCol, 1, 0.5, fy) == QColor(0xbb, 0xbb, 0xbb);
    EXPECT_TRUE(lineFound);
}

TEST(TerminalWidget, CursorShapes) {
    TerminalWidget w;
    showFocused(w);
    w.setCursorColour(QColor(0, 0xff, 0));
    // The final sequence moves the cursor home, onto the "a", so the probes below all look at cell
    // 0,0.
    w.feed("ab\x1b[1;1H");
    const QColor green(0, 0xff, 0);
    // The three flags say which probe points should show the cursor's colour; together they tell
    // block, underline and bar apart.
    struct Case {
        CursorStyle style;
        const char *name;
        bool centre, bottom, left;
    } cases[] = {
        {CursorStyle::SteadyBlock, "steady_block", true, true, true},
        {CursorStyle::BlinkingBlock, "blinking_block", true, true, true},
        {CursorStyle::SteadyUnderline, "steady_underline", false, true, false},
        {CursorStyle::BlinkingUnderline, "blinking_underline", false, true, false},
        {CursorStyle::SteadyBar, "steady_bar", false, false, true},
        {CursorStyle::BlinkingBar, "blinking_bar", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.setCursorStyle(c.style); // restarts a blink in its visible phase
        QImage img = picture(w, QStringLiteral("cursor_") + QLatin1String(c.name));
        // In a 10 by 20 cell the probes are pixels 5,10 then 6,19 then 0,6. The bottom one is
        // right of a bar and the left one is above an underline, so each shape colours just its
        // own points. A block must colour all three.
        EXPECT_EQ(cellColour(img, w, 0, 0, 0.5, 0.5) == green, c.centre);
        EXPECT_EQ(cellColour(img, w, 0, 0, 0.6, 0.97) == green, c.bottom);
        EXPECT_EQ(cellColour(img, w, 0, 0, 0.05, 0.3) == green, c.left);
    }
    // The block's character in the cursor-text colour.
    w.setCursorStyle(CursorStyle::SteadyBlock);
    w.setCursorTextColour(QColor(0xff, 0, 0xff));
    QImage img = picture(w, QStringLiteral("cursor_text"));
    // Every pixel of the cell is searched, as where the glyph's strokes fall depends on the font.
    // One exact match is enough, which allows for antialiased edges.
    bool magenta = false;
    for (int x = 0; x < w.cellSize().width(); ++x)
        for (int y = 0; y < w.cellSize().height(); ++y)
            magenta |= img.pixelColor(w.viewport()->mapTo(&w, QPoint(x, y))) == QColor(0xff, 0, 0xff);
    EXPECT_TRUE(magenta);

    // The remote's DECSCUSR wins over the style set here, until a reset.
    w.feed("\x1b[4 q");
    // Parameter 4 of DECSCUSR is the steady underline. The pixel checks that follow prove that
    // drawing uses the effective style too, not just the getter.
    EXPECT_EQ(w.effectiveCursorStyle(), CursorStyle::SteadyUnderline);
    img = picture(w, QStringLiteral("cursor_remote_underline"));
    EXPECT_NE(cellColour(img, w, 0, 0), green);
    EXPECT_EQ(cellColour(img, w, 0, 0, 0.6, 0.97), green);
    // The reset drops the remote's choice but keeps the locally set style, SteadyBlock, which
    // takes effect again.
    w.reset();
    EXPECT_EQ(w.effectiveCursorStyle(), CursorStyle::SteadyBlock);

    // Unfocused, the block is hollow.
    QLineEdit other;
    other.show();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    // Focus moves through events, so the loop has to run before the picture is taken.
    QTRY_VERIFY(!w.hasFocus());
    img = picture(w, QStringLiteral("cursor_unfocused"));
    EXPECT_NE(cellColour(img, w, 0, 0), green);
    // The middle of the cell is no longer filled, but its leftmost pixel column still belongs to
    // the outline.
    EXPECT_EQ(cellColour(img, w, 0, 0, 0.0, 0.5), green);
}

// The order matters to the callback's owner: a style set inside the callback already applies to
// the bell being reported.
TEST(TerminalWidget, BellCallsBackFirstThenPlays) {
    Recorded r;
    TerminalWidget w;
    TerminalViewCallbacks cb = recordingCallbacks(r);
    bool muteNext = false;
    // Replaces the recording callback, so it has to count the bell itself.
    cb.bell = [&] {
        r.bells++;
        if (muteNext)
            w.setBellStyle(BellStyle::None);
    };
    w.setCallbacks(cb);
    showFocused(w);
    w.setBellStyle(BellStyle::Visual);
    w.feed("\x07");
    EXPECT_EQ(r.bells, 1);
    EXPECT_TRUE(w.visualBellActive());
    picture(w, QStringLiteral("bell_visual"));
    // The flash ends by itself once the event loop runs. It must be over before the next bell, or
    // the later check for no flash could see this one.
    QTRY_VERIFY(!w.visualBellActive());
    muteNext = true; // the muting bell itself is silent
    w.feed("\x07");
    EXPECT_EQ(r.bells, 2);
    EXPECT_FALSE(w.visualBellActive());
    // Also undoes the None that the callback set. Only the callback count is checked here, not
    // that a sound is heard.
    w.setBellStyle(BellStyle::Sound);
    muteNext = false;
    w.feed("\x07");
    EXPECT_EQ(r.bells, 3);
}

TEST(TerminalWidget, TitleAndClipboardRequests) {
    Recorded r;
    TerminalWidget w;
    w.setCallbacks(recordingCallbacks(r));
    // Three OSC sequences, each ended by BEL: a title, a clipboard write and a clipboard read. The
    // widget is never shown, so handling them does not depend on painting or focus.
    w.feed("\x1b]2;remote title\x07\x1b]52;c;aGk=\x07\x1b]52;c;?\x07");
    EXPECT_EQ(r.titles, QStringList{QStringLiteral("remote title")});
    // The read request reaches the callback, and that is all: the write leaves no copy and no
    // reply goes to the remote.
    EXPECT_EQ(r.queries, 1);
    EXPECT_TRUE(r.copies.isEmpty()); // the remote cannot copy
    EXPECT_TRUE(r.sent.isEmpty());   // nor is its read answered
}

TEST(TerminalWidget, ScrollbackViewStaysWhileOutputArrives) {
    Recorded r;
    TerminalWidget w;
    w.setCallbacks(recordingCallbacks(r));
    showFocused(w);
    // More than the 200 lines fed next, so no line is discarded and the counts below are exact.
    w.setScrollback(500);
    for (int i = 0; i < 200; ++i)
        w.feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    // The 200 lines each end in a newline, so the cursor's empty line makes 201. With 30 rows on
    // screen, 171 lines are in the scroll-back.
    const int rows = w.terminalSize().height();
    EXPECT_EQ(w.engine().scrollbackCount(), 201 - rows);
    EXPECT_EQ(w.verticalScrollBar()->maximum(), 201 - rows);

    QTest::keyClick(&w, Qt::Key_PageUp, Qt::ShiftModifier);
    // A page is one row less than the screen, so one line stays visible as context: 29 lines for
    // 30 rows.
    EXPECT_EQ(w.scrollOffset(), rows - 1);
    EXPECT_TRUE(r.sent.isEmpty());
    // An angle delta of 240 is two wheel notches of 120, and each scrolls three lines, hence the 6
    // below.
    QWheelEvent wheel(QPointF(10, 10), w.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.viewport(), &wheel);
    EXPECT_EQ(w.scrollOffset(), rows - 1 + 6);
    const QString topText = w.engine().lineText(w.viewTopLine());
    picture(w, QStringLiteral("scrolled_back"));

    // New output leaves the view on the same lines.
    for (int i = 200; i < 210; ++i)
        w.feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    // The ten new lines move the screen's top down, so the offset must grow with them to keep the
    // same text in view.
    EXPECT_EQ(w.engine().lineText(w.viewTopLine()), topText);
    QTest::keyClick(&w, Qt::Key_PageDown, Qt::ShiftModifier);
    // The rule linking the positions: the view's top line is the screen's top line minus the
    // scroll offset.
    EXPECT_EQ(w.engine().lineText(w.viewTopLine()),
              w.engine().lineText(w.engine().screenTopLine() - w.scrollOffset()));

    // A key press goes back to the bottom.
    QTest::keyClick(&w, Qt::Key_X);
    EXPECT_EQ(w.scrollOffset(), 0);
    // The whole of what was sent is one "x", so neither Shift+PageUp nor Shift+PageDown reached
    // the remote.
    EXPECT_EQ(r.sent, QByteArray("x"));

    // The scroll bar's styles: the overlay takes no columns.
    const int classicCols = w.terminalSize().width();
    w.setScrollBarStyle(ScrollBarStyle::Overlay);
    EXPECT_GT(w.terminalSize().width(), classicCols);
    w.scrollLines(5);
    picture(w, QStringLiteral("overlay_scrollbar"));
    w.setScrollBarStyle(ScrollBarStyle::Classic);
    // Going back must restore the exact column count, not merely a smaller one.
    EXPECT_EQ(w.terminalSize().width(), classicCols);
}

TEST(TerminalWidget, FindBar) {
    TerminalWidget w;
    showFocused(w);
    // Large enough to keep the first line, which the search has to wrap round to.
    w.setScrollback(1000);
    w.feed("Needle at the top\r\n");
    for (int i = 0; i < 100; ++i)
        w.feed(QByteArray("filler ") + QByteArray::number(i) + "\r\n");
    w.feed("a NEEDLE near the end\r\nno match here");
    EXPECT_FALSE(w.findBarShown());

    w.findAction(TerminalWidget::FindShow);
    ASSERT_TRUE(w.findBarShown());
    // The same field is used again after the bar is hidden and reshown, so hiding must not destroy
    // it.
    auto *field = w.findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    QTRY_VERIFY(field->hasFocus());
    // No Enter follows: the search runs as the text is typed.
    QTest::keyClicks(field, QStringLiteral("needle"));
    // The newest match first, case-insensitively.
    ASSERT_TRUE(w.currentFindMatch());
    EXPECT_EQ(w.engine().lineText(w.currentFindMatch()->start.line),
              QStringLiteral("a NEEDLE near the end"));
    picture(w, QStringLiteral("find_bottom"));

    // Enter goes to the next one (wrapping to the top, scrolled into view).
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(w.currentFindMatch());
    const qint64 line = w.currentFindMatch()->start.line;
    EXPECT_EQ(w.engine().lineText(line), QStringLiteral("Needle at the top"));
    // The match has to lie within the visible rows, from the view's top line up to but not
    // including top plus height.
    EXPECT_GE(line, w.viewTopLine());
    EXPECT_LT(line, w.viewTopLine() + w.terminalSize().height());
    QImage img = picture(w, QStringLiteral("find_top"));
    // The current match is highlighted.
    const int viewRow = int(line - w.viewTopLine());
    // The match covers columns 0 to 5, so column 3 is inside it.
    EXPECT_NE(cellColour(img, w, 3, viewRow, 0.5, 0.1), w.colours().background);
    // Shift+Enter goes back.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(w.engine().lineText(w.currentFindMatch()->start.line),
              QStringLiteral("a NEEDLE near the end"));
    w.findAction(TerminalWidget::FindNext);
    // There are just two matches, so next and previous both switch between them, wrapping at
    // either end.
    EXPECT_EQ(w.currentFindMatch()->start.line, line);
    w.findAction(TerminalWidget::FindPrevious);
    EXPECT_NE(w.currentFindMatch()->start.line, line);

    // A miss is flagged.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("absent"));
    EXPECT_FALSE(w.currentFindMatch());
    picture(w, QStringLiteral("find_miss"));
    EXPECT_FALSE(w.findChild<QLabel *>()->text().isEmpty());

    // Escape hides it.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(w.findBarShown());

    // "Use selection" fills it from the selection.
    const qint64 bottom = w.engine().screenTopLine() + w.engine().cursorPosition().y();
    // The bottom line reads "no match here". Column 3 is the "m", and selecting by word extends
    // that to "match".
    w.engine().startSelection({bottom, 3}, TerminalEngine::SelectionUnit::Word);
    EXPECT_TRUE(w.selectionActive());
    w.findAction(TerminalWidget::FindUseSelection);
    EXPECT_TRUE(w.findBarShown());
    EXPECT_EQ(field->text(), QStringLiteral("match"));
    ASSERT_TRUE(w.currentFindMatch());
    w.findAction(TerminalWidget::FindHide);
    EXPECT_FALSE(w.findBarShown());
}

TEST(TerminalWidget, LargeOutputLeavesTheEventLoopRunning) {
    TerminalWidget w;
    showFocused(w);
    QByteArray big;
    // The loop can overshoot 10 MiB by less than one line of 57 bytes, and the end marker adds 17,
    // so 100 spare bytes avoid a reallocation.
    big.reserve(10 * 1024 * 1024 + 100);
    for (int i = 0; big.size() < 10 * 1024 * 1024; ++i)
        big.append("\x1b[3" + QByteArray::number(i % 8) + "m" + QByteArray::number(i) +
                   " the quick brown fox jumps over the lazy dog\r\n");
    big.append("\x1b[0mEND OF OUTPUT");
    w.feed(big);
    // feed() returns before all of it is processed; the rest is worked off from the event loop.
    EXPECT_TRUE(w.hasPendingOutput());
    // Events are served while the output is worked through.
    bool servedWhileBusy = false;
    // Fires on an early turn of the loop and notes whether output was still waiting. If the
    // backlog were drained in one go, this would stay false.
    QTimer::singleShot(0, &w, [&] { servedWhileBusy = w.hasPendingOutput(); });
    QTRY_VERIFY_WITH_TIMEOUT(!w.hasPendingOutput(), 120000);
    EXPECT_TRUE(servedWhileBusy);
    EXPECT_TRUE(w.screenText().contains(QStringLiteral("END OF OUTPUT")));
    picture(w, QStringLiteral("large_output"));
}

// Counts the viewport's paints and what each covered.
struct PaintSpy : QObject {
    QList<QRect> rects;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent *>(e)->rect());
        // False lets the event go on to the viewport, so the widget still paints while being
        // watched.
        return false;
    }
};

TEST(TerminalWidget, PaintsOncePerFrameOnlyWhatChanged) {
    TerminalWidget w;
    // A blinking cursor would cause paints of its own and upset the count.
    w.setCursorStyle(CursorStyle::SteadyBlock);
    showFocused(w);
    w.feed("first\r\n");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    PaintSpy spy;
    w.viewport()->installEventFilter(&spy);
    // The frames owed from showing and from the first feed must be finished before the list is
    // cleared, or they would be counted below.
    QTRY_VERIFY(!w.framePending());
    QCoreApplication::processEvents();
    spy.rects.clear();

    // A thousand batches between two turns of the event loop: one paint.
    for (int i = 0; i < 1000; ++i)
        w.feed(QByteArray("\x1b[3;1H") + QByteArray::number(i));
    QTRY_COMPARE(spy.rects.size(), 1);
    // Only what changed was drawn: row 2, and row 1 the cursor left.
    const int cell = w.cellSize().height();
    // With 20-pixel rows the painted area runs from 20 to 60. Row 0, which holds "first", is not
    // touched.
    EXPECT_EQ(spy.rects[0].top(), cell);
    EXPECT_EQ(spy.rects[0].height(), 2 * cell);
    EXPECT_TRUE(w.screenText().contains(QStringLiteral("999")));
}

TEST(TerminalWidget, AccessibleTextAndCursor) {
    TerminalWidget w;
    showFocused(w);
    // The sequence puts the cursor on the second row, fourth column, which is row 1, column 3
    // counted from zero.
    w.feed("first row\r\nsecond\x1b[2;4H");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&w);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Terminal);
    QAccessibleTextInterface *text = iface->textInterface();
    ASSERT_TRUE(text);
    const QString all = text->text(0, text->characterCount());
    EXPECT_TRUE(all.startsWith(QStringLiteral("first row\nsecond\n")));
    EXPECT_EQ(all, w.screenText());
    // "first row" and its newline take 10 characters, so offset 10 is the "s" of "second" and the
    // cursor is three further on.
    EXPECT_EQ(text->cursorPosition(), 10 + 3);
    EXPECT_EQ(iface->text(QAccessible::Value), all);
    QRect r = text->characterRect(10);
    EXPECT_EQ(r.size(), w.cellSize());
    // The two calls are inverses: the middle of a character's rectangle leads back to its offset.
    EXPECT_EQ(text->offsetAtPoint(r.center()), 10);
}

} // namespace
} // namespace vendrel
