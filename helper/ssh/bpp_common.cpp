// What the SSH-2 framer and the bare framer share: the end of input and
// the packet log with its censoring.
#include "ssh/bpp.h"

#include <initializer_list>

namespace {
const PacketLogSettings default_pls;
}

bool ssh2_bpp_input_eof_ready(PacketFramer *bpp) {
    // Let the layers see what is queued (a DISCONNECT, the last data, exit
    // status and CHANNEL_CLOSE of a server that hangs up at once) first.
    for (PktInQueue *q : {&bpp->in_pq, bpp->higher_in_pq}) {
        if (q && !pq_empty(q)) {
            q->drained_ic = &bpp->ic_in_raw;
            return false;
        }
    }
    // What the layers made of those packets may still wait in the callback
    // queue (the connection layer's ending once its last channel has gone):
    // one more turn lets it run before the end of input is judged.
    if (!bpp->eof_turn_given) {
        bpp->eof_turn_given = true;
        queue_idempotent_callback(&bpp->ic_in_raw);
        return false;
    }
    return true;
}

void ssh2_bpp_report_input_eof(PacketFramer *bpp) {
    if (bpp->expect_close)
        ssh_remote_eof(bpp->ssh, "Remote side closed network connection");
    else
        ssh_remote_error(bpp->ssh, "Remote side unexpectedly closed network connection");
}

void ssh2_bpp_log_incoming(PacketFramer *bpp, RxPacket *pkt, ptrlen body) {
    if (!bpp->logctx)
        return;
    logblank_t blanks[MAX_BLANKS];
    int nblanks = ssh2_censor_packet(bpp->pls ? bpp->pls : &default_pls, pkt->type, false, body, blanks);
    log_packet(bpp->logctx, PKT_INCOMING, pkt->type,
               ssh2_pkt_type(bpp->pls ? bpp->pls->kexctx : 0, bpp->pls ? bpp->pls->authctx : 0, pkt->type), body.ptr, body.len,
               nblanks, blanks, &pkt->sequence, 0, nullptr);
}

void ssh2_bpp_log_outgoing(PacketFramer *bpp, TxPacket *pkt, unsigned long seq) {
    if (!bpp->logctx)
        return;
    ptrlen body = make_ptrlen(pkt->data + pkt->prefix, pkt->length - pkt->prefix);
    logblank_t blanks[MAX_BLANKS];
    int nblanks = ssh2_censor_packet(bpp->pls ? bpp->pls : &default_pls, pkt->type, true, body, blanks);
    log_packet(bpp->logctx, PKT_OUTGOING, pkt->type,
               ssh2_pkt_type(bpp->pls ? bpp->pls->kexctx : 0, bpp->pls ? bpp->pls->authctx : 0, pkt->type), body.ptr, body.len,
               nblanks, blanks, &seq, pkt->downstream_id, pkt->additional_log_text);
}
