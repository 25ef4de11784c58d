// Connection sharing, what a downstream sends: its version line and bare
// packets, channel requests (X11 taken over by the upstream), global
// requests for remote forwardings, and its answers to channel opens.
#include <cstdarg>
#include <cstring>

#include "ssh/sharing_internal.h"

namespace sharing {

// ---------------------------------------------------------------------------
// Receiving from the downstream

void ShareConn::receive(int, const char *data, size_t len) {
    // Input that arrives after the close is dropped.
    if (!sock)
        return;
    bufchain_add(&rx, data, len);
    process_input();
}

// Reads the version line first and then whole packets, leaving anything incomplete in rx for the
// next call. It runs from receive and again from activate, and may destroy the object at its end,
// so callers must not use the connection afterwards.
void ShareConn::process_input() {
    while (sock && !got_verstring && bufchain_size(&rx) > 0) {
        ptrlen p = bufchain_prefix(&rx);
        const void *nl = memchr(p.ptr, '\n', p.len);
        // The prefix may hold only part of the line, which then builds up in banner over several
        // rounds. Only bytes up to the newline are taken, so packets that follow in the same chunk
        // stay in rx.
        size_t n = nl ? size_t(static_cast<const char *>(nl) - static_cast<const char *>(p.ptr)) + 1
                      : p.len;
        banner.append(static_cast<const char *>(p.ptr), n);
        bufchain_consume(&rx, n);
        size_t linelen = banner.size() - (nl ? 1 : 0);
        // Tested before the newline has been seen as well, so a line that never ends cannot grow
        // without limit.
        if (linelen > SHARE_MAX_VERSION_LINE) {
            disconnect("Version string far too long\n");
            break;
        }
        if (!nl)
            continue;
        banner.resize(linelen);
        // The size is compared first, so that memcmp does not read past a short line.
        if (banner.size() < SSH_SHARE_BANNER_PREFIX_LEN ||
            memcmp(banner.data(), ssh_share_banner_prefix, SSH_SHARE_BANNER_PREFIX_LEN) != 0) {
            disconnect("Version string did not have expected prefix\n");
            break;
        }
        if (!banner.empty() && banner.back() == '\r')
            banner.pop_back();
        logf("Downstream version string: %.*s", int(banner.size()), banner.data());
        got_verstring = true;
    }

    // Packets wait until this side's banner has gone, which is when the
    // real connection layer exists to relay them.
    while (sock && got_verstring && sent_verstring && parent->cl_ready) {
        unsigned char lenbuf[4];
        // The length is only looked at here. It stays in rx until the whole packet has come, so a
        // later call can read it again.
        if (!bufchain_try_fetch(&rx, lenbuf, 4))
            break;
        uint32_t len = GET_32BIT_MSB_FIRST(lenbuf);
        // The length includes the type byte, so 0 would leave no type to read. The upper limit is
        // applied before waiting for the body, otherwise a huge length would keep rx filling.
        if (len == 0 || len > SHARE_MAX_PACKET_LEN) {
            // The figure reported includes the length field itself.
            disconnect("Bad packet length %u\n", unsigned(len + 4));
            break;
        }
        if (bufchain_size(&rx) < 4 + size_t(len))
            break;
        bufchain_consume(&rx, 4);
        secure_bytes pkt(len);
        bufchain_fetch_consume(&rx, pkt.data(), len);
        // A length of 5 means a type byte and 4 bytes of payload. The handler may close the
        // socket, which the loop condition checks before the next packet.
        handle_packet(pkt[0], make_ptrlen(pkt.data() + 1, len - 1));
    }
    // Clean-up waits until the handlers have returned, because it can free this object while they
    // would still be using it.
    if (!sock)
        try_cleanup();
}

// Where a CLOSE from the downstream leaves its channel.
void note_downstream_close(ShareConn *cs, ptrlen payload) {
    // A CLOSE that is too short, or names a channel not known here, changes no record.
    if (payload.len < 4)
        return;
    unsigned server_id = GET_32BIT_MSB_FIRST(payload.ptr);
    auto it = cs->channels_by_server.find(server_id);
    if (it == cs->channels_by_server.end())
        return;
    share_channel *c = it->second;
    // The server closed first, so both sides are now done and the record goes. Otherwise it stays
    // until the server's CLOSE arrives.
    if (c->state == ShareChanState::CLOSED_BY_SERVER)
        cs->delete_channel(c);
    else
        c->state = ShareChanState::CLOSED_BY_DOWNSTREAM;
}

// Relays, translates or answers one packet; payload starts after the type byte and lasts only for
// this call. An error in the packet ends the connection through disconnect, but the object remains
// until process_input cleans up.
void ShareConn::handle_packet(int type, ptrlen payload) {
    switch (type) {
    case SSH2_MSG_DISCONNECT:
        // No answer is sent. The null sock makes process_input stop and clean up.
        close_socket();
        return;
    case SSH2_MSG_IGNORE:
    case SSH2_MSG_DEBUG:
    case SSH2_MSG_CHANNEL_WINDOW_ADJUST:
    case SSH2_MSG_CHANNEL_DATA:
    case SSH2_MSG_CHANNEL_EXTENDED_DATA:
    case SSH2_MSG_CHANNEL_EOF:
    case SSH2_MSG_CHANNEL_CLOSE:
    case SSH2_MSG_CHANNEL_SUCCESS:
    case SSH2_MSG_CHANNEL_FAILURE:
        // These carry the server's channel number, which the downstream
        // learned from the relayed confirmation.
        send_to_server(type, payload, nullptr);
        // The relay comes first, as the record may be deleted by the call below.
        if (type == SSH2_MSG_CHANNEL_CLOSE)
            note_downstream_close(this, payload);
        return;
    case SSH2_MSG_CHANNEL_REQUEST:
        handle_channel_request(payload);
        return;
    case SSH2_MSG_GLOBAL_REQUEST:
        handle_global_request(payload);
        return;
    case SSH2_MSG_CHANNEL_OPEN: {
        BinarySource src(payload);
        get_string(&src);
        // The sender's number is replaced at this offset later. For the channel type "session" it
        // is 11: 4 bytes of length and 7 of text.
        size_t sender_pos = src.pos;
        unsigned long sender = get_uint32(&src);
        get_uint32(&src); // window
        unsigned long maxpkt = get_uint32(&src);
        if (get_err(&src)) {
            disconnect("Truncated CHANNEL_OPEN packet");
            return;
        }
        auto owned = std::make_unique<share_channel>();
        share_channel *c = owned.get();
        c->downstream_id = unsigned(sender);
        // The server is given this number in place of the downstream's own, because two
        // downstreams may pick the same one.
        c->upstream_id = parent->cl->alloc_sharing_channel(this);
        c->downstream_maxpkt = unsigned(maxpkt);
        // The server's number is not known yet, so the channel goes into channels_by_us alone.
        c->state = ShareChanState::AWAITING_CONFIRMATION;
        channels_by_us[c->upstream_id] = std::move(owned);
        // The payload is read-only, so the number is changed in a copy.
        secure_bytes pkt(static_cast<const unsigned char *>(payload.ptr),
                         static_cast<const unsigned char *>(payload.ptr) + payload.len);
        PUT_32BIT_MSB_FIRST(pkt.data() + sender_pos, c->upstream_id);
        send_to_server(type, make_ptrlen(pkt.data(), pkt.size()), nullptr);
        return;
    }
    case SSH2_MSG_CHANNEL_OPEN_CONFIRMATION:
        handle_open_confirmation(payload);
        return;
    case SSH2_MSG_CHANNEL_OPEN_FAILURE:
        handle_open_failure(payload);
        return;
    default:
        disconnect("Unexpected packet type %d\n", type);
        return;
    }
}

// Passes most requests on unchanged, including ones whose name cannot be read. Agent forwarding is
// refused here when it is not permitted, and X11 requests are rewritten.
void ShareConn::handle_channel_request(ptrlen payload) {
    BinarySource src(payload);
    unsigned server_id = unsigned(get_uint32(&src));
    ptrlen name = get_string(&src);
    if (!get_err(&src) && ptrlen_eq_string(name, AGENT_REQUEST_NAME) &&
        !parent->cl->agent_forwarding_permitted()) {
        auto it = channels_by_server.find(server_id);
        if (it == channels_by_server.end()) {
            disconnect("Agent forwarding request for unrecognised channel %u", server_id);
            return;
        }
        // Refused here without asking the server. A reply goes back only
        // when one was asked for: an unasked reply would be a protocol
        // error to the downstream.
        bool want_reply = get_bool(&src);
        // A request cut off before its flag is answered with a failure too.
        if (want_reply || get_err(&src))
            send_failure_to_downstream(SSH2_MSG_CHANNEL_FAILURE, it->second->downstream_id);
        return;
    }
    if (!get_err(&src) && ptrlen_eq_string(name, "x11-req")) {
        // src now stands just after the request name, where the X11 handler continues reading.
        handle_x11_request(&src, server_id, payload);
        return;
    }
    send_to_server(SSH2_MSG_CHANNEL_REQUEST, payload, nullptr);
}

// Takes over an X11 request: the downstream's own authorisation is kept here, and the server gets
// a new request with ours. src must stand at the want_reply flag.
void ShareConn::handle_x11_request(BinarySource *src, unsigned server_id, ptrlen) {
    auto it = channels_by_server.find(server_id);
    if (it == channels_by_server.end()) {
        disconnect("X11 forwarding request for unrecognised channel %u", server_id);
        return;
    }
    share_channel *c = it->second;
    bool want_reply = get_bool(src);
    bool one_shot = get_bool(src);
    ptrlen auth_proto = get_string(src);
    ptrlen auth_hex = get_string(src);
    unsigned long screen = get_uint32(src);
    // One check covers all the fields read above, and nothing in the record has changed yet.
    if (get_err(src)) {
        disconnect("Truncated CHANNEL_REQUEST(\"x11-req\") packet");
        return;
    }
    int proto = x11_identify_auth_proto(auth_proto);
    // A protocol we do not know is refused here, and the server does not hear of the request.
    if (proto < 0) {
        if (want_reply)
            send_failure_to_downstream(SSH2_MSG_CHANNEL_FAILURE, c->downstream_id);
        return;
    }
    // The downstream's real protocol and data stay in the channel's record; they are not part of
    // what is sent to the server.
    c->x11_auth_proto = proto;
    secret_block data = x11_dehexify(auth_hex);
    c->x11_auth_data.assign(data.data(), data.data() + data.size());
    c->x11_one_shot = one_shot;
    // The server is told a substitute of ours, so that its X11 channels
    // can be recognised as this downstream's.
    if (c->x11_auth_upstream)
        parent->cl->remove_sharing_x11_display(c->x11_auth_upstream);
    // A repeated request on the channel has just had its earlier display removed, so a channel has
    // at most one.
    c->x11_auth_upstream = parent->cl->add_sharing_x11_display(proto, this, c);
    strbuf *sb = strbuf_new();
    put_uint32(sb, server_id);
    put_stringz(sb, "x11-req");
    // The flag is copied as the downstream set it, so the server replies only if the downstream
    // expects that.
    put_bool(sb, want_reply);
    put_bool(sb, one_shot);
    put_stringz(sb, c->x11_auth_upstream->protoname);
    put_stringz(sb, c->x11_auth_upstream->datastring.data);
    put_uint32(sb, screen);
    send_to_server(SSH2_MSG_CHANNEL_REQUEST, ptrlen_from_strbuf(sb), nullptr);
    strbuf_free(sb);
}

// Handles the two remote forwarding requests and refuses the rest without asking the server. A
// request that is relayed adds one entry to globreqs and one to the connection layer's queue.
void ShareConn::handle_global_request(ptrlen payload) {
    BinarySource src(payload);
    ptrlen name = get_string(&src);
    // The offset of the flag that is overwritten further down: 17 for "tcpip-forward", which is 4
    // bytes of length and 13 of text.
    size_t want_reply_pos = src.pos;
    bool want_reply = get_bool(&src);
    bool is_add = ptrlen_eq_string(name, "tcpip-forward");
    bool is_cancel = ptrlen_eq_string(name, "cancel-tcpip-forward");
    // After a read error the request goes on to the next check, which disconnects.
    if (!get_err(&src) && !is_add && !is_cancel) {
        if (want_reply)
            send_failure_to_downstream(SSH2_MSG_REQUEST_FAILURE, 0);
        return;
    }
    ptrlen host = get_string(&src);
    unsigned long port = get_uint32(&src);
    if (get_err(&src)) {
        disconnect("Truncated GLOBAL_REQUEST packet");
        return;
    }
    std::string hoststr(static_cast<const char *>(host.ptr), host.len);
    // Its reply must come back here: the server always answers.
    secure_bytes pkt(static_cast<const unsigned char *>(payload.ptr),
                     static_cast<const unsigned char *>(payload.ptr) + payload.len);
    // With a reply to every relayed request, replies can be matched to globreqs by order alone.
    // The downstream's own wish is kept in the queue entry.
    pkt[want_reply_pos] = 1;
    const char *note = want_reply ? nullptr : "upstream added want_reply flag";

    if (is_add) {
        ssh_rportfwd *rpf = parent->cl->rportfwd_alloc(hoststr.c_str(), int(port), "", 0, 0, "",
                                                       nullptr, this);
        // Nothing has been sent or recorded at this point, so a refusal leaves nothing to undo.
        if (!rpf) {
            if (want_reply)
                send_failure_to_downstream(SSH2_MSG_REQUEST_FAILURE, 0);
            return;
        }
        send_to_server(SSH2_MSG_GLOBAL_REQUEST, make_ptrlen(pkt.data(), pkt.size()), note);
        auto key = std::make_pair(hoststr, int(port));
        share_forwarding *fwd;
        // A cancel leaves its record in the map, so adding the same host and port again can find
        // one and reuse it.
        auto it = forwardings.find(key);
        if (it == forwardings.end()) {
            auto owned = std::make_unique<share_forwarding>();
            fwd = owned.get();
            fwd->host = hoststr;
            fwd->port = int(port);
            forwardings[key] = std::move(owned);
        } else {
            fwd = it->second.get();
        }
        fwd->rpf = rpf;
        // The connection layer's queue says which connection the next reply belongs to, and
        // globreqs says which request. Both must grow in the order in which the requests were
        // sent.
        parent->cl->sharing_queue_global_request(this);
        globreqs.push_back({fwd, want_reply, GlobreqKind::ADD});
        return;
    }

    auto it = forwardings.find({hoststr, int(port)});
    // There is nothing of this downstream's to cancel, so the server is not asked. This also keeps
    // it from cancelling a forwarding that belongs to another.
    if (it == forwardings.end()) {
        if (want_reply)
            send_failure_to_downstream(SSH2_MSG_REQUEST_FAILURE, 0);
        return;
    }
    share_forwarding *fwd = it->second.get();
    // On a second cancel of the same forwarding rpf is already null. The record itself stays,
    // because the queue entry below points to it.
    if (fwd->rpf) {
        parent->cl->rportfwd_remove(fwd->rpf);
        fwd->rpf = nullptr; // the connection layer has freed it
    }
    send_to_server(SSH2_MSG_GLOBAL_REQUEST, make_ptrlen(pkt.data(), pkt.size()), note);
    parent->cl->sharing_queue_global_request(this);
    globreqs.push_back({fwd, want_reply, GlobreqKind::CANCEL});
}

// The downstream accepts a channel that the server opened. Either the open was relayed to it and
// the server still waits for the answer, or it is an X channel the upstream has already accepted
// for it.
void ShareConn::handle_open_confirmation(ptrlen payload) {
    BinarySource src(payload);
    unsigned server_id = unsigned(get_uint32(&src));
    unsigned downstream_id = unsigned(get_uint32(&src));
    unsigned window = unsigned(get_uint32(&src));
    unsigned maxpkt = unsigned(get_uint32(&src));
    // Four numbers of 4 bytes each make the 16 bytes.
    if (payload.len < 16 || get_err(&src)) {
        disconnect("Truncated CHANNEL_OPEN_CONFIRMATION packet");
        return;
    }
    bool half = halfchannels.count(server_id) != 0;
    auto xit = xchannels_by_server.find(server_id);
    share_xchannel *xc = xit == xchannels_by_server.end() ? nullptr : xit->second;
    if (!half && !xc) {
        disconnect("CHANNEL_OPEN_CONFIRMATION packet cited unknown channel %u", server_id);
        return;
    }
    // The server was granted a window on the X channel before the downstream was asked, so the
    // downstream may not offer less than the minimum.
    if (!half && window < SHARE_X11_MIN_WINDOW) {
        disconnect("Initial window size for x11 channel must be at least %u (got %u)",
                   SHARE_X11_MIN_WINDOW, window);
        return;
    }
    auto owned = std::make_unique<share_channel>();
    share_channel *c = owned.get();
    c->downstream_id = downstream_id;
    // The server already knows the X channel by its upstream number, so the new record takes that
    // over. A relayed open gets its number only now.
    c->upstream_id = half ? parent->cl->alloc_sharing_channel(this) : xc->upstream_id;
    c->server_id = server_id;
    c->downstream_maxpkt = maxpkt;
    c->state = ShareChanState::OPEN;
    channels_by_us[c->upstream_id] = std::move(owned);
    channels_by_server[server_id] = c;

    if (half) {
        secure_bytes pkt(static_cast<const unsigned char *>(payload.ptr),
                         static_cast<const unsigned char *>(payload.ptr) + payload.len);
        // The sender's number lies at offset 4, after the recipient's. The server must see our
        // number there and not the downstream's.
        PUT_32BIT_MSB_FIRST(pkt.data() + 4, c->upstream_id);
        send_to_server(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, make_ptrlen(pkt.data(), pkt.size()),
                       nullptr);
        // The open is answered, so the clean-up must not send a failure for it.
        halfchannels.erase(server_id);
        return;
    }

    // The X channel now belongs to the downstream: what the server sent
    // meanwhile goes to it, and the server may send as much as the
    // downstream's window allows.
    while (!xc->msgs.empty()) {
        share_xchannel_message m = std::move(xc->msgs.front());
        xc->msgs.pop_front();
        // The stored messages begin with a channel number, which is changed to the one the
        // downstream chose.
        if (m.data.size() >= 4)
            PUT_32BIT_MSB_FIRST(m.data.data(), c->downstream_id);
        // c is passed so that stored data is also split to the downstream's packet limit.
        send_to_downstream(m.type, make_ptrlen(m.data.data(), m.data.size()), c);
    }
    // Only the difference is granted, as the server already has the first part: with 32768 granted
    // and a window of 100000 it gets 67232 more.
    if (window > xc->window) {
        unsigned char buf[8];
        PUT_32BIT_MSB_FIRST(buf, xc->server_id);
        PUT_32BIT_MSB_FIRST(buf + 4, window - xc->window);
        send_to_server(SSH2_MSG_CHANNEL_WINDOW_ADJUST, make_ptrlen(buf, 8),
                       "window adjustment after downstream accepted X channel");
    }
    // Comes last because xc is used until here. The upstream number is not released, as it now
    // belongs to c.
    remove_xchannel(xc);
}

void ShareConn::handle_open_failure(ptrlen payload) {
    BinarySource src(payload);
    unsigned server_id = unsigned(get_uint32(&src));
    if (get_err(&src)) {
        disconnect("Truncated CHANNEL_OPEN_FAILURE packet");
        return;
    }
    if (halfchannels.count(server_id)) {
        // The packet carries only the server's number and no number of ours, so it goes on
        // unchanged.
        send_to_server(SSH2_MSG_CHANNEL_OPEN_FAILURE, payload, nullptr);
        halfchannels.erase(server_id);
        return;
    }
    auto xit = xchannels_by_server.find(server_id);
    if (xit != xchannels_by_server.end()) {
        // The server has already been told that the X channel is open, so it is closed and its
        // waiting requests are answered.
        refuse_xchannel(xit->second);
        return;
    }
    disconnect("CHANNEL_OPEN_FAILURE packet cited unknown channel %u", server_id);
}

} // namespace sharing
