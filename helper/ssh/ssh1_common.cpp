// What the two SSH-1 layers share: the packet censor, the filter for
// IGNORE, DEBUG and DISCONNECT, the specials-menu entry and the session id.
#include "crypto/hash.h"
#include "crypto/mpint.h"
#include "crypto/rsa.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/stripctrl.h"
#include "ssh/bpp.h"
#include "ssh/ssh1.h"

// Gives the login and connection layers of SSH-1 their shared pieces. The censor parses a packet
// just far enough to find the byte ranges the log must not show. The queue filter runs before a
// layer looks at its own packets: it consumes those that concern neither layer in particular and
// leaves the first other one at the head. The session id hashes both server keys together with the
// cookie.
int ssh1_censor_packet(const PacketLogSettings *pls, int type, bool sender_is_client,
                       ptrlen pkt, logblank_t *blanks) {
    int nblanks = 0;
    BinarySource src(pkt);
    auto add = [&](size_t from, size_t to, int kind) {
        if (nblanks < MAX_BLANKS)
            blanks[nblanks++] = {int(from), int(to - from), kind};
    };

    if (pls->omit_data &&
        (type == SSH1_SMSG_STDOUT_DATA || type == SSH1_SMSG_STDERR_DATA ||
         type == SSH1_CMSG_STDIN_DATA || type == SSH1_MSG_CHANNEL_DATA)) {
        if (type == SSH1_MSG_CHANNEL_DATA)
            get_uint32(&src); // channel
        // The range starts at the string's length field, so the length is covered as well as the
        // bytes.
        size_t start = src.pos;
        get_string(&src);
        // A string that runs past the end of the packet sets the error state, and then no range is
        // recorded.
        if (!get_err(&src))
            add(start, src.pos, PKTLOG_OMIT);
    }

    if (sender_is_client) {
        if (type == SSH1_CMSG_AUTH_PASSWORD || type == SSH1_CMSG_AUTH_TIS_RESPONSE ||
            type == SSH1_CMSG_AUTH_CCARD_RESPONSE) {
            // The whole packet, whatever form the password took.
            add(0, pkt.len, PKTLOG_BLANK);
        } else if (type == SSH1_CMSG_X11_REQUEST_FORWARDING) {
            get_string(&src); // authorisation protocol
            // With an 18-byte protocol name this is 22: four bytes of length, then the name.
            size_t start = src.pos;
            get_string(&src); // the cookie
            if (!get_err(&src))
                add(start, src.pos, PKTLOG_BLANK);
        }
    }
    return nblanks;
}

bool ssh1_common_filter_queue(SshLayer *ppl) {
    while (RxPacket *pktin = pq_peek(ppl->in_pq)) {
        switch (pktin->type) {
        case SSH1_MSG_DISCONNECT: {
            sfree_ptr<char> msg = server_text(get_string(&pktin->src));
            ssh_remote_error(ppl->ssh, "Remote side sent disconnect message:\n\"%s\"",
                             msg.get());
            // No pop here, as the queue went with the layer.
            return true; // the layer is gone now
        }
        case SSH1_MSG_IGNORE:
            break;
        case SSH1_MSG_DEBUG: {
            sfree_ptr<char> msg = server_text(get_string(&pktin->src));
            logeventf(ppl->logctx, "Remote debug message: %s", msg.get());
            break;
        }
        default:
            // The packet stays queued for the calling layer, still unread.
            return false;
        }
        pq_pop(ppl->in_pq);
    }
    return false;
}

bool ssh1_common_get_specials(SshLayer *ppl, add_special_fn_t add, void *ctx) {
    if (ppl->remote_bugs & BUG_CHOKES_ON_SSH1_IGNORE)
        return false;
    add(ctx, "IGNORE message", SPECIAL_NOP, 0);
    return true;
}

void ssh1_compute_session_id(unsigned char *session_id, const unsigned char *cookie,
                             rsa_key *hostkey, rsa_key *servkey) {
    hash_ptr h = ssh_hash_make(&ssh_md5);
    for (rsa_key *k : {hostkey, servkey})
        for (size_t i = (mp_get_nbits(k->modulus.get()) + 7) / 8; i-- > 0;)
            put_byte(h.get(), static_cast<unsigned char>(mp_get_byte(k->modulus.get(), i)));
    put_data(h.get(), cookie, 8);
    ssh_hash_digest(h.get(), session_id);
}
