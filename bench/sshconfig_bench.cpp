// The OpenSSH config reader at scale: 2,000 Host blocks, each naming one
// of 2,000 concrete aliases beside a wildcard pattern (every alias is
// tried against every block), and the host-pattern matcher against an
// adversarial pattern and a 10 kB alias.
#include <benchmark/benchmark.h>

#include <QString>

#include "core/sshconfig/ssh_config_reader.h"
#include "core/sshconfig/ssh_glob.h"

using namespace vendrel;

static void BM_TwoThousandBlocks(benchmark::State &state) {
    QString text;
    const int blocks = int(state.range(0));
    for (int i = 0; i < blocks; ++i)
        text += QStringLiteral("Host host-%1 web*-%1\n  User u%1\n  Port %2\n  ForwardAgent yes\n")
                    .arg(i)
                    .arg(1000 + i);
    for (auto _ : state) {
        SSHConfigParseResult r = SSHConfigImport::parseText(text);
        benchmark::DoNotOptimize(r);
        if (r.entries.size() != blocks)
            state.SkipWithError("wrong entry count");
    }
    state.SetItemsProcessed(state.iterations() * blocks * blocks);
}
BENCHMARK(BM_TwoThousandBlocks)->Arg(2000)->Unit(benchmark::kMillisecond);

static void BM_AdversarialPattern(benchmark::State &state) {
    const QString alias(state.range(0), u'a');
    const QString pattern = QStringLiteral("*a*a*a*a*a*b");
    for (auto _ : state)
        benchmark::DoNotOptimize(sshGlobMatch(pattern, alias));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AdversarialPattern)->RangeMultiplier(4)->Range(625, 40000)->Complexity();

BENCHMARK_MAIN();
