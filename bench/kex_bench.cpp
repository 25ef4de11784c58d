// Key agreement: X25519 and P-256 ECDH (key pair plus shared secret, one
// side's whole share of an exchange) and Diffie-Hellman groups 16 and 18
// with full-size exponents (dh_create_e plus dh_find_K).
#include <benchmark/benchmark.h>

#include "crypto/dh.h"
#include "crypto/ecdh.h"
#include "crypto/random_pool.h"
#include "runtime/strbuf.h"

namespace {

void BM_ecdh(benchmark::State &state, const kex_desc *kex) {
    random_ref();
    ecdh_key *peer = ecdh_key_new(kex, true);
    strbuf *peer_pub = strbuf_new();
    ecdh_key_getpublic(peer, peer_pub);
    for (auto _ : state) {
        ecdh_key *k = ecdh_key_new(kex, false);
        strbuf *pub = strbuf_new(), *K = strbuf_new_nm();
        ecdh_key_getpublic(k, pub);
        bool ok = ecdh_key_getkey(k, ptrlen_from_strbuf(peer_pub), K);
        benchmark::DoNotOptimize(ok);
        strbuf_free(pub);
        strbuf_free(K);
        ecdh_key_free(k);
    }
    strbuf_free(peer_pub);
    ecdh_key_free(peer);
    random_unref();
}

// The shared secret alone from a key pair made once: what `openssl speed`
// times for its ECDH rows.
void BM_ecdh_secret(benchmark::State &state, const kex_desc *kex) {
    random_ref();
    ecdh_key *peer = ecdh_key_new(kex, true);
    strbuf *peer_pub = strbuf_new();
    ecdh_key_getpublic(peer, peer_pub);
    ecdh_key *k = ecdh_key_new(kex, false);
    for (auto _ : state) {
        strbuf *K = strbuf_new_nm();
        bool ok = ecdh_key_getkey(k, ptrlen_from_strbuf(peer_pub), K);
        benchmark::DoNotOptimize(ok);
        strbuf_free(K);
    }
    ecdh_key_free(k);
    strbuf_free(peer_pub);
    ecdh_key_free(peer);
    random_unref();
}

void BM_dh(benchmark::State &state, const kex_desc *kex) {
    random_ref();
    dh_context *peer = dh_setup_group(kex);
    const mpint *f = dh_create_e(peer);
    for (auto _ : state) {
        dh_context *ctx = dh_setup_group(kex);
        dh_create_e(ctx);
        mpint *K = dh_find_K(ctx, f);
        benchmark::DoNotOptimize(K->w[0]);
        mp_free(K);
        dh_cleanup(ctx);
    }
    dh_cleanup(peer);
    random_unref();
}

BENCHMARK_CAPTURE(BM_ecdh, x25519, &ssh_ec_kex_curve25519);
BENCHMARK_CAPTURE(BM_ecdh, p256, &ssh_ec_kex_nistp256);
BENCHMARK_CAPTURE(BM_ecdh, x448, &ssh_ec_kex_curve448);
BENCHMARK_CAPTURE(BM_ecdh_secret, x25519, &ssh_ec_kex_curve25519);
BENCHMARK_CAPTURE(BM_ecdh_secret, p256, &ssh_ec_kex_nistp256);
BENCHMARK_CAPTURE(BM_dh, group16, &ssh_diffiehellman_group16_sha512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_dh, group18, &ssh_diffiehellman_group18_sha512)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
