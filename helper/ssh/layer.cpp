// What every framer and every layer shares: set-up and freeing, the SSH-2
// disconnect and "unimplemented" replies, the common SSH-2 filter, and the
// formatting fronts of the SSH object's endings.
#include <cstdarg>
#include <cstring>
#include <string>

#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/stripctrl.h"
#include "ssh/layer.h"

// ---------------------------------------------------------------------------
// Endings

#define SSH_ENDING(fn, method)                                                                 \
    void fn(Ssh *ssh, const char *fmt, ...) {                                                  \
        va_list ap;                                                                            \
        va_start(ap, fmt);                                                                     \
        std::string msg = str_vprintf(fmt, ap);                                                \
        va_end(ap);                                                                            \
        ssh->method(msg.c_str());                                                              \
    }
// Each line defines a variadic function that formats its message into a string of its own and
// calls va_end before the method runs. The ending may therefore free the caller's objects without
// disturbing the text.
SSH_ENDING(ssh_remote_error, remote_error)
SSH_ENDING(ssh_remote_eof, remote_eof)
SSH_ENDING(ssh_proto_error, proto_error)
SSH_ENDING(ssh_sw_abort, sw_abort)
SSH_ENDING(ssh_user_close, user_close)
SSH_ENDING(ssh_sw_abort_deferred, sw_abort_deferred)
#undef SSH_ENDING

void ssh_spr_close(Ssh *ssh, SeatPromptReply spr, const char *context) {
    if (spr.kind == SPRK_USER_ABORT) {
        ssh_user_close(ssh, "User aborted at %s", context);
        return;
    }
    // Only a user abort or a software abort may be passed in; a pending or answered reply trips
    // this assertion.
    vn_assert(spr.kind == SPRK_SW_ABORT);
    // The message goes through "%s" so that percent signs in it are not taken as format
    // directives.
    ssh_sw_abort(ssh, "%s", spr_get_error_message(spr).get());
}

// ---------------------------------------------------------------------------
// Framers

PacketFramer::PacketFramer(uint32_t maxpl) : max_payload(maxpl) {}

namespace {

void bpp_input_raw_callback(void *ctx) {
    auto *bpp = static_cast<PacketFramer *>(ctx);
    // handle_input may end the connection and free the framer.
    Ssh *ssh = bpp->ssh;
    bpp->handle_input();
    // The pointer saved beforehand is used here, since bpp may no longer exist.
    ssh_check_frozen(ssh);
}

void bpp_output_callback(void *ctx) { static_cast<PacketFramer *>(ctx)->handle_output(); }

} // namespace

// Only the outgoing queue is tied to a callback here, so that queued packets wake handle_output.
// The incoming queue gets its callback from the layer that reads it, in ssh_ppl_setup_queues.
void ssh_bpp_common_setup(PacketFramer *bpp) {
    pq_in_init(&bpp->in_pq);
    pq_out_init(&bpp->out_pq);
    bpp->input_eof = false;
    bpp->ic_in_raw = {bpp_input_raw_callback, bpp, false};
    bpp->ic_out_pq = {bpp_output_callback, bpp, false};
    bpp->out_pq.ic = &bpp->ic_out_pq;
}

void ssh_bpp_free(PacketFramer *bpp) {
    // Emptying the queues must wake nobody.
    bpp->in_pq.drained_ic = nullptr;
    bpp->in_pq.ic = bpp->out_pq.ic = nullptr;
    pq_in_clear(&bpp->in_pq);
    pq_out_clear(&bpp->out_pq);
    // Callbacks still waiting to run hold a bare pointer to the framer, so they must be dropped
    // before the delete.
    delete_callbacks_for_context(bpp);
    delete bpp;
}

// The packet is only queued here; handle_output, woken through the queue's callback, does the
// sending. The fields go in wire order: reason code, message, language tag.
void ssh2_bpp_queue_disconnect(PacketFramer *bpp, const char *msg, int category) {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_DISCONNECT);
    put_uint32(pkt, unsigned(category));
    put_stringz(pkt, msg);
    put_stringz(pkt, "en");
    pq_push(&bpp->out_pq, pkt);
}

// True means that an "unimplemented" reply was queued. Type 22, for example, lies in none of the
// ranges and is answered, while type 31 returns false and is left to the layers. Types from 256 up
// do not fit the one-byte wire field, so they get no reply.
bool ssh2_bpp_check_unimplemented(PacketFramer *bpp, RxPacket *pktin) {
    int t = pktin->type;
    bool known = (t >= 1 && t <= 7) || t == 20 || t == 21 || (t >= 30 && t <= 34) ||
                 t == 40 || t == 41 || (t >= 50 && t <= 53) || t == 60 || t == 61 ||
                 (t >= 63 && t <= 66) || (t >= 80 && t <= 82) || (t >= 90 && t <= 100);
    if (t >= 256 || known)
        return false;
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_UNIMPLEMENTED);
    // The sequence number tells the peer which of its packets was not understood.
    put_uint32(pkt, pktin->sequence);
    pq_push(&bpp->out_pq, pkt);
    return true;
}

// ---------------------------------------------------------------------------
// Layers

namespace {
void ppl_process_queue_callback(void *ctx) { static_cast<SshLayer *>(ctx)->process_queue(); }
} // namespace

SshLayer::SshLayer() { ic_process_queue = {ppl_process_queue_callback, this, false}; }

// out_pq is null until ssh_ppl_setup_queues has run.
size_t SshLayer::queued_data_size() { return out_pq ? out_pq->total_size : 0; }

void ssh_ppl_setup_queues(SshLayer *ppl, PktInQueue *inq, PktOutQueue *outq) {
    ppl->in_pq = inq;
    ppl->out_pq = outq;
    ppl->in_pq->ic = &ppl->ic_process_queue;
    // Packets may have arrived before this layer was attached, when its callback could not be
    // woken, so a run is scheduled for them.
    if (pq_peek(inq))
        queue_idempotent_callback(&ppl->ic_process_queue);
}

// Everything is copied from the old layer before it is freed, and both the queue's callback and
// the owner's pointer at selfptr are redirected first, so that neither is left pointing at a
// deleted layer.
void ssh_ppl_replace(SshLayer *old, SshLayer *newppl) {
    newppl->bpp = old->bpp;
    ssh_ppl_setup_queues(newppl, old->in_pq, old->out_pq);
    newppl->selfptr = old->selfptr;
    newppl->seat = old->seat;
    newppl->interactor = old->interactor;
    newppl->logctx = old->logctx;
    newppl->ssh = old->ssh;
    newppl->remote_bugs = old->remote_bugs;
    *newppl->selfptr = newppl;
    ssh_ppl_free(old);
    // The new layer may want to speak first.
    queue_idempotent_callback(&newppl->ic_process_queue);
}

LayerStep SshLayer::next_packet(RxPacket **out) {
    *out = pq_pop(in_pq);
    return *out ? LayerStep::Continue : LayerStep::Wait;
}

void SshLayer::report_unexpected(const RxPacket *pkt, const char *what) {
    ssh_proto_error(ssh, "Received unexpected packet when expecting %s, type %d (%s)", what,
                    pkt->type, ssh2_pkt_type(0, 0, pkt->type));
}

// *out is set only when Continue is returned. Wait and Ended from next_packet pass straight
// through, so the caller can return them unchanged.
LayerStep SshLayer::expect(RxPacket **out, std::initializer_list<int> types, const char *what) {
    RxPacket *pkt = nullptr;
    *out = nullptr;
    LayerStep r = next_packet(&pkt);
    if (r != LayerStep::Continue)
        return r;
    for (int t : types)
        if (pkt->type == t) {
            *out = pkt;
            return LayerStep::Continue;
        }
    // Reporting ends the connection and may free this layer, so nothing but the return may follow.
    report_unexpected(pkt, what);
    return LayerStep::Ended;
}

void ssh_ppl_free(SshLayer *ppl) {
    // As with the framer, a queued callback would otherwise run on a deleted layer.
    delete_callbacks_for_context(ppl);
    delete ppl;
}

void ssh_ppl_user_output_string(SshLayer *ppl, const char *text) {
    seat_stderr(ppl->seat, text, strlen(text));
}

// Takes ownership of text, which is released on return.
void ssh_ppl_user_output_string_and_free(SshLayer *ppl, char *text) {
    sfree_ptr<char> owned(text);
    ssh_ppl_user_output_string(ppl, owned.get());
}

namespace {
void ppl_prompts_callback(void *ctx) { static_cast<SshLayer *>(ctx)->process_queue(); }
} // namespace

// The callback runs process_queue, so a state machine that returned Wait for an answer resumes
// where it stopped.
prompts_t *ssh_ppl_new_prompts(SshLayer *ppl) {
    prompts_t *p = new_prompts();
    p->callback = ppl_prompts_callback;
    p->callback_ctx = ppl;
    return p;
}

// Packets are only peeked at, so one of another type stays at the head for the layer's own states.
// False means that the queue is empty or that such a packet is next.
bool ssh2_common_filter_queue(SshLayer *ppl) {
    while (RxPacket *pktin = pq_peek(ppl->in_pq)) {
        switch (pktin->type) {
        case SSH2_MSG_DISCONNECT: {
            unsigned long reason = get_uint32(&pktin->src);
            sfree_ptr<char> msg = server_text(get_string(&pktin->src));
            ssh_remote_error(ppl->ssh,
                             "Remote side sent disconnect message\n"
                             "type %lu (%s):\n\"%s\"",
                             reason, ssh2_disconnect_reason(reason), msg.get());
            // The layer is gone now.
            return true;
        }
        case SSH2_MSG_IGNORE:
            break;
        case SSH2_MSG_DEBUG: {
            // The flag must still be read to bring the cursor to the message string.
            get_bool(&pktin->src); // always-display: logged either way
            sfree_ptr<char> msg = server_text(get_string(&pktin->src));
            logeventf(ppl->logctx, "Remote debug message: %s", msg.get());
            break;
        }
        case SSH2_MSG_EXT_INFO: {
            unsigned long n = get_uint32(&pktin->src);
            // The count comes from the peer, so a read error also ends the loop: a huge count with
            // little data stops at the first failed read.
            for (unsigned long i = 0; i < n && !get_err(&pktin->src); i++) {
                ptrlen name = get_string(&pktin->src), value = get_string(&pktin->src);
                if (get_err(&pktin->src))
                    break;
                // The value has already been read, so skipping an unknown extension leaves the
                // cursor at the next pair.
                if (!ptrlen_eq_string(name, "server-sig-algs"))
                    continue;
                ptrlen word;
                // A value of "ssh-ed25519,rsa-sha2-256" sets only the SHA-256 flag. Flags are set
                // but not cleared here, so a later EXT_INFO can only add to them.
                while (get_commasep_word(&value, &word)) {
                    if (ptrlen_eq_string(word, "rsa-sha2-256"))
                        ppl->bpp->ext_info_rsa_sha256_ok = true;
                    if (ptrlen_eq_string(word, "rsa-sha2-512"))
                        ppl->bpp->ext_info_rsa_sha512_ok = true;
                }
            }
            break;
        }
        default:
            return false;
        }
        // Popped only after handling, since the reads above work on the packet's own data.
        pq_pop(ppl->in_pq);
    }
    return false;
}
