// Latency of the post-quantum KEMs: key generation and decapsulation (the
// client's two steps of a hybrid key exchange), plus encapsulation and the
// NTRU Prime ring inversion that dominates its key generation.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/kem.h"
#include "crypto/ntru.h"
#include "crypto/random_pool.h"
#include "runtime/strbuf.h"

namespace {

void kem_keygen_bench(benchmark::State &state, const kem_desc *kem) {
    for (auto _ : state) {
        strbuf_ptr ek = strbuf_make();
        kem_dk_ptr dk(kem_keygen(kem, ek.get()));
        benchmark::DoNotOptimize(dk.get());
    }
}

void kem_encaps_bench(benchmark::State &state, const kem_desc *kem) {
    strbuf_ptr ek = strbuf_make();
    kem_dk_ptr dk(kem_keygen(kem, ek.get()));
    for (auto _ : state) {
        strbuf_ptr c = strbuf_make(), k = strbuf_make_nm();
        kem_encaps(kem, c.get(), k.get(), ptrlen_from_strbuf(ek.get()));
        benchmark::DoNotOptimize(k->u);
    }
}

void kem_decaps_bench(benchmark::State &state, const kem_desc *kem) {
    strbuf_ptr ek = strbuf_make(), c = strbuf_make(), k = strbuf_make_nm();
    kem_dk_ptr dk(kem_keygen(kem, ek.get()));
    kem_encaps(kem, c.get(), k.get(), ptrlen_from_strbuf(ek.get()));
    for (auto _ : state) {
        strbuf_ptr k2 = strbuf_make_nm();
        kem_decaps(dk.get(), k2.get(), ptrlen_from_strbuf(c.get()));
        benchmark::DoNotOptimize(k2->u);
    }
}

void ntru_invert_bench(benchmark::State &state) {
    std::vector<uint16_t> a(NTRU_P), inv(NTRU_P);
    for (unsigned i = 0; i < NTRU_P; i++)
        a[i] = uint16_t((i * 2654435761u) % unsigned(state.range(0)));
    for (auto _ : state) {
        bool ok = ntru_ring_invert(inv.data(), a.data(), NTRU_P, unsigned(state.range(0)));
        benchmark::DoNotOptimize(ok);
    }
}

void ntru_multiply_bench(benchmark::State &state) {
    std::vector<uint16_t> a(NTRU_P, 1234), b(NTRU_P, 4321), out(NTRU_P);
    for (auto _ : state) {
        ntru_ring_multiply(out.data(), a.data(), b.data(), NTRU_P, NTRU_Q);
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK_CAPTURE(kem_keygen_bench, mlkem768, &ssh_mlkem768)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_decaps_bench, mlkem768, &ssh_mlkem768)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_encaps_bench, mlkem768, &ssh_mlkem768)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_keygen_bench, mlkem1024, &ssh_mlkem1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_decaps_bench, mlkem1024, &ssh_mlkem1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_keygen_bench, sntrup761, &ssh_ntru)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kem_decaps_bench, sntrup761, &ssh_ntru)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kem_encaps_bench, sntrup761, &ssh_ntru)->Unit(benchmark::kMillisecond);
BENCHMARK(ntru_invert_bench)->Arg(3)->Arg(4591)->Unit(benchmark::kMillisecond);
BENCHMARK(ntru_multiply_bench)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    // The random pool keeps its seed file in a private folder for the run.
    char tmpl[] = "/tmp/vendrel-pq-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string dir = tmpl;
    setenv("ZARVODIR", (dir + "/zarvo").c_str(), 1);
    random_ref();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    random_unref();
    std::string cmd = "rm -rf '" + dir + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
