// Snippets' JSON form and where they are offered.
#include "core/sessions/snippet.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

// This id is written in upper case and kB in lower case; the expected JSON below has both in upper
// case, so writing must normalise the letters.
const QUuid kA = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
const QUuid kB = QUuid::fromString(QStringLiteral("0b9d3c1e-7a44-4f0a-9d1e-5c3b2a190f77"));

// All fields but the session list are fixed, so two samples differ exactly when their lists do.
Snippet sample(std::optional<QList<QUuid>> ids)
{
    Snippet s;
    s.id = kA;
    s.name = QStringLiteral("Disk use");
    s.text = QStringLiteral("df -h {{path?}} # on {host}");
    s.sessionIDs = ids;
    // 2023-11-14 22:13:20.250 UTC, with a fraction a millisecond clock
    // would round away: the file keeps the number as it was.
    s.savedAt = Timestamp::fromUnixSeconds(1700000000.2504);
    return s;
}

// Text that is not valid JSON, or not an object, gives an empty object and no error, so callers
// have to check for that where it matters.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Three states of the list must survive: absent leaves the key out, an empty list is written as
// [], and ids keep their order.
TEST(SnippetJson, SessionListsRoundTrip) {
    struct Case {
        const char *what;
        std::optional<QList<QUuid>> ids;
        const char *written; // the "sessionIDs" value, or null when left out
    } cases[] = {
        {"absent", std::nullopt, nullptr},
        {"empty", QList<QUuid>{}, "[]"},
        {"two", QList<QUuid>{kA, kB},
         R"(["E621E1F8-C36C-495A-93FC-0C247A3E6E5F","0B9D3C1E-7A44-4F0A-9D1E-5C3B2A190F77"])"},
    };
    for (const Case &c : cases) {
        const Snippet s = sample(c.ids);
        const QJsonObject object = s.toJson();
        EXPECT_EQ(object.value(QStringLiteral("id")).toString(),
                  u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F") << c.what;
        // Seconds since 2001-01-01 00:00:00 UTC (978307200 in Unix time).
        EXPECT_DOUBLE_EQ(object.value(QStringLiteral("savedAt")).toDouble(),
                         1700000000.2504 - 978307200.0) << c.what;
        // A null "written" asks for the key to be missing altogether; a JSON null in its place
        // would fail here.
        if (c.written) {
            EXPECT_EQ(QJsonDocument(object.value(QStringLiteral("sessionIDs")).toArray())
                          .toJson(QJsonDocument::Compact),
                      QByteArray(c.written)) << c.what;
        } else {
            EXPECT_FALSE(object.contains(QStringLiteral("sessionIDs"))) << c.what;
        }
        // Through text and back.
        const QByteArray text = QJsonDocument(object).toJson();
        // Streamed into the assertion below, so a refused snippet shows the reader's own reason.
        QString error;
        const auto back = Snippet::fromJson(QJsonDocument::fromJson(text).object(), &error);
        ASSERT_TRUE(back.has_value()) << c.what << ": " << error.toStdString();
        EXPECT_EQ(*back, s) << c.what;
        // Equal snippets must hash alike, or hashed containers would fail to find them.
        EXPECT_EQ(qHash(*back), qHash(s)) << c.what;
    }
    // Absent and empty are different values.
    EXPECT_NE(sample(std::nullopt), sample(QList<QUuid>{}));
}

// The reader accepts keys in any order, skips an unknown key, takes an id in lower case and treats
// a null session list like an absent one.
TEST(SnippetJson, ReadsWhatAnotherWriterWrote) {
    const auto s = Snippet::fromJson(parse(R"({"savedAt": 0, "text": "uptime", "unknown": [1, 2],
        "name": "Up", "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "sessionIDs": null})"));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->id, kA);
    EXPECT_EQ(s->name, u"Up");
    EXPECT_EQ(s->text, u"uptime");
    EXPECT_FALSE(s->sessionIDs.has_value());
    // Zero is the start of the file's time scale, 2001-01-01, and not the Unix epoch.
    EXPECT_EQ(s->savedAt.toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));

    // An empty name and text are accepted, because the fields are present. The year 2000 had 366
    // days, so -31622400 is its first midnight, and the extra half second leads back to
    // 23:59:59.500 on 1999-12-31.
    const auto before = Snippet::fromJson(parse(
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "", "text": "", "savedAt": -31622400.5})"));
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->savedAt.toDateTime(), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 500), Qt::UTC));
}

// Each entry spoils one thing in an otherwise complete snippet: a field left out, a wrong type, or
// an id not in the plain hyphenated form. Braces are refused although QUuid itself reads them. In
// the last entry one bad id fails the whole snippet; it is not dropped from the list.
TEST(SnippetJson, MissingOrWrongFieldsFail) {
    const char *cases[] = {
        R"({"name": "n", "text": "t", "savedAt": 1})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "text": "t", "savedAt": 1})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "savedAt": 1})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "text": "t"})",
        R"({"id": 5, "name": "n", "text": "t", "savedAt": 1})",
        R"({"id": "not a uuid", "name": "n", "text": "t", "savedAt": 1})",
        R"({"id": "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "name": "n", "text": "t", "savedAt": 1})",
        R"({"id": "E621E1F8C36C495A93FC0C247A3E6E5F", "name": "n", "text": "t", "savedAt": 1})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": 5, "text": "t", "savedAt": 1})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "text": null, "savedAt": 1})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "text": ["t"], "savedAt": 1})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "text": "t", "savedAt": "1"})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "text": "t", "savedAt": null})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "text": "t", "savedAt": 1,
            "sessionIDs": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "text": "t", "savedAt": 1,
            "sessionIDs": [5]})",
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "text": "t", "savedAt": 1,
            "sessionIDs": ["E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "nope"]})",
    };
    for (const char *json : cases) {
        const QJsonObject object = parse(json);
        // Guards the table: a typing error in the JSON would give an empty object, which fails to
        // load for the wrong reason.
        ASSERT_FALSE(object.isEmpty()) << json;
        QString error;
        EXPECT_FALSE(Snippet::fromJson(object, &error).has_value()) << json;
        // A refusal must come with a reason, not just an empty result.
        EXPECT_FALSE(error.isEmpty()) << json;
    }
}

// The columns a and b ask for the two sessions, and none asks without a session id. An absent list
// applies in all three cases, an empty list in none, and a list of ids never applies without a
// session.
TEST(Snippet, AppliesTo) {
    struct Case {
        std::optional<QList<QUuid>> ids;
        bool a, b, none;
    } cases[] = {
        {QList<QUuid>{kA}, true, false, false},
        {std::nullopt, true, true, true},
        {QList<QUuid>{}, false, false, false},
        {QList<QUuid>{kB, kA}, true, true, false},
    };
    for (const Case &c : cases) {
        const Snippet s = sample(c.ids);
        EXPECT_EQ(s.applies(kA), c.a);
        EXPECT_EQ(s.applies(kB), c.b);
        // The list {kB, kA} names both sessions and still gives false here, so having no session
        // does not count as a match for a non-empty list.
        EXPECT_EQ(s.applies(std::nullopt), c.none);
    }
}

} // namespace
