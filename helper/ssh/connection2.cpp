// The SSH-2 connection layer's core: the channel tree and numbering, the
// packet filter that routes channel packets, flow-control windows, data
// queues, the EOF and close handshake, request queues and the termination
// check.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/tree234.h"
#include "ssh/channel_ids.h"
#include "ssh/connection2_internal.h"
#include "ssh/mainchan.h"
#include "ssh/agent.h"
#include "ssh/portfwd.h"
#include "ssh/x11fwd.h"

namespace {

// Runs the channels of one SSH-2 connection. filter_queue takes connection-layer packets off
// in_pq, answers or matches global ones, and hands channel ones to handle_channel_packet, which
// finds the channel by local number and updates its windows, queues and close flags. Outgoing data
// enters through ssh2_channel::write, and what the peer's window does not admit waits in two
// queues until a window adjustment drains them. Each step that could finish a channel ends in
// ssh2_channel_check_close, which sends CLOSE and, once CLOSE has gone both ways, destroys the
// channel. Destruction queues a check that ends the connection when nothing is left. process_queue
// drives the start-up, from the trust prompt to the main channel.
int ssh2_channelcmp(void *av, void *bv) {
    auto *a = static_cast<ssh2_channel *>(av), *b = static_cast<ssh2_channel *>(bv);
    return a->localid < b->localid ? -1 : a->localid > b->localid ? +1 : 0;
}

// The lookup key is a bare number, not a channel. The sign must agree with ssh2_channelcmp, or
// find234 would walk the wrong way down the tree.
int ssh2_channelfind(void *av, void *bv) {
    unsigned a = *static_cast<unsigned *>(av);
    auto *b = static_cast<ssh2_channel *>(bv);
    return a < b->localid ? -1 : a > b->localid ? +1 : 0;
}

unsigned channel_localid(void *e) { return static_cast<ssh2_channel *>(e)->localid; }

const char *pkt_name(ssh2_connection_state *s, int type) {
    PacketLogSettings *pls = s->bpp ? s->bpp->pls : nullptr;
    return ssh2_pkt_type(pls ? pls->kexctx : 0, pls ? pls->authctx : 0, type);
}

// The void pointer was made from an SshLayer pointer, so it has to go back through that same type.
// The state also has a ConnLayer base, and a direct cast to the state could give a wrong address.
void termination_callback(void *ctx) {
    static_cast<ssh2_connection_state *>(static_cast<SshLayer *>(ctx))->check_termination();
}

} // namespace

// ---------------------------------------------------------------------------
// Channels

ssh2_channel::ssh2_channel(ssh2_connection_state *s) : connlayer(s) { cl = s; }

// forget_mainchan runs while chan is still valid, because it compares the pointer with the main
// channel's. Without it the layer would keep using a deleted main channel for input and resizing.
ssh2_channel::~ssh2_channel() {
    bufchain_clear(&outbuffer);
    bufchain_clear(&errbuffer);
    if (chan) {
        connlayer->forget_mainchan(chan);
        chan_free(chan);
    }
}

// Sets the starting state and enters the channel in the tree, which owns it from then on. c->chan
// must be set before the call, because its fixed window size is read here. The peer's side
// (remoteid, remwindow, remmaxpkt) is filled in by the open handlers.
void ssh2_connection_state::channel_init(ssh2_channel *c) {
    c->closes = 0;
    c->pending_eof = false;
    c->throttling_conn = false;
    c->throttled_by_backlog = false;
    c->locwindow = c->locmaxwin = c->remlocwin = ssh_is_simple ? OUR_V2_BIGWIN : OUR_V2_WINSIZE;
    if (c->chan && c->chan->initial_fixed_window_size)
        c->locwindow = c->locmaxwin = c->remlocwin = c->chan->initial_fixed_window_size;
    c->throttle_state = ThrottleState::UNTHROTTLED;
    // The tree is sorted by localid, so the number must be set before the insertion and stay
    // unchanged while the channel is in the tree. With 256, 257 and 259 in use, the new channel
    // gets 258.
    c->localid = alloc_channel_id_general(channels, channel_localid);
    add234(channels, c);
}

// For channels opened from this side. The channel stays half-open, with no remoteid to address,
// until the peer's confirmation arrives; data and EOF given to it meanwhile are held back.
ssh2_channel *ssh2_connection_state::new_channel(Channel *chan) {
    auto *c = new ssh2_channel(this);
    c->chan = chan;
    c->halfopen = true;
    channel_init(c);
    return c;
}

void ssh2_channel_free(ssh2_channel *c) { delete c; }

// Returns the packet unsent, so that a caller can append the fields particular to the channel
// type. The window announced is the one channel_init chose, so the channel must have been through
// it first.
TxPacket *ssh2_connection_state::chanopen_init(ssh2_channel *c, const char *type) {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_CHANNEL_OPEN);
    put_stringz(pkt, type);
    put_uint32(pkt, c->localid);
    put_uint32(pkt, static_cast<unsigned long>(c->locwindow));
    put_uint32(pkt, OUR_V2_MAXPKT);
    return pkt;
}

// Starts a channel request and, when a handler is given, asks for a reply and queues the handler
// for it. Returns null on a closing channel, with nothing queued. Replies carry no request
// identifier and are matched by order, so a packet returned with a handler must be sent, and in
// the order it was made; otherwise later replies reach the wrong handler.
TxPacket *ssh2_connection_state::chanreq_init(ssh2_channel *c, const char *type,
                                              cr_handler_fn_t handler, void *ctx,
                                              int64_t arg) {
    // Nothing is asked of a channel that is closing: the server would
    // answer to a channel that no longer exists.
    if (c->closes & (CLOSES_SENT_CLOSE | CLOSES_RCVD_CLOSE) || c->rcvd_close_in_progress)
        return nullptr;
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_CHANNEL_REQUEST);
    put_uint32(pkt, c->remoteid);
    put_stringz(pkt, type);
    put_bool(pkt, handler != nullptr);
    if (handler)
        c->chanreqs.push_back({handler, ctx, arg});
    return pkt;
}

// Call once for each global request sent with a reply wanted, in sending order. A null handler is
// allowed: its entry keeps the later replies lined up.
void ssh2_connection_state::queue_globreq_handler(gr_handler_fn_t handler, void *ctx) {
    globreq_queue.push_back({handler, ctx});
}

// Gives each waiting handler a null packet in place of a reply, so handlers must accept null.
// Called from rcvd_close, where chanreq_init refuses new requests, so the handlers cannot keep the
// queue from emptying.
void ssh2_channel_fail_requests(ssh2_channel *c) {
    while (!c->chanreqs.empty()) {
        outstanding_channel_request ocr = c->chanreqs.front();
        c->chanreqs.pop_front();
        ocr.handler(c, nullptr, ocr.ctx, ocr.arg);
    }
}

// ---------------------------------------------------------------------------
// Sending data

namespace {

// Sends the EOF if nothing stands in its way, and otherwise leaves pending_eof set for a later
// attempt. The open confirmation retries it for a half-open channel, and ssh2_try_send does once
// the queues are empty, so EOF cannot overtake queued data.
void try_eof(ssh2_channel *c) {
    vn_assert(c->pending_eof);
    if (c->halfopen)
        return;
    if (bufchain_size(&c->outbuffer) > 0 || bufchain_size(&c->errbuffer) > 0)
        return;
    ssh2_connection_state *s = c->connlayer;
    TxPacket *pkt = ssh_bpp_new_pktout(s->bpp, SSH2_MSG_CHANNEL_EOF);
    put_uint32(pkt, c->remoteid);
    s->send_packet(pkt);
    c->closes |= CLOSES_SENT_EOF;
    c->pending_eof = false;
    ssh2_channel_check_close(c);
}

} // namespace

namespace {

// Starts a data packet of `len` bytes for the channel; the caller fills
// the bytes in at the pointer returned and sends it.
unsigned char *start_data_packet(ssh2_channel *c, bool is_err, size_t len, TxPacket **out) {
    ssh2_connection_state *s = c->connlayer;
    TxPacket *pkt = ssh_bpp_new_pktout(
        s->bpp, is_err ? SSH2_MSG_CHANNEL_EXTENDED_DATA : SSH2_MSG_CHANNEL_DATA);
    put_uint32(pkt, c->remoteid);
    if (is_err)
        put_uint32(pkt, SSH2_EXTENDED_DATA_STDERR);
    // The length and the space appended after it together form the SSH string that holds the data.
    // The caller copies straight into the packet, with no buffer in between.
    put_uint32(pkt, len);
    *out = pkt;
    return static_cast<unsigned char *>(ssh_pktout_append(pkt, len));
}

} // namespace

// Sends queued data, standard error first, until the queues or the peer's window run out, and
// returns what is left. With 40000 bytes queued, a window of 50000 and a packet limit of 32768, it
// sends 32768 and then 7232 bytes, leaving a window of 10000.
size_t ssh2_try_send(ssh2_channel *c) {
    ssh2_connection_state *s = c->connlayer;
    if (!c->halfopen) {
        // Each pass must make progress: a remmaxpkt of 0 would give empty packets without end.
        // That is why both ways of opening a channel refuse a peer's maximum packet size of 0.
        while (c->remwindow > 0) {
            bool is_err = bufchain_size(&c->errbuffer) > 0;
            bufchain *buf = is_err ? &c->errbuffer : &c->outbuffer;
            size_t avail = bufchain_size(buf);
            if (avail == 0)
                break;
            // One packet takes as much as the window and packet size allow,
            // however the queue happens to be split into blocks.
            size_t len = std::min<size_t>({avail, c->remwindow, c->remmaxpkt});
            TxPacket *pkt;
            bufchain_fetch_consume(buf, start_data_packet(c, is_err, len, &pkt), len);
            s->send_packet(pkt);
            c->remwindow -= static_cast<uint32_t>(len);
        }
    }
    size_t bufsize = bufchain_size(&c->outbuffer) + bufchain_size(&c->errbuffer);
    // Records that the peer's window is what holds the data back. throttle_all_channels reads the
    // flag, so that lifting a general throttle does not restart input on a channel still waiting
    // for window.
    if (bufsize > 0 && c->remwindow == 0)
        c->throttled_by_backlog = true;
    if (bufsize == 0 && c->pending_eof)
        try_eof(c);
    ssh_sendbuffer_changed(s->ssh);
    return bufsize;
}

// Called when the peer's window has grown. Local input resumes once both queues are empty, unless
// all channels are throttled or an EOF is waiting, after which no more input may be taken.
void ssh2_try_send_and_unthrottle(ssh2_channel *c) {
    if (c->closes & CLOSES_SENT_EOF)
        return;
    size_t bufsize = ssh2_try_send(c);
    if (bufsize == 0) {
        c->throttled_by_backlog = false;
        if (c->chan)
            c->chan->set_input_wanted(!c->connlayer->all_channels_throttled && !c->pending_eof);
    }
}

// Returns the bytes still queued, which the local end can use to slow its source. Given 100 bytes,
// empty queues and a window of 60, it sends 60 at once and queues 40; ssh2_try_send then finds no
// window, marks the channel as throttled and returns 40.
size_t ssh2_channel::write(bool is_stderr, const void *buf, size_t len) {
    vn_assert(!(closes & CLOSES_SENT_EOF));
    // With nothing queued ahead of it (standard error goes first), data
    // the window allows goes into packets straight from the caller, cut
    // as the queue would have cut it; only the rest is queued.
    const char *p = static_cast<const char *>(buf);
    if (!halfopen && bufchain_size(&errbuffer) == 0 &&
        (is_stderr || bufchain_size(&outbuffer) == 0)) {
        while (len > 0 && remwindow > 0) {
            size_t n = std::min<size_t>({len, remwindow, remmaxpkt});
            TxPacket *pkt;
            memcpy(start_data_packet(this, is_stderr, n, &pkt), p, n);
            connlayer->send_packet(pkt);
            remwindow -= static_cast<uint32_t>(n);
            p += n;
            len -= n;
        }
    }
    if (len)
        bufchain_add(is_stderr ? &errbuffer : &outbuffer, p, len);
    return ssh2_try_send(this);
}

// May be called repeatedly: once the EOF has gone, further calls do nothing. The EOF itself may go
// later, when the queues are empty and the channel is open.
void ssh2_channel::write_eof() {
    if (closes & CLOSES_SENT_EOF)
        return;
    pending_eof = true;
    try_eof(this);
}

// ---------------------------------------------------------------------------
// Windows

namespace {

// Also runs with a null packet when the requests are failed at close, which is harmless because
// the packet is not read. Reaching UNTHROTTLED again is what lets rcvd_data consider a larger
// window.
void winadj_response(ssh2_channel *c, RxPacket *, void *, int64_t granted) {
    // Either reply means the server has seen the adjustment before it.
    c->remlocwin += granted;
    if (c->throttle_state == ThrottleState::UNTHROTTLING)
        c->throttle_state = ThrottleState::UNTHROTTLED;
}

} // namespace

// Raises the peer's window towards newwin by sending an adjustment, or does nothing if that is not
// yet worthwhile. It does not shrink a window, since SSH has no message for that. locwindow is the
// window by what was granted and received here; remlocwin is the estimate of what the server
// believes it has.
void ssh2_set_window(ssh2_channel *c, int64_t newwin) {
    ssh2_connection_state *s = c->connlayer;
    if (c->closes & (CLOSES_RCVD_EOF | CLOSES_SENT_CLOSE))
        return;
    if (c->chan && c->chan->initial_fixed_window_size)
        return;
    // For a server with this bug the window is held to the size of one packet, so it is not
    // granted room for more than OUR_V2_MAXPKT bytes at a time.
    if ((s->remote_bugs & BUG_SSH2_MAXPKT) && newwin > int64_t(OUR_V2_MAXPKT))
        newwin = OUR_V2_MAXPKT;
    // Adjustments go only once half the window has been used, so that an
    // interactive session does not send one per keystroke.
    if (newwin / 2 < c->locwindow)
        return;
    // What the adjustment grants; a server that overran the window is not
    // credited beyond what one adjustment can carry.
    int64_t grant = std::min<int64_t>(newwin - c->locwindow, 0xFFFFFFFFLL);
    // The probe goes out when the window is restored to its full size, which means the local end
    // has no backlog. A smaller newwin means data is piling up here, and the else branch records
    // that as THROTTLED.
    if (newwin == c->locmaxwin && !(s->remote_bugs & BUG_CHOKES_ON_WINADJ)) {
        // The reply to this probe tells when the server has seen the
        // adjustment, and so how much it believes it may send.
        if (TxPacket *pkt = s->chanreq_init(c, WINADJ_REQUEST_NAME, winadj_response, nullptr,
                                            grant))
            s->send_packet(pkt);
        if (c->throttle_state != ThrottleState::UNTHROTTLED)
            c->throttle_state = ThrottleState::UNTHROTTLING;
    } else {
        // With no probe there will be no reply to count from, so the server is taken to know the
        // new window at once.
        c->remlocwin = newwin;
        c->throttle_state = ThrottleState::THROTTLED;
    }
    TxPacket *pkt = ssh_bpp_new_pktout(s->bpp, SSH2_MSG_CHANNEL_WINDOW_ADJUST);
    put_uint32(pkt, c->remoteid);
    put_uint32(pkt, static_cast<unsigned long>(grant));
    s->send_packet(pkt);
    c->locwindow += grant;
}

// The local end has worked off some of its backlog, so the window can reopen. With a locmaxwin of
// 1000 and 300 bytes still held, the target is 700. On a simple connection the limit is 0, so this
// does not adjust the window, and reading from the connection resumes once the backlog is empty.
void ssh2_channel::unthrottle(size_t bufsize) {
    int64_t buflimit = connlayer->ssh_is_simple ? 0 : locmaxwin;
    if (int64_t(bufsize) < buflimit)
        ssh2_set_window(this, buflimit - int64_t(bufsize));
    // Each +1 given to ssh_throttle_conn by rcvd_data is paired with one -1 here; throttling_conn
    // remembers that this channel owes it.
    if (throttling_conn && int64_t(bufsize) <= buflimit) {
        throttling_conn = false;
        ssh_throttle_conn(connlayer->ssh, -1);
    }
}

// ssh2_set_window refuses while initial_fixed_window_size is non-zero, so the local end has to
// clear that field before calling this.
void ssh2_channel::window_override_removed() {
    ssh2_set_window(this, connlayer->ssh_is_simple ? OUR_V2_BIGWIN : OUR_V2_WINSIZE);
}

Conf *ssh2_channel::get_conf() { return connlayer->conf; }

// ---------------------------------------------------------------------------
// EOF and close

void ssh2_channel_check_close(ssh2_channel *c) {
    ssh2_connection_state *s = c->connlayer;
    // There is no remoteid to send a CLOSE to yet. The open confirmation calls this again.
    if (c->halfopen)
        return;
    // CLOSE waits until every outstanding request is answered, so that each reply still finds its
    // channel and handler.
    if (c->chan &&
        c->chan->want_close(c->closes & CLOSES_SENT_EOF, c->closes & CLOSES_RCVD_EOF) &&
        c->chanreqs.empty() && !(c->closes & CLOSES_SENT_CLOSE)) {
        TxPacket *pkt = ssh_bpp_new_pktout(s->bpp, SSH2_MSG_CHANNEL_CLOSE);
        put_uint32(pkt, c->remoteid);
        s->send_packet(pkt);
        // CLOSE also rules out further data, so EOF counts as sent even if no EOF packet went.
        c->closes |= CLOSES_SENT_EOF | CLOSES_SENT_CLOSE;
    }
    if ((c->closes & CLOSES_SENT_CLOSE) && (c->closes & CLOSES_RCVD_CLOSE)) {
        // Holds because CLOSE is not sent while requests are waiting, and chanreq_init accepts
        // none afterwards.
        vn_assert(c->chanreqs.empty());
        // A packet being dispatched to this channel still refers to it:
        // the dispatcher destroys it when it is done.
        if (c->dispatching)
            c->destroy_pending = true;
        else
            ssh2_channel_destroy(c);
    }
}

// Logs while the local end still exists, and takes the channel out of the tree before its memory
// goes. The termination check is queued rather than run, since it may end the connection while
// callers are still using the layer.
void ssh2_channel_destroy(ssh2_channel *c) {
    ssh2_connection_state *s = c->connlayer;
    if (!c->sharectx && c->chan) {
        if (sfree_ptr<char> msg = c->chan->log_close_msg())
            logevent(s->SshLayer::logctx, msg.get());
    }
    del234(s->channels, c);
    ssh2_channel_free(c);
    s->queue_termination_check();
}

// Replaces the local end with a zombie, which wants to close whatever the EOF state, so CLOSE goes
// as soon as no request is outstanding. A local end that calls this is deleted during the call and
// must not touch its own members afterwards. If the peer's CLOSE has already come, the channel
// itself may be freed too.
void ssh2_channel::initiate_close(const char *err) {
    if (!sharectx && chan) {
        if (sfree_ptr<char> msg = chan->log_close_msg()) {
            std::string reason = err ? str_printf("due to local error: %s", err) : std::string();
            logeventf(connlayer->SshLayer::logctx, "%s%s%s", msg.get(), err ? " " : "",
                      reason.c_str());
        }
        connlayer->forget_mainchan(chan);
        chan_free(chan);
        chan = zombiechan_new();
    }
    pending_eof = false;
    ssh2_channel_check_close(this);
}

namespace {

// Tells the local end about EOF just once, though rcvd_close comes through here as well to supply
// the EOF for a peer that closed without sending one.
void rcvd_eof(ssh2_channel *c) {
    if (c->closes & CLOSES_RCVD_EOF)
        return;
    c->closes |= CLOSES_RCVD_EOF;
    if (c->chan)
        c->chan->send_eof();
    ssh2_channel_check_close(c);
}

// Winds the channel down in order: EOF to the local end, failure for the waiting requests, our own
// EOF, then the closing check. CLOSES_RCVD_CLOSE is set last, so the earlier steps, which make
// that check themselves, cannot finish the channel halfway. Meanwhile rcvd_close_in_progress keeps
// the request handlers from starting new requests.
void rcvd_close(ssh2_channel *c) {
    c->rcvd_close_in_progress = true;
    rcvd_eof(c);
    // A server with the late-reply bug still answers after its CLOSE; the
    // channel's own CLOSE waits for those answers.
    if (!(c->connlayer->remote_bugs & BUG_SENDS_LATE_REQUEST_REPLY))
        ssh2_channel_fail_requests(c);
    if (!(c->closes & CLOSES_SENT_EOF)) {
        // The peer has closed, so unsent data has no receiver. Emptying the queues also lets
        // write_eof send at once instead of waiting for window.
        bufchain_clear(&c->outbuffer);
        bufchain_clear(&c->errbuffer);
        c->write_eof();
        if (c->chan)
            c->chan->set_input_wanted(false);
    }
    c->rcvd_close_in_progress = false;
    c->closes |= CLOSES_RCVD_CLOSE;
    ssh2_channel_check_close(c);
}

void rcvd_data(ssh2_channel *c, RxPacket *pktin) {
    ssh2_connection_state *s = c->connlayer;
    unsigned long ext_type = pktin->type == SSH2_MSG_CHANNEL_EXTENDED_DATA
                                 ? get_uint32(&pktin->src)
                                 : 0;
    ptrlen data = get_string(&pktin->src);
    if (get_err(&pktin->src))
        return; // malformed: ignored
    // Data after the server's own CLOSE has nowhere to go.
    if (c->closes & CLOSES_RCVD_CLOSE)
        return;
    // Both counts fall by the full length as sent, before data of an unknown kind is cut to
    // nothing below.
    c->locwindow -= int64_t(data.len);
    c->remlocwin -= int64_t(data.len);
    if (ext_type != 0 && ext_type != SSH2_EXTENDED_DATA_STDERR)
        data.len = 0; // unknown kinds still use up window
    size_t bufsize = c->chan->send(ext_type == SSH2_EXTENDED_DATA_STDERR, data.ptr, data.len);
    // The local end may have handed the channel to a downstream.
    if (c->sharectx || !c->chan)
        return;
    // The server used up all the window it knew of although the local end was keeping up, so the
    // window itself was the limit on speed. The maximum grows by OUR_V2_WINSIZE to allow more data
    // in flight, until it has passed OUR_V2_MAX_GROWABLE_WIN.
    if (c->remlocwin <= 0 && c->throttle_state == ThrottleState::UNTHROTTLED &&
        c->locmaxwin <= OUR_V2_MAX_GROWABLE_WIN)
        c->locmaxwin += OUR_V2_WINSIZE;
    // The backlog is taken off the window offered: with a locmaxwin of 1000 and 300 bytes
    // unconsumed, the target is 700. A slow local end thus slows the server.
    if (int64_t(bufsize) < c->locmaxwin)
        ssh2_set_window(c, c->locmaxwin - int64_t(bufsize));
    // Reading of the whole connection stops when a backlog exceeds the window, or on a simple
    // connection when there is any backlog, as no other channel is there to suffer.
    if ((int64_t(bufsize) > c->locmaxwin || (s->ssh_is_simple && bufsize > 0)) &&
        !c->throttling_conn) {
        c->throttling_conn = true;
        ssh_throttle_conn(s->ssh, +1);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Packet routing

// The reason code and text of a refused channel open, told to the channel.
// Kept out of the packet handler below, which every data packet passes.
[[gnu::noinline]] static void report_open_failure(Channel *chan, BinarySource *src) {
    static const char *const reasons[] = {"Administratively prohibited", "Connect failed",
                                          "Unknown channel type", "Resource shortage"};
    unsigned long code = get_uint32(src);
    ptrlen desc = get_string(src);
    // Codes count from 1 and the table from 0. Code 2 with the text "no route" gives "Connect
    // failed [no route]"; code 7 gives "unknown reason code 0x7 [no route]".
    std::string reason = code >= 1 && code <= 4 ? std::string(reasons[code - 1])
                                                : str_printf("unknown reason code %#lx", code);
    std::string err = str_printf("%s [%.*s]", reason.c_str(), PTRLEN_PRINTF(desc));
    chan->open_failure(err.c_str());
}

// Returns true after a protocol error, when the caller must stop and not touch the layer again.
// Otherwise the packet has been dealt with, whether here or by a downstream.
bool ssh2_connection_state::handle_channel_packet(RxPacket *pktin) {
    unsigned localid = get_uint32(&pktin->src);
    auto *c = static_cast<ssh2_channel *>(find234(channels, &localid, ssh2_channelfind));
    if (c && c->sharectx) {
        c->sharectx->got_pkt_from_server(pktin->type,
                                         make_ptrlen(pktin->src.data, pktin->src.len));
        return false;
    }
    // A half-open channel may receive just the two answers to its open, and an open channel may
    // receive anything but those. A mismatch in either direction is a protocol error.
    bool want_halfopen = pktin->type == SSH2_MSG_CHANNEL_OPEN_CONFIRMATION ||
                         pktin->type == SSH2_MSG_CHANNEL_OPEN_FAILURE;
    if (!c || c->halfopen != want_halfopen) {
        ssh_proto_error(ssh, "Received %s for %s channel %u", pkt_name(this, pktin->type),
                        !c ? "nonexistent" : c->halfopen ? "half-open" : "open", localid);
        return true;
    }

    // Handlers called below can bring the channel to its end while this function still uses it.
    // With the flag set, ssh2_channel_check_close marks it, and the destruction happens after the
    // switch.
    c->dispatching = true;
    switch (pktin->type) {
    case SSH2_MSG_CHANNEL_OPEN_CONFIRMATION: {
        c->remoteid = get_uint32(&pktin->src);
        c->halfopen = false;
        c->remwindow = get_uint32(&pktin->src);
        // A packet must suit both sides, so the peer's limit is capped at what our packet layer
        // can carry.
        c->remmaxpkt = std::min<uint32_t>(get_uint32(&pktin->src), bpp->max_payload);
        if (c->remmaxpkt == 0) {
            ssh_proto_error(ssh,
                            "Received SSH2_MSG_CHANNEL_OPEN_CONFIRMATION for channel %u with "
                            "zero maximum packet size",
                            c->localid);
            return true;
        }
        // Called after remoteid, the window and the packet size are in place, because the local
        // end may start writing from inside it.
        c->chan->open_confirmation();
        ssh2_channel_check_close(c);
        // An EOF requested while the channel was half-open was held back, and can go now if no
        // data is queued.
        if (c->pending_eof)
            try_eof(c);
        break;
    }
    case SSH2_MSG_CHANNEL_OPEN_FAILURE: {
        // The channel did not open, so no CLOSE is exchanged: it leaves the tree and is freed at
        // once. The function returns here because the code after the switch would read freed
        // memory.
        report_open_failure(c->chan, &pktin->src);
        del234(channels, c);
        ssh2_channel_free(c);
        return false;
    }
    case SSH2_MSG_CHANNEL_WINDOW_ADJUST:
        if (!(c->closes & CLOSES_SENT_EOF)) {
            // The sum is made in 64 bits so that it cannot wrap. 0xFFFFFF00 plus 0x200 would
            // become 0x100 in 32 bits and stall the channel; here it is capped at 0xFFFFFFFF.
            uint64_t sum = uint64_t(c->remwindow) + get_uint32(&pktin->src);
            // A window beyond what 32 bits hold is as good as unlimited.
            c->remwindow = uint32_t(std::min<uint64_t>(sum, 0xFFFFFFFFu));
            ssh2_try_send_and_unthrottle(c);
        }
        break;
    case SSH2_MSG_CHANNEL_DATA:
    case SSH2_MSG_CHANNEL_EXTENDED_DATA:
        rcvd_data(c, pktin);
        break;
    case SSH2_MSG_CHANNEL_EOF:
        rcvd_eof(c);
        break;
    case SSH2_MSG_CHANNEL_CLOSE:
        rcvd_close(c);
        break;
    case SSH2_MSG_CHANNEL_REQUEST: {
        ptrlen type = get_string(&pktin->src);
        bool want_reply = get_bool(&pktin->src);
        // A request cut short counts as refused and does not reach its handler.
        bool ok = !get_err(&pktin->src) && c->chan &&
                  ssh2_handle_chanreq(c, type, &pktin->src, SshLayer::logctx);
        // After our CLOSE nothing more may be sent on the channel, not even a reply the peer asked
        // for.
        if (want_reply && !(c->closes & CLOSES_SENT_CLOSE)) {
            TxPacket *pkt = ssh_bpp_new_pktout(
                bpp, ok ? SSH2_MSG_CHANNEL_SUCCESS : SSH2_MSG_CHANNEL_FAILURE);
            put_uint32(pkt, c->remoteid);
            send_packet(pkt);
        }
        break;
    }
    case SSH2_MSG_CHANNEL_SUCCESS:
    case SSH2_MSG_CHANNEL_FAILURE: {
        if (c->chanreqs.empty()) {
            ssh_proto_error(ssh, "Received %s for channel %d with no outstanding channel request",
                            pkt_name(this, pktin->type), int(c->localid));
            return true;
        }
        outstanding_channel_request ocr = c->chanreqs.front();
        c->chanreqs.pop_front();
        ocr.handler(c, pktin, ocr.ctx, ocr.arg);
        // This reply may have been the last one holding back our CLOSE.
        ssh2_channel_check_close(c);
        break;
    }
    }
    c->dispatching = false;
    if (c->destroy_pending)
        ssh2_channel_destroy(c);
    return false;
}

// Answers a channel open from the server. chanopen_from_server decides between accepting it with a
// new local end, passing it to a sharing downstream, and refusing it with a reason; an accepted
// channel needs no half-open stage.
void ssh2_connection_state::handle_channel_open(RxPacket *pktin) {
    ptrlen type = get_string(&pktin->src);
    unsigned long remid = get_uint32(&pktin->src);
    unsigned long winsize = get_uint32(&pktin->src);
    unsigned long pktsize = get_uint32(&pktin->src);

    // Ours until it joins the channel tree; a refused open drops it.
    auto owned = std::make_unique<ssh2_channel>(this);
    ssh2_channel *c = owned.get();
    c->remoteid = uint32_t(remid);
    c->halfopen = false;
    ChanopenResult r;
    if (pktsize == 0) {
        r.reason_code = SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED;
        r.wire_message = "maximum packet size of 0 not permitted";
    } else {
        r = chanopen_from_server(type, c, &pktin->src);
    }

    if (r.outcome == ChanopenResult::DOWNSTREAM) {
        owned.reset();
        r.downstream->got_pkt_from_server(SSH2_MSG_CHANNEL_OPEN,
                                          make_ptrlen(pktin->src.data, pktin->src.len));
        return;
    }
    if (r.outcome == ChanopenResult::SUCCESS) {
        // The local end must be in place before channel_init, which reads its fixed window size
        // and passes ownership to the tree. c remains usable after release.
        c->chan = r.channel;
        channel_init(owned.release());
        c->remwindow = uint32_t(winsize);
        c->remmaxpkt = std::min<uint32_t>(uint32_t(pktsize), bpp->max_payload);
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_CHANNEL_OPEN_CONFIRMATION);
        put_uint32(pkt, c->remoteid);
        put_uint32(pkt, c->localid);
        put_uint32(pkt, static_cast<unsigned long>(c->locwindow));
        put_uint32(pkt, OUR_V2_MAXPKT);
        send_packet(pkt);
        return;
    }
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_CHANNEL_OPEN_FAILURE);
    put_uint32(pkt, remid);
    put_uint32(pkt, r.reason_code);
    put_stringz(pkt, r.wire_message.c_str());
    put_stringz(pkt, "en");
    send_packet(pkt);
    logeventf(SshLayer::logctx, "Rejected channel open: %s", r.wire_message.c_str());
}

// Takes packets while they belong to this layer. Returns true when the connection has ended and
// the layer must not be touched, and false when the queue is empty or its first packet is of
// another kind; that packet is left for process_queue.
bool ssh2_connection_state::filter_queue() {
    while (true) {
        if (ssh2_common_filter_queue(this))
            return true;
        RxPacket *pktin = pq_peek(in_pq);
        if (!pktin)
            return false;
        int type = pktin->type;
        // The channel messages have consecutive numbers from CHANNEL_OPEN to CHANNEL_FAILURE, so
        // one range test covers them.
        if (type != SSH2_MSG_GLOBAL_REQUEST && type != SSH2_MSG_REQUEST_SUCCESS &&
            type != SSH2_MSG_REQUEST_FAILURE &&
            !(type >= SSH2_MSG_CHANNEL_OPEN && type <= SSH2_MSG_CHANNEL_FAILURE))
            return false;
        // Popped packets stay readable until control returns to the loop.
        pq_pop(in_pq);
        switch (type) {
        case SSH2_MSG_GLOBAL_REQUEST: {
            // The name must be read even though it is not used, to move the reader on to the
            // want-reply flag behind it.
            get_string(&pktin->src); // the name: this client accepts none
            bool want_reply = get_bool(&pktin->src);
            if (want_reply)
                send_packet(ssh_bpp_new_pktout(bpp, SSH2_MSG_REQUEST_FAILURE));
            break;
        }
        case SSH2_MSG_REQUEST_SUCCESS:
        case SSH2_MSG_REQUEST_FAILURE: {
            if (globreq_queue.empty()) {
                ssh_proto_error(ssh, "Received %s with no outstanding global request",
                                pkt_name(this, type));
                return true;
            }
            // Global replies name no request, so each one belongs to the oldest entry. The entry
            // is removed before its handler runs.
            outstanding_global_request ogr = globreq_queue.front();
            globreq_queue.pop_front();
            if (ogr.handler)
                ogr.handler(this, pktin, ogr.ctx);
            break;
        }
        case SSH2_MSG_CHANNEL_OPEN:
            handle_channel_open(pktin);
            break;
        default:
            if (handle_channel_packet(pktin))
                return true;
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// The layer

SshLayer *ssh2_connection_new(Ssh *ssh, ssh_sharing_state *connshare, bool simple, Conf *conf,
                              const char *peer_verstring, bufchain *user_input,
                              ConnLayer **cl_out) {
    auto *s = new ssh2_connection_state;
    s->ssh = ssh;
    s->connshare = connshare;
    s->peer_verstring.reset(dupstr(peer_verstring ? peer_verstring : ""));
    s->ssh_is_simple = simple;
    s->conf = conf_copy(conf);
    s->persistent = conf_get_bool(conf, CONF_SshNoShell);
    s->term_width = conf_get_int(conf, CONF_TermWidth);
    s->term_height = conf_get_int(conf, CONF_TermHeight);
    s->user_input = user_input;
    s->channels = newtree234(ssh2_channelcmp);
    s->x11authtree = newtree234(x11_authcmp);
    s->portfwdmgr.reset(portfwdmgr_new(s));
    if (connshare)
        connshare->set_connlayer(s);
    *cl_out = s;
    return s;
}

// Callbacks go first, so that a queued termination check cannot run on a freed layer. Channels are
// freed directly, not through ssh2_channel_destroy, which would queue a new check. They go while
// the forwarding manager still exists.
ssh2_connection_state::~ssh2_connection_state() {
    delete_callbacks_for_context(static_cast<SshLayer *>(this));
    while (auto *c = static_cast<ssh2_channel *>(delpos234(channels, 0)))
        ssh2_channel_free(c);
    freetree234(channels);
    // The tree of remote forwardings may not exist, unlike the channel and X11 trees made in
    // ssh2_connection_new.
    if (rportfwds) {
        while (auto *rpf = static_cast<ssh_rportfwd *>(delpos234(rportfwds, 0)))
            free_rportfwd(rpf);
        freetree234(rportfwds);
    }
    portfwdmgr.reset(); // the forwardings go before the X11 displays
    while (auto *auth = static_cast<X11FakeAuth *>(delpos234(x11authtree, 0))) {
        x11_free_display(auth->disp);
        x11_free_fake_auth(auth);
    }
    freetree234(x11authtree);
    if (antispoof_prompt)
        free_prompts(antispoof_prompt);
    conf_free(conf);
}

// Moves the layer through START, ANTISPOOF and RUNNING, falling through to the next state in the
// same call when there is nothing to wait for. Channel packets are filtered first on each call,
// even while the prompt is pending.
void ssh2_connection_state::process_queue() {
    if (filter_queue())
        return; // the connection has ended and this layer is gone
    ConnLayer::logctx = SshLayer::logctx;

    if (state == State::START) {
        if (connshare)
            connshare->activate(peer_verstring.get());
        // From here on the server speaks: the seat shows whatever it sends
        // as untrusted. A seat that can neither mark trust nor keep its own
        // prompts apart first asks the user to confirm, so that a server
        // cannot fake a local prompt.
        seat_set_trust_status(seat, false);
        if (seat->has_mixed_input_stream() && !seat_can_set_trust_status(seat) &&
            !ssh_is_bare(ssh)) {
            antispoof_prompt = ssh_ppl_new_prompts(this);
            antispoof_prompt->to_server = true;
            antispoof_prompt->from_server = false;
            antispoof_prompt->name = "Authentication successful";
            add_prompt(antispoof_prompt, "Access granted. Press Return to begin session. ",
                       false);
            antispoof_ret = seat_get_userpass_input(seat, antispoof_prompt);
        } else {
            antispoof_ret = SPR_OK;
        }
        state = State::ANTISPOOF;
    }
    if (state == State::ANTISPOOF) {
        // The prompt was still open when last seen, so its result is now read from the prompt
        // itself. If it is still pending, the function returns and the next call resumes here.
        if (antispoof_ret.kind == SPRK_PENDING && antispoof_prompt)
            antispoof_ret = antispoof_prompt->spr;
        if (antispoof_ret.kind == SPRK_PENDING)
            return;
        if (antispoof_prompt) {
            free_prompts(antispoof_prompt);
            antispoof_prompt = nullptr;
        }
        if (portfwdmgr) {
            portfwdmgr->config(conf);
            portfwdmgr_configured = true;
        }
        mainchan_ = mainchan_new(this, this, conf, term_width, term_height, ssh_is_simple,
                                 &mainchan_sc);
        // From now on an empty channel tree means the work is over. Before this, check_termination
        // ignores it, as no channel has been opened yet.
        started = true;
        state = State::RUNNING;
    }
    // Every message the layer takes went to its handler in filter_queue.
    if (RxPacket *pktin = pq_pop(in_pq))
        report_unexpected(pktin, nullptr);
}

const char *ssh2_connection_state::state_name() const {
    switch (state) {
    case State::START: return "start";
    case State::ANTISPOOF: return "anti-spoof prompt";
    case State::RUNNING: return "running";
    }
    return "?";
}

void ssh2_connection_state::report_unexpected(const RxPacket *pkt, const char *) {
    ssh_proto_error(ssh, "Received unexpected connection-layer packet, type %d (%s)", pkt->type,
                    pkt_name(this, pkt->type));
}

void ssh2_connection_state::queue_termination_check() {
    queue_toplevel_callback(termination_callback, static_cast<SshLayer *>(this));
}

// Ends the connection when neither channels nor downstreams remain. If the main session ends while
// a forwarded connection is open, the count is 1 and the connection stays; when that channel is
// destroyed too, the next check closes it. A connection without a shell is not closed here.
void ssh2_connection_state::check_termination() {
    if (persistent || !started)
        return;
    if (count234(channels) > 0)
        return;
    if (connshare && connshare->count_downstreams() > 0)
        return;
    ssh_user_close(ssh, "All channels closed");
}

// Called with any channel about to be freed, and acts just for the main one. Both pointers are
// cleared together, so input, resizing and special commands then find no main channel and do
// nothing.
void ssh2_connection_state::forget_mainchan(Channel *chan) {
    if (mainchan_ && chan == mainchan_channel(mainchan_)) {
        mainchan_ = nullptr;
        mainchan_sc = nullptr;
    }
}

bool ssh2_connection_state::get_specials(add_special_fn_t add, void *ctx) {
    bool added = mainchan_ && mainchan_get_specials(mainchan_, add, ctx);
    if (!(remote_bugs & BUG_CHOKES_ON_SSH2_IGNORE)) {
        // The separator is added just when the main channel has listed entries above it.
        if (added)
            add(ctx, nullptr, SPECIAL_SEP, 0);
        add(ctx, "IGNORE message", SPECIAL_NOP, 0);
        added = true;
    }
    return added;
}

void ssh2_connection_state::special_cmd(SessionSpecialCode code, int arg) {
    // These two are served by an SSH IGNORE message, which belongs to no channel, so they work
    // even without a main channel. Other commands are dropped when there is none.
    if (code == SPECIAL_NOP || code == SPECIAL_PING) {
        if (!(remote_bugs & BUG_CHOKES_ON_SSH2_IGNORE)) {
            TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_IGNORE);
            put_stringz(pkt, "");
            send_packet(pkt);
        }
    } else if (mainchan_) {
        mainchan_special_cmd(mainchan_, code, arg);
    }
}

void ssh2_connection_state::reconfigure(Conf *newconf) {
    // The old copy is freed before newconf is read, so newconf must not be the layer's own conf.
    // Pointers obtained earlier from get_conf are no longer valid.
    conf_free(conf);
    conf = conf_copy(newconf);
    // Before start-up has configured forwarding, the new settings are just stored; process_queue
    // applies them later.
    if (portfwdmgr_configured)
        portfwdmgr->config(conf);
}

// ---------------------------------------------------------------------------
// Services to the SSH object and the main channel

void ssh2_connection_state::terminal_size(int width, int height) {
    // Kept even without a main channel, so that one created later starts with the current size.
    term_width = width;
    term_height = height;
    if (mainchan_)
        mainchan_terminal_size(mainchan_, width, height);
}

void ssh2_connection_state::stdout_unthrottle(size_t bufsize) {
    if (mainchan_sc)
        mainchan_sc->unthrottle(bufsize);
}

// Counts what the main channel has queued for the peer; keyboard input still waiting in user_input
// is not included. The cast relies on mainchan_sc being one of this layer's ssh2_channel objects.
size_t ssh2_connection_state::stdin_backlog() {
    if (!mainchan_sc)
        return 0;
    auto *c = static_cast<ssh2_channel *>(mainchan_sc);
    return bufchain_size(&c->outbuffer) + bufchain_size(&c->errbuffer);
}

void ssh2_connection_state::throttle_all_channels(bool throttled) {
    // Stored as well as applied, so that a channel whose queue empties later does not restart its
    // input during the throttle.
    all_channels_throttled = throttled;
    for (int i = 0; auto *c = static_cast<ssh2_channel *>(index234(channels, i)); i++)
        if (!c->sharectx && c->chan)
            c->chan->set_input_wanted(!c->throttled_by_backlog && !throttled &&
                                      !c->pending_eof && !(c->closes & CLOSES_SENT_EOF));
}

// An option number out of range reads as false, and set_ldisc_option ignores it.
bool ssh2_connection_state::ldisc_option(int option) {
    return option >= 0 && option < LD_N_OPTIONS && ldisc_opts[option];
}

void ssh2_connection_state::set_ldisc_option(int option, bool value) {
    if (option >= 0 && option < LD_N_OPTIONS)
        ldisc_opts[option] = value;
}

void ssh2_connection_state::enable_x_fwd() { X11_fwd_enabled = true; }

void ssh2_connection_state::set_wants_user_input(bool wanted) {
    want_user_input = wanted;
    if (wanted)
        ssh_check_sendok(ssh);
}

void ssh2_connection_state::got_user_input() {
    // Keyboard input waits in the backend until the session is ready.
    while (mainchan_sc && want_user_input && bufchain_size(user_input) > 0) {
        ptrlen data = bufchain_prefix(user_input);
        mainchan_sc->write(false, data.ptr, data.len);
        // Consumed after the write, because data points into the user_input buffer.
        bufchain_consume(user_input, data.len);
    }
}

void ssh2_connection_state::sharing_no_more_downstreams() { queue_termination_check(); }

bool ssh2_connection_state::agent_forwarding_permitted() {
    return conf_get_bool(conf, CONF_AgentFwd) && agent_exists();
}

// The new entry is held in x11authtree and takes over disp: the layer's destructor frees both.
X11FakeAuth *ssh2_connection_state::add_x11_display(int authtype, X11Display *disp) {
    X11FakeAuth *auth = x11_invent_fake_auth(x11authtree, authtype);
    auth->disp = disp;
    return auth;
}
