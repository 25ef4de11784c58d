/*
 * Exercises the preference store through a real INI file in a temporary folder, new for each test.
 * Values written through one Preferences object are checked through that object, through a second
 * one opened on the same path, or in the raw text of the file. Errors come back as strings, where
 * an empty string means success. Changes are counted with a signal spy, and no event loop runs, so
 * a signal has to arrive before the write returns.
 */
#include "core/settings/preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vendrel;

namespace {

QByteArray fileText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Neither folder in this path exists yet, so a test that writes through Preferences also
        // relies on it to create them.
        path = dir.filePath(QStringLiteral("config/Vendrel/Vendrel.conf"));
    }
    // The X's become a random suffix, and the folder is deleted with the fixture. It is created
    // before SetUp runs, which is why SetUp can test it.
    QTemporaryDir dir{QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + QStringLiteral("/prefs-XXXXXX")};
    QString path;
};

TEST_F(PreferencesTest, EmptyFileGivesTheDesignDefaults) {
    Preferences p(path);
    EXPECT_EQ(p.stringValue(prefs::kThemeMode), QStringLiteral("system"));
    EXPECT_EQ(p.stringValue(prefs::kUpdatePolicy), QStringLiteral("notify"));
    EXPECT_EQ(p.stringValue(prefs::kUpdateFrequency), QStringLiteral("weekly"));
    EXPECT_FALSE(p.boolValue(prefs::kAppLockEnabled));
    EXPECT_TRUE(p.boolValue(prefs::kAppLockLockOnLaunch));
    EXPECT_EQ(p.intValue(prefs::kAppLockIdleMinutes), 15);
    EXPECT_EQ(p.doubleValue(prefs::kICloudLastSyncAt), 0.0);
    EXPECT_TRUE(p.stringListValue(prefs::kKnownTags).isEmpty());
    // Every row's fallback is a value of its own type, and none is stored.
    for (const PreferenceKey &key : preferenceCatalogue()) {
        const QString name = QString::fromUtf8(key.name);
        EXPECT_TRUE(p.value(name).isValid()) << key.name;
        EXPECT_FALSE(p.contains(name)) << key.name;
        // Compares addresses, not contents: two rows with the same name would fail here, because
        // the lookup can return only one of them.
        EXPECT_EQ(findPreference(name), &key);
    }
    EXPECT_FALSE(p.value(u"noSuchKey").isValid());
}

TEST_F(PreferencesTest, EveryTypeRoundTripsThroughTheIniFile) {
    struct Case {
        const char *key;
        QVariant value;
        QVariant expected;  // as read back
        const char *line;   // as written in the file
    };
    const QVariantMap dirty{{QStringLiteral("themeMode"), 1766140000.5}};
    // The cases share one file and run in order. The second knownTags case therefore replaces a
    // filled list with an empty one, which must be stored as [] and still count as set. Where the
    // text stops at an equals sign or an opening bracket, the rest of the encoding is left open.
    const Case cases[] = {
        {prefs::kThemeMode, QStringLiteral("dark"), QStringLiteral("dark"), "themeMode=dark"},
        {prefs::kAppLockEnabled, true, true, "AppLock.Enabled=true"},
        {prefs::kAppLockLockOnLaunch, false, false, "AppLock.LockOnLaunch=false"},
        {prefs::kAppLockIdleMinutes, 30, 30, "AppLock.IdleMinutes=30"},
        {prefs::kLastUpdateCheckAt, 1766140000.25, 1766140000.25, "lastUpdateCheckAt=1766140000.25"},
        {prefs::kICloudLastSyncAt, 12, 12.0, "iCloudLastSyncAt=12"},
        {prefs::kAppleLanguages, QStringList{QStringLiteral("de")}, QStringList{QStringLiteral("de")},
         "AppleLanguages=[\\\"de\\\"]"},
        {prefs::kKnownTags, QStringList{QStringLiteral("a, b"), QStringLiteral("@x")},
         QStringList{QStringLiteral("a, b"), QStringLiteral("@x")}, "knownTags="},
        {prefs::kKnownTags, QStringList{}, QStringList{}, "knownTags=[]"},
        {prefs::kSnippets, QByteArray("[{\"name\":\"x\"}]"), QByteArray("[{\"name\":\"x\"}]"),
         "snippets=@ByteArray("},
        {prefs::kICloudPrefsDirty, dirty, dirty, "iCloudPrefsDirty="},
        {prefs::kSnoozedUpdateVersion, QStringLiteral("@2.0 \u00fcber"),
         QStringLiteral("@2.0 \u00fcber"), "snoozedUpdateVersion="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromUtf8(c.key);
        {
            // This object is destroyed before the next one opens the path, so the second read
            // cannot lean on anything the first object holds.
            Preferences p(path);
            EXPECT_EQ(p.setValue(key, c.value), QString());
            EXPECT_EQ(p.value(key), c.expected);
            EXPECT_TRUE(p.contains(key));
        }
        Preferences again(path);
        EXPECT_EQ(again.value(key), c.expected);
        EXPECT_TRUE(fileText(path).contains(c.line)) << fileText(path).constData();
    }
}

TEST_F(PreferencesTest, ChangeSignalsFollowEveryChangeAndNothingElse) {
    Preferences p(path);
    QSignalSpy spy(&p, &Preferences::changed);
    int themeCalls = 0;
    auto context = std::make_unique<QObject>();
    p.watch(prefs::kThemeMode, context.get(), [&] { ++themeCalls; });

    EXPECT_EQ(p.setString(prefs::kThemeMode, QStringLiteral("dark")), QString());
    EXPECT_EQ(p.setString(prefs::kThemeMode, QStringLiteral("dark")), QString());  // same value
    EXPECT_EQ(p.setInt(prefs::kAppLockIdleMinutes, 5), QString());
    // Storing the fallback is a change: the key is now set.
    EXPECT_EQ(p.setBool(prefs::kAppLockEnabled, false), QString());
    EXPECT_EQ(p.remove(prefs::kThemeMode), QString());
    EXPECT_EQ(p.remove(prefs::kThemeMode), QString());  // already gone
    // Six calls, four changes: dark, 5, false and the first removal. The repeated dark and the
    // second removal are silent. This has to be an ASSERT because the lines below index the spy up
    // to 3.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("themeMode"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("AppLock.IdleMinutes"));
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("AppLock.Enabled"));
    EXPECT_EQ(spy.at(3).at(0).toString(), QStringLiteral("themeMode"));
    EXPECT_EQ(themeCalls, 2);
    EXPECT_EQ(p.stringValue(prefs::kThemeMode), QStringLiteral("system"));

    context.reset();  // the watch ends with its context
    // The key was absent, so this is a real change and a live watch would have taken the count to
    // 3.
    p.setString(prefs::kThemeMode, QStringLiteral("light"));
    EXPECT_EQ(themeCalls, 2);
}

TEST_F(PreferencesTest, RefusesUnknownKeysAndValuesOfTheWrongType) {
    Preferences p(path);
    QSignalSpy spy(&p, &Preferences::changed);
    EXPECT_EQ(p.setValue(u"noSuchKey", 1), QStringLiteral("Unknown preference \"noSuchKey\""));
    EXPECT_EQ(p.remove(u"noSuchKey"), QStringLiteral("Unknown preference \"noSuchKey\""));
    // Nothing is converted for the caller: a 1 is no bool, text is no number, and 15.5 is not cut
    // to 15. The shifted value is 1099511627776, which does not fit a 32-bit int, and the tag list
    // fails because of its single number.
    const std::pair<const char *, QVariant> wrong[] = {
        {prefs::kAppLockEnabled, QStringLiteral("true")},
        {prefs::kAppLockEnabled, 1},
        {prefs::kAppLockIdleMinutes, 15.5},
        {prefs::kAppLockIdleMinutes, QStringLiteral("15")},
        {prefs::kAppLockIdleMinutes, qlonglong(1) << 40},
        {prefs::kLastUpdateCheckAt, std::numeric_limits<double>::infinity()},
        {prefs::kThemeMode, QStringList{QStringLiteral("dark")}},
        {prefs::kKnownTags, QVariantList{QStringLiteral("a"), 2}},
        {prefs::kSnippets, QStringLiteral("[]")},
        {prefs::kICloudPrefsDirty, true},
    };
    for (const auto &[key, v] : wrong) {
        const QString name = QString::fromUtf8(key);
        EXPECT_EQ(p.setValue(name, v), QStringLiteral("Wrong type of value for the preference \"%1\"").arg(name));
        EXPECT_FALSE(p.contains(name)) << key;
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(path) && fileText(path).contains("AppLock"));
}

TEST_F(PreferencesTest, HandEditedValuesOfTheWrongFormReadAsAbsent) {
    ASSERT_TRUE(QFileInfo(path).dir().mkpath(QStringLiteral(".")));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each line but the last has a value its key cannot take, such as a word for a bool or an
        // array holding a number for a string list. The valid themeMode at the end shows that bad
        // neighbours do not spoil a good row.
        f.write("[General]\nAppLock.Enabled=yes\nAppLock.IdleMinutes=abc\nlastUpdateCheckAt=nan\n"
                "knownTags=a, b\nAppleLanguages=[1]\niCloudPrefsDirty=[]\nsnippets=plain\n"
                "themeMode=dark\n");
    }
    Preferences p(path);
    EXPECT_FALSE(p.contains(prefs::kAppLockEnabled));
    EXPECT_FALSE(p.boolValue(prefs::kAppLockEnabled));
    EXPECT_EQ(p.intValue(prefs::kAppLockIdleMinutes), 15);
    EXPECT_EQ(p.doubleValue(prefs::kLastUpdateCheckAt), 0.0);
    EXPECT_TRUE(p.stringListValue(prefs::kKnownTags).isEmpty());
    EXPECT_TRUE(p.stringListValue(prefs::kAppleLanguages).isEmpty());
    EXPECT_TRUE(p.mapValue(prefs::kICloudPrefsDirty).isEmpty());
    EXPECT_TRUE(p.bytesValue(prefs::kSnippets).isEmpty());
    EXPECT_EQ(p.stringValue(prefs::kThemeMode), QStringLiteral("dark"));
    // Writing over a bad value works and reports the change.
    QSignalSpy spy(&p, &Preferences::changed);
    // 15 is also what the fallback already returned, so the signal shows that the comparison is
    // with the stored state, where the key was absent.
    EXPECT_EQ(p.setInt(prefs::kAppLockIdleMinutes, 15), QString());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(p.contains(prefs::kAppLockIdleMinutes));
}

TEST_F(PreferencesTest, DefaultFileFollowsXdgConfigHomeInAPrivateFolder) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const QString config = dir.filePath(QStringLiteral("xdg"));
    // Must come before the path is asked for and before a Preferences without a path is built.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    EXPECT_EQ(Preferences::defaultFilePath(), config + QStringLiteral("/Vendrel/Vendrel.conf"));
    {
        Preferences p;
        EXPECT_EQ(p.filePath(), config + QStringLiteral("/Vendrel/Vendrel.conf"));
        EXPECT_EQ(p.setString(prefs::kThemeMode, QStringLiteral("light")), QString());
    }
    qputenv("XDG_CONFIG_HOME", saved);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(config + QStringLiteral("/Vendrel")).constData(), &st), 0);
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fileText(config + QStringLiteral("/Vendrel/Vendrel.conf")).contains("themeMode=light"));
}

TEST_F(PreferencesTest, AWriteThatCannotReachTheDiskIsReported) {
    // A folder that cannot exist: its parent is a file.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    // Opening for writing creates the file, which makes any folder below it impossible, whatever
    // rights the test runs with.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Preferences p(dir.filePath(QStringLiteral("file/Vendrel/Vendrel.conf")));
    // The constructor reports nothing; the failure shows in the string returned by the write.
    EXPECT_TRUE(p.setString(prefs::kThemeMode, QStringLiteral("dark"))
                    .startsWith(QStringLiteral("Could not write the preferences to ")));
}

} // namespace
