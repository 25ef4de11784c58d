// The detail pages on a real X server (Xvfb), in light and dark: a saved
// session's page, a local shell's connection page, and an SSH connection
// to a refused loopback port (the built vendrel-session) with its banner.
// The pictures are what the X server holds for the window.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "app/library/connection_page.h"
#include "app/library/detail_scaffold.h"
#include "app/library/pane_detail.h"
#include "app/library/session_page.h"
#include "app/library/tests/window_fixture.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {
namespace {

class DetailPagesScreen : public WindowFixture {
protected:
    PaneDetail *pane() const { return window->findChild<PaneDetail *>(qs("paneDetail0")); }

    // Grabs the window from the X server once two grabs in a row agree
    // (the server holds the last paint), for both appearances.
    void shoot(const QString &name) {
        for (bool dark : {false, true}) {
            ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
            settle();
            QImage last, image;
            EXPECT_TRUE(waitUntil([&] {
                settle();
                image = window->screen()->grabWindow(window->winId()).toImage();
                const bool same = !last.isNull() && image == last && distinctColours(image) > 20;
                last = image;
                return same;
            }));
            const QString path = picturesDir() + qs("/") + name + (dark ? qs("-dark") : qs("-light")) + qs(".png");
            EXPECT_TRUE(image.save(path));
            const QColor corner = image.pixelColor(image.width() - 3, 3);
            EXPECT_EQ(corner.rgb(), Color::contentBackground.resolve(dark ? Appearance::dark : Appearance::light).rgb())
                << name.toStdString();
        }
        ThemeAppearance::instance().setMode(ThemeMode::light);
    }
};

TEST_F(DetailPagesScreen, SessionAndConnectionPagesLightAndDark) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (runs under xvfb_session.py)";
    connections->setBackendFactory(nullptr);
    const SavedSession jump = add("bastion", ssh("bastion.example"), "Infra");
    SettingsMap settings = ssh("db.example.net");
    settings.insert(qs("UserName"), qs("deploy"));
    settings.insert(qs("Vendrel.JumpSession"), jump.idText());
    SavedSession db = make("database", settings, "Production");
    SessionAppSettings app;
    app.tags = {qs("postgres"), qs("prod")};
    app.note = qs("Primary in rack 4");
    db.appSettings = app;
    db = lib->save(db);
    const SavedSession shell = add("shell", {{qs("Protocol"), qs("local")}, {qs("Vendrel.Shell"), qs("/bin/sh")}});
    prefs->setValue("settingsNavCategory", qs("general"));
    makeWindow(QSize(1100, 760));
    auto *pages = new DetailPages(*window, *prefs);
    window->move(0, 0);
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));

    connections->show(SidebarItem::session(db.id));
    settle();
    ASSERT_TRUE(qobject_cast<SessionPage *>(pane()->page()));
    shoot(qs("xvfb-session-page"));

    pages->openSession(0, shell.id);
    settle();
    auto *local = qobject_cast<ConnectionPage *>(pane()->page());
    ASSERT_TRUE(local);
    local->controller()->sendText(qs("echo vendrel-screen"), true);
    shoot(qs("xvfb-connection-local"));

    // An SSH session that ends at once: a loopback port bound but not
    // listened on refuses it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    SettingsMap refused = ssh("127.0.0.1");
    refused.insert(qs("PortNumber"), QString::number(ntohs(a.sin_port)));
    refused.insert(qs("Vendrel.AutoReconnect"), qs("0"));
    refused.insert(qs("CloseOnExit"), qs("0"));
    const SavedSession gone = add("refused", refused);
    pages->openSession(0, gone.id);
    ASSERT_TRUE(waitUntil([&] {
        auto *p = qobject_cast<ConnectionPage *>(pane()->page());
        return p && p->banner();
    }, 60000));
    shoot(qs("xvfb-connection-ssh-ended"));
    ::close(fd);

    // A real sshd session whose command ends with a status: the banner's
    // exit-code line.
    if (qEnvironmentVariable("VN_SSHD_PORT").isEmpty())
        GTEST_SKIP() << "the sshd session runs under sshd_env.py";
    const SavedSession server = add(
        "sshd", {{qs("Protocol"), qs("ssh")}, {qs("HostName"), qEnvironmentVariable("VN_SSHD_HOST")},
                 {qs("PortNumber"), qEnvironmentVariable("VN_SSHD_PORT")}, {qs("UserName"), qEnvironmentVariable("VN_SSHD_USER")},
                 {qs("PublicKeyFile"), qEnvironmentVariable("VN_SSHD_NATIVE_KEY")}, {qs("TryAgent"), qs("0")},
                 {qs("RemoteCommand"), qs("echo from sshd; exit 3")}, {qs("CloseOnExit"), qs("0")}});
    pages->openSession(0, server.id);
    settle();
    auto *remote = qobject_cast<ConnectionPage *>(pane()->page());
    ASSERT_TRUE(remote);
    TerminalController *c = remote->controller();
    ASSERT_TRUE(waitUntil([&] {
        if (c->hostKey())
            c->answerHostKey(*c->hostKey(), HostKeyDecision::connectOnce);
        return c->ended().has_value() && remote->banner();
    }, 60000));
    EXPECT_EQ(c->ended()->exitCode, 3);
    shoot(qs("xvfb-connection-sshd-exit"));
}

} // namespace
} // namespace vendrel::test
