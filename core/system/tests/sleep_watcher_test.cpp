// The sleep watcher against python3-dbusmock's logind on a private bus of
// its own (a dbus-daemon started here), so no real suspend is needed.
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/system/sleep_watcher.h"

namespace vendrel {
namespace {

bool waitFor(const std::function<bool()> &done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

class FakeLogind : public ::testing::Test {
protected:
    QProcess bus;
    QProcess mock;
    QString address;

    void SetUp() override {
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
        ASSERT_TRUE(bus.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return bus.canReadLine(); })) << "no bus address";
        address = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override {
        for (QProcess *p : {&mock, &bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-system"));
    }

    QDBusConnection connect() { return QDBusConnection::connectToBus(address, QStringLiteral("fake-system")); }

    // dbusmock's logind template, owning org.freedesktop.login1 on our bus.
    void startLogind(QDBusConnection &c) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        mock.setProcessEnvironment(env);
        mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                    QStringLiteral("--template"), QStringLiteral("logind")});
        ASSERT_TRUE(mock.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] {
            return c.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value();
        })) << "dbusmock's logind did not appear";
    }

    void prepareForSleep(QDBusConnection &c, bool sleeping) {
        QDBusInterface m(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.DBus.Mock"), c);
        QDBusReply<void> r = m.call(QStringLiteral("EmitSignal"), QStringLiteral("org.freedesktop.login1.Manager"),
                                    QStringLiteral("PrepareForSleep"), QStringLiteral("b"),
                                    QVariantList{QVariant::fromValue(QDBusVariant(sleeping))});
        ASSERT_TRUE(r.isValid()) << r.error().message().toStdString();
    }
};

TEST_F(FakeLogind, SleepThenWakeInOrder) {
    QDBusConnection c = connect();
    ASSERT_TRUE(c.isConnected());
    startLogind(c);
    SleepWatcher watcher(c);
    EXPECT_TRUE(watcher.isListening());
    QStringList seen;
    QObject::connect(&watcher, &SleepWatcher::willSleep, [&] { seen << QStringLiteral("sleep"); });
    QObject::connect(&watcher, &SleepWatcher::didWake, [&] { seen << QStringLiteral("wake"); });

    prepareForSleep(c, true);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
    prepareForSleep(c, false);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("sleep"), QStringLiteral("wake")}));
}

// The watcher made before logind is there still hears it once it comes.
TEST_F(FakeLogind, LogindStartingLater) {
    QDBusConnection c = connect();
    SleepWatcher watcher(c);
    QSignalSpy sleeps(&watcher, &SleepWatcher::willSleep);
    startLogind(c);
    prepareForSleep(c, true);
    EXPECT_TRUE(waitFor([&] { return sleeps.count() == 1; }));
}

// No bus at all: nothing is heard and nothing fails.
TEST(SleepWatcherNoBus, NothingFails) {
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/vendrel-bus"),
                                                         QStringLiteral("no-bus"));
    EXPECT_FALSE(none.isConnected());
    SleepWatcher watcher(none);
    EXPECT_FALSE(watcher.isListening());
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

} // namespace
} // namespace vendrel
