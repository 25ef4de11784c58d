// The SSH-2 user-authentication layer fed server packets: FAILURE method
// lists, banners, PK_OK, keyboard-interactive INFO_REQUESTs, password
// change requests and anything else, after the layer has sent its first
// request. The seat answers every prompt; with the first input byte's low
// bit the layer also has an Ed25519 key file to offer.
//
// Checked: every packet the layer sends is a user-authentication request
// for "ssh-connection" naming a method of its own, or an INFO_RESPONSE
// with one answer per prompt asked; banner and prompt texts reach the user
// without escape bytes; after SUCCESS the successor has the queues.
#include <cstring>
#include <string>
#include <vector>

#include "layer_fuzz_support.h"
#include "runtime/logging.h"
#include "runtime/platform.h"
#include "ssh/userauth.h"

namespace {
const char session_id[] = "fuzz-session-id-0123456789abcdef";
} // namespace

// The transport's two services, as the layer sees them here.
ptrlen ssh2_transport_get_session_id(SshLayer *) {
    return make_ptrlen(session_id, sizeof(session_id) - 1);
}
void ssh2_transport_notify_auth_done(SshLayer *) {}

namespace {

struct Successor final : SshLayer {
    bool ran = false;
    const char *name() const override { return "ssh-connection"; }
    void process_queue() override { ran = true; }
};
struct NullLayer final : SshLayer {
    void process_queue() override {}
};

void check_sent(TxPacket *p, AnsweringSeat &seat) {
    std::string body = fuzz_pktout_body(p);
    BinarySource src(body.data(), body.size());
    if (p->type == SSH2_MSG_USERAUTH_REQUEST) {
        ptrlen user = get_string(&src);
        ptrlen service = get_string(&src);
        ptrlen method = get_string(&src);
        FUZZ_CHECK(!get_err(&src));
        FUZZ_CHECK(ptrlen_eq_string(user, "fuzzuser"));
        FUZZ_CHECK(ptrlen_eq_string(service, "ssh-connection"));
        static const char *const methods[] = {"none", "publickey", "password",
                                              "keyboard-interactive"};
        bool known = false;
        for (const char *m : methods)
            known = known || ptrlen_eq_string(method, m);
        FUZZ_CHECK(known);
    } else if (p->type == SSH2_MSG_USERAUTH_INFO_RESPONSE) {
        unsigned long n = get_uint32(&src);
        for (unsigned long i = 0; i < n && !get_err(&src); i++)
            get_string(&src);
        FUZZ_CHECK(!get_err(&src) && get_avail(&src) == 0);
        // A request with no prompts is answered without asking the user.
        FUZZ_CHECK(n == 0 || n == seat.last_prompts);
        seat.last_prompts = 0;
    } else {
        FUZZ_CHECK(p->type == SSH2_MSG_DISCONNECT || p->type == SSH2_MSG_IGNORE);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_random_ready();
    if (size < 1)
        return 0;
    unsigned flags = data[0];
    data++;
    size--;

    FuzzLogPolicy lp;
    Conf *conf = fuzz_default_conf();
    LogState *logctx = log_init(&lp, conf);
    LayerFuzzSsh ssh;
    AnsweringSeat seat;
    PacketLogSettings pls;
    auto *bpp = new QueueFramer;
    bpp->pls = &pls;
    bpp->ssh = &ssh;
    bpp->ext_info_rsa_sha512_ok = flags & 2;
    auto *succ = new Successor;
    NullLayer transport;
    Filename *kf = filename_from_str((flags & 1) ? FUZZ_DATA_DIR "/userauth_ed25519" : "");
    Filename *cf = filename_from_str("");
    SshLayer *slot = ssh2_userauth_new(succ, "fuzz.invalid", 22, "fuzz.invalid", kf, cf,
                                       flags & 4, false, flags & 8, "fuzzuser", flags & 16,
                                       !(flags & 32), false, false, false, nullptr, "");
    filename_free(kf);
    filename_free(cf);
    slot->bpp = bpp;
    slot->seat = &seat;
    slot->ssh = &ssh;
    slot->logctx = logctx;
    slot->selfptr = &slot;
    ssh_ppl_setup_queues(slot, &bpp->in_pq, &bpp->out_pq);
    ssh2_userauth_set_transport_layer(slot, &transport);

    auto drain = [&] {
        while (TxPacket *p = pq_pop(&bpp->out_pq)) {
            check_sent(p, seat);
            ssh_free_pktout(p);
        }
    };
    slot->process_queue();
    fuzz_run_all_callbacks();
    drain();
    FuzzRecord rec;
    while (ssh.endings == 0 && slot != succ && fuzz_next_record(data, size, &rec)) {
        pq_push(&bpp->in_pq, fuzz_make_pktin(rec));
        fuzz_run_all_callbacks();
        drain();
    }
    FUZZ_CHECK(fuzz_no_escape(seat.shown));
    if (slot == succ)
        FUZZ_CHECK(succ->in_pq == &bpp->in_pq && succ->out_pq == &bpp->out_pq);

    ssh_ppl_free(slot);
    ssh_bpp_free(bpp);
    fuzz_run_all_callbacks();
    log_free(logctx);
    conf_free(conf);
    return 0;
}
