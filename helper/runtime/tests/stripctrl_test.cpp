// The control-character filter in its locale mode (under C.UTF-8) and its
// terminal mode (with a stand-in terminal and decoder).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "runtime/stripctrl.h"
#include "runtime/strbuf.h"

namespace {

// The filter decodes in the environment's locale; C.UTF-8 is built into
// glibc, so every machine has it.
class StripCtrlLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *old = getenv("LC_ALL");
        had_lc_all = old != nullptr;
        if (old)
            saved_lc_all = old;
        setenv("LC_ALL", "C.UTF-8", 1);
        out = strbuf_new();
    }
    void TearDown() override {
        if (scc)
            stripctrl_free(scc);
        strbuf_free(out);
        if (had_lc_all)
            setenv("LC_ALL", saved_lc_all.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    void make(bool permit_cr, wchar_t subst) { scc = stripctrl_new(out, permit_cr, subst); }
    void write(const std::string &s) { put_data(stripctrl_sink(scc), s.data(), s.size()); }
    std::string got() const { return std::string(out->s, out->len); }

    StripCtrlChars *scc = nullptr;
    strbuf *out = nullptr;
    bool had_lc_all = false;
    std::string saved_lc_all;
};

struct FilterCase {
    const char *what;
    bool permit_cr;
    wchar_t subst;
    std::string in, expected;
};

TEST_F(StripCtrlLocale, KeepsPrintableDropsOrReplacesControls) {
    const FilterCase cases[] = {
        {"escape and CR removed", false, 0, "ab\x1b[31mc\r\n", "ab[31mc\n"},
        {"substituted", false, L'?', "ab\x1b[31mc\r\n", "ab?[31mc?\n"},
        {"CR permitted", true, 0, "ab\x1b[31mc\r\n", "ab[31mc\r\n"},
        {"tab, BEL, DEL, NUL", false, 0, std::string("a\tb\x07" "c\x7f" "d\0e", 10), "abcde"},
        {"C1 CSI as UTF-8", false, 0, "x\xC2\x9B" "31my", "x31my"},
        {"C1 substituted", false, L'.', "x\xC2\x9By", "x.y"},
        {"invalid bytes skipped", false, 0, "a\xFF\xC3(b", "a(b"},
        {"wide and combining kept", false, 0, "\xE4\xB8\x80" "e\xCC\x81", "\xE4\xB8\x80" "e\xCC\x81"},
        {"non-ASCII substitute", false, L'\u00B7', "a\x1b" "b", "a\xC2\xB7" "b"},
    };
    for (const auto &c : cases) {
        make(c.permit_cr, c.subst);
        write(c.in);
        EXPECT_EQ(got(), c.expected) << c.what;
        stripctrl_free(scc);
        scc = nullptr;
        strbuf_shrink_to(out, 0);
    }
}

TEST_F(StripCtrlLocale, CharacterSplitAcrossWrites) {
    make(false, 0);
    write("x\xE2");
    EXPECT_EQ(got(), "x");
    write("\x82");
    EXPECT_EQ(got(), "x");
    write("\xAC" "y");
    EXPECT_EQ(got(), "x\xE2\x82\xAC" "y");

    // A held-back start that the next write contradicts is skipped.
    write("\xC3");
    write("z");
    EXPECT_EQ(got(), "x\xE2\x82\xAC" "yz");

    // A reset keeps the held-back bytes.
    write("\xC3");
    stripctrl_reset(scc);
    write("\xA9");
    EXPECT_EQ(got(), "x\xE2\x82\xAC" "yz\xC3\xA9");
}

TEST_F(StripCtrlLocale, RestoresTheProgramsLocale) {
    std::string before = setlocale(LC_CTYPE, nullptr);
    make(false, 0);
    write("\xC3\xA9");
    EXPECT_EQ(got(), "\xC3\xA9");
    EXPECT_EQ(std::string(setlocale(LC_CTYPE, nullptr)), before);
}

TEST_F(StripCtrlLocale, LineLimiting) {
    make(false, 0);
    stripctrl_enable_line_limiting(scc);
    write(std::string(100, 'a'));
    EXPECT_EQ(got(), "| " + std::string(77, 'a') + "\r\n> " + std::string(23, 'a'));

    strbuf_shrink_to(out, 0);
    write("\nb\n\n");
    EXPECT_EQ(got(), "\n| b\n| \n");

    // Wide characters count two columns: 38 fill 76, the 39th wraps.
    strbuf_shrink_to(out, 0);
    stripctrl_reset(scc);
    std::string wide;
    for (int i = 0; i < 39; i++)
        wide += "\xE4\xB8\x80";
    write(wide);
    EXPECT_EQ(got(), "| " + wide.substr(0, 38 * 3) + "\r\n> " + wide.substr(38 * 3));

    // Dropped characters take no room.
    strbuf_shrink_to(out, 0);
    stripctrl_reset(scc);
    write(std::string(77, 'c') + "\x1b\x1b");
    EXPECT_EQ(got(), "| " + std::string(77, 'c'));
}

TEST_F(StripCtrlLocale, StringPtrlen) {
    make(false, L'?');
    char *s = stripctrl_string_ptrlen(scc, make_ptrlen("", 0));
    EXPECT_STREQ(s, "");
    safefree(s);

    stripctrl_enable_line_limiting(scc);
    s = stripctrl_string_ptrlen(scc, make_ptrlen("", 0));
    EXPECT_STREQ(s, "");
    safefree(s);

    // Each string is filtered afresh, starting its own quoted block.
    s = stripctrl_string(scc, "id\x1b");
    EXPECT_STREQ(s, "| id?");
    safefree(s);
    s = stripctrl_string(scc, "next");
    EXPECT_STREQ(s, "| next");
    safefree(s);

    // An unfinished character at the end of one string does not leak into
    // the next.
    s = stripctrl_string(scc, "ab\xC3");
    EXPECT_STREQ(s, "| ab");
    safefree(s);
    s = stripctrl_string(scc, "\xA9z");
    EXPECT_STREQ(s, "| z");
    safefree(s);

    // Afterwards the filter writes nowhere, and its own target is untouched.
    write("lost");
    EXPECT_EQ(got(), "");
}

TEST_F(StripCtrlLocale, Retarget) {
    make(false, 0);
    write("one");
    strbuf_ptr other = strbuf_make();
    stripctrl_retarget(scc, other.get());
    write("two");
    EXPECT_EQ(got(), "one");
    EXPECT_EQ(std::string(other->s, other->len), "two");
    stripctrl_retarget(scc, nullptr);
}

// A terminal whose decoder reads UTF-8 (yielding the three markers) or,
// outside UTF-8 mode, returns printable bytes above 0x7F in the range the
// terminal uses for single-byte characters.
struct FakeTerm final : StripCtrlTerminal {
    bool utf8 = true;
    bool cjk = false;
    bool utf8_mode() override { return utf8; }
    bool cjk_ambig_wide() override { return cjk; }
};

unsigned long fake_decode(StripCtrlTerminal *t, term_utf8_decode *d, unsigned char c) {
    if (!static_cast<FakeTerm *>(t)->utf8)
        return c < 0x80 ? c : 0xD800UL | c;
    if (d->state) {
        if ((c & 0xC0) != 0x80) {
            d->state = 0;
            return UCSTRUNCATED;
        }
        d->chr = (d->chr << 6) | (c & 0x3F);
        return --d->state ? UCSINCOMPLETE : d->chr;
    }
    if (c < 0x80)
        return c;
    if (c < 0xC0 || c >= 0xFE)
        return UCSINVALID;
    int n = c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : 5;
    d->state = n;
    d->chr = c & (0x3F >> n);
    return UCSINCOMPLETE;
}

struct TermFilter {
    FakeTerm term;
    strbuf_ptr out = strbuf_make();
    StripCtrlChars *scc;
    TermFilter(bool permit_cr, wchar_t subst)
        : scc(stripctrl_new_term_fn(out.get(), permit_cr, subst, &term, fake_decode)) {}
    ~TermFilter() { stripctrl_free(scc); }
    void write(const std::string &s) { put_data(stripctrl_sink(scc), s.data(), s.size()); }
    std::string got() const { return std::string(out->s, out->len); }
};

TEST(StripCtrlTerm, FiltersThroughTheTerminalsDecoder) {
    const FilterCase cases[] = {
        {"controls, LF gets a CR", false, 0, "ab\x1b[31mc\r\n", "ab[31mc\r\n"},
        {"CR permitted", true, 0, "a\rb", "a\rb"},
        {"substitution", false, L'?', "a\x1b" "b\xC2\x85", "a?b?"},
        {"C1 via UTF-8", false, 0, "a\xC2\x9B" "b", "ab"},
        {"truncated then reread", false, 0, "\xC3" "a", "\xEF\xBF\xBD" "a"},
        {"invalid", false, 0, "\x80z", "\xEF\xBF\xBD" "z"},
        {"UTF-8 kept", false, 0, "\xE4\xB8\x80", "\xE4\xB8\x80"},
        // The decoder accepts code points Unicode does not have; UTF-8
        // output cannot carry them, so they become U+FFFD.
        {"beyond Unicode", false, 0, "\xF8\x88\x80\x80\x80" "k", "\xEF\xBF\xBD" "k"},
        {"U+110000", false, 0, "\xF4\x90\x80\x80", "\xEF\xBF\xBD"},
        // A surrogate stands for one raw byte, written as it is: a control
        // byte must not slip through that way (ED A4 86 decodes to U+D906).
        {"raw control byte", false, 0, "a\xED\xA4\x86" "b", "ab"},
        {"raw control byte substituted", false, L'?', "a\xED\xA4\x9B" "b", "a?b"},
        {"raw printable byte", false, 0, "a\xED\xA6\xA1", "a\xA1"},
    };
    for (const auto &c : cases) {
        TermFilter f(c.permit_cr, c.subst);
        f.write(c.in);
        EXPECT_EQ(f.got(), c.expected) << c.what;
    }
}

// The banner form: layout kept, whole escape sequences removed.
TEST(StripCtrlTerm, DropsWholeEscapeSequences) {
    struct {
        const char *what;
        std::vector<std::string> in; // one write each
        std::string expected;
    } cases[] = {
        {"CSI with parameters", {"a\x1b[1;31mb\x1b[2Jc"}, "abc"},
        {"C1 CSI as UTF-8", {"a\xC2\x9B" "31mb"}, "ab"},
        {"OSC ended by BEL", {"a\x1b]0;title\x07" "b"}, "ab"},
        {"OSC ended by ST", {"a\x1b]8;;http://x\x1b\\b"}, "ab"},
        {"DCS, then a new sequence", {"a\x1bPq#0\x1b[0mb"}, "ab"},
        {"two-byte and charset escapes", {"a\x1b" "7b\x1b(Bc"}, "abc"},
        {"sequence split across writes", {"a\x1b", "[3", "1mb"}, "ab"},
        {"broken sequence ends at the line end", {"a\x1b]0;no end\nb"}, "a\r\nb"},
        {"CSI broken by a non-ASCII character", {"a\x1b[3\xC3\xA9" "b"}, "a\xC3\xA9" "b"},
        {"tab, CR LF and LF", {"a\tb\r\nc\nd\re"}, "a\tb\r\nc\r\nd\re"},
        {"CR LF split across writes", {"a\r", "\nb"}, "a\r\nb"},
        {"other controls still go", {"a\x07\x08\x7f" "b\xC2\x85"}, "ab"},
    };
    for (const auto &c : cases) {
        TermFilter f(true, 0);
        stripctrl_permit_tab(f.scc);
        stripctrl_drop_escape_sequences(f.scc);
        for (const auto &w : c.in)
            f.write(w);
        EXPECT_EQ(f.got(), c.expected) << c.what;
    }
    // Each string stands alone: an open sequence does not eat the next one.
    TermFilter f(true, 0);
    stripctrl_drop_escape_sequences(f.scc);
    char *one = stripctrl_string(f.scc, "x\x1b[");
    char *two = stripctrl_string(f.scc, "1m");
    EXPECT_STREQ(one, "x");
    EXPECT_STREQ(two, "1m");
    safefree(one);
    safefree(two);
}

TEST(StripCtrlTerm, BareLineFeedsForTextOutsideATerminal) {
    TermFilter f(false, 0);
    stripctrl_bare_line_feeds(f.scc);
    f.write("one\r\ntwo\nthree\t\x1b[1m!");
    EXPECT_EQ(f.got(), "one\ntwo\nthree[1m!");
}

TEST(StripCtrlTerm, SingleByteModeAndModeChanges) {
    TermFilter f(false, 0);
    f.term.utf8 = false;
    f.write("\xE9\x1b" "a");
    EXPECT_EQ(f.got(), "\xE9" "a");

    // Switching modes drops a half-read character instead of reporting it.
    TermFilter g(false, 0);
    g.write("\xC3");
    g.term.utf8 = false;
    g.write("b");
    EXPECT_EQ(g.got(), "b");
}

TEST(StripCtrlTerm, AmbiguousWidthFollowsTheTerminal) {
    std::string inv;
    for (int i = 0; i < 39; i++)
        inv += "\xC2\xA1";
    TermFilter narrow(false, 0);
    stripctrl_enable_line_limiting(narrow.scc);
    narrow.write(inv);
    EXPECT_EQ(narrow.got(), "| " + inv);

    TermFilter wide(false, 0);
    wide.term.cjk = true;
    stripctrl_enable_line_limiting(wide.scc);
    wide.write(inv);
    EXPECT_EQ(wide.got(), "| " + inv.substr(0, 38 * 2) + "\r\n> " + inv.substr(38 * 2));
}

} // namespace
