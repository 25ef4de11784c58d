// The client half of the SSH-2 connection layer: the requests a client
// sends on a channel, the server's channel requests and channel opens,
// remote port forwarding through global requests, opening channels, and
// the slots connection sharing uses.
#include <cstring>

#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"
#include "runtime/tree234.h"
#include "ssh/agentf.h"
#include "ssh/connection2_internal.h"
#include "ssh/x11fwd.h"
#include "ssh/ttymodes.h"

namespace {

// Runs when the reply to a channel request comes in. Only SSH2_MSG_CHANNEL_SUCCESS counts as
// success; a null pkt, which brings no answer at all, is passed on as a failure. The check on chan
// matters because x11_sharing_handover clears it while a reply may still be due.
void chanreq_reply(ssh2_channel *c, RxPacket *pkt, void *, int64_t) {
    if (c->chan)
        c->chan->request_response(pkt && pkt->type == SSH2_MSG_CHANNEL_SUCCESS);
}

// Builds a request whose reply goes to the local end when wanted; null
// when the channel is closing.
TxPacket *client_chanreq(ssh2_channel *c, const char *type, bool want_reply) {
    // The choice of handler is what carries want_reply: with a null one, request_response is not
    // called for this request.
    return c->connlayer->chanreq_init(c, type, want_reply ? chanreq_reply : nullptr);
}

// Takes the null that client_chanreq gives for a closing channel, so requests without arguments
// can pass its result straight in. Those with arguments test for null first, since they write to
// the packet before sending it.
void send_if(ssh2_channel *c, TxPacket *pkt) {
    if (pkt)
        c->connlayer->send_packet(pkt);
}

} // namespace

// ---------------------------------------------------------------------------
// Requests a client sends

void ssh2_channel::request_x11_forwarding(bool want_reply, const char *authproto,
                                          const char *authdata, int screen_number,
                                          bool oneshot) {
    // The fields go out in the order in which the "x11-req" branch of ssh2_handle_chanreq reads
    // them: oneshot, protocol, data, screen. Nothing in the packet names a field, so the order
    // must not change.
    if (TxPacket *pkt = client_chanreq(this, "x11-req", want_reply)) {
        put_bool(pkt, oneshot);
        put_stringz(pkt, authproto);
        put_stringz(pkt, authdata);
        put_uint32(pkt, unsigned(screen_number));
        send_if(this, pkt);
    }
}

void ssh2_channel::request_agent_forwarding(bool want_reply) {
    send_if(this, client_chanreq(this, AGENT_REQUEST_NAME, want_reply));
}

void ssh2_channel::request_pty(bool want_reply, Conf *conf, int width, int height) {
    if (TxPacket *pkt = client_chanreq(this, "pty-req", want_reply)) {
        put_stringz(pkt, conf_get_str(conf, CONF_TerminalType));
        put_uint32(pkt, unsigned(width));
        put_uint32(pkt, unsigned(height));
        put_uint32(pkt, 0); // pixel sizes
        put_uint32(pkt, 0);
        // The modes are built in a buffer of their own because they travel as one string with its
        // length in front. The other end takes them out with a single get_string and decodes them
        // apart from the rest. The 2 must match the one given to read_ttymodes_from_packet.
        strbuf *modebuf = strbuf_new();
        write_ttymodes_to_packet(modebuf, 2,
                                 get_ttymodes_from_conf(connlayer->seat, conf));
        put_stringsb(pkt, modebuf);
        send_if(this, pkt);
    }
}

// The result is true even when the channel is closing and nothing was sent, so it says nothing
// about the server's answer. That comes later through chanreq_reply, and only if want_reply was
// set. start_subsystem, send_serial_break and send_signal work the same way.
bool ssh2_channel::send_env_var(bool want_reply, const char *var, const char *value) {
    if (TxPacket *pkt = client_chanreq(this, "env", want_reply)) {
        put_stringz(pkt, var);
        put_stringz(pkt, value);
        send_if(this, pkt);
    }
    return true;
}

void ssh2_channel::start_shell(bool want_reply) {
    send_if(this, client_chanreq(this, "shell", want_reply));
}

void ssh2_channel::start_command(bool want_reply, const char *command) {
    if (TxPacket *pkt = client_chanreq(this, "exec", want_reply)) {
        put_stringz(pkt, command);
        send_if(this, pkt);
    }
}

bool ssh2_channel::start_subsystem(bool want_reply, const char *subsystem) {
    if (TxPacket *pkt = client_chanreq(this, "subsystem", want_reply)) {
        put_stringz(pkt, subsystem);
        send_if(this, pkt);
    }
    return true;
}

bool ssh2_channel::send_serial_break(bool want_reply, int length) {
    if (TxPacket *pkt = client_chanreq(this, "break", want_reply)) {
        put_uint32(pkt, unsigned(length));
        send_if(this, pkt);
    }
    return true;
}

bool ssh2_channel::send_signal(bool want_reply, const char *signame) {
    if (TxPacket *pkt = client_chanreq(this, "signal", want_reply)) {
        put_stringz(pkt, signame);
        send_if(this, pkt);
    }
    return true;
}

// Asks for no reply, so resizing the window never leads to a request_response call. The two zeros
// at the end are the pixel sizes, as in request_pty.
void ssh2_channel::send_terminal_size_change(int width, int height) {
    if (TxPacket *pkt = client_chanreq(this, "window-change", false)) {
        put_uint32(pkt, unsigned(width));
        put_uint32(pkt, unsigned(height));
        put_uint32(pkt, 0);
        put_uint32(pkt, 0);
        send_if(this, pkt);
    }
}

void ssh2_channel::hint_channel_is_simple() {
    send_if(this, client_chanreq(this, SIMPLE_REQUEST_NAME, false));
}

// Hands an X11 channel that was opened here to a sharing downstream. The ids and windows go to
// share_cs, which carries on from the channel's present state, along with the data already read
// from the X client. The ssh2_channel itself stays, now marked with sharectx, but has no local end
// any more.
void ssh2_channel::x11_sharing_handover(ssh_sharing_connstate *share_cs,
                                        share_channel *share_chan, const char *peer_addr,
                                        int peer_port, int endian, int protomajor,
                                        int protominor, const void *initial_data,
                                        int initial_len) {
    sharectx = share_cs;
    share_cs->setup_x11_channel(share_chan, localid, remoteid, remwindow, remmaxpkt,
                                unsigned(locwindow), peer_addr, peer_port, endian, protomajor,
                                protominor, initial_data, initial_len);
    // forget_mainchan has to see the pointer before chan_free makes it invalid. Setting chan to
    // null afterwards is what lets chanreq_reply skip a late reply.
    connlayer->forget_mainchan(chan);
    chan_free(chan);
    chan = nullptr;
}

// ---------------------------------------------------------------------------
// Requests from the server

bool ssh2_handle_chanreq(ssh2_channel *c, ptrlen type, BinarySource *src, LogState *logctx) {
    Channel *ch = c->chan;
    if (ptrlen_eq_string(type, "exit-status")) {
        unsigned long status = get_uint32(src);
        return !get_err(src) && ch->rcvd_exit_status(int(status));
    }
    if (ptrlen_eq_string(type, "exit-signal")) {
        // Copied before the first read, so that the second attempt starts from the same place.
        // Take signal number 9 with core false and two empty strings, 13 bytes in all: read as a
        // name, the 9 becomes a string length and swallows the remaining 9 bytes, get_bool then
        // fails, and the copy is decoded with the number first.
        BinarySource again = *src;
        ptrlen signame = get_string(src);
        bool core = get_bool(src);
        ptrlen msg = get_string(src);
        get_string(src); // language tag
        // Leftover bytes also count as a mismatch, because a number misread as a length need not
        // run off the end of the packet.
        if (!get_err(src) && get_avail(src) == 0)
            return ch->rcvd_exit_signal(signame, core, msg);
        // Some servers send the signal's number instead of its name.
        unsigned long signum = get_uint32(&again);
        core = get_bool(&again);
        msg = get_string(&again);
        get_string(&again);
        // The mask below keeps the number from turning negative as an int: 0x80000009 is passed on
        // as 9.
        if (!get_err(&again) && get_avail(&again) == 0)
            return ch->rcvd_exit_signal_numeric(int(signum & 0x7FFFFFFF), core, msg);
        return false;
    }
    // This request has no fields, so src is not read. The same holds for the agent request below.
    if (ptrlen_eq_string(type, "shell"))
        return ch->run_shell();
    if (ptrlen_eq_string(type, "exec")) {
        ptrlen cmd = get_string(src);
        return !get_err(src) && ch->run_command(cmd);
    }
    if (ptrlen_eq_string(type, "subsystem")) {
        ptrlen name = get_string(src);
        return !get_err(src) && ch->run_subsystem(name);
    }
    if (ptrlen_eq_string(type, "x11-req")) {
        bool oneshot = get_bool(src);
        // Each variable in a declaration is fully initialised before the next, so proto is read
        // before data. Two get_string calls written as arguments of one function call would have
        // no fixed order.
        ptrlen proto = get_string(src), data = get_string(src);
        unsigned long screen = get_uint32(src);
        return !get_err(src) && ch->enable_x11_forwarding(oneshot, proto, data, unsigned(screen));
    }
    if (ptrlen_eq_string(type, AGENT_REQUEST_NAME))
        return ch->enable_agent_forwarding();
    if (ptrlen_eq_string(type, "pty-req")) {
        ptrlen termtype = get_string(src);
        unsigned long w = get_uint32(src), h = get_uint32(src);
        unsigned long pw = get_uint32(src), ph = get_uint32(src);
        ptrlen encoded = get_string(src);
        if (get_err(src))
            return false;
        // The mode string is decoded through its own source, so a fault in it shows up in modesrc
        // and not in src. Bytes left over after the modes refuse the whole request, and no pty is
        // allocated.
        BinarySource modesrc(encoded);
        ssh_ttymodes modes = read_ttymodes_from_packet(&modesrc, 2);
        if (get_err(&modesrc) || get_avail(&modesrc) > 0) {
            logevent(logctx, "Unable to decode terminal mode string");
            return false;
        }
        return ch->allocate_pty(termtype, unsigned(w), unsigned(h), unsigned(pw), unsigned(ph),
                                modes);
    }
    if (ptrlen_eq_string(type, "env")) {
        ptrlen var = get_string(src), value = get_string(src);
        return !get_err(src) && ch->set_env(var, value);
    }
    if (ptrlen_eq_string(type, "break")) {
        unsigned long len = get_uint32(src);
        return !get_err(src) && ch->send_break(unsigned(len));
    }
    if (ptrlen_eq_string(type, "signal")) {
        ptrlen name = get_string(src);
        return !get_err(src) && ch->send_signal(name);
    }
    if (ptrlen_eq_string(type, "window-change")) {
        unsigned long w = get_uint32(src), h = get_uint32(src);
        unsigned long pw = get_uint32(src), ph = get_uint32(src);
        return !get_err(src) &&
               ch->change_window_size(unsigned(w), unsigned(h), unsigned(pw), unsigned(ph));
    }
    // An unknown type gives the same answer as a malformed or refused request.
    return false;
}

// ---------------------------------------------------------------------------
// Channel opens from the server

namespace {

ChanopenResult chanopen_failure(unsigned reason, const char *text) {
    ChanopenResult r;
    r.outcome = ChanopenResult::FAILURE;
    r.reason_code = reason;
    r.wire_message = text;
    return r;
}

// Sorts by listening host, then by port, so ("", 8080) comes before ("localhost", 80). The
// destination is left out on purpose of the key: two forwards from the same host and port count as
// equal even if they lead to different places, which is how rportfwd_alloc notices duplicates.
int rportfwd_cmp(void *av, void *bv) {
    auto *a = static_cast<ssh_rportfwd *>(av), *b = static_cast<ssh_rportfwd *>(bv);
    if (int i = a->shost.compare(b->shost))
        return i < 0 ? -1 : +1;
    return a->sport < b->sport ? -1 : a->sport > b->sport ? +1 : 0;
}

} // namespace

// Decides what becomes of a channel the server wants to open and reports it in the result, without
// answering the server itself. SUCCESS carries the new local end, DOWNSTREAM the sharing
// connection that is to take the channel over, and FAILURE a reason code and text for the server.
ChanopenResult ssh2_connection_state::chanopen_from_server(ptrlen type, ssh2_channel *c,
                                                           BinarySource *src) {
    LogState *lc = SshLayer::logctx;
    if (ptrlen_eq_string(type, "x11")) {
        ptrlen peeraddr = get_string(src);
        unsigned long peerport = get_uint32(src);
        logeventf(lc, "Received X11 connect request from %.*s:%d", PTRLEN_PRINTF(peeraddr),
                  int(peerport));
        // Sharing alone is enough to let the open through, even with X11 forwarding off here: a
        // downstream may have added a display of its own to x11authtree through
        // add_sharing_x11_display.
        if (X11_fwd_enabled || connshare) {
            sfree_ptr<char> addr(mkstr(peeraddr));
            ChanopenResult r;
            r.outcome = ChanopenResult::SUCCESS;
            r.channel = x11_new_channel(x11authtree, c, addr.get(), int(peerport),
                                        connshare != nullptr);
            logevent(lc, "Opened X11 forward channel");
            return r;
        }
        return chanopen_failure(SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED,
                                "X11 forwarding is not enabled");
    }
    if (ptrlen_eq_string(type, "forwarded-tcpip")) {
        ptrlen fwdaddr = get_string(src);
        unsigned long fwdport = get_uint32(src);
        ptrlen peeraddr = get_string(src);
        unsigned long peerport = get_uint32(src);
        logeventf(lc, "Received remote port %.*s:%d open request from %.*s:%d",
                  PTRLEN_PRINTF(fwdaddr), int(fwdport), PTRLEN_PRINTF(peeraddr), int(peerport));
        ssh_rportfwd key;
        sfree_ptr<char> host(mkstr(fwdaddr));
        key.shost = host.get(); // up to a NUL, as the server meant it
        key.sport = unsigned(fwdport);
        auto *rpf = rportfwds ? static_cast<ssh_rportfwd *>(find234(rportfwds, &key, nullptr))
                              : nullptr;
        if (!rpf)
            return chanopen_failure(SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED,
                                    "Remote port is not recognised");
        // The forward belongs to a downstream, so no connection is made from here.
        if (rpf->share_ctx) {
            ChanopenResult r;
            r.outcome = ChanopenResult::DOWNSTREAM;
            r.downstream = rpf->share_ctx;
            return r;
        }
        logeventf(lc, "Attempting to forward remote port to %s:%d", rpf->dhost.c_str(),
                  int(rpf->dport));
        // A null err means success, with chan filled in. The destination comes from the stored
        // record, not from the server's packet. On failure the detailed text goes to the log only,
        // while the server gets a general message.
        Channel *chan = nullptr;
        sfree_ptr<char> err =
            portfwdmgr ? portfwdmgr->connect(&chan, rpf->dhost.c_str(), int(rpf->dport), c,
                                             rpf->addressfamily)
                       : sfree_ptr<char>(dupstr("port forwarding is not available in this build"));
        if (err) {
            logeventf(lc, "Port open failed: %s", err.get());
            return chanopen_failure(SSH2_OPEN_CONNECT_FAILED, "Port open failed");
        }
        logevent(lc, "Forwarded port opened successfully");
        ChanopenResult r;
        r.outcome = ChanopenResult::SUCCESS;
        r.channel = chan;
        return r;
    }
    if (ptrlen_eq_string(type, AGENT_CHANNEL_TYPE)) {
        if (agent_forwarding_permitted()) {
            ChanopenResult r;
            r.outcome = ChanopenResult::SUCCESS;
            r.channel = agent_forwarding_channel_new(this, c);
            return r;
        }
        return chanopen_failure(SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED,
                                "Agent forwarding is not enabled");
    }
    return chanopen_failure(SSH2_OPEN_UNKNOWN_CHANNEL_TYPE, "Unsupported channel type requested");
}

// ---------------------------------------------------------------------------
// Opening channels

ConnChannel *ssh2_connection_state::session_open(Channel *chan) {
    ssh2_channel *c = new_channel(chan);
    logevent(SshLayer::logctx, "Opening main session channel");
    send_packet(chanopen_init(c, "session"));
    return c;
}

ConnChannel *ssh2_connection_state::lportfwd_open(const char *hostname, int port,
                                                  const char *description,
                                                  const EndpointInfo *, Channel *chan) {
    ssh2_channel *c = new_channel(chan);
    logeventf(SshLayer::logctx, "Opening connection to %s:%d for %s", hostname, port,
              description);
    TxPacket *pkt = chanopen_init(c, "direct-tcpip");
    // Strips the square brackets from an IPv6 literal, so "[::1]" is sent as "::1".
    sfree_ptr<char> trimmed = host_strduptrim(hostname);
    put_stringz(pkt, trimmed.get());
    put_uint32(pkt, unsigned(port));
    // The originator is not revealed.
    put_stringz(pkt, "0.0.0.0");
    put_uint32(pkt, 0);
    send_packet(pkt);
    return c;
}

// ---------------------------------------------------------------------------
// Remote port forwarding

void free_rportfwd(ssh_rportfwd *rpf) {
    if (!rpf)
        return;
    delete rpf;
}

namespace {

// Handles the answer to "tcpip-forward". On success the record simply stays in the tree, where
// opens from the server will find it; any other type undoes the forward.
void rportfwd_reply(ssh2_connection_state *s, RxPacket *pkt, void *ctx) {
    auto *rpf = static_cast<ssh_rportfwd *>(ctx);
    LogState *lc = s->SshLayer::logctx;
    if (pkt->type == SSH2_MSG_REQUEST_SUCCESS) {
        logeventf(lc, "Remote port forwarding from %s enabled", rpf->log_description.c_str());
        return;
    }
    logeventf(lc, "Remote port forwarding from %s refused", rpf->log_description.c_str());
    // The removal takes place inside the assertion, so vn_assert must evaluate its argument in
    // every build. It comes before the free because the tree search compares the record's fields,
    // and pfr is copied out for the same reason.
    vn_assert(del234(s->rportfwds, rpf) == rpf);
    PortFwdRecord *pfr = rpf->pfr;
    free_rportfwd(rpf);
    if (s->portfwdmgr)
        s->portfwdmgr->close(pfr);
}

} // namespace

// Records a forward and, unless a downstream owns it, asks the server to listen. Null means that
// the same host and port are already taken; nothing has been sent then and pfr is untouched. A
// returned record may still vanish later, when rportfwd_reply sees a refusal.
ssh_rportfwd *ssh2_connection_state::rportfwd_alloc(const char *shost, int sport,
                                                    const char *dhost, int dport,
                                                    int addressfamily,
                                                    const char *log_perm_desc,
                                                    PortFwdRecord *pfr,
                                                    ssh_sharing_connstate *share_ctx) {
    if (!rportfwds)
        rportfwds = newtree234(rportfwd_cmp);
    auto *rpf = new ssh_rportfwd;
    rpf->shost = shost ? shost : "";
    rpf->sport = unsigned(sport);
    rpf->dhost = dhost ? dhost : "";
    rpf->dport = unsigned(dport);
    rpf->addressfamily = addressfamily;
    rpf->log_description = log_perm_desc ? log_perm_desc : "";
    rpf->share_ctx = share_ctx;
    rpf->pfr = pfr;
    // add234 returns the element already in the tree when an equal one exists, so any other
    // pointer means a duplicate.
    if (add234(rportfwds, rpf) != rpf) {
        free_rportfwd(rpf);
        return nullptr;
    }
    if (!share_ctx) {
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_GLOBAL_REQUEST);
        put_stringz(pkt, "tcpip-forward");
        put_bool(pkt, true);
        put_stringz(pkt, rpf->shost.c_str());
        put_uint32(pkt, rpf->sport);
        send_packet(pkt);
        // Replies to global requests carry no id and are matched by order alone, so handlers must
        // be queued in the order the requests are sent.
        queue_globreq_handler(rportfwd_reply, rpf);
    }
    return rpf;
}

// Cancels a forward and frees its record; unlike a refusal, this does not close pfr. The cancel
// asks for no reply, so it needs no entry in globreq_queue.
void ssh2_connection_state::rportfwd_remove(ssh_rportfwd *rpf) {
    if (!rpf->share_ctx) {
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_GLOBAL_REQUEST);
        put_stringz(pkt, "cancel-tcpip-forward");
        put_bool(pkt, false);
        put_stringz(pkt, rpf->shost.c_str());
        put_uint32(pkt, rpf->sport);
        send_packet(pkt);
    }
    vn_assert(rportfwds && del234(rportfwds, rpf) == rpf);
    // A reply to its request may still be on the way: it must not find a
    // freed record.
    for (outstanding_global_request &ogr : globreq_queue)
        if (ogr.ctx == rpf) {
            // The entry is emptied but keeps its place. With requests A, B and C waiting, erasing
            // B would hand B's reply to C's handler.
            ogr.handler = nullptr;
            ogr.ctx = nullptr;
        }
    free_rportfwd(rpf);
}

// ---------------------------------------------------------------------------
// Connection sharing

void ssh2_connection_state::send_packet_from_downstream(unsigned id, int type, const void *data,
                                                        int datalen,
                                                        const char *additional_log_text) {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, type);
    pkt->downstream_id = id;
    pkt->additional_log_text = additional_log_text;
    put_data(pkt, data, size_t(datalen));
    send_packet(pkt);
}

// Reserves a local channel id for a downstream. The channel gets a sharectx but no local Channel,
// and the id returned is what delete_sharing_channel later takes.
unsigned ssh2_connection_state::alloc_sharing_channel(ssh_sharing_connstate *connstate) {
    auto *c = new ssh2_channel(this);
    c->sharectx = connstate;
    channel_init(c);
    return c->localid;
}

namespace {
// For lookups only: the first argument is a bare id, the second a channel. It must agree with the
// order of the channels tree.
int channel_id_find(void *av, void *bv) {
    unsigned a = *static_cast<unsigned *>(av);
    unsigned b = static_cast<ssh2_channel *>(bv)->localid;
    return a < b ? -1 : a > b ? +1 : 0;
}
} // namespace

// An id that matches no channel is ignored.
void ssh2_connection_state::delete_sharing_channel(unsigned localid) {
    auto *c = static_cast<ssh2_channel *>(find234(channels, &localid, channel_id_find));
    if (c)
        ssh2_channel_destroy(c);
}

namespace {
// Passes the reply on whole, from the start of its data whatever has been read so far, for the
// downstream to interpret.
void sharing_globreq_reply(ssh2_connection_state *, RxPacket *pkt, void *ctx) {
    static_cast<ssh_sharing_connstate *>(ctx)->got_pkt_from_server(
        pkt->type, make_ptrlen(pkt->src.data, pkt->src.len));
}
} // namespace

// The new entry sits in the same x11authtree that x11_new_channel is given, and share_cs and
// share_chan mark which downstream it belongs to. It is released through
// remove_sharing_x11_display.
X11FakeAuth *ssh2_connection_state::add_sharing_x11_display(int authtype,
                                                            ssh_sharing_connstate *share_cs,
                                                            share_channel *share_chan) {
    X11FakeAuth *auth = x11_invent_fake_auth(x11authtree, authtype);
    auth->share_cs = share_cs;
    auth->share_chan = share_chan;
    return auth;
}

void ssh2_connection_state::remove_sharing_x11_display(X11FakeAuth *auth) {
    // Out of the tree first, since the tree must not keep a pointer to freed memory.
    del234(x11authtree, auth);
    x11_free_fake_auth(auth);
}

// Keeps a place in the reply queue for a global request from a downstream. Calls must follow the
// order in which the requests go out, and connstate has to live until the reply arrives.
void ssh2_connection_state::sharing_queue_global_request(ssh_sharing_connstate *connstate) {
    queue_globreq_handler(sharing_globreq_reply, connstate);
}
