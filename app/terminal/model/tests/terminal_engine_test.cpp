// The engine without a screen: what libvterm keeps, and the scroll-back,
// selection, find, links and events we add over it.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/terminal/model/terminal_engine.h"
#include "app/terminal/model/terminal_palette.h"

namespace vendrel {
namespace {

// Feeds byte strings to a TerminalEngine, as a remote would send them, and checks what the engine
// then holds or emits. Nearly all tests build engines of their own, so no terminal state passes
// between them. Text is addressed by line number: screenTopLine() is the first row on screen,
// smaller numbers reach into the scroll-back, and firstLine() is the oldest line kept. The
// numbered lines fed here end in CR LF, so the cursor rests on an empty row below them and n lines
// take up n + 1 rows.
void feedLines(TerminalEngine &e, int from, int to) {
    for (int i = from; i < to; ++i)
        e.feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
}

// One attribute is carried or cleared per letter: X replaces the red of R and adds bold, while Y
// and Z start their sequence with 0, so neither bold nor a colour may leak into them.
TEST(TerminalEngine, TextCellsAndColourTags) {
    TerminalEngine e(20, 4);
    e.feed("\x1b[31mR\x1b[1;38;5;200mX\x1b[0;38;2;1;2;3mY\x1b[0;4;7;9;3mZ\x1b[0m  \r\n");
    TerminalLine l = e.lineAt(e.screenTopLine());
    ASSERT_GE(l.cells.size(), 4u);
    EXPECT_EQ(l.cells[0].fg, CellColour::indexed(1));
    // A default-constructed tag means that no colour was set. It stays distinct from any palette
    // index, so that the default can be chosen when drawing.
    EXPECT_EQ(l.cells[0].bg, CellColour{});
    EXPECT_EQ(l.cells[1].fg, CellColour::indexed(200));
    EXPECT_TRUE(l.cells[1].attrs & AttrBold);
    EXPECT_EQ(l.cells[2].fg, CellColour::rgb(1, 2, 3));
    EXPECT_EQ(l.cells[3].attrs, AttrUnderline | AttrReverse | AttrStrike | AttrItalic);
    EXPECT_EQ(l.cells[3].fg, CellColour{});
    // The two blanks printed after Z are dropped. Four rows give three line breaks, with none
    // after the last row.
    EXPECT_EQ(e.screenText(), QStringLiteral("RXYZ\n\n\n"));
    // The point holds the column first and the row second: column 0 of the second row.
    EXPECT_EQ(e.cursorPosition(), QPoint(0, 1));
}

// The second argument of resolve() says whether the tag is a foreground, which decides the colour
// an empty tag falls back to. The third says whether the cell is bold. Because cells keep tags and
// not colours, a palette change also reaches text that was printed earlier.
TEST(TerminalEngine, PaletteResolvesTagsAtDrawTime) {
    TerminalColours c;
    EXPECT_EQ(c.resolve(CellColour::indexed(1), true, false), QColor(0xbb, 0, 0));
    EXPECT_EQ(c.resolve(CellColour::indexed(1), true, true), QColor(0xff, 0x55, 0x55));
    // With this off, bold text keeps the plain colour 1 instead of the brighter one.
    c.boldAsBright = false;
    EXPECT_EQ(c.resolve(CellColour::indexed(1), true, true), QColor(0xbb, 0, 0));
    c.ansi[1] = QColor(10, 20, 30);
    EXPECT_EQ(c.resolve(CellColour::indexed(1), true, false), QColor(10, 20, 30));
    EXPECT_EQ(c.resolve({}, true, false), c.foreground);
    EXPECT_EQ(c.resolve({}, false, false), c.background);
    // xterm's 256-colour extension: cube and grey ramp.
    EXPECT_EQ(c.indexed(16), QColor(0, 0, 0));
    // Cube entries are 16 + 36r + 6g + b with levels 0 to 5, so 196 is 16 + 36 * 5, which is pure
    // red.
    EXPECT_EQ(c.indexed(196), QColor(255, 0, 0));
    // 110 - 16 = 94 = 2 * 36 + 3 * 6 + 4. Level n above zero is 55 + 40n, so levels 2, 3 and 4
    // give 135, 175 and 215.
    EXPECT_EQ(c.indexed(110), QColor(135, 175, 215));
    EXPECT_EQ(c.indexed(232), QColor(8, 8, 8));
    // The grey ramp is 8 + 10 * (index - 232), so its last entry is 8 + 230 = 238, short of white.
    EXPECT_EQ(c.indexed(255), QColor(238, 238, 238));
}

TEST(TerminalEngine, WideAndCombiningCharacters) {
    TerminalEngine e(10, 2);
    // The literals are split because a hex escape takes in every hex digit that follows it, and
    // the letters a, e and b would be read as part of the byte.
    e.feed("\xe4\xb8\xad" "a" "e\xcc\x81" "b"); // 中 a e+acute b
    TerminalLine l = e.lineAt(e.screenTopLine());
    // A wide character owns two cells: the first has width 2 and the second, with width 0, only
    // holds the place. A combining mark adds no cell, so the columns are 2 + 1 + 1 + 1 = 5, where
    // the cursor ends.
    EXPECT_EQ(l.cells[0].width, 2);
    EXPECT_EQ(l.cells[1].width, 0);
    EXPECT_EQ(l.cellText(3), QStringLiteral("e\u0301"));
    EXPECT_EQ(l.text(), QStringLiteral("\u4e2dae\u0301b"));
    EXPECT_EQ(e.cursorPosition(), QPoint(5, 0));
}

// libvterm 0.1.4 hangs on REP with nothing printed before it, overruns
// its argument array and garbles characters cut between writes; the
// engine's guard mends each. Every case is also fed cut at each byte.
TEST(TerminalEngine, OutputGuardKeepsLibvtermSafe) {
    // The rows are the expected text of the first two screen rows without trailing blanks. For the
    // margin case, "abc" leaves 9 of the 12 columns, so 9 of the 100 repeats are printed, and Z
    // then wraps to the second row.
    struct Case {
        const char *name;
        QByteArray bytes;
        QString row0;
        QString row1;
    } cases[] = {
        {"nothing printed yet", "\x1b[b\x1b[5b", QString(), QString()},
        {"after a full reset", "ab\x1b" "c\x1b[3b", QString(), QString()},
        {"repeat", "a\x1b[3b", QStringLiteral("aaaa"), QString()},
        {"default count", "xy\x1b[b\x1b[0b", QStringLiteral("xyyy"), QString()},
        {"stops at the margin", "abc\x1b[100bZ", QStringLiteral("abcccccccccc"), QStringLiteral("Z")},
        {"wide", "\xe4\xb8\xad\x1b[2b", QStringLiteral("\u4e2d\u4e2d\u4e2d"), QString()},
        {"with marks", "e\xcc\x81\x1b[1b", QStringLiteral("e\u0301e\u0301"), QString()},
        {"after a line break", "q\r\n\x1b[2b", QStringLiteral("q"), QStringLiteral("qq")},
        {"not REP: leader", "a\x1b[?2b", QStringLiteral("a"), QString()},
        {"others pass", "\x1b[31mR\x1b[0m\x1b[2;3Hk", QStringLiteral("R"), QStringLiteral("  k")},
        {"controls inside", "z\x1b\x07[2b\x1b[\x07" "1b", QStringLiteral("zzzz"), QString()},
        {"after a control in ESC", "\x1b\x08[b", QString(), QString()},
        {"skipped bytes in ESC", "\x1b\x7f[b\x1b\xcc[b\x1b [b\x1b ([b", QString(), QString()},
        {"intermediates before [", "q\x1b (\x7f\xcc[2b", QStringLiteral("qqq"), QString()},
        {"OSC ended by a CSI", "t\x1b]2;x\x1b[b\x07u", QStringLiteral("ttu"), QString()},
        {"cancelled", "a\x1b[3\x18" "b", QStringLiteral("ab"), QString()},
        // More than 16 arguments would overrun libvterm's array: dropped.
        {"too many arguments", "A\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1m\x1b[;;;;;;;;;;;;;;;;;;;;mB",
         QStringLiteral("AB"), QString()},
        {"sixteen arguments", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mR", QStringLiteral("R"), QString()},
        {"arguments of a cut-short CSI", "\x1b[:::::::\x1b[" + QByteArray(20, ':') + "`:::::::::2hE",
         QStringLiteral(":::::::::2hE"), QString()},
        {"string cut short", "\x1b]2;abc\x1b[" + QByteArray(20, ';') + "mxyz", QStringLiteral("xyz"),
         QString()},
        {"overlong CSI", "C\x1b[" + QByteArray(300, '1') + "mD", QStringLiteral("CD"), QString()},
        // UTF-8 C1 controls corrupt libvterm's memory in insert mode: dropped.
        {"UTF-8 C1", "\x1b[4h\xc2\x8e" "6\xc2\x8f" "7\xc2\x9b" "8\xc2\xa0" "9",
         QStringLiteral("678\u00a09"), QString()},
        // Malformed UTF-8 never reaches libvterm, whose decoder would join
        // bytes across controls into a C1 (and corrupt memory in insert mode).
        {"malformed UTF-8", "\x1b[4h\xc2\x02\x8b\xb4" "a\xe0\x82\x8b" "b\xc0\xaf" "c\xed\xa0\x80" "d\xff\xe4\xb8",
         QStringLiteral("abcd"), QString()},
        {"high bytes in a CSI", "\x1b[4h\x1b[\xc2" "m\x8b" "x", QStringLiteral("x"), QString()},
        // libvterm alone garbles characters cut between two writes.
        {"UTF-8 cut anywhere", "x\xe4\xb8\xad\xf0\x9f\x98\x80\xc3\xa9" "e\xcc\x81",
         QStringLiteral("x\u4e2d\U0001F600\u00e9e\u0301"), QString()},
    };
    for (const Case &c : cases) {
        // The cut runs from 0 to the full size inclusive, so n bytes give n + 1 runs. At both ends
        // one feed is empty and the other carries the whole sequence.
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            // Each cut needs a fresh engine, since insert mode, the last printed character or a
            // half-read sequence would otherwise carry over from the run before.
            TerminalEngine e(12, 3);
            e.feed(c.bytes.left(cut));
            // The guard must remember where the first feed stopped, even inside an escape sequence
            // or a UTF-8 character, for both halves to give the same rows as one feed.
            e.feed(c.bytes.mid(cut));
            EXPECT_EQ(e.lineText(e.screenTopLine()), c.row0);
            EXPECT_EQ(e.lineText(e.screenTopLine() + 1), c.row1);
        }
    }
}

TEST(TerminalEngine, TitlesSurviveBatchBoundaries) {
    // Four titles lie between the letters a to d. They end in either BEL or ESC backslash, one
    // holds a control byte, and one is 20000 characters long.
    const QByteArray bytes = "a\x1b]2;sec\x01ond\x1b\\b\x1b]0;third\x07" "c\x1b]2;" +
                             QByteArray(20000, 'x') + "\x07\x1b]2;last\x1b\\d";
    // One batch: the batch's last title is reported.
    TerminalEngine whole(20, 3);
    QSignalSpy wholeTitles(&whole, &TerminalEngine::titleChanged);
    whole.feed(bytes);
    // A batch is one call of feed(), so four titles in one call still give a single signal.
    ASSERT_EQ(wholeTitles.count(), 1);
    EXPECT_EQ(wholeTitles[0][0].toString(), QStringLiteral("last"));
    EXPECT_EQ(whole.lineText(whole.screenTopLine()), QStringLiteral("abcd"));

    // A byte per batch: every title whole, the overlong one dropped.
    TerminalEngine e(20, 3);
    QSignalSpy titles(&e, &TerminalEngine::titleChanged);
    // Here every byte is a batch of its own, so a title must be collected over many calls, and the
    // two bytes of its ESC backslash ending arrive apart.
    for (char ch : bytes)
        e.feed(&ch, 1);
    QStringList got;
    for (const auto &t : titles)
        got << t[0].toString();
    // The failure message is cut to 80 characters, because an overlong title that got through
    // would flood it.
    EXPECT_EQ(got, (QStringList{QStringLiteral("second"), QStringLiteral("third"), QStringLiteral("last")}))
        << got.join(QChar(u'|')).left(80).toStdString();
    EXPECT_EQ(e.lineText(e.screenTopLine()), QStringLiteral("abcd"));
}

TEST(TerminalEngine, ScrollbackKeepsPushedLinesUpToTheLimit) {
    TerminalEngine e(20, 5);
    e.setScrollbackLimit(10);
    feedLines(e, 0, 30);
    // 30 lines and the empty cursor line: 26 scrolled off, the newest 10 kept.
    EXPECT_EQ(e.scrollbackCount(), 10);
    EXPECT_EQ(e.lineText(e.firstLine()), QStringLiteral("line 16"));
    EXPECT_EQ(e.lineText(e.screenTopLine() - 1), QStringLiteral("line 25"));
    EXPECT_EQ(e.lineText(e.screenTopLine()), QStringLiteral("line 26"));
    // This counts every line scrolled since the last call, including those the limit has already
    // dropped, so it is 26 and not 10. Reading it sets the count back to zero.
    EXPECT_EQ(e.takeScrolledLines(), 26);
    EXPECT_EQ(e.takeScrolledLines(), 0);

    // The alternate screen adds none.
    e.feed("\x1b[?1049h");
    EXPECT_TRUE(e.altScreen());
    feedLines(e, 100, 120);
    EXPECT_EQ(e.lineText(e.screenTopLine() - 1), QStringLiteral("line 25"));
    e.feed("\x1b[?1049l");
    EXPECT_FALSE(e.altScreen());
    EXPECT_EQ(e.scrollbackCount(), 10);
    // Leaving the alternate screen brings back the main screen's rows as they were.
    EXPECT_EQ(e.lineText(e.screenTopLine()), QStringLiteral("line 26"));

    // Lowering the limit drops the oldest; 0 keeps none.
    e.setScrollbackLimit(3);
    // The limit takes effect at once on lines already stored: 26 - 3 = 23 is now the oldest.
    EXPECT_EQ(e.lineText(e.firstLine()), QStringLiteral("line 23"));
    e.setScrollbackLimit(0);
    feedLines(e, 200, 210);
    EXPECT_EQ(e.scrollbackCount(), 0);
}

TEST(TerminalEngine, ResizeTallerBringsLinesBack) {
    TerminalEngine e(20, 5);
    feedLines(e, 0, 10);
    EXPECT_EQ(e.scrollbackCount(), 6);
    // The result says whether the size changed, so asking for the present size gives false.
    EXPECT_FALSE(e.resize(20, 5));
    EXPECT_TRUE(e.resize(30, 8));
    EXPECT_EQ(e.columns(), 30);
    EXPECT_EQ(e.rows(), 8);
    EXPECT_EQ(e.scrollbackCount(), 3);
    EXPECT_EQ(e.lineText(e.screenTopLine()), QStringLiteral("line 3"));
}

TEST(TerminalEngine, EventsTitleBellClipboard) {
    TerminalEngine e(40, 5);
    QSignalSpy titles(&e, &TerminalEngine::titleChanged);
    QSignalSpy bells(&e, &TerminalEngine::bell);
    QSignalSpy queries(&e, &TerminalEngine::clipboardQuery);
    QSignalSpy out(&e, &TerminalEngine::output);
    e.feed("\x1b]0;first\x07");
    e.feed("\x1b]2;sec\x01ond\x1b\\");
    // OSC 1 names the icon only, so it must not add a third title signal.
    e.feed("\x1b]1;icon only\x07");
    ASSERT_EQ(titles.count(), 2);
    EXPECT_EQ(titles[0][0].toString(), QStringLiteral("first"));
    EXPECT_EQ(titles[1][0].toString(), QStringLiteral("second")); // controls dropped
    EXPECT_EQ(e.title(), QStringLiteral("second"));

    e.feed("a\x07" "b\x07");
    EXPECT_EQ(bells.count(), 1); // one batch, one bell
    e.feed("\x07");
    EXPECT_EQ(bells.count(), 2);

    // OSC 52: a write is ignored, a read is reported and never answered.
    e.feed("\x1b]52;c;aGVsbG8=\x07");
    EXPECT_EQ(queries.count(), 0);
    e.feed("\x1b]52;c;?\x07");
    EXPECT_EQ(queries.count(), 1);
    // An answer to the read would send the local clipboard to the remote, so nothing may have gone
    // out by this point.
    EXPECT_EQ(out.count(), 0);

    // The terminal's own answers go out (device attributes).
    e.feed("\x1b[c");
    ASSERT_EQ(out.count(), 1);
    // Only the start of the answer is checked, so the attributes listed after it can change
    // without breaking the test.
    EXPECT_TRUE(out[0][0].toByteArray().startsWith("\x1b[?"));
}

TEST(TerminalEngine, RemoteCursorStyleUntilReset) {
    TerminalEngine e(40, 5);
    // The style is optional: it stays empty until the remote asks for one, which keeps "no wish"
    // apart from a request for any particular shape.
    EXPECT_FALSE(e.remoteCursorStyle());
    const std::pair<const char *, CursorStyle> cases[] = {
        {"\x1b[1 q", CursorStyle::BlinkingBlock},     {"\x1b[2 q", CursorStyle::SteadyBlock},
        {"\x1b[3 q", CursorStyle::BlinkingUnderline}, {"\x1b[4 q", CursorStyle::SteadyUnderline},
        {"\x1b[5 q", CursorStyle::BlinkingBar},       {"\x1b[6 q", CursorStyle::SteadyBar},
    };
    for (const auto &[seq, style] : cases) {
        e.feed(seq);
        ASSERT_TRUE(e.remoteCursorStyle());
        // Skipping two bytes leaves out ESC and the bracket, so the message shows printable text
        // such as "3 q".
        EXPECT_EQ(*e.remoteCursorStyle(), style) << seq + 2;
    }
    e.feed("\x1b[?25l");
    EXPECT_FALSE(e.cursorVisible());
    // A reset drops the remote's cursor style and also shows the cursor that the remote had
    // hidden.
    e.reset();
    EXPECT_FALSE(e.remoteCursorStyle());
    EXPECT_TRUE(e.cursorVisible());
}

TEST(TerminalEngine, DamageMarksChangedRows) {
    TerminalEngine e(20, 5);
    // Taking the dirty rows clears them, so rows marked before this point can't satisfy the check
    // below.
    e.takeDirtyRows();
    quint64 g0 = e.rowGeneration(2), g1 = e.rowGeneration(4);
    // Escape sequences count rows from 1, so row 3 here is row 2 in the engine's count.
    e.feed("\x1b[3;1Hx");
    std::vector<int> dirty = e.takeDirtyRows();
    EXPECT_NE(std::find(dirty.begin(), dirty.end(), 2), dirty.end());
    EXPECT_NE(e.rowGeneration(2), g0);
    // A row's generation changes only with that row, so an untouched row keeps its number.
    EXPECT_EQ(e.rowGeneration(4), g1);
}

TEST(TerminalEngine, SelectionByCharacterWordLineAcrossScrollback) {
    TerminalEngine e(20, 3);
    e.feed("alpha beta-gamma  \r\nsecond line\r\nthird\r\nfourth");
    const qint64 top = e.screenTopLine(); // "alpha beta-gamma" scrolled off
    ASSERT_EQ(e.lineText(top - 1), QStringLiteral("alpha beta-gamma"));

    e.startSelection({top - 1, 6}, TerminalEngine::SelectionUnit::Character);
    // A character selection starts empty and becomes active only once it is extended.
    EXPECT_FALSE(e.selectionActive());
    // The end column is exclusive: column 3 of "third" selects "thi", and the cell at column 3
    // itself stays unselected.
    e.extendSelection({top + 1, 3});
    EXPECT_TRUE(e.selectionActive());
    // Line breaks kept, trailing blanks dropped.
    EXPECT_EQ(e.selectedText(), QStringLiteral("beta-gamma\nsecond line\nthi"));
    EXPECT_TRUE(e.isSelected(top, 0));
    EXPECT_FALSE(e.isSelected(top + 1, 3));

    // A word selection is complete from its start. Column 8 lies inside "beta-gamma", and the
    // hyphen counts as part of the word.
    e.startSelection({top - 1, 8}, TerminalEngine::SelectionUnit::Word);
    EXPECT_EQ(e.selectedText(), QStringLiteral("beta-gamma"));
    // Extending by words takes in the whole word at the new end, so column 1 adds all of "second".
    e.extendSelection({top, 1});
    EXPECT_EQ(e.selectedText(), QStringLiteral("beta-gamma\nsecond"));
    e.startSelection({top - 1, 2}, TerminalEngine::SelectionUnit::Word);
    e.extendSelection({top - 2, 0}); // before the first line: clamped
    EXPECT_EQ(e.selectedText(), QStringLiteral("alpha"));

    e.startSelection({top + 1, 4}, TerminalEngine::SelectionUnit::Line);
    EXPECT_EQ(e.selectedText(), QStringLiteral("third"));
    // In line units the column doesn't matter: even column 0 takes the whole of "fourth".
    e.extendSelection({top + 2, 0});
    EXPECT_EQ(e.selectedText(), QStringLiteral("third\nfourth"));
    e.clearSelection();
    EXPECT_FALSE(e.selectionActive());
    EXPECT_TRUE(e.selectedText().isEmpty());
}

TEST(TerminalEngine, FindIsCaseInsensitiveAndWraps) {
    TerminalEngine e(30, 4);
    e.feed("Error one\r\nok\r\nan error two\r\nok\r\nERROR three\r\nlast");
    // Six lines on four rows leave two in the scroll-back, so the search has to cover both the
    // stored lines and the screen.
    const qint64 first = e.firstLine();
    ASSERT_EQ(e.lineText(first), QStringLiteral("Error one"));

    auto m = e.find(QStringLiteral("error"), false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start, (TermPos{first, 0}));
    EXPECT_EQ(m->end, (TermPos{first, 5}));
    // Passing the previous match continues after it. Without one, a forward search starts at the
    // top and a backward search at the bottom.
    m = e.find(QStringLiteral("error"), false, m);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start, (TermPos{first + 2, 3}));
    m = e.find(QStringLiteral("error"), false, m);
    EXPECT_EQ(m->start, (TermPos{first + 4, 0}));
    m = e.find(QStringLiteral("error"), false, m); // wraps to the top
    EXPECT_EQ(m->start, (TermPos{first, 0}));
    m = e.find(QStringLiteral("error"), true, m); // and back to the bottom
    EXPECT_EQ(m->start, (TermPos{first + 4, 0}));
    auto last = e.find(QStringLiteral("ERROR"), true);
    EXPECT_EQ(last->start, (TermPos{first + 4, 0}));
    EXPECT_FALSE(e.find(QStringLiteral("missing"), false));
    // A line with two matches, and a single match found from itself.
    TerminalEngine s(30, 2);
    s.feed("abab");
    auto a = s.find(QStringLiteral("ab"), false);
    auto b = s.find(QStringLiteral("ab"), false, a);
    EXPECT_EQ(b->start.col, 2);
    EXPECT_EQ(s.find(QStringLiteral("ab"), false, b)->start.col, 0);
    auto only = s.find(QStringLiteral("ba"), false);
    // When the text occurs once, wrapping comes back to the same match in either direction, rather
    // than finding nothing.
    EXPECT_EQ(s.find(QStringLiteral("ba"), false, only), only);
    EXPECT_EQ(s.find(QStringLiteral("ba"), true, only), only);
}

TEST(TerminalEngine, FindMapsWideCharactersToColumns) {
    TerminalEngine e(30, 2);
    e.feed("\xe4\xb8\xad\xe6\x96\x87 text");
    auto ms = e.matchesOnLine(e.screenTopLine(), QStringLiteral("\u6587 t"));
    ASSERT_EQ(ms.size(), 1u);
    // Each of the two wide characters fills two columns, so the match starts at string index 1 but
    // column 2. It then covers 2 + 1 + 1 columns and ends before column 6.
    EXPECT_EQ(ms[0].start.col, 2);
    EXPECT_EQ(ms[0].end.col, 6);
}

// Punctuation at the end is not part of a link. A closing bracket stays only if its opening one is
// inside the link, so "A_(b))" keeps one of its two. A bare scheme and mailto give no link.
TEST(TerminalEngine, LinksInText) {
    struct Case {
        QString text;
        QStringList urls;
    } cases[] = {
        {QStringLiteral("see https://example.org/a?b=1."), {QStringLiteral("https://example.org/a?b=1")}},
        {QStringLiteral("(http://x.test/wiki/A_(b)) and ftp://h/f,"),
         {QStringLiteral("http://x.test/wiki/A_(b)"), QStringLiteral("ftp://h/f")}},
        {QStringLiteral("<file:///etc/hosts>"), {QStringLiteral("file:///etc/hosts")}},
        {QStringLiteral("no link: http:// nor mailto:a@b"), {}},
    };
    for (const Case &c : cases) {
        QStringList got;
        for (const TerminalLink &l : TerminalEngine::linksInText(c.text))
            got << l.url;
        EXPECT_EQ(got, c.urls) << c.text.toStdString();
    }
    TerminalEngine e(40, 2);
    e.feed("go to http://h.test/p now");
    auto link = e.linkAt({e.screenTopLine(), 10});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, QStringLiteral("http://h.test/p"));
    // The link starts after the 6 characters of "go to " and is 15 long, so its exclusive end is
    // column 21. Column 10 falls inside it and column 3 before it.
    EXPECT_EQ(link->range.start.col, 6);
    EXPECT_EQ(link->range.end.col, 21);
    EXPECT_FALSE(e.linkAt({e.screenTopLine(), 3}));
}

} // namespace
} // namespace vendrel
