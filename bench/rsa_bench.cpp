// RSA sign and verify rates ("rsa-sha2-256" signatures over a short
// message) for fixed 2048- and 4096-bit keys; bench/rsa_vs_openssl.sh puts
// them beside `openssl speed`.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "crypto/mpint.h"
#include "crypto/rsa.h"
#include "runtime/strbuf.h"

namespace {

// The key files hold n, e, d, p, q, iqmp in hex, one per line.
rsa_key *load_key(int bits) {
    // For 2048 this opens rsa2048.txt. A file that cannot be opened yields no lines, so it ends in
    // the same null return as one with the wrong number of lines.
    std::ifstream f(std::string(VENDREL_BENCH_DATA_DIR) + "/rsa" + std::to_string(bits) + ".txt");
    std::vector<std::string> hex;
    for (std::string line; std::getline(f, line);)
        hex.push_back(line);
    if (hex.size() != 6)
        return nullptr;
    strbuf *sb = strbuf_new();
    // The indices refer to the file's order, so iqmp, at index 5, is written before p and q at 3
    // and 4.
    for (int i : {0, 1, 2, 5, 3, 4}) { // OpenSSH order: n, e, d, iqmp, p, q
        mpint *x = mp_from_hex(hex[size_t(i)].c_str());
        put_mp_ssh2(sb, x);
        mp_free(x);
    }
    // The source reads straight from the buffer's bytes, so sb is freed only after the key has
    // been parsed.
    BinarySource src(ptrlen_from_strbuf(sb));
    keyobj *k = ssh_key_new_priv_openssh(&ssh_rsa, &src);
    strbuf_free(sb);
    return static_cast<rsa_key *>(k);
}

const char message[] = "the quick brown fox jumps over the lazy dog";

// Loads the key outside the timed loop; each pass then signs into a new buffer. A missing key
// marks the run as skipped with an error.
void rsa_sign(benchmark::State &state) {
    rsa_key *key = load_key(int(state.range(0)));
    if (!key) {
        state.SkipWithError("no key file");
        return;
    }
    for (auto _ : state) {
        strbuf *sig = strbuf_new();
        // The length leaves out the terminating zero: sizeof is 44 for the 43 characters signed.
        ssh_key_sign(key, make_ptrlen(message, sizeof(message) - 1), SSH_AGENT_RSA_SHA2_256, sig);
        benchmark::DoNotOptimize(sig->len);
        strbuf_free(sig);
    }
    // kIsRate divides the iteration count by the elapsed time, giving operations per second.
    state.counters["ops"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    rsa_key_free(key);
}

void rsa_verify_sig(benchmark::State &state) {
    rsa_key *key = load_key(int(state.range(0)));
    if (!key) {
        state.SkipWithError("no key file");
        return;
    }
    // The signature is made once, before timing starts, and every pass verifies that same one.
    strbuf *sig = strbuf_new();
    ssh_key_sign(key, make_ptrlen(message, sizeof(message) - 1), SSH_AGENT_RSA_SHA2_256, sig);
    strbuf *pub = strbuf_new();
    ssh_key_public_blob(key, pub);
    // The verifying key is built from the public blob alone, under the SHA-256 variant to match
    // the flag used for signing.
    keyobj *v = ssh_key_new_pub(&ssh_rsa_sha256, ptrlen_from_strbuf(pub));
    for (auto _ : state) {
        bool ok = ssh_key_verify(v, ptrlen_from_strbuf(sig), make_ptrlen(message, sizeof(message) - 1));
        benchmark::DoNotOptimize(ok);
    }
    state.counters["ops"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    ssh_key_free(v);
    strbuf_free(pub);
    strbuf_free(sig);
    rsa_key_free(key);
}

BENCHMARK(rsa_sign)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(rsa_verify_sig)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
