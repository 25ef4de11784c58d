// The SSH-2 connection layer and the main session channel fed server
// packets: open confirmations and failures, data and extended data,
// window adjustments, EOF and close, channel requests (exit-status and
// exit-signal among them), replies, global requests and channel opens from
// the server. A record of type 0 is the user typing its body instead of a
// packet. The first input byte picks options (bit 0: a one-channel
// connection, bit 1: no terminal, bit 2: type-ahead before the start).
//
// Checked: the layer sends only connection-protocol messages (or
// DISCONNECT/IGNORE); data for the session channel goes to the channel id
// the server gave, in pieces no larger than its maximum packet, never
// beyond the window the server granted, and never after its EOF or CLOSE.
#include <algorithm>
#include <cstring>
#include <string>

#include "layer_fuzz_support.h"
#include "runtime/bufchain.h"
#include "runtime/logging.h"
#include "runtime/misc.h"
#include "ssh/bpp.h"
#include "ssh/connection.h"
#include "ssh/connection2_internal.h"

namespace {

constexpr uint32_t SESSION_ID = 256; // our first channel's number

struct OutputSeat final : TestSeatBase {
    size_t output(SeatOutputType, const void *, size_t) override { return 0; }
};

uint32_t be32(const std::string &s, size_t at) {
    return at + 4 <= s.size() ? GET_32BIT_MSB_FIRST(s.data() + at) : 0;
}

// What the server has told us about the session channel.
struct SessionView {
    bool confirmed = false;
    uint32_t remote_id = 0, maxpkt = 0;
    uint64_t window = 0;
    bool eof_sent = false, close_sent = false;

    void received(const FuzzRecord &r) {
        if (r.type == SSH2_MSG_CHANNEL_OPEN_CONFIRMATION && !confirmed && r.body.size() >= 16 &&
            be32(r.body, 0) == SESSION_ID) {
            confirmed = true;
            remote_id = be32(r.body, 4);
            window = be32(r.body, 8);
            maxpkt = be32(r.body, 12);
        } else if (r.type == SSH2_MSG_CHANNEL_WINDOW_ADJUST && confirmed && r.body.size() >= 8 &&
                   be32(r.body, 0) == SESSION_ID) {
            window += be32(r.body, 4);
        }
    }
    void sent(TxPacket *p) {
        std::string b = fuzz_pktout_body(p);
        FUZZ_CHECK(p->type == SSH2_MSG_DISCONNECT || p->type == SSH2_MSG_IGNORE ||
                   (p->type >= SSH2_MSG_GLOBAL_REQUEST && p->type <= SSH2_MSG_CHANNEL_FAILURE));
        if (!confirmed || p->type < SSH2_MSG_CHANNEL_WINDOW_ADJUST || b.size() < 4 ||
            be32(b, 0) != remote_id)
            return;
        if (p->type == SSH2_MSG_CHANNEL_DATA || p->type == SSH2_MSG_CHANNEL_EXTENDED_DATA) {
            size_t at = p->type == SSH2_MSG_CHANNEL_DATA ? 4 : 8;
            uint32_t len = be32(b, at);
            FUZZ_CHECK(b.size() == at + 4 + len);
            FUZZ_CHECK(!eof_sent && !close_sent);
            FUZZ_CHECK(len <= maxpkt);
            FUZZ_CHECK(len <= window);
            window -= len;
        } else if (p->type == SSH2_MSG_CHANNEL_EOF) {
            FUZZ_CHECK(!close_sent);
            eof_sent = true;
        } else if (p->type == SSH2_MSG_CHANNEL_CLOSE) {
            FUZZ_CHECK(!close_sent);
            close_sent = true;
        }
    }
};

Conf *shared_conf() {
    static Conf *conf = [] {
        Conf *c = fuzz_default_conf();
        // No mode from a local terminal.
        for (const char *m : {"INTR", "ERASE", "ECHO", "ICRNL", "ISIG", "IUTF8", "OPOST"})
            conf_set_str_str(c, CONF_TerminalModes, m, "N");
        return c;
    }();
    return conf;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_random_ready();
    if (size < 1)
        return 0;
    unsigned flags = data[0];
    data++;
    size--;

    Conf *conf = conf_copy(shared_conf());
    conf_set_bool(conf, CONF_NoPTY, flags & 2);
    FuzzLogPolicy lp;
    LogState *logctx = log_init(&lp, conf);
    LayerFuzzSsh ssh;
    OutputSeat seat;
    PacketLogSettings pls;
    PacketFramer *bpp = ssh2_bare_bpp_new(logctx);
    bpp->pls = &pls;
    PktInQueue in;
    PktOutQueue out;
    bufchain user_input;
    bufchain_init(&user_input);
    if (flags & 4)
        bufchain_add(&user_input, "early\r", 6);
    ConnLayer *cl = nullptr;
    SshLayer *layer =
        ssh2_connection_new(&ssh, nullptr, flags & 1, conf, "SSH-2.0-Fuzz", &user_input, &cl);
    layer->bpp = bpp;
    layer->seat = &seat;
    layer->ssh = &ssh;
    layer->logctx = logctx;
    layer->selfptr = &layer;
    ssh_ppl_setup_queues(layer, &in, &out);
    queue_idempotent_callback(&layer->ic_process_queue);

    SessionView view;
    auto drain = [&] {
        fuzz_run_all_callbacks();
        while (TxPacket *p = pq_pop(&out)) {
            view.sent(p);
            ssh_free_pktout(p);
        }
    };
    drain();
    FuzzRecord rec;
    while (ssh.endings == 0 && layer && fuzz_next_record(data, size, &rec)) {
        if (rec.type == 0) {
            bufchain_add(&user_input, rec.body.data(), rec.body.size());
            cl->got_user_input();
        } else {
            view.received(rec);
            pq_push(&in, fuzz_make_pktin(rec));
        }
        drain();
    }

    if (layer)
        ssh_ppl_free(layer);
    pq_in_clear(&in);
    pq_out_clear(&out);
    fuzz_run_all_callbacks();
    ssh_bpp_free(bpp);
    bufchain_clear(&user_input);
    log_free(logctx);
    conf_free(conf);
    return 0;
}
