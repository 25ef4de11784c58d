// The SSH-1 login and connection layers fed server packets: the public-key
// packet (server and host keys, protocol flags, cipher and authentication
// masks), the replies to the session key and the user name, password, TIS
// and CryptoCard rounds with their challenges, the compression reply; then
// the session's replies, output, exit status, and the server's channel
// opens, data and closes. The real SSH-1 framer sits below, but packets go
// straight onto its queue. A record of type 0 is the user typing.
// The host key in tests/fuzz/data/ssh1_hostkey is configured as the only
// accepted one, so inputs carrying it get past the host-key check with no
// dialog and nothing stored. The seat answers every prompt.
//
// Checked: every packet sent is a client message, and a login message
// until the connection layer has taken over; prompt texts reach the user
// without escape bytes; the hand-over happens only after a SUCCESS.
#include <cstdio>
#include <string>
#include <vector>

#include "crypto/keyalg.h"
#include "crypto/rsa.h"
#include "keys/keyfile.h"
#include "layer_fuzz_support.h"
#include "network/network.h"
#include "runtime/logging.h"
#include "runtime/misc.h"
#include "ssh/ssh1.h"

namespace {

struct FuzzInteractor final : Interactor {
    Seat *seat;
    LogPolicy *lp;
    FuzzInteractor(Seat *s, LogPolicy *l) : seat(s), lp(l) {}
    sfree_ptr<char> description() override {
        return sfree_ptr<char>(dupstr("fuzz connection"));
    }
    LogPolicy *logpolicy() override { return lp; }
    Seat *get_seat() override { return seat; }
    void set_seat(Seat *s) override { seat = s; }
};

// The configured host key's fingerprints as manual host keys.
Conf *shared_conf() {
    static Conf *conf = [] {
        Conf *c = fuzz_default_conf();
        conf_set_str(c, CONF_UserName, "fuzzuser");
        conf_set_bool(c, CONF_AuthTIS, true);
        // No agent: whether SSH_AUTH_SOCK is set must not change a run.
        conf_set_bool(c, CONF_TryAgent, false);
        FILE *fp = fopen(FUZZ_DATA_DIR "/ssh1_hostkey", "rb");
        FUZZ_CHECK(fp);
        std::vector<unsigned char> buf(4096);
        size_t n = fread(buf.data(), 1, buf.size(), fp);
        fclose(fp);
        BinarySource src(buf.data(), n);
        rsa_key key{};
        BinarySource_get_rsa_ssh1_pub(&src, &key, RSA_SSH1_EXPONENT_FIRST);
        FUZZ_CHECK(!get_err(&src));
        fingerprints_ptr fps(rsa_ssh1_fake_all_fingerprints(&key));
        for (int i = 0; i < SSH_N_FPTYPES; i++) {
            if (!fps[i])
                continue;
            const char *space = strrchr(fps[i], ' ');
            conf_set_str_str(c, CONF_SSHManualHostKeys, space ? space + 1 : fps[i], "");
        }
        fps.reset();
        freersakey(&key);
        return c;
    }();
    return conf;
}

bool client_login_message(int type) {
    switch (type) {
    case SSH1_MSG_DISCONNECT: case SSH1_CMSG_SESSION_KEY: case SSH1_CMSG_USER:
    case SSH1_CMSG_AUTH_RSA: case SSH1_CMSG_AUTH_RSA_RESPONSE: case SSH1_CMSG_AUTH_PASSWORD:
    case SSH1_MSG_IGNORE: case SSH1_CMSG_REQUEST_COMPRESSION: case SSH1_CMSG_AUTH_TIS:
    case SSH1_CMSG_AUTH_TIS_RESPONSE: case SSH1_CMSG_AUTH_CCARD:
    case SSH1_CMSG_AUTH_CCARD_RESPONSE:
        return true;
    default:
        return false;
    }
}

bool client_connection_message(int type) {
    switch (type) {
    case SSH1_MSG_DISCONNECT: case SSH1_CMSG_REQUEST_PTY: case SSH1_CMSG_WINDOW_SIZE:
    case SSH1_CMSG_EXEC_SHELL: case SSH1_CMSG_EXEC_CMD: case SSH1_CMSG_STDIN_DATA:
    case SSH1_CMSG_EOF: case SSH1_MSG_CHANNEL_OPEN_CONFIRMATION:
    case SSH1_MSG_CHANNEL_OPEN_FAILURE: case SSH1_MSG_CHANNEL_DATA: case SSH1_MSG_CHANNEL_CLOSE:
    case SSH1_MSG_CHANNEL_CLOSE_CONFIRMATION: case SSH1_CMSG_PORT_FORWARD_REQUEST:
    case SSH1_MSG_PORT_OPEN: case SSH1_CMSG_AGENT_REQUEST_FORWARDING: case SSH1_MSG_IGNORE:
    case SSH1_CMSG_EXIT_CONFIRMATION: case SSH1_CMSG_X11_REQUEST_FORWARDING:
        return true;
    default:
        return false;
    }
}

// Looks at what the layer queued before the framer takes it.
struct OutWatch {
    PacketFramer *bpp;
    IdempotentCallback ic{};
    IdempotentCallback *framer_ic = nullptr;
    bool connected = false;
    SshLayer **slot = nullptr, *conn = nullptr;
};
void out_watch(void *ctx) {
    auto *w = static_cast<OutWatch *>(ctx);
    // The connection layer may speak in the same pass that it took over.
    if (*w->slot == w->conn)
        w->connected = true;
    for (TxPacket *p = pq_peek(&w->bpp->out_pq); p; p = pq_after(&w->bpp->out_pq, p, false))
        FUZZ_CHECK(w->connected ? client_connection_message(p->type)
                                : client_login_message(p->type));
    w->framer_ic->fn(w->framer_ic->ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_random_ready();
    Conf *conf = shared_conf();
    FuzzLogPolicy lp;
    LogState *logctx = log_init(&lp, conf);
    LayerFuzzSsh ssh;
    AnsweringSeat seat;
    FuzzInteractor itr(&seat, &lp);
    PacketLogSettings pls;
    bufchain in_raw, out_raw;
    bufchain_init(&in_raw);
    bufchain_init(&out_raw);
    PacketFramer *bpp = ssh1_bpp_new(logctx);
    bpp->in_raw = &in_raw;
    bpp->out_raw = &out_raw;
    bpp->pls = &pls;
    bpp->ssh = &ssh;
    OutWatch watch{bpp};
    watch.framer_ic = bpp->out_pq.ic;
    watch.ic = {out_watch, &watch, false};
    bpp->out_pq.ic = &watch.ic;

    bufchain user_input;
    bufchain_init(&user_input);
    ConnLayer *cl = nullptr;
    SshLayer *succ = ssh1_connection_new(&ssh, conf, &user_input, &cl);
    SshLayer *layer = ssh1_login_new(conf, "fuzz.invalid", 22, succ);
    layer->bpp = bpp;
    layer->seat = &seat;
    layer->interactor = &itr;
    layer->ssh = &ssh;
    layer->logctx = logctx;
    layer->selfptr = &layer;
    watch.slot = &layer;
    watch.conn = succ;
    ssh_ppl_setup_queues(layer, &bpp->in_pq, &bpp->out_pq);
    layer->process_queue();
    fuzz_run_all_callbacks();

    FuzzRecord rec;
    bool got_success = false;
    while (ssh.endings == 0 && layer && fuzz_next_record(data, size, &rec)) {
        if (layer == succ)
            FUZZ_CHECK(got_success && succ->in_pq == &bpp->in_pq);
        if (rec.type == 0) {
            if (layer == succ) {
                bufchain_add(&user_input, rec.body.data(), rec.body.size());
                cl->got_user_input();
            }
        } else {
            got_success = got_success || rec.type == SSH1_SMSG_SUCCESS;
            pq_push(&bpp->in_pq, fuzz_make_pktin(rec));
        }
        fuzz_run_all_callbacks();
        bufchain_clear(&out_raw);
    }

    if (layer)
        ssh_ppl_free(layer);
    fuzz_run_all_callbacks();
    bufchain_clear(&user_input);
    bpp->out_pq.ic = watch.framer_ic;
    ssh_bpp_free(bpp);
    fuzz_run_all_callbacks();
    bufchain_clear(&in_raw);
    bufchain_clear(&out_raw);
    log_free(logctx);
    return 0;
}
