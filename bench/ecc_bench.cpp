// Elliptic-curve signatures: sign and verify per algorithm, through the
// key-algorithm interface (bench/ecc_vs_openssl.sh sets them beside OpenSSL).
#include <benchmark/benchmark.h>

#include "crypto/ecdsa.h"
#include "runtime/strbuf.h"

namespace {

// A key for alg from a fixed private value: scalar for ECDSA, seed for EdDSA.
keyobj *bench_key(const keyalg *alg) {
    // The cast holds only for algorithms whose extra is an ecsign_extra, as for those in
    // bench_algs.
    const ec_curve *c = static_cast<const ecsign_extra *>(alg->extra)->curve();
    strbuf *pub = strbuf_new(), *priv = strbuf_new();
    put_stringz(pub, alg->ssh_id);
    if (c->type == EC_WEIERSTRASS) {
        // 48 hex digits stay below 2^192, so one scalar fits the 256-, 384- and 521-bit curves
        // alike.
        mpint_ptr d(mp_from_hex("1234567890abcdef1234567890abcdef1234567890abcdef"));
        wpoint_ptr Q(ecdsa_public(d.get(), alg));
        put_stringz(pub, c->name);
        BinarySink_put_wpoint(pub, Q.get(), c, false);
        put_mp_ssh2(priv, d.get());
    } else {
        unsigned char seed[57];
        // The product wraps to a byte: i = 9 gives 264, stored as 8. Only the first fieldBytes
        // bytes are used, which must not exceed the 57 here.
        for (size_t i = 0; i < sizeof(seed); i++)
            seed[i] = (unsigned char)(i * 29 + 3);
        mpint_ptr s(mp_from_bytes_le(make_ptrlen(seed, c->fieldBytes)));
        epoint_ptr A(eddsa_public(s.get(), alg));
        BinarySink_put_epoint(pub, A.get(), c, false);
        // The private blob holds the seed's raw bytes, the same ones the public point was derived
        // from; the two halves must match.
        put_string(priv, seed, c->fieldBytes);
    }
    keyobj *k = ssh_key_new_priv(alg, ptrlen_from_strbuf(pub), ptrlen_from_strbuf(priv));
    strbuf_free(pub);
    strbuf_free(priv);
    // The caller owns the key and releases it with ssh_key_free.
    return k;
}

// The benchmark argument indexes this array, so the DenseRange bounds below must follow its size.
const keyalg *const bench_algs[] = {&ssh_ecdsa_ed25519, &ssh_ecdsa_ed448, &ssh_ecdsa_nistp256,
                                    &ssh_ecdsa_nistp384, &ssh_ecdsa_nistp521};

void BM_sign(benchmark::State &state) {
    keyobj *k = bench_key(bench_algs[state.range(0)]);
    ptrlen msg = ptrlen_from_asciz("a message of modest length to sign");
    for (auto _ : state) {
        // A new buffer per pass keeps signatures from piling up; its allocation is part of the
        // time.
        strbuf *sig = strbuf_new();
        ssh_key_sign(k, msg, 0, sig);
        benchmark::DoNotOptimize(sig->len);
        strbuf_free(sig);
    }
    state.SetLabel(bench_algs[state.range(0)]->ssh_id);
    ssh_key_free(k);
}

void BM_verify(benchmark::State &state) {
    keyobj *k = bench_key(bench_algs[state.range(0)]);
    ptrlen msg = ptrlen_from_asciz("a message of modest length to sign");
    // Signed once before the loop, so that only verification is timed.
    strbuf *sig = strbuf_new();
    ssh_key_sign(k, msg, 0, sig);
    for (auto _ : state)
        benchmark::DoNotOptimize(ssh_key_verify(k, ptrlen_from_strbuf(sig), msg));
    state.SetLabel(bench_algs[state.range(0)]->ssh_id);
    strbuf_free(sig);
    ssh_key_free(k);
}

} // namespace

// Both bounds are inclusive: 0 to 4 covers the five entries.
BENCHMARK(BM_sign)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_verify)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
