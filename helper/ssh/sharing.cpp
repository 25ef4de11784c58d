// The upstream's side of connection sharing: accepting downstreams on the
// rendezvous socket, their banner and bare packets, relaying their
// channels and global requests over the shared connection with channel
// numbers translated both ways, X11 hand-over, and the clean-up that
// leaves nothing behind on the server when a downstream goes.
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "network/network.h"
#include "runtime/bufchain.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/settings.h"
#include "runtime/strbuf.h"
#include "ssh/connection2_internal.h"
#include "ssh/layer.h"
#include "ssh/sharing.h"
#include "ssh/ssh.h"
#include "ssh/verstring.h"
#include "ssh/x11fwd.h"

enum class ShareChanState { OPEN = 0, CLOSED_BY_DOWNSTREAM = 1, CLOSED_BY_SERVER = 2,
                            AWAITING_CONFIRMATION = 3 };

struct share_channel {
    unsigned downstream_id = 0, upstream_id = 0, server_id = 0;
    unsigned downstream_maxpkt = 0;
    ShareChanState state = ShareChanState::AWAITING_CONFIRMATION;
    // X11: the substitute authority the server was told, and the
    // downstream's own authority (protocol -1 when none).
    X11FakeAuth *x11_auth_upstream = nullptr;
    int x11_auth_proto = -1;
    secure_bytes x11_auth_data;
    bool x11_one_shot = false;
};

namespace {

constexpr size_t SHARE_MAX_VERSION_LINE = 16400;
constexpr uint32_t SHARE_MAX_PACKET_LEN = 16396;
// An X11 channel handed to a downstream must take at least the greeting.
constexpr unsigned SHARE_X11_MIN_WINDOW = 256;

struct share_xchannel_message {
    int type;
    secure_bytes data;
};

struct share_xchannel {
    unsigned upstream_id = 0, server_id = 0;
    bool live = true;
    unsigned window = 0; // already granted to the server
    std::deque<share_xchannel_message> msgs;
};

struct share_forwarding {
    std::string host;
    int port = 0;
    bool active = false;
    ssh_rportfwd *rpf = nullptr; // null once cancelled
};

enum class GlobreqKind { ADD = 0, CANCEL = 1 };
struct share_globreq {
    share_forwarding *fwd; // null once the forwarding has gone
    bool want_reply;
    GlobreqKind kind;
};

struct ShareState;

struct ShareConn final : ssh_sharing_connstate, Plug {
    unsigned id;
    Socket *sock = nullptr;
    ShareState *parent;
    bool sent_verstring = false, got_verstring = false;
    std::string banner;
    bufchain rx;
    bool in_cleanup_check = false;

    std::set<unsigned> halfchannels; // by server id
    std::map<unsigned, share_channel *> channels_by_us, channels_by_server;
    std::map<unsigned, share_xchannel *> xchannels_by_us, xchannels_by_server;
    std::map<std::pair<std::string, int>, share_forwarding *> forwardings;
    std::deque<share_globreq> globreqs;

    ShareConn(ShareState *p, unsigned i) : id(i), parent(p) {}
    ~ShareConn();

    // ssh_sharing_connstate
    void got_pkt_from_server(int type, ptrlen payload) override;
    void setup_x11_channel(share_channel *chan, unsigned upstream_id, unsigned server_id,
                           unsigned server_currwin, unsigned server_maxpkt,
                           unsigned client_adjusted_window, const char *peer_addr, int peer_port,
                           int endian, int protomajor, int protominor, const void *initial_data,
                           int initial_len) override;

    // Plug
    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType type, const char *error_msg) override;
    void receive(int urgent, const char *data, size_t len) override;
    void sent(size_t) override {}

    void logf(const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
    void send_banner();
    void process_input();
    void handle_packet(int type, ptrlen payload);
    void disconnect(const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
    void close_socket();
    void send_to_downstream(int type, ptrlen payload, share_channel *chan);
    void send_failure_to_downstream(int type, unsigned recipient);
    void send_to_server(int type, ptrlen payload, const char *logtext);

    void delete_channel(share_channel *chan);
    void remove_xchannel(share_xchannel *xc);
    void refuse_xchannel(share_xchannel *xc);
    void answer_xchannel_messages(share_xchannel *xc);
    void free_forwarding(share_forwarding *fwd);

    void handle_channel_request(ptrlen payload);
    void handle_x11_request(BinarySource *src, unsigned server_id, ptrlen payload);
    void handle_global_request(ptrlen payload);
    void handle_open_confirmation(ptrlen payload);
    void handle_open_failure(ptrlen payload);

    // Runs the clean-up when the socket has gone; may free this object,
    // so callers do nothing after it.
    void try_cleanup();
    bool settled() const {
        return halfchannels.empty() && channels_by_us.empty() && xchannels_by_us.empty() &&
               forwardings.empty() && globreqs.empty();
    }
};

// The placeholder until the real connection layer exists: downstream
// packets are held until then, so nothing but the "no more downstreams"
// hint ever reaches it.
struct PlaceholderConnLayer final : ConnLayer {
    void sharing_no_more_downstreams() override {}
    void terminal_size(int, int) override {}
    void stdout_unthrottle(size_t) override {}
    size_t stdin_backlog() override { return 0; }
    void throttle_all_channels(bool) override {}
    bool ldisc_option(int) override { return false; }
    bool get_wants_user_input() override { return false; }
    void got_user_input() override {}
};

struct ShareState final : ssh_sharing_state, Plug {
    char *sockname = nullptr;
    ShareRendezvous folder; // the per-target folder, removed on free
    Socket *listensock = nullptr;
    std::map<unsigned, ShareConn *> connections;
    unsigned nextid = 1;
    char *server_verstring = nullptr;
    PlaceholderConnLayer placeholder;
    ConnLayer *cl = &placeholder;
    bool cl_ready = false;
    LogState *logctx = nullptr;

    ~ShareState();

    // ssh_sharing_state
    void set_connlayer(ConnLayer *c) override {
        cl = c ? c : &placeholder;
        cl_ready = c != nullptr;
    }
    void activate(const char *server_vstring) override;
    int count_downstreams() override { return int(connections.size()); }

    // Plug (the listener)
    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType type, const char *error_msg) override;
    void receive(int, const char *, size_t) override {}
    void sent(size_t) override {}
    int accepting(accept_fn_t constructor, accept_ctx_t ctx) override;

    bool choose_id(unsigned *out);
};

// ---------------------------------------------------------------------------
// Sending

void put_disconnect(strbuf *sb, const char *msg) {
    put_uint32(sb, SSH2_DISCONNECT_PROTOCOL_ERROR);
    put_stringz(sb, msg);
    put_stringz(sb, "en");
}

void ShareConn::send_to_downstream(int type, ptrlen payload, share_channel *chan) {
    if (!sock)
        return;
    auto send_one = [&](ptrlen head, ptrlen body) {
        unsigned char hdr[5];
        PUT_32BIT_MSB_FIRST(hdr, uint32_t(1 + head.len + body.len));
        hdr[4] = static_cast<unsigned char>(type);
        sk_write(sock, hdr, 5);
        sk_write(sock, head.ptr, head.len);
        sk_write(sock, body.ptr, body.len);
    };
    if (type == SSH2_MSG_CHANNEL_DATA && chan && chan->downstream_maxpkt > 0) {
        // The downstream said how much data it takes per packet.
        BinarySource src(payload);
        unsigned long recipient = get_uint32(&src);
        ptrlen data = get_string(&src);
        if (!get_err(&src)) {
            do {
                size_t n = std::min<size_t>(data.len, chan->downstream_maxpkt);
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
    send_one(payload, make_ptrlen(nullptr, 0));
}

void ShareConn::send_failure_to_downstream(int type, unsigned recipient) {
    unsigned char buf[4];
    PUT_32BIT_MSB_FIRST(buf, recipient);
    send_to_downstream(type, make_ptrlen(buf, type == SSH2_MSG_REQUEST_FAILURE ? 0 : 4), nullptr);
}

void ShareConn::send_to_server(int type, ptrlen payload, const char *logtext) {
    parent->cl->send_packet_from_downstream(id, type, payload.ptr, int(payload.len), logtext);
}

void ShareConn::logf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *msg = dupvprintf(fmt, ap);
    va_end(ap);
    logeventf(parent->logctx, "Connection sharing downstream #%u: %s", id, msg);
    safefree(msg);
}

void ShareConn::close_socket() {
    if (sock) {
        sk_close(sock);
        sock = nullptr;
    }
    bufchain_clear(&rx);
}

void ShareConn::disconnect(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *msg = dupvprintf(fmt, ap);
    va_end(ap);
    strbuf *sb = strbuf_new();
    put_disconnect(sb, msg);
    send_to_downstream(SSH2_MSG_DISCONNECT, ptrlen_from_strbuf(sb), nullptr);
    strbuf_free(sb);
    safefree(msg);
    close_socket();
}

void ShareConn::send_banner() {
    strbuf *sb = strbuf_new();
    put_fmt(sb, "%s%s\r\n", ssh_share_banner_prefix,
            parent->server_verstring ? parent->server_verstring : "");
    sk_write(sock, sb->s, sb->len);
    strbuf_free(sb);
    sent_verstring = true;
}

// ---------------------------------------------------------------------------
// Records

ShareConn::~ShareConn() {
    for (auto &[k, c] : channels_by_us) {
        if (c->x11_auth_upstream)
            parent->cl->remove_sharing_x11_display(c->x11_auth_upstream);
        delete c;
    }
    for (auto &[k, xc] : xchannels_by_us)
        delete xc;
    for (auto &[k, f] : forwardings)
        delete f;
    if (sock)
        sk_close(sock);
    bufchain_clear(&rx);
}

void ShareConn::delete_channel(share_channel *chan) {
    parent->cl->delete_sharing_channel(chan->upstream_id);
    channels_by_us.erase(chan->upstream_id);
    if (chan->state != ShareChanState::AWAITING_CONFIRMATION)
        channels_by_server.erase(chan->server_id);
    if (chan->x11_auth_upstream)
        parent->cl->remove_sharing_x11_display(chan->x11_auth_upstream);
    delete chan;
}

void ShareConn::remove_xchannel(share_xchannel *xc) {
    xchannels_by_us.erase(xc->upstream_id);
    xchannels_by_server.erase(xc->server_id);
    delete xc;
}

void ShareConn::free_forwarding(share_forwarding *fwd) {
    for (share_globreq &g : globreqs)
        if (g.fwd == fwd)
            g.fwd = nullptr;
    forwardings.erase({fwd->host, fwd->port});
    delete fwd;
}

// A refused X channel: what the server asked of it is answered, and a
// CLOSE it sent ends it.
void ShareConn::answer_xchannel_messages(share_xchannel *xc) {
    bool closed = false;
    while (!xc->msgs.empty()) {
        share_xchannel_message m = std::move(xc->msgs.front());
        xc->msgs.pop_front();
        if (m.type == SSH2_MSG_CHANNEL_REQUEST && m.data.size() > 4) {
            BinarySource src(make_ptrlen(m.data.data(), m.data.size()));
            get_uint32(&src);
            get_string(&src);
            bool want_reply = get_bool(&src);
            if (!get_err(&src) && want_reply) {
                unsigned char buf[4];
                PUT_32BIT_MSB_FIRST(buf, xc->server_id);
                send_to_server(SSH2_MSG_CHANNEL_FAILURE, make_ptrlen(buf, 4),
                               "downstream refused X channel open");
            }
        } else if (m.type == SSH2_MSG_CHANNEL_CLOSE) {
            closed = true;
        }
    }
    if (closed) {
        parent->cl->delete_sharing_channel(xc->upstream_id);
        remove_xchannel(xc);
    }
}

void ShareConn::refuse_xchannel(share_xchannel *xc) {
    unsigned char buf[4];
    PUT_32BIT_MSB_FIRST(buf, xc->server_id);
    send_to_server(SSH2_MSG_CHANNEL_CLOSE, make_ptrlen(buf, 4), "downstream refused X channel open");
    xc->live = false;
    answer_xchannel_messages(xc);
}

// ---------------------------------------------------------------------------
// Clean-up after a downstream has gone

void ShareConn::try_cleanup() {
    if (sock || in_cleanup_check)
        return;
    in_cleanup_check = true;
    static const char note[] = "cleanup after downstream went away";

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

    std::vector<share_channel *> chans;
    for (auto &[k, c] : channels_by_us)
        chans.push_back(c);
    for (share_channel *c : chans) {
        if (c->state != ShareChanState::OPEN && c->state != ShareChanState::CLOSED_BY_SERVER)
            continue; // the server's answer is still to come
        unsigned char buf[4];
        PUT_32BIT_MSB_FIRST(buf, c->server_id);
        send_to_server(SSH2_MSG_CHANNEL_CLOSE, make_ptrlen(buf, 4), note);
        if (c->state == ShareChanState::OPEN)
            c->state = ShareChanState::CLOSED_BY_DOWNSTREAM;
        else
            delete_channel(c);
    }

    // An X channel still waiting for the downstream's answer never gets one.
    std::vector<share_xchannel *> xcs;
    for (auto &[k, xc] : xchannels_by_us)
        if (xc->live)
            xcs.push_back(xc);
    for (share_xchannel *xc : xcs)
        refuse_xchannel(xc);

    std::vector<share_forwarding *> fwds;
    for (auto &[k, f] : forwardings)
        if (f->active)
            fwds.push_back(f);
    for (share_forwarding *f : fwds) {
        strbuf *sb = strbuf_new();
        put_stringz(sb, "cancel-tcpip-forward");
        put_bool(sb, false);
        put_stringz(sb, f->host.c_str());
        put_uint32(sb, unsigned(f->port));
        send_to_server(SSH2_MSG_GLOBAL_REQUEST, ptrlen_from_strbuf(sb), note);
        strbuf_free(sb);
        if (f->rpf)
            parent->cl->rportfwd_remove(f->rpf);
        free_forwarding(f);
    }
    in_cleanup_check = false;

    // Replies still owed by the server are routed to this object, so it
    // lives until they have come.
    if (!settled())
        return;
    ShareState *st = parent;
    st->connections.erase(id);
    logf("disconnected");
    delete this;
    if (st->connections.empty())
        st->cl->sharing_no_more_downstreams();
}

void ShareConn::closing(PlugCloseType type, const char *error_msg) {
    if (type != PLUGCLOSE_NORMAL && !(type == PLUGCLOSE_BROKEN_PIPE && !got_verstring))
        logf("Socket error: %s", error_msg ? error_msg : "");
    close_socket();
    try_cleanup();
}

// ---------------------------------------------------------------------------
// Receiving from the downstream

void ShareConn::receive(int, const char *data, size_t len) {
    if (!sock)
        return;
    bufchain_add(&rx, data, len);
    process_input();
}

void ShareConn::process_input() {
    while (sock && !got_verstring && bufchain_size(&rx) > 0) {
        ptrlen p = bufchain_prefix(&rx);
        const void *nl = memchr(p.ptr, '\n', p.len);
        size_t n = nl ? size_t(static_cast<const char *>(nl) - static_cast<const char *>(p.ptr)) + 1
                      : p.len;
        banner.append(static_cast<const char *>(p.ptr), n);
        bufchain_consume(&rx, n);
        size_t linelen = banner.size() - (nl ? 1 : 0);
        if (linelen > SHARE_MAX_VERSION_LINE) {
            disconnect("Version string far too long\n");
            break;
        }
        if (!nl)
            continue;
        banner.resize(linelen);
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
        if (!bufchain_try_fetch(&rx, lenbuf, 4))
            break;
        uint32_t len = GET_32BIT_MSB_FIRST(lenbuf);
        if (len == 0 || len > SHARE_MAX_PACKET_LEN) {
            disconnect("Bad packet length %u\n", unsigned(len + 4));
            break;
        }
        if (bufchain_size(&rx) < 4 + size_t(len))
            break;
        bufchain_consume(&rx, 4);
        secure_bytes pkt(len);
        bufchain_fetch_consume(&rx, pkt.data(), len);
        handle_packet(pkt[0], make_ptrlen(pkt.data() + 1, len - 1));
    }
    if (!sock)
        try_cleanup();
}

// Where a CLOSE from the downstream leaves its channel.
void note_downstream_close(ShareConn *cs, ptrlen payload) {
    if (payload.len < 4)
        return;
    unsigned server_id = GET_32BIT_MSB_FIRST(payload.ptr);
    auto it = cs->channels_by_server.find(server_id);
    if (it == cs->channels_by_server.end())
        return;
    share_channel *c = it->second;
    if (c->state == ShareChanState::CLOSED_BY_SERVER)
        cs->delete_channel(c);
    else
        c->state = ShareChanState::CLOSED_BY_DOWNSTREAM;
}

void ShareConn::handle_packet(int type, ptrlen payload) {
    switch (type) {
    case SSH2_MSG_DISCONNECT:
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
        size_t sender_pos = src.pos;
        unsigned long sender = get_uint32(&src);
        get_uint32(&src); // window
        unsigned long maxpkt = get_uint32(&src);
        if (get_err(&src)) {
            disconnect("Truncated CHANNEL_OPEN packet");
            return;
        }
        auto *c = new share_channel;
        c->downstream_id = unsigned(sender);
        c->upstream_id = parent->cl->alloc_sharing_channel(this);
        c->downstream_maxpkt = unsigned(maxpkt);
        c->state = ShareChanState::AWAITING_CONFIRMATION;
        channels_by_us[c->upstream_id] = c;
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
        if (want_reply || get_err(&src))
            send_failure_to_downstream(SSH2_MSG_CHANNEL_FAILURE, it->second->downstream_id);
        return;
    }
    if (!get_err(&src) && ptrlen_eq_string(name, "x11-req")) {
        handle_x11_request(&src, server_id, payload);
        return;
    }
    send_to_server(SSH2_MSG_CHANNEL_REQUEST, payload, nullptr);
}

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
    if (get_err(src)) {
        disconnect("Truncated CHANNEL_REQUEST(\"x11-req\") packet");
        return;
    }
    int proto = x11_identify_auth_proto(auth_proto);
    if (proto < 0) {
        if (want_reply)
            send_failure_to_downstream(SSH2_MSG_CHANNEL_FAILURE, c->downstream_id);
        return;
    }
    c->x11_auth_proto = proto;
    int len = 0;
    auto *data = static_cast<unsigned char *>(x11_dehexify(auth_hex, &len));
    c->x11_auth_data.assign(data, data + (data ? len : 0));
    if (data) {
        smemclr(data, size_t(len));
        safefree(data);
    }
    c->x11_one_shot = one_shot;
    // The server is told a substitute of ours, so that its X11 channels
    // can be recognised as this downstream's.
    if (c->x11_auth_upstream)
        parent->cl->remove_sharing_x11_display(c->x11_auth_upstream);
    c->x11_auth_upstream = parent->cl->add_sharing_x11_display(proto, this, c);
    strbuf *sb = strbuf_new();
    put_uint32(sb, server_id);
    put_stringz(sb, "x11-req");
    put_bool(sb, want_reply);
    put_bool(sb, one_shot);
    put_stringz(sb, c->x11_auth_upstream->protoname);
    put_stringz(sb, c->x11_auth_upstream->datastring);
    put_uint32(sb, screen);
    send_to_server(SSH2_MSG_CHANNEL_REQUEST, ptrlen_from_strbuf(sb), nullptr);
    strbuf_free(sb);
}

void ShareConn::handle_global_request(ptrlen payload) {
    BinarySource src(payload);
    ptrlen name = get_string(&src);
    size_t want_reply_pos = src.pos;
    bool want_reply = get_bool(&src);
    bool is_add = ptrlen_eq_string(name, "tcpip-forward");
    bool is_cancel = ptrlen_eq_string(name, "cancel-tcpip-forward");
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
    pkt[want_reply_pos] = 1;
    const char *note = want_reply ? nullptr : "upstream added want_reply flag";

    if (is_add) {
        ssh_rportfwd *rpf = parent->cl->rportfwd_alloc(hoststr.c_str(), int(port), "", 0, 0, "",
                                                       nullptr, this);
        if (!rpf) {
            if (want_reply)
                send_failure_to_downstream(SSH2_MSG_REQUEST_FAILURE, 0);
            return;
        }
        send_to_server(SSH2_MSG_GLOBAL_REQUEST, make_ptrlen(pkt.data(), pkt.size()), note);
        auto key = std::make_pair(hoststr, int(port));
        share_forwarding *fwd;
        auto it = forwardings.find(key);
        if (it == forwardings.end()) {
            fwd = new share_forwarding;
            fwd->host = hoststr;
            fwd->port = int(port);
            forwardings[key] = fwd;
        } else {
            fwd = it->second;
        }
        fwd->rpf = rpf;
        parent->cl->sharing_queue_global_request(this);
        globreqs.push_back({fwd, want_reply, GlobreqKind::ADD});
        return;
    }

    auto it = forwardings.find({hoststr, int(port)});
    if (it == forwardings.end()) {
        if (want_reply)
            send_failure_to_downstream(SSH2_MSG_REQUEST_FAILURE, 0);
        return;
    }
    share_forwarding *fwd = it->second;
    if (fwd->rpf) {
        parent->cl->rportfwd_remove(fwd->rpf);
        fwd->rpf = nullptr; // the connection layer has freed it
    }
    send_to_server(SSH2_MSG_GLOBAL_REQUEST, make_ptrlen(pkt.data(), pkt.size()), note);
    parent->cl->sharing_queue_global_request(this);
    globreqs.push_back({fwd, want_reply, GlobreqKind::CANCEL});
}

void ShareConn::handle_open_confirmation(ptrlen payload) {
    BinarySource src(payload);
    unsigned server_id = unsigned(get_uint32(&src));
    unsigned downstream_id = unsigned(get_uint32(&src));
    unsigned window = unsigned(get_uint32(&src));
    unsigned maxpkt = unsigned(get_uint32(&src));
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
    if (!half && window < SHARE_X11_MIN_WINDOW) {
        disconnect("Initial window size for x11 channel must be at least %u (got %u)",
                   SHARE_X11_MIN_WINDOW, window);
        return;
    }
    auto *c = new share_channel;
    c->downstream_id = downstream_id;
    c->upstream_id = half ? parent->cl->alloc_sharing_channel(this) : xc->upstream_id;
    c->server_id = server_id;
    c->downstream_maxpkt = maxpkt;
    c->state = ShareChanState::OPEN;
    channels_by_us[c->upstream_id] = c;
    channels_by_server[server_id] = c;

    if (half) {
        secure_bytes pkt(static_cast<const unsigned char *>(payload.ptr),
                         static_cast<const unsigned char *>(payload.ptr) + payload.len);
        PUT_32BIT_MSB_FIRST(pkt.data() + 4, c->upstream_id);
        send_to_server(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, make_ptrlen(pkt.data(), pkt.size()),
                       nullptr);
        halfchannels.erase(server_id);
        return;
    }

    // The X channel now belongs to the downstream: what the server sent
    // meanwhile goes to it, and the server may send as much as the
    // downstream's window allows.
    while (!xc->msgs.empty()) {
        share_xchannel_message m = std::move(xc->msgs.front());
        xc->msgs.pop_front();
        if (m.data.size() >= 4)
            PUT_32BIT_MSB_FIRST(m.data.data(), c->downstream_id);
        send_to_downstream(m.type, make_ptrlen(m.data.data(), m.data.size()), c);
    }
    if (window > xc->window) {
        unsigned char buf[8];
        PUT_32BIT_MSB_FIRST(buf, xc->server_id);
        PUT_32BIT_MSB_FIRST(buf + 4, window - xc->window);
        send_to_server(SSH2_MSG_CHANNEL_WINDOW_ADJUST, make_ptrlen(buf, 8),
                       "window adjustment after downstream accepted X channel");
    }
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
        send_to_server(SSH2_MSG_CHANNEL_OPEN_FAILURE, payload, nullptr);
        halfchannels.erase(server_id);
        return;
    }
    auto xit = xchannels_by_server.find(server_id);
    if (xit != xchannels_by_server.end()) {
        refuse_xchannel(xit->second);
        return;
    }
    disconnect("CHANNEL_OPEN_FAILURE packet cited unknown channel %u", server_id);
}

// ---------------------------------------------------------------------------
// Messages from the server

void ShareConn::got_pkt_from_server(int type, ptrlen payload) {
    if (type == SSH2_MSG_CHANNEL_OPEN) {
        BinarySource src(payload);
        get_string(&src);
        unsigned server_id = unsigned(get_uint32(&src));
        if (!get_err(&src))
            halfchannels.insert(server_id);
        send_to_downstream(type, payload, nullptr);
    } else if (type == SSH2_MSG_REQUEST_SUCCESS || type == SSH2_MSG_REQUEST_FAILURE) {
        if (!globreqs.empty()) {
            share_globreq g = globreqs.front();
            globreqs.pop_front();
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
                    free_forwarding(fwd);
                }
            }
            if (g.want_reply)
                send_to_downstream(type, payload, nullptr);
        }
    } else if (type >= SSH2_MSG_CHANNEL_OPEN_CONFIRMATION && type <= SSH2_MSG_CHANNEL_FAILURE &&
               payload.len >= 4) {
        unsigned upstream_id = GET_32BIT_MSB_FIRST(payload.ptr);
        auto it = channels_by_us.find(upstream_id);
        if (it != channels_by_us.end()) {
            share_channel *c = it->second;
            secure_bytes pkt(static_cast<const unsigned char *>(payload.ptr),
                             static_cast<const unsigned char *>(payload.ptr) + payload.len);
            PUT_32BIT_MSB_FIRST(pkt.data(), c->downstream_id);
            send_to_downstream(type, make_ptrlen(pkt.data(), pkt.size()), c);
            if (type == SSH2_MSG_CHANNEL_CLOSE) {
                if (c->state == ShareChanState::CLOSED_BY_DOWNSTREAM)
                    delete_channel(c);
                else
                    c->state = ShareChanState::CLOSED_BY_SERVER;
            } else if (type == SSH2_MSG_CHANNEL_OPEN_FAILURE) {
                delete_channel(c);
            } else if (type == SSH2_MSG_CHANNEL_OPEN_CONFIRMATION && payload.len >= 8 &&
                       c->state == ShareChanState::AWAITING_CONFIRMATION) {
                c->server_id = GET_32BIT_MSB_FIRST(static_cast<const char *>(payload.ptr) + 4);
                c->state = ShareChanState::OPEN;
                channels_by_server[c->server_id] = c;
            }
        } else {
            auto xit = xchannels_by_us.find(upstream_id);
            if (xit != xchannels_by_us.end()) {
                share_xchannel *xc = xit->second;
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
    if (!sock)
        try_cleanup();
}

void ShareConn::setup_x11_channel(share_channel *chan, unsigned upstream_id, unsigned server_id,
                                  unsigned server_currwin, unsigned server_maxpkt,
                                  unsigned client_adjusted_window, const char *peer_addr,
                                  int peer_port, int endian, int protomajor, int protominor,
                                  const void *initial_data, int initial_len) {
    auto *xc = new share_xchannel;
    xc->upstream_id = upstream_id;
    xc->server_id = server_id;
    xchannels_by_us[upstream_id] = xc;
    xchannels_by_server[server_id] = xc;

    int greeting_len = 0;
    auto *g = static_cast<unsigned char *>(x11_make_greeting(
        endian, protomajor, protominor, chan->x11_auth_proto, chan->x11_auth_data.data(),
        int(chan->x11_auth_data.size()), peer_addr, peer_port, &greeting_len));
    secure_bytes greeting(g, g + greeting_len);
    smemclr(g, size_t(greeting_len));
    safefree(g);
    strbuf *sb = strbuf_new();
    put_uint32(sb, 0); // the recipient is filled in once the downstream answers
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
    put_uint32(sb, server_id);
    put_uint32(sb, server_currwin);
    put_uint32(sb, server_maxpkt);
    put_stringz(sb, peer_addr ? peer_addr : "");
    put_uint32(sb, unsigned(peer_port));
    send_to_downstream(SSH2_MSG_CHANNEL_OPEN, ptrlen_from_strbuf(sb), nullptr);
    strbuf_free(sb);

    if (chan->x11_one_shot) {
        if (chan->x11_auth_upstream)
            parent->cl->remove_sharing_x11_display(chan->x11_auth_upstream);
        chan->x11_auth_upstream = nullptr;
        chan->x11_auth_proto = -1;
        chan->x11_auth_data.clear();
    }
}

// ---------------------------------------------------------------------------
// The share state and the listener

ShareState::~ShareState() {
    platform_ssh_share_cleanup(&folder);
    while (!connections.empty()) {
        ShareConn *cs = connections.begin()->second;
        connections.erase(connections.begin());
        delete cs;
    }
    if (listensock)
        sk_close(listensock);
    safefree(sockname);
    share_rendezvous_clear(&folder);
    safefree(server_verstring);
}

void ShareState::activate(const char *server_vstring) {
    // Keep the software version and comment: the text after the second
    // hyphen.
    const char *p = server_vstring ? strchr(server_vstring, '-') : nullptr;
    p = p ? strchr(p + 1, '-') : nullptr;
    safefree(server_verstring);
    server_verstring = dupstr(p ? p + 1 : "");
    std::vector<ShareConn *> waiting;
    for (auto &[k, cs] : connections)
        if (cs->sock && !cs->sent_verstring)
            waiting.push_back(cs);
    for (ShareConn *cs : waiting) {
        cs->send_banner();
        // Packets that arrived before the banner went out.
        cs->process_input();
    }
}

void ShareState::closing(PlugCloseType type, const char *error_msg) {
    if (type != PLUGCLOSE_NORMAL)
        logeventf(logctx, "Connection sharing: listening socket: %s", error_msg ? error_msg : "");
    if (listensock) {
        sk_close(listensock);
        listensock = nullptr;
    }
}

bool ShareState::choose_id(unsigned *out) {
    for (int pass = 0; pass < 2; pass++) {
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
    auto *cs = new ShareConn(this, id);
    cs->sock = constructor(ctx, cs);
    if (sk_socket_error(cs->sock)) {
        delete cs;
        return 1;
    }
    nextid = id + 1 == 0 ? 1 : id + 1;
    sk_set_frozen(cs->sock, false);
    connections[id] = cs;
    if (server_verstring)
        cs->send_banner();
    EndpointInfo *pi = sk_peer_info(cs->sock);
    cs->logf("connected%s%s", pi && pi->log_text ? " from " : "",
             pi && pi->log_text ? pi->log_text : "");
    if (pi)
        sk_free_endpoint_info(pi);
    return 0;
}

ShareState *as_state(ssh_sharing_state *s) { return static_cast<ShareState *>(s); }

} // namespace

// ---------------------------------------------------------------------------
// Entry points

char *ssh_share_sockname(const char *host, int port, Conf *conf) {
    if (conf_get_int(conf, CONF_Protocol) == PROT_SSHCONN)
        return port == 22 ? dupstr(host) : dupprintf("%s:%d", host, port);
    char *user = get_remote_username(conf);
    char *name;
    if (user && *user)
        name = port == 22 ? dupprintf("%s@%s", user, host) : dupprintf("%s@%s:%d", user, host, port);
    else
        name = port == 22 ? dupstr(host) : dupprintf("%s:%d", host, port);
    safefree(user);
    return name;
}

Socket *ssh_connection_sharing_init(const char *host, int port, Conf *conf, LogState *logctx,
                                    Plug *sshplug, ssh_sharing_state **state) {
    *state = nullptr;
    bool can_upstream = conf_get_bool(conf, CONF_ConnectionSharingUpstream);
    bool can_downstream = conf_get_bool(conf, CONF_ConnectionSharingDownstream);
    if (!conf_get_bool(conf, CONF_ConnectionSharing) || (!can_upstream && !can_downstream))
        return nullptr;

    char *sockname = ssh_share_sockname(host, port, conf);
    auto *st = new ShareState;
    st->logctx = logctx;
    st->sockname = sockname;
    ShareRendezvous r;
    int result = platform_ssh_share(sockname, conf, sshplug, st, can_upstream, can_downstream,
                                    &r);
    Socket *ret = nullptr;
    if (result == SHARE_UPSTREAM) {
        logeventf(logctx, "Sharing this connection at %s", r.logtext);
        st->listensock = r.sock;
        r.sock = nullptr;
        std::swap(st->folder.dirname, r.dirname);
        std::swap(st->folder.dirleaf, r.dirleaf);
        std::swap(st->folder.basefd, r.basefd);
        std::swap(st->folder.dirfd, r.dirfd);
        *state = st;
        st = nullptr;
    } else if (result == SHARE_DOWNSTREAM) {
        logeventf(logctx, "Using existing shared connection at %s", r.logtext);
        ret = r.sock;
        r.sock = nullptr;
    } else if (r.general_err) {
        logeventf(logctx, "Could not set up connection sharing: %s", r.general_err);
    } else {
        if (r.downstream_err)
            logeventf(logctx, "Could not set up connection sharing as downstream: %s",
                      r.downstream_err);
        if (r.upstream_err)
            logeventf(logctx, "Could not set up connection sharing as upstream: %s",
                      r.upstream_err);
    }
    share_rendezvous_clear(&r);
    delete st;
    return ret;
}

bool ssh_share_test_for_upstream(const char *host, int port, Conf *conf) {
    char *sockname = ssh_share_sockname(host, port, conf);
    ShareRendezvous r;
    int result = platform_ssh_share(sockname, conf, nullplug_plug, nullptr, false, true, &r);
    safefree(sockname);
    share_rendezvous_clear(&r); // closes the connection at once
    return result == SHARE_DOWNSTREAM;
}

void share_rendezvous_clear(ShareRendezvous *r) {
    if (r->sock)
        sk_close(r->sock);
    safefree(r->logtext);
    safefree(r->dirname);
    safefree(r->dirleaf);
    if (r->basefd >= 0)
        close(r->basefd);
    if (r->dirfd >= 0)
        close(r->dirfd);
    safefree(r->general_err);
    safefree(r->downstream_err);
    safefree(r->upstream_err);
    *r = ShareRendezvous{};
}

void sharestate_free(ssh_sharing_state *state) { delete as_state(state); }
int share_ndownstreams(ssh_sharing_state *state) { return state->count_downstreams(); }
void ssh_connshare_provide_connlayer(ssh_sharing_state *state, ConnLayer *cl) {
    state->set_connlayer(cl);
}
void share_activate(ssh_sharing_state *state, const char *server_verstring) {
    state->activate(server_verstring);
}

ssh_sharing_state *share_new_unlistened_upstream(LogState *logctx, ConnLayer *cl) {
    auto *st = new ShareState;
    st->logctx = logctx;
    st->set_connlayer(cl);
    return st;
}

Plug *share_listen_plug(ssh_sharing_state *state) { return as_state(state); }

share_channel *share_channel_by_server_id(ssh_sharing_connstate *cs, unsigned server_id) {
    auto *c = static_cast<ShareConn *>(cs);
    auto it = c->channels_by_server.find(server_id);
    return it == c->channels_by_server.end() ? nullptr : it->second;
}
