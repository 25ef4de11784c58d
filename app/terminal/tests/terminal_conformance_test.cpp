// Real programs in a pseudo-terminal through the widget, compared row by
// row with tmux: the bytes each program wrote are replayed into a tmux pane
// of the same size (its tty raw), and `tmux capture-pane -p` is the oracle.
#include "widget_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace vendrel {
namespace {

using namespace vendrel::test;

// A program on the slave side of a pty; the test holds the master.
class PtyRun {
public:
    // Starts the program under a new pty of cols x rows. The argument bytes live in args while
    // cargv holds bare pointers into them, so args has to stay alive until execvp has read them.
    // Both are built before the fork, which leaves the child little more to do than set its
    // environment and exec.
    PtyRun(const QStringList &argv, int cols, int rows) {
        struct winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        std::vector<QByteArray> args;
        for (const QString &a : argv)
            args.push_back(a.toLocal8Bit());
        std::vector<char *> cargv;
        for (QByteArray &a : args)
            cargv.push_back(a.data());
        // execvp finds the end of the argument list by this null pointer.
        cargv.push_back(nullptr);
        const QByteArray home = qgetenv("HOME");
        // The size goes in with the fork, so the program finds the right size on its first look
        // and needs no later resize. In the child the slave becomes stdin, stdout, stderr and the
        // controlling terminal. If the fork fails, pid_ is -1 and started() returns false.
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        // The child runs with a fixed TERM and locale, and without variables that would change the
        // picture: LINES and COLUMNS can override the pty's size, LESS adds options. When exec
        // fails it leaves by _exit, so the exit handlers and buffered output inherited from the
        // test process are not run a second time.
        if (pid_ == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("LESSHISTFILE", "-", 1);
            ::unsetenv("TMUX");
            ::unsetenv("LESS");
            ::unsetenv("COLUMNS");
            ::unsetenv("LINES");
            ::execvp(cargv[0], cargv.data());
            ::_exit(127);
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyRun() {
        // The guard matters: kill with pid -1 would signal every process the user may signal.
        // Programs here may sleep for minutes, so they are killed, and waitpid then reaps the
        // child so that no zombie stays behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }
    bool started() const { return pid_ > 0 && master_ >= 0; }

    // Sends all of b, going on after partial writes. The master is non-blocking, so a full buffer
    // shows up as EAGAIN; an error other than EAGAIN or EINTR drops the rest silently.
    void write(const QByteArray &b) {
        qsizetype off = 0;
        while (off < b.size()) {
            ssize_t n = ::write(master_, b.constData() + off, size_t(b.size() - off));
            if (n > 0)
                off += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else {
                // Waits at most 100 ms for room, then tries again from the same offset.
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // Feeds the program's output to the widget until `done` holds and the
    // program has been quiet for a moment, or the deadline passes.
    bool pumpUntil(TerminalWidget &w, const std::function<bool()> &done, int deadlineMs = 15000) {
        // Two clocks run: total limits the whole wait, quiet restarts with every chunk read.
        // Success needs an idle widget, more than 300 ms without output and done() at once, so a
        // screen that shows the awaited text but is still being drawn is not accepted yet.
        QElapsedTimer total;
        total.start();
        QElapsedTimer quiet;
        quiet.start();
        while (total.elapsed() < deadlineMs) {
            pollfd p{master_, POLLIN, 0};
            // The short timeout keeps the loop turning while the program is silent, so that events
            // are handled and the clocks are looked at.
            int r = ::poll(&p, 1, 20);
            if (r > 0) {
                char buf[65536];
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) {
                    // The very bytes the widget gets are kept in order, because the replay into
                    // tmux must start from the same input.
                    recorded_.append(buf, n);
                    w.feed(QByteArray(buf, n));
                    quiet.restart();
                } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    // The program has gone: end of file, or an error such as the EIO Linux gives
                    // once the slave side is closed. No more output can come, so done() decides at
                    // once.
                    return done();
                }
            }
            QCoreApplication::processEvents();
            if (!w.hasPendingOutput() && quiet.elapsed() > 300 && done())
                return true;
        }
        return false;
    }
    const QByteArray &recorded() const { return recorded_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    QByteArray recorded_;
};

// Splits a screen into rows without trailing spaces, so a cell written as a blank equals one never
// written. "ab  \n cd" gives "ab" and " cd"; leading and inner spaces count. Empty text gives one
// empty row.
QStringList rowsOf(const QString &text) {
    QStringList rows = text.split(QChar(u'\n'));
    for (QString &r : rows) {
        while (!r.isEmpty() && r.back() == u' ')
            r.chop(1);
    }
    return rows;
}

// tmux's view of the same bytes.
QStringList tmuxScreen(const QString &name, const QByteArray &bytes, int cols, int rows) {
    const QString dir = statePath(QStringLiteral("tmux_") + name);
    QDir().mkpath(dir);
    const QString sock = dir + QStringLiteral("/sock");
    // A socket left by an earlier run is removed, so that the commands below talk to a new server.
    QFile::remove(sock);
    QFile bin(dir + QStringLiteral("/bytes.bin"));
    // An empty list cannot have the expected number of rows, so the test fails on its size check
    // instead of comparing nothing.
    if (!bin.open(QIODevice::WriteOnly))
        return {};
    bin.write(bytes);
    // Closing flushes the bytes to disk before the pane's cat reads them; the same goes for the
    // configuration below.
    bin.close();
    QFile conf(dir + QStringLiteral("/tmux.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return {};
    // The status line would take a row away from the pane, so it is off.
    conf.write("set -g status off\nset -g default-size " + QByteArray::number(cols) + "x" +
               QByteArray::number(rows) + "\n");
    conf.close();
    // Runs one tmux command against the private socket and returns its standard output. The
    // configuration given by -f replaces the user's own, and TMUX is removed so that the result is
    // the same when the tests run inside tmux.
    auto tmux = [&](const QStringList &args, int timeoutMs = 20000) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TMUX"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("tmux"), QStringList{QStringLiteral("-S"), sock, QStringLiteral("-f"),
                                                    conf.fileName()} + args);
        p.waitForFinished(timeoutMs);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // The recorded bytes have already passed through one tty, so raw mode keeps the second from
    // turning line feeds into CR LF again. With echo off, input to the pane is not printed into
    // the picture. The signal follows cat, and the sleep keeps the pane open for the capture.
    const QString script = QStringLiteral("stty raw -echo; cat '%1'; tmux -S '%2' wait-for -S replayed; "
                                          "exec sleep 600")
                               .arg(bin.fileName(), sock);
    tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-x"),
          QString::number(cols), QStringLiteral("-y"), QString::number(rows), script});
    tmux({QStringLiteral("wait-for"), QStringLiteral("replayed")});
    QString text = tmux({QStringLiteral("capture-pane"), QStringLiteral("-p")});
    tmux({QStringLiteral("kill-server")});
    // The final newline would otherwise split into one row too many, 25 instead of 24.
    if (text.endsWith(QChar(u'\n')))
        text.chop(1);
    QStringList out = rowsOf(text);
    // Short output is filled up with empty rows. Surplus rows are kept, so the caller's size check
    // notices them.
    while (out.size() < rows)
        out.append(QString());
    return out;
}

struct Program {
    const char *name;
    int cols, rows;
    QStringList argv;
    // Keys typed once the program shows `ready`; `shown` then marks the
    // screen that is compared.
    QString ready;
    QByteArray keys;
    QString shown;
    QByteArray quit;
    // Rows allowed to differ, each with its reason.
    std::map<int, const char *> knownDifferences;
};

// The parameter is an index into programs(), which needs the state directory and writes a file
// there when it is called.
class Conformance : public ::testing::TestWithParam<int> {};

std::vector<Program> programs() {
    const QString file = statePath(QStringLiteral("sample.txt"));
    QFile f(file);
    if (f.open(QIODevice::WriteOnly)) {
        for (int i = 1; i <= 300; ++i)
            f.write("line " + QByteArray::number(i) + " of the sample, with some words\n");
    }
    return {
        {"tput", 80, 24,
         {QStringLiteral("sh"), QStringLiteral("-c"),
          QStringLiteral("tput clear; tput setaf 1; echo red; tput bold; tput setaf 2; echo bold green; "
                         "tput sgr0; tput cup 5 10; echo at-5-10; tput setab 4; tput setaf 7; "
                         "echo white on blue; tput sgr0; tput cup 10 0; tput el; printf 'x\\ty\\n'; "
                         "tput cup 12 70; echo wraps-past-the-edge; echo done-tput; exec sleep 600")},
         QStringLiteral("done-tput"), {}, QStringLiteral("done-tput"), {}, {}},
        {"less", 80, 24,
         {QStringLiteral("less"), file},
         QStringLiteral("line 23 of"), "/line 150\r", QStringLiteral("line 172 of"), "q", {}},
        {"vim", 80, 24,
         {QStringLiteral("vim"), QStringLiteral("-u"), QStringLiteral("NONE"), QStringLiteral("-i"),
          QStringLiteral("NONE"), QStringLiteral("-n"), QStringLiteral("-N"), file},
         QStringLiteral("line 23 of"), "ggOhello from vim\x1b:set number\r",
         QStringLiteral("  1 hello from vim"), ":q!\r", {}},
        {"htop", 100, 30,
         {QStringLiteral("htop"), QStringLiteral("-d"), QStringLiteral("600")},
         QStringLiteral("F10Quit"), {}, QStringLiteral("F10Quit"), "q", {}},
    };
}

TEST_P(Conformance, ScreenMatchesTmux) {
    const Program prog = programs()[size_t(GetParam())];
    SCOPED_TRACE(prog.name);
    if (QStandardPaths::findExecutable(prog.argv[0]).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        GTEST_SKIP() << prog.argv[0].toStdString() << " or tmux is not installed";

    TerminalWidget w;
    w.setScrollBarStyle(ScrollBarStyle::Overlay);
    const QSize cell = w.cellSize();
    w.resize(prog.cols * cell.width(), prog.rows * cell.height());
    showFocused(w);
    // The pty gets its size from prog and not from the widget, so the two must agree before the
    // program starts.
    ASSERT_EQ(w.terminalSize(), QSize(prog.cols, prog.rows));

    PtyRun run(prog.argv, prog.cols, prog.rows);
    ASSERT_TRUE(run.started());
    TerminalViewCallbacks cb;
    // Replies the widget makes to the program's queries go back through the pty; without them a
    // program might wait for an answer.
    cb.send = [&run](const QByteArray &b) { run.write(b); };
    w.setCallbacks(cb);
    auto shows = [&w](const QString &s) { return [&w, s] { return w.screenText().contains(s); }; };
    ASSERT_TRUE(run.pumpUntil(w, shows(prog.ready))) << w.screenText().toStdString();
    if (!prog.keys.isEmpty()) {
        run.write(prog.keys);
        ASSERT_TRUE(run.pumpUntil(w, shows(prog.shown))) << w.screenText().toStdString();
    }
    // The screen is taken before the quit keys are sent, as a full-screen program may restore the
    // old screen on its way out.
    const QStringList ours = rowsOf(w.screenText());
    picture(w, QStringLiteral("conformance_") + QLatin1String(prog.name));
    const QByteArray bytes = run.recorded();
    if (!prog.quit.isEmpty())
        run.write(prog.quit);

    const QStringList theirs = tmuxScreen(QLatin1String(prog.name), bytes, prog.cols, prog.rows);
    ASSERT_EQ(theirs.size(), prog.rows);
    ASSERT_EQ(ours.size(), prog.rows);
    QString report;
    for (int r = 0; r < prog.rows; ++r) {
        if (ours[r] == theirs[r])
            continue;
        auto known = prog.knownDifferences.find(r);
        report += QStringLiteral("row %1: ours   |%2|\n        tmux   |%3|\n        reason: %4\n")
                      .arg(r)
                      .arg(ours[r], theirs[r],
                           known != prog.knownDifferences.end() ? QLatin1String(known->second)
                                                                 : QLatin1String("UNEXPECTED"));
        // An EXPECT lets the loop go on, so all differing rows are reported and the file below is
        // still written. A row listed in knownDifferences is put in the report without failing the
        // test.
        EXPECT_NE(known, prog.knownDifferences.end())
            << "row " << r << "\n ours: " << ours[r].toStdString()
            << "\n tmux: " << theirs[r].toStdString();
    }
    QFile out(statePath(QStringLiteral("conformance_") + QLatin1String(prog.name) +
                        QStringLiteral(".txt")));
    if (out.open(QIODevice::WriteOnly))
        out.write(report.isEmpty() ? "no differences\n" : report.toUtf8());
}

// The range must match the length of programs(): a fifth program would not run until this says 5,
// and a larger number would index past the end.
INSTANTIATE_TEST_SUITE_P(Programs, Conformance, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(programs()[size_t(i.param)].name);
                         });

} // namespace
} // namespace vendrel
