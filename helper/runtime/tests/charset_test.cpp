// The UTF-8 reader and writer, the buffer conversions, set names, the code
// page list, the line code page tables and the multibyte/wide duplicators.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/charset.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

// Used as the error text in decode, so each decoding error shows up as one visible character in an
// expected string. No input in these tests contains a real exclamation mark, which would look the
// same.
const wchar_t ERR = L'!';

// Converts the whole input in one call and returns the wide characters produced. Passing
// with_errtext as false hands over a null error text, which selects the U+FFFD default. A caller
// that passes a state can feed one character in pieces over several calls.
std::wstring decode(int cs, const std::string &bytes, charset_state *state = nullptr,
                    bool with_errtext = true) {
    const char *p = bytes.data();
    int len = int(bytes.size());
    wchar_t out[256];
    int n = charset_to_unicode(&p, &len, out, 256, cs, state, with_errtext ? &ERR : nullptr,
                               with_errtext ? 1 : 0);
    // The converter moves p forward and lowers len as it consumes bytes, so zero means nothing was
    // left over. Input that needs more than the 256 output slots would fail here instead of being
    // cut silently.
    EXPECT_EQ(len, 0);
    return std::wstring(out, size_t(n));
}

// The counterpart of decode. With a null errtext the error length is 0, so a character the set
// lacks adds nothing to the result: U+00E9 in KOI8-R gives an empty string.
std::string encode(int cs, const std::wstring &text, const char *errtext = nullptr) {
    const wchar_t *p = text.data();
    int len = int(text.size());
    char out[256];
    int n = charset_from_unicode(&p, &len, out, 256, cs, nullptr, errtext,
                                 errtext ? int(strlen(errtext)) : 0);
    EXPECT_EQ(len, 0);
    return std::string(out, size_t(n));
}

// Both strings carry their own length, so a case can hold a NUL byte, provided it is built with an
// explicit count.
struct Utf8ReadCase {
    const char *what;
    std::string bytes;
    std::wstring expected;
};

// A malformed sequence yields one error for the whole sequence, not one per byte. A byte that
// cannot continue a partial character ends it with an error and is then read afresh: E4 B8
// followed by 'a' gives "!a", while C3 followed by FE gives two errors, because FE is invalid by
// itself as well.
TEST(Utf8, Reader) {
    // The two F8 rows sit on either side of the shortest-form limit. Four bytes carry 21 bits, up
    // to 0x1FFFFF, so F8 87 BF BF BF is overlong, while F8 88 80 80 80 is 8 << 18 = 0x200000 and
    // really needs five. Values this large need a 32-bit wchar_t.
    const Utf8ReadCase cases[] = {
        {"ascii", "abc", L"abc"},
        {"two bytes", "\xC3\xA9", L"\u00E9"},
        {"three bytes", "\xE4\xB8\x80", L"\u4E00"},
        {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"overlong 2", "\xC0\x80", L"!"},
        {"surrogate", "\xED\xA0\x80", L"!"},
        {"U+FFFE", "\xEF\xBF\xBE", L"!"},
        {"U+FFFF", "\xEF\xBF\xBF", L"!"},
        {"overlong 5 (U+1FFFFF)", "\xF8\x87\xBF\xBF\xBF", L"!"},
        {"five bytes (U+200000)", "\xF8\x88\x80\x80\x80", std::wstring(1, wchar_t(0x200000))},
        {"beyond Unicode (U+110000)", "\xF4\x90\x80\x80", std::wstring(1, wchar_t(0x110000))},
        {"six bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", std::wstring(1, wchar_t(0x7FFFFFFF))},
        {"stray continuation", "\x80" "a", L"!a"},
        {"ascii ends a partial", "\xE4\xB8" "a", L"!a"},
        {"lead byte ends a partial", "\xE4\xC3\xA9", L"!\u00E9"},
        {"FE and FF", "\xFE\xFF", L"!!"},
        {"FE ends a partial", "\xC3\xFE", L"!!"},
        {"NUL", std::string("\0", 1), std::wstring(1, L'\0')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode(CS_UTF8, c.bytes), c.expected) << c.what;
    // Without an error text an error is U+FFFD.
    EXPECT_EQ(decode(CS_UTF8, "\xC0\x80", nullptr, false), L"\uFFFD");
}

// The four bytes of U+1F600 arrive as two, one and one. The first two calls must return nothing,
// neither a character nor an error, and the third completes the character and goes on to 'z'. A
// zero s0 afterwards shows that no partial character is pending.
TEST(Utf8, StateCarriesAPartialCharacterAcrossCalls) {
    charset_state st = CHARSET_INIT_STATE;
    EXPECT_EQ(decode(CS_UTF8, "\xF0\x9F", &st), L"");
    EXPECT_EQ(decode(CS_UTF8, "\x98", &st), L"");
    EXPECT_EQ(decode(CS_UTF8, "\x80z", &st), L"\U0001F600z");
    EXPECT_EQ(st.s0, 0u);
}

TEST(Utf8, WriterAgreesWithPythonAndRefusesNonCharacters) {
    // Python's codec is the oracle for every scalar value class boundary.
    const unsigned points[] = {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD,
                               0x10000, 0x10FFFF};
    // The newline after the import is needed, since Python does not accept a for statement after a
    // semicolon. The single quotes carry it through the shell unchanged.
    std::string cmd = "/usr/bin/python3 -c 'import sys\nfor a in sys.argv[1:]: "
                      "print(chr(int(a)).encode(\"utf-8\").hex())'";
    for (unsigned p : points)
        cmd += " " + std::to_string(p);
    FILE *fp = popen(cmd.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    // Python prints one line per argument in argument order, so reading in the same order pairs
    // each line with its point. Even U+0000 prints as "00", so no line is blank and fscanf cannot
    // slip to the next one.
    for (unsigned p : points) {
        char hex[32] = "";
        ASSERT_EQ(fscanf(fp, "%31s", hex), 1);
        std::string got = encode(CS_UTF8, std::wstring(1, wchar_t(p)));
        std::string gothex;
        // The unsigned type matters: a negative char would be widened with its sign and print as
        // ffffffc3 rather than c3. The two-digit format keeps leading zeros, as Python's hex()
        // does.
        for (unsigned char c : got) {
            char h[3];
            snprintf(h, sizeof(h), "%02x", c);
            gothex += h;
        }
        EXPECT_EQ(gothex, hex) << std::hex << p;
    }
    EXPECT_EQ(pclose(fp), 0);

    EXPECT_EQ(encode(CS_UTF8, std::wstring(1, wchar_t(0xD800)), "?"), "?");
    EXPECT_EQ(encode(CS_UTF8, std::wstring(1, wchar_t(0xFFFE)), "?"), "?");
    EXPECT_EQ(encode(CS_UTF8, std::wstring(1, wchar_t(0xFFFF))), "");
    // Past Unicode the long forms are still written, shortest first.
    EXPECT_EQ(encode(CS_UTF8, std::wstring(1, wchar_t(0x200000))), "\xF8\x88\x80\x80\x80");
    EXPECT_EQ(encode(CS_UTF8, std::wstring(1, wchar_t(0x7FFFFFFF))),
              "\xFD\xBF\xBF\xBF\xBF\xBF");
}

TEST(Conversion, StopsBeforeWhatDoesNotFit) {
    const std::string in = "a\xC3\xA9z";
    const char *p = in.data();
    int len = int(in.size());
    wchar_t out[2];
    charset_state st = CHARSET_INIT_STATE;
    // The two output slots are filled by 'a' and U+00E9, which use three of the four bytes. The
    // input pointer and length must then describe exactly the rest, so that a caller can resume
    // from there.
    EXPECT_EQ(charset_to_unicode(&p, &len, out, 2, CS_UTF8, &st, nullptr, 0), 2);
    EXPECT_EQ(out[1], L'\u00E9');
    EXPECT_EQ(len, 1);
    EXPECT_EQ(*p, 'z');

    // An error text that does not fit stays unconsumed too.
    const wchar_t in2[] = {L'a', 0x20AC, L'b'};
    const wchar_t *wp = in2;
    int wlen = 3;
    char bout[3];
    // 'a' takes one of the three bytes, and the three-byte "[?]" does not fit in the remaining
    // two. The text is not written in part; the euro sign stays in the input with 'b' behind it,
    // hence a remaining length of 2.
    EXPECT_EQ(charset_from_unicode(&wp, &wlen, bout, 3, CS_ISO8859_1, nullptr, "[?]", 3), 1);
    EXPECT_EQ(wlen, 2);
    EXPECT_EQ(*wp, wchar_t(0x20AC));
}

TEST(Conversion, SingleByteExamples) {
    EXPECT_EQ(encode(CS_ISO8859_1, L"\u00E9"), "\xE9");
    // Characters the line-drawing variant holds twice are written at their
    // ordinary Latin-1 places; the line-drawing ones only there.
    EXPECT_EQ(encode(CS_ISO8859_1_X11, L" \u00B0\u00B1\u00A3\u00B7\u2500"),
              "\x20\xB0\xB1\xA3\xB7\x12");
    // The explicit length keeps the leading NUL, which would otherwise end the literal. In this
    // set byte 0x00 reads as a space, yet the writer above turns a space into 0x20.
    EXPECT_EQ(decode(CS_ISO8859_1_X11, std::string("\0\x12", 2)), L" \u2500");
    EXPECT_EQ(encode(CS_KOI8_R, L"\u00E9", "<?>"), "<?>");
    EXPECT_EQ(encode(CS_KOI8_R, L"\u00E9"), "");
    EXPECT_EQ(decode(CS_ISO8859_11, "\xDB"), L"!");
    EXPECT_EQ(decode(CS_ISO8859_11, "\xDB", nullptr, false), L"\uFFFD");
}

// Ids from 1 to CS_LIMIT - 1 must have no gaps, and each descriptor must carry the id it is found
// by. Other ids give null, so a caller has to check before using the result.
TEST(CharsetLookup, UnknownSetHasNoDescriptor) {
    EXPECT_EQ(charset_find_spec(CS_NONE), nullptr);
    EXPECT_EQ(charset_find_spec(CS_LIMIT), nullptr);
    EXPECT_EQ(charset_find_spec(-1), nullptr);
    for (int cs = 1; cs < CS_LIMIT; cs++) {
        ASSERT_NE(charset_find_spec(cs), nullptr) << cs;
        EXPECT_EQ(charset_find_spec(cs)->charset, cs);
    }
    const char *p = "a";
    int len = 1;
    wchar_t out[1];
    // The statement runs in a child process, so the abort does not end the test run. The empty
    // pattern accepts any message.
    EXPECT_DEATH(charset_to_unicode(&p, &len, out, 1, CS_NONE, nullptr, nullptr, 0), "");
}

struct NameCase {
    const char *name;
    int charset;
};

TEST(CharsetNames, FromLocalenc) {
    // Lookup ignores case, and several spellings may lead to one set. Similar names can still
    // differ: "macintosh" selects the old Mac Roman table, "mac roman" the current one.
    const NameCase cases[] = {
        {"utf-8", CS_UTF8},           {"LATIN1", CS_ISO8859_1},
        {"mac roman", CS_MAC_ROMAN},  {"MAC ROMAN", CS_MAC_ROMAN},
        {"macintosh", CS_MAC_ROMAN_OLD}, {"iso8859-15", CS_ISO8859_15},
        {"fcd8859-15", CS_ISO8859_15}, {"ISO-8859-1 with X11 line drawing", CS_ISO8859_1_X11},
        {"microsoft-cp1252", CS_CP1252}, {"Windows-1251", CS_CP1251},
        {"viscii1-1", CS_VISCII},     {"dec mcs", CS_DEC_MCS},
        {"no such set", CS_NONE},     {"<UNKNOWN>", CS_NONE},
        {"", CS_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(charset_from_localenc(c.name), c.charset) << c.name;
    EXPECT_EQ(charset_from_mimeenc("csKOI8R"), CS_KOI8_R);
    // The three name schemes are separate. The MIME lookup does not know the local name "mac
    // roman", and the X lookup refuses "latin1" although the local lookup accepts it.
    EXPECT_EQ(charset_from_mimeenc("mac roman"), CS_NONE);
    EXPECT_EQ(charset_from_xenc("KOI8-U"), CS_KOI8_U);
    EXPECT_EQ(charset_from_xenc("latin1"), CS_NONE);
}

TEST(CharsetNames, ToNames) {
    EXPECT_STREQ(charset_to_mimeenc(CS_ISO8859_15), "ISO-8859-15");
    EXPECT_STREQ(charset_to_xenc(CS_ISO8859_15), "iso8859-15");
    // Null means the set has no name in that scheme, so the result must be checked before it is
    // used as a string.
    EXPECT_EQ(charset_to_mimeenc(CS_MAC_TURKISH), nullptr);
    EXPECT_EQ(charset_to_xenc(CS_DEC_MCS), nullptr);
    EXPECT_STREQ(charset_to_mimeenc(CS_CP437), "IBM437");
    EXPECT_STREQ(charset_to_localenc(CS_NONE), "<UNKNOWN>");
    EXPECT_STREQ(charset_to_localenc(CS_MAC_VT100_OLD), "Mac VT100 (old)");
    EXPECT_EQ(charset_to_localenc(56), nullptr);
    // Every set's local name leads back to it.
    for (int cs = 1; cs < CS_LIMIT; cs++)
        EXPECT_EQ(charset_from_localenc(charset_to_localenc(cs)), cs) << cs;
}

TEST(CodePages, EnumerationAndNames) {
    std::vector<std::string> names;
    // The enumeration ends with a null name, so indexes 0 to 47 give the 48 entries expected
    // below.
    for (int i = 0; const char *n = cp_enumerate(i); i++)
        names.push_back(n);
    ASSERT_EQ(names.size(), 48u);
    EXPECT_EQ(names[0], "UTF-8");
    EXPECT_EQ(names[1], "ISO-8859-1");
    EXPECT_EQ(names[2], "ISO-8859-2");
    EXPECT_EQ(names[46], "DEC MCS");
    EXPECT_EQ(names[47], "Use font encoding");
    for (const char *unlisted : {"ISO-8859-1 with X11 line drawing", "Mac Roman (old)",
                                 "Mac Cyrillic (old)", "Mac VT100 (old)", "<UNKNOWN>"})
        EXPECT_EQ(std::find(names.begin(), names.end(), unlisted), names.end()) << unlisted;
    // The last listed entry, "Use font encoding", stands for CS_NONE, so this index must stay in
    // step with the name list.
    EXPECT_EQ(charset_localenc_nth(47), CS_NONE);

    EXPECT_STREQ(cp_name(CS_NONE), "Use font encoding");
    EXPECT_STREQ(cp_name(CS_KOI8_U), "KOI8-U");
    // A null or empty name means UTF-8, while an unknown name gives CS_NONE, which lets a caller
    // tell "not set" from "not recognised".
    EXPECT_EQ(decode_codepage(nullptr), CS_UTF8);
    EXPECT_EQ(decode_codepage(""), CS_UTF8);
    EXPECT_EQ(decode_codepage("CP866"), CS_CP866);
    EXPECT_EQ(decode_codepage("nonsense"), CS_NONE);
    EXPECT_FALSE(is_dbcs_leadbyte(CS_UTF8, '\x81'));
}

// The buffer holds raw wchar_t values and its len counts bytes, hence the division. Going by
// length rather than a terminator also keeps embedded zeros.
std::wstring wide_of(strbuf *sb) {
    return std::wstring(reinterpret_cast<const wchar_t *>(sb->s), sb->len / sizeof(wchar_t));
}

TEST(SinkConversions, LibrarySetsAndFontEncoding) {
    strbuf_ptr sb = strbuf_make();
    put_mb_to_wc(sb.get(), CS_KOI8_R, "\xC1\xC2", 2);
    EXPECT_EQ(wide_of(sb.get()), L"\u0430\u0431");

    sb = strbuf_make();
    // With CS_NONE a byte b becomes 0xD800 + b, so 0x41 gives 0xD841 and 0xE9 gives 0xD8E9.
    put_mb_to_wc(sb.get(), CS_NONE, "A\xE9", 2);
    EXPECT_EQ(wide_of(sb.get()), std::wstring({wchar_t(0xD841), wchar_t(0xD8E9)}));

    sb = strbuf_make();
    const wchar_t font[] = {0xD841, L'x', 0xD8FF};
    // The reverse takes the low byte of values in that range, so 0xD8FF gives 0xFF. An ordinary
    // character such as 'x' lies outside it and becomes the error text.
    put_wc_to_mb(sb.get(), CS_NONE, font, 3, "?");
    EXPECT_EQ(std::string(sb->s, sb->len), "A?\xFF");

    sb = strbuf_make();
    put_wc_to_mb(sb.get(), CS_ISO8859_1, L"caf\u00E9 \u20AC", 6, "EUR");
    EXPECT_EQ(std::string(sb->s, sb->len), "caf\xE9 EUR");
}

TEST(SinkConversions, CharacterStraddlingAChunkComesOutWhole) {
    // The library is called in chunks of 1024 characters; a character whose
    // bytes start in one chunk must still decode in the next.
    std::string in(1024, 'a');
    in += "\xC3\xA9";
    strbuf_ptr sb = strbuf_make();
    put_mb_to_wc(sb.get(), CS_UTF8, in.data(), int(in.size()));
    std::wstring out = wide_of(sb.get());
    // The 1024 letters fill the first chunk exactly, and the two bytes after them must add one
    // character, not two errors.
    ASSERT_EQ(out.size(), 1025u);
    EXPECT_EQ(out.back(), L'\u00E9');

    // And the other way: 2048 bytes of output, then a two-byte character.
    std::wstring win(2047, L'b');
    win += L"\u00E9\u00E9";
    sb = strbuf_make();
    put_wc_to_mb(sb.get(), CS_UTF8, win.data(), int(win.size()), "?");
    // The 2047 letters leave one byte before the 2048 mark, too little for the first U+00E9, which
    // must move whole into the next round. Nothing may be lost or written twice: 2047 + 2 + 2
    // bytes.
    EXPECT_EQ(sb->len, 2047u + 4u);
    EXPECT_EQ(std::string(sb->s + 2047, 4), "\xC3\xA9\xC3\xA9");
}

// Runs the body under a locale, restoring the previous one.
template <typename F> void in_locale(const char *name, F body) {
    // The name is copied because a later setlocale call may overwrite the string it returned.
    std::string saved = setlocale(LC_CTYPE, nullptr);
    // If the locale is not installed, the failure is recorded and the body does not run.
    ASSERT_NE(setlocale(LC_CTYPE, name), nullptr) << name;
    body();
    setlocale(LC_CTYPE, saved.c_str());
}

TEST(SinkConversions, LocaleEncoding) {
    in_locale("C.UTF-8", [] {
        strbuf_ptr sb = strbuf_make();
        // An invalid sequence ends the conversion: the rest is dropped.
        put_mb_to_wc(sb.get(), CP_ACP, "x\xC3\xA9y\xFFz", 6);
        EXPECT_EQ(wide_of(sb.get()), L"x\u00E9y");

        sb = strbuf_make();
        // E4 B8 lacks its third byte. A character cut off by the end of the input is dropped
        // without an error mark.
        put_mb_to_wc(sb.get(), CP_ACP, "a\xE4\xB8", 3);
        EXPECT_EQ(wide_of(sb.get()), L"a");

        sb = strbuf_make();
        const wchar_t in[] = {L'\u00E9', 0xD800, L'k'};
        // Writing differs from reading here: a character the locale cannot encode is replaced by
        // the error text and the conversion goes on to 'k'.
        put_wc_to_mb(sb.get(), CP_ACP, in, 3, "?");
        EXPECT_EQ(std::string(sb->s, sb->len), "\xC3\xA9?k");
    });
    in_locale("C", [] {
        strbuf_ptr sb = strbuf_make();
        put_wc_to_mb(sb.get(), CP_ACP, L"a\u4E00b", 3, "[?]");
        EXPECT_EQ(std::string(sb->s, sb->len), "a[?]b");
    });
}

TEST(Duplicators, MultibyteAndWide) {
    size_t n = 99;
    // The length passed in counts bytes and the one returned counts wide characters without the
    // terminator: six bytes, five characters. The result is terminated, and the caller releases it
    // with safefree.
    wchar_t *w = dup_mb_to_wc_c(CS_UTF8, "h\xC3\xA9llo", 6, &n);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::wstring(w), L"h\u00E9llo");
    safefree(w);

    w = dup_mb_to_wc(CS_ISO8859_5, "\xB0\xB1");
    EXPECT_EQ(std::wstring(w), L"\u0410\u0411");
    safefree(w);

    w = dup_mb_to_wc(CS_UTF8, "");
    // Empty input still gives a readable, terminated string that has to be freed.
    EXPECT_EQ(w[0], L'\0');
    safefree(w);

    char *s = dup_wc_to_mb_c(CS_CP1252, L"\u20AC\u4E00x", 3, "?", &n);
    EXPECT_EQ(n, 3u);
    EXPECT_STREQ(s, "\x80?x");
    safefree(s);

    s = dup_wc_to_mb(CS_KOI8_U, L"\u0491", "");
    EXPECT_STREQ(s, "\xAD");
    safefree(s);
}

struct EnvGuard {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset_after;
    // A null value removes the variable, whereas "" leaves it present but empty.
    void set(const char *name, const char *value) {
        // The old value is copied before the change, since setenv and unsetenv may invalidate the
        // pointer from getenv.
        if (const char *old = getenv(name))
            saved.emplace_back(name, old);
        else
            unset_after.push_back(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        for (auto &[n, v] : saved)
            setenv(n.c_str(), v.c_str(), 1);
        for (auto &n : unset_after)
            unsetenv(n.c_str());
    }
};

// One unicode_data is reused for all the calls, so each init_ucs must refill the tables it is
// checked on. The result is true only in the case where neither the name nor the font charset
// gives a known set.
TEST(InitUcs, LineTables) {
    unicode_data ud;
    EXPECT_FALSE(init_ucs(&ud, "ISO-8859-1", false, CS_NONE, 0));
    EXPECT_EQ(ud.line_codepage, CS_ISO8859_1);
    EXPECT_EQ(ud.font_codepage, -1);
    EXPECT_EQ(ud.unitab_line[0xE9], wchar_t(0xE9));
    // Line drawing replaces 0x5F..0x7E only.
    EXPECT_EQ(ud.unitab_xterm[0x5E], L'^');
    EXPECT_EQ(ud.unitab_xterm[0x5F], L' ');
    // These entries match the X11 line-drawing set at the byte minus 0x5F: 0x71 - 0x5F = 0x12,
    // which is U+2500, the horizontal line.
    EXPECT_EQ(ud.unitab_xterm[0x60], wchar_t(0x25C6));
    EXPECT_EQ(ud.unitab_xterm[0x71], wchar_t(0x2500));
    EXPECT_EQ(ud.unitab_xterm[0x7E], wchar_t(0x00B7));
    EXPECT_EQ(ud.unitab_xterm[0x7F], wchar_t(0x7F));
    EXPECT_EQ(ud.unitab_scoacs[0xB3], wchar_t(0x2502));
    EXPECT_EQ(ud.unitab_scoacs[0x01], wchar_t(0x01));
    // A control byte maps to its own code and anything else to 0xFF. 0x85 is in the upper control
    // range, and 0xA0 is the first byte past it.
    EXPECT_EQ(ud.unitab_ctrl[0x07], 0x07);
    EXPECT_EQ(ud.unitab_ctrl[0x85], 0x85);
    EXPECT_EQ(ud.unitab_ctrl[0x41], 0xFF);
    EXPECT_EQ(ud.unitab_ctrl[0xA0], 0xFF);

    // This mode puts plain ASCII in place of the graphics: '+' for a corner, '|' for the vertical
    // line, 'L' for the pound sign.
    init_ucs(&ud, "ISO-8859-1", false, CS_NONE, VT_POORMAN);
    EXPECT_EQ(ud.unitab_xterm[0x60], L'*');
    EXPECT_EQ(ud.unitab_xterm[0x6A], L'+');
    EXPECT_EQ(ud.unitab_xterm[0x78], L'|');
    EXPECT_EQ(ud.unitab_xterm[0x7D], L'L');
    EXPECT_EQ(ud.unitab_xterm[0x5F], L' ');

    EXPECT_TRUE(init_ucs(&ud, "no such page", false, CS_NONE, 0));
    EXPECT_EQ(ud.line_codepage, CS_NONE);
    EXPECT_EQ(ud.unitab_line[0xE9], wchar_t(0xD8E9));
    EXPECT_EQ(ud.unitab_ctrl[0x1B], 0x1B); // 0xD81B is a control
    EXPECT_EQ(ud.unitab_ctrl[0x7F], 0x7F);
    EXPECT_EQ(ud.unitab_ctrl[0x80], 0xFF); // 0xD880 is not

    // An unknown page name falls back to the font's charset when there is one, and this counts as
    // a normal result.
    EXPECT_FALSE(init_ucs(&ud, "no such page", false, CS_KOI8_R, 0));
    EXPECT_EQ(ud.line_codepage, CS_KOI8_R);

    EXPECT_FALSE(init_ucs(&ud, nullptr, false, CS_NONE, 0));
    EXPECT_EQ(ud.line_codepage, CS_UTF8);
    EXPECT_EQ(ud.unitab_line[0x41], L'A');
    // In UTF-8 a single byte from 0x80 up is not a character, so the table holds U+FFFD there,
    // while ASCII maps to itself.
    EXPECT_EQ(ud.unitab_line[0x80], wchar_t(0xFFFD));
    EXPECT_EQ(ud.unitab_line[0xC3], wchar_t(0xFFFD));
    EXPECT_FALSE(init_ucs(&ud, "", false, CS_NONE, 0));
    EXPECT_EQ(ud.line_codepage, CS_UTF8);
}

TEST(InitUcs, Utf8OverrideFollowsTheFirstSetLocaleVariable) {
    unicode_data ud;
    EnvGuard env;
    env.set("LC_ALL", "");
    env.set("LC_CTYPE", "en_GB.UTF-8");
    env.set("LANG", "C");
    // The empty LC_ALL counts as not set, so LC_CTYPE decides and its UTF-8 overrides CP437. With
    // the flag false, the next call ignores the environment.
    init_ucs(&ud, "CP437", true, CS_NONE, 0);
    EXPECT_EQ(ud.line_codepage, CS_UTF8);
    init_ucs(&ud, "CP437", false, CS_NONE, 0);
    EXPECT_EQ(ud.line_codepage, CS_CP437);

    env.set("LC_CTYPE", nullptr);
    // With LC_CTYPE gone the search reaches LANG, whose "C" does not name UTF-8, so CP437 stays.
    init_ucs(&ud, "CP437", true, CS_NONE, 0);
    EXPECT_EQ(ud.line_codepage, CS_CP437);

    env.set("LC_ALL", "de_DE.ISO-8859-1");
    env.set("LANG", "de_DE.UTF-8");
    // LC_ALL now has a value and settles the matter, so the UTF-8 in LANG is not considered.
    init_ucs(&ud, "CP437", true, CS_NONE, 0);
    EXPECT_EQ(ud.line_codepage, CS_CP437);
}

} // namespace
