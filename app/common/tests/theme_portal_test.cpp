// "system" follows the desktop's colour scheme: a python-dbusmock portal on
// a private session bus answers the first read and then flips the scheme;
// the open window repaints in the new colours and is the same window.
#include "app/common/theme.h"
#include "app/common/theme_appearance.h"
#include "tests/support/qt/widget_pictures.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// Paints a border in the background colour around an accent square inset by 8 pixels. In the
// test's 48 by 48 widget, (2, 2) lies in the border and (24, 24) in the square, so two samples
// check two palette entries.
class Probe : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        paints++;
        QPainter p(this);
        p.fillRect(rect(), Color::contentBackground.resolve(this));
        p.fillRect(rect().adjusted(8, 8, -8, -8), Color::accent.resolve(this));
    }
};

// grab() runs the widget's paintEvent, so each call also raises Probe's paint count. The mask
// drops the alpha byte, leaving a value that compares with plain 0xRRGGBB literals.
QRgb pixelAt(QWidget &w, int x, int y) { return w.grab().toImage().pixel(x, y) & 0xFFFFFF; }

// A private bus with the mock portal on it, both stopped at the end.
class PortalBus : public ::testing::Test {
protected:
    // The order matters: the bus must run before its address is known, and the mock needs that
    // address in its environment. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        bus_.setProgram(s("dbus-daemon"));
        // --nofork keeps the daemon as our direct child, so terminate() reaches it;
        // --print-address=1 writes the address to standard output.
        bus_.setArguments({s("--session"), s("--nofork"), s("--print-address=1")});
        bus_.start();
        ASSERT_TRUE(bus_.waitForStarted(10000));
        // Waits for a complete line, so the address can't be read half-written.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bus_.canReadLine(); }, 10000));
        address_ = QString::fromUtf8(bus_.readLine().trimmed());
        connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, s("portal-test")));
        ASSERT_TRUE(connection_->isConnected());

        // The address goes into the child's environment only; this process uses its own named
        // connection instead.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(s("DBUS_SESSION_BUS_ADDRESS"), address_);
        mock_.setProcessEnvironment(env);
        mock_.setProgram(s("/usr/bin/python3"));
        mock_.setArguments({s("-m"), s("dbusmock"), s("--template"), QString::fromLocal8Bit(qgetenv("VN_PORTAL_TEMPLATE")),
                            s("-p"), s("{\"color-scheme\": 1}")});
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.start();
        ASSERT_TRUE(mock_.waitForStarted(10000));
        // A started process has not yet claimed its bus name, and a call made before that would
        // find no portal.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return connection_->interface()->isServiceRegistered(s("org.freedesktop.portal.Desktop")); }, 20000));
    }

    // ThemeAppearance is one shared instance that outlives the test, so it is given a connection
    // with no bus behind it before the private one closes.
    void TearDown() override {
        ThemeAppearance::instance().followPortal(QDBusConnection(s("none")));
        ThemeAppearance::instance().setSystemAppearance(Appearance::light);
        // The bus connection closes only once the last QDBusConnection object is gone, so ours is
        // dropped before the name is released.
        connection_.reset();
        QDBusConnection::disconnectFromBus(s("portal-test"));
        for (QProcess *p : {&mock_, &bus_}) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // The argument is streamed as a uint because D-Bus distinguishes signed from unsigned. The
    // call blocks until the mock has replied.
    void setScheme(uint scheme) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            s("org.freedesktop.portal.Desktop"), s("/org/freedesktop/portal/desktop"),
            s("org.freedesktop.portal.Settings"), s("SetColorScheme"));
        call << scheme;
        const QDBusMessage reply = connection_->call(call);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    QProcess bus_;
    QProcess mock_;
    QString address_;
    std::unique_ptr<QDBusConnection> connection_;
};

} // namespace

TEST_F(PortalBus, SystemModeFollowsTheColourSchemeAndRepaints) {
    ThemeAppearance &theme = ThemeAppearance::instance();
    theme.setMode(ThemeMode::system);
    ASSERT_EQ(theme.appearance(), Appearance::light); // offscreen, nothing injected yet

    Probe probe;
    probe.resize(48, 48);
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
    const Probe *const same = &probe;

    // The first read finds the portal preferring dark.
    theme.followPortal(*connection_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return theme.appearance() == Appearance::dark; }, 10000));
    EXPECT_EQ(pixelAt(probe, 2, 2), 0x0B110Eu);
    EXPECT_EQ(pixelAt(probe, 24, 24), 0x2FA567u);
    test::saveWidgetPicture(probe, s("portal-dark"));

    // 2 prefers light, 0 has no preference (light), 1 dark again.
    const struct {
        uint scheme;
        Appearance want;
        QRgb background;
    } flips[] = {{2, Appearance::light, 0xFCFDFC}, {1, Appearance::dark, 0x0B110E}, {0, Appearance::light, 0xFCFDFC}};
    // Each flip differs from the state before it (dark, then light, dark, light), so every round
    // has a change to signal.
    for (const auto &flip : flips) {
        QSignalSpy changed(&theme, &ThemeAppearance::appearanceChanged);
        // Read before the flip and before pixelAt(), whose grab would raise the count by itself.
        const int before = probe.paints;
        setScheme(flip.scheme);
        ASSERT_TRUE(changed.wait(10000)) << flip.scheme;
        EXPECT_EQ(theme.appearance(), flip.want);
        // Repainted by the change itself, still the same widget.
        EXPECT_TRUE(QTest::qWaitFor([&] { return probe.paints > before; }, 5000));
        EXPECT_EQ(pixelAt(probe, 2, 2), flip.background);
        EXPECT_EQ(&probe, same);
    }
    test::saveWidgetPicture(probe, s("portal-light"));

    // A forced mode ignores the desktop.
    theme.setMode(ThemeMode::light);
    QSignalSpy changed(&theme, &ThemeAppearance::appearanceChanged);
    setScheme(1);
    // No appearance signal is due in a forced mode, so the wait is on the system value. Once it is
    // dark the flip has arrived, and the zero count below means it was ignored, not merely late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.systemAppearance() == Appearance::dark; }, 10000));
    EXPECT_EQ(theme.appearance(), Appearance::light);
    EXPECT_EQ(changed.count(), 0);
    // Back in system mode the dark value received meanwhile applies at once, with no further call
    // to the portal.
    theme.setMode(ThemeMode::system);
    EXPECT_EQ(theme.appearance(), Appearance::dark);
}
