// The sleep watcher against python3-dbusmock's logind on a private bus, so
// no real suspend is needed.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core/system/sleep_watcher.h"
#include "core/system/tests/fake_logind.h"

namespace vendrel {
namespace {

using test::FakeLogind;

TEST(SleepWatcher, SleepThenWakeInOrder) {
    FakeLogind logind;
    ASSERT_TRUE(logind.startBus()) << logind.error.toStdString();
    ASSERT_TRUE(logind.startLogind());
    SleepWatcher watcher(logind.bus());
    EXPECT_TRUE(watcher.isListening());
    QStringList seen;
    QObject::connect(&watcher, &SleepWatcher::willSleep, [&] { seen << QStringLiteral("sleep"); });
    QObject::connect(&watcher, &SleepWatcher::didWake, [&] { seen << QStringLiteral("wake"); });

    ASSERT_TRUE(logind.prepareForSleep(true)) << logind.error.toStdString();
    ASSERT_TRUE(FakeLogind::waitFor([&] { return seen.size() == 1; }));
    ASSERT_TRUE(logind.prepareForSleep(false));
    ASSERT_TRUE(FakeLogind::waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("sleep"), QStringLiteral("wake")}));
}

// A watcher made before logind is there still hears it once it comes.
TEST(SleepWatcher, LogindStartingLater) {
    FakeLogind logind;
    ASSERT_TRUE(logind.startBus());
    SleepWatcher watcher(logind.bus());
    QSignalSpy sleeps(&watcher, &SleepWatcher::willSleep);
    ASSERT_TRUE(logind.startLogind());
    ASSERT_TRUE(logind.prepareForSleep(true));
    EXPECT_TRUE(FakeLogind::waitFor([&] { return sleeps.count() == 1; }));
}

// No bus at all: nothing is heard and nothing fails.
TEST(SleepWatcher, NoBus) {
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/vendrel-bus"),
                                                         QStringLiteral("no-bus"));
    EXPECT_FALSE(none.isConnected());
    SleepWatcher watcher(none);
    EXPECT_FALSE(watcher.isListening());
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

} // namespace
} // namespace vendrel
