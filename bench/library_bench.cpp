// The session library on real files: a cold (and a warm) start over 10,000 session
// files (goal: under 1 s, cache dropped where the system lets us), and one
// save among 1,000 sessions of which 100 jump sessions are in use (goal:
// under 16 ms plus the store's fsyncs, no jump-host file rewritten).
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/library/model/session_library.h"
#include "core/settings/preferences.h"

using namespace vendrel;

namespace {

// Fills a temporary store with generated sessions and times SessionLibrary on it: its construction
// in one benchmark, a single save in the other. sampleSession derives names, hosts, folders and
// notes from its index, so 10,000 sessions fall into 25 folders of 400. The timed loops also check
// their outcome, or the code after them does, and a wrong count or a rewritten file turns the
// result into an error.
SavedSession sampleSession(int i) {
    SettingsMap settings{{QStringLiteral("HostName"), QStringLiteral("host%1.example.net").arg(i)},
                         {QStringLiteral("UserName"), QStringLiteral("deploy")},
                         {QStringLiteral("PublicKeyFile"), QStringLiteral("/home/u/.ssh/id_ed25519")},
                         {QStringLiteral("PortForwardings"), QStringLiteral("L8080=localhost:80,D1080=")}};
    SessionAppSettings app{MonitorConfig::defaultConfig(), {QStringLiteral("prod"), QStringLiteral("web")},
                           QStringLiteral("rack %1").arg(i % 40)};
    return SavedSession(QUuid::createUuid(), QStringLiteral("Server %1").arg(i),
                        QStringLiteral("Folder %1").arg(i % 25), settings, Timestamp::now(), Timestamp::now(), app);
}

// Best effort: as root, the page cache goes, so the first read is cold.
void dropCaches() {
    ::sync();
    // The sync comes first because the kernel drops only clean pages. Without the right to open
    // this file nothing is dropped, and the run goes on.
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)!::write(fd, "3\n", 2);
        ::close(fd);
    }
}

void BM_Load10000(benchmark::State &state) {
    // The argument picks the case: 1 drops the caches before each pass, 0 leaves them.
    const bool cold = state.range(0) != 0;
    QTemporaryDir temp;
    SessionStore store(temp.path() + QStringLiteral("/Vendrel"));
    for (int i = 0; i < 10000; ++i)
        (void)store.save(sampleSession(i));
    Preferences prefs(temp.path() + QStringLiteral("/Vendrel.conf"));
    const QString jumps = temp.path() + QStringLiteral("/zarvo/sessions");
    for (auto _ : state) {
        if (cold) {
            // Syncing and dropping caches can take long, so the clock stands still meanwhile.
            state.PauseTiming();
            dropCaches();
            state.ResumeTiming();
        }
        // Built anew in each pass, since construction is what loads the sessions; its destruction
        // at the end of the pass is timed too.
        SessionLibrary library(store, prefs, jumps);
        if (library.sessions().size() != 10000)
            state.SkipWithError("not every session loaded");
    }
}
// 1: page cache dropped first (cold), 0: warm.
BENCHMARK(BM_Load10000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SaveWith100JumpSessions(benchmark::State &state) {
    QTemporaryDir temp;
    SessionStore store(temp.path() + QStringLiteral("/Vendrel"));
    Preferences prefs(temp.path() + QStringLiteral("/Vendrel.conf"));
    const QString jumps = temp.path() + QStringLiteral("/zarvo/sessions");
    SessionLibrary library(store, prefs, jumps);
    // Keeps what save returned, because the later sessions refer to these by id.
    std::vector<SavedSession> hops;
    for (int i = 0; i < 100; ++i)
        hops.push_back(library.save(sampleSession(i)));
    // The remaining 900 sessions share the 100 hops, nine to each: hop 0 serves sessions 100, 200
    // and so on up to 900.
    for (int i = 100; i < 1000; ++i) {
        SavedSession s = sampleSession(i);
        s.settings.insert(QStringLiteral("Vendrel.JumpSession"), hops[i % 100].idText());
        library.save(s);
    }
    struct stat before {};
    // One jump-host file, that of the first hop, stands for the others in the rewrite check.
    const QByteArray probe = QFile::encodeName(jumps + QStringLiteral("/") + SessionLibrary::jumpFileName(hops[0].id));
    ::stat(probe.constData(), &before);
    SavedSession edited = library.sessions().last();
    int n = 0;
    for (auto _ : state) {
        // A new name in each pass, so that every save has a real change to write.
        edited.name = QStringLiteral("Renamed %1").arg(++n);
        library.save(edited);
    }
    struct stat after {};
    ::stat(probe.constData(), &after);
    // A file replaced by renaming gets another inode; one written in place keeps it but changes
    // its modification time.
    if (before.st_ino != after.st_ino || before.st_mtim.tv_nsec != after.st_mtim.tv_nsec)
        state.SkipWithError("a jump-host file was rewritten");
    // One file per hop in use, however many sessions go through it.
    if (QDir(jumps).entryList(QDir::Files).size() != 100)
        state.SkipWithError("expected 100 jump-host files");
}
BENCHMARK(BM_SaveWith100JumpSessions)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Written out instead of BENCHMARK_MAIN because the Qt application object has to exist before the
// benchmarks run.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
