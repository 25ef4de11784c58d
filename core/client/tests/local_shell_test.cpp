// LocalShellProcess on real pseudo-terminals: /bin/sh (dash), bash, and a
// probe program that reports what it was started with.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "core/base/helper_lookup.h"
#include "core/client/child_reaper.h"
#include "core/client/local_shell_process.h"
#include "core/client/tests/process_support.h"

using namespace vendrel;
using vendrel::test::waitUntil;

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kProbe = QStringLiteral(VN_LOCAL_SHELL_PROBE);
// Set by runChildTest() for a rerun of this binary; the value picks the part a test plays there.
// In the normal run it is unset.
const char *const kChildVariable = "VN_LOCAL_SHELL_CHILD";

struct Recorder {
    std::vector<SessionEvent> events;
    int finishedCount = 0;
    bool eventAfterFinish = false;
    // Bytes received when the exit event came, or -1 before that. If it equals the final size of
    // `out`, no output followed the exit.
    qsizetype outputAtExit = -1;
    QByteArray out;

    // The lambdas keep `this`, so the Recorder must stay at its address after this call;
    // startShell() puts it in a Shell on the heap. `p` is also the context object, so the
    // connections end with it.
    void attach(LocalShellProcess *p) {
        QObject::connect(p, &SessionBackend::sessionEvent, p, [this](const SessionEvent &e) {
            if (finishedCount)
                eventAfterFinish = true;
            if (const auto *o = e.get<OutputEvent>())
                out += o->data;
            if (e.is<ExitEvent>())
                outputAtExit = out.size();
            events.push_back(e);
        });
        QObject::connect(p, &SessionBackend::finished, p, [this] { ++finishedCount; });
    }

    std::vector<ExitEvent> exits() const {
        std::vector<ExitEvent> v;
        for (const SessionEvent &e : events)
            if (const auto *x = e.get<ExitEvent>())
                v.push_back(*x);
        return v;
    }

    // Every event but the last is output, and the last is `want`.
    void expectEndedWith(const ExitEvent &want) const {
        EXPECT_EQ(finishedCount, 1);
        EXPECT_FALSE(eventAfterFinish);
        // The checks below call events.back(), which needs at least one event.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), SessionEvent(want)) << describe(events.back()).toStdString();
        // Leaves out the last event: with three events `i` takes 0 and 1, and the exit at 2 was
        // checked above.
        for (std::size_t i = 0; i + 1 < events.size(); ++i)
            EXPECT_TRUE(events[i].is<OutputEvent>()) << describe(events[i]).toStdString();
    }

    void expectOutputEventsWellFormed() const {
        for (const SessionEvent &e : events)
            if (const auto *o = e.get<OutputEvent>()) {
                EXPECT_GE(o->data.size(), 1);
                // With this limit, 1048576 bytes must arrive in at least 16 events.
                EXPECT_LE(o->data.size(), 65536);
                // The shell's descriptors 1 and 2 are the same terminal, so its output cannot be
                // told apart.
                EXPECT_FALSE(o->isStderr);
            }
    }
};

struct Shell {
    std::unique_ptr<LocalShellProcess> process;
    Recorder rec;

    // Searches everything received so far, the terminal's echo of typed commands included. A
    // marker must therefore be typed differently from how it prints: `echo S1""S2` is echoed with
    // the quotes but prints S1S2.
    bool waitOutput(const QByteArray &needle, int ms = 30000) {
        return waitUntil([&] { return rec.out.contains(needle); }, ms);
    }
    bool waitFinished(int ms = 30000) {
        // Tests for more than zero, not for one, so a second finished signal does not cause a
        // timeout here; expectEndedWith() reports it.
        return waitUntil([&] { return rec.finishedCount > 0; }, ms);
    }
};

// A small fixed set, so that apart from HOME the shells do not depend on the variables of the test
// run.
QMap<QString, QString> shellEnvironment() {
    return {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
            {QStringLiteral("HOME"), QDir::homePath()},
            {QStringLiteral("TERM"), QStringLiteral("dumb")}};
}

// A failed start is recorded as a test failure and gives null, so callers assert on the pointer
// before they use it. A path that cannot be executed is no such failure: the start succeeds and
// the shell ends with status 127.
std::unique_ptr<Shell> startShell(const QString &path,
                                  const QMap<QString, QString> &env = shellEnvironment(),
                                  const QString &folder = QString(), qint64 columns = 80,
                                  qint64 rows = 24) {
    auto shell = std::make_unique<Shell>();
    auto r = LocalShellProcess::start(path, folder, columns, rows, env);
    EXPECT_FALSE(r.error.has_value()) << (r.error ? r.error->description().toStdString() : "");
    if (!r.process)
        return nullptr;
    shell->process = std::move(r.process);
    // Connected only after start() has returned, so the tests rely on events coming later, from
    // the event loop that waitUntil() runs.
    shell->rec.attach(shell->process.get());
    return shell;
}

// The probe's report, key to values in order, "\r" of the pty removed.
std::multimap<QString, QString> parseReport(const QByteArray &output) {
    // A multimap, because keys such as "env" and "fd" repeat; entries with equal keys keep the
    // order in which they were inserted.
    std::multimap<QString, QString> report;
    for (QByteArray line : output.split('\n')) {
        line = line.trimmed();
        // What the probe prints after its report, such as "ready", is left out.
        if (line == "end")
            break;
        // Only the first space separates: "env B=two words" gives the key "env" and the value
        // "B=two words".
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            report.emplace(QString::fromLocal8Bit(line.left(space)),
                           QString::fromLocal8Bit(line.mid(space + 1)));
        else if (!line.isEmpty())
            report.emplace(QString::fromLocal8Bit(line), QString());
    }
    return report;
}

QStringList values(const std::multimap<QString, QString> &report, const QString &key) {
    QStringList v;
    auto [b, e] = report.equal_range(key);
    for (auto it = b; it != e; ++it)
        v.append(it->second);
    return v;
}

// Every child of this process, zombies included, over all its threads.
QStringList ownChildren() {
    // The kernel lists children under the thread that created them, so every task directory is
    // read. A thread that ends before its file is opened is passed over.
    QStringList children;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/children")));
        if (f.open(QIODevice::ReadOnly))
            children += QString::fromLatin1(f.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return children;
}

// A pidfd stays bound to one process even if the pid is used again, and it polls readable once
// that process has ended. The tests use it to see whether a process is still alive.
int pidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// Runs this test binary again with one test and `mode` in the child
// variable, optionally under `wrapper`; returns its exit code and output.
std::pair<int, QByteArray> runChildTest(const QString &test, const QString &mode,
                                        const QStringList &wrapper = {}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildVariable), mode);
    child.setProcessEnvironment(env);
    // Standard error goes into the same text, so a message from the wrapper shows up in the
    // failure output too.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = wrapper;
    args << QCoreApplication::applicationFilePath()
         << QStringLiteral("--gtest_filter=") + test;
    // With a wrapper its first word becomes the program and the test binary one of the arguments;
    // without one the test binary is started itself. start() takes the list by reference, so it
    // sees it without the first item in whatever order the arguments are evaluated.
    child.start(args.takeFirst(), args);
    if (!child.waitForFinished(120000))
        child.kill();
    // Collects the child after a kill; if it has already finished, this returns at once.
    child.waitForFinished();
    // A crash or the kill after two minutes gives -1, which no normal exit code can equal.
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, child.readAll()};
}

// The locals of a test body are destroyed before TearDown runs, so by then each Shell has let go
// of its process.
class LocalShell : public ::testing::Test {
protected:
    void TearDown() override {
        // Released shells go to the reaper; nothing may stay unreaped.
        EXPECT_TRUE(waitUntil([] { return adoptedChildCount() == 0 && ownChildren().isEmpty(); }))
            << ownChildren().join(QLatin1Char(' ')).toStdString();
    }
};

} // namespace

// -- what the shell starts with ------------------------------------------------

TEST_F(LocalShell, ProbeSeesExactlyWhatItIsGiven) {
    const QString dir = QDir(test::testState()).filePath(QStringLiteral("probe-start"));
    QDir().mkpath(dir + QStringLiteral("/folder"));
    // A shell's name comes from its path, which is executed without a
    // PATH search: "fish" here is a link to the probe.
    const QString fish = dir + QStringLiteral("/fish");
    QFile::remove(fish);
    ASSERT_TRUE(QFile::link(kProbe, fish));

    // Open around it: another shell, a helper process, and a pipe this
    // process left inheritable.
    auto other = startShell(QStringLiteral("/bin/sh"));
    ASSERT_TRUE(other);
    auto helper = SessionProcess::start(SessionProcess::Configuration::forHelper(kSessionHelper));
    ASSERT_TRUE(helper.process) << helper.error.toStdString();
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);

    // What the application might have changed for itself: SIGPIPE ignored
    // (test main does so), another signal ignored, one blocked.
    struct sigaction ignore = {}, savedUsr2 = {};
    // An ignored signal stays ignored across exec, and a blocked one stays blocked. If the start
    // did not reset both, the probe would report "nondefault" and "blocked" lines.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR2, &ignore, &savedUsr2);
    sigset_t usr1, savedMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &savedMask);

    // EMPTY has a null string as its value and must still arrive as "EMPTY=", not be dropped.
    const QMap<QString, QString> env = {{QStringLiteral("A"), QStringLiteral("1")},
                                        {QStringLiteral("B"), QStringLiteral("two words")},
                                        {QStringLiteral("EMPTY"), QString()}};
    // Started while the signals are still changed, since the child inherits the state of this
    // moment. 70000 columns and -5 rows lie outside the 16-bit fields of the terminal size.
    auto probe = startShell(fish, env, dir + QStringLiteral("/folder"), 70000, -5);
    ::sigaction(SIGUSR2, &savedUsr2, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->waitFinished());
    probe->rec.expectEndedWith(ExitEvent{0, QString()});
    probe->rec.expectOutputEventsWellFormed();

    const auto report = parseReport(probe->rec.out);
    // The leading dash is the convention that tells a shell to act as a login shell.
    EXPECT_EQ(values(report, QStringLiteral("argv")), QStringList{QStringLiteral("-fish")});
    EXPECT_EQ(values(report, QStringLiteral("argc")), QStringList{QStringLiteral("1")});
    // /proc/self/exe names the file behind the link, which is why argv says "fish" and this does
    // not.
    EXPECT_EQ(values(report, QStringLiteral("exe")),
              QStringList{QFileInfo(kProbe).canonicalFilePath()});
    QStringList gotEnv = values(report, QStringLiteral("env"));
    // The order of the variables is not part of what is checked.
    gotEnv.sort();
    EXPECT_EQ(gotEnv, (QStringList{QStringLiteral("A=1"), QStringLiteral("B=two words"),
                                   QStringLiteral("EMPTY=")}));
    EXPECT_EQ(values(report, QStringLiteral("cwd")),
              QStringList{QFileInfo(dir + QStringLiteral("/folder")).canonicalFilePath()});
    // The probe prints rows first: -5 has become 0 and 70000 has become 65535.
    EXPECT_EQ(values(report, QStringLiteral("size")), QStringList{QStringLiteral("0 65535")});
    EXPECT_EQ(values(report, QStringLiteral("ctty")), QStringList{QStringLiteral("foreground")});
    EXPECT_EQ(values(report, QStringLiteral("blocked")), QStringList());
    EXPECT_EQ(values(report, QStringLiteral("nondefault")), QStringList());
    // Descriptors 0-2 on the shell's own terminal, nothing else.
    const QStringList tty = values(report, QStringLiteral("stdin"));
    ASSERT_EQ(tty.size(), 1);
    EXPECT_TRUE(tty[0].startsWith(QStringLiteral("/dev/pts/"))) << tty[0].toStdString();
    EXPECT_EQ(values(report, QStringLiteral("fd")),
              (QStringList{QStringLiteral("0 ") + tty[0], QStringLiteral("1 ") + tty[0],
                           QStringLiteral("2 ") + tty[0]}));

    // A program the shell runs sees no more.
    other->process->send(kProbe.toLocal8Bit() + "; echo PROBE\"\"DONE\n");
    ASSERT_TRUE(other->waitOutput("PROBEDONE"));
    // Cuts off the prompt and the echoed command, so that parsing starts at the probe's first
    // line.
    const QByteArray fromShell = other->rec.out.mid(other->rec.out.indexOf("fd 0 "));
    const QStringList fds = values(parseReport(fromShell), QStringLiteral("fd"));
    ASSERT_EQ(fds.size(), 3) << other->rec.out.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fds[i].startsWith(QString::number(i) + QStringLiteral(" /dev/pts/")));

    ::close(leaky[0]);
    ::close(leaky[1]);
}

TEST_F(LocalShell, StartFolder) {
    const QString existing = QDir(test::testState()).filePath(QStringLiteral("start-folder"));
    QDir().mkpath(existing);
    // A missing folder and an empty one both fall back to the current directory of this process,
    // and the shell still starts.
    const struct {
        QString folder, want;
    } cases[] = {
        {existing, QFileInfo(existing).canonicalFilePath()},
        {existing + QStringLiteral("/missing"), QDir::currentPath()},
        {QString(), QDir::currentPath()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        auto probe = startShell(kProbe, {}, c.folder);
        ASSERT_TRUE(probe);
        ASSERT_TRUE(probe->waitFinished());
        EXPECT_EQ(values(parseReport(probe->rec.out), QStringLiteral("cwd")), QStringList{c.want});
        probe->rec.expectEndedWith(ExitEvent{0, QString()});
    }
}

TEST_F(LocalShell, LoginShellNameAndExitStatus) {
    for (const char *path : {"/bin/sh", "/bin/bash"}) {
        SCOPED_TRACE(path);
        auto shell = startShell(QString::fromLatin1(path));
        ASSERT_TRUE(shell);
        shell->process->send("echo \"[$0]\"; exit 3\n");
        ASSERT_TRUE(shell->waitFinished());
        // For /bin/sh this is "[-sh]". The echoed command contains a literal $0 and so cannot
        // match.
        const QByteArray name = "[-" + QFileInfo(QString::fromLatin1(path)).fileName().toLatin1() + "]";
        EXPECT_TRUE(shell->rec.out.contains(name + "\r\n")) << shell->rec.out.toStdString();
        shell->rec.expectEndedWith(ExitEvent{3, QString()});
        EXPECT_FALSE(shell->process->isMasterOpen());
    }
}

TEST_F(LocalShell, ResizeDeliversSigwinchAndClamps) {
    QMap<QString, QString> env;
    env.insert(QStringLiteral("PROBE_MODE"), QStringLiteral("winch"));
    auto probe = startShell(kProbe, env);
    ASSERT_TRUE(probe);
    // Until the probe prints "ready" it has no handler for SIGWINCH, and a resize would go
    // unreported.
    ASSERT_TRUE(probe->waitOutput("ready"));
    EXPECT_EQ(values(parseReport(probe->rec.out), QStringLiteral("size")),
              QStringList{QStringLiteral("24 80")});
    probe->process->resize(100, 40);
    // resize() takes columns first, while the probe prints rows first.
    ASSERT_TRUE(probe->waitOutput("winch 40 100"));
    probe->process->resize(70000, -5);
    ASSERT_TRUE(probe->waitOutput("winch 0 65535"));
    probe->process->send("q\n");
    ASSERT_TRUE(probe->waitFinished());
    probe->rec.expectEndedWith(ExitEvent{0, QString()});

    // The same through stty, queued in order with the input.
    auto shell = startShell(QStringLiteral("/bin/sh"));
    ASSERT_TRUE(shell);
    shell->process->resize(132, 43);
    shell->process->send("stty size; echo S1\"\"S2\n");
    ASSERT_TRUE(shell->waitOutput("S1S2"));
    // The out-of-range values are swapped against the probe case, so both dimensions are clamped
    // at both ends: -1 columns becomes 0 and 70000 rows becomes 65535.
    shell->process->resize(-1, 70000);
    shell->process->send("stty size; echo S3\"\"S4\n");
    ASSERT_TRUE(shell->waitOutput("S3S4"));
    const QByteArray &out = shell->rec.out;
    EXPECT_TRUE(out.contains("43 132\r\nS1S2")) << out.toStdString();
    EXPECT_TRUE(out.contains("65535 0\r\nS3S4")) << out.toStdString();
}

// -- output ----------------------------------------------------------------------

TEST_F(LocalShell, EveryByteBeforeTheExit) {
    auto shell = startShell(QStringLiteral("/bin/sh"));
    ASSERT_TRUE(shell);
    // Octal for Q, so that the echoed command holds none.
    shell->process->send("head -c 1048576 /dev/zero | tr '\\0' '\\121'; exit 7\n");
    // The data is far more than a pty holds, so reading must go on while the shell runs and still
    // fetch the rest after it has ended.
    ASSERT_TRUE(shell->waitFinished(60000));
    shell->rec.expectEndedWith(ExitEvent{7, QString()});
    shell->rec.expectOutputEventsWellFormed();
    EXPECT_EQ(shell->rec.out.count('Q'), 1048576);
    // Shows the order as well as the amount: all the output was there when the exit event came.
    EXPECT_EQ(shell->rec.outputAtExit, shell->rec.out.size());
}

TEST_F(LocalShell, PausedReadingHoldsTheExitBack) {
    auto shell = startShell(QStringLiteral("/bin/sh"));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(waitUntil([&] { return !shell->rec.out.isEmpty(); })); // the prompt
    // From here the output stays in the pty. The prompt was awaited first, so the shell is known
    // to be up.
    shell->process->setReadingPaused(true);
    // Small enough to wait in the pty, so the shell can end meanwhile.
    shell->process->send("head -c 2000 /dev/zero | tr '\\0' '\\121'; exit 5\n");
    // The end of the process is noticed even while reading is paused; only the events are held
    // back, as the next checks show.
    ASSERT_TRUE(waitUntil([&] { return !shell->process->isRunning(); }));
    EXPECT_EQ(shell->rec.out.count('Q'), 0);
    EXPECT_TRUE(shell->rec.exits().empty());
    EXPECT_EQ(shell->rec.finishedCount, 0);
    // Now the waiting output must come first and the exit after it.
    shell->process->setReadingPaused(false);
    ASSERT_TRUE(shell->waitFinished());
    EXPECT_EQ(shell->rec.out.count('Q'), 2000);
    shell->rec.expectEndedWith(ExitEvent{5, QString()});
}

// -- ending ------------------------------------------------------------------------

TEST_F(LocalShell, CloseHangsUpAndTerminateKills) {
    struct Case {
        const char *shell;
        bool hard;
        ExitEvent want;
    };
    // The status is 128 plus the signal number: 128 + 1 = 129 for the hang-up and 128 + 9 = 137
    // for the kill.
    const Case cases[] = {
        {"/bin/sh", false, {129, QStringLiteral("Terminated by signal 1")}},
        {"/bin/bash", false, {129, QStringLiteral("Terminated by signal 1")}},
        {"/bin/sh", true, {137, QStringLiteral("Terminated by signal 9")}},
        {"/bin/bash", true, {137, QStringLiteral("Terminated by signal 9")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.shell) + (c.hard ? " terminate" : " close"));
        auto shell = startShell(QString::fromLatin1(c.shell));
        ASSERT_TRUE(shell);
        shell->process->send("echo U\"\"P\n");
        // At the next prompt: bash takes a hang-up that comes while it
        // is between commands only once it reads again.
        ASSERT_TRUE(waitUntil([&] {
            const QByteArray &out = shell->rec.out;
            // The prompt ends in "# " for root and in "$ " for other users.
            return out.contains("UP\r\n") && (out.endsWith("# ") || out.endsWith("$ "));
        }));
        if (c.hard) {
            shell->process->terminate();
            // terminate() gives up the terminal within the call, without waiting for the process
            // to end.
            EXPECT_FALSE(shell->process->isMasterOpen());
            shell->process->send("echo late\n"); // dropped without a word
            shell->process->resize(10, 10);
            EXPECT_EQ(shell->process->pendingWriteBytes(), 0);
        } else {
            shell->process->close();
        }
        ASSERT_TRUE(shell->waitFinished());
        shell->rec.expectEndedWith(c.want);
        // After the reaping, both are no-ops (that no signal is sent is
        // shown with a recycled pid below).
        const std::size_t seen = shell->rec.events.size();
        shell->process->close();
        shell->process->terminate();
        // Delivers anything the two calls might have queued, so that the counts below would show
        // it.
        QCoreApplication::processEvents();
        EXPECT_EQ(shell->rec.events.size(), seen);
        EXPECT_EQ(shell->rec.finishedCount, 1);
    }
}

TEST_F(LocalShell, ShellThatCannotBeExecuted) {
    const QString dir = QDir(test::testState()).filePath(QStringLiteral("no-exec"));
    QDir().mkpath(dir);
    const QString plain = dir + QStringLiteral("/plain-file");
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho hi\n");
    f.close();
    // Without the execute bit the exec fails, whatever the "#!" line says.
    QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner);
    for (const QString &path : {QStringLiteral("/nonexistent/shell"), plain}) {
        SCOPED_TRACE(path.toStdString());
        auto shell = startShell(path);
        // The start itself succeeds here, and the failed exec shows only in the exit status.
        ASSERT_TRUE(shell);
        ASSERT_TRUE(shell->waitFinished());
        shell->rec.expectEndedWith(ExitEvent{127, QString()});
    }
}

namespace {

// Aborts the test binary if a call that must not block does.
class Watchdog {
public:
    // A blocked call cannot be ended from the outside by a failed check, so running out of time
    // aborts the whole binary.
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              // The predicate covers wake-ups without cause and the case where `done_` is set
              // before the wait begins.
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fputs("watchdog: a non-blocking call blocked\n", stderr);
                  std::abort();
              }
          }) {}
    // `done_` changes under the lock, so the thread cannot miss it between its check and its wait.
    // The join must come before the members are destroyed.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last, so the mutex, the condition and the flag exist before the thread starts to
    // use them.
    std::thread thread_;
};

} // namespace

TEST_F(LocalShell, TerminateDoesNotWaitForAFullPty) {
    auto shell = startShell(QStringLiteral("/bin/bash"));
    ASSERT_TRUE(shell);
    // A background job that ignores the hang-up keeps the slave open; the
    // foreground job reads nothing.
    shell->process->send("sh -c 'trap \"\" HUP; exec sleep 120' & echo BG=$!; sleep 120\n");
    // The echoed command has a space before "BG=", so only the printed line matches.
    ASSERT_TRUE(shell->waitOutput("\r\nBG="));
    QRegularExpressionMatch m;
    ASSERT_TRUE(waitUntil([&] {
        // Asks for the line end as well, because output may arrive in pieces and "BG=12" could be
        // the start of "BG=1234".
        m = QRegularExpression(QStringLiteral("BG=(\\d+)\r\n"))
                .match(QString::fromLatin1(shell->rec.out));
        return m.hasMatch();
    }));
    // Opened while the job runs, so the later check cannot be misled by another process with the
    // same pid.
    const int background = pidfdOpen(pid_t(m.captured(1).toInt()));
    ASSERT_GE(background, 0);

    QByteArray input(1 << 20, 'a');
    // Gives lines of 100 letters and a newline, at indexes 100, 201 and so on. In line mode a
    // terminal drops what goes beyond 4095 bytes in one line, and dropped input would not fill the
    // pty.
    for (qsizetype i = 100; i < input.size(); i += 101)
        input[i] = '\n';
    {
        // Covers only the two calls that must return at once, not the waits around them.
        Watchdog watchdog(std::chrono::seconds(30));
        shell->process->send(input);
        EXPECT_GT(shell->process->pendingWriteBytes(), 0); // the pty is full
        shell->process->terminate();
    }
    EXPECT_EQ(shell->process->pendingWriteBytes(), 0);
    EXPECT_FALSE(shell->process->isMasterOpen());
    // The background job still holds the slave side open, so the end must not depend on the
    // terminal reporting end of file.
    ASSERT_TRUE(shell->waitFinished());
    shell->rec.expectEndedWith(ExitEvent{137, QStringLiteral("Terminated by signal 9")});

    // The job was still there, holding the terminal all along.
    pollfd pfd = {background, POLLIN, 0};
    // Zero means nothing to read on the pidfd, so the job has not ended.
    EXPECT_EQ(::poll(&pfd, 1, 0), 0);
    ::syscall(SYS_pidfd_send_signal, background, SIGKILL, nullptr, 0);
    ::close(background);
}

TEST_F(LocalShell, NoBrokenPipeMessage) {
    // This process ignores SIGPIPE; a shell's pipeline must not.
    for (const char *path : {"/bin/sh", "/bin/bash"}) {
        SCOPED_TRACE(path);
        auto shell = startShell(QString::fromLatin1(path));
        ASSERT_TRUE(shell);
        // `head` ends after one line and `yes` keeps writing. With SIGPIPE at its default that
        // kills `yes` silently; if it were ignored, `yes` would get a write error and print a
        // message.
        shell->process->send("yes | head -1; echo D1\"\"D2; exit\n");
        ASSERT_TRUE(shell->waitFinished());
        EXPECT_TRUE(shell->rec.out.contains("y\r\nD1D2")) << shell->rec.out.toStdString();
        EXPECT_FALSE(shell->rec.out.contains("Broken pipe")) << shell->rec.out.toStdString();
    }
}

// -- in child processes ------------------------------------------------------------

TEST_F(LocalShell, NoPtyGivesTheSpawnError) {
    // The part that runs in the child process, where lowering the limit cannot disturb the other
    // tests.
    if (qEnvironmentVariable(kChildVariable) == QLatin1String("rlimit")) {
        // No descriptor left for the pty.
        struct rlimit saved;
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        // dup() returns the lowest free descriptor. If that is 7, then 0 to 6 are in use, and a
        // limit of 7 leaves no number free for the pty.
        const int next = ::dup(0);
        ASSERT_GE(next, 0);
        ::close(next);
        struct rlimit low = saved;
        low.rlim_cur = rlim_t(next);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        auto r = LocalShellProcess::start(QStringLiteral("/bin/sh"), QString(), 80, 24,
                                          shellEnvironment());
        ::setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_FALSE(r.process);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(*r.error, (LocalShellProcess::SpawnError{
                                LocalShellProcess::SpawnError::Kind::forkptyFailed, EMFILE}));
        EXPECT_EQ(r.error->description(),
                  QStringLiteral("Could not start the shell (Too many open files)"));
        return;
    }
    // Keeps a child started for some other mode from starting children of its own.
    if (qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP();
    const auto [code, out] =
        runChildTest(QStringLiteral("LocalShell.NoPtyGivesTheSpawnError"), QStringLiteral("rlimit"));
    EXPECT_EQ(code, 0) << out.toStdString();
    // The exit code is 0 for a skipped test as well, so the line that counts one passed test is
    // needed too.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST_F(LocalShell, NoSignalAfterReapingEvenToARecycledPid) {
    if (qEnvironmentVariable(kChildVariable) == QLatin1String("pidreuse")) {
        // Here in a pid namespace of our own, where the next pid can be
        // chosen: the reaped shell's pid goes to an unrelated process.
        auto shell = startShell(QStringLiteral("/bin/true"));
        ASSERT_TRUE(shell);
        ASSERT_TRUE(shell->waitFinished());
        shell->rec.expectEndedWith(ExitEvent{0, QString()});
        const pid_t old = shell->process->pid();
        QFile last(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
        ASSERT_TRUE(last.open(QIODevice::WriteOnly));
        // The kernel gives out the number after this one next, so writing old - 1 makes the next
        // process get `old`.
        last.write(QByteArray::number(old - 1));
        last.close();
        pid_t sleeper = -1;
        char sleepArg[] = "sleep", secs[] = "60";
        char *argv[] = {sleepArg, secs, nullptr};
        ASSERT_EQ(::posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
        // Without this match the rest would prove nothing, since the calls below could not hit the
        // sleeper.
        ASSERT_EQ(sleeper, old);
        const int watch = pidfdOpen(sleeper);

        // Goes through the three ways of ending a shell, its destruction included; none may signal
        // the pid it once had.
        shell->process->close();
        shell->process->terminate();
        shell->process.reset();
        // A signal would end it at once; it must still be running.
        pollfd pfd = {watch, POLLIN, 0};
        // Waits half a second for the sleeper to end; 0 means that it did not.
        EXPECT_EQ(::poll(&pfd, 1, 500), 0);
        ::kill(sleeper, SIGKILL);
        ::waitpid(sleeper, nullptr, 0);
        ::close(watch);
        return;
    }
    if (qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP();
    // A new pid namespace holds only for children of the caller, hence --fork. --mount-proc makes
    // /proc show that namespace, and --map-root-user gives the rights to set the next pid there.
    const auto [code, out] = runChildTest(
        QStringLiteral("LocalShell.NoSignalAfterReapingEvenToARecycledPid"),
        QStringLiteral("pidreuse"),
        {QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("--map-root-user"),
         QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc")});
    // Without the test framework's banner the binary never ran, so it was `unshare` that failed,
    // which is no failure of the code under test.
    if (code != 0 && !out.contains("[==========]"))
        GTEST_SKIP() << "no user and pid namespaces here: " << out.toStdString();
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
