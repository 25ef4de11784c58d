// The jump-host session files as the real vendrel-session reads them: the
// library writes them under $XDG_DATA_HOME/Vendrel/zarvo/sessions (the
// helper's ZARVODIR), and a connection opened with the library's
// effective settings goes through the second sshd to the first.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "app/library/model/tests/library_fixture.h"
#include "core/client/tests/peers.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

// What the peers script reports on its first line of output. If skip is not empty, it gives the
// reason why the tests cannot run here.
struct JumpPeers {
    int targetPort = 0;
    int jumpPort = 0;
    QString targetKey;
    QString hopKey;
    QString user;
    QString skip;
};

// Starts the peers once for the whole test program and keeps them running until its end. They talk
// over pipes: the script prints one JSON object when ready, then answers a "log" line with one
// JSON string.
class JumpPeersEnvironment : public ::testing::Environment {
public:
    // Valid once SetUp() has run, since that sets the instance.
    static const JumpPeers &peers() { return instance_->peers_; }

    // The jump host's sshd log so far.
    static QString jumpLog() {
        QProcess &p = *instance_->proc_;
        p.write("log\n");
        // One deadline covers the whole wait, because a wake-up may bring just part of a line.
        QDeadlineTimer deadline(30000);
        while (!p.canReadLine() && !deadline.hasExpired())
            p.waitForReadyRead(int(deadline.remainingTime()));
        // QJsonDocument wants an array or object at the top, so the bare string is wrapped in
        // brackets. After a timeout the array is empty and the log reads as an empty string.
        return QJsonDocument::fromJson("[" + p.readLine() + "]").array().at(0).toString();
    }

    void SetUp() override {
        instance_ = this;
        proc_ = std::make_unique<QProcess>();
        // Sends the script's error output to the test's own, which leaves standard output to the
        // JSON lines.
        proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -u Python does not buffer its output, so the line arrives as soon as it is printed.
        proc_->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-u"), QStringLiteral(VN_SOURCE_DIR "/app/library/model/tests/jump_peers.py")});
        ASSERT_TRUE(proc_->waitForStarted(30000));
        QDeadlineTimer deadline(90000);
        while (!proc_->canReadLine() && !deadline.hasExpired())
            proc_->waitForReadyRead(int(deadline.remainingTime()));
        const QJsonObject o = QJsonDocument::fromJson(proc_->readLine()).object();
        // A timeout or a line that is not a JSON object ends up here, as an empty object.
        ASSERT_FALSE(o.isEmpty()) << "the peers did not start";
        peers_.targetPort = o.value(QStringLiteral("target_port")).toInt();
        peers_.jumpPort = o.value(QStringLiteral("jump_port")).toInt();
        peers_.targetKey = o.value(QStringLiteral("target_key")).toString();
        peers_.hopKey = o.value(QStringLiteral("hop_key")).toString();
        peers_.user = o.value(QStringLiteral("user")).toString();
        peers_.skip = o.value(QStringLiteral("no_sshd")).toString();
    }

    void TearDown() override {
        if (!proc_)
            return;
        // The end of its input is the script's signal to finish; it is killed if it has not done
        // so within a minute.
        proc_->closeWriteChannel();
        if (!proc_->waitForFinished(60000))
            proc_->kill();
    }

private:
    static inline JumpPeersEnvironment *instance_ = nullptr;
    std::unique_ptr<QProcess> proc_;
    JumpPeers peers_;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership, so
// nothing here deletes the environment.
const auto *const registered = ::testing::AddGlobalTestEnvironment(new JumpPeersEnvironment);

const QString kJump = QStringLiteral("Vendrel.JumpSession");

class JumpThroughHelper : public LibraryFixture {
protected:
    void SetUp() override {
        // Skips before the library is opened. TearDown() still runs and copes with a library that
        // was never made.
        if (!JumpPeersEnvironment::peers().skip.isEmpty())
            GTEST_SKIP() << JumpPeersEnvironment::peers().skip.toStdString();
        LibraryFixture::SetUp();
        SessionLibrary &l = open();
        // Defaults reach both the hop (through its file) and the target.
        l.saveDefaults({{qs("TryAgent"), qs("0")}, {qs("UserName"), JumpPeersEnvironment::peers().user}});
    }

    // Saves a hop that points at the second sshd. The extra settings go in last, so they replace
    // those set here.
    SavedSession hop(SettingsMap extra = {}) {
        const JumpPeers &p = JumpPeersEnvironment::peers();
        SettingsMap s{{qs("HostName"), qs("127.0.0.1")},
                      {qs("PortNumber"), QString::number(p.jumpPort)},
                      {qs("PublicKeyFile"), p.hopKey}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            s.insert(it.key(), it.value());
        return lib->save(make("hop", s));
    }

    // Saves a session for the first sshd that jumps through the given UUID text, which may belong
    // to no session. The remote shell has to work out 6*7, so "via-jump-42" in the output comes
    // from a command that ran, not from an echo of its text.
    SavedSession target(const QString &jump) {
        const JumpPeers &p = JumpPeersEnvironment::peers();
        return lib->save(make("target", {{qs("HostName"), qs("127.0.0.1")},
                                         {qs("PortNumber"), QString::number(p.targetPort)},
                                         {qs("PublicKeyFile"), p.targetKey},
                                         {qs("NoPTY"), qs("1")},
                                         {qs("RemoteCommand"), qs("echo via-jump-$((6*7))")},
                                         // The target is on loopback too; it must not be reached directly.
                                         {qs("ProxyLocalhost"), qs("1")},
                                         {kJump, jump}}));
    }

    // Starts the helper with the session's settings as the terminal sends
    // them (effective, jump host applied, helper keys only).
    std::unique_ptr<Session> connect(const SavedSession &s) {
        auto session = std::make_unique<Session>();
        // The session is handed back even without a process; the tests check for that before they
        // go on.
        if (session->process)
            session->process->sendOpen(SavedSession::helperSettings(lib->effectiveSettings(s)));
        return session;
    }

    // Joins the messages of fatal events and the errors of exit events, since the reason for an
    // end may arrive as either.
    static QString endText(const Session &s) {
        QStringList texts;
        for (const auto &f : s.rec.all<FatalEvent>())
            texts << f.message;
        for (const auto &e : s.rec.all<ExitEvent>())
            texts << e.error;
        return texts.join(qs("\n"));
    }
};

TEST_F(JumpThroughHelper, LogsInToTheHopWithTheKeyItsFileNames) {
    const SavedSession j = hop();
    const SavedSession t = target(j.idText());
    ASSERT_TRUE(QFile::exists(jumpPath(j.id)));
    // The line breaks at both ends make this match a whole line, not part of a longer path.
    EXPECT_TRUE(read(jumpPath(j.id)).contains("\nVendrel.PublicKeyFile=" + JumpPeersEnvironment::peers().hopKey.toUtf8() + "\n"));
    EXPECT_FALSE(lib->lastError());

    auto s = connect(t);
    ASSERT_TRUE(s->process);
    ASSERT_TRUE(s->waitFinished(60000)) << s->log();
    EXPECT_TRUE(s->rec.output().contains("via-jump-42")) << s->log();
    const auto exits = s->rec.all<ExitEvent>();
    ASSERT_EQ(exits.size(), 1u) << s->log();
    EXPECT_EQ(exits[0].code, 0) << s->log();
    // The hop's host key is asked about first, then the target's.
    QList<quint32> ports;
    for (const auto &h : s->rec.all<HostKeyEvent>())
        ports << h.request.port;
    // Two questions in this order show that the connection went through the hop and that the
    // target was reached after it.
    EXPECT_EQ(ports, (QList<quint32>{quint32(JumpPeersEnvironment::peers().jumpPort),
                                     quint32(JumpPeersEnvironment::peers().targetPort)}));
    // No prompt means that both logins were done by key.
    EXPECT_TRUE(s->rec.all<PromptEvent>().empty());
    // The hop's own log confirms the login from the other side.
    EXPECT_TRUE(JumpPeersEnvironment::jumpLog().contains(qs("Accepted publickey for ") + JumpPeersEnvironment::peers().user));
}

TEST_F(JumpThroughHelper, WithoutTheHopsKeyTheHopAsksForAPassword) {
    // The same hop with its key named nowhere: the helper has no other key
    // for it, so the key file above is what let it in.
    const SavedSession j = hop({{qs("PublicKeyFile"), qs("")}});
    // An empty value must leave the key out of the file altogether.
    EXPECT_FALSE(read(jumpPath(j.id)).contains("PublicKeyFile"));
    const SavedSession t = target(j.idText());
    auto s = connect(t);
    ASSERT_TRUE(s->process);
    // Waits up to a minute for the first prompt; the next line is what checks that it came.
    s->waitFor<PromptEvent>(0, 60000);
    EXPECT_FALSE(s->rec.all<PromptEvent>().empty()) << s->log();
    EXPECT_FALSE(s->rec.output().contains("via-jump-42"));
    // The helper is still waiting for a password and would not end by itself.
    s->process->terminate();
}

TEST_F(JumpThroughHelper, ATelnetHopOrAMissingFileEndsTheConnection) {
    const SavedSession telnet = hop({{qs("Protocol"), qs("telnet")}});
    // A valid UUID that no session has: the proxy is pointed at its file name, but no file is ever
    // written.
    const QUuid missing = QUuid::createUuid();
    struct Case {
        QString jump;
        QString error;
    } cases[] = {
        {telnet.idText(), qs("saved session '%1' is not an SSH session").arg(SessionLibrary::jumpFileName(telnet.id))},
        {uuidText(missing), qs("Jump host session \"%1\" not found").arg(SessionLibrary::jumpFileName(missing))},
    };
    for (const Case &c : cases) {
        auto s = connect(target(c.jump));
        ASSERT_TRUE(s->process);
        ASSERT_TRUE(s->waitFinished(60000)) << s->log();
        EXPECT_TRUE(endText(*s).contains(c.error)) << endText(*s).toStdString() << "\n" << s->log();
        // Both attempts must end before a host key is asked about, so neither falls back to
        // reaching the target directly.
        EXPECT_EQ(s->hostKeys, 0);
    }
    EXPECT_FALSE(QFile::exists(jumpPath(missing)));
}

} // namespace
