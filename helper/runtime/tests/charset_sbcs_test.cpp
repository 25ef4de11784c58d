// Every single-byte table against the independent sources that know its set:
// glibc's iconv (in process), Python's codecs and Perl's Encode (each run
// once as a child process).
//
// Checked by review only, since no offline source knows them:
//  - "ISO-8859-1 with X11 line drawing": 0x00 space, 0x01..0x1F the VT100
//    special graphics; the rest is ISO-8859-1 (checked below).
//  - "Mac Roman (old)", "Mac Croatian (old)", "Mac Iceland (old)": byte 0xDB
//    is the currency sign, as before the euro. (glibc's MAC-IS is an older
//    table still, from before Apple's own mapping, and differs in a dozen
//    places, so it is no oracle for either Iceland set.)
//  - "Mac Romanian (old)": also S and T with cedilla at 0xAF, 0xBF, 0xDE, 0xDF.
//  - "Mac Greek (old)": 0x9C the soft hyphen and 0xFF unused.
//  - "Mac Cyrillic (old)": 0xA2 cent, 0xB6 partial differential, 0xFF
//    currency sign.
//  - "Mac VT100" and "Mac VT100 (old)": Mac Roman and its pre-euro form.
// For these the test checks every byte outside the listed ones against the
// modern relative, and the listed bytes against the values named above.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runtime/charset.h"

namespace {

using Table = std::vector<unsigned>;
constexpr unsigned NONE = 0xFFFF;

Table ours(int cs) {
    const charset_spec *spec = charset_find_spec(cs);
    EXPECT_NE(spec, nullptr);
    const auto *sd = static_cast<const sbcs_data *>(spec->data);
    return Table(sd->sbcs2ucs, sd->sbcs2ucs + 256);
}

Table iconv_table(const char *name) {
    Table t(256, NONE);
    iconv_t cd = iconv_open("UTF-32LE", name);
    EXPECT_NE(cd, iconv_t(-1)) << name;
    if (cd == iconv_t(-1))
        return t;
    for (int b = 0; b < 256; b++) {
        char in = char(b), out[16];
        char *ip = &in, *op = out;
        size_t il = 1, ol = sizeof(out);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // CP1255 and CP1258 hold a base letter back until they know no
        // combining mark follows; the flush call releases it.
        if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) &&
            iconv(cd, nullptr, nullptr, &op, &ol) != size_t(-1) && sizeof(out) - ol == 4) {
            const auto *u = reinterpret_cast<unsigned char *>(out);
            t[b] = u[0] | (u[1] << 8) | (u[2] << 16) | (unsigned(u[3]) << 24);
        }
    }
    iconv_close(cd);
    return t;
}

// Runs a child that prints one line of 256 decimal code points per name.
std::map<std::string, Table> run_oracle(const std::string &command,
                                        const std::vector<std::string> &names) {
    std::string cmd = command;
    for (const auto &n : names)
        cmd += " '" + n + "'";
    std::map<std::string, Table> result;
    FILE *fp = popen(cmd.c_str(), "r");
    EXPECT_NE(fp, nullptr);
    if (!fp)
        return result;
    for (const auto &n : names) {
        Table t(256);
        for (int b = 0; b < 256; b++)
            EXPECT_EQ(fscanf(fp, "%u", &t[b]), 1) << n;
        result[n] = t;
    }
    EXPECT_EQ(pclose(fp), 0) << command;
    return result;
}

const char *const python_cmd =
    "/usr/bin/python3 -c '\n"
    "import sys\n"
    "for c in sys.argv[1:]:\n"
    "    row = []\n"
    "    for b in range(256):\n"
    "        try:\n"
    "            s = bytes([b]).decode(c)\n"
    "            row.append(ord(s) if len(s) == 1 else 65535)\n"
    "        except UnicodeDecodeError:\n"
    "            row.append(65535)\n"
    "    print(*row)\n"
    "'";

const char *const perl_cmd =
    "/usr/bin/perl -MEncode -e '"
    "for $e (@ARGV) { print join(\" \", map { my $s = decode($e, chr($_), sub { \"\\x{FFFF}\" });"
    " length($s) == 1 ? ord($s) : 65535 } 0..255), \"\\n\" }'";

enum OracleKind { ICONV, PYTHON, PERL };
struct Oracle {
    OracleKind kind;
    const char *name;
    // Bytes where this source is known to disagree with the others.
    std::vector<int> disputed = {};
};

struct SbcsCase {
    int cs;
    std::vector<Oracle> oracles;
    // Bytes where the set knowingly differs from its oracles, with its value.
    std::map<int, unsigned> own;
};

std::vector<SbcsCase> cases() {
    std::vector<SbcsCase> v;
    std::map<int, unsigned> x11 = {{0x00, 0x20}};
    const unsigned vt100[31] = {0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,
                                0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514,
                                0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
                                0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0,
                                0x2260, 0x00A3, 0x00B7};
    for (int i = 0; i < 31; i++)
        x11[1 + i] = vt100[i];
    v.push_back({CS_ISO8859_1, {{ICONV, "ISO-8859-1"}, {PYTHON, "latin-1"}}, {}});
    v.push_back({CS_ISO8859_1_X11, {{ICONV, "ISO-8859-1"}}, x11});
    const int parts[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16};
    const int sets[] = {CS_ISO8859_2, CS_ISO8859_3, CS_ISO8859_4, CS_ISO8859_5,
                        CS_ISO8859_6, CS_ISO8859_7, CS_ISO8859_8, CS_ISO8859_9,
                        CS_ISO8859_10, CS_ISO8859_11, CS_ISO8859_13, CS_ISO8859_14,
                        CS_ISO8859_15, CS_ISO8859_16};
    static std::vector<std::string> names;
    names.reserve(200);
    auto keep = [](std::string s) { names.push_back(std::move(s)); return names.back().c_str(); };
    for (size_t i = 0; i < std::size(parts); i++) {
        std::string n = std::to_string(parts[i]);
        v.push_back({sets[i],
                     {{ICONV, keep("ISO-8859-" + n)}, {PYTHON, keep("iso8859_" + n)},
                      {PERL, keep("iso-8859-" + n)}},
                     {}});
    }
    const int cps[] = {437, 850, 852, 866};
    const int cpsets[] = {CS_CP437, CS_CP850, CS_CP852, CS_CP866};
    for (size_t i = 0; i < 4; i++) {
        std::string n = std::to_string(cps[i]);
        v.push_back({cpsets[i],
                     {{ICONV, keep("CP" + n)}, {PYTHON, keep("cp" + n)},
                      {PERL, keep("cp" + n)}},
                     {}});
    }
    for (int i = 0; i < 9; i++) {
        std::string n = std::to_string(1250 + i);
        v.push_back({CS_CP1250 + i,
                     {{ICONV, keep("CP" + n)}, {PYTHON, keep("cp" + n)},
                      {PERL, keep("cp" + n)}},
                     {}});
    }
    v.push_back({CS_KOI8_R, {{ICONV, "KOI8-R"}, {PYTHON, "koi8_r"}, {PERL, "koi8-r"}}, {}});
    v.push_back({CS_KOI8_U, {{ICONV, "KOI8-U"}, {PYTHON, "koi8_u"}, {PERL, "koi8-u"}}, {}});
    // glibc keeps older choices for two bytes: U+0394 for the increment sign
    // and a private code point for the Apple logo.
    v.push_back({CS_MAC_ROMAN,
                 {{ICONV, "MACINTOSH", {0xC6, 0xF0}}, {PYTHON, "mac_roman"}, {PERL, "MacRoman"}},
                 {}});
    v.push_back({CS_MAC_TURKISH, {{PYTHON, "mac_turkish"}, {PERL, "MacTurkish"}}, {}});
    v.push_back({CS_MAC_CROATIAN, {{PYTHON, "mac_croatian"}, {PERL, "MacCroatian"}}, {}});
    v.push_back({CS_MAC_ICELAND, {{PYTHON, "mac_iceland"}, {PERL, "MacIcelandic"}}, {}});
    v.push_back({CS_MAC_ROMANIAN, {{PYTHON, "mac_romanian"}, {PERL, "MacRomanian"}}, {}});
    v.push_back({CS_MAC_GREEK, {{PYTHON, "mac_greek"}, {PERL, "MacGreek"}}, {}});
    v.push_back({CS_MAC_CYRILLIC, {{PYTHON, "mac_cyrillic"}, {PERL, "MacCyrillic"}}, {}});
    v.push_back({CS_MAC_THAI, {{PERL, "MacThai"}}, {}});
    v.push_back({CS_MAC_CENTEURO,
                 {{ICONV, "MAC-CENTRALEUROPE"}, {PYTHON, "mac_latin2"},
                  {PERL, "MacCentralEurRoman"}},
                 {}});
    v.push_back({CS_MAC_SYMBOL, {{PERL, "MacSymbol"}}, {}});
    v.push_back({CS_MAC_DINGBATS, {{PERL, "MacDingbats"}}, {}});
    v.push_back({CS_MAC_ROMAN_OLD, {{PYTHON, "mac_roman"}}, {{0xDB, 0x00A4}}});
    v.push_back({CS_MAC_CROATIAN_OLD, {{PYTHON, "mac_croatian"}}, {{0xDB, 0x00A4}}});
    v.push_back({CS_MAC_ICELAND_OLD, {{PYTHON, "mac_iceland"}}, {{0xDB, 0x00A4}}});
    v.push_back({CS_MAC_ROMANIAN_OLD,
                 {{PYTHON, "mac_romanian"}},
                 {{0xDB, 0x00A4}, {0xAF, 0x015E}, {0xBF, 0x015F}, {0xDE, 0x0162},
                  {0xDF, 0x0163}}});
    v.push_back({CS_MAC_GREEK_OLD, {{PYTHON, "mac_greek"}}, {{0x9C, 0x00AD}, {0xFF, NONE}}});
    v.push_back({CS_MAC_CYRILLIC_OLD,
                 {{PYTHON, "mac_cyrillic"}},
                 {{0xA2, 0x00A2}, {0xB6, 0x2202}, {0xFF, 0x00A4}}});
    v.push_back({CS_MAC_UKRAINE, {{ICONV, "MAC-UK"}}, {}});
    v.push_back({CS_MAC_VT100, {{PYTHON, "mac_roman"}}, {}});
    v.push_back({CS_MAC_VT100_OLD, {{PYTHON, "mac_roman"}}, {{0xDB, 0x00A4}}});
    v.push_back({CS_VISCII, {{ICONV, "VISCII"}, {PERL, "viscii"}}, {}});
    v.push_back({CS_HP_ROMAN8,
                 {{ICONV, "HP-ROMAN8"}, {PYTHON, "hp_roman8"},
                  // Perl alone puts y-diaeresis at 0xFF rather than 0xEF.
                  {PERL, "hp-roman8", {0xEF, 0xFF}}},
                 {}});
    v.push_back({CS_DEC_MCS, {{ICONV, "DEC-MCS"}}, {}});
    return v;
}

TEST(SbcsTables, AgreeWithIndependentSources) {
    std::vector<SbcsCase> all = cases();
    std::vector<std::string> py, pl;
    for (const auto &c : all)
        for (const auto &o : c.oracles) {
            if (o.kind == PYTHON) py.push_back(o.name);
            if (o.kind == PERL) pl.push_back(o.name);
        }
    auto python = run_oracle(python_cmd, py);
    auto perl = run_oracle(perl_cmd, pl);

    bool covered[CS_LIMIT] = {};
    for (const auto &c : all) {
        Table mine = ours(c.cs);
        for (const auto &o : c.oracles) {
            Table ref = o.kind == ICONV ? iconv_table(o.name)
                        : o.kind == PYTHON ? python[o.name] : perl[o.name];
            ASSERT_EQ(ref.size(), 256u);
            for (int b = 0; b < 256; b++) {
                SCOPED_TRACE(testing::Message() << charset_to_localenc(c.cs) << " vs "
                                                << o.name << " byte 0x" << std::hex << b);
                auto it = c.own.find(b);
                if (std::find(o.disputed.begin(), o.disputed.end(), b) != o.disputed.end()) {
                    continue;
                } else if (it != c.own.end()) {
                    EXPECT_EQ(mine[b], it->second);
                } else if (ref[b] == NONE && (b < 0x20 || b == 0x7F)) {
                    // Apple's tables and VISCII's leave the controls out;
                    // they are the controls themselves everywhere.
                    EXPECT_EQ(mine[b], unsigned(b));
                } else {
                    EXPECT_EQ(mine[b], ref[b]);
                }
            }
        }
        covered[c.cs] = true;
    }
    for (int cs = 1; cs < CS_UTF8; cs++)
        EXPECT_TRUE(covered[cs]) << "no check for set " << cs;
}

// The writer must invert the reader for every valid byte, and refuse what
// the set cannot hold.
TEST(SbcsTables, WriterInvertsReader) {
    for (int cs = 1; cs < CS_UTF8; cs++) {
        const auto *sd = static_cast<const sbcs_data *>(charset_find_spec(cs)->data);
        int valid = 0;
        for (int b = 0; b < 256; b++) {
            if (sd->sbcs2ucs[b] == NONE)
                continue;
            valid++;
            wchar_t wc = sd->sbcs2ucs[b];
            const wchar_t *in = &wc;
            int inlen = 1;
            char out[4];
            ASSERT_EQ(charset_from_unicode(&in, &inlen, out, 4, cs, nullptr, nullptr, 0), 1)
                << cs << " " << b;
            // Two bytes may share a code point; the reader must agree.
            EXPECT_EQ(sd->sbcs2ucs[static_cast<unsigned char>(out[0])], sd->sbcs2ucs[b]);
        }
        EXPECT_EQ(sd->nvalid, valid) << cs;
        wchar_t absent = 0x10000;
        const wchar_t *in = &absent;
        int inlen = 1;
        char out[4];
        EXPECT_EQ(charset_from_unicode(&in, &inlen, out, 4, cs, nullptr, "?", 1), 1);
        EXPECT_EQ(out[0], '?');
    }
    EXPECT_EQ(static_cast<const sbcs_data *>(charset_find_spec(CS_ISO8859_11)->data)->nvalid,
              248);
    EXPECT_EQ(static_cast<const sbcs_data *>(charset_find_spec(CS_ISO8859_1)->data)->nvalid,
              256);
}

} // namespace
