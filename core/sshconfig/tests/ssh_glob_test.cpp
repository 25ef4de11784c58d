// Host-pattern matching: anchored, "*" and "?" only, everything else
// literal, letter case kept, and no blow-up on adversarial patterns.
#include <gtest/gtest.h>

#include <QString>

#include "core/sshconfig/ssh_glob.h"

using namespace vendrel;

TEST(SSHGlob, MatchesByTheTable) {
    const struct {
        const char16_t *pattern, *text;
        bool match;
    } cases[] = {
        {u"web", u"web", true},
        {u"web", u"webx", false},
        {u"web", u"xweb", false},
        {u"", u"", true},
        {u"", u"a", false},
        {u"*", u"", true},
        {u"*", u"anything at all", true},
        {u"web*", u"web", true},
        {u"web*", u"webserver", true},
        {u"Web*", u"webserver", false},
        {u"*.lan", u"db.lan", true},
        {u"*.lan", u"db.lanx", false},
        {u"a*b*c", u"aXbYc", true},
        {u"a*b*c", u"aXcYb", false},
        {u"a*b", u"abab", true},
        {u"*ab", u"aab", true},
        {u"**", u"x", true},
        {u"?", u"", false},
        {u"?", u"x", true},
        {u"?", u"xy", false},
        {u"app?", u"app1", true},
        {u"app?", u"app", false},
        {u"?*?", u"ab", true},
        {u"?*?", u"a", false},
        // Characters that other pattern languages treat specially are plain.
        {u"[ab]", u"a", false},
        {u"[ab]", u"[ab]", true},
        {u"a.c", u"abc", false},
        {u"a.c", u"a.c", true},
        {u"a+", u"aa", false},
        {u"\\*", u"\\x", true},
        {u"\\*", u"*", false},
        {u"(x|y)", u"(x|y)", true},
        {u"^a$", u"^a$", true},
        {u"{a,b}", u"a", false},
        // "*" crosses "/" (Include components never contain one anyway).
        {u"a*c", u"a/b/c", true},
        // "?" takes one character, also outside the BMP.
        {u"?", u"\U0001F600", true},
        {u"??", u"\U0001F600", false},
        {u"x?y", u"x\u00e9y", true},
        {u"\U0001F600*", u"\U0001F600!", true},
    };
    for (const auto &c : cases) {
        const QString pattern = QString::fromUtf16(c.pattern), text = QString::fromUtf16(c.text);
        EXPECT_EQ(sshGlobMatch(pattern, text), c.match)
            << pattern.toStdString() << " against " << text.toStdString();
    }
    EXPECT_TRUE(sshGlobHasWildcard(u"a*"));
    EXPECT_TRUE(sshGlobHasWildcard(u"?"));
    EXPECT_FALSE(sshGlobHasWildcard(u"!web"));
}

// A backtracking or regular-expression matcher takes exponential time (or
// overflows its stack) here; the greedy walk stays near length squared.
TEST(SSHGlob, AdversarialPatternsFinish) {
    const QString text(10000, u'a');
    EXPECT_FALSE(sshGlobMatch(u"*a*a*a*a*a*b", text));
    EXPECT_TRUE(sshGlobMatch(u"*a*a*a*a*a*", text));
    QString many;
    for (int i = 0; i < 2000; ++i)
        many += QStringLiteral("*a");
    EXPECT_FALSE(sshGlobMatch(many + QStringLiteral("*b"), text));
    EXPECT_TRUE(sshGlobMatch(many + QStringLiteral("*"), text));
    // A pattern as long as the text, full of "?".
    EXPECT_TRUE(sshGlobMatch(QString(10000, u'?'), text));
    EXPECT_FALSE(sshGlobMatch(QString(10001, u'?'), text));
}
