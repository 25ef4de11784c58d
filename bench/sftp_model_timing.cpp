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
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <optional>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_file_names.h"
#include "bench/sftp_timing_support.h"
#include "core/client/session_process.h"

using namespace vendrel;
using namespace vendrel::bench;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return fail(QStringLiteral("usage: sftp_model_timing PORT KEY BIG_FOLDER TREE LOCAL_FOLDER"));
    const QString big = args[3], tree = args[4], local = args[5];
    SftpBrowserModel model(rootKeySettings(args[1], args[2]), QStringLiteral("bench"));
    if (!connectReady(model))
        return fail(QStringLiteral("not ready: ") + model.phaseName());
    const pid_t helper = model.session()->pid();

    // The raw reply, then the listing order alone on a copy of it.
    std::optional<SftpOutcome<QList<SftpEntry>>> raw;
    QElapsedTimer t;
    t.start();
    model.list(big, [&](SftpOutcome<QList<SftpEntry>> o) { raw = std::move(o); });
    if (!waitUntil([&] { return raw.has_value(); }, 600000) || !raw->ok())
        return fail(QStringLiteral("raw listing failed"));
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
        return fail(QStringLiteral("open did not publish"));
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
        return fail(QStringLiteral("tree parent not listed"));
    std::optional<SftpEntry> root;
    for (const SftpEntry &e : *up->value)
        if (e.name == leaf)
            root = e;
    if (!root)
        return fail(QStringLiteral("tree not found"));
    std::optional<std::optional<SftpOpError>> deleted;
    t.restart();
    model.deleteRemoteTree(tree, *root, [&](std::optional<SftpOpError> e) { deleted = e; });
    if (!waitUntil([&] { return deleted.has_value(); }, 1200000))
        return fail(QStringLiteral("delete did not finish"));
    const double deleteSeconds = double(t.nsecsElapsed()) / 1e9;
    if (deleted->has_value())
        return fail(QStringLiteral("delete failed: ") + (*deleted)->message);
    std::printf("delete_s %.3f\ndelete_gone %d\n", deleteSeconds, QFileInfo::exists(tree) ? 0 : 1);
    std::fflush(stdout);
    model.disconnect();

    // Local listing on the GUI thread beside a 10 ms timer.
    GapMeter meter;
    waitUntil([&] { return meter.ticks >= 5; }, 5000);
    qint64 reloadNs = 0;
    QTimer::singleShot(0, &model, [&] {
        QElapsedTimer r;
        r.start();
        model.openLocalFolder(local);
        reloadNs = r.nsecsElapsed();
    });
    const int before = meter.ticks;
    waitUntil([&] { return meter.ticks >= before + 10; }, 20000);
    std::printf("local_entries %lld\nlocal_reload_s %.3f\nlocal_longest_gap_ms %.1f\n",
                static_cast<long long>(model.localEntries().size()), double(reloadNs) / 1e9,
                double(meter.longest) / 1e6);
    return 0;
}
