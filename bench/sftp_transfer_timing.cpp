// sftp_transfer_timing PORT KEY REMOTE LOCAL: transfers through the Files
// tab's model (SftpBrowserModel with the built vendrel-session) against one
// sshd on loopback, as root with a native key. REMOTE holds "big" and the
// trees "t1000" and "t10000"; LOCAL holds "put/big", "put/t1000" and
// "put/t10000". Prints one "name value" line per figure: seconds from the
// command to the history row done for each direction and item, and the
// longest gap of a 10 ms timer on the model's thread during each 1 GiB
// transfer, and the CPU time of this process (the model's own share) for
// each. Run through bench/sftp_transfers_vs_openssh.sh.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/sftp/model/sftp_browser_model.h"
#include "bench/sftp_timing_support.h"

using namespace vendrel;
using namespace vendrel::bench;

namespace {

// This process's CPU time (the model's share; the helper is another process).
double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return fail(QStringLiteral("usage: sftp_transfer_timing PORT KEY REMOTE LOCAL"));
    const QString remote = args[3], local = args[4];
    SftpBrowserModel model(rootKeySettings(args[1], args[2]), QStringLiteral("bench"));
    if (!connectReady(model))
        return fail(QStringLiteral("not ready: ") + model.phaseName());

    auto open = [&](const QString &path) {
        bool done = false;
        model.openRemoteFolder(path, [&done] { done = true; });
        return waitUntil([&] { return done; }, 600000) && model.remotePath() == path;
    };
    // Runs `start`, then waits for the last history row to end.
    auto timed = [&](const char *name, const std::function<void()> &start, bool gaps) -> bool {
        const qsizetype before = model.history().size();
        std::unique_ptr<GapMeter> meter;
        if (gaps) {
            meter = std::make_unique<GapMeter>();
            waitUntil([&] { return meter->ticks >= 5; }, 5000);
        }
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuSeconds();
        start();
        if (!waitUntil(
                [&] {
                    return model.history().size() > before && !model.history().last().isRunning();
                },
                3600000))
            return false;
        const double s = double(t.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        const SftpHistoryEntry &row = model.history().last();
        if (row.state.kind != SftpHistoryEntry::State::Kind::done) {
            fail(QString::fromLatin1(name) + QStringLiteral(" failed: ") + row.state.error);
            return false;
        }
        std::printf("%s_s %.3f\n%s_cpu_s %.3f\n%s_bytes %llu\n", name, s, name, cpu, name,
                    static_cast<unsigned long long>(row.done));
        if (meter)
            std::printf("%s_longest_gap_ms %.1f\n", name, double(meter->longest) / 1e6);
        std::fflush(stdout);
        // The refresh that follows, outside the timing.
        return waitUntil([&] { return !model.loading() && model.requestsInFlight() == 0; }, 600000);
    };
    auto entry = [&](const QString &name) {
        for (const SftpEntry &e : model.entries())
            if (e.name == name)
                return e;
        return SftpEntry{};
    };

    QDir().mkpath(local + QStringLiteral("/get"));
    model.openLocalFolder(local + QStringLiteral("/get"));
    if (!open(remote))
        return fail(QStringLiteral("remote folder not listed"));
    for (const char *name : {"big", "t1000", "t10000"}) {
        const SftpEntry e = entry(QString::fromLatin1(name));
        if (e.name.isEmpty())
            return fail(QStringLiteral("no remote ") + QString::fromLatin1(name));
        if (!timed((QByteArray("get_") + name).constData(), [&] { model.download({e}); },
                   !qstrcmp(name, "big")))
            return fail(QStringLiteral("get did not finish"));
    }
    QDir().mkpath(remote + QStringLiteral("/up"));
    if (!open(remote + QStringLiteral("/up")))
        return fail(QStringLiteral("upload folder not listed"));
    for (const char *name : {"big", "t1000", "t10000"}) {
        const QString path = local + QStringLiteral("/put/") + QString::fromLatin1(name);
        if (!timed((QByteArray("put_") + name).constData(), [&] { model.upload({path}); },
                   !qstrcmp(name, "big")))
            return fail(QStringLiteral("put did not finish"));
    }
    model.disconnect();
    return 0;
}
