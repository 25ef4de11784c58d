// The upstream's side of connection sharing: accepting downstreams on the
// rendezvous socket, sending to a downstream and to the server, the
// records of each downstream, and the clean-up that leaves nothing behind
// on the server when a downstream goes. What a downstream sends is handled
// in sharing_downstream.cpp, what the server sends in sharing_server.cpp.
#include <cstdarg>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ssh/sharing_internal.h"

namespace sharing {

// ---------------------------------------------------------------------------
// Sending

void put_disconnect(strbuf *sb, const char *msg) {
    // The reason code is fixed whatever the cause, so only msg tells the downstream what went
    // wrong. The language tag after it completes the body of a DISCONNECT.
    put_uint32(sb, SSH2_DISCONNECT_PROTOCOL_ERROR);
    put_stringz(sb, msg);
    put_stringz(sb, "en");
}

// Sends one message to the downstream, and does nothing once the socket is closed, so code that
// runs on after a disconnect need not check first. chan matters only for CHANNEL_DATA, where it
// supplies the packet limit; null sends the payload whole.
void ShareConn::send_to_downstream(int type, ptrlen payload, share_channel *chan) {
    if (!sock)
        return;
    auto send_one = [&](ptrlen head, ptrlen body) {
        unsigned char hdr[5];
        // The length counts the type byte and both parts but not itself: a head of 8 and a body of
        // 100 give 109, so 113 bytes are written.
        PUT_32BIT_MSB_FIRST(hdr, uint32_t(1 + head.len + body.len));
        hdr[4] = static_cast<unsigned char>(type);
        sk_write(sock, hdr, 5);
        sk_write(sock, head.ptr, head.len);
        sk_write(sock, body.ptr, body.len);
    };
    // A limit of 0 skips the splitting, since pieces of 0 bytes would never use up the data.
    if (type == SSH2_MSG_CHANNEL_DATA && chan && chan->downstream_maxpkt > 0) {
        // The downstream said how much data it takes per packet.
        BinarySource src(payload);
        unsigned long recipient = get_uint32(&src);
        ptrlen data = get_string(&src);
        if (!get_err(&src)) {
            // The body runs at least once, so that an empty data string still reaches the
            // downstream as one packet. With 70000 bytes and a limit of 32768 the pieces are
            // 32768, 32768 and 4464.
            do {
                size_t n = std::min<size_t>(data.len, chan->downstream_maxpkt);
                // Each piece is a complete CHANNEL_DATA body with its own channel number and
                // string length.
                unsigned char head[8];
                PUT_32BIT_MSB_FIRST(head, uint32_t(recipient));
                PUT_32BIT_MSB_FIRST(head + 4, uint32_t(n));
                send_one(make_ptrlen(head, 8), make_ptrlen(data.ptr, n));
                data.ptr = static_cast<const char *>(data.ptr) + n;
                data.len -= n;
            } while (data.len > 0);
            return;
        }
    }
    // Data that does not parse also arrives here and goes out unchanged.
    send_one(payload, make_ptrlen(nullptr, 0));
}

// The recipient is the downstream's own channel number, not the server's. REQUEST_FAILURE has no
// body, so for that type the number is ignored and the payload is empty.
void ShareConn::send_failure_to_downstream(int type, unsigned recipient) {
    unsigned char buf[4];
    PUT_32BIT_MSB_FIRST(buf, recipient);
    send_to_downstream(type, make_ptrlen(buf, type == SSH2_MSG_REQUEST_FAILURE ? 0 : 4), nullptr);
}

void ShareConn::send_to_server(int type, ptrlen payload, const char *logtext) {
    // The id tells the connection layer which downstream the packet is from. The payload leaves
    // out the type byte, and channel numbers in it must already be the ones the server knows.
    parent->cl->send_packet_from_downstream(id, type, payload.ptr, int(payload.len), logtext);
}

void ShareConn::logf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = str_vprintf(fmt, ap);
    va_end(ap);
    logeventf(parent->logctx, "Connection sharing downstream #%u: %s", id, msg.c_str());
}

// Drops unread input along with the socket, and a null sock is what ends the loops in
// process_input. The records stay: try_cleanup deals with them, and the caller must see that it
// runs.
void ShareConn::close_socket() {
    if (sock) {
        sk_close(sock);
        sock = nullptr;
    }
    bufchain_clear(&rx);
}

// Sends the reason while the socket is still open and then closes it. The object itself survives
// the call, so a handler may return normally afterwards; process_input then sees the null sock and
// starts the clean-up.
void ShareConn::disconnect(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = str_vprintf(fmt, ap);
    va_end(ap);
    strbuf_ptr sb = strbuf_make();
    put_disconnect(sb.get(), msg.c_str());
    send_to_downstream(SSH2_MSG_DISCONNECT, ptrlen_from_strbuf(sb.get()), nullptr);
    sb.reset();
    close_socket();
}

// Needs an open socket. Setting sent_verstring lets process_input start on packets, so a caller
// with input already waiting has to call that next, as activate does.
void ShareConn::send_banner() {
    strbuf *sb = strbuf_new();
    put_fmt(sb, "%s%s\r\n", ssh_share_banner_prefix,
            parent->server_verstring ? parent->server_verstring->c_str() : "");
    sk_write(sock, sb->s, sb->len);
    strbuf_free(sb);
    sent_verstring = true;
}

// ---------------------------------------------------------------------------
// Records

ShareConn::~ShareConn() {
    // The connection layer was given pointers to this connection and its channels with each
    // display, so the displays are withdrawn before the records go.
    for (auto &[k, c] : channels_by_us)
        if (c->x11_auth_upstream)
            parent->cl->remove_sharing_x11_display(c->x11_auth_upstream);
    if (sock)
        sk_close(sock);
    bufchain_clear(&rx);
}

// Forgets a channel on both sides and gives its upstream number back. chan is freed here, so the
// caller must not use it afterwards.
void ShareConn::delete_channel(share_channel *chan) {
    unsigned id = chan->upstream_id;
    parent->cl->delete_sharing_channel(id);
    // Until the confirmation comes there is no server number, and erasing by that field could
    // remove another channel's entry.
    if (chan->state != ShareChanState::AWAITING_CONFIRMATION)
        channels_by_server.erase(chan->server_id);
    if (chan->x11_auth_upstream)
        parent->cl->remove_sharing_x11_display(chan->x11_auth_upstream);
    channels_by_us.erase(id); // frees the record
}

// Leaves the upstream number allocated, because an accepted X channel hands it on to its
// share_channel. A caller that is finished with the number must release it first.
void ShareConn::remove_xchannel(share_xchannel *xc) {
    unsigned id = xc->upstream_id;
    xchannels_by_server.erase(xc->server_id);
    xchannels_by_us.erase(id); // frees the record
}

void ShareConn::free_forwarding(share_forwarding *fwd) {
    // Requests still waiting for a reply keep their place in the queue and only lose the pointer.
    // Removing them would pair later replies with the wrong requests.
    for (share_globreq &g : globreqs)
        if (g.fwd == fwd)
            g.fwd = nullptr;
    // The key is a copy, as the host string it is made from is freed with the record.
    auto key = std::make_pair(fwd->host, fwd->port);
    forwardings.erase(key); // frees the record
}

// A refused X channel: what the server asked of it is answered, and a
// CLOSE it sent ends it.
void ShareConn::answer_xchannel_messages(share_xchannel *xc) {
    bool closed = false;
    while (!xc->msgs.empty()) {
        share_xchannel_message m = std::move(xc->msgs.front());
        xc->msgs.pop_front();
        // A request holds the channel number, the request name and then the want_reply flag. A
        // reply goes out only if all three can be read and the flag is set.
        if (m.type == SSH2_MSG_CHANNEL_REQUEST && m.data.size() > 4) {
            BinarySource src(make_ptrlen(m.data.data(), m.data.size()));
            get_uint32(&src);
            get_string(&src);
            bool want_reply = get_bool(&src);
            if (!get_err(&src) && want_reply) {
                unsigned char buf[4];
                // The server finds the channel by its own number, so that is the one in the reply.
                PUT_32BIT_MSB_FIRST(buf, xc->server_id);
                send_to_server(SSH2_MSG_CHANNEL_FAILURE, make_ptrlen(buf, 4),
                               "downstream refused X channel open");
            }
        } else if (m.type == SSH2_MSG_CHANNEL_CLOSE) {
            closed = true;
        }
    }
    // Without a CLOSE in the queue the record and its number stay, since the server may still send
    // to this channel. With one, the number is released before the record that holds it is freed.
    if (closed) {
        parent->cl->delete_sharing_channel(xc->upstream_id);
        remove_xchannel(xc);
    }
}

// To the server this channel is already open, so the refusal is a CLOSE and not an OPEN_FAILURE.
// The record may be freed before this returns.
void ShareConn::refuse_xchannel(share_xchannel *xc) {
    unsigned char buf[4];
    PUT_32BIT_MSB_FIRST(buf, xc->server_id);
    send_to_server(SSH2_MSG_CHANNEL_CLOSE, make_ptrlen(buf, 4), "downstream refused X channel open");
    // try_cleanup passes over channels that are not live, so no second CLOSE is sent for this one.
    xc->live = false;
    answer_xchannel_messages(xc);
}

// ---------------------------------------------------------------------------
// Clean-up after a downstream has gone

void ShareConn::try_cleanup() {
    // Nothing is cleaned up while the downstream is connected, and the flag stops a nested call
    // from starting the work again. This function may destroy the object, so callers must not
    // touch a member after it.
    if (sock || in_cleanup_check)
        return;
    in_cleanup_check = true;
    static const char note[] = "cleanup after downstream went away";

    // These are channel opens from the server that were passed on and never answered. The loop
    // walks a copy of the set.
    for (unsigned server_id : std::set<unsigned>(halfchannels)) {
        strbuf *sb = strbuf_new();
        put_uint32(sb, server_id);
        put_uint32(sb, SSH2_OPEN_CONNECT_FAILED);
        put_stringz(sb, "Zarvo downstream no longer available");
        put_stringz(sb, "en");
        send_to_server(SSH2_MSG_CHANNEL_OPEN_FAILURE, ptrlen_from_strbuf(sb), note);
        strbuf_free(sb);
    }
    halfchannels.clear();

    // The pointers are gathered first because delete_channel erases from the map, which would
    // break a loop over the map itself.
    std::vector<share_channel *> chans;
    for (auto &[k, c] : channels_by_us)
        chans.push_back(c.get());
    for (share_channel *c : chans) {
        if (c->state != ShareChanState::OPEN && c->state != ShareChanState::CLOSED_BY_SERVER)
            continue; // the server's answer is still to come
        unsigned char buf[4];
        PUT_32BIT_MSB_FIRST(buf, c->server_id);
        send_to_server(SSH2_MSG_CHANNEL_CLOSE, make_ptrlen(buf, 4), note);
        // After our CLOSE an open channel still waits for the server's own. One the server had
        // closed is now closed from both sides, so its record can go.
        if (c->state == ShareChanState::OPEN)
            c->state = ShareChanState::CLOSED_BY_DOWNSTREAM;
        else
            delete_channel(c);
    }

    // An X channel still waiting for the downstream's answer never gets one.
    std::vector<share_xchannel *> xcs;
    // Gathered first for the same reason: refusing a channel can erase it from the map.
    for (auto &[k, xc] : xchannels_by_us)
        if (xc->live)
            xcs.push_back(xc.get());
    for (share_xchannel *xc : xcs)
        refuse_xchannel(xc);

    std::vector<share_forwarding *> fwds;
    for (auto &[k, f] : forwardings)
        if (f->active)
            fwds.push_back(f.get());
    for (share_forwarding *f : fwds) {
        strbuf *sb = strbuf_new();
        put_stringz(sb, "cancel-tcpip-forward");
        // No reply is asked for, so nothing is queued for this request and it does not hold up the
        // end of this connection.
        put_bool(sb, false);
        put_stringz(sb, f->host.c_str());
        put_uint32(sb, unsigned(f->port));
        send_to_server(SSH2_MSG_GLOBAL_REQUEST, ptrlen_from_strbuf(sb), note);
        strbuf_free(sb);
        // The downstream may have sent a cancel itself, which leaves rpf null.
        if (f->rpf)
            parent->cl->rportfwd_remove(f->rpf);
        free_forwarding(f);
    }
    in_cleanup_check = false;

    // Replies still owed by the server are routed to this object, so it
    // lives until they have come.
    if (!settled())
        return;
    // The erase below frees this object, so the parent is copied and the log line written
    // beforehand. Emptiness is tested only after the erase, so that this connection no longer
    // counts.
    ShareState *st = parent;
    logf("disconnected");
    st->connections.erase(id); // destroys this connection
    if (st->connections.empty())
        st->cl->sharing_no_more_downstreams();
}

void ShareConn::closing(PlugCloseType type, const char *error_msg) {
    // A normal close is not logged, nor is a broken pipe before the version line, which a peer
    // that connects and leaves at once can cause, as ssh_share_test_for_upstream does.
    if (type != PLUGCLOSE_NORMAL && !(type == PLUGCLOSE_BROKEN_PIPE && !got_verstring))
        logf("Socket error: %s", error_msg ? error_msg : "");
    // The socket has to go first, or try_cleanup would return without doing anything. This object
    // may no longer exist afterwards.
    close_socket();
    try_cleanup();
}

// ---------------------------------------------------------------------------
// The share state and the listener

ShareState::~ShareState() {
    // The removal works through the descriptors in folder, so it comes before they are cleared.
    // The connection layer must still exist here if a channel has an X11 display, because the
    // connections withdraw theirs as they are destroyed.
    platform_ssh_share_cleanup(&folder);
    while (!connections.empty()) {
        // Each connection leaves the map before its destructor runs.
        std::unique_ptr<ShareConn> cs = std::move(connections.begin()->second);
        connections.erase(connections.begin());
    }
    listensock.reset();
    share_rendezvous_clear(&folder);
}

void ShareState::activate(const char *server_vstring) {
    // Keep the software version and comment: the text after the second
    // hyphen.
    const char *p = server_vstring ? strchr(server_vstring, '-') : nullptr;
    // "SSH-2.0-Example note" gives "Example note". Null, or a string with fewer than two hyphens,
    // gives an empty text.
    p = p ? strchr(p + 1, '-') : nullptr;
    // Even an empty text counts as set, and from then on accepting sends the banner at once.
    server_verstring = std::string(p ? p + 1 : "");
    // process_input can end in a clean-up that erases the connection from the map, so the waiting
    // ones are listed before any is run.
    std::vector<ShareConn *> waiting;
    for (auto &[k, cs] : connections)
        if (cs->sock && !cs->sent_verstring)
            waiting.push_back(cs.get());
    for (ShareConn *cs : waiting) {
        cs->send_banner();
        // Packets that arrived before the banner went out.
        cs->process_input();
    }
}

void ShareState::closing(PlugCloseType type, const char *error_msg) {
    if (type != PLUGCLOSE_NORMAL)
        logeventf(logctx, "Connection sharing: listening socket: %s", error_msg ? error_msg : "");
    // Only the listener goes; downstreams already connected carry on.
    listensock.reset();
}

// Finds a free id at or after nextid, and failing that at or after 1. With nextid 5 and ids 5, 6
// and 8 in use the result is 7.
bool ShareState::choose_id(unsigned *out) {
    for (int pass = 0; pass < 2; pass++) {
        // The wider type lets a run of used ids pass 0xFFFFFFFF without wrapping, which the range
        // check below then sees.
        unsigned long long candidate = pass == 0 ? nextid : 1;
        for (auto it = connections.lower_bound(unsigned(candidate));
             it != connections.end() && it->first == candidate; ++it)
            candidate++;
        if (candidate <= 0xFFFFFFFFull) {
            *out = unsigned(candidate);
            return true;
        }
    }
    return false;
}

// Returns 0 when the downstream is taken on and 1 when it is refused.
int ShareState::accepting(accept_fn_t constructor, accept_ctx_t ctx) {
    // Only this user's own processes may join. The folder's permissions
    // already keep others out; the peer's credentials confirm it.
    ucred cred{};
    socklen_t credlen = sizeof(cred);
    if (getsockopt(ctx.i, SOL_SOCKET, SO_PEERCRED, &cred, &credlen) < 0) {
        logeventf(logctx, "Connection sharing: refused a downstream: peer credentials: %s",
                  strerror(errno));
        return 1;
    }
    if (cred.uid != getuid()) {
        logeventf(logctx, "Connection sharing: refused a downstream run by uid %d, not by us",
                  int(cred.uid));
        return 1;
    }
    unsigned id;
    if (!choose_id(&id))
        return 1;
    // Held here until the socket proves good. On an error the record is destroyed on return, and
    // its destructor closes the socket.
    auto owner = std::make_unique<ShareConn>(this, id);
    ShareConn *cs = owner.get();
    cs->sock = constructor(ctx, cs);
    if (sk_socket_error(cs->sock))
        return 1;
    // After 0xFFFFFFFF the search starts again at 1, not at 0.
    nextid = id + 1 == 0 ? 1 : id + 1;
    sk_set_frozen(cs->sock, false);
    connections[id] = std::move(owner);
    // If the server's version is not known yet, activate sends the banner later.
    if (server_verstring)
        cs->send_banner();
    endpoint_info_ptr pi(sk_peer_info(cs->sock));
    bool from = pi && !pi->log_text.empty();
    cs->logf("connected%s%s", from ? " from " : "", from ? pi->log_text.c_str() : "");
    return 0;
}
ShareState *as_state(ssh_sharing_state *s) { return static_cast<ShareState *>(s); }

} // namespace sharing

using namespace sharing;

// ---------------------------------------------------------------------------
// Entry points

std::string ssh_share_sockname(const char *host, int port, Conf *conf) {
    // The user name is left out for this protocol, and port 22 is left out for all of them.
    // Otherwise user ann on host example and port 2222 gives "ann@example:2222".
    if (conf_get_int(conf, CONF_Protocol) == PROT_SSHCONN)
        return port == 22 ? std::string(host) : str_printf("%s:%d", host, port);
    sfree_ptr<char> owned_user = get_remote_username(conf);
    const char *user = owned_user.get();
    if (user && *user)
        return port == 22 ? str_printf("%s@%s", user, host)
                          : str_printf("%s@%s:%d", user, host, port);
    return port == 22 ? std::string(host) : str_printf("%s:%d", host, port);
}

Socket *ssh_connection_sharing_init(const char *host, int port, Conf *conf, LogState *logctx,
                                    Plug *sshplug, sharestate_ptr *state) {
    state->reset();
    bool can_upstream = conf_get_bool(conf, CONF_ConnectionSharingUpstream);
    bool can_downstream = conf_get_bool(conf, CONF_ConnectionSharingDownstream);
    if (!conf_get_bool(conf, CONF_ConnectionSharing) || (!can_upstream && !can_downstream))
        return nullptr;

    // Kept only when this connection becomes the upstream.
    auto owner = std::make_unique<ShareState>();
    // The state must exist before the role is known, because it is handed over as the listener's
    // plug. In any role but upstream, owner frees it on return.
    ShareState *st = owner.get();
    st->logctx = logctx;
    st->sockname = ssh_share_sockname(host, port, conf);
    ShareRendezvous r;
    int result = platform_ssh_share(st->sockname.c_str(), conf, sshplug, st, can_upstream, can_downstream,
                                    &r);
    Socket *ret = nullptr;
    if (result == SHARE_UPSTREAM) {
        logeventf(logctx, "Sharing this connection at %s", r.logtext.get());
        // r.sock is set to null after the handover so that share_rendezvous_clear does not close a
        // socket that now has another owner.
        st->listensock.reset(r.sock);
        r.sock = nullptr;
        // Swapping leaves the state's empty values in r, so the clear below does not close the
        // descriptors the state has taken.
        std::swap(st->folder.dirname, r.dirname);
        std::swap(st->folder.dirleaf, r.dirleaf);
        std::swap(st->folder.basefd, r.basefd);
        std::swap(st->folder.dirfd, r.dirfd);
        state->reset(owner.release());
    } else if (result == SHARE_DOWNSTREAM) {
        logeventf(logctx, "Using existing shared connection at %s", r.logtext.get());
        ret = r.sock;
        r.sock = nullptr;
    } else if (r.general_err) {
        logeventf(logctx, "Could not set up connection sharing: %s", r.general_err.get());
    } else {
        // Both attempts may have failed, so both reasons can be logged. The caller gets null and
        // no state.
        if (r.downstream_err)
            logeventf(logctx, "Could not set up connection sharing as downstream: %s",
                      r.downstream_err.get());
        if (r.upstream_err)
            logeventf(logctx, "Could not set up connection sharing as upstream: %s",
                      r.upstream_err.get());
    }
    share_rendezvous_clear(&r);
    return ret;
}

// With the upstream role ruled out, the probe cannot become a listener itself, which is why it
// needs no upstream plug.
bool ssh_share_test_for_upstream(const char *host, int port, Conf *conf) {
    std::string sockname = ssh_share_sockname(host, port, conf);
    ShareRendezvous r;
    int result =
        platform_ssh_share(sockname.c_str(), conf, nullplug_plug, nullptr, false, true, &r);
    share_rendezvous_clear(&r); // closes the connection at once
    return result == SHARE_DOWNSTREAM;
}

// Releases whatever r still owns. Descriptor 0 is valid, so -1 marks one that is not open, and the
// reset at the end makes a second call do nothing.
void share_rendezvous_clear(ShareRendezvous *r) {
    if (r->sock)
        sk_close(r->sock);
    if (r->basefd >= 0)
        close(r->basefd);
    if (r->dirfd >= 0)
        close(r->dirfd);
    *r = ShareRendezvous{}; // the texts go with the old value
}

void sharestate_free(ssh_sharing_state *state) { delete as_state(state); }
int share_ndownstreams(ssh_sharing_state *state) { return state->count_downstreams(); }
void ssh_connshare_provide_connlayer(ssh_sharing_state *state, ConnLayer *cl) {
    state->set_connlayer(cl);
}
void share_activate(ssh_sharing_state *state, const char *server_verstring) {
    state->activate(server_verstring);
}

// The caller owns the result and frees it with sharestate_free.
ssh_sharing_state *share_new_unlistened_upstream(LogState *logctx, ConnLayer *cl) {
    auto *st = new ShareState;
    st->logctx = logctx;
    st->set_connlayer(cl);
    return st;
}

Plug *share_listen_plug(ssh_sharing_state *state) { return as_state(state); }

share_channel *share_channel_by_server_id(ssh_sharing_connstate *cs, unsigned server_id) {
    auto *c = static_cast<ShareConn *>(cs);
    // A channel still awaiting confirmation is not found, as it has no server number yet.
    auto it = c->channels_by_server.find(server_id);
    return it == c->channels_by_server.end() ? nullptr : it->second;
}
