// Output of `head -c N /dev/zero` (default 256 MiB) in bash through
// LocalShellProcess to a counting consumer on the event loop, while a 10 ms
// timer measures the loop's longest gap, beside the same command under
// `script -q -c ... /dev/null` writing to /dev/null.
//
//   local_shell_bench [bytes]
#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include "core/client/local_shell_process.h"

namespace {

using namespace vendrel;

// Runs one shell command twice, first under script as the baseline and then in a shell started by
// LocalShellProcess, and compares the times. Both paths build the command here, so they produce
// the same bytes. The second run is driven by events: output is counted as it arrives, a timer
// records stalls, and the finished signal ends the wait. The exit status tells whether every byte
// came through.
QString command(qint64 bytes) { return QStringLiteral("head -c %1 /dev/zero").arg(bytes); }

double underScript(qint64 bytes) {
    QProcess script;
    script.setStandardInputFile(QProcess::nullDevice());
    script.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    script.start(QStringLiteral("script"),
                 {QStringLiteral("-q"), QStringLiteral("-c"), command(bytes), QStringLiteral("/dev/null")});
    // -1 waits without a time limit, since the byte count is the caller's choice.
    script.waitForFinished(-1);
    return double(clock.nsecsElapsed()) / 1e9;
}

// zeros counts NUL bytes, not all output; longestGapMs is the longest time between two timer
// ticks.
struct Result {
    double seconds = 0;
    qint64 zeros = 0;
    qint64 longestGapMs = 0;
};

Result throughLocalShell(qint64 bytes) {
    const QMap<QString, QString> env = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                        {QStringLiteral("HOME"), QDir::homePath()},
                                        {QStringLiteral("TERM"), QStringLiteral("dumb")}};
    auto started = LocalShellProcess::start(QStringLiteral("/bin/bash"), QString(), 80, 24, env);
    if (!started.process) {
        std::fprintf(stderr, "start: %s\n", qPrintable(started.error->description()));
        std::exit(1);
    }
    // started keeps ownership, so p is valid only as long as it lives.
    LocalShellProcess *p = started.process.get();
    Result r;
    bool done = false;
    // The prompt and the echoed command line hold no NUL bytes, so counting NULs leaves exactly
    // what head wrote.
    QObject::connect(p, &SessionBackend::sessionEvent, p, [&](const SessionEvent &e) {
        if (const auto *o = e.get<OutputEvent>())
            r.zeros += o->data.count('\0');
    });
    QObject::connect(p, &SessionBackend::finished, p, [&] { done = true; });
    QElapsedTimer clock, gap;
    QTimer tick;
    tick.setInterval(10);
    // restart returns the milliseconds since the last tick and begins anew. An idle loop gives
    // about 10; a handler that holds the loop for 40 ms shows up as 40 or more.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        r.longestGapMs = std::max(r.longestGapMs, gap.restart());
    });
    clock.start();
    gap.start();
    tick.start();
    // The exit ends the shell after the command, which brings the finished signal the loop below
    // waits for.
    p->send((command(bytes) + QStringLiteral("; exit\n")).toLatin1());
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    return r;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qint64 bytes = qint64(256) << 20;
    if (argc > 1 && argv[1][0] != '-') // bench/run passes Google Benchmark flags
        bytes = QByteArray(argv[1]).toLongLong();
    const double baseline = underScript(bytes);
    const Result ours = throughLocalShell(bytes);
    std::printf("bytes %lld\n", static_cast<long long>(bytes));
    std::printf("script to /dev/null          %.2f s  %.0f MB/s\n", baseline,
                double(bytes) / baseline / 1e6);
    // The ratio is baseline time over ours: 1.00 is equal speed, 0.50 means twice as long.
    std::printf("LocalShellProcess, counting  %.2f s  %.0f MB/s  ratio %.2f  longest timer gap %lld ms\n",
                ours.seconds, double(bytes) / ours.seconds / 1e6, baseline / ours.seconds,
                static_cast<long long>(ours.longestGapMs));
    // By default this needs 268435456 zeros; lost or extra ones make the run fail.
    return ours.zeros == bytes ? 0 : 1;
}
