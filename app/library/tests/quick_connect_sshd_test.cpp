// Quick connect through the window against OpenSSH's sshd on loopback
// (sshd_env.py): "user@127.0.0.1:<port>" opens a connection titled
// "user@127.0.0.1" in the active pane that reaches that server (its host
// key is the one sshd_env.py made), logs in with the defaults' key and
// runs the defaults' command to a clean end.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "app/library/sidebar_fields.h"
#include "app/library/tests/window_fixture.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {
// Gives an empty string for a variable that is not set, which is how the test below decides to
// skip.
QString env(const char *name) { return qEnvironmentVariable(name); }
} // namespace

class QuickConnectSshd : public LibraryFixture {};

TEST_F(QuickConnectSshd, OpensTheTypedTargetInTheActivePane) {
    if (env("VN_SSHD_PORT").isEmpty())
        GTEST_SKIP() << "run under sshd_env.py";
    open();
    // With the agent off, the login rests on the key file named here. The remote command ends at
    // once with code 0, so the connection closes without any input.
    lib->saveDefaults({{QStringLiteral("PublicKeyFile"), env("VN_SSHD_NATIVE_KEY")},
                       {QStringLiteral("TryAgent"), QStringLiteral("0")},
                       {QStringLiteral("RemoteCommand"), QStringLiteral("exit 0")},
                       {QStringLiteral("CloseOnExit"), QStringLiteral("0")}});
    Connections connections;
    connections.setLibrary(lib.get());
    // The window is built without a lock or sync object; quick connect needs neither.
    LibraryWindow window(*lib, connections, nullptr, nullptr, nullptr);
    window.show();
    auto *field = window.findChild<SidebarQuickConnect *>(QStringLiteral("sidebarQuickConnect"))->edit();
    const QString host = QStringLiteral("127.0.0.1");
    // The title and host checks below are written for this address, so another one stops the test
    // here.
    ASSERT_EQ(env("VN_SSHD_HOST"), host);
    field->setText(env("VN_SSHD_USER") + QStringLiteral("@") + host + QStringLiteral(":") + env("VN_SSHD_PORT"));
    QTest::keyClick(field, Qt::Key_Return);

    ASSERT_EQ(connections.items().size(), 1);
    TerminalController *c = connections.items().first();
    EXPECT_EQ(c->request().title, env("VN_SSHD_USER") + QStringLiteral("@127.0.0.1"));
    EXPECT_EQ(window.currentSelection(), SidebarItem::connection(c->request().id));
    EXPECT_TRUE(field->text().isEmpty());

    // Waits for either outcome, so a connection that fails early is reported with its own error
    // and not as a timeout after 60 seconds.
    ASSERT_TRUE(waitUntil([c] { return c->hostKey().has_value() || c->ended().has_value(); }, 60000));
    ASSERT_TRUE(c->hostKey().has_value()) << (c->ended() ? c->ended()->error.toStdString() : std::string());
    // Copied, so the checks and the answer do not depend on the controller still holding the
    // question.
    const HostKeyRequest request = *c->hostKey();
    EXPECT_EQ(request.host, host);
    EXPECT_EQ(QString::number(request.port), env("VN_SSHD_PORT"));
    QString text;
    // The fingerprint may be in any of the items, so all are joined before the search.
    for (const DialogTextItem &item : request.text)
        text += item.text + QLatin1Char('\n');
    EXPECT_TRUE(text.contains(env("VN_SSHD_FINGERPRINT"))) << text.toStdString();
    // The connection waits for this answer; only then can it log in and run the command.
    c->answerHostKey(request, HostKeyDecision::connectOnce);
    ASSERT_TRUE(waitUntil([c] { return c->ended().has_value(); }, 60000));
    EXPECT_TRUE(c->ended()->isClean()) << c->ended()->exitCode << " " << c->ended()->error.toStdString();
}
