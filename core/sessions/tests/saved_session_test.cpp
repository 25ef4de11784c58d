/*
 * Checks the JSON form and the value semantics of saved sessions and default settings. Fixture
 * files and texts built in place go through fromJsonBytes, and the results are compared field by
 * field or written with toJsonBytes and read again. The JSON tests fix which members are required,
 * which may be absent and which types are refused. The value tests cover equality, hashing and the
 * removal of the proxy password. The tests share no state, apart from the fixture files they read.
 */
#include "core/sessions/saved_session.h"

#include <bit>
#include <cstring>
#include <random>

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QTime>
#include <gtest/gtest.h>

#include "test_support.h"

using namespace vendrel;
using vendrel::test::fixture;
using vendrel::test::unsortedKeys;

namespace {

std::optional<SavedSession> readSession(const QByteArray &bytes, QString *why = nullptr) {
    return SavedSession::fromJsonBytes(bytes, why);
}

// The extra text is pasted in just before the closing brace, so it has to bring its own leading
// comma. The members in front of it are the required ones and are valid, which leaves the extra
// text as the cause when a read fails.
QByteArray minimalWith(const char *extraMembers) {
    return QByteArray(R"({"schemaVersion": 1, "id": "0A6C8E10-1111-4222-8333-944455556666", )"
                      R"("name": "n", "folder": "", "settings": {})") + extraMembers + "}";
}

} // namespace

TEST(SavedSessionJson, ReadsEveryFieldOfAFullFileAndIgnoresUnknownKeys) {
    QString why;
    const auto s = readSession(fixture("full.json"), &why);
    ASSERT_TRUE(s) << why.toStdString();
    EXPECT_EQ(s->schemaVersion, 1);
    EXPECT_EQ(s->idText(), QStringLiteral("6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5"));
    EXPECT_EQ(s->name, QStringLiteral("Build server"));
    EXPECT_EQ(s->folder, QStringLiteral("Work"));
    EXPECT_EQ(s->settings.size(), 4);
    EXPECT_EQ(s->settings.value(QStringLiteral("PortNumber")), QStringLiteral("2222"));
    // These three are optional and are dereferenced below, so the test has to stop here if one is
    // absent.
    ASSERT_TRUE(s->savedAt && s->createdAt && s->appSettings);
    // 788918400 s after 2001-01-01 is 2026-01-01, computed here by Qt's calendar.
    const QDateTime expected(QDate(2026, 1, 1), QTime(0, 0, 0, 250), Qt::UTC);
    // The expected time carries 250 ms, so the fraction of a second has to survive too: savedAt
    // must be 788918400.25. A quarter is exact in binary, which allows a plain equality check in
    // both directions.
    EXPECT_EQ(s->savedAt->toDateTime(), expected);
    EXPECT_EQ(Timestamp::fromDateTime(expected), *s->savedAt);
    EXPECT_EQ(s->createdAt->secondsSince2001(), 700000000.0);
    const SessionAppSettings &app = *s->appSettings;
    EXPECT_EQ(app.note, QStringLiteral("rack 4"));
    EXPECT_EQ(app.tags, (QStringList{QStringLiteral("ci"), QStringLiteral("linux")}));
    // The values are matched by position, and several neighbours are bools, so swapping two fields
    // of MonitorConfig would still compile but change what is expected here.
    EXPECT_EQ(app.monitor, (MonitorConfig{true, 30, false, true, false, true, QStringLiteral("/srv")}));

    // Unknown keys ("lastOpened", "pinned", "colour", "alertAbove") are lost
    // on the way back; the known ones survive, keys ascending everywhere and
    // the id in upper case.
    const QByteArray written = s->toJsonBytes();
    for (const char *gone : {"lastOpened", "pinned", "colour", "alertAbove"})
        EXPECT_FALSE(written.contains(gone)) << gone;
    EXPECT_TRUE(written.contains("\"6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5\""));
    EXPECT_EQ(unsortedKeys(written), QStringList());
    EXPECT_GT(written.count('\n'), 20);  // indented, one member per line
    // Comparing the whole value after a second read catches a known member that the writer
    // forgets, even one not checked above.
    const auto again = readSession(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *s);
}

TEST(SavedSessionJson, FixturesOfTheRequiredAndDefaultedMembers) {
    struct Case {
        const char *file;
        bool reads;
        const char *whyContains;
    } cases[] = {
        {"minimal.json", true, ""},
        {"no-folder.json", false, "\"folder\" is missing"},
        {"null-folder.json", false, "\"folder\" is missing"},
        {"empty-app-settings.json", true, ""},
        {"monitor-enabled-only.json", true, ""},
        {"number-in-settings.json", false, "PortNumber"},
        {"number-in-tags.json", false, "appSettings.tags"},
    };
    for (const Case &c : cases) {
        // Declared inside the loop so that a message from one file cannot satisfy the check for
        // the next.
        QString why;
        const auto s = readSession(fixture(c.file), &why);
        EXPECT_EQ(s.has_value(), c.reads) << c.file;
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.whyContains))) << c.file << ": " << why.toStdString();
    }

    const auto minimal = readSession(fixture("minimal.json"));
    ASSERT_TRUE(minimal);
    EXPECT_TRUE(minimal->folder.isEmpty());
    // Absent members stay absent in the value. appSettingsOrDefault() supplies defaults to the
    // caller without storing them, so the rewritten text below has no appSettings.
    EXPECT_FALSE(minimal->savedAt || minimal->createdAt || minimal->appSettings);
    EXPECT_FALSE(minimal->appSettingsOrDefault().monitor.enabled);
    EXPECT_TRUE(minimal->appSettingsOrDefault().tags.isEmpty());
    const QByteArray rewritten = minimal->toJsonBytes();
    // An absent member is left out of the text, not written as null; the last entry checks for
    // that.
    for (const char *absent : {"savedAt", "createdAt", "appSettings", "null"})
        EXPECT_FALSE(rewritten.contains(absent)) << absent;

    const auto empty = readSession(fixture("empty-app-settings.json"));
    // An empty appSettings object is still present: it reads as a set value with defaults, unlike
    // the minimal file where the optional itself is empty.
    ASSERT_TRUE(empty && empty->appSettings);
    EXPECT_EQ(*empty->appSettings, SessionAppSettings());
    EXPECT_EQ(empty->appSettings->monitor, MonitorConfig::defaultConfig());

    const auto enabled = readSession(fixture("monitor-enabled-only.json"));
    ASSERT_TRUE(enabled && enabled->appSettings);
    // Starting from the defaults and changing one field shows that members missing inside monitor
    // are filled in one by one and do not fail the read.
    MonitorConfig expected = MonitorConfig::defaultConfig();
    expected.enabled = true;
    EXPECT_EQ(enabled->appSettings->monitor, expected);
    // Every monitor field is written, defaults included.
    const QByteArray written = enabled->toJsonBytes();
    for (const char *key : {"intervalSecs", "showCPU", "showMemory", "showDisk", "showLoad", "diskPath", "tags", "note"})
        EXPECT_TRUE(written.contains(key)) << key;
}

TEST(SavedSessionJson, WrongTypesFailTheWholeReadOptionalOrNot) {
    // Null counts as absent for an optional member, but a value of the wrong type fails the whole
    // session instead of being dropped. For intervalSecs the number must be whole and fit 64
    // signed bits: 1.0 reads and 1.5 does not, 9223372036854775807 (2^63 - 1) reads and one more
    // does not. The reader sets no lower limit, so -5 passes.
    struct Case {
        const char *members;
        bool reads;
    } cases[] = {
        {R"(, "savedAt": 1.0)", true},
        {R"(, "savedAt": "2026-01-01")", false},
        {R"(, "createdAt": true)", false},
        {R"(, "savedAt": null, "createdAt": null, "appSettings": null)", true},
        {R"(, "appSettings": [])", false},
        {R"(, "appSettings": {"note": 5})", false},
        {R"(, "appSettings": {"tags": "ci"})", false},
        {R"(, "appSettings": {"monitor": 1})", false},
        {R"(, "appSettings": {"monitor": {"showCPU": "yes"}})", false},
        {R"(, "appSettings": {"monitor": {"diskPath": 1}})", false},
        {R"(, "appSettings": {"monitor": {"intervalSecs": 1.0}})", true},
        {R"(, "appSettings": {"monitor": {"intervalSecs": -5}})", true},
        {R"(, "appSettings": {"monitor": {"intervalSecs": 1.5}})", false},
        {R"(, "appSettings": {"monitor": {"intervalSecs": "60"}})", false},
        {R"(, "appSettings": {"monitor": {"intervalSecs": 9223372036854775807}})", true},
        {R"(, "appSettings": {"monitor": {"intervalSecs": 9223372036854775808}})", false},
        {R"(, "appSettings": {"monitor": {"intervalSecs": 1e300}})", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readSession(minimalWith(c.members)).has_value(), c.reads) << c.members;

    // These are complete documents, for faults in the required members or in the text itself. The
    // id must be bare: braces around it are refused, and so is a last group of 11 digits instead
    // of 12. The first entry is used again after the loop, so it has to stay first.
    struct Whole {
        QByteArray text;
        bool reads;
    } wholes[] = {
        {R"({"schemaVersion": 1.0, "id": "0a6c8e10-1111-4222-8333-944455556666", "name": "", "folder": "", "settings": {}})", true},
        {R"({"schemaVersion": "1", "id": "0A6C8E10-1111-4222-8333-944455556666", "name": "", "folder": "", "settings": {}})", false},
        {R"({"schemaVersion": 1, "id": "{0A6C8E10-1111-4222-8333-944455556666}", "name": "", "folder": "", "settings": {}})", false},
        {R"({"schemaVersion": 1, "id": "0A6C8E10-1111-4222-8333-94445555666", "name": "", "folder": "", "settings": {}})", false},
        {R"({"schemaVersion": 1, "id": "0A6C8E10-1111-4222-8333-944455556666", "name": 3, "folder": "", "settings": {}})", false},
        {R"({"schemaVersion": 1, "id": "0A6C8E10-1111-4222-8333-944455556666", "name": "", "folder": ""})", false},
        {R"({"schemaVersion": 1, "id": "0A6C8E10-1111-4222-8333-944455556666", "name": "", "folder": "", "settings": []})", false},
        {R"([1, 2])", false},
        {R"({"schemaVersion": 1, "id": )", false},
        {"\xff\xfe{}", false},
    };
    for (const Whole &w : wholes)
        EXPECT_EQ(readSession(w.text).has_value(), w.reads) << w.text.constData();

    // A lower-case id reads, and is written back in upper case.
    const auto lower = readSession(wholes[0].text);
    ASSERT_TRUE(lower);
    EXPECT_TRUE(lower->toJsonBytes().contains("\"0A6C8E10-1111-4222-8333-944455556666\""));
}

TEST(SavedSessionJson, TimesRoundTripBitForBitAndKeysAscendAtEveryLevel) {
    // The fixed seed makes the engine produce the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937_64 random(20260101);
    std::uniform_real_distribution<double> span(-1e10, 1e10);
    for (int i = 0; i < 500; ++i) {
        // Random bit patterns give every exponent and fraction; keep the
        // finite ones.
        double raw = std::bit_cast<double>(random());
        // JSON has no number for infinity or NaN. Such a pattern is replaced, not skipped, so each
        // of the 500 rounds still tests a pair.
        if (!std::isfinite(raw))
            raw = span(random);
        // The first value can have nearly any magnitude; the second lies within about 317 years of
        // 2001, where real times are found.
        const double values[] = {raw, span(random)};
        SavedSession s(QUuid::createUuid(), QStringLiteral("t"), QString(), {},
                       Timestamp::fromSecondsSince2001(values[0]), Timestamp::fromSecondsSince2001(values[1]));
        for (JsonLayout layout : {JsonLayout::Indented, JsonLayout::Compact}) {
            const auto back = readSession(s.toJsonBytes(layout));
            ASSERT_TRUE(back);
            const double got[] = {back->savedAt->secondsSince2001(), back->createdAt->secondsSince2001()};
            // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0. The order in
            // both arrays must stay savedAt, then createdAt.
            EXPECT_EQ(std::memcmp(got, values, sizeof got), 0) << values[0] << " " << values[1];
        }
    }

    SettingsMap settings;
    // The keys mix upper case, lower case, an underscore and a prefix pair (A and A1), and are
    // inserted out of order. In ASCII "B" is 66, "_" is 95 and "a" is 97, so ignoring case would
    // give a different order.
    for (const char *key : {"b", "B", "a", "Vendrel.Z", "PortNumber", "_", "HostName", "A1", "A"})
        settings.insert(QString::fromUtf8(key), QStringLiteral("v"));
    SessionAppSettings app;
    app.tags = {QStringLiteral("z"), QStringLiteral("a")};  // a list keeps its order
    SavedSession s(QUuid::createUuid(), QStringLiteral("n"), QStringLiteral("f"), settings,
                   Timestamp::fromSecondsSince2001(1), Timestamp::fromSecondsSince2001(2), app);
    EXPECT_EQ(unsortedKeys(s.toJsonBytes()), QStringList());
    EXPECT_EQ(unsortedKeys(DefaultSettings(settings, Timestamp::now()).toJsonBytes()), QStringList());
    EXPECT_NE(unsortedKeys(R"({"b": 1, "a": {"y": 1, "x": 2}})"), QStringList());  // the check sees disorder
    // The settings hold a key "a" as well, but appSettings sorts before settings, so the first "a"
    // in the text is the tag.
    EXPECT_TRUE(s.toJsonBytes().indexOf("\"z\"") < s.toJsonBytes().indexOf("\"a\""));

    // The compact form for sync comes from the same code: one line, same value.
    const QByteArray compact = s.toJsonBytes(JsonLayout::Compact);
    EXPECT_FALSE(compact.contains('\n'));
    // An optional without a value is unequal to a session, so a failed read fails this check
    // without being dereferenced.
    EXPECT_EQ(readSession(compact), s);
}

TEST(SavedSessionValue, EqualityAndHashCoverEveryFieldButNotInsertionOrder) {
    SettingsMap forward, backward;
    const QStringList keys{QStringLiteral("HostName"), QStringLiteral("UserName"), QStringLiteral("PortNumber")};
    for (const QString &k : keys)
        forward.insert(k, k.toLower());
    // The same pairs go in from last to first, so the two maps differ in nothing but their
    // history.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        backward.insert(*it, it->toLower());
    const QUuid id = QUuid::createUuid();
    // Both sessions need the same id, since a fresh one for each would make them unequal whatever
    // the settings.
    const SavedSession a(id, QStringLiteral("n"), QStringLiteral("f"), forward);
    const SavedSession b(id, QStringLiteral("n"), QStringLiteral("f"), backward);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));

    const SessionAppSettings app{MonitorConfig::defaultConfig(), {}, QString()};
    // Each copy changes one thing, so a failure points to the field that equality or the hash
    // leaves out. A new field needs one more variant and a larger count.
    std::vector<SavedSession> variants(9, a);
    variants[0].savedAt = Timestamp::fromSecondsSince2001(0);
    variants[1].createdAt = Timestamp::fromSecondsSince2001(0);
    variants[2].appSettings = app;  // present but all defaults differs from absent
    variants[3].schemaVersion = 0;
    variants[4].id = QUuid::createUuid();
    variants[5].name = QStringLiteral("N");
    variants[6].folder = QString();
    variants[7].settings.insert(QStringLiteral("HostName"), QStringLiteral("other"));
    variants[8].settings.insert(QStringLiteral("X"), QString());
    for (const SavedSession &v : variants) {
        EXPECT_NE(v, a);
        // A hash may in general give different values the same result. Expecting a difference here
        // shows that the changed field takes part in it.
        EXPECT_NE(qHash(v), qHash(a));
    }
    SavedSession withTime = variants[0];
    // 0.0 and -0.0 are equal but differ in their bits. Equal values must have equal hashes or
    // lookups in a QHash break, so the hash cannot be taken from the raw bits alone.
    withTime.savedAt = Timestamp::fromSecondsSince2001(-0.0);
    EXPECT_EQ(withTime, variants[0]);
    EXPECT_EQ(qHash(withTime), qHash(variants[0]));

    SessionAppSettings tagged = app;
    tagged.tags = {QStringLiteral("x")};
    EXPECT_NE(tagged, app);
    MonitorConfig m;
    m.diskPath = QStringLiteral("/var");
    EXPECT_NE(m, MonitorConfig::defaultConfig());
    EXPECT_NE(qHash(m), qHash(MonitorConfig::defaultConfig()));

    const DefaultSettings d1(forward), d2(backward);
    EXPECT_EQ(d1, d2);
    // No savedAt and a savedAt of zero are different values here too.
    EXPECT_NE(d1, DefaultSettings(forward, Timestamp::fromSecondsSince2001(0)));
}

TEST(SavedSessionValue, StrippingTransientKeysRemovesOnlyTheProxyPassword) {
    // The key must match exactly: "proxypassword" in lower case stays, and so does ProxyUsername.
    const SettingsMap settings{{QStringLiteral("ProxyPassword"), QStringLiteral("x")},
                               {QStringLiteral("ProxyUsername"), QStringLiteral("u")},
                               {QStringLiteral("proxypassword"), QStringLiteral("kept")},
                               {QStringLiteral("Vendrel.StartupCommand"), QStringLiteral("ls")}};
    const SavedSession s(QUuid::createUuid(), QStringLiteral("n"), QString(), settings, Timestamp::now());
    const SavedSession stripped = s.strippingTransientKeys();
    SettingsMap expected = settings;
    expected.remove(QStringLiteral("ProxyPassword"));
    EXPECT_EQ(stripped.settings, expected);
    // Swapping just the settings into a copy of the original shows that the id, name, times and
    // other fields come through unchanged.
    SavedSession sameOtherwise = s;
    sameOtherwise.settings = expected;
    EXPECT_EQ(stripped, sameOtherwise);
    EXPECT_EQ(DefaultSettings(settings).strippingTransientKeys().settings, expected);

    const auto defaults = DefaultSettings::fromJsonBytes(vendrel::test::fixture("defaults.json"));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->savedAt, Timestamp::fromSecondsSince2001(1.5));
    // Both settings are still there after a plain read: fromJsonBytes strips nothing, that is left
    // to strippingTransientKeys() and the store.
    EXPECT_EQ(defaults->settings.size(), 2);
}
