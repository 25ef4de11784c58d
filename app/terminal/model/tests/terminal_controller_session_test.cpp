// The terminal controller over real backends: a local /bin/sh on a pty,
// the built vendrel-session against OpenSSH's sshd on loopback, and the
// scripted helper (tests/support) standing in for vendrel-session where a
// server cannot be made to answer as needed.
#include <gtest/gtest.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "app/terminal/model/tests/controller_support.h"
#include "core/client/session_process.h"

using namespace vendrel;
using namespace vendrel::testing;
using Settings = QMap<QString, QString>;

namespace {

// An unset variable reads as an empty string, which is what NEED_SSHD tests for.
QString env(const char *name) { return qEnvironmentVariable(name); }

// Entries in extra replace the defaults under the same key, because insert overwrites.
Settings localShell(Settings extra = {}) {
    Settings s = {{QStringLiteral("Protocol"), QStringLiteral("local")},
                  {QStringLiteral("Vendrel.Shell"), QStringLiteral("/bin/sh")}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

// A helper folder whose vendrel-session is the scripted helper, playing
// `steps` (JSON) and logging the frames it reads.
struct ScriptedHelperDir {
    // The helper is found and configured through this process's environment, so build this object
    // before the pane starts and keep just one alive at a time. The script is closed, and so
    // flushed, before a helper can read it.
    explicit ScriptedHelperDir(const QByteArray &steps) {
        QFile::link(QStringLiteral(VN_SOURCE_DIR "/tests/support/scripted_helper.py"),
                    dir.filePath(QStringLiteral("vendrel-session")));
        QFile f(dir.filePath(QStringLiteral("script.json")));
        f.open(QIODevice::WriteOnly);
        f.write(steps);
        f.close();
        saved = qgetenv("VENDREL_HELPER_DIR");
        qputenv("VENDREL_HELPER_DIR", dir.path().toUtf8());
        qputenv("VN_SCRIPT", dir.filePath(QStringLiteral("script.json")).toUtf8());
        qputenv("VN_SCRIPT_LOG", logPath().toUtf8());
    }
    // Puts the helper folder back, so that later tests in the same process do not start the
    // scripted helper by mistake.
    ~ScriptedHelperDir() {
        qputenv("VENDREL_HELPER_DIR", saved);
        qunsetenv("VN_SCRIPT");
        qunsetenv("VN_SCRIPT_LOG");
    }
    QString logPath() const { return dir.filePath(QStringLiteral("frames.jsonl")); }
    QList<QJsonObject> frames() const { return readFrameLog(logPath()); }
    // Reads the log afresh on each call, so it can be polled while the helper is still writing. A
    // missing file gives an empty list, and a half-written line parses to an empty object whose
    // type reads as 0, so it matches no real frame type asked for here.
    QList<QJsonObject> framesOfType(int type) const {
        QList<QJsonObject> out;
        for (const QJsonObject &o : frames())
            if (o.value(QStringLiteral("type")).toInt() == type)
                out.append(o);
        return out;
    }

    QTemporaryDir dir;
    QByteArray saved;
};

} // namespace

// -- local shell --------------------------------------------------------------

TEST(LocalShellPane, EnvironmentStartFolderStartupCommandAndCleanExit) {
    QTemporaryDir start;
    // The arithmetic tells result from echo: the terminal may show the typed command, but READY-42
    // appears only once the shell has evaluated it.
    Pane p(localShell({{QStringLiteral("Vendrel.StartDir"), start.path()},
                       {QStringLiteral("Vendrel.StartupCommand"),
                        QStringLiteral("echo READY-$((6*7))")}}));
    p.c->start();
    ASSERT_TRUE(p.c->session());
    EXPECT_TRUE(p.c->isLocal());
    EXPECT_FALSE(p.c->isWatchdogArmed());
    ASSERT_TRUE(waitUntil([&] { return p.view.fedBytes().contains("READY-42"); }))
        << p.view.fedBytes().toStdString();
    // env runs before the DIR line is printed, so once that line has arrived the whole environment
    // listing is in the view as well.
    p.c->sendText(QStringLiteral("env; echo DIR=$(pwd)"), true);
    // The whole line: output may arrive cut anywhere.
    const QByteArray dirLine = "DIR=" + QDir(start.path()).canonicalPath().toUtf8() + "\r\n";
    ASSERT_TRUE(waitUntil([&] { return p.view.fedBytes().contains(dirLine); }))
        << p.view.fedBytes().toStdString();
    const QByteArray all = p.view.fedBytes();
    EXPECT_TRUE(all.contains("TERM=xterm-256color"));
    EXPECT_TRUE(all.contains("COLORTERM=truecolor"));
    EXPECT_TRUE(all.contains("TERM_PROGRAM=Vendrel"));
    EXPECT_TRUE(all.contains("TERM_PROGRAM_VERSION="));
    p.c->sendText(QStringLiteral("exit 0"), true);
    // A clean exit of a local shell asks for the window to close; the pane counts those requests.
    ASSERT_TRUE(waitUntil([&] { return p.closes == 1; }));
    EXPECT_EQ(p.c->ended(), (SessionEnd{0, QString()}));
    EXPECT_TRUE(p.c->closedOnExit());
}

TEST(LocalShellPane, KilledShellStaysOpenWithoutReconnect) {
    Pane p(localShell());
    p.c->start();
    // $$ is the shell's own process id, so the shell dies by signal and cannot report a clean
    // exit. The pane must then stay open and show an error, but a local shell is not treated as a
    // lost connection.
    p.c->sendText(QStringLiteral("kill -9 $$"), true);
    ASSERT_TRUE(waitUntil([&] { return p.c->ended().has_value(); }));
    EXPECT_NE(p.c->ended()->exitCode, 0);
    EXPECT_FALSE(p.c->ended()->error.isEmpty());
    EXPECT_EQ(p.closes, 0);
    EXPECT_FALSE(p.c->reconnectCountdown());
    EXPECT_FALSE(p.view.fedBytes().contains("connection lost"));
    EXPECT_FALSE(p.c->isWatchdogArmed());
}

// -- scripted helper (the real frame protocol) ---------------------------------

TEST(ScriptedHelperPane, OpenFrameAndChangedSettingsOnly) {
    ScriptedHelperDir helper(R"([["output", "$ "], ["hold"]])");
    // The entries probe different rules: HostName must be sent, ProxyPassword and the
    // Vendrel.StartupCommand entry must not, and the last two are there to be removed later.
    // TermWidth and TermHeight are absent because the controller adds them from the 80 by 24 view.
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("HostName"), QStringLiteral("example")},
            {QStringLiteral("Vendrel.StartupCommand"), QStringLiteral("")},
            {QStringLiteral("ProxyPassword"), QStringLiteral("not-sent")},
            {QStringLiteral("ScrollbackLines"), QStringLiteral("5000")},
            {QStringLiteral("NoSuchCatalogueKey"), QStringLiteral("x")}});
    p.c->start();
    ASSERT_TRUE(waitUntil([&] { return p.view.fedBytes().contains("$ "); }));
    // Output in the view does not prove that the log is readable yet, since another process writes
    // it; hence a second wait.
    ASSERT_TRUE(waitUntil([&] { return !helper.framesOfType(1).isEmpty(); }));
    const QJsonObject open = helper.framesOfType(1)[0].value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(open.value(QStringLiteral("HostName")).toString(), QStringLiteral("example"));
    EXPECT_EQ(open.value(QStringLiteral("TermWidth")).toString(), QStringLiteral("80"));
    EXPECT_EQ(open.value(QStringLiteral("TermHeight")).toString(), QStringLiteral("24"));
    EXPECT_FALSE(open.contains(QStringLiteral("ProxyPassword")));
    EXPECT_FALSE(open.contains(QStringLiteral("Vendrel.StartupCommand")));

    // Change one value, remove one with a catalogue fallback and one without.
    p.c->applySettings({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                        {QStringLiteral("HostName"), QStringLiteral("other")}});
    ASSERT_TRUE(waitUntil([&] { return !helper.framesOfType(9).isEmpty(); }));
    const QJsonObject change =
        helper.framesOfType(9)[0].value(QStringLiteral("settings")).toObject();
    QStringList expected = {QStringLiteral("HostName")};
    // The expectation follows the catalogue: if the fallback were 5000 itself, the value would not
    // change and the key would not be in the frame.
    const auto fallback = SettingCategory::fallback(QStringLiteral("ScrollbackLines"));
    if (fallback && *fallback != QLatin1String("5000"))
        expected.append(QStringLiteral("ScrollbackLines"));
    // QJsonObject returns its keys sorted, so the expected list must be sorted as well.
    expected.sort();
    EXPECT_EQ(change.keys(), expected);
    EXPECT_EQ(change.value(QStringLiteral("HostName")).toString(), QStringLiteral("other"));
    if (fallback) {
        EXPECT_EQ(p.c->settings().value(QStringLiteral("ScrollbackLines")), *fallback);
    }
    EXPECT_FALSE(p.c->settings().contains(QStringLiteral("NoSuchCatalogueKey")));
    // No change, no frame.
    p.c->applySettings(p.c->settings());
    p.c->disconnect();
    ASSERT_TRUE(waitUntil([&] { return p.c->ended().has_value(); }));
    // Counted after the session has ended, which gives a wrongly sent second frame time to show up
    // in the log.
    EXPECT_EQ(helper.framesOfType(9).size(), 1);
    EXPECT_EQ(p.c->ended(), (SessionEnd{-1, QStringLiteral("Disconnected")}));
}

// Covers three ends that must count as lost: an exit code of 2147483647 without text, a fatal
// error followed by exit code 0, and a helper that dies after a fatal error without an exit frame.
// In the last case the controller supplies -1 and keeps the fatal text as the error.
TEST(ScriptedHelperPane, LostRawSocketAndFatalCleanExitReconnectWithoutClosing) {
    struct Case {
        const char *script;
        SessionEnd end;
    } cases[] = {
        {R"([["exit", 2147483647, ""]])", {2147483647, QString()}},
        {R"([["fatal", "Server unexpectedly closed network connection"], ["exit", 0, "Server unexpectedly closed network connection"]])",
         {0, QStringLiteral("Server unexpectedly closed network connection")}},
        {R"([["fatal", "Network error"], ["die"]])", {-1, QStringLiteral("Network error")}},
    };
    for (const Case &c : cases) {
        ScriptedHelperDir helper(c.script);
        // With a step of 60 seconds the countdown stays at its first value, so the check for 3
        // cannot race with a tick.
        Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, nullptr,
               [](TerminalTiming &t) { t.countdownStep = std::chrono::seconds(60); });
        p.c->start();
        ASSERT_TRUE(waitUntil([&] { return p.c->reconnectCountdown().has_value(); }))
            << c.script;
        EXPECT_EQ(p.c->ended(), c.end);
        EXPECT_EQ(p.closes, 0);
        EXPECT_EQ(p.c->reconnectCountdown(), 3);
        // The countdown can be visible before the old session is released, so the release gets its
        // own wait.
        ASSERT_TRUE(waitUntil([&] { return !p.c->session(); }));
        // The marker must appear once, even when a fatal error and an exit both report the same
        // loss.
        EXPECT_EQ(p.view.fedBytes().count("\r\n--- connection lost ---\r\n"), 1);
    }
}

// -- vendrel-session against sshd -----------------------------------------------

namespace {

// Logs in with the key file named by the environment. The agent is turned off so that keys loaded
// on the developer's machine cannot affect the result.
Settings sshSettings(const QString &command) {
    return {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("HostName"), env("VN_SSHD_HOST")},
            {QStringLiteral("PortNumber"), env("VN_SSHD_PORT")},
            {QStringLiteral("UserName"), env("VN_SSHD_USER")},
            {QStringLiteral("PublicKeyFile"), env("VN_SSHD_NATIVE_KEY")},
            {QStringLiteral("TryAgent"), QStringLiteral("0")},
            {QStringLiteral("RemoteCommand"), command}};
}

// Every host-key check is answered "connect once".
void answerHostKeys(Pane &p) {
    // The controller is also the context object, so the connection ends with it; the pane must
    // outlive both. The handler stays connected across reconnects, so a later run's host key is
    // answered too. The request is checked first, because a change signal need not mean that one
    // is open.
    QObject::connect(p.c.get(), &TerminalController::hostKeyChanged, p.c.get(), [&p] {
        if (const auto req = p.c->hostKey())
            p.c->answerHostKey(*req, HostKeyDecision::connectOnce);
    });
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave the helper and let the test go on.
#define NEED_SSHD()                                                                     \
    if (env("VN_SSHD_PORT").isEmpty())                                                  \
    GTEST_SKIP() << "run under sshd_env.py"

} // namespace

TEST(SshPane, ExitCodeStaysOpen) {
    NEED_SSHD();
    // The remote shell computes 42, so "hi-42" proves that the command ran. Exit code 3 is an
    // ordinary end, not a loss: the pane stays open and no countdown starts.
    Pane p(sshSettings(QStringLiteral("echo hi-$((6*7)); exit 3")));
    answerHostKeys(p);
    p.c->start();
    EXPECT_TRUE(p.c->isWatchdogArmed());
    ASSERT_TRUE(waitUntil([&] { return p.c->ended().has_value(); }, 60000));
    EXPECT_EQ(p.c->ended(), (SessionEnd{3, QString()}));
    EXPECT_TRUE(p.view.fedBytes().contains("hi-42"));
    EXPECT_EQ(p.closes, 0);
    EXPECT_FALSE(p.c->reconnectCountdown());
    EXPECT_FALSE(p.c->isWatchdogArmed());
}

TEST(SshPane, LostConnectionCountsDownAndReconnectsKeepingTheScreen) {
    NEED_SSHD();
    // $PPID is the sshd process serving this session, so killing it drops the connection from the
    // server's side. exec replaces the shell with sleep, which keeps the session open. With 10 ms
    // steps the countdowns 3, 5, 10, 15 and 30 take 63 steps, about 0.63 seconds.
    Pane p(sshSettings(QStringLiteral("echo SSHD-PID=$PPID; exec sleep 600")), nullptr,
           [](TerminalTiming &t) { t.countdownStep = std::chrono::milliseconds(10); });
    answerHostKeys(p);
    p.c->start();
    const QRegularExpression pidLine(QStringLiteral("SSHD-PID=(\\d+)"));
    // Scans everything fed so far, including earlier runs, so the number of ids tells how many
    // runs have started and the last id belongs to the current one.
    auto pids = [&] {
        QStringList out;
        auto it = pidLine.globalMatch(QString::fromUtf8(p.view.fedBytes()));
        while (it.hasNext())
            out.append(it.next().captured(1));
        return out;
    };
    // Six drops: five short runs, then one that held over 10 s.
    QList<int> countdowns;
    for (int run = 0; run < 6; ++run) {
        ASSERT_TRUE(waitUntil([&] { return pids().size() == run + 1; }, 60000))
            << run << " " << p.view.fedBytes().toStdString();
        EXPECT_FALSE(p.c->ended());
        // Moves the controller's clock 11 seconds ahead instead of waiting. The last run then
        // counts as one that held, and the delay falls back from 30 to 3.
        if (run == 5)
            p.clock.advance(std::chrono::seconds(11));
        ::kill(pid_t(pids().last().toInt()), SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return p.c->reconnectCountdown().has_value(); }, 30000));
        countdowns.append(*p.c->reconnectCountdown());
        ASSERT_TRUE(p.c->ended());
        EXPECT_TRUE(TerminalController::looksLost(*p.c->ended()));
        EXPECT_EQ(p.view.fedBytes().count("\r\n--- connection lost ---\r\n"), run + 1);
    }
    EXPECT_EQ(countdowns, (QList<int>{3, 5, 10, 15, 30, 3}));
    // The countdown runs out and a new run starts on the same screen.
    ASSERT_TRUE(waitUntil([&] { return pids().size() == 7; }, 60000));
    // An automatic reconnect must leave the screen alone, unlike restart(), so the old output and
    // the marker are still there.
    EXPECT_EQ(p.view.resets, 0);
    EXPECT_TRUE(p.screen().contains(QStringLiteral("connection lost")));
    // Disconnecting on purpose ends the session as well, but it must not start a countdown.
    p.c->disconnect();
    ASSERT_TRUE(waitUntil([&] { return p.c->ended().has_value(); }, 30000));
    EXPECT_FALSE(p.c->reconnectCountdown());
}

TEST(SshPane, RestartResetsTheScreenWithoutCountdown) {
    NEED_SSHD();
    Pane p(sshSettings(QStringLiteral("echo RUN; exec sleep 600")));
    answerHostKeys(p);
    p.c->start();
    ASSERT_TRUE(waitUntil([&] { return p.view.fedBytes().contains("RUN"); }, 60000));
    p.c->restart();
    EXPECT_EQ(p.view.resets, 1);
    EXPECT_FALSE(p.c->reconnectCountdown());
    // The view's record of fed bytes outlasts the reset, so a count of two means that the first
    // run's output is still recorded and the new session has printed its own.
    ASSERT_TRUE(waitUntil([&] { return p.view.fedBytes().count("RUN") == 2; }, 60000));
    EXPECT_FALSE(p.c->ended());
    EXPECT_FALSE(p.c->reconnectCountdown());
}

TEST(SshPane, WatchdogEndsAServerThatNeverAnswers) {
    // A listener that accepts and never says a word.
    QTcpServer silent;
    // Port 0 lets the system pick a free port. Listening must start before the settings are built,
    // because they read the chosen port.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // Accepted sockets are kept open without a reply; closing them would end the session for a
        // different reason than the watchdog.
        while (QTcpSocket *s = silent.nextPendingConnection())
            held.append(s);
    });
    Settings s = {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                  {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                  {QStringLiteral("PortNumber"), QString::number(silent.serverPort())},
                  {QStringLiteral("UserName"), QStringLiteral("nobody")},
                  {QStringLiteral("TryAgent"), QStringLiteral("0")}};
    Pane p(s, nullptr, [](TerminalTiming &t) {
        t.connectWatchdog = std::chrono::milliseconds(400);
        t.countdownStep = std::chrono::seconds(60);
    });
    p.c->start();
    ASSERT_TRUE(waitUntil([&] { return p.c->ended().has_value(); }, 30000));
    EXPECT_EQ(p.c->ended()->exitCode, -1);
    // Proves that the connection was accepted, so the end came from the server's silence and not
    // from a refused connection.
    EXPECT_FALSE(held.isEmpty());
    // Lost, so the countdown starts (the helper never spoke).
    EXPECT_EQ(p.c->reconnectCountdown(), 3);
}

TEST(ScriptedHelperPane, ClosingFromTheCloseCallbackIsSafe) {
    ScriptedHelperDir helper(R"([["output", "bye"], ["exit", 0, ""]])");
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}});
    bool closed = false;
    p.c->closeWindow = [&] {
        // The flag is set before the reset, because destroying the controller can also destroy
        // this lambda and its captures. The controller is still on the call stack at this point,
        // so it must not touch its own members once the callback returns.
        closed = true;
        p.c.reset(); // as a registry dropping the connection at once
    };
    p.c->start();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(p.view.fedBytes().contains("bye"));
    // The condition is never met on purpose: this just runs the event loop for 100 ms, so that
    // late events from the helper would reach a destroyed controller if they were still connected
    // to it.
    waitUntil([] { return false; }, 100); // the helper's end arrives for no one
}
