// The SSH-2 framer's throughput: sealing and opening 16 KiB payloads for
// each cipher and MAC pairing (bpp_vs_openssl.sh sets them beside
// `openssl speed -evp` for the same primitives).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/mac.h"
#include "crypto/random_pool.h"
#include "runtime/bufchain.h"
#include "runtime/callback.h"
#include "ssh/bpp.h"

namespace {

struct QuietSsh final : Ssh {
    void remote_error(const char *) override { abort(); }
    void remote_eof(const char *) override { abort(); }
    void proto_error(const char *) override { abort(); }
    void sw_abort(const char *) override { abort(); }
    void user_close(const char *) override { abort(); }
    void sw_abort_deferred(const char *) override { abort(); }
    void check_frozen() override {}
    void sendbuffer_changed() override {}
    void throttle_conn(int) override {}
    void got_exitcode(int) override {}
    bool is_bare() override { return false; }
};

struct Row {
    const char *name;
    const cipher_desc *cipher;
    const mac_desc *mac;
    bool etm;
};

const Row rows[] = {
    {"aes128-ctr/hmac-sha2-256", &ssh_aes128_sdctr, &ssh_hmac_sha256, false},
    {"aes256-ctr/hmac-sha2-256-etm", &ssh_aes256_sdctr, &ssh_hmac_sha256, true},
    {"aes256-ctr/hmac-sha2-512-etm", &ssh_aes256_sdctr, &ssh_hmac_sha512, true},
    {"aes256-cbc/hmac-sha1", &ssh_aes256_cbc, &ssh_hmac_sha1, false},
    {"aes128-gcm", &ssh_aes128_gcm, &ssh2_aesgcm_mac, true},
    {"aes256-gcm", &ssh_aes256_gcm, &ssh2_aesgcm_mac, true},
};

constexpr size_t PAYLOAD = 16384;
constexpr size_t READ = 65536; // the network socket's read size
const unsigned char key[64] = {7};

struct Framer {
    bufchain in, out;
    PacketLogSettings pls;
    QuietSsh ssh;
    PacketFramer *bpp;
    explicit Framer(const Row &r, bool outgoing) {
        bufchain_init(&in);
        bufchain_init(&out);
        bpp = ssh2_bpp_new(nullptr, nullptr, false);
        bpp->in_raw = &in;
        bpp->out_raw = &out;
        bpp->pls = &pls;
        bpp->ssh = &ssh;
        (outgoing ? ssh2_bpp_new_outgoing_crypto : ssh2_bpp_new_incoming_crypto)(
            bpp, r.cipher, key, key + 32, r.mac, r.etm, key, nullptr, false, false);
        while (run_toplevel_callbacks()) {
        }
    }
    ~Framer() {
        ssh_bpp_free(bpp);
        bufchain_clear(&in);
        bufchain_clear(&out);
    }
    // Built as the connection layer builds channel data: the header fields,
    // then one copy of the data into room appended to the packet.
    void send_one() {
        static const std::vector<unsigned char> data(PAYLOAD - 9, 'x');
        TxPacket *p = ssh_bpp_new_pktout(bpp, 94);
        put_uint32(p, 0);
        put_uint32(p, data.size());
        memcpy(ssh_pktout_append(p, data.size()), data.data(), data.size());
        pq_push(&bpp->out_pq, p);
        while (run_toplevel_callbacks()) {
        }
    }
};

void seal(benchmark::State &state, const Row &r) {
    Framer f(r, true);
    for (auto _ : state) {
        f.send_one();
        bufchain_clear(&f.out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PAYLOAD));
}

void open(benchmark::State &state, const Row &r) {
    // A batch of packets sealed once, opened again and again by fresh framers.
    // The wire arrives in the socket's 64 KiB reads, and each read's packets
    // are taken off the queue before the next, as the layers above do.
    constexpr int BATCH = 64;
    Framer tx(r, true);
    for (int i = 0; i < BATCH; i++)
        tx.send_one();
    std::string wire(bufchain_size(&tx.out), '\0');
    bufchain_fetch(&tx.out, wire.data(), wire.size());
    for (auto _ : state) {
        state.PauseTiming();
        Framer rx(r, false);
        state.ResumeTiming();
        int n = 0;
        for (size_t at = 0; at < wire.size(); at += READ) {
            bufchain_add(&rx.in, wire.data() + at, std::min(READ, wire.size() - at));
            rx.bpp->handle_input();
            while (RxPacket *p = pq_pop(&rx.bpp->in_pq))
                n += p->type == 94; // CBC rows also carry IGNOREs
            while (run_toplevel_callbacks()) {
            }
        }
        if (n != BATCH)
            abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BATCH * int64_t(PAYLOAD));
}

int register_all() {
    random_ref();
    for (const Row &r : rows) {
        benchmark::RegisterBenchmark((std::string("bpp_seal/") + r.name).c_str(), seal, r);
        benchmark::RegisterBenchmark((std::string("bpp_open/") + r.name).c_str(), open, r);
    }
    return 0;
}
[[maybe_unused]] const int registered = register_all();

} // namespace

BENCHMARK_MAIN();
