// Local echo and local line editing end to end: the controller over the
// built vendrel-session, typing into real remotes that echo and that do
// not, for every LocalEcho and LocalEdit value, counting what reaches the
// view. The client (controller and helper together) echoes a typed line
// at most once, only on "Force on"; the helper never echoes on its own,
// whatever it is told. What the remote echoes is the remote's.
//
// Remotes: OpenSSH's sshd (a shell loop on a pty, with and without
// `stty -echo`) and inetutils-telnetd, started per connection on a
// loopback listener with the same loop in place of login.
#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include "app/terminal/model/tests/controller_support.h"

extern char **environ;

using namespace vendrel;
using namespace vendrel::testing;
using Settings = QMap<QString, QString>;

namespace {

QString env(const char *name) { return qEnvironmentVariable(name); }

// The remote side: says READY once its terminal is set, then answers each
// line with its length, so "GOT 5" proves every echo of the line is in.
QByteArray loop(bool remoteEchoes) {
    QByteArray s = remoteEchoes ? "" : "stty -echo; ";
    return s + "echo READY; while read l; do echo \"GOT ${#l}\"; done";
}

constexpr QByteArrayView kMarker = "xyzzy";

// inetutils-telnetd in inetd mode on each accepted connection, running a
// program in place of login.
class TelnetdListener final : public QTcpServer {
public:
    explicit TelnetdListener(QString program) : program_(std::move(program)) {}
    ~TelnetdListener() override {
        for (pid_t pid : children_) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    QString failure;

protected:
    void incomingConnection(qintptr fd) override {
        const int sock = int(fd);
        // telnetd expects a blocking socket on its standard streams.
        ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) & ~O_NONBLOCK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int target : {0, 1, 2})
            posix_spawn_file_actions_adddup2(&actions, sock, target);
        const QByteArray exe = "/usr/sbin/telnetd", prog = program_.toLocal8Bit();
        char *argv[] = {const_cast<char *>(exe.constData()), const_cast<char *>("-h"),
                        const_cast<char *>("-E"), const_cast<char *>(prog.constData()), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, exe.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(sock);
        if (rc != 0)
            failure = QStringLiteral("telnetd did not start: %1").arg(rc);
        else
            children_.append(pid);
    }

private:
    QString program_;
    QList<pid_t> children_;
};

struct EchoCase {
    const char *localEcho; // nullptr: the key is absent (the catalogue's fallback "0")
    const char *localEdit;
};

// Every LocalEcho value, and absent, with every LocalEdit value.
QList<EchoCase> echoCases() {
    QList<EchoCase> out;
    for (const char *echo : {static_cast<const char *>(nullptr), "0", "1", "2"})
        for (const char *edit : {"0", "1", "2"})
            out.append(EchoCase{echo, edit});
    return out;
}

void answerHostKeys(Pane &p) {
    QObject::connect(p.c.get(), &TerminalController::hostKeyChanged, p.c.get(), [&p] {
        if (const auto req = p.c->hostKey())
            p.c->answerHostKey(*req, HostKeyDecision::connectOnce);
    });
}

// Opens a pane on `base`, types the marker line once and counts it in
// what the view got. The line goes out as one input (a typist faster than
// the round trip), so a local and a remote echo cannot interleave.
void typeAndCount(const Settings &base, bool remoteEchoes) {
    for (const EchoCase &c : echoCases()) {
        Settings s = base;
        if (c.localEcho)
            s.insert(QStringLiteral("LocalEcho"), QString::fromLatin1(c.localEcho));
        s.insert(QStringLiteral("LocalEdit"), QString::fromLatin1(c.localEdit));
        SCOPED_TRACE(::testing::Message() << "remote echoes " << remoteEchoes << ", LocalEcho "
                                        << (c.localEcho ? c.localEcho : "absent")
                                        << ", LocalEdit " << c.localEdit);
        Pane p(s);
        answerHostKeys(p);
        p.c->start();
        ASSERT_TRUE(p.c->session());
        // What the helper reports it would echo and edit: its own reading
        // of the value it was sent, or under auto the remote's wish. The
        // controller acts on none of it.
        std::optional<EchoEditEvent> reported;
        QObject::connect(p.c->session(), &SessionBackend::sessionEvent, p.c.get(),
                         [&](const SessionEvent &e) {
                             if (const auto *ee = e.get<EchoEditEvent>())
                                 reported = *ee;
                         });
        ASSERT_TRUE(waitUntil([&] { return p.view.fedBytes().contains("READY\r\n"); }, 60000))
            << p.view.fedBytes().toStdString();
        ASSERT_FALSE(p.view.fedBytes().contains(kMarker.toByteArray()));

        p.c->send(kMarker.toByteArray() + "\r");
        ASSERT_TRUE(waitUntil([&] { return p.view.fedBytes().contains("GOT 5\r\n"); }, 30000))
            << p.view.fedBytes().toStdString();
        const QByteArray all = p.view.fedBytes();
        const bool clientEchoes = c.localEcho && QByteArrayView(c.localEcho) == "1";
        EXPECT_EQ(all.count(kMarker), int(remoteEchoes) + int(clientEchoes)) << all.toStdString();
        // The line reached the remote once, whole (edited once, or not at all).
        EXPECT_EQ(all.count("GOT "), 1) << all.toStdString();
        EXPECT_TRUE(p.c->localEditBuffer().isEmpty());
        // The helper is told "force off" where the controller forces it on
        // (so it would not do it as well), "force off" for off and "auto"
        // for Auto; and both remotes want no local echo or editing (a pty;
        // telnetd's WILL ECHO and SGA). So it reports off for every value.
        ASSERT_TRUE(reported.has_value());
        EXPECT_EQ(*reported, (EchoEditEvent{false, false}));
        p.c->disconnect();
        ASSERT_TRUE(waitUntil([&] { return p.c->ended().has_value(); }, 30000));
    }
}

} // namespace

TEST(LocalEchoEnd, SshEchoingAndSilentRemote) {
    if (env("VN_SSHD_PORT").isEmpty())
        GTEST_SKIP() << "run under sshd_env.py";
    for (bool remoteEchoes : {true, false}) {
        const Settings s = {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                            {QStringLiteral("HostName"), env("VN_SSHD_HOST")},
                            {QStringLiteral("PortNumber"), env("VN_SSHD_PORT")},
                            {QStringLiteral("UserName"), env("VN_SSHD_USER")},
                            {QStringLiteral("PublicKeyFile"), env("VN_SSHD_NATIVE_KEY")},
                            {QStringLiteral("TryAgent"), QStringLiteral("0")},
                            {QStringLiteral("RemoteCommand"), QString::fromUtf8(loop(remoteEchoes))}};
        typeAndCount(s, remoteEchoes);
    }
}

TEST(LocalEchoEnd, TelnetdEchoingAndSilentRemote) {
    if (!QFile::exists(QStringLiteral("/usr/sbin/telnetd")))
        GTEST_SKIP() << "inetutils-telnetd is needed";
    for (bool remoteEchoes : {true, false}) {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("remote.sh"));
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + loop(remoteEchoes) + "\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        TelnetdListener telnetd(program);
        ASSERT_TRUE(telnetd.listen(QHostAddress::LocalHost, 0));
        const Settings s = {{QStringLiteral("Protocol"), QStringLiteral("telnet")},
                            {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("PortNumber"), QString::number(telnetd.serverPort())}};
        typeAndCount(s, remoteEchoes);
        EXPECT_TRUE(telnetd.failure.isEmpty()) << telnetd.failure.toStdString();
    }
}
