// Records, their file form, the preference value codec, the token and the
// listing reader.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborValue>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/sync/model/cloud_record.h"
#include "app/sync/model/pref_codec.h"
#include "app/sync/model/record_builder.h"
#include "app/sync/model/sync_token.h"
#include "app/sync/model/webdav_listing.h"

using namespace vendrel;

namespace {

// Checks the conversions that sync rests on, without a backend: sessions, defaults and preferences
// into records, records into file bytes and back, the sync token, and the WebDAV listing reader.
// The record tests build a record, unpack its data field and compare it with the source, while the
// reader tests take a good sample first and then a table of damaged ones. A reader must answer
// damage with an empty optional and not with a partial result. kPrefix is the key folder handed to
// the builders, and its trailing slash matters to the path rule in PortableSettings.
const QString kPrefix = QStringLiteral("/home/u/.local/share/Vendrel/keys/");

// Leaves savedAt unset, so the record builder has to fall back on the time it is given.
// ProxyPassword must be missing from the record while Vendrel.AutoReconnect stays, which shows
// that a Vendrel. prefix alone does not get a key dropped.
SavedSession sampleSession() {
    SavedSession s(QUuid(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}")), QStringLiteral("web"),
                   QStringLiteral("prod"),
                   {{QStringLiteral("HostName"), QStringLiteral("example.org")},
                    {QStringLiteral("ProxyPassword"), QStringLiteral("hunter2")},
                    {QStringLiteral("Vendrel.AutoReconnect"), QStringLiteral("1")}});
    return s;
}

// Throws through value() when the record has no data field, which ends the test there. Bytes that
// are not a JSON object give an empty object instead, so the checks on single keys are what catch
// bad content.
QJsonObject dataOf(const CloudRecord &record) {
    return QJsonDocument::fromJson(record.bytes(QStringLiteral("data")).value()).object();
}

} // namespace

// Covers both sources of savedAt: first the time passed in, then the session's own. The second
// half also reads the data field back into a session.
TEST(CloudRecords, SessionRecordNameTypeAndFields) {
    SavedSession s = sampleSession();
    // A quarter of a second is exact in binary, so the time can be compared with == after its trip
    // through the record.
    const Timestamp now = Timestamp::fromUnixSeconds(1'800'000'000.25);
    CloudRecord record = makeSessionRecord(s, now, kPrefix);
    EXPECT_EQ(record.recordType, QStringLiteral("Session"));
    // The id is in upper case and without braces, unlike QUuid's own text form. Another spelling
    // would name a different record for the same session.
    EXPECT_EQ(record.recordName, QStringLiteral("session-6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B"));
    EXPECT_EQ(record.fields.keys(), (QStringList{QStringLiteral("data"), QStringLiteral("savedAt")}));
    EXPECT_EQ(record.date(QStringLiteral("savedAt")), now);  // no savedAt of its own: the push's time

    const QJsonObject data = dataOf(record);
    const QJsonObject settings = data.value(QStringLiteral("settings")).toObject();
    EXPECT_FALSE(settings.contains(QStringLiteral("ProxyPassword")));
    EXPECT_EQ(settings.value(QStringLiteral("Vendrel.AutoReconnect")).toString(), QStringLiteral("1"));
    EXPECT_EQ(data.value(QStringLiteral("id")).toString(), QStringLiteral("6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B"));
    EXPECT_FALSE(record.bytes(QStringLiteral("data"))->contains('\n'));  // compact

    // This is about 1.678 billion in Unix seconds, well before now, so the check below can tell
    // the session's own time from the fallback.
    s.savedAt = Timestamp::fromSecondsSince2001(700'000'000.5);
    record = makeSessionRecord(s, now, kPrefix);
    EXPECT_EQ(record.date(QStringLiteral("savedAt")), s.savedAt);
    std::optional<SavedSession> back = SavedSession::fromJsonBytes(*record.bytes(QStringLiteral("data")));
    ASSERT_TRUE(back);
    // The record went out without ProxyPassword, so the session read back equals the stripped form
    // and not s itself.
    EXPECT_EQ(*back, s.strippingTransientKeys());
}

// Defaults use one fixed record name, so a zone holds a single copy of them. They pass through the
// same password stripping as sessions, which leaves TermWidth alone here.
TEST(CloudRecords, DefaultsRecord) {
    DefaultSettings defaults({{QStringLiteral("TermWidth"), QStringLiteral("100")},
                              {QStringLiteral("ProxyPassword"), QStringLiteral("x")}});
    const Timestamp now = Timestamp::fromUnixSeconds(1'700'000'000);
    const CloudRecord record = makeDefaultsRecord(defaults, now, kPrefix);
    EXPECT_EQ(record.recordType, QStringLiteral("DefaultSettings"));
    EXPECT_EQ(record.recordName, QStringLiteral("defaultSettings"));
    EXPECT_EQ(record.date(QStringLiteral("savedAt")), now);
    std::optional<DefaultSettings> back = DefaultSettings::fromJsonBytes(*record.bytes(QStringLiteral("data")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->settings, (SettingsMap{{QStringLiteral("TermWidth"), QStringLiteral("100")}}));
}

// A key file copied into the key folder has a path that means nothing on another machine, so the
// original path from the companion key takes its place. The companion is dropped whether or not it
// was used.
TEST(CloudRecords, PortableSettings) {
    const QString copy = kPrefix + QStringLiteral("id_ed25519.pub");
    // Its last part is the setting it belongs to, here PublicKeyFile.
    const QString companion = QStringLiteral("Vendrel.OriginalPath.PublicKeyFile");
    struct Case {
        const char *what;
        SettingsMap in;
        SettingsMap out;
    } cases[] = {
        {"copy with companion: the original path, companion dropped",
         {{QStringLiteral("PublicKeyFile"), copy}, {companion, QStringLiteral("/home/u/.ssh/id_ed25519.pub")}},
         {{QStringLiteral("PublicKeyFile"), QStringLiteral("/home/u/.ssh/id_ed25519.pub")}}},
        {"copy without companion: unchanged",
         {{QStringLiteral("PublicKeyFile"), copy}},
         {{QStringLiteral("PublicKeyFile"), copy}}},
        {"path outside the folder: unchanged, companion dropped",
         {{QStringLiteral("PublicKeyFile"), QStringLiteral("/etc/k")}, {companion, QStringLiteral("/x")}},
         {{QStringLiteral("PublicKeyFile"), QStringLiteral("/etc/k")}}},
        {"the folder itself without slash is not inside it",
         {{QStringLiteral("PublicKeyFile"), kPrefix.chopped(1)}, {companion, QStringLiteral("/x")}},
         {{QStringLiteral("PublicKeyFile"), kPrefix.chopped(1)}}},
        {"empty value stays empty",
         {{QStringLiteral("PublicKeyFile"), QString()}, {companion, QStringLiteral("/x")}},
         {{QStringLiteral("PublicKeyFile"), QString()}}},
    };
    // The row with kPrefix.chopped(1) holds the folder path without its slash. It does not start
    // with kPrefix, so the value stays and only the companion goes.
    for (const Case &c : cases)
        EXPECT_EQ(portableSettings(c.in, kPrefix), c.out) << c.what;

    // Runs the first row again through makeSessionRecord, to show that the builder applies the
    // path rule itself.
    SavedSession s = sampleSession();
    s.settings.insert(QStringLiteral("PublicKeyFile"), copy);
    s.settings.insert(companion, QStringLiteral("/home/u/.ssh/id_ed25519.pub"));
    const QJsonObject settings =
        dataOf(makeSessionRecord(s, Timestamp(), kPrefix)).value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("PublicKeyFile")).toString(), QStringLiteral("/home/u/.ssh/id_ed25519.pub"));
    EXPECT_FALSE(settings.contains(companion));
}

// Each value goes through encode and decode under its own key, since the key decides which type is
// accepted.
TEST(CloudRecords, EverySyncedPrefRoundTrips) {
    // The snippets length of 17 takes in 14 bytes of JSON, a NUL, 0xff and the literal's own
    // terminator. A codec that stopped at a NUL or treated the bytes as text would fail on it.
    const QMap<QString, QVariant> values{
        {QStringLiteral("themeMode"), QStringLiteral("dark")},
        {QStringLiteral("appIcon"), QStringLiteral("classic")},
        {QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("de")}},
        {QStringLiteral("updatePolicy"), QStringLiteral("auto")},
        {QStringLiteral("updateFrequency"), QStringLiteral("daily")},
        {QStringLiteral("AppLock.Enabled"), true},
        {QStringLiteral("AppLock.LockOnLaunch"), false},
        {QStringLiteral("AppLock.IdleMinutes"), 30},
        {QStringLiteral("collapsedSettingCategories"), QStringList{QStringLiteral("SSH"), QStringLiteral("X11")}},
        {QStringLiteral("knownTags"), QStringList{QStringLiteral("prod"), QString(), QStringLiteral("Ünï")}},
        {QStringLiteral("snippets"), QByteArray("[{\"name\":\"x\"}]\0\xff", 17)},
    };
    // Equal sizes together with the contains check below mean that the table and syncedPrefKeys()
    // hold the same keys. A newly synced preference needs a sample here.
    ASSERT_EQ(syncedPrefKeys().size(), std::size_t(values.size()));
    for (const SyncedPref &pref : syncedPrefKeys()) {
        const QString key = QString::fromLatin1(pref.key);
        ASSERT_TRUE(values.contains(key)) << pref.key;
        const std::optional<QByteArray> bytes = encodePrefValue(key, values.value(key));
        ASSERT_TRUE(bytes) << pref.key;
        const std::optional<QVariant> back = decodePrefValue(key, *bytes);
        ASSERT_TRUE(back) << pref.key;
        EXPECT_EQ(*back, values.value(key)) << pref.key;
        // QVariant can call numbers of different types equal, so the type is compared separately.
        EXPECT_EQ(back->typeId(), values.value(key).typeId()) << pref.key;
    }
    // The array form is CBOR's own array of text strings.
    const QByteArray tags = *encodePrefValue(QStringLiteral("knownTags"), QStringList{QStringLiteral("a")});
    // 0x81 opens an array of one item, 0x61 a text string of one byte, and the last 0x61 is the
    // letter a.
    EXPECT_EQ(tags, QByteArray("\x81\x61\x61"));
}

// Another machine may have written anything under a known key, so a well-formed value of the wrong
// type must be refused and not converted.
TEST(CloudRecords, RemoteValueOfAnotherTypeIsIgnored) {
    const struct {
        const char *key;
        QCborValue value;
    } cases[] = {
        {"themeMode", QCborValue(true)},
        {"AppLock.Enabled", QCborValue(1)},
        {"AppLock.IdleMinutes", QCborValue(QStringLiteral("15"))},
        {"AppLock.IdleMinutes", QCborValue(qint64(1) << 40)},
        {"knownTags", QCborValue(QCborArray::fromVariantList({QStringLiteral("a"), 2}))},
        {"snippets", QCborValue(QStringLiteral("[]"))},
    };
    // The number 1 is not taken for a bool nor the text 15 for an int. 1 << 40 is an integer but
    // does not fit 32 bits, and the array fails because of one item that is not text.
    for (const auto &c : cases)
        EXPECT_FALSE(decodePrefValue(QString::fromLatin1(c.key), c.value.toCbor())) << c.key;
    // The value itself is sound CBOR; it is refused because the key is not among the synced ones.
    EXPECT_FALSE(decodePrefValue(QStringLiteral("lastUpdateCheckAt"), QCborValue(1.0).toCbor()));
    // 0x64 announces a text of four bytes. The literal is split after it because d and a are hex
    // digits and would otherwise be read as part of the escape.
    EXPECT_FALSE(decodePrefValue(QStringLiteral("themeMode"), QByteArray("\x64" "dark" "x")));  // trailing byte
    EXPECT_FALSE(decodePrefValue(QStringLiteral("themeMode"), QByteArray("\x64" "da")));        // truncated
    EXPECT_FALSE(encodePrefValue(QStringLiteral("AppLock.Enabled"), QStringLiteral("yes")));
    EXPECT_FALSE(encodePrefValue(QStringLiteral("iCloudSyncEnabled"), true));  // never synced
}

// changedAt must be the time of the local change and not the time of sending, because merging
// compares it with other machines' changes.
TEST(CloudRecords, PrefRecordCarriesTheDirtyMark) {
    const Timestamp dirty = Timestamp::fromUnixSeconds(1'750'000'000.5);
    std::optional<CloudRecord> record =
        makePrefRecord(QStringLiteral("knownTags"), QStringList{QStringLiteral("a")}, dirty);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordType, QStringLiteral("Pref"));
    EXPECT_EQ(record->recordName, QStringLiteral("pref-knownTags"));
    EXPECT_EQ(record->date(QStringLiteral("changedAt")), dirty);
    EXPECT_EQ(decodePrefValue(QStringLiteral("knownTags"), *record->bytes(QStringLiteral("value"))),
              QVariant(QStringList{QStringLiteral("a")}));
    // Sent only because the cloud lacked it: 1970, which every real change beats.
    record = makePrefRecord(QStringLiteral("themeMode"), QStringLiteral("dark"), Timestamp::fromUnixSeconds(0));
    EXPECT_EQ(record->date(QStringLiteral("changedAt"))->unixSeconds(), 0.0);
    // An invalid QVariant stands for no value, and it gives no record rather than an empty one.
    EXPECT_FALSE(makePrefRecord(QStringLiteral("themeMode"), QVariant(), dirty));
}

// Fixes the JSON layout, where each field is an object whose single key, bytes or date, tells its
// type. Files already stored depend on it.
TEST(CloudRecords, FileForm) {
    CloudRecord record;
    record.recordType = QStringLiteral("Pref");
    record.recordName = QStringLiteral("pref-themeMode");
    record.fields.insert(QStringLiteral("value"), QByteArray("\x64" "dark"));
    // An eighth of a second is exact in a double, so the JSON number can be compared with ==.
    record.fields.insert(QStringLiteral("changedAt"), Timestamp::fromUnixSeconds(1'700'000'000.125));
    const QByteArray file = record.toFileBytes();
    const QJsonObject json = QJsonDocument::fromJson(file).object();
    EXPECT_EQ(json.value(QStringLiteral("recordType")).toString(), QStringLiteral("Pref"));
    EXPECT_EQ(json[QStringLiteral("fields")][QStringLiteral("value")][QStringLiteral("bytes")].toString(),
              QStringLiteral("ZGRhcms="));
    EXPECT_EQ(json[QStringLiteral("fields")][QStringLiteral("changedAt")][QStringLiteral("date")].toDouble(),
              1'700'000'000.125);
    // The record's name is passed in beside the bytes, as the caller knows it from where the file
    // was found.
    EXPECT_EQ(CloudRecord::fromFileBytes(file, record.recordName), record);

    // Starts with text that is not JSON and a file cut short, then goes through wrong shapes one
    // at a time. The last row gives one field both bytes and a date, which leaves its type
    // undecided.
    const char *bad[] = {
        "<html><body>Login</body></html>",
        "{\"recordType\":\"Pref\",\"fields\":{\"value\":{\"bytes\":\"Z",
        "[]",
        "{\"fields\":{}}",
        "{\"recordType\":7,\"fields\":{}}",
        "{\"recordType\":\"Pref\",\"fields\":[]}",
        "{\"recordType\":\"Pref\",\"fields\":{\"value\":{\"bytes\":\"***\"}}}",
        "{\"recordType\":\"Pref\",\"fields\":{\"value\":{\"bytes\":5}}}",
        "{\"recordType\":\"Pref\",\"fields\":{\"changedAt\":{\"date\":\"now\"}}}",
        "{\"recordType\":\"Pref\",\"fields\":{\"value\":{\"text\":\"a\"}}}",
        "{\"recordType\":\"Pref\",\"fields\":{\"value\":{\"bytes\":\"\",\"date\":1}}}",
    };
    for (const char *text : bad) {
        // Declared inside the loop, so a reason left by an earlier row cannot satisfy the check.
        QString why;
        EXPECT_FALSE(CloudRecord::fromFileBytes(QByteArray(text), QStringLiteral("x"), &why)) << text;
        EXPECT_FALSE(why.isEmpty()) << text;
    }
}

// A dot is fine inside a name but not at its start, which rules out hidden files and the parent
// folder. Slashes, spaces, percent signs and letters outside ASCII are refused as well.
TEST(CloudRecords, RecordNamesSafeAsFileNames) {
    EXPECT_TRUE(isValidRecordName(QStringLiteral("session-6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B")));
    EXPECT_TRUE(isValidRecordName(QStringLiteral("pref-AppLock.IdleMinutes")));
    for (const char *name : {"", "../x", "a/b", ".hidden", "a b", "a%2Fb", "ü"})
        EXPECT_FALSE(isValidRecordName(QString::fromUtf8(name))) << name;
}

TEST(SyncTokens, RoundTripAndDamage) {
    // The quotes are part of the version text and have to survive the round trip.
    SyncToken token{QStringLiteral("https://dav.example/u/"), QStringLiteral("u"), QStringLiteral("zone-1"),
                    {{QStringLiteral("pref-themeMode"), QStringLiteral("\"1a-5f\"")}}};
    const QByteArray bytes = token.encode();
    std::optional<SyncToken> back = SyncToken::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->server, token.server);
    EXPECT_EQ(back->user, token.user);
    EXPECT_EQ(back->versions, token.versions);
    EXPECT_EQ(back->zone, token.zone);
    EXPECT_FALSE(bytes.contains("password"));
    // Covers bytes that are no token, a token cut by one byte, one with a byte too many, and sound
    // CBOR of the wrong shape.
    for (const QByteArray &bad : {QByteArray("junk"), bytes.chopped(1), bytes + "x", QCborValue(1).toCbor()})
        EXPECT_FALSE(SyncToken::decode(bad));
}

TEST(WebDavListings, ReadsApacheStyleReplyAndRefusesDamage) {
    // The collection lists itself first, with a 404 for its missing tag, and must not become an
    // entry. The DAV: namespace appears under two prefixes, and one href is a full URL with an
    // escaped hyphen.
    const QByteArray good =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<D:multistatus xmlns:D=\"DAV:\" xmlns:ns0=\"DAV:\">\n"
        "<D:response><D:href>/dav/VendrelZone/</D:href><D:propstat><D:prop><D:getetag/></D:prop>"
        "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>\n"
        "<D:response><D:href>/dav/VendrelZone/pref-themeMode.json</D:href><D:propstat><D:prop>"
        "<lp1:getetag xmlns:lp1=\"DAV:\">\"2a-5f3e\"</lp1:getetag></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n"
        "<D:response><D:href>http://h:1/dav/VendrelZone/session-AB%2DCD.json</D:href><D:propstat><D:prop>"
        "<D:getetag>W/\"9-1\"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n"
        "<D:response><D:href>/dav/VendrelZone/notes.txt</D:href></D:response>\n"
        "<D:response><D:href>/dav/VendrelZone/sub/x.json</D:href></D:response>\n"
        "<D:response><D:href>/dav/VendrelZone/no-tag.json</D:href></D:response>\n"
        "</D:multistatus>\n";
    std::optional<WebDavListing> listing = parseWebDavListing(good, QStringLiteral("/dav/VendrelZone/"));
    ASSERT_TRUE(listing);
    // notes.txt lacks the .json ending and sub/x.json lies a level deeper, so both are left out.
    // The weak mark W/ is removed but the quotes stay, and a file without a tag is listed with an
    // empty version.
    const QMap<QString, QString> expected{{QStringLiteral("pref-themeMode"), QStringLiteral("\"2a-5f3e\"")},
                                          {QStringLiteral("session-AB-CD"), QStringLiteral("\"9-1\"")},
                                          {QStringLiteral("no-tag"), QString()}};
    EXPECT_EQ(listing->entries, expected);

    const QByteArray bad[] = {
        "<html><body>502 Bad Gateway</body></html>",
        good.left(good.size() / 2),
        "<D:multistatus xmlns:D=\"DAV:\"></D:multistatus>",  // not the collection's listing
        "<multistatus><response><href>/dav/VendrelZone/</href></response></multistatus>",  // no DAV namespace
        "",
        good + "<extra/>",
    };
    // The last sample has a second root element after a complete listing, so a reader that stops
    // at the first closing tag would miss it.
    for (const QByteArray &xml : bad) {
        QString why;
        EXPECT_FALSE(parseWebDavListing(xml, QStringLiteral("/dav/VendrelZone/"), &why)) << xml.left(60).constData();
        EXPECT_FALSE(why.isEmpty());
    }
}
