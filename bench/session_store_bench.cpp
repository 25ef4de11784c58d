// The session store on a real folder: loading 10,000 session files with a
// warm cache (goal: under 1 s), and the latency of one save, which runs on
// the GUI thread (p50 and p99 as counters; each save ends in two fsyncs).
#include <algorithm>
#include <chrono>
#include <vector>

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "core/sessions/session_store.h"

using namespace vendrel;

namespace {

// Measures bulk loading and single saves against a store in a temporary folder that is deleted
// when each benchmark returns. Both use the same kind of session, with settings, tags and a note,
// so file sizes stay realistic. Each generated session gets a new id, so saving many of them adds
// entries, while the latency benchmark keeps one session and saves it repeatedly under changing
// names.
SavedSession sampleSession(int i) {
    SettingsMap settings{{QStringLiteral("HostName"), QStringLiteral("host%1.example.net").arg(i)},
                         {QStringLiteral("UserName"), QStringLiteral("deploy")},
                         {QStringLiteral("PortNumber"), QStringLiteral("22")},
                         {QStringLiteral("PublicKeyFile"), QStringLiteral("/home/u/.ssh/id_ed25519")},
                         {QStringLiteral("PortForwardings"), QStringLiteral("L8080=localhost:80,D1080=")},
                         {QStringLiteral("Vendrel.StartupCommand"), QStringLiteral("tmux attach")}};
    SessionAppSettings app{MonitorConfig::defaultConfig(), {QStringLiteral("prod"), QStringLiteral("web")},
                           QStringLiteral("rack %1").arg(i % 40)};
    return SavedSession(QUuid::createUuid(), QStringLiteral("Server %1").arg(i), QStringLiteral("Folder %1").arg(i % 25),
                        settings, Timestamp::now(), Timestamp::now(), app);
}

void BM_LoadAll10000(benchmark::State &state) {
    QTemporaryDir temp;
    SessionStore store(temp.path());
    for (int i = 0; i < 10000; ++i)
        (void)store.save(sampleSession(i));
    (void)store.loadAll();  // warm the cache
    for (auto _ : state) {
        auto result = store.loadAll();
        // Checks the count on every pass, so a load that drops sessions is reported as an error
        // and not as a fast result.
        if (result.sessions.size() != 10000)
            state.SkipWithError("not every session loaded");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
// Wall-clock time is used because waiting for the disk does not show up as CPU time.
BENCHMARK(BM_LoadAll10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveLatency(benchmark::State &state) {
    QTemporaryDir temp;
    SessionStore store(temp.path());
    SavedSession session = sampleSession(1);
    // Local to the call, so when the library reruns the function with another iteration count, the
    // percentiles cover that run alone.
    std::vector<double> micros;
    for (auto _ : state) {
        session.name = QStringLiteral("Server %1").arg(micros.size());
        const auto start = std::chrono::steady_clock::now();
        // A true result from save means failure.
        if (store.save(session))
            state.SkipWithError("save failed");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        // With 200 samples, p50 reads index 100 and p99 index 198 of the sorted times; with a
        // single sample both read index 0.
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_SaveLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
