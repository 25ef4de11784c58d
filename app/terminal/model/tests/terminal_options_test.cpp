// Terminal options: colour texts, styles, code pages (checked against
// glibc's iconv and published code-page charts) and key rewrites.
#include <gtest/gtest.h>

#include <iconv.h>

#include "app/terminal/model/terminal_options.h"

using namespace vendrel;

namespace {

ZarvoTerminalOptions with(std::initializer_list<std::pair<QString, QString>> kv) {
    ZarvoTerminalOptions o;
    for (const auto &[k, v] : kv)
        o.settings.insert(k, v);
    return o;
}

// Rounds to the nearest whole value, because QColor stores channels with limited precision: 10/255
// may come back a trifle low, and cutting off 9.9999 would give 9.
std::array<int, 3> rgb255(const QColor &c) {
    return {int(std::lround(c.redF() * 255)), int(std::lround(c.greenF() * 255)),
            int(std::lround(c.blueF() * 255))};
}

// Returns the converted bytes, or a text starting with '<' on failure, which callers recognise by
// that character. A result longer than 64 bytes makes iconv fail and gives the failure text.
QByteArray iconvConvert(const char *to, const char *from, const QByteArray &in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return "<no iconv>";
    QByteArray out(64, '\0');
    char *ip = const_cast<char *>(in.constData());
    char *op = out.data();
    size_t il = size_t(in.size()), ol = size_t(out.size());
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r != size_t(-1))
        r = iconv(cd, nullptr, nullptr, &op, &ol); // a held-back letter (CP1258)
    iconv_close(cd);
    if (r == size_t(-1))
        return "<iconv failed>";
    // iconv counts ol down to the room still unused, so the difference is the length written: a
    // two-byte result leaves 62 of 64.
    out.truncate(out.size() - qsizetype(ol));
    return out;
}

} // namespace

// Parts that are empty or not numbers are dropped before counting: "10,x,20,30" leaves three parts
// and is accepted, while "1,2,3x" leaves two and falls back. Exactly three parts are needed, and
// one outside 0 to 255, as in "256,0,0", rejects the whole text instead of being clamped.
TEST(TerminalOptions, ColourTexts) {
    // Slot 0's default, which a rejected text must give, as the cases below are stored under
    // Colour0.
    const std::array<int, 3> dflt = {0xBB, 0xBB, 0xBB};
    struct Case {
        const char *text;
        std::array<int, 3> expected;
    } cases[] = {
        {"10 , 20 , 30", {10, 20, 30}},  {"\t10,20\t,30 ", {10, 20, 30}},
        {"255,,0,0", {255, 0, 0}},       {"10,20", dflt},
        {"10,20,30,40", dflt},           {"10,x,20,30", {10, 20, 30}},
        {"256,0,0", dflt},               {"-1,0,0", dflt},
        {"1e2,0,0", {100, 0, 0}},        {"0x10,0,0", {16, 0, 0}},
        {"+5,0,0", {5, 0, 0}},           {"\v5,0,0", dflt},
        {"nan,0,0", dflt},               {"inf,0,0", dflt},
        {"", dflt},                      {"1,2,3x", dflt},
    };
    for (const Case &c : cases) {
        const auto o = with({{QStringLiteral("Colour0"), QString::fromUtf8(c.text)}});
        EXPECT_EQ(rgb255(o.colour(0)), c.expected) << c.text;
    }
    // Fractions are kept, so this reads redF directly: rgb255 would round 127.5 away.
    const QColor half = with({{QStringLiteral("Colour7"), QStringLiteral("127.5,0,0")}}).colour(7);
    EXPECT_NEAR(half.redF(), 127.5 / 255, 1e-4);
    // Defaults: slot 7 red, 14 bright black, 5 cursor green.
    ZarvoTerminalOptions none;
    EXPECT_EQ(rgb255(none.colour(7)), (std::array<int, 3>{0xBB, 0, 0}));
    EXPECT_EQ(rgb255(none.colour(14)), (std::array<int, 3>{0x55, 0x55, 0x55}));
    EXPECT_EQ(rgb255(none.colour(5)), (std::array<int, 3>{0, 0xFF, 0}));
    EXPECT_EQ(ZarvoTerminalOptions::slotLabels().size(), 6);
    EXPECT_EQ(ZarvoTerminalOptions::slotLabels()[5], QStringLiteral("Cursor colour"));
}

// Channels are cut to whole numbers, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.25 * 255 =
// 63.75 gives 63, where rounding would give 128 and 64.
TEST(TerminalOptions, ColourStringTruncates) {
    EXPECT_EQ(ZarvoTerminalOptions::colourString(QColor::fromRgbF(0.5f, 0.25f, 1.0f)),
              QStringLiteral("127,63,255"));
    EXPECT_EQ(ZarvoTerminalOptions::colourString(QColor(187, 187, 187)),
              QStringLiteral("187,187,187"));
    EXPECT_EQ(ZarvoTerminalOptions::colourString(QColor()), QString());
    // What colourString writes, colour reads back.
    const auto o = with({{QStringLiteral("Colour3"),
                          ZarvoTerminalOptions::colourString(QColor(1, 2, 3))}});
    EXPECT_EQ(rgb255(o.colour(3)), (std::array<int, 3>{1, 2, 3}));
}

// A missing or unknown cursor type, such as 9, means block, but its blink setting still counts.
// The blink text "true" is not taken as on; "1" is.
TEST(TerminalOptions, CursorAndBellStyles) {
    struct Case {
        const char *curType, *blink;
        CursorStyle expected;
    } cursors[] = {
        {nullptr, nullptr, CursorStyle::SteadyBlock}, {"2", "1", CursorStyle::BlinkingBar},
        {"1", "0", CursorStyle::SteadyUnderline},     {"1", "1", CursorStyle::BlinkingUnderline},
        {"9", "1", CursorStyle::BlinkingBlock},       {"2", "true", CursorStyle::SteadyBar},
    };
    for (const Case &c : cursors) {
        // A null entry leaves its key out altogether, which differs from storing an empty text.
        ZarvoTerminalOptions o;
        if (c.curType)
            o.settings.insert(QStringLiteral("CurType"), QString::fromUtf8(c.curType));
        if (c.blink)
            o.settings.insert(QStringLiteral("BlinkCur"), QString::fromUtf8(c.blink));
        EXPECT_EQ(o.cursorStyle(), c.expected) << (c.curType ? c.curType : "-");
    }
    EXPECT_EQ(ZarvoTerminalOptions().bellStyle(), BellStyle::Sound);
    EXPECT_EQ(with({{QStringLiteral("Beep"), QStringLiteral("0")}}).bellStyle(), BellStyle::None);
    EXPECT_EQ(with({{QStringLiteral("Beep"), QStringLiteral("2")}}).bellStyle(), BellStyle::Visual);
    EXPECT_EQ(with({{QStringLiteral("Beep"), QStringLiteral("4")}}).bellStyle(), BellStyle::Sound);
}

// Checks each page in both directions against a separate iconv call, with one ASCII letter and one
// high byte rather than the whole table.
TEST(TerminalOptions, EveryCodePageRoundTripsAgainstIconv) {
    const auto &pages = ZarvoTerminalOptions::codePages();
    ASSERT_EQ(pages.size(), 26);
    for (const CodePageTable &page : pages) {
        SCOPED_TRACE(page.name.toStdString());
        auto o = with({{QStringLiteral("LineCodePage"), page.name}});
        EXPECT_EQ(o.decodeOutput("A"), QByteArray("A"));
        EXPECT_EQ(o.encodeInput("A"), QByteArray("A"));
        // A lone high byte is not valid UTF-8, so the single-byte comparison below cannot apply to
        // this page.
        if (page.name == QLatin1String("UTF-8")) {
            EXPECT_TRUE(page.utf8);
            continue;
        }
        ASSERT_FALSE(page.utf8) << "the system lacks " << page.ianaName.constData();
        // The first high byte the page maps, as iconv decodes it.
        int high = 0xFF;
        QByteArray utf8;
        // Searches down from FF, since a page may leave codes unassigned. If none converts, high
        // ends at 7F and the assertion after the loop stops the test.
        for (; high >= 0x80; --high) {
            utf8 = iconvConvert("UTF-8", page.ianaName.constData(), QByteArray(1, char(high)));
            if (!utf8.startsWith('<'))
                break;
        }
        ASSERT_GE(high, 0x80);
        EXPECT_EQ(o.decodeOutput(QByteArray(1, char(high))), utf8);
        EXPECT_EQ(o.encodeInput(utf8), QByteArray(1, char(high)));
        EXPECT_TRUE(o.decodeBuffer.isEmpty());
    }
}

// The expected bytes are written out, so a wrong result cannot hide behind an iconv that makes the
// same mistake. In KOI8-R, byte C1 is U+0430, which UTF-8 writes as D0 B0.
TEST(TerminalOptions, PublishedCodePageVectors) {
    struct Case {
        const char *page;
        char byte;
        const char *utf8;
    } cases[] = {
        {"ISO-8859-1", '\xE9', "\xC3\xA9"},       // é
        {"ISO-8859-16", '\xA4', "\xE2\x82\xAC"},  // €
        {"KOI8-R", '\xC1', "\xD0\xB0"},           // а
        {"Win1251", '\xC0', "\xD0\x90"},          // А
        {"CP437", '\x80', "\xC3\x87"},            // Ç
        {"MacRoman", '\x8E', "\xC3\xA9"},         // é
        {"CP866", '\x80', "\xD0\x90"},            // А
    };
    for (const Case &c : cases) {
        auto o = with({{QStringLiteral("LineCodePage"), QString::fromUtf8(c.page)}});
        EXPECT_EQ(o.decodeOutput(QByteArray(1, c.byte)), QByteArray(c.utf8)) << c.page;
    }
}

TEST(TerminalOptions, DecodeNeverHoldsOutputBack) {
    // ISO-8859-3 has no character at A5: it shows as U+FFFD and what
    // follows comes through at once.
    auto o = with({{QStringLiteral("LineCodePage"), QStringLiteral("ISO-8859-3")}});
    EXPECT_EQ(o.decodeOutput("a\xA5z"), QByteArray("a\xEF\xBF\xBDz"));
    EXPECT_TRUE(o.decodeBuffer.isEmpty());
    EXPECT_EQ(o.decodeOutput("\xA5"), QByteArray("\xEF\xBF\xBD"));
    // UTF-8 and unknown names pass bytes through untouched.
    for (const char *name : {"UTF-8", "utf-8", "KOI8R", ""}) {
        // KOI8R without its hyphen counts as unknown. C1 and FF never occur in valid UTF-8, so
        // getting them back shows that nothing is validated or replaced.
        auto p = with({{QStringLiteral("LineCodePage"), QString::fromUtf8(name)}});
        EXPECT_EQ(p.decodeOutput("\xC1\xFF"), QByteArray("\xC1\xFF")) << name;
    }
    // A change of page never shows leftovers in the new page.
    auto q = with({{QStringLiteral("LineCodePage"), QStringLiteral("KOI8-R")}});
    EXPECT_EQ(q.decodeOutput("\xC1"), QByteArray("\xD0\xB0"));
    // The same object must pick up the new page on its next call: C1 now means U+00C1, written C3
    // 81.
    q.settings.insert(QStringLiteral("LineCodePage"), QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(q.decodeOutput("\xC1"), QByteArray("\xC3\x81"));
}

// Each character is encoded by itself, so one without a byte in the page does not spoil its
// neighbours. The literal with the euro sign is split before b because b is a hex digit and would
// be read as part of the escape.
TEST(TerminalOptions, EncodePerCharacter) {
    auto o = with({{QStringLiteral("LineCodePage"), QStringLiteral("ISO-8859-1")}});
    EXPECT_EQ(o.encodeInput("\xC3\xA9"), QByteArray("\xE9"));
    // The euro sign has no Latin-1 byte: "?" for it alone.
    EXPECT_EQ(o.encodeInput("a\xE2\x82\xAC" "b\xC3\xA9"), QByteArray("a?b\xE9"));
    // Not UTF-8: as typed.
    EXPECT_EQ(o.encodeInput("\xFF\xFE"), QByteArray("\xFF\xFE"));
    EXPECT_EQ(ZarvoTerminalOptions().encodeInput("\xE2\x82\xAC"), QByteArray("\xE2\x82\xAC"));
}

// Feeds the view's own sequence for a key to translateKey and checks the rewrite. In mode 5 the
// final letter counts on from M, so F5 (index 4) gives Q and F12 (index 11) gives X. Modes 6 and 7
// give the same as mode 0.
TEST(TerminalOptions, FunctionKeyModes) {
    const QList<QByteArray> &view = ZarvoTerminalOptions::viewFunctionKeys();
    // Must hold before the loop, which indexes the list with keys up to 11.
    ASSERT_EQ(view.size(), 12);
    auto csi = [](int n) { return "\x1b[" + QByteArray::number(n) + "~"; };
    struct Case {
        const char *mode;
        int key; // 0 = F1
        QByteArray expected;
    } cases[] = {
        {"0", 0, csi(11)},          {"0", 3, csi(14)},          {"0", 5, csi(17)},
        {"0", 11, csi(24)},         {"6", 0, csi(11)},          {"7", 1, csi(12)},
        {"1", 2, "\x1b[[C"},        {"1", 4, "\x1b[[E"},        {"1", 5, csi(17)},
        {"2", 0, "\x1bOP"},         {"2", 11, csi(24)},         {"3", 0, "\x1bOP"},
        {"3", 4, csi(17)},          {"3", 11, csi(25)},         {"4", 11, csi(25)},
        {"5", 0, "\x1b[M"},         {"5", 11, "\x1b[X"},        {"5", 4, "\x1b[Q"},
    };
    for (const Case &c : cases) {
        auto o = with({{QStringLiteral("LinuxFunctionKeys"), QString::fromUtf8(c.mode)}});
        EXPECT_EQ(o.translateKey(view[c.key]), c.expected) << c.mode << " F" << c.key + 1;
    }
    // No setting: mode 0.
    EXPECT_EQ(ZarvoTerminalOptions().translateKey("\x1bOQ"), csi(12));
    // Modified keys and arrows pass through.
    EXPECT_EQ(ZarvoTerminalOptions().translateKey("\x1b[1;5P"), QByteArray("\x1b[1;5P"));
    EXPECT_EQ(ZarvoTerminalOptions().translateKey("\x1b[A"), QByteArray("\x1b[A"));
}

// Home and End arrive in two forms, with [ or with O after the escape, and both must become the
// same sequence.
TEST(TerminalOptions, RxvtHomeEnd) {
    auto on = with({{QStringLiteral("RXVTHomeEnd"), QStringLiteral("1")}});
    EXPECT_EQ(on.translateKey("\x1b[H"), QByteArray("\x1b[1~"));
    EXPECT_EQ(on.translateKey("\x1bOH"), QByteArray("\x1b[1~"));
    EXPECT_EQ(on.translateKey("\x1b[F"), QByteArray("\x1b[4~"));
    EXPECT_EQ(on.translateKey("\x1bOF"), QByteArray("\x1b[4~"));
    // Only a whole chunk is rewritten.
    EXPECT_EQ(on.translateKey("x\x1b[Hy"), QByteArray("x\x1b[Hy"));
    auto off = with({{QStringLiteral("RXVTHomeEnd"), QStringLiteral("0")}});
    EXPECT_EQ(off.translateKey("\x1bOH"), QByteArray("\x1bOH"));
}

// "1" gives true and "0" gives false whatever the default. B and D hold neither text, and their
// result equals the default passed in, as for an absent key.
TEST(TerminalOptions, FlagsCompareExactText) {
    auto o = with({{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("B"), QStringLiteral(" 1")},
                   {QStringLiteral("C"), QStringLiteral("0")}, {QStringLiteral("D"), QStringLiteral("true")}});
    EXPECT_TRUE(o.flag(QStringLiteral("A"), false));
    EXPECT_FALSE(o.flag(QStringLiteral("B"), false));
    EXPECT_FALSE(o.flag(QStringLiteral("C"), true));
    EXPECT_TRUE(o.flag(QStringLiteral("D"), true));
    EXPECT_TRUE(o.flag(QStringLiteral("absent"), true));
}
