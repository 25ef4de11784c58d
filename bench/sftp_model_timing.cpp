// sftp_model_timing PORT KEY BIG_FOLDER TREE LOCAL_FOLDER: the Files tab's
// model (SftpBrowserModel with the built vendrel-session) against one sshd
// on loopback, as root with a native key. Prints one "name value" line per
// figure:
//   - the 100,000-entry BIG_FOLDER opened: request to `entries` published,
//     the listing order alone on the raw reply, this process's and the
//     helper's peak RSS;
//   - TREE deleted depth first through deleteRemoteTree (files/s);
//   - LOCAL_FOLDER listed on the GUI thread beside a 10 ms timer (the
//     longest gap between its ticks).
// Run it through bench/sftp_model_vs_openssh.sh, which makes the folders,
// the server and OpenSSH's figures.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_file_names.h"
#include "core/client/session_process.h"

using namespace vendrel;

namespace {

bool waitUntil(const std::function<bool()> &pred, int ms) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QByteArray statusField(const QString &file, const char *field) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first();
    return "?";
}

int fail(const char *what) {
    std::fprintf(stderr, "sftp_model_timing: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return fail("usage: sftp_model_timing PORT KEY BIG_FOLDER TREE LOCAL_FOLDER");
    const QString big = args[3], tree = args[4], local = args[5];
    const HelperSettings settings{{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                                  {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                                  {QStringLiteral("PortNumber"), args[1]},
                                  {QStringLiteral("UserName"), QStringLiteral("root")},
                                  {QStringLiteral("PublicKeyFile"), args[2]},
                                  {QStringLiteral("TryAgent"), QStringLiteral("0")}};
    SftpBrowserModel model(settings, QStringLiteral("bench"));
    // A private state folder: the first host key is new, accept it.
    QObject::connect(&model, &SftpBrowserModel::hostKeyChanged, &model, [&model] {
        if (model.hostKey())
            model.answerHostKey(*model.hostKey(), HostKeyDecision::accept);
    });
    model.connect();
    if (!waitUntil([&] { return (model.phase().is(SftpPhase::Kind::ready) && !model.loading()) ||
                                model.phase().is(SftpPhase::Kind::failed) ||
                                model.phase().is(SftpPhase::Kind::ended); },
                   60000) ||
        !model.phase().is(SftpPhase::Kind::ready))
        return fail(qPrintable(QStringLiteral("not ready: ") + model.phaseName()));
    const pid_t helper = model.session()->pid();

    // The raw reply, then the listing order alone on a copy of it.
    std::optional<SftpOutcome<QList<SftpEntry>>> raw;
    QElapsedTimer t;
    t.start();
    model.list(big, [&](SftpOutcome<QList<SftpEntry>> o) { raw = std::move(o); });
    if (!waitUntil([&] { return raw.has_value(); }, 600000) || !raw->ok())
        return fail("raw listing failed");
    const double rawSeconds = double(t.nsecsElapsed()) / 1e9;
    QList<SftpEntry> copy = *raw->value;
    t.restart();
    sortRemoteListing(copy);
    const double sortSeconds = double(t.nsecsElapsed()) / 1e9;
    const qsizetype rawCount = raw->value->size();
    raw.reset();
    copy.clear();

    // Request to `entries` published, through the pane's own path.
    bool published = false;
    const auto conn = QObject::connect(&model, &SftpBrowserModel::entriesChanged, &model,
                                       [&] { published = true; });
    t.restart();
    model.openRemoteFolder(big);
    if (!waitUntil([&] { return published; }, 600000))
        return fail("open did not publish");
    const double openSeconds = double(t.nsecsElapsed()) / 1e9;
    QObject::disconnect(conn);
    std::printf("list_entries %lld\nlist_shown %lld\nlist_raw_s %.3f\nlist_sort_s %.3f\n"
                "list_open_s %.3f\n",
                static_cast<long long>(rawCount), static_cast<long long>(model.entries().size()),
                rawSeconds, sortSeconds, openSeconds);
    std::printf("peak_rss_model_kib %s\npeak_rss_helper_kib %s\n",
                statusField(QStringLiteral("/proc/self/status"), "VmHWM:").constData(),
                statusField(QStringLiteral("/proc/%1/status").arg(helper), "VmHWM:").constData());
    std::fflush(stdout);

    // Recursive delete of the tree: its entry comes from its parent's listing.
    const qsizetype cut = tree.lastIndexOf(QLatin1Char('/'));
    const QString parent = tree.left(cut), leaf = tree.mid(cut + 1);
    std::optional<SftpOutcome<QList<SftpEntry>>> up;
    model.list(parent, [&](SftpOutcome<QList<SftpEntry>> o) { up = std::move(o); });
    if (!waitUntil([&] { return up.has_value(); }, 60000) || !up->ok())
        return fail("tree parent not listed");
    std::optional<SftpEntry> root;
    for (const SftpEntry &e : *up->value)
        if (e.name == leaf)
            root = e;
    if (!root)
        return fail("tree not found");
    std::optional<std::optional<SftpOpError>> deleted;
    t.restart();
    model.deleteRemoteTree(tree, *root, [&](std::optional<SftpOpError> e) { deleted = e; });
    if (!waitUntil([&] { return deleted.has_value(); }, 1200000))
        return fail("delete did not finish");
    const double deleteSeconds = double(t.nsecsElapsed()) / 1e9;
    if (deleted->has_value())
        return fail(qPrintable(QStringLiteral("delete failed: ") + (*deleted)->message));
    std::printf("delete_s %.3f\ndelete_gone %d\n", deleteSeconds, QFileInfo::exists(tree) ? 0 : 1);
    std::fflush(stdout);
    model.disconnect();

    // Local listing on the GUI thread beside a 10 ms timer.
    qint64 last = 0, longest = 0;
    int ticks = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (ticks++ > 0)
            longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(10);
    waitUntil([&] { return ticks >= 5; }, 5000);
    qint64 reloadNs = 0;
    QTimer::singleShot(0, &model, [&] {
        QElapsedTimer r;
        r.start();
        model.openLocalFolder(local);
        reloadNs = r.nsecsElapsed();
    });
    const int before = ticks;
    waitUntil([&] { return ticks >= before + 10; }, 20000);
    std::printf("local_entries %lld\nlocal_reload_s %.3f\nlocal_longest_gap_ms %.1f\n",
                static_cast<long long>(model.localEntries().size()), double(reloadNs) / 1e9,
                double(longest) / 1e6);
    return 0;
}
