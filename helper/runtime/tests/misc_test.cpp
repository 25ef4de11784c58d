#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <unistd.h>

#include "runtime/backend.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

std::string take(char *s) {
    std::string ret = s ? s : "<null>";
    safefree(s);
    return ret;
}
std::string take(sfree_ptr<char> s) { return take(s.release()); }

char *call_inner(char *buf, size_t oldlen, size_t *size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *ret = dupvprintf_inner(buf, oldlen, size, fmt, ap);
    va_end(ap);
    return ret;
}

TEST(DupPrintf, FormatsLongTextsCompletely) {
    for (size_t n : {0, 1, 511, 512, 513, 5000, 100000}) {
        std::string text(n, 'q');
        EXPECT_EQ(take(dupprintf("<%s>", text.c_str())), "<" + text + ">") << n;
    }
    char expected[64];
    snprintf(expected, sizeof(expected), "%d-%05.1f-%x-%c-%s", -42, 3.25, 0xbeefu, 'z', "s");
    EXPECT_EQ(take(dupprintf("%d-%05.1f-%x-%c-%s", -42, 3.25, 0xbeefu, 'z', "s")), expected);
}

TEST(DupPrintf, InnerAppendsAfterExistingBytesAndUpdatesCapacity) {
    // The room left after the existing bytes decides whether the text fits,
    // not the whole capacity.
    size_t size = 10001;
    char *buf = snewn<char>(size);
    memset(buf, 'e', 10000);
    std::string text(600, 't');

    buf = call_inner(buf, 10000, &size, "%s", text.c_str());
    ASSERT_GT(size, 10000u + 600u);
    EXPECT_EQ(strlen(buf), 10600u);
    EXPECT_EQ(std::string(buf, 10000), std::string(10000, 'e'));
    EXPECT_EQ(std::string(buf + 10000), text);

    // A second append into the same buffer keeps everything.
    buf = call_inner(buf, 10600, &size, "[%d]", 7);
    EXPECT_EQ(std::string(buf + 10600), "[7]");
    safefree(buf);
}

TEST(DupPrintf, StrbufFormattedWritesAppendTheWholeText) {
    strbuf_ptr sb = strbuf_make();
    std::string existing(10000, 'e'), text(600, 't');
    put_datapl(sb.get(), make_ptrlen(existing.data(), existing.size()));
    put_fmt(sb.get(), "%s", text.c_str());
    EXPECT_EQ(std::string(sb->s, sb->len), existing + text);
    EXPECT_EQ(sb->s[sb->len], '\0');
}

TEST(DupPrintf, FormattingErrorYieldsExistingTextInsteadOfGrowingForever) {
    // In the C locale a CJK wide character cannot be converted, which the C
    // library reports as a negative result whatever the room.
    EXPECT_EQ(take(dupprintf("x%lsy", L"\x4e00")), "");

    size_t size = 0;
    char *buf = call_inner(nullptr, 0, &size, "%s", "keep");
    buf = call_inner(buf, 4, &size, "%ls", L"\x4e00");
    EXPECT_STREQ(buf, "keep");
    safefree(buf);
}

TEST(DupCat, ConcatenatesEveryString) {
    EXPECT_EQ(take(dupcat("a", "", "bc")), "abc");
    EXPECT_EQ(take(dupcat("only")), "only");
    EXPECT_EQ(take(dupcat("", "")), "");
    std::string big(3000, 'b');
    EXPECT_EQ(take(dupcat("x", big.c_str(), "y", big.c_str())), "x" + big + "y" + big);
}

TEST(DupStr, CopiesAndPassesNullThrough) {
    const char *src = "hello";
    char *copy = dupstr(src);
    EXPECT_NE(copy, src);
    EXPECT_EQ(take(copy), "hello");
    EXPECT_EQ(dupstr(nullptr), nullptr);
    EXPECT_EQ(take(dupstr("")), "");
}

// ---- fgetline -----------------------------------------------------------

std::vector<std::string> read_all_lines(const std::string &contents) {
    FILE *fp = tmpfile();
    EXPECT_NE(fp, nullptr);
    fwrite(contents.data(), 1, contents.size(), fp);
    rewind(fp);
    std::vector<std::string> lines;
    while (secret_str line = fgetline(fp))
        lines.push_back(line.get());
    // Once at the end it stays at the end.
    EXPECT_EQ(fgetline(fp), nullptr);
    fclose(fp);
    return lines;
}

TEST(FgetLine, SplitsFilesIntoLinesKeepingLineFeeds) {
    std::string l511(510, 'a'), l512(511, 'b'), l513(512, 'c'), l2000(1999, 'd');
    std::string huge(200000, 'h');
    struct Case {
        std::string contents;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"abc", {"abc"}},
        {"abc\n", {"abc\n"}},
        {"a\nb\n", {"a\n", "b\n"}},
        {"\n\nx", {"\n", "\n", "x"}},
        {"one\r\ntwo", {"one\r\n", "two"}},
        // Lines around the 512-byte starting buffer, and far beyond it.
        {l511 + "\n" + l512 + "\n" + l513 + "\n", {l511 + "\n", l512 + "\n", l513 + "\n"}},
        {l2000 + "\n", {l2000 + "\n"}},
        {huge + "\n" + "tail", {huge + "\n", "tail"}},
        {huge, {huge}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_all_lines(c.contents), c.lines) << c.contents.substr(0, 40);
}

// ---- C string literals ----------------------------------------------------

std::string c_literal(const std::string &bytes) {
    strbuf_ptr sb = strbuf_make();
    put_c_string_literal(sb.get(), make_ptrlen(bytes.data(), bytes.size()));
    return std::string(sb->s, sb->len);
}

TEST(CStringLiteral, EscapesEachByteClass) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {std::string("\x22\x5C\x0A\x7F"), "\\\"\\\\\\n\\177"},
        {"\b\t\n\r", "\\b\\t\\n\\r"},
        {std::string(1, '\0'), "\\000"},
        {"\x01\x1f", "\\001\\037"},
        {"\x80\xff", "\\200\\377"},
        {"\x0b\x0c\x1b", "\\013\\014\\033"},
        {" az~?'", " az~?'"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c_literal(c.in), c.out);
}

TEST(CStringLiteral, PythonReadsBackEveryByte) {
    // An independent reader of C-style escapes: a Python bytes literal with
    // the same escapes must decode to the original bytes.
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    std::string all;
    for (int i = 0; i < 256; i++)
        all.push_back(char(i));
    all += "\"end\\";

    char name[] = "/tmp/vn_clit_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE *fp = fdopen(fd, "wb");
    ASSERT_NE(fp, nullptr);
    write_c_string_literal(fp, make_ptrlen(all.data(), all.size()));
    fclose(fp);

    std::string cmd = "/usr/bin/python3 -c 'import ast,sys; "
                      "t=open(sys.argv[1],\"rb\").read().decode(\"ascii\"); "
                      "sys.stdout.buffer.write(ast.literal_eval(\"b\\\"\"+t+\"\\\"\"))' ";
    cmd += name;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string decoded;
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        decoded.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    unlink(name);
    EXPECT_EQ(decoded, all);
}

// ---- connection descriptions -----------------------------------------------

BackendVtable fake_vt(const char *lc, int port) {
    BackendVtable vt{};
    vt.displayname_lc = lc;
    vt.default_port = port;
    return vt;
}

TEST(DefaultDescription, UsesPortFormUnlessDefaultPort) {
    struct Case {
        const char *name;
        int default_port, port;
        const char *expected;
    } cases[] = {
        {"SSH", 22, 22, "SSH connection to h"},
        {"SSH", 22, 2222, "SSH connection to h port 2222"},
        {"Telnet", 23, 23, "Telnet connection to h"},
        {"Rlogin", 513, 513, "Rlogin connection to h"},
        {"SUPDUP", 95, 96, "SUPDUP connection to h port 96"},
        {"raw", 0, 0, "raw connection to h port 0"},
        {"serial", 0, 9600, "serial connection to h port 9600"},
        {"bare ssh-connection", 0, 0, "bare ssh-connection connection to h port 0"},
    };
    for (const auto &c : cases) {
        BackendVtable vt = fake_vt(c.name, c.default_port);
        EXPECT_EQ(take(default_description(&vt, "h", c.port)), c.expected);
    }
}

// ---- small string predicates -----------------------------------------------

TEST(StringPredicates, StartsAndEndsWith) {
    struct Case {
        const char *s, *t;
        bool starts, ends;
    } cases[] = {
        {"hello", "he", true, false},  {"hello", "lo", false, true},
        {"hello", "hello", true, true}, {"hello", "", true, true},
        {"", "", true, true},           {"lo", "hello", false, false},
        {"", "x", false, false},        {"abcabc", "bc", false, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(strstartswith(c.s, c.t), c.starts) << c.s << " / " << c.t;
        EXPECT_EQ(strendswith(c.s, c.t), c.ends) << c.s << " / " << c.t;
    }
}

TEST(StringPredicates, NullStrcmpOrdersNullFirst) {
    EXPECT_EQ(nullstrcmp(nullptr, ""), -1);
    EXPECT_EQ(nullstrcmp("", nullptr), 1);
    EXPECT_EQ(nullstrcmp(nullptr, nullptr), 0);
    EXPECT_EQ(nullstrcmp("abc", "abc"), 0);
    EXPECT_LT(nullstrcmp("abc", "abd"), 0);
    EXPECT_GT(nullstrcmp("b", "abc"), 0);
}

TEST(StringPredicates, LengthForPrintfSaturates) {
    EXPECT_EQ(string_length_for_printf(0), 0);
    EXPECT_EQ(string_length_for_printf(12345), 12345);
    EXPECT_EQ(string_length_for_printf(size_t(INT_MAX)), INT_MAX);
    EXPECT_EQ(string_length_for_printf(size_t(INT_MAX) + 1), INT_MAX);
    EXPECT_EQ(string_length_for_printf(SIZE_MAX), INT_MAX);

    ptrlen pl = PTRLEN_LITERAL("abcdef");
    pl.len = 3;
    EXPECT_EQ(take(dupprintf("<%.*s>", PTRLEN_PRINTF(pl))), "<abc>");
}

TEST(LocalTime, IsTheCurrentLocalTime) {
    for (const char *tz : {"UTC0", "EST5EDT", "Asia/Kolkata"}) {
        const char *old = getenv("TZ");
        std::string saved = old ? old : "";
        setenv("TZ", tz, 1);
        tzset();

        time_t before = time(nullptr);
        struct tm tm = ltime();
        time_t after = time(nullptr);
        // mktime is the inverse of the local-time conversion.
        time_t back = mktime(&tm);
        EXPECT_GE(back, before) << tz;
        EXPECT_LE(back, after) << tz;

        if (old)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
}

} // namespace
