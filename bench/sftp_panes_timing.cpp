// sftp_panes_timing MODE PORT KEY REMOTE LOCAL: the Files tab's widgets on
// a real screen (run under Xvfb), over the model with the built
// vendrel-session against one sshd on loopback, as root with a native key.
// Prints one "name value" line per figure. MODE is one of:
//   list    REMOTE is a big folder: the remote pane shown, request to its
//           rows built (entries published and taken by the pane) and to
//           their first paint; this process's and the helper's peak RSS
//           before and after;
//   scroll  REMOTE is a folder of about 10,000 entries: the remote pane
//           scrolled a page at a time down and back up, each page painted
//           at once (time per page, pages per second);
//   strip   REMOTE is a folder holding the file "big": the whole browser
//           view shown while it downloads into LOCAL, the history strip
//           with its bar on screen; the longest gap of a 10 ms timer.
// Run it through bench/sftp_panes_vs_openssh.sh, which makes the folders,
// the server, the X server and OpenSSH's figures.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/panes/pane_list_view.h"
#include "app/sftp/panes/pane_rows.h"
#include "app/sftp/panes/remote_pane.h"
#include "app/sftp/views/sftp_browser_view.h"
#include "app/sftp/views/transfer_strip.h"
#include "bench/sftp_timing_support.h"
#include "core/client/session_process.h"
#include "core/settings/preferences.h"

using namespace vendrel;
using namespace vendrel::bench;

namespace {

// Marks the first paint of a widget after `armed` is set.
class PaintWatch : public QObject {
public:
    bool armed = false;
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override {
        if (armed && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return fail(QStringLiteral("usage: sftp_panes_timing list|scroll|strip PORT KEY REMOTE LOCAL"));
    const QString mode = args[1], remote = args[4], local = args[5];
    SftpBrowserModel model(rootKeySettings(args[2], args[3]), QStringLiteral("bench"));
    model.openLocalFolder(local);
    if (!connectReady(model))
        return fail(QStringLiteral("not ready: ") + model.phaseName());
    const pid_t helper = model.session()->pid();
    const QString helperStatus = QStringLiteral("/proc/%1/status").arg(helper);

    if (mode == QLatin1String("list") || mode == QLatin1String("scroll")) {
        SftpRemotePane pane(model);
        pane.resize(720, 600);
        pane.show();
        waitUntil([&] { return pane.isVisible() && !pane.list()->visibleRegion().isEmpty(); }, 10000);
        QApplication::processEvents();
        PaintWatch watch;
        pane.list()->viewport()->installEventFilter(&watch);
        if (mode == QLatin1String("list"))
            std::printf("rss_before_model_kib %s\nrss_before_helper_kib %s\n",
                        statusField(QStringLiteral("/proc/self/status"), "VmHWM:").constData(),
                        statusField(helperStatus, "VmHWM:").constData());
        // Request to the first paint that shows the new rows (the pane's
        // own handler, which builds them, runs before this one).
        QElapsedTimer t;
        double built = 0;
        QObject::connect(&model, &SftpBrowserModel::entriesChanged, &watch, [&] {
            if (model.remotePath() == remote && !model.entries().isEmpty() && !watch.armed) {
                watch.armed = true;
                built = seconds(t);
            }
        });
        t.start();
        model.openRemoteFolder(remote);
        if (!waitUntil([&] { return watch.painted; }, 600000))
            return fail(QStringLiteral("the listing was not painted"));
        const double painted = seconds(t);
        const qsizetype rows = pane.rows()->rowCount();
        pane.list()->viewport()->removeEventFilter(&watch);
        if (mode == QLatin1String("list")) {
            std::printf("list_rows %lld\nlist_built_s %.3f\nlist_painted_s %.3f\n", static_cast<long long>(rows),
                        built, painted);
            std::printf("rss_model_kib %s\nrss_helper_kib %s\n",
                        statusField(QStringLiteral("/proc/self/status"), "VmHWM:").constData(),
                        statusField(helperStatus, "VmHWM:").constData());
        } else {
            // A page at a time down to the end and back, each painted and
            // flushed to the X server before the next.
            QScrollBar *bar = pane.list()->verticalScrollBar();
            QWidget *viewport = pane.list()->viewport();
            const int page = std::max(1, bar->pageStep());
            std::vector<double> ms;
            QElapsedTimer all;
            all.start();
            for (int pass = 0; pass < 2; ++pass) {
                const bool down = pass == 0;
                for (int v = down ? bar->minimum() + page : bar->maximum() - page;
                     down ? v <= bar->maximum() + page - 1 : v >= bar->minimum() - page + 1;
                     v += down ? page : -page) {
                    QElapsedTimer one;
                    one.start();
                    bar->setValue(std::clamp(v, bar->minimum(), bar->maximum()));
                    viewport->repaint();
                    ms.push_back(double(one.nsecsElapsed()) / 1e6);
                }
            }
            const double total = seconds(all);
            std::sort(ms.begin(), ms.end());
            std::printf("scroll_rows %lld\nscroll_rows_per_page %d\nscroll_pages %zu\n"
                        "scroll_total_s %.3f\nscroll_page_median_ms %.2f\nscroll_page_max_ms %.2f\n"
                        "scroll_pages_per_s %.1f\n",
                        static_cast<long long>(rows), viewport->height() / SftpRowDelegate::kRowHeight, ms.size(),
                        total, ms[ms.size() / 2], ms.back(), double(ms.size()) / total);
        }
    } else if (mode == QLatin1String("strip")) {
        Preferences preferences; // in the private XDG_CONFIG_HOME the script gives
        SftpBrowserView view(model, preferences);
        view.resize(1000, 640);
        view.show();
        bool listed = false;
        model.openRemoteFolder(remote, [&listed] { listed = true; });
        if (!waitUntil([&] { return listed; }, 60000))
            return fail(QStringLiteral("the remote folder was not listed"));
        SftpEntry big;
        for (const SftpEntry &e : model.entries())
            if (e.name == QLatin1String("big"))
                big = e;
        if (big.name.isEmpty())
            return fail(QStringLiteral("no remote file \"big\""));
        GapMeter meter;
        waitUntil([&] { return meter.ticks >= 5; }, 5000);
        const qsizetype before = model.history().size();
        QElapsedTimer t;
        t.start();
        model.download({big});
        bool stripSeen = false;
        // A picture of the view halfway, for whoever runs this to look at.
        const QString picture = qEnvironmentVariable("VN_BENCH_PICTURE");
        bool pictured = picture.isEmpty();
        if (!waitUntil(
                [&] {
                    stripSeen = stripSeen || (view.strip() && view.strip()->isVisible());
                    if (!pictured && model.history().size() > before &&
                        model.history().last().done * 2 >= std::max<std::uint64_t>(1, model.history().last().total)) {
                        pictured = true;
                        view.grab().save(picture);
                    }
                    return model.history().size() > before && !model.history().last().isRunning();
                },
                3600000))
            return fail(QStringLiteral("the download did not finish"));
        const double s = seconds(t);
        const SftpHistoryEntry &row = model.history().last();
        if (row.state.kind != SftpHistoryEntry::State::Kind::done)
            return fail(QStringLiteral("the download failed: ") + row.state.error);
        std::printf("strip_shown %d\nstrip_bytes %llu\nstrip_download_s %.3f\nstrip_ticks %d\n"
                    "strip_longest_gap_ms %.1f\n",
                    stripSeen ? 1 : 0, static_cast<unsigned long long>(row.done), s, meter.ticks,
                    double(meter.longest) / 1e6);
    } else {
        return fail(QStringLiteral("unknown mode ") + mode);
    }
    std::fflush(stdout);
    model.disconnect();
    return 0;
}
