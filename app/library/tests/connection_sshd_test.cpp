// The connection page's banners end to end, with the built vendrel-session
// against OpenSSH's sshd on loopback (sshd_env.py): a port nobody listens
// on ends the session with the helper's own text; a server session killed
// under a live connection shows "Connection lost" with its countdown, then
// "Reconnecting…" once asked to reconnect. And hosts imported from an SSH
// config, one jumping via the other (ProxyJump), log in through it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>

#include "app/library/connection_page.h"
#include "app/library/detail_scaffold.h"
#include "app/library/pane_detail.h"
#include "app/library/ssh_config_import.h"
#include "app/library/tests/window_fixture.h"
#include "app/terminal/terminal_widget.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {
namespace {

// Three tests drive a connection page against the server that the VN_SSHD_ environment variables
// name. SetUp saves the defaults, makes the window and only then the DetailPages; a test then
// opens a session, settles, and polls for up to 60 seconds, because the processes on the other
// side answer in their own time. A login waits in runUntil rather than in plain waitUntil, since a
// host-key question left unanswered would hold it up. The process helpers read /proc, which ties
// these tests to Linux. When SetUp skips, pages stays null and the test body does not run.
QString env(const char *name) { return qEnvironmentVariable(name); }

// A loopback port bound but never listened on: connecting is refused, and
// no other process can take the port while the test holds it.
class ClosedPort {
public:
    ClosedPort() {
        // The zeroed address leaves the port at 0, so bind lets the system pick a free one and
        // getsockname reads back which it was. If one of these calls fails, port_ stays 0, which
        // the test rules out before connecting.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    // Closing the descriptor gives the port back, so the object has to live until the connection
    // attempt is over.
    ~ClosedPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }

private:
    // -1 means no socket, as 0 would be a valid descriptor.
    int fd_ = -1;
    int port_ = 0;
};

// A null banner gives an empty list, so a failure message can pass on whatever banner() returns.
// Empty labels are left out because callers compare the whole list.
QStringList bannerTexts(SessionBanner *banner) {
    QStringList out;
    if (banner)
        for (QLabel *l : banner->findChildren<QLabel *>())
            if (!l->text().isEmpty())
                out << l->text();
    return out;
}

// The parent process id of `pid` and its command line, from /proc.
std::pair<pid_t, QString> parentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {0, {}};
    const QByteArray line = stat.readAll();
    // The second field is the command name in parentheses and may itself hold spaces or a ')', so
    // the split starts two characters after the last one. From "4242 (sshd) S 4200 ..." the fields
    // are "S", "4200" and so on, and fields[1] is the parent.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const pid_t parent = fields.size() > 1 ? pid_t(fields[1].toInt()) : 0;
    QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(parent));
    QString cmdline;
    if (cmd.open(QIODevice::ReadOnly))
        cmdline = QString::fromLocal8Bit(cmd.readAll().replace('\0', ' '));
    // The NUL after the last argument has become a trailing space, which callers must trim before
    // they compare an ending. The command is empty when it could not be read.
    return {parent, cmdline};
}

// The first process whose command line is `command`, else 0.
pid_t processRunning(const QString &command) {
    for (const QString &entry : QDir(qs("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile cmd(qs("/proc/%1/cmdline").arg(entry));
        // The whole command line has to match: "sleep", NUL, "6000.123456", NUL becomes "sleep
        // 6000.123456" after trimming. A shell that merely has this text among its arguments is
        // passed over, and so is a process that ended before its file was opened.
        if (cmd.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(cmd.readAll().replace('\0', ' ')).trimmed() == command)
            return pid;
    }
    return 0;
}

class ConnectionSshd : public WindowFixture {
protected:
    DetailPages *pages = nullptr;

    void SetUp() override {
        WindowFixture::SetUp();
        if (env("VN_SSHD_PORT").isEmpty())
            GTEST_SKIP() << "run under sshd_env.py";
        // The real backends: vendrel-session for SSH.
        connections->setBackendFactory(nullptr);
        // CloseOnExit 0 keeps the page after the session ends; the banner checks need it there.
        lib->saveDefaults({{qs("TryAgent"), qs("0")}, {qs("CloseOnExit"), qs("0")}});
        makeWindow(QSize(1000, 680));
        pages = new DetailPages(*window, *prefs);
        settle();
    }
    SettingsMap server() const {
        return {{qs("Protocol"), qs("ssh")},          {qs("HostName"), env("VN_SSHD_HOST")},
                {qs("PortNumber"), env("VN_SSHD_PORT")}, {qs("UserName"), env("VN_SSHD_USER")},
                {qs("PublicKeyFile"), env("VN_SSHD_NATIVE_KEY")}};
    }
    // Null when the pane is missing or shows another kind of page. It is looked up afresh on each
    // call, so the waits test it for null before they ask for the banner.
    ConnectionPage *page() const {
        auto *p = window->findChild<PaneDetail *>(qs("paneDetail0"));
        return p ? qobject_cast<ConnectionPage *>(p->page()) : nullptr;
    }
    // Answers host-key questions (this run's sshd only) until `done`.
    bool runUntil(TerminalController *c, const std::function<bool()> &done, int *hostKeys = nullptr) {
        return waitUntil(
            [&] {
                if (c->hostKey()) {
                    // A copy, so that the request being answered does not depend on what the
                    // controller does with its own while it takes the answer.
                    const HostKeyRequest r = *c->hostKey();
                    EXPECT_EQ(QString::number(r.port), env("VN_SSHD_PORT"));
                    c->answerHostKey(r, HostKeyDecision::connectOnce);
                    if (hostKeys)
                        ++*hostKeys;
                }
                return done();
            },
            60000);
    }
};

TEST_F(ConnectionSshd, AClosedPortEndsWithTheHelpersText) {
    ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    SettingsMap settings = server();
    settings.insert(qs("PortNumber"), QString::number(closed.port()));
    // Without a reconnect there is no countdown line, so the banner's texts can be compared as an
    // exact list of two.
    settings.insert(qs("Vendrel.AutoReconnect"), qs("0"));
    const SavedSession s = add("closed", settings);
    pages->openSession(0, s.id);
    settle();
    ASSERT_TRUE(page());
    TerminalController *c = page()->controller();
    EXPECT_EQ(page()->header()->subtitle(),
              qs("127.0.0.1 \u00B7 SSH \u00B7 port %1").arg(closed.port()));
    ASSERT_TRUE(waitUntil([&] { return page() && page()->banner(); }, 60000));
    ASSERT_TRUE(c->ended());
    const QString error = c->ended()->error;
    EXPECT_TRUE(error.contains(qs("refused"), Qt::CaseInsensitive)) << error.toStdString();
    // The wording is the helper's, so only "refused" is looked for in it; the banner is then held
    // to that same string.
    EXPECT_EQ(bannerTexts(page()->banner()), (QStringList{qs("Session ended"), error}))
        << "the helper's text verbatim, no exit code";
    EXPECT_EQ(page()->banner()->reconnectButton()->text(), qs("Reconnect"));
    EXPECT_FALSE(page()->findChild<QPushButton *>(qs("disconnectButton"))->isVisible());
}

TEST_F(ConnectionSshd, AKilledSessionCountsDownAndReconnects) {
    // A command this test alone runs, found again in /proc: its parent is
    // sshd's process for this connection.
    const QString marker = qs("6000.%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    SettingsMap settings = server();
    // exec puts sleep in the shell's place. Without it the parent found in /proc could be a shell
    // instead of sshd's process, and the kill below would hit the wrong one.
    settings.insert(qs("RemoteCommand"), qs("exec sleep ") + marker);
    const SavedSession s = add("server", settings);
    pages->openSession(0, s.id);
    settle();
    ASSERT_TRUE(page());
    QPointer<TerminalController> c = page()->controller();
    pid_t pid = 0;
    // The result goes into pid by reference, so the same check finds the new process after the
    // reconnect.
    const auto findSleep = [&] {
        pid = processRunning(qs("sleep ") + marker);
        return pid > 0;
    };
    ASSERT_TRUE(runUntil(c, findSleep)) << (c->ended() ? c->ended()->error.toStdString() : std::string());
    EXPECT_FALSE(page()->banner()) << "no banner while live";

    // sshd's processes of this connection (the session and, when there is
    // one above it, its monitor), never the listener.
    const auto [session, sessionCommand] = parentOf(pid);
    // This stands before the kill, so that nothing but a process titled as sshd's is killed.
    ASSERT_TRUE(sessionCommand.startsWith(qs("sshd: "))) << sessionCommand.toStdString();
    // The parent has to be read while the session process is alive; once that is killed, its /proc
    // entry no longer leads to the monitor.
    const auto [monitor, monitorCommand] = parentOf(session);
    ASSERT_EQ(::kill(session, SIGKILL), 0);
    // parentOf gives 0 when it finds no parent, and kill with 0 would signal the test's own
    // process group; 1 is the system's first process. Hence the test for more than 1.
    if (monitor > 1 && monitorCommand.trimmed().endsWith(qs("[priv]")))
        ::kill(monitor, SIGKILL);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return page() && page()->banner() && c->reconnectCountdown(); }, 60000))
        << bannerTexts(page() ? page()->banner() : nullptr).join(qs("|")).toStdString();
    const QStringList lost = bannerTexts(page()->banner());
    ASSERT_FALSE(lost.isEmpty());
    EXPECT_EQ(lost.first(), qs("Connection lost"));
    // No turn of the event loop runs between reading the labels and reading this number, so a tick
    // cannot come between the two.
    const QString countdown = qs("Reconnecting in %1 s").arg(*c->reconnectCountdown());
    EXPECT_TRUE(lost.join(qs("\n")).endsWith(countdown)) << lost.join(qs("|")).toStdString();
    EXPECT_EQ(page()->banner()->reconnectButton()->text(), qs("Reconnect Now"));
    for (bool dark : {false, true}) {
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        settle();
        saveWidgetPicture(*window, qs("connection-sshd-lost") + (dark ? qs("-dark") : qs("-light")));
    }
    ThemeAppearance::instance().setMode(ThemeMode::light);

    // Reconnect Now: the spinner banner until the new session is up.
    page()->banner()->reconnectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return bannerTexts(page()->banner()) == QStringList{qs("Reconnecting\u2026")}; }));
    EXPECT_FALSE(c->reconnectCountdown());
    // The first sleep was killed above, so a match here is the command of the new session. The
    // earlier host-key answer was for one connection, so the question may come again and runUntil
    // is used once more.
    ASSERT_TRUE(runUntil(c, [&] { return !c->isReconnecting() && findSleep(); }));
    ASSERT_TRUE(waitUntil([&] { return !page()->banner(); })) << bannerTexts(page()->banner()).join(qs("|")).toStdString();
    EXPECT_FALSE(c->ended());
    c->disconnect();
    ASSERT_TRUE(waitUntil([&] { return c->ended().has_value() && page()->banner(); }));
    EXPECT_EQ(bannerTexts(page()->banner()).value(0), qs("Session ended"));
    EXPECT_FALSE(c->reconnectCountdown()) << "a disconnect is not a loss";
}

TEST_F(ConnectionSshd, AnImportedHostLogsInThroughItsJumpHost) {
    const QString config = QDir::homePath() + qs("/.ssh/config");
    // Both hosts are the same sshd with the same login, so the address cannot tell a direct login
    // from one through the jump host. Only the client's port can, which is what the end of the
    // test compares.
    const QString block = qs("  HostName %1\n  Port %2\n  User %3\n  IdentityFile %4\n")
                              .arg(env("VN_SSHD_HOST"), env("VN_SSHD_PORT"), env("VN_SSHD_USER"),
                                   env("VN_SSHD_NATIVE_KEY"));
    put(config, (qs("Host target\n") + block + qs("  ProxyJump bastion\n\nHost bastion\n") + block).toUtf8());
    // The config block names no command, so the one to run comes from the defaults.
    lib->saveDefaults({{qs("TryAgent"), qs("0")}, {qs("CloseOnExit"), qs("0")},
                       {qs("RemoteCommand"), qs("echo \"client=$SSH_CLIENT=\"; exit 0")}});

    window->importSSHConfig();
    settle();
    const auto sheets = window->findChildren<SSHConfigImportSheet *>();
    ASSERT_EQ(sheets.size(), 1) << "the command opens one sheet";
    SSHConfigImportSheet *sheet = sheets.first();
    EXPECT_EQ(sheet->selected(), (QSet<QString>{qs("target"), qs("bastion")}));
    sheet->importButton()->click();
    ASSERT_TRUE(sheet->imported());
    sheet->importButton()->click();
    settle();

    std::optional<SavedSession> target, bastion;
    // Whatever is not named "target" lands in bastion, which works because the library holds just
    // the two imported sessions.
    for (const SavedSession &s : lib->sessions())
        (s.name == qs("target") ? target : bastion) = s;
    ASSERT_TRUE(target && bastion);
    // The import turns the ProxyJump name into the id of the other saved session.
    EXPECT_EQ(target->settings.value(qs("Vendrel.JumpSession")), bastion->idText());
    pages->openSession(0, target->id);
    settle();
    ASSERT_TRUE(page());
    TerminalController *c = page()->controller();
    EXPECT_TRUE(page()->header()->subtitle().endsWith(qs(" \u00B7 via bastion"))) << page()->header()->subtitle().toStdString();
    int hostKeys = 0;
    ASSERT_TRUE(runUntil(c, [&] { return c->ended().has_value(); }, &hostKeys));
    c->flushEventLog();
    const QString log = c->eventLog().join(qs("\n"));
    EXPECT_TRUE(c->ended()->isClean()) << c->ended()->exitCode << " " << c->ended()->error.toStdString() << "\n"
                                       << log.toStdString();
    EXPECT_GE(hostKeys, 1);
    // The target saw its client at the jump host's end of the hop, not at
    // the helper's own socket (the only one the helper opened).
    const QString screen = page()->findChild<TerminalWidget *>()->screenText();
    const QRegularExpressionMatch seen = QRegularExpression(qs("client=127\\.0\\.0\\.1 (\\d+) (\\d+)=")).match(screen);
    ASSERT_TRUE(seen.hasMatch()) << screen.toStdString();
    EXPECT_EQ(seen.captured(2), env("VN_SSHD_PORT"));
    QStringList own;
    for (auto it = QRegularExpression(qs("from 127\\.0\\.0\\.1:(\\d+)")).globalMatch(log); it.hasNext();)
        own << it.next().captured(1);
    // With no port found in the log the next check would pass without proving anything.
    ASSERT_FALSE(own.isEmpty()) << log.toStdString();
    EXPECT_FALSE(own.contains(seen.captured(1))) << "the target was reached through the jump host\n" << log.toStdString();
    QFile::remove(config);
}

} // namespace
} // namespace vendrel::test
