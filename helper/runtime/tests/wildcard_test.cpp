/*
 * Pins down the wildcard matcher in two ways: by tables of wildcards, targets and expected
 * results, and by comparing thousands of random wildcards with Python's fnmatch. Separate tests
 * cover targets given with a length, the messages for error codes, and the unescaping that also
 * tells whether a string contains active wildcard characters. The random test writes its pairs to
 * a temporary file, has one Python process judge them all, and reads the verdicts back in the same
 * order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/misc.h"

namespace {

struct MatchCase {
    const char *wildcard;
    const char *target;
    // 1 for a match, 0 for none, or a negative code for a malformed wildcard, as wc_error takes
    // it: -1 trailing backslash, -2 unclosed class, -3 unfinished range.
    int expected;
};

// In these rows [b-a] accepts a, [] rejects a and [^] accepts q. Ranges also cover bytes above
// 0x7f, which goes wrong if they are compared as signed chars. A malformed wildcard gives 0 when
// an earlier mismatch settles the result: abc with a trailing backslash reports -1 against abcd
// but 0 against abd.
const MatchCase match_cases[] = {
    // Asterisks.
    {"a*c", "abc", 1},
    {"a*c", "ac", 1},
    {"a*c", "abd", 0},
    {"*a", "parka", 1},
    {"*a", "parks", 0},
    {"*ab", "abab", 1},
    {"*ab", "abac", 0},
    {"*", "", 1},
    {"*", "anything", 1},
    {"**", "", 1},
    {"a**b", "ab", 1},
    {"a*", "a", 1},
    {"a*", "ba", 0},
    {"*x*y", "xaxy", 1},
    {"*x*y", "xaxyz", 0},
    {"a*b*c", "aXbYc", 1},
    {"a*b*c", "aXbYcZ", 0},
    {"a*b*c", "acb", 0},
    {"*.example.com", "host.example.com", 1},
    {"*.example.com", "example.com", 0},
    {"*?", "", 0},
    {"*?", "x", 1},
    // The empty wildcard.
    {"", "", 1},
    {"", "a", 0},
    // Question marks and literals.
    {"a?c", "abc", 1},
    {"a?c", "ac", 0},
    {"a?c", "abbc", 0},
    {"abc", "abc", 1},
    {"abc", "abcd", 0},
    {"abc", "ab", 0},
    {"abc", "ABC", 0},
    // Classes.
    {"[b-a]x", "ax", 1},
    {"[a-c]x", "bx", 1},
    {"[a-c]x", "dx", 0},
    {"[^a]x", "ax", 0},
    {"[^a]x", "bx", 1},
    {"[]", "a", 0},
    {"[]a", "a", 0},
    {"[^]", "q", 1},
    {"[abc]", "c", 1},
    {"[abc]", "", 0},
    {"[\\]]", "]", 1},
    {"[a\\-z]", "-", 1},
    {"[a\\-z]", "b", 0},
    {"[\\a-\\c]", "b", 1},
    {"[\x01-\xff]", "\x80", 1},
    {"[\x80-\xff]", "a", 0},
    {"x[*?]y", "x*y", 1},
    {"x[*?]y", "xay", 0},
    // Escapes outside classes.
    {"a\\*", "a*", 1},
    {"a\\*", "ab", 0},
    {"a\\*", "a*b", 0},
    {"\\?", "?", 1},
    {"\\?", "x", 0},
    {"*\\*", "abc*", 1},
    // Malformed wildcards: only reported when the matcher gets there.
    {"abc\\", "abcd", -1},
    {"abc\\", "abc", 0},
    {"abc\\", "abd", 0},
    {"[abc", "x", -2},
    {"[abc", "", 0},
    {"[a-\\", "x", -2},
    {"[a-]", "x", -3},
    {"x[a-]", "y", 0},
    {"*[a-]", "zz", -3},
    {"*[abc", "zz", -2},
    {"*\\", "z", -1},
};

TEST(WildcardMatch, Table) {
    for (const auto &c : match_cases) {
        EXPECT_EQ(wc_match(c.wildcard, c.target), c.expected)
            << "wildcard '" << c.wildcard << "' target '" << c.target << "'";
    }
}

TEST(WildcardMatch, PtrlenTargetsAreBoundedByTheirLength) {
    // Only the given bytes count: no terminator is needed or looked for, and
    // a NUL inside the target is an ordinary character.
    const char buf[] = "abcdef";
    EXPECT_EQ(wc_match_pl("abc", make_ptrlen(buf, 3)), 1);
    // The c follows in the buffer but lies past the length of 2, so it must not count.
    EXPECT_EQ(wc_match_pl("abc*", make_ptrlen(buf, 2)), 0);
    EXPECT_EQ(wc_match_pl("*c", make_ptrlen(buf, 3)), 1);
    EXPECT_EQ(wc_match_pl("*", make_ptrlen(buf, 0)), 1);
    const char withnul[] = {'a', '\0', 'c'};
    EXPECT_EQ(wc_match_pl("a?c", make_ptrlen(withnul, 3)), 1);
    EXPECT_EQ(wc_match_pl("a*", make_ptrlen(withnul, 3)), 1);
    EXPECT_EQ(wc_match_pl("ac", make_ptrlen(withnul, 3)), 0);
}

TEST(WildcardMatch, ErrorMessages) {
    const char *trailing = "'' occurred at end of string (expected another character)";
    const char *unclosed = "expected ']' to close character class";
    const char *range = "character range was not terminated (']' just after '-')";
    const char *internal = "INTERNAL ERROR: unrecognised wildcard error number";
    // The sign of a code does not matter, and codes outside 1 to 3 get the internal message.
    // INT_MIN is included because its negation does not fit in an int.
    struct {
        int code;
        const char *message;
    } cases[] = {
        {-1, trailing}, {1, trailing}, {-2, unclosed}, {2, unclosed}, {-3, range},
        {3, range},     {0, internal}, {4, internal},  {-4, internal}, {INT_MIN, internal},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(wc_error(c.code), c.message) << c.code;
}

TEST(WildcardUnescape, Table) {
    struct Case {
        const char *wildcard;
        // False when an unescaped *, ?, [ or ] is present; the expected text is then null and the
        // buffer is not looked at.
        bool plain;
        const char *unescaped;
    } cases[] = {
        {"a*b", false, nullptr},   {"a?b", false, nullptr},  {"a[b", false, nullptr},
        {"a]b", false, nullptr},   {"a\\*b", true, "a*b"},  {"a\\.b", true, "a.b"},
        {"ab\\", true, "ab"},      {"", true, ""},           {"\\\\", true, "\\"},
        {"a\\[\\]", true, "a[]"},  {"host.name", true, "host.name"},
        {"\\*\\*x*", false, nullptr},
    };
    for (const auto &c : cases) {
        // In these cases the result is no longer than the wildcard, so its length plus one is
        // enough. The # filler exposes a missing terminator.
        std::string buf(strlen(c.wildcard) + 1, '#');
        EXPECT_EQ(wc_unescape(buf.data(), c.wildcard), c.plain) << c.wildcard;
        EXPECT_EQ(wc_unescape(nullptr, c.wildcard), c.plain) << c.wildcard;
        if (c.plain) {
            EXPECT_STREQ(buf.c_str(), c.unescaped) << c.wildcard;
        }
    }
}

TEST(WildcardMatch, AgreesWithPythonFnmatchOnPlainWildcards) {
    // fnmatch.fnmatchcase is an independent matcher for the subset the two
    // syntaxes share: "*", "?" and classes of ordinary characters with
    // ascending ranges ("^" here is "!" there).
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";

    std::mt19937 rng(20240611);
    auto pick = [&](const char *set) { return set[rng() % strlen(set)]; };
    struct Pair {
        std::string ours, theirs, target;
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < 4000; i++) {
        Pair p;
        int parts = int(rng() % 6);
        for (int j = 0; j < parts; j++) {
            switch (rng() % 6) {
            case 0: p.ours += '*'; p.theirs += '*'; break;
            case 1: p.ours += '?'; p.theirs += '?'; break;
            case 2: {
                bool invert = rng() % 2;
                std::string body;
                int n = 1 + int(rng() % 3);
                for (int k = 0; k < n; k++) {
                    if (rng() % 3 == 0) {
                        char lo = pick("abc"), hi = pick("abcd");
                        // The matcher also accepts a reversed range, as the table shows, but this
                        // comparison covers only ascending ones, so the ends are swapped.
                        if (hi < lo)
                            std::swap(lo, hi);
                        body += {lo, '-', hi};
                    } else {
                        body += pick("abcd.");
                    }
                }
                p.ours += "[" + std::string(invert ? "^" : "") + body + "]";
                p.theirs += "[" + std::string(invert ? "!" : "") + body + "]";
                break;
            }
            default: {
                char c = pick("abcd.");
                p.ours += c;
                p.theirs += c;
                break;
            }
            }
        }
        int tlen = int(rng() % 7);
        for (int k = 0; k < tlen; k++)
            p.target += pick("abcd.");
        pairs.push_back(p);
    }

    char name[] = "/tmp/vn_wc_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE *fp = fdopen(fd, "w");
    ASSERT_NE(fp, nullptr);
    // Neither patterns nor targets contain a tab or newline, so one tab splits each line
    // correctly, even when the pattern or target is empty.
    for (const auto &p : pairs)
        fprintf(fp, "%s\t%s\n", p.theirs.c_str(), p.target.c_str());
    // Closing flushes the buffered lines, so it has to come before Python opens the file.
    fclose(fp);

    std::string cmd = "/usr/bin/python3 -c 'import fnmatch,sys\n"
                      "for line in open(sys.argv[1]):\n"
                      "    pat, t = line.rstrip(\"\\n\").split(\"\\t\")\n"
                      "    print(int(fnmatch.fnmatchcase(t, pat)))' ";
    cmd += name;
    FILE *py = popen(cmd.c_str(), "r");
    ASSERT_NE(py, nullptr);
    size_t i = 0, disagreements = 0;
    int theirs;
    while (fscanf(py, "%d", &theirs) == 1 && i < pairs.size()) {
        const Pair &p = pairs[i++];
        int ours = wc_match(p.ours.c_str(), p.target.c_str());
        // Every disagreement is counted but only the first ten are printed. A negative error code
        // counts as one too, as Python prints only 0 or 1.
        if (ours != theirs && disagreements++ < 10)
            ADD_FAILURE() << "wildcard '" << p.ours << "' target '" << p.target << "': ours "
                          << ours << ", fnmatch " << theirs;
    }
    // Waits for Python to exit, so the file can be removed afterwards, and catches a script that
    // failed.
    EXPECT_EQ(pclose(py), 0);
    unlink(name);
    // Python stopping early would end the loop without a disagreement, so the number of verdicts
    // is checked too.
    EXPECT_EQ(i, pairs.size());
    EXPECT_EQ(disagreements, 0u);
}

} // namespace
