#include "core/sessions/session_order.h"

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

SavedSession named(const QString &name, const QString &folder = QString()) {
    return SavedSession(QUuid::createUuid(), name, folder, {});
}

QStringList order(QList<SavedSession> sessions, const QLocale &locale, bool byFolder = false) {
    sortSessions(sessions, locale);
    QStringList out;
    for (const SavedSession &s : sessions)
        out.append(byFolder ? s.folder : s.name);
    return out;
}

const QLocale kEnglish(QStringLiteral("en_US"));
const QLocale kTurkish(QStringLiteral("tr_TR"));

} // namespace

TEST(SessionOrder, FoldersByCodePointThenNamesLowerCased) {
    EXPECT_EQ(order({named(QStringLiteral("1"), QStringLiteral("")), named(QStringLiteral("2"), QStringLiteral("B")),
                     named(QStringLiteral("3"), QStringLiteral("a")), named(QStringLiteral("4"), QStringLiteral("A"))},
                    kEnglish, true),
              (QStringList{QString(), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("a")}));
    // Above U+FFFF sorts after U+E000..U+FFFF by code point (not by UTF-16 unit).
    EXPECT_EQ(order({named(QStringLiteral("1"), QString::fromUcs4(U"\U0001F600")),
                     named(QStringLiteral("2"), QString::fromUcs4(U"\uFF21"))},
                    kEnglish, true),
              (QStringList{QString::fromUcs4(U"\uFF21"), QString::fromUcs4(U"\U0001F600")}));
    // Canonically equal folders are one folder: the names decide.
    EXPECT_EQ(order({named(QStringLiteral("b"), QString::fromUcs4(U"e\u0301")),
                     named(QStringLiteral("a"), QString::fromUcs4(U"\u00e9"))},
                    kEnglish),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    EXPECT_EQ(order({named(QStringLiteral("beta")), named(QStringLiteral("Alpha"))}, kEnglish),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta")}));
    // Zed and zed tie: a stable sort keeps them as given, either way round.
    EXPECT_EQ(order({named(QStringLiteral("zed")), named(QStringLiteral("Zed")), named(QStringLiteral("a"))}, kEnglish),
              (QStringList{QStringLiteral("a"), QStringLiteral("zed"), QStringLiteral("Zed")}));
    EXPECT_EQ(order({named(QStringLiteral("Zed")), named(QStringLiteral("zed"))}, kEnglish),
              (QStringList{QStringLiteral("Zed"), QStringLiteral("zed")}));
    EXPECT_FALSE(SavedSession::sortsBefore(named(QStringLiteral("Zed")), named(QStringLiteral("zed"))));
    EXPECT_FALSE(SavedSession::sortsBefore(named(QStringLiteral("zed")), named(QStringLiteral("Zed"))));
    EXPECT_TRUE(SavedSession::sortsBefore(named(QStringLiteral("z"), QString()), named(QStringLiteral("a"), QStringLiteral("A"))));
}

// Dotted and dotless i: in Turkish "I" lowers to "ı" (U+0131, after every
// ASCII letter) and "İ" to "i"; elsewhere "I" lowers to "i" and "İ" to "i"
// with a combining dot (U+0307, after every ASCII letter).
TEST(SessionOrder, NamesLowerCaseWithTheLocaleRules) {
    const QList<SavedSession> sessions{named(QStringLiteral("Iz")), named(QStringLiteral("j")),
                                       named(QString::fromUcs4(U"\u0130b")), named(QStringLiteral("ia"))};
    EXPECT_EQ(order(sessions, kEnglish),
              (QStringList{QStringLiteral("ia"), QStringLiteral("Iz"), QString::fromUcs4(U"\u0130b"), QStringLiteral("j")}));
    EXPECT_EQ(order(sessions, kTurkish),
              (QStringList{QStringLiteral("ia"), QString::fromUcs4(U"\u0130b"), QStringLiteral("j"), QStringLiteral("Iz")}));
}

// Run by its own CTest entry under LANG=tr_TR.UTF-8: the library's order
// follows the user's locale without being told.
TEST(SessionOrder, FollowsTheSystemLocale) {
    if (QLocale::system().language() != QLocale::Turkish)
        GTEST_SKIP() << "runs under LANG=tr_TR.UTF-8 (core_sessions_test_tr)";
    EXPECT_TRUE(SavedSession::sortsBefore(named(QStringLiteral("j")), named(QStringLiteral("Iz"))));
    QList<SavedSession> sessions{named(QStringLiteral("Iz")), named(QStringLiteral("j"))};
    sortSessions(sessions);
    EXPECT_EQ(sessions[0].name, QStringLiteral("j"));
}
