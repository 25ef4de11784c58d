// Output through SessionProcess beside the same helper writing to
// /dev/null: a raw session to a Python sender of N bytes (default 1 GiB),
// counted by a consumer on the event loop, while a 10 ms timer measures the
// loop's longest gap; then the same with a consumer that pauses reading
// while it holds a backlog, for the peak memory.
//
//   client_process_bench [bytes]
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include "core/base/helper_lookup.h"
#include "core/client/frame_encoder.h"
#include "core/client/session_process.h"

namespace {

using namespace vendrel;

const char kSender[] = R"(
import socket, sys
n = int(sys.argv[1])
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(4)
print(s.getsockname()[1], flush=True)
block = b"x" * 65536
while True:
    c, _ = s.accept()
    left = n
    while left > 0:
        left -= c.send(block[:min(left, len(block))])
    c.close()
)";

HelperSettings rawTo(int port) {
    return {{QStringLiteral("Protocol"), QStringLiteral("raw")},
            {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("PortNumber"), QString::number(port)}};
}

struct Result {
    double seconds = 0;
    qint64 bytes = 0;
    qint64 longestGapMs = 0;
};

Result throughSessionProcess(int port, bool pausing) {
    auto started = SessionProcess::start(SessionProcess::Configuration::forHelper(kSessionHelper));
    if (!started.process) {
        std::fprintf(stderr, "start: %s\n", qPrintable(started.error));
        std::exit(1);
    }
    SessionProcess *p = started.process.get();
    Result r;
    QElapsedTimer clock, gap;
    bool done = false;
    qint64 backlog = 0;
    QObject::connect(p, &SessionBackend::sessionEvent, p, [&](const SessionEvent &e) {
        if (const auto *o = e.get<OutputEvent>()) {
            r.bytes += o->data.size();
            backlog += o->data.size();
            // A slow view: it stops reading above 8 MiB and works the
            // backlog off on the next timer tick.
            if (pausing && backlog > (8 << 20))
                p->setReadingPaused(true);
        }
    });
    QObject::connect(p, &SessionBackend::finished, p, [&] { done = true; });
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        r.longestGapMs = std::max(r.longestGapMs, gap.restart());
        if (pausing) {
            backlog = 0;
            p->setReadingPaused(false);
        }
    });
    clock.start();
    gap.start();
    tick.start();
    p->sendOpen(rawTo(port));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    return r;
}

double toDevNull(int port) {
    QProcess helper;
    helper.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    helper.start(helperPath(kSessionHelper), {});
    helper.waitForStarted();
    helper.write(SessionProtocol::settingsFrame(SessionProtocol::SettingsCommand::open, rawTo(port)));
    helper.waitForFinished(-1);
    return double(clock.nsecsElapsed()) / 1e9;
}

long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 bytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : (qint64(1) << 30);
    QProcess sender;
    sender.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kSender), QString::number(bytes)});
    if (!sender.waitForReadyRead(30000))
        return 1;
    const int port = sender.readLine().trimmed().toInt();

    const double baseline = toDevNull(port);
    // The pausing run first, so the peak memory is its own.
    const Result paused = throughSessionProcess(port, true);
    const long rssPausing = peakRssKiB();
    const Result counted = throughSessionProcess(port, false);
    std::printf("bytes %lld\n", static_cast<long long>(bytes));
    std::printf("helper to /dev/null        %.2f s  %.0f MB/s\n", baseline, double(bytes) / baseline / 1e6);
    std::printf("SessionProcess, counting   %.2f s  %.0f MB/s  ratio %.2f  longest timer gap %lld ms\n",
                counted.seconds, double(counted.bytes) / counted.seconds / 1e6,
                baseline / counted.seconds, static_cast<long long>(counted.longestGapMs));
    std::printf("SessionProcess, pausing    %.2f s  %.0f MB/s  longest timer gap %lld ms\n",
                paused.seconds, double(paused.bytes) / paused.seconds / 1e6,
                static_cast<long long>(paused.longestGapMs));
    std::printf("peak RSS of the pausing run %ld KiB\n", rssPausing);
    sender.kill();
    sender.waitForFinished();
    return counted.bytes == bytes && paused.bytes == bytes ? 0 : 1;
}
