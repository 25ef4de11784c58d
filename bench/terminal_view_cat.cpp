// `cat FILE` in a local shell through TerminalWidget on a real display
// (Xvfb in bench/terminal_vs_xterm.sh): the wall time until the last byte
// is on the screen, the event loop's longest gap (a 10 ms timer), peak RSS,
// and the memory 10,000 scroll-back lines of 200 columns take.
//
//   terminal_view_cat FILE
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include "app/terminal/terminal_widget.h"
#include "core/client/local_shell_process.h"

namespace {

using namespace vendrel;

// Resident memory now, not the peak. The second field of statm counts pages: with 4096-byte pages,
// 2560 of them make 2560 * 4 = 10240 KiB.
long rssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident growth for 10,000 full lines of 200 columns in the scroll-back.
long scrollbackKb() {
    TerminalEngine e(200, 50);
    e.setScrollbackLimit(10000);
    const long before = rssKb();
    QByteArray line;
    for (int c = 0; c < 200; ++c)
        line.append(char('a' + c % 26));
    // The lines carry no newline, so the engine has to wrap at column 200. Of the 10050 lines the
    // last 50 fill the screen, and the 10000 before them fill the scroll-back to its limit.
    for (int i = 0; i < 10050; ++i)
        e.feed(line);
    return rssKb() - before;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: terminal_view_cat FILE\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    TerminalWidget view;
    view.show();
    const QSize grid = view.terminalSize();
    const QMap<QString, QString> env = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                        {QStringLiteral("HOME"), QDir::homePath()},
                                        {QStringLiteral("TERM"), QStringLiteral("xterm-256color")}};
    auto started = LocalShellProcess::start(QStringLiteral("/bin/sh"), QString(), grid.width(),
                                            grid.height(), env);
    if (!started.process) {
        std::fprintf(stderr, "start: %s\n", qPrintable(started.error->description()));
        return 1;
    }
    // started keeps the ownership, so it has to outlive every use of p.
    LocalShellProcess *p = started.process.get();
    bool done = false;
    qint64 bytes = 0;
    // bytes counts whatever the shell session puts out, so it can exceed the size of the file.
    QObject::connect(p, &SessionBackend::sessionEvent, p, [&](const SessionEvent &e) {
        if (const auto *o = e.get<OutputEvent>()) {
            bytes += o->data.size();
            view.feed(o->data);
        }
    });
    QObject::connect(p, &SessionBackend::finished, p, [&] { done = true; });
    QElapsedTimer clock, gap;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(10);
    // restart() returns the milliseconds since the previous tick. An unhindered loop gives about
    // 10; a handler that blocks for 80 shows as a gap of at least 80.
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, gap.restart()); });
    clock.start();
    gap.start();
    tick.start();
    // exec puts cat in the shell's place, so the process finishes when cat does, and that sets
    // done.
    p->send((QStringLiteral("exec cat '") + file + QStringLiteral("'\n")).toLocal8Bit());
    // The end of the process is not the end of the work: the view may still hold output or a frame
    // to draw. The running timer wakes the waiting call, so the condition is tested again even
    // when nothing else happens.
    while (!done || view.hasPendingOutput() || view.framePending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("grid %dx%d\nbytes %lld\nseconds %.3f\nlongest_gap_ms %lld\npeak_rss_kb %ld\n",
                grid.width(), grid.height(), static_cast<long long>(bytes), seconds,
                static_cast<long long>(longestGap), ru.ru_maxrss);
    // Measured after getrusage(), so that this second engine does not raise the peak reported
    // above.
    std::printf("scrollback_10000x200_kb %ld\n", scrollbackKb());
    return 0;
}
