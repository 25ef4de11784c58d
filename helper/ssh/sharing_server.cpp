// Connection sharing, what the server sends for a downstream's channels:
// translated back to the downstream's numbers, and the hand-over of an X11
// channel that the upstream accepted for a downstream.
#include <cstdarg>
#include <cstring>

#include "ssh/sharing_internal.h"

namespace sharing {

// ---------------------------------------------------------------------------
// Messages from the server

void ShareConn::got_pkt_from_server(int type, ptrlen payload) {
    // The server is opening a channel towards the downstream. Its packet goes on untranslated,
    // because the number in it is the server's own; that number is noted as half-open, which keeps
    // settled() false in the meantime.
    if (type == SSH2_MSG_CHANNEL_OPEN) {
        BinarySource src(payload);
        get_string(&src);
        unsigned server_id = unsigned(get_uint32(&src));
        // A payload too short to hold the number is still forwarded but leaves no record.
        if (!get_err(&src))
            halfchannels.insert(server_id);
        send_to_downstream(type, payload, nullptr);
    } else if (type == SSH2_MSG_REQUEST_SUCCESS || type == SSH2_MSG_REQUEST_FAILURE) {
        // Global replies carry no identifier, so they are paired with requests purely by order:
        // the front entry belongs to this reply. With an empty queue the reply is dropped.
        if (!globreqs.empty()) {
            share_globreq g = globreqs.front();
            globreqs.pop_front();
            // The entry is consumed even when its forwarding has gone, or later replies would be
            // matched to the wrong requests.
            if (share_forwarding *fwd = g.fwd) {
                bool ok = type == SSH2_MSG_REQUEST_SUCCESS;
                if (g.kind == GlobreqKind::ADD) {
                    if (ok) {
                        fwd->active = true;
                    } else {
                        // The connection layer keeps no record of a refusal.
                        if (fwd->rpf)
                            parent->cl->rportfwd_remove(fwd->rpf);
                        free_forwarding(fwd);
                    }
                } else if (ok) {
                    // A refused cancel falls through, leaving the forwarding in place.
                    free_forwarding(fwd);
                }
            }
            if (g.want_reply)
                send_to_downstream(type, payload, nullptr);
        }
    } else if (type >= SSH2_MSG_CHANNEL_OPEN_CONFIRMATION && type <= SSH2_MSG_CHANNEL_FAILURE &&
               payload.len >= 4) {
        // Channel messages begin with the recipient's number, here the upstream's. If upstream 7
        // stands for downstream 0, the bytes 00 00 00 07 become 00 00 00 00 and the rest is passed
        // on as it came.
        unsigned upstream_id = GET_32BIT_MSB_FIRST(payload.ptr);
        auto it = channels_by_us.find(upstream_id);
        if (it != channels_by_us.end()) {
            share_channel *c = it->second.get();
            secure_bytes pkt(static_cast<const unsigned char *>(payload.ptr),
                             static_cast<const unsigned char *>(payload.ptr) + payload.len);
            PUT_32BIT_MSB_FIRST(pkt.data(), c->downstream_id);
            // Sent before the state changes below, since delete_channel would leave c dangling.
            send_to_downstream(type, make_ptrlen(pkt.data(), pkt.size()), c);
            if (type == SSH2_MSG_CHANNEL_CLOSE) {
                // The record goes once both sides have closed. If the server closes first, it is
                // kept and only marked.
                if (c->state == ShareChanState::CLOSED_BY_DOWNSTREAM)
                    delete_channel(c);
                else
                    c->state = ShareChanState::CLOSED_BY_SERVER;
            } else if (type == SSH2_MSG_CHANNEL_OPEN_FAILURE) {
                delete_channel(c);
            } else if (type == SSH2_MSG_CHANNEL_OPEN_CONFIRMATION && payload.len >= 8 &&
                       c->state == ShareChanState::AWAITING_CONFIRMATION) {
                // The sender's number follows the recipient's, at offset 4, hence the 8-byte
                // minimum.
                c->server_id = GET_32BIT_MSB_FIRST(static_cast<const char *>(payload.ptr) + 4);
                c->state = ShareChanState::OPEN;
                channels_by_server[c->server_id] = c;
            }
        } else {
            // Messages for an X11 channel queue in arrival order behind the greeting; once the
            // channel is no longer live, they are answered here instead.
            auto xit = xchannels_by_us.find(upstream_id);
            if (xit != xchannels_by_us.end()) {
                share_xchannel *xc = xit->second.get();
                share_xchannel_message m;
                m.type = type;
                m.data.assign(static_cast<const unsigned char *>(payload.ptr),
                              static_cast<const unsigned char *>(payload.ptr) + payload.len);
                xc->msgs.push_back(std::move(m));
                if (!xc->live)
                    answer_xchannel_messages(xc);
            }
        }
    }
    // This must stay last: the message just handled may have removed the final record.
    if (!sock)
        try_cleanup();
}

void ShareConn::setup_x11_channel(share_channel *chan, unsigned upstream_id, unsigned server_id,
                                  unsigned server_currwin, unsigned server_maxpkt,
                                  unsigned client_adjusted_window, const char *peer_addr,
                                  int peer_port, int endian, int protomajor, int protominor,
                                  const void *initial_data, int initial_len) {
    auto owned = std::make_unique<share_xchannel>();
    share_xchannel *xc = owned.get();
    xc->upstream_id = upstream_id;
    xc->server_id = server_id;
    // The map takes ownership; xc stays valid because the record itself does not move.
    xchannels_by_us[upstream_id] = std::move(owned);
    xchannels_by_server[server_id] = xc;

    // Rebuilds the X11 greeting with the downstream's own authority, since the server only knows
    // the substitute.
    secret_block greeting = x11_make_greeting(
        endian, protomajor, protominor, chan->x11_auth_proto, chan->x11_auth_data.data(),
        int(chan->x11_auth_data.size()), peer_addr, peer_port);
    strbuf *sb = strbuf_new();
    put_uint32(sb, 0); // the recipient is filled in once the downstream answers
    // The string length covers both parts: a 48-byte greeting and 10 initial bytes give 58.
    put_uint32(sb, uint32_t(greeting.size() + size_t(initial_len)));
    put_data(sb, greeting.data(), greeting.size());
    put_data(sb, initial_data, size_t(initial_len));
    share_xchannel_message m;
    m.type = SSH2_MSG_CHANNEL_DATA;
    m.data.assign(sb->u, sb->u + sb->len);
    xc->msgs.push_back(std::move(m));
    strbuf_free(sb);
    xc->window = client_adjusted_window + unsigned(greeting.size());

    sb = strbuf_new();
    put_stringz(sb, "x11");
    // The downstream is given the server's number as the sender, with the server's window and
    // packet limit.
    put_uint32(sb, server_id);
    put_uint32(sb, server_currwin);
    put_uint32(sb, server_maxpkt);
    put_stringz(sb, peer_addr ? peer_addr : "");
    put_uint32(sb, unsigned(peer_port));
    send_to_downstream(SSH2_MSG_CHANNEL_OPEN, ptrlen_from_strbuf(sb), nullptr);
    strbuf_free(sb);

    // A one-shot forwarding gives up its authority after this first connection, and only now,
    // because the greeting above needed it.
    if (chan->x11_one_shot) {
        if (chan->x11_auth_upstream)
            parent->cl->remove_sharing_x11_display(chan->x11_auth_upstream);
        chan->x11_auth_upstream = nullptr;
        chan->x11_auth_proto = -1;
        chan->x11_auth_data.clear();
    }
}

} // namespace sharing
