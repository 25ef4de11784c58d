// Throughput of every hash implementation and of HMAC on packet-sized
// messages.
#include <benchmark/benchmark.h>
#include <vector>

#include "crypto/hash.h"
#include "crypto/mac.h"

namespace {

// Two runners take an algorithm descriptor and a message size, work on a buffer of constant bytes
// and report bytes per second under the algorithm's text name. The registrations at the end bind
// descriptors and sizes to a runner. An implementation whose new_ returns null is reported as
// skipped, not timed.
void hash_blocks(benchmark::State &state, const hash_desc *alg) {
    hashobj *probe = alg->new_(alg);
    if (!probe) {
        state.SkipWithError("not available on this processor");
        return;
    }
    ssh_hash_free(probe);
    std::vector<unsigned char> buf(size_t(state.range(0)), 0x5a);
    unsigned char out[MAX_HASH_LEN];
    for (auto _ : state) {
        // One whole hash per pass, set-up and final digest included, which weighs most at 64
        // bytes.
        hash_simple(alg, make_ptrlen(buf.data(), buf.size()), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    // The name comes from an object made with alg, so it is that of the descriptor the object
    // reports.
    state.SetLabel(ssh_hash_alg(ssh_hash_make(alg).get())->text_name);
}

void mac_packets(benchmark::State &state, const mac_desc *alg) {
    std::vector<unsigned char> key(size_t(alg->key_len), 0x11);
    // The extra alg->len bytes leave room for the tag behind the message.
    std::vector<unsigned char> pkt(size_t(state.range(0)) + size_t(alg->len), 0x22);
    mac_ptr mac(ssh2_mac_new(alg, nullptr));
    // Keyed once, outside the timed loop, as for a run of packets under one key.
    ssh2_mac_setkey(mac.get(), make_ptrlen(key.data(), key.size()));
    unsigned long seq = 0;
    for (auto _ : state)
        ssh2_mac_generate(mac.get(), pkt.data(), int(state.range(0)), seq++);
    // Counts message bytes only, not the tag.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetLabel(ssh2_mac_text_name(mac.get()));
}

} // namespace

// Takes the descriptor itself and adds the &; the semicolon comes from the use.
#define HASH_BENCH(name, alg) \
    BENCHMARK_CAPTURE(hash_blocks, name, &alg)->Arg(64)->Arg(1024)->Arg(16384)

HASH_BENCH(sha1, ssh_sha1);
HASH_BENCH(sha1_sw, ssh_sha1_sw);
HASH_BENCH(sha256, ssh_sha256);
HASH_BENCH(sha256_sw, ssh_sha256_sw);
HASH_BENCH(sha384, ssh_sha384);
HASH_BENCH(sha512, ssh_sha512);
HASH_BENCH(md5, ssh_md5);
HASH_BENCH(sha3_256, ssh_sha3_256);
HASH_BENCH(sha3_512, ssh_sha3_512);
HASH_BENCH(shake256_114bytes, ssh_shake256_114bytes);

BENCHMARK_CAPTURE(mac_packets, hmac_sha256, &ssh_hmac_sha256)->Arg(32)->Arg(1024)->Arg(32768);
BENCHMARK_CAPTURE(mac_packets, hmac_sha512, &ssh_hmac_sha512)->Arg(32)->Arg(1024)->Arg(32768);
BENCHMARK_CAPTURE(mac_packets, hmac_sha1, &ssh_hmac_sha1)->Arg(32)->Arg(1024)->Arg(32768);

BENCHMARK_MAIN();
