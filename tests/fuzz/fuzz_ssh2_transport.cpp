// The SSH-2 transport layer after the version exchange, fed server
// packets: KEXINIT (list parsing and negotiation), then the key-exchange
// replies its choice leads to (DH group, group-exchange group and reply,
// ECDH and hybrid replies, the RSA key exchange's public key and
// signature), with host-key blobs and signatures from the input. The real
// SSH-2 framer sits below it, but packets go straight onto its queues; the
// seat refuses every dialog, as a user declining would.
//
// Checked: the first packet the transport sends is its KEXINIT; every
// packet it sends has a transport-layer or key-exchange type (the layer
// above sends nothing here); the transport never hands the layer above a
// packet before a key exchange has finished (a forged signature cannot
// finish one).
#include <cstring>
#include <string>

#include "layer_fuzz_support.h"
#include "runtime/logging.h"
#include "runtime/misc.h"
#include "ssh/bpp.h"
#include "ssh/transport.h"

namespace {

struct Higher final : SshLayer {
    int got = 0;
    const char *name() const override { return "ssh-userauth"; }
    void process_queue() override {
        while (RxPacket *p = pq_pop(in_pq)) {
            (void)p;
            got++;
        }
    }
};

Conf *shared_conf() {
    static Conf *conf = [] {
        Conf *c = fuzz_default_conf();
        conf_set_bool(c, CONF_AuthGSSAPI, false);
        conf_set_bool(c, CONF_AuthGSSAPIKEX, false);
        return c;
    }();
    return conf;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_random_ready();
    FuzzLogPolicy lp;
    Conf *conf = shared_conf();
    LogState *logctx = log_init(&lp, conf);
    LayerFuzzSsh ssh;
    TestSeatBase seat;
    PacketLogSettings pls;
    RekeyDataCounters stats{};
    bufchain in_raw, out_raw;
    bufchain_init(&in_raw);
    bufchain_init(&out_raw);
    PacketFramer *bpp = ssh2_bpp_new(logctx, &stats, false);
    bpp->in_raw = &in_raw;
    bpp->out_raw = &out_raw;
    bpp->pls = &pls;
    bpp->ssh = &ssh;
    ssh_gss_state *gss = nullptr;
    auto *higher = new Higher;
    SshLayer *layer = ssh2_transport_new(conf, "fuzz.invalid", 22, "fuzz.invalid",
                                         "SSH-2.0-Vendrel_Fuzz", "SSH-2.0-OpenSSH_9.2p1",
                                         gss, &stats, higher, nullptr);
    layer->bpp = bpp;
    layer->seat = &seat;
    layer->ssh = &ssh;
    layer->logctx = logctx;
    layer->selfptr = &layer;
    ssh_ppl_setup_queues(layer, &bpp->in_pq, &bpp->out_pq);

    // Before any keys are installed the framer writes plain binary
    // packets: length, padding length, payload, padding.
    int sent = 0;
    auto drain = [&] {
        fuzz_run_all_callbacks();
        while (bufchain_size(&out_raw) >= 6) {
            unsigned char head[6];
            bufchain_fetch(&out_raw, head, 6);
            uint32_t len = GET_32BIT_MSB_FIRST(head);
            FUZZ_CHECK(len >= 2 && len <= SSH2_MAX_PACKET_LEN && (len + 4) % 8 == 0);
            FUZZ_CHECK(bufchain_size(&out_raw) >= 4 + size_t(len));
            int type = head[5];
            if (sent++ == 0)
                FUZZ_CHECK(type == SSH2_MSG_KEXINIT);
            FUZZ_CHECK(type >= 1 && type <= 49);
            bufchain_consume(&out_raw, 4 + size_t(len));
        }
    };
    layer->process_queue();
    drain();
    FUZZ_CHECK(sent == 1);
    FuzzRecord rec;
    while (ssh.endings == 0 && layer && fuzz_next_record(data, size, &rec)) {
        pq_push(&bpp->in_pq, fuzz_make_pktin(rec));
        drain();
    }
    FUZZ_CHECK(higher->got == 0);

    if (layer)
        ssh_ppl_free(layer);
    fuzz_run_all_callbacks();
    ssh_bpp_free(bpp);
    fuzz_run_all_callbacks();
    bufchain_clear(&in_raw);
    bufchain_clear(&out_raw);
    log_free(logctx);
    return 0;
}
