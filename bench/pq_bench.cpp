// Latency of the post-quantum KEMs: key generation and decapsulation (the
// client's two steps of a hybrid key exchange), plus encapsulation and the
// NTRU Prime ring inversion that dominates its key generation; and the
// client's two steps of each whole hybrid exchange, classical half and
// combining hash included.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "crypto/hybrid.h"
#include "crypto/kem.h"
#include "crypto/ntru.h"
#include "crypto/random_pool.h"
#include "runtime/strbuf.h"

namespace {

// Times key encapsulation at three levels: the bare KEM operations, the ring arithmetic beneath
// the NTRU one, and the complete hybrid exchanges. The KEM and hybrid functions take an algorithm
// descriptor, so one body serves every registered algorithm. What a step consumes, such as a key
// pair, ciphertext or server reply, is prepared before the timed loop, while output buffers and
// new keys are created and released inside it and count towards the result. The random pool must
// be running before any benchmark makes a key, which is why main sets it up itself.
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
    // One key pair and one ciphertext are made up front and decapsulated again on every pass, so
    // neither key generation nor encapsulation enters the time.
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
    // Fills the input with repeatable, scattered coefficients below the modulus. The product wraps
    // at 32 bits before the reduction: with modulus 3, i = 2 gives 5308871522, which wraps to
    // 1013904226 and leaves 1.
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

// Lets unique_ptr release a key through ecdh_key_free, so both sides of an exchange are freed on
// every return path.
struct ecdh_key_deleter {
    void operator()(ecdh_key *k) const { ecdh_key_free(k); }
};
using ecdh_ptr = std::unique_ptr<ecdh_key, ecdh_key_deleter>;

// The client's new: the KEM key pair and the classical key.
void hybrid_keygen_bench(benchmark::State &state, const kex_desc *kex) {
    // The key is destroyed at the end of each pass, so its release is timed along with its
    // creation.
    for (auto _ : state) {
        ecdh_ptr client(ecdh_key_new(kex, false));
        benchmark::DoNotOptimize(client.get());
    }
}

// The client's getkey on a server reply: decapsulation, the classical
// agreement and the combining hash.
void hybrid_decaps_bench(benchmark::State &state, const kex_desc *kex) {
    ecdh_ptr client(ecdh_key_new(kex, false)), server(ecdh_key_new(kex, true));
    strbuf_ptr init = strbuf_make(), reply = strbuf_make(), k = strbuf_make_nm();
    // The order matters: the server's reply holds a ciphertext made for the client's KEM key, so
    // the server must process the client's public data before its own can be read.
    ecdh_key_getpublic(client.get(), init.get());
    ecdh_key_getkey(server.get(), ptrlen_from_strbuf(init.get()), k.get());
    ecdh_key_getpublic(server.get(), reply.get());
    for (auto _ : state) {
        strbuf_ptr k2 = strbuf_make_nm();
        // The same client key and reply serve every pass; only the output buffer is new.
        bool ok = ecdh_key_getkey(client.get(), ptrlen_from_strbuf(reply.get()), k2.get());
        benchmark::DoNotOptimize(ok);
    }
}

} // namespace

BENCHMARK_CAPTURE(hybrid_keygen_bench, sntrup761x25519, &ssh_ntru_curve25519)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hybrid_decaps_bench, sntrup761x25519, &ssh_ntru_curve25519)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hybrid_keygen_bench, mlkem768x25519, &ssh_mlkem768_curve25519)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hybrid_decaps_bench, mlkem768x25519, &ssh_mlkem768_curve25519)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hybrid_keygen_bench, mlkem768nistp256, &ssh_mlkem768_p256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hybrid_decaps_bench, mlkem768nistp256, &ssh_mlkem768_p256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hybrid_keygen_bench, mlkem1024nistp384, &ssh_mlkem1024_p384)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hybrid_decaps_bench, mlkem1024nistp384, &ssh_mlkem1024_p384)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kem_keygen_bench, mlkem768, &ssh_mlkem768)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_decaps_bench, mlkem768, &ssh_mlkem768)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_encaps_bench, mlkem768, &ssh_mlkem768)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_keygen_bench, mlkem1024, &ssh_mlkem1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_decaps_bench, mlkem1024, &ssh_mlkem1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(kem_keygen_bench, sntrup761, &ssh_ntru)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kem_decaps_bench, sntrup761, &ssh_ntru)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kem_encaps_bench, sntrup761, &ssh_ntru)->Unit(benchmark::kMillisecond);
// The two arguments are the moduli that Streamlined NTRU Prime key generation inverts under, 3 and
// 4591, so both of its inversions are measured.
BENCHMARK(ntru_invert_bench)->Arg(3)->Arg(4591)->Unit(benchmark::kMillisecond);
BENCHMARK(ntru_multiply_bench)->Unit(benchmark::kMicrosecond);

// Replaces BENCHMARK_MAIN because the environment and the random pool have to be ready before the
// benchmarks run and be released after them.
int main(int argc, char **argv) {
    // The random pool keeps its seed file in a private folder for the run.
    char tmpl[] = "/tmp/vendrel-pq-bench-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the template must be a writable array, and
    // the path is copied only after the call.
    if (!mkdtemp(tmpl))
        return 1;
    std::string dir = tmpl;
    // Must precede random_ref, so that the pool finds the private folder when it starts.
    setenv("ZARVODIR", (dir + "/zarvo").c_str(), 1);
    random_ref();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Drops the pool's reference while its folder still exists; the folder is removed afterwards,
    // and a failed removal makes the exit status 1.
    random_unref();
    std::string cmd = "rm -rf '" + dir + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
