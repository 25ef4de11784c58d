// The application lock's preferences over an INI file, as the application
// and sync write them.
#include "core/secrets/app_lock.h"

#include "core/settings/preferences.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

// Gives a test its own INI file in a temporary directory. plant writes the file through plain
// QSettings and loaded reads it back through Preferences and AppLockStore, so what is tested is
// how stored text is understood.
class AppLockStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the keys as another writer would (sync, a hand edit), each
    // value as it should appear in the file; nullptr leaves a key out.
    void plant(const char *enabled, const char *onLaunch, const char *idle) {
        QSettings raw(path, QSettings::IniFormat);
        const std::pair<const char *, const char *> rows[] = {
            {prefs::kAppLockEnabled, enabled},
            {prefs::kAppLockLockOnLaunch, onLaunch},
            {prefs::kAppLockIdleMinutes, idle}};
        for (const auto &[key, value] : rows) {
            // Removing a key matters as much as writing one: the table test reuses one file, and a
            // value left by the previous row would otherwise show through.
            if (value)
                raw.setValue(QLatin1String(key), QString::fromUtf8(value));
            else
                raw.remove(QLatin1String(key));
        }
        // Puts the values in the file before loaded opens it. A failed assertion here ends only
        // plant, though it still marks the test as failed.
        raw.sync();
        ASSERT_EQ(raw.status(), QSettings::NoError);
    }

    // Builds a new Preferences for each call, so the values are read afresh after plant has
    // changed the file.
    AppLockSettings loaded() {
        Preferences prefs(path);
        return AppLockStore(prefs).load();
    }

    QTemporaryDir dir{QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + QStringLiteral("/lock-XXXXXX")};
    // Must stay below dir, since members are initialised in order of declaration and this one
    // calls dir.
    QString path = dir.filePath(QStringLiteral("Vendrel/Vendrel.conf"));
};

TEST_F(AppLockStoreTest, EmptyPreferencesGiveAFreshValue) {
    const AppLockSettings fresh;
    EXPECT_EQ(loaded(), fresh);
    EXPECT_EQ(fresh, (AppLockSettings{false, true, 15}));
    // These three values each differ from the default in one field, which shows that the
    // comparison takes in all three.
    EXPECT_NE(fresh, (AppLockSettings{true, true, 15}));
    EXPECT_NE(fresh, (AppLockSettings{false, false, 15}));
    EXPECT_NE(fresh, (AppLockSettings{false, true, 0}));
}

TEST_F(AppLockStoreTest, StoredValuesAndWhatTheyLoadAs) {
    struct Case {
        const char *enabled, *onLaunch, *idle;
        AppLockSettings expected;
    };
    // The fields are enabled, lock on launch and idle minutes, with defaults false, true and 15.
    // In the last row "0" is not taken as false and "0x1e" is not read as hexadecimal 30, so both
    // keys fall back and the result is {true, true, 15}.
    const Case cases[] = {
        // A stored false is not the default.
        {nullptr, "false", nullptr, {false, false, 15}},
        {"true", "true", "30", {true, true, 30}},
        {"true", nullptr, "0", {true, true, 0}},
        {nullptr, nullptr, "5", {false, true, 5}},
        {nullptr, nullptr, "60", {false, true, 60}},
        // Idle values outside the offered ones.
        {nullptr, nullptr, "10", {false, true, 15}},
        {nullptr, nullptr, "-1", {false, true, 15}},
        {nullptr, nullptr, "99999999999", {false, true, 15}},
        // Garbage never weakens the lock: each key takes its default.
        {"maybe", "no thanks", "soon", {false, true, 15}},
        {"true", "", "", {true, true, 15}},
        {"true", "1.5", "1.5", {true, true, 15}},
        {"true", "0", "0x1e", {true, true, 15}},
    };
    for (const Case &c : cases) {
        plant(c.enabled, c.onLaunch, c.idle);
        // The message prints "-" for a key that was left out, because a null pointer can't be
        // streamed as text.
        EXPECT_EQ(loaded(), c.expected)
            << (c.enabled ? c.enabled : "-") << " " << (c.onLaunch ? c.onLaunch : "-") << " "
            << (c.idle ? c.idle : "-");
    }
}

TEST_F(AppLockStoreTest, SaveWritesAllThreeKeysAndTheIdleValueUnchecked) {
    {
        // The inner scope ends this Preferences before the file is opened separately below.
        Preferences prefs(path);
        AppLockStore store(prefs);
        EXPECT_TRUE(store.save({true, false, 10}).isEmpty());
        // save writes 10 as given, but 10 isn't an offered value, so load answers 15. The check of
        // the raw file further down still finds "10".
        EXPECT_EQ(store.load(), (AppLockSettings{true, false, 15}));
    }
    QSettings raw(path, QSettings::IniFormat);
    EXPECT_EQ(raw.value(QLatin1String(prefs::kAppLockEnabled)).toString(), QStringLiteral("true"));
    EXPECT_EQ(raw.value(QLatin1String(prefs::kAppLockLockOnLaunch)).toString(), QStringLiteral("false"));
    EXPECT_EQ(raw.value(QLatin1String(prefs::kAppLockIdleMinutes)).toString(), QStringLiteral("10"));

    // The second save goes over a file that already holds the keys, with every field changed, and
    // a separate store reads it back.
    Preferences prefs(path);
    AppLockStore store(prefs);
    EXPECT_TRUE(store.save({false, true, 30}).isEmpty());
    EXPECT_EQ(AppLockStore(prefs).load(), (AppLockSettings{false, true, 30}));
}

} // namespace
