// monitor_soak [SESSIONS] [MINUTES] [SERVERS] [RESTART_SECS]: the server
// monitor over many saved sessions against loopback sshd instances
// (app/monitor/model/tests/monitor_peers.py), one of them killed and
// started again every RESTART_SECS. Reports the most helper children seen
// at once, the time until the first ten are live, GUI-thread CPU per
// minute, published changes per second once ten are live, RSS per helper,
// and this process's open descriptors before and after. Run it through
// bench/monitor_soak.sh (a private keyring and folders).
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cstdio>

#include "app/library/model/session_library.h"
#include "app/monitor/model/monitor_service.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "core/base/helper_lookup.h"
#include "core/base/xdg_paths.h"
#include "core/client/session_process.h"
#include "core/secrets/keychain_store.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/test_tools.h"

using namespace vendrel;

namespace {

// Sets up sshd peers, stores their password and accepts their host keys, then lets a
// MonitorService run over generated sessions while timers sample it and restart servers in turn.
// The helpers above main read the figures from /proc and getrusage. The order matters: host keys
// and passwords come before the service, and the closing figures are taken before it is destroyed.
// All of it runs on the main thread, so the counters shared by the timer and signal handlers need
// no lock.
QList<qint64> helperChildren() {
    QList<qint64> out;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; directories without a stat file are
        // passed over too.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // The name stands in parentheses and may itself hold spaces or parentheses, so it runs
        // from the first opening to the last closing one.
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        // Skips the parenthesis and the space after it, which leaves the state first and the
        // parent's pid second: "7 (x) S 5 ..." gives S and 5.
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        // The name is 15 characters, just what the kernel keeps of a process name; a longer one
        // would arrive cut off and not match. Zombies are left out, as they have exited and only
        // wait to be reaped.
        if (stat.mid(open + 1, close - open - 1) == "vendrel-session" && rest.size() > 1 && rest[0] != "Z" &&
            rest[1] == self)
            out << pid.toLongLong();
    }
    return out;
}

// Resident memory of one process, or 0 when it has gone or has no such line. "VmRSS:   5120 kB"
// loses its six-character label, is trimmed and split, and gives 5120.
double rssKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble();
    return 0;
}

// The System flag lets in links that lead to sockets, pipes and devices. Both counts in main use
// the same filter, so they can be compared.
int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size()); }

// User plus system time of the calling thread alone. Both readings must come from the same thread
// for their difference to mean anything; helper processes are not in it.
double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Opens a session to one server, accepts the host key it presents and stops at the first prompt,
// without logging in. A prompt is taken as the sign that the host key step is over. Returns false
// if the helper doesn't start or no prompt comes within 30 seconds.
bool acceptHostKey(const QString &user, int port) {
    auto started = SessionProcess::start(SessionProcess::Configuration::forHelper(kSessionHelper));
    if (!started.process)
        return false;
    SessionProcess &p = *started.process;
    bool prompted = false;
    QObject::connect(&p, &SessionBackend::sessionEvent, &p, [&](const SessionEvent &e) {
        // The reply carries the request from the event, which ties it to the question asked.
        if (const auto *h = e.get<HostKeyEvent>())
            p.sendHostKeyReply(h->request, HostKeyDecision::accept);
        if (e.is<PromptEvent>())
            prompted = true;
    });
    // Only host, port and user are given here; effectiveSettings combines them with the defaults
    // before they go to the helper.
    p.sendOpen(SavedSession::helperSettings(SessionStore::effectiveSettings(
        DefaultSettings(), {{QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("PortNumber"), QString::number(port)},
                            {QStringLiteral("UserName"), user}})));
    QElapsedTimer t;
    t.start();
    while (!prompted && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    p.terminate();
    return prompted;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // value falls back to the default when an argument is absent, so trailing arguments can be
    // left out.
    const int sessions = args.value(1, QStringLiteral("50")).toInt();
    const double minutes = args.value(2, QStringLiteral("10")).toDouble();
    const int servers = args.value(3, QStringLiteral("5")).toInt();
    const int restartSecs = args.value(4, QStringLiteral("60")).toInt();
    // The peers' environment speaks the same line protocol as in the tests.
    QProcess peers;
    peers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -u keeps Python from buffering its output; a reply held back in a buffer would leave the
    // waits below hanging until their limit.
    peers.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-u"), QStringLiteral(VN_SOURCE_DIR "/app/monitor/model/tests/monitor_peers.py"),
                 QString::number(servers)});
    peers.waitForStarted(30000);
    // Data may arrive without a full line, so this waits on until there is one, or until a wait
    // fails because of the time limit or the script's end.
    while (!peers.canReadLine() && peers.waitForReadyRead(120000)) {
    }
    const QJsonObject o = QJsonDocument::fromJson(peers.readLine()).object();
    // An empty object also covers a script that ended early or wrote no valid JSON.
    if (o.contains(QStringLiteral("skip")) || o.isEmpty()) {
        std::fprintf(stderr, "monitor_soak: no sshd: %s\n", qPrintable(o.value(QStringLiteral("skip")).toString()));
        // Differs from the 1 of a failed run, so a caller can tell a machine without sshd from a
        // broken limit.
        return 77;
    }
    const QString user = o.value(QStringLiteral("user")).toString();
    QList<int> ports;
    for (const QJsonValue &p : o.value(QStringLiteral("ports")).toArray())
        ports << p.toInt();
    // Sends one command and blocks until its one-line answer. Commands and answers have to stay in
    // step, since an answer left unread would be taken for the next command's. No Qt events are
    // handled while it waits.
    auto command = [&](const QString &line) {
        peers.write(line.toUtf8() + '\n');
        while (!peers.canReadLine() && peers.waitForReadyRead(60000)) {
        }
        return QString::fromUtf8(peers.readLine()).trimmed();
    };
    const Secret password = test::testSecret("sshd-user");
    for (int port : ports) {
        // The servers share one address and differ by port, so the password is stored once for
        // each port.
        KeychainStore::save(KeychainStore::passwordAccount(QStringLiteral("ssh"), user, QStringLiteral("127.0.0.1"),
                                                           QString::number(port)),
                            password);
        if (!acceptHostKey(user, port)) {
            std::fprintf(stderr, "monitor_soak: host key of port %d not accepted\n", port);
            return 1;
        }
    }

    // After the keyring's and the peers' own descriptors are open.
    const int fdsBefore = openDescriptors();
    // The process id keeps the folders of simultaneous runs apart.
    const QString root = QDir::tempPath() + QStringLiteral("/vendrel-monitor-soak-") + QString::number(::getpid());
    SessionStore store(root + QStringLiteral("/store"));
    Preferences prefs(root + QStringLiteral("/Vendrel.conf"));
    SessionLibrary library(store, prefs, root + QStringLiteral("/jump"));
    // Sessions go round the servers: with 50 sessions and 5 ports each server gets 10, and session
    // 7 uses ports[2].
    for (int i = 0; i < sessions; ++i) {
        SavedSession s(QUuid::createUuid(), QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), QString(),
                       {{QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("PortNumber"), QString::number(ports[i % ports.size()])},
                        {QStringLiteral("UserName"), user}});
        SessionAppSettings a;
        a.monitor.enabled = true;
        a.monitor.intervalSecs = 5;
        s.appSettings = a;
        library.save(s);
    }

    // Clock and CPU reading start before the service is made, so its start-up counts in both.
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuSeconds();
    // The callback answers yes at once, so nothing has to be clicked during the run.
    auto service = std::make_unique<MonitorService>(
        library, [](const QString &, std::function<void(bool)> done) { done(true); }, MonitorService::Options());
    // -1 in tenLiveMs means that the goal has not been reached; changes count towards the steady
    // rate only once it is set.
    qint64 changes = 0, changesAfterTen = 0, tenLiveMs = -1;
    QObject::connect(service.get(), &MonitorStatusSource::statusChanged, [&] {
        ++changes;
        if (tenLiveMs >= 0)
            ++changesAfterTen;
    });
    int maxChildren = 0, nextServer = 0;
    double rssSum = 0;
    int rssSamples = 0;
    QTimer tick;
    // Takes a sample each second. The helper maximum is therefore the highest sample, and the
    // first-ten time is known to about a second.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const QList<qint64> children = helperChildren();
        maxChildren = std::max<int>(maxChildren, int(children.size()));
        // Adds up one reading per helper and tick, so a helper that lives for 60 ticks weighs 60
        // times as much in the average as one seen once.
        for (qint64 pid : children) {
            rssSum += rssKiB(pid);
            ++rssSamples;
        }
        int live = 0;
        for (const MonitorStatus &s : service->status())
            live += s.state.kind == MonitorState::Kind::live;
        // With fewer than ten sessions all of them have to be live: 4 sessions need 4. The first
        // time is kept, even if sessions drop out later.
        if (tenLiveMs < 0 && live >= std::min(10, sessions))
            tenLiveMs = clock.elapsed();
    });
    tick.start(1000);
    QTimer restart;
    // Takes the servers in turn: with five of them and 60 seconds between restarts, each one goes
    // down every five minutes.
    QObject::connect(&restart, &QTimer::timeout, [&] {
        const int i = nextServer++ % int(ports.size());
        command(QStringLiteral("kill %1").arg(i));
        command(QStringLiteral("start %1").arg(i));
    });
    restart.start(restartSecs * 1000);
    // Minutes may be a fraction: 0.5 gives 30000 ms.
    QTimer::singleShot(qint64(minutes * 60000), &app, &QCoreApplication::quit);
    app.exec();

    // Groups the sessions by state name and text, read while the service still exists. The map
    // sorts its keys, so the report comes out in a steady order.
    QMap<QString, int> states;
    for (const MonitorStatus &s : service->status())
        ++states[QString::fromLatin1(monitorStateName(s.state.kind)) +
                 (s.state.text.isEmpty() ? QString() : QStringLiteral(" (") + s.state.text + QLatin1Char(')'))];
    // The times are taken before the teardown, so that waiting for helpers to end does not dilute
    // the rates.
    const double elapsedMin = double(clock.elapsed()) / 60000.0;
    const double cpu = threadCpuSeconds() - cpuStart;
    // Counts from the moment ten were live; 0 stands for never, which the report checks before
    // dividing.
    const double steadySecs = tenLiveMs < 0 ? 0 : double(clock.elapsed() - tenLiveMs) / 1000.0;
    service.reset();
    QElapsedTimer drain;
    drain.start();
    while (!helperChildren().isEmpty() && drain.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The end of its input tells the script that no more commands will come; it then has up to a
    // minute to finish.
    peers.closeWriteChannel();
    peers.waitForFinished(60000);
    QDir(root).removeRecursively();
    QCoreApplication::processEvents();

    std::printf("sessions %d, servers %d, %.1f min, a server restarted every %d s\n", sessions, servers, elapsedMin,
                restartSecs);
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        std::printf("at the end: %d %s\n", it.value(), qPrintable(it.key()));
    std::printf("most helper children at once: %d (limit 10)\n", maxChildren);
    std::printf("first ten live after: %.2f s\n", tenLiveMs / 1000.0);
    std::printf("GUI-thread CPU: %.3f s per minute\n", cpu / elapsedMin);
    std::printf("published changes: %lld in all, %.2f per second once ten were live\n", changes,
                steadySecs > 0 ? double(changesAfterTen) / steadySecs : 0.0);
    std::printf("RSS per helper: %.0f KiB on average\n", rssSamples ? rssSum / rssSamples : 0.0);
    std::printf("open descriptors: %d before, %d after\n", fdsBefore, openDescriptors());
    // Only the helper limit decides the exit status; the other figures are there to be read.
    return maxChildren <= 10 ? 0 : 1;
}
