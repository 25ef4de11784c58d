// python3-dbusmock's logind template on a private bus of its own (a
// dbus-daemon started here), for tests of what follows system sleep and
// wake: `bus()` is the connection to hand a SleepWatcher, and
// `prepareForSleep` sends the manager's signal as logind would.
#pragma once

#include <functional>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>

namespace vendrel::test {

// Runs a message bus and a mock logind as child processes and holds one named Qt connection to
// that bus. startBus must come first: it reads the address that both the connection and
// startLogind use. The mock must own its name before prepareForSleep can reach it. Waiting goes
// through waitFor, which keeps the Qt event loop turning so that signals and process output still
// arrive. stop, which the destructor also runs, ends both children and drops the connection.
class FakeLogind {
public:
    static constexpr char kConnectionName[] = "vendrel-fake-system-bus";

    ~FakeLogind() { stop(); }

    // Starts the bus; false (with `error`) when dbus-daemon is missing.
    bool startBus() {
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address")});
        // canReadLine turns true once a whole line has come, so the address read below is never
        // cut short.
        if (!bus_.waitForStarted(10000) || !waitFor([&] { return bus_.canReadLine(); })) {
            error = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        bus() = QDBusConnection::connectToBus(address_, QLatin1String(kConnectionName));
        return bus().isConnected();
    }

    // Starts dbusmock's logind and waits until it owns its name.
    bool startLogind() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points dbusmock's --system at the private bus; without it the mock would go to the
        // machine's own system bus.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        mock_.setProcessEnvironment(env);
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                         QStringLiteral("--system"), QStringLiteral("--template"),
                                                         QStringLiteral("logind")});
        if (!mock_.waitForStarted(10000))
            return false;
        // A started process is not yet on the bus, so calls made before the name is registered
        // could fail.
        return waitFor([&] {
            return bus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value();
        });
    }

    bool prepareForSleep(bool sleeping) {
        QDBusInterface m(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.DBus.Mock"), bus());
        QDBusReply<void> r = m.call(QStringLiteral("EmitSignal"), QStringLiteral("org.freedesktop.login1.Manager"),
                                    QStringLiteral("PrepareForSleep"), QStringLiteral("b"),
                                    QVariantList{QVariant::fromValue(QDBusVariant(sleeping))});
        if (!r.isValid())
            error = r.error().message();
        return r.isValid();
    }

    QDBusConnection &bus() { return connection_; }

    void stop() {
        // The mock goes first, while its bus is still running. A child that outlasts terminate is
        // killed, and the second wait collects it.
        for (QProcess *p : {&mock_, &bus_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
        connection_ = QDBusConnection(QString());
        // Frees the name in Qt's registry; otherwise the next connectToBus under it would get this
        // dead connection back.
        QDBusConnection::disconnectFromBus(QLatin1String(kConnectionName));
    }

    // The condition is tested before the deadline, so one that already holds succeeds even with ms
    // at 0.
    static bool waitFor(const std::function<bool()> &done, int ms = 20000) {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    QString error;

private:
    QProcess bus_;
    QProcess mock_;
    QString address_;
    QDBusConnection connection_{QString()};
};

} // namespace vendrel::test
