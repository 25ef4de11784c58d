// Display widths: the generated tables against their published shape, and
// every code point against Python's Unicode database.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "runtime/charset.h"

namespace {

struct Range {
    unsigned first, last;
    bool operator==(const Range &o) const { return first == o.first && last == o.last; }
};

std::vector<Range> table(int which) {
    size_t n;
    const wcwidth_interval *t = wcwidth_table(which, &n);
    std::vector<Range> v;
    for (size_t i = 0; i < n; i++)
        v.push_back({t[i].first, t[i].last});
    return v;
}

struct ShapeCase {
    int which;
    size_t count;
    std::vector<Range> head, tail;
};

TEST(WcwidthTables, ShapeOfUnicode16Tables) {
    const ShapeCase cases[] = {
        {WCWIDTH_ZERO, 368,
         {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}},
         {{0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}}},
        {WCWIDTH_WIDE, 122,
         {{0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}},
         {{0x1FAF0, 0x1FAF8}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}}},
        {WCWIDTH_AMBIGUOUS, 179,
         {{0x00A1, 0x00A1}, {0x00A4, 0x00A4}, {0x00A7, 0x00A8}},
         {{0xE0100, 0xE01EF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}}},
    };
    for (const auto &c : cases) {
        std::vector<Range> t = table(c.which);
        ASSERT_EQ(t.size(), c.count) << c.which;
        EXPECT_EQ(std::vector<Range>(t.begin(), t.begin() + 3), c.head) << c.which;
        EXPECT_EQ(std::vector<Range>(t.end() - 3, t.end()), c.tail) << c.which;
        // Sorted, disjoint and not adjacent, or the binary search breaks.
        for (size_t i = 0; i < t.size(); i++) {
            EXPECT_LE(t[i].first, t[i].last);
            if (i > 0) {
                EXPECT_GT(t[i].first, t[i - 1].last + 1) << c.which << " " << i;
            }
        }
    }
}

struct WidthCase {
    unsigned cp;
    int width, cjk;
};

TEST(Wcwidth, Examples) {
    const WidthCase cases[] = {
        {'A', 1, 1},        {0x0301, 0, 2},    {0x4E00, 2, 2},   {0x0007, -1, -1},
        {0x0000, 0, 0},     {0x001F, -1, -1},  {0x007F, -1, -1}, {0x009F, -1, -1},
        {0x00A0, 1, 1},     {0x00A1, 1, 2},    {0x00AD, 1, 2},   {0x1160, 0, 0},
        {0x11FF, 0, 0},     {0x200B, 0, 0},    {0xFF21, 2, 2},   {0x1F600, 2, 2},
        {0x3FFFD, 2, 2},    {0x3FFFE, 1, 1},   {0x10FFFD, 1, 2}, {0x110000, 1, 1},
        // New in Unicode 16.0.
        {0x0897, 0, 0},     {0x31E4, 2, 2},    {0x1FAE9, 2, 2},  {0x4DC0, 2, 2},
        {0x1171E, 1, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mk_wcwidth(c.cp), c.width) << std::hex << c.cp;
        EXPECT_EQ(mk_wcwidth_cjk(c.cp), c.cjk) << std::hex << c.cp;
    }
}

TEST(Wcwidth, StringForms) {
    const unsigned s[] = {'a', 0x4E00, 0x0301, 0x00A1, 0, 'b'};
    EXPECT_EQ(mk_wcswidth(s, 6), 4);     // stops at the NUL
    EXPECT_EQ(mk_wcswidth_cjk(s, 6), 7); // the accent is ambiguous too
    EXPECT_EQ(mk_wcswidth(s, 2), 3);
    EXPECT_EQ(mk_wcswidth(s, 0), 0);
    const unsigned bad[] = {'a', 0x1B, 'b'};
    EXPECT_EQ(mk_wcswidth(bad, 3), -1);
    EXPECT_EQ(mk_wcswidth_cjk(bad, 3), -1);
    EXPECT_EQ(mk_wcswidth(bad, 1), 1);
}

// Python's database is Unicode 14.0; these are the code points whose width
// class changed by 16.0 (the Yijing and Tai Xuan Jing symbols and counting
// rods became wide, and the Ahom medial ra became a spacing mark).
bool changed_since_14(unsigned cp) {
    return (cp >= 0x2630 && cp <= 0x2637) || (cp >= 0x268A && cp <= 0x268F) ||
           (cp >= 0x4DC0 && cp <= 0x4DFF) || (cp >= 0x1D300 && cp <= 0x1D356) ||
           (cp >= 0x1D360 && cp <= 0x1D376) || cp == 0x1171E;
}

TEST(Wcwidth, AgreesWithPythonUnicodeDatabase) {
    // For each assigned code point Python prints its class: Z zero width
    // (Mn, Me, Cf but the soft hyphen, and the Hangul vowels and finals), W
    // wide, A ambiguous, N otherwise; one line per run of the same class.
    const char *cmd =
        "/usr/bin/python3 -c '\n"
        "import unicodedata as u\n"
        "prev = None\n"
        "for cp in range(0x110000):\n"
        "    c = chr(cp); cat = u.category(c)\n"
        "    if cat == \"Cn\" or cat == \"Cc\":\n"
        "        k = \"-\"\n"
        "    elif (cat in (\"Mn\", \"Me\", \"Cf\") and cp != 0xAD) or 0x1160 <= cp < 0x1200:\n"
        "        k = \"Z\"\n"
        "    else:\n"
        "        k = {\"W\": \"W\", \"F\": \"W\", \"A\": \"A\"}.get(u.east_asian_width(c), \"N\")\n"
        "    if k != prev:\n"
        "        print(cp, k); prev = k\n"
        "'";
    FILE *fp = popen(cmd, "r");
    ASSERT_NE(fp, nullptr);
    std::vector<std::pair<unsigned, char>> runs;
    unsigned cp;
    char k;
    while (fscanf(fp, "%u %c", &cp, &k) == 2)
        runs.emplace_back(cp, k);
    ASSERT_EQ(pclose(fp), 0);
    ASSERT_GT(runs.size(), 1000u);
    runs.emplace_back(0x110000, '-');

    int checked = 0, mismatches = 0;
    for (size_t r = 0; r + 1 < runs.size(); r++) {
        char cls = runs[r].second;
        if (cls == '-')
            continue;
        for (unsigned c = runs[r].first; c < runs[r + 1].first; c++) {
            if (changed_since_14(c))
                continue;
            int w = mk_wcwidth(c), wc = mk_wcwidth_cjk(c);
            char ours = w == 0 ? 'Z' : w == 2 ? 'W' : 'N';
            // Ambiguous characters keep their narrow or zero width unless
            // the caller asks for the East Asian reading.
            bool ambiguous = wc == 2 && w != 2;
            bool ok = cls == 'A' ? ambiguous && w == 1
                      : cls == 'Z' ? w == 0
                                   : ours == cls && !ambiguous;
            if (!ok && mismatches++ < 20)
                ADD_FAILURE() << std::hex << "U+" << c << " Python " << cls << " ours "
                              << w << "/" << wc;
            checked++;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, 140000);
}

} // namespace
