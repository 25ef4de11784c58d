// The SSH-1 connection layer: the main session (X11 and agent forwarding
// requests, pty, shell or command, the data streams, the exit status) and
// the extra channels: forwarded ports both ways, X11 and agent connections.
// Requests are answered in the order they were sent; the shell and
// command requests get no answer of their own and count as successful
// once everything before them has been answered.
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "network/network.h"
#include "runtime/conf.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"
#include "runtime/tree234.h"
#include "ssh/agent.h"
#include "ssh/agentf.h"
#include "ssh/channel.h"
#include "ssh/channel_ids.h"
#include "ssh/conn_hooks.h"
#include "ssh/portfwd.h"
#include "ssh/ssh1.h"
#include "ssh/ttymodes.h"
#include "ssh/x11fwd.h"

namespace {

// Runs an SSH-1 session once login is over, as one object that is both a packet layer and the
// interface the forwarding code calls. A pass of process_queue drains incoming packets through
// filter_queue, answers requests that get no reply, then moves the start-up state on. Replies are
// matched to requests by order alone, so a request must be queued as its packet is pushed. Extra
// channels live in a map by local id and close through a four-message handshake. When a packet
// handler returns true the connection has ended, and the layer must not be touched again.
struct Ssh1Connection;

// Close flags of an extra channel.
enum : unsigned {
    // A channel is finished when both sides have sent CLOSE and both have sent CLOSE_CONFIRMATION.
    // If our CLOSE goes first, closes can run 1, then 5 when the server's CLOSE arrives, 7 once we
    // confirm it, and 15 on the server's confirmation, when the channel is freed.
    CLOSES_SENT_CLOSE = 1,
    CLOSES_SENT_CLOSECONF = 2,
    CLOSES_RCVD_CLOSE = 4,
    CLOSES_RCVD_CLOSECONF = 8,
};

// A channel beside the main session (SSH-1 has no flow control of its own:
// data is sent as it comes and the connection is throttled instead).
struct Ssh1Channel final : ConnChannel {
    Ssh1Connection *s;
    // localid is the key in the layer's map. remoteid is the server's number, which goes into the
    // packets we send; it has no meaning while halfopen is set.
    unsigned localid = 0, remoteid = 0;
    // Set only for a channel we asked the server to open, until its answer arrives. Channels the
    // server opens start out open.
    bool halfopen = false;
    unsigned closes = 0;
    // An EOF was asked for before the open was confirmed. The CLOSE packet needs remoteid, so it
    // has to wait.
    bool pending_eof = false;
    // This channel holds one count of the connection throttle, which must be given back once, by
    // unthrottle or by free_channel.
    bool throttling_conn = false;
    // Starts null when the server opens the channel, because the local end is built with a pointer
    // to this object.
    std::unique_ptr<Channel> chan;

    explicit Ssh1Channel(Ssh1Connection *conn);

    size_t write(bool is_stderr, const void *buf, size_t len) override;
    void write_eof() override;
    void initiate_close(const char *err) override;
    void unthrottle(size_t bufsize) override;
    Conf *get_conf() override;
    void window_override_removed() override {}
};

// A remote forwarding: what the server listens on and where its
// connections go. The port-forwarding manager holds it as an opaque
// handle.
struct Ssh1Rportfwd {
    std::string shost, dhost, log_description;
    int sport = 0, dport = 0;
    int addressfamily = 0;
    // Handed back to the manager's close when the server refuses the forwarding.
    PortFwdRecord *pfr = nullptr;
};

// Remote forwardings by destination; looked up by a key record too.
struct ssh1_rportfwd_less {
    using is_transparent = void;
    // The set holds unique_ptrs but is searched with a plain record; these overloads bring both to
    // one type, so the comparison is written once.
    static const Ssh1Rportfwd &ref(const Ssh1Rportfwd &r) { return r; }
    static const Ssh1Rportfwd &ref(const std::unique_ptr<Ssh1Rportfwd> &r) { return *r; }
    template <typename A, typename B> bool operator()(const A &a, const B &b) const {
        const Ssh1Rportfwd &x = ref(a), &y = ref(b);
        // Host first, then port: (a, 80) comes before (a, 443), and both before (b, 22). The
        // listening port takes no part, because PORT_OPEN names only the destination.
        if (int c = x.dhost.compare(y.dhost))
            return c < 0;
        return x.dport < y.dport;
    }
};

// The largest STDIN_DATA packet sent.
constexpr size_t SSH1_STDIN_CHUNK = 512;

enum class Req { X11, Agent, Pty, Command, Rportfwd };

struct OutstandingRequest {
    Req what;
    bool implicit; // the server sends no reply to this request
    // Set for Req::Rportfwd alone. The record outlives the wait for its reply, since only
    // rportfwd_response and the destructor remove it.
    Ssh1Rportfwd *rpf = nullptr;
};

// Moves forward only; AntiSpoofWait is passed over when the seat needs no prompt.
enum class St { AntiSpoof, AntiSpoofWait, Running };

struct Ssh1Connection final : SshLayer, ConnLayer {
    using SshLayer::logctx;
    conf_ptr conf;
    // Not owned. Typed bytes stay here until the shell or command has started.
    bufchain *user_input;
    unsigned local_protoflags = 0, remote_protoflags = 0;
    St state = St::AntiSpoof;
    prompts_t *antispoof_prompt = nullptr;
    std::deque<OutstandingRequest> requests;

    // The main session.
    bool have_mainchan = false, mainchan_ready = false;
    // req_pty is true while the request is outstanding, got_pty after it has succeeded. Size
    // changes are sent in both cases; after a refusal both are false.
    bool req_pty = false, got_pty = false;
    // eof_pending remembers an EOF asked for before the command started; eof_sent keeps a second
    // one from going out.
    bool eof_pending = false, eof_sent = false;
    int term_width, term_height;

    bool ldisc_opts[2] = {}; // LD_EDIT, LD_ECHO
    // setup_finished turns true at the first set_wants_user_input call, whatever its argument.
    // Until then a packet this layer does not know stays queued instead of being reported.
    bool want_user_input = false, setup_finished = false;
    bool stdout_throttling = false;
    // The exit status has arrived. Extra channels may still be open, so the connection can outlive
    // this.
    bool session_terminated = false;

    // Extra channels, by local id; X11 fake authorisations; remote
    // forwardings, by destination.
    std::map<unsigned, std::unique_ptr<Ssh1Channel>> channels;
    // Holds the authorisations and, through them, their displays; the destructor frees both.
    tree234 *x11authtree = newtree234(x11_authcmp);
    std::set<std::unique_ptr<Ssh1Rportfwd>, ssh1_rportfwd_less> rportfwds;
    std::unique_ptr<PortFwdManager> portfwdmgr;
    bool portfwdmgr_configured = false;
    bool x11_enabled = false;
    bool finished = false; // EXIT_CONFIRMATION sent

    Ssh1Connection(Conf *c, bufchain *ui)
        : conf(conf_copy(c)), user_input(ui), term_width(conf_get_int(c, CONF_TermWidth)),
          term_height(conf_get_int(c, CONF_TermHeight)) {}
    ~Ssh1Connection() override {
        rportfwds.clear();
        // Lowest number first, each out of the map before it goes.
        while (!channels.empty())
            channels.extract(channels.begin());
        portfwdmgr.reset(); // the forwardings go before the X11 displays
        while (auto *auth = static_cast<X11FakeAuth *>(delpos234(x11authtree, 0))) {
            x11_free_display(auth->disp);
            x11_free_fake_auth(auth);
        }
        freetree234(x11authtree);
        conf.reset();
        if (antispoof_prompt)
            free_prompts(antispoof_prompt);
        // Freeing the channels may have queued a pass of this layer.
        delete_callbacks_for_context(static_cast<SshLayer *>(this));
    }

    // SshLayer
    void process_queue() override;
    const char *state_name() const override {
        switch (state) {
        case St::AntiSpoof: return "start";
        case St::AntiSpoofWait: return "anti-spoof prompt";
        case St::Running: return "running";
        }
        return "?";
    }
    void report_unexpected(const RxPacket *pkt, const char *) override {
        ssh_proto_error(ssh, "Unexpected packet received, type %d (%s)", pkt->type,
                        ssh1_pkt_type(pkt->type));
    }
    bool get_specials(add_special_fn_t add, void *ctx) override {
        return ssh1_common_get_specials(this, add, ctx);
    }
    void special_cmd(SessionSpecialCode code, int arg) override;
    void reconfigure(Conf *c) override {
        conf.reset(conf_copy(c));
        // Before start-up has configured the forwardings nothing more is needed, as
        // configure_forwarding will read the new conf.
        if (portfwdmgr_configured)
            portfwdmgr->config(conf.get());
    }

    // ConnLayer
    void got_user_input() override;
    size_t stdin_backlog() override { return 0; }
    void terminal_size(int width, int height) override;
    bool get_wants_user_input() override { return want_user_input; }
    bool ldisc_option(int option) override {
        return option >= 0 && option < 2 && ldisc_opts[option];
    }
    void stdout_unthrottle(size_t bufsize) override;
    void throttle_all_channels(bool throttled) override;
    void sharing_no_more_downstreams() override {}
    ssh_rportfwd *rportfwd_alloc(const char *shost, int sport, const char *dhost, int dport,
                                 int addressfamily, const char *log_perm_desc,
                                 PortFwdRecord *pfr, ssh_sharing_connstate *share_ctx) override;
    // SSH-1 cannot cancel a remote forwarding.
    void rportfwd_remove(ssh_rportfwd *) override {}
    ConnChannel *lportfwd_open(const char *hostname, int port, const char *description,
                               const EndpointInfo *peerinfo, Channel *chan) override;
    // The display passes to the authorisation entry and is freed with it in the destructor.
    X11FakeAuth *add_x11_display(int authtype, X11Display *disp) override {
        X11FakeAuth *auth = x11_invent_fake_auth(x11authtree, authtype);
        auth->disp = disp;
        return auth;
    }
    // Evaluated afresh on each call: once to decide whether to ask the server, and again for each
    // agent channel it opens. Turning the setting off therefore refuses later channels.
    bool agent_forwarding_permitted() override {
        return conf_get_bool(conf.get(), CONF_AgentFwd) && agent_exists();
    }
    void enable_x_fwd() override { x11_enabled = true; }

    // Extra channels
    Ssh1Channel *new_channel(Channel *chan);
    void free_channel(Ssh1Channel *c);
    void channel_check_close(Ssh1Channel *c);
    bool handle_channel_message(RxPacket *pktin);
    void handle_channel_open(RxPacket *pktin);
    void confirm_open(Ssh1Channel *c, unsigned long remid);
    void send_open_failure(unsigned long remid);

    bool filter_queue();
    bool handle_request_reply(RxPacket *pktin);
    void start_session();
    // Called before start_session, so requests the manager makes here through rportfwd_alloc stand
    // ahead of the session's own in the reply order.
    void configure_forwarding() {
        portfwdmgr->config(conf.get());
        portfwdmgr_configured = true;
    }
    void queue_request(Req what, bool implicit);
    void answer_implicit_requests();
    void request_response(Req what, bool success);
    void mainchan_ready_now();
    void set_wants_user_input(bool wanted) override;
    bool check_termination();
    void send_eof();
};

bool Ssh1Connection::check_termination() {
    // The session ends once its exit status has come and every extra
    // channel has finished closing.
    if (!session_terminated || !channels.empty() || finished)
        return false;
    // Set before the close, so a later call cannot send the confirmation a second time.
    finished = true;
    pq_push(out_pq, ssh_bpp_new_pktout(bpp, SSH1_CMSG_EXIT_CONFIRMATION));
    ssh_user_close(ssh, "Session finished");
    return true;
}

void Ssh1Connection::set_wants_user_input(bool wanted) {
    want_user_input = wanted;
    setup_finished = true;
    if (wanted)
        ssh_check_sendok(ssh);
}

// ---------------------------------------------------------------------------
// Requests

void Ssh1Connection::queue_request(Req what, bool implicit) {
    requests.push_back({what, implicit, nullptr});
    // An implicit request brings no packet that would wake the layer, so this pass is what gets it
    // answered.
    queue_idempotent_callback(&ic_process_queue);
}

// Stops at the first request that awaits a real reply. With X11, Pty and Command queued, nothing
// happens until two replies have come; then Command is at the front and is answered as a success.
void Ssh1Connection::answer_implicit_requests() {
    while (!requests.empty() && requests.front().implicit) {
        Req what = requests.front().what;
        requests.pop_front();
        request_response(what, true);
    }
}

// Success needs only a log line, because the record has been in rportfwds since the request was
// made. A refusal takes it out, so that later opens for that destination are rejected, and tells
// the manager.
void rportfwd_response(Ssh1Connection *s, Ssh1Rportfwd *rpf, bool success) {
    if (success) {
        logeventf(s->SshLayer::logctx, "Remote port forwarding from %s enabled",
                  rpf->log_description.c_str());
        return;
    }
    logeventf(s->SshLayer::logctx, "Remote port forwarding from %s refused",
              rpf->log_description.c_str());
    auto it = s->rportfwds.find(*rpf);
    vn_assert(it != s->rportfwds.end() && it->get() == rpf);
    // Copied out first: the erase destroys rpf, and the manager still has to be told which
    // forwarding failed.
    PortFwdRecord *pfr = rpf->pfr;
    s->rportfwds.erase(it);
    s->portfwdmgr->close(pfr);
}

void Ssh1Connection::request_response(Req what, bool success) {
    switch (what) {
    case Req::X11:
        if (success) {
            logevent(logctx, "X11 forwarding enabled");
            enable_x_fwd();
        } else {
            logevent(logctx, "X11 forwarding refused");
        }
        break;
    case Req::Agent:
        logevent(logctx, success ? "Agent forwarding enabled" : "Agent forwarding refused");
        break;
    case Req::Rportfwd: // answered in handle_request_reply
        break;
    case Req::Pty:
        req_pty = false;
        if (!success) {
            logevent(logctx, "Server refused to allocate pty");
            ssh_ppl_user_output_string(this, "Server refused to allocate pty\r\n");
            // Without a pty, echo and line editing are done on our side. The new values are passed
            // on when mainchan_ready_now calls ssh_ldisc_update.
            ldisc_opts[LD_ECHO] = ldisc_opts[LD_EDIT] = true;
        } else {
            logevent(logctx, "Allocated pty");
            got_pty = true;
        }
        break;
    case Req::Command:
        // Implicitly answered: it has always succeeded.
        logevent(logctx, "Started a shell/command");
        mainchan_ready_now();
        break;
    }
}

// A reply says only success or failure, so it goes to the request at the front. Returns true when
// a reply nobody waited for has ended the connection.
bool Ssh1Connection::handle_request_reply(RxPacket *pktin) {
    if (requests.empty()) {
        ssh_proto_error(ssh, "Received %s with no outstanding request",
                        ssh1_pkt_type(pktin->type));
        return true;
    }
    OutstandingRequest r = requests.front();
    requests.pop_front();
    if (r.what == Req::Rportfwd)
        rportfwd_response(this, r.rpf, pktin->type == SSH1_SMSG_SUCCESS);
    else
        request_response(r.what, pktin->type == SSH1_SMSG_SUCCESS);
    // The request now at the front may be an implicit one, which needs another pass to be
    // answered.
    queue_idempotent_callback(&ic_process_queue);
    return false;
}

// ---------------------------------------------------------------------------
// The main session

void Ssh1Connection::start_session() {
    // With no shell there is no main channel: forwardings still run, typed input is not sent, and
    // setup counts as finished at once.
    if (conf_get_bool(conf.get(), CONF_SshNoShell)) {
        set_wants_user_input(false);
        return;
    }
    have_mainchan = true;
    seat->update_specials_menu();
    logevent(logctx, "Opened main channel");
    seat->notify_session_started();

    // The server expects these preparatory requests before the shell or command starts, so their
    // packets go out first. A display that cannot be set up costs the forwarding, not the session.
    if (conf_get_bool(conf.get(), CONF_X11Forward)) {
        std::string err;
        if (X11Display *disp =
                x11_setup_display(conf_get_str(conf.get(), CONF_X11Display), conf.get(), &err)) {
            X11FakeAuth *auth = add_x11_display(conf_get_int(conf.get(), CONF_X11AuthType), disp);
            TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_X11_REQUEST_FORWARDING);
            put_stringz(pkt, auth->protoname);
            put_stringz(pkt, auth->datastring);
            // The screen number is an optional last field; a server that did not announce the flag
            // gets the packet without it.
            if (remote_protoflags & SSH1_PROTOFLAG_SCREEN_NUMBER)
                put_uint32(pkt, unsigned(disp->screennum));
            pq_push(out_pq, pkt);
            queue_request(Req::X11, false);
        } else {
            logeventf(logctx, "X11 forwarding not enabled: unable to initialise X display: %s",
                      err.c_str());
        }
    }
    if (agent_forwarding_permitted()) {
        pq_push(out_pq, ssh_bpp_new_pktout(bpp, SSH1_CMSG_AGENT_REQUEST_FORWARDING));
        queue_request(Req::Agent, false);
    }

    if (!conf_get_bool(conf.get(), CONF_NoPTY)) {
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_REQUEST_PTY);
        put_stringz(pkt, conf_get_str(conf.get(), CONF_TerminalType));
        // Rows come before columns, followed by the two pixel sizes, sent as zero. terminal_size
        // keeps the same order.
        put_uint32(pkt, unsigned(term_height));
        put_uint32(pkt, unsigned(term_width));
        put_uint32(pkt, 0);
        put_uint32(pkt, 0);
        write_ttymodes_to_packet(pkt, 1, get_ttymodes_from_conf(seat, conf.get()));
        pq_push(out_pq, pkt);
        req_pty = true;
        queue_request(Req::Pty, false);
    }

    // SSH-1 has no subsystems: a subsystem command goes straight to its
    // fallback, and a subsystem fallback cannot be run at all.
    const char *cmd = conf_get_str_ambi(conf.get(), CONF_RemoteCommand, nullptr);
    // The flag first describes the main command, then is reused for the fallback. A subsystem with
    // the plain fallback "ls" runs ls; with an empty fallback the connection is aborted and no
    // command is queued.
    bool subsystem = conf_get_bool(conf.get(), CONF_RemoteCommandIsSubsystem);
    if (subsystem) {
        cmd = conf_get_str_ambi(conf.get(), CONF_RemoteCommandFallback, nullptr);
        subsystem = conf_get_bool(conf.get(), CONF_RemoteCommandFallbackIsSubsystem);
        if (!*cmd || subsystem) {
            ssh_sw_abort_deferred(ssh, "Server refused to start a shell/command");
            return;
        }
    }
    TxPacket *pkt;
    // An empty command asks for an interactive shell.
    if (*cmd) {
        pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_EXEC_CMD);
        put_stringz(pkt, cmd);
    } else {
        pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_EXEC_SHELL);
    }
    pq_push(out_pq, pkt);
    queue_request(Req::Command, true);
}

void Ssh1Connection::mainchan_ready_now() {
    // The order matters: got_user_input sends nothing until this flag is set, and input that was
    // waiting has to leave before the EOF that follows it.
    mainchan_ready = true;
    set_wants_user_input(true);
    got_user_input();
    if (eof_pending && !eof_sent)
        send_eof();
    ssh_ldisc_update(ssh);
    queue_idempotent_callback(&ic_process_queue);
}

// Callers test eof_sent first; nothing here stops a second EOF.
void Ssh1Connection::send_eof() {
    pq_push(out_pq, ssh_bpp_new_pktout(bpp, SSH1_CMSG_EOF));
    eof_sent = true;
    eof_pending = false;
}

void Ssh1Connection::got_user_input() {
    // Nothing may go to the session before the shell or command has been
    // started; what the user typed meanwhile waits in the queue.
    while (have_mainchan && mainchan_ready && bufchain_size(user_input) > 0) {
        ptrlen data = bufchain_prefix(user_input);
        // A piece of 1300 bytes goes out as packets of 512, 512 and 276 bytes. Each part is
        // consumed only after it has been put into its packet.
        if (data.len > SSH1_STDIN_CHUNK)
            data.len = SSH1_STDIN_CHUNK;
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_STDIN_DATA);
        put_stringpl(pkt, data);
        pq_push(out_pq, pkt);
        bufchain_consume(user_input, data.len);
    }
}

void Ssh1Connection::terminal_size(int width, int height) {
    // Kept even when nothing is sent, because a pty request made later uses these values.
    term_width = width;
    term_height = height;
    if (!have_mainchan || !(req_pty || got_pty))
        return;
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_WINDOW_SIZE);
    put_uint32(pkt, unsigned(height));
    put_uint32(pkt, unsigned(width));
    put_uint32(pkt, 0);
    put_uint32(pkt, 0);
    pq_push(out_pq, pkt);
}

void Ssh1Connection::stdout_unthrottle(size_t bufsize) {
    // The counterpart of the throttle in filter_queue. The flag ensures that only a count taken
    // there is given back, and only once.
    if (stdout_throttling && bufsize < SSH_MAX_BACKLOG) {
        stdout_throttling = false;
        ssh_throttle_conn(ssh, -1);
    }
}

void Ssh1Connection::special_cmd(SessionSpecialCode code, int) {
    if (code == SPECIAL_NOP || code == SPECIAL_PING) {
        // IGNORE serves as the no-op, except with a server known to choke on it.
        if (!(remote_bugs & BUG_CHOKES_ON_SSH1_IGNORE)) {
            TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_MSG_IGNORE);
            put_stringz(pkt, "");
            pq_push(out_pq, pkt);
        }
    } else if (code == SPECIAL_EOF && have_mainchan) {
        // Signals and breaks have no SSH-1 form; only EOF does.
        if (!mainchan_ready)
            eof_pending = true;
        else if (!eof_sent)
            send_eof();
    }
}

// ---------------------------------------------------------------------------
// Incoming packets

void Ssh1Connection::send_open_failure(unsigned long remid) {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_MSG_CHANNEL_OPEN_FAILURE);
    put_uint32(pkt, remid);
    pq_push(out_pq, pkt);
}

// c->chan must already be in place, as the server may send data once it sees this message. The
// first number is the server's and tells it which open is answered; the second is ours, for it to
// use from now on.
void Ssh1Connection::confirm_open(Ssh1Channel *c, unsigned long remid) {
    c->remoteid = unsigned(remid);
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_MSG_CHANNEL_OPEN_CONFIRMATION);
    put_uint32(pkt, remid);
    put_uint32(pkt, c->localid);
    pq_push(out_pq, pkt);
}

void Ssh1Connection::handle_channel_open(RxPacket *pktin) {
    // The server's number for the channel is the first field of all three open messages, and a
    // refusal has to quote it.
    unsigned long remid = get_uint32(&pktin->src);
    if (pktin->type == SSH1_SMSG_X11_OPEN) {
        // Stays closed until the server has accepted our own X11 request.
        if (!x11_enabled) {
            logevent(logctx, "Rejected X11 connect request");
            send_open_failure(remid);
            return;
        }
        // Created empty because x11_new_channel needs c; the next line fills it in before the
        // server is told.
        Ssh1Channel *c = new_channel(nullptr);
        c->chan.reset(x11_new_channel(x11authtree, c, nullptr, -1, false));
        confirm_open(c, remid);
        logevent(logctx, "Opened X11 forward channel");
    } else if (pktin->type == SSH1_SMSG_AGENT_OPEN) {
        if (!agent_forwarding_permitted()) {
            send_open_failure(remid);
            return;
        }
        Ssh1Channel *c = new_channel(nullptr);
        c->chan.reset(agent_forwarding_channel_new(this, c));
        confirm_open(c, remid);
    } else { // SSH1_MSG_PORT_OPEN
        ptrlen host = get_string(&pktin->src);
        int port = int(get_uint32(&pktin->src));
        // Only the two fields the set compares are filled in. A destination for which no
        // forwarding is on record is refused, so the server cannot choose freely where we connect.
        Ssh1Rportfwd key;
        key.dhost = std::string(static_cast<const char *>(host.ptr), host.len);
        key.dport = port;
        auto found = rportfwds.find(key);
        Ssh1Rportfwd *rpf = found == rportfwds.end() ? nullptr : found->get();
        if (!rpf) {
            logeventf(logctx, "Rejected remote port open request for %s:%d", key.dhost.c_str(),
                      port);
            send_open_failure(remid);
            return;
        }
        logeventf(logctx, "Received remote port open request for %s:%d", key.dhost.c_str(),
                  port);
        Ssh1Channel *c = new_channel(nullptr);
        Channel *chan = nullptr;
        // The result is an error text, or null on success. On failure the channel just made is
        // freed again before the refusal goes out.
        sfree_ptr<char> err(
            portfwdmgr->connect(&chan, key.dhost.c_str(), port, c, rpf->addressfamily));
        c->chan.reset(chan);
        if (err) {
            logeventf(logctx, "Port open failed: %s", err.get());
            free_channel(c);
            send_open_failure(remid);
            return;
        }
        confirm_open(c, remid);
        logevent(logctx, "Forwarded port opened successfully");
    }
}

// False when the message was handled; true when the connection has ended.
bool Ssh1Connection::handle_channel_message(RxPacket *pktin) {
    // Our channel number comes first in all five messages, so the lookup can be done once, ahead
    // of the switch.
    unsigned localid = unsigned(get_uint32(&pktin->src));
    auto found = channels.find(localid);
    Ssh1Channel *c = found == channels.end() ? nullptr : found->second.get();
    bool expect_halfopen = pktin->type == SSH1_MSG_CHANNEL_OPEN_CONFIRMATION ||
                           pktin->type == SSH1_MSG_CHANNEL_OPEN_FAILURE;
    // Open replies fit only a half-open channel and the other messages only an open one. Data
    // before the confirmation, or a second confirmation, therefore ends the connection.
    if (!c || c->halfopen != expect_halfopen) {
        ssh_proto_error(ssh, "Received %s for %s channel %u", ssh1_pkt_type(pktin->type),
                        !c ? "nonexistent" : c->halfopen ? "half-open" : "open", localid);
        return true;
    }
    switch (pktin->type) {
    case SSH1_MSG_CHANNEL_OPEN_CONFIRMATION:
        c->remoteid = unsigned(get_uint32(&pktin->src));
        // Cleared before the calls below, since channel_check_close and write_eof hold back while
        // the channel is half-open.
        c->halfopen = false;
        c->throttling_conn = false;
        c->chan->open_confirmation();
        channel_check_close(c);
        // EOF asked for while the open was outstanding goes now.
        if (c->pending_eof && !(c->closes & CLOSES_SENT_CLOSE))
            c->write_eof();
        break;
    case SSH1_MSG_CHANNEL_OPEN_FAILURE:
        // The server has no channel to close here, so ours is freed without the handshake.
        c->chan->open_failure(nullptr);
        free_channel(c);
        break;
    case SSH1_MSG_CHANNEL_DATA: {
        ptrlen data = get_string(&pktin->src);
        if (get_err(&pktin->src)) {
            ssh_proto_error(ssh, "Bad %s packet", ssh1_pkt_type(pktin->type));
            return true;
        }
        size_t backlog = c->chan->send(false, data.ptr, data.len);
        // The flag limits a channel to one throttle count, however many packets arrive above the
        // limit.
        if (!c->throttling_conn && backlog > SSH_MAX_BACKLOG) {
            c->throttling_conn = true;
            ssh_throttle_conn(ssh, +1);
        }
        break;
    }
    case SSH1_MSG_CHANNEL_CLOSE:
        // A repeated CLOSE is ignored. CLOSE is also how SSH-1 signals EOF, so the local end is
        // told that no more data comes while our own direction may stay open.
        if (!(c->closes & CLOSES_RCVD_CLOSE)) {
            c->closes |= CLOSES_RCVD_CLOSE;
            c->chan->send_eof();
            channel_check_close(c);
        }
        break;
    case SSH1_MSG_CHANNEL_CLOSE_CONFIRMATION:
        if (!(c->closes & CLOSES_RCVD_CLOSECONF)) {
            // A confirmation of something we never sent must not count towards finishing the
            // channel.
            if (!(c->closes & CLOSES_SENT_CLOSE)) {
                ssh_proto_error(ssh,
                                "Received CHANNEL_CLOSE_CONFIRMATION for channel %u for which "
                                "we never sent CHANNEL_CLOSE\n",
                                c->localid);
                return true;
            }
            c->closes |= CLOSES_RCVD_CLOSECONF;
            // This call, like the one for CLOSE, may free c; nothing after it may use the pointer.
            channel_check_close(c);
        }
        break;
    }
    return false;
}

// The channel starts open; a caller still waiting for the server sets halfopen itself. The map is
// the owner, so the returned pointer holds until free_channel.
Ssh1Channel *Ssh1Connection::new_channel(Channel *chan) {
    auto owned = std::make_unique<Ssh1Channel>(this);
    Ssh1Channel *c = owned.get();
    c->chan.reset(chan);
    c->localid = alloc_channel_id(channels);
    channels.emplace(c->localid, std::move(owned));
    return c;
}

void Ssh1Connection::free_channel(Ssh1Channel *c) {
    // Out of the map before it is destroyed, so that code reached from its destructor no longer
    // finds it.
    auto node = channels.extract(c->localid);
    if (c->throttling_conn)
        ssh_throttle_conn(ssh, -1);
    node.mapped().reset();
    // This may have been the last channel keeping the session open, so check_termination has to
    // run again.
    queue_idempotent_callback(&ic_process_queue);
}

// Sends the close messages that are now due, then frees c if the handshake is complete.
void Ssh1Connection::channel_check_close(Ssh1Channel *c) {
    if (c->halfopen)
        return;
    // Once both CLOSEs have passed, the confirmation is due whatever the local end wants.
    bool both = (c->closes & (CLOSES_SENT_CLOSE | CLOSES_RCVD_CLOSE)) ==
                (CLOSES_SENT_CLOSE | CLOSES_RCVD_CLOSE);
    if ((both || c->chan->want_close(c->closes & CLOSES_SENT_CLOSE,
                                     c->closes & CLOSES_RCVD_CLOSE)) &&
        !(c->closes & CLOSES_SENT_CLOSECONF)) {
        // If only the server's CLOSE has been seen and the local end wants to close, closes goes
        // from 4 to 7 in this one call: our CLOSE, then the confirmation.
        if (!(c->closes & CLOSES_SENT_CLOSE)) {
            TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_MSG_CHANNEL_CLOSE);
            put_uint32(pkt, c->remoteid);
            pq_push(out_pq, pkt);
            c->closes |= CLOSES_SENT_CLOSE;
        }
        // Only a CLOSE that has arrived is confirmed; otherwise the channel waits for it.
        if (c->closes & CLOSES_RCVD_CLOSE) {
            TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_MSG_CHANNEL_CLOSE_CONFIRMATION);
            put_uint32(pkt, c->remoteid);
            pq_push(out_pq, pkt);
            c->closes |= CLOSES_SENT_CLOSECONF;
        }
    }
    if ((c->closes & (CLOSES_SENT_CLOSECONF | CLOSES_RCVD_CLOSECONF)) ==
        (CLOSES_SENT_CLOSECONF | CLOSES_RCVD_CLOSECONF)) {
        // The text has to be fetched while the local end still exists.
        if (sfree_ptr<char> msg = c->chan->log_close_msg())
            logevent(logctx, msg.get());
        c->chan.reset();
        c->chan.reset(zombiechan_new());
        free_channel(c);
    }
}

void Ssh1Connection::throttle_all_channels(bool throttled) {
    // By number, not by iterator: a channel may go while it is told.
    for (auto it = channels.begin(); it != channels.end();) {
        // Copied because the iterator may be dead after the call. If channel 3 goes,
        // upper_bound(3) still leads to the next higher number.
        unsigned localid = it->first;
        it->second->chan->set_input_wanted(!throttled);
        it = channels.upper_bound(localid);
    }
}

ConnChannel *Ssh1Connection::lportfwd_open(const char *hostname, int port,
                                           const char *description, const EndpointInfo *,
                                           Channel *chan) {
    Ssh1Channel *c = new_channel(chan);
    // remoteid is unknown until the server answers; meanwhile write_eof only records the wish and
    // close checks do nothing.
    c->halfopen = true;
    logeventf(logctx, "Opening connection to %s:%d for %s", hostname, port, description);
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_MSG_PORT_OPEN);
    put_uint32(pkt, c->localid);
    put_stringz(pkt, hostname);
    put_uint32(pkt, unsigned(port));
    pq_push(out_pq, pkt);
    return c;
}

ssh_rportfwd *Ssh1Connection::rportfwd_alloc(const char *shost, int sport, const char *dhost,
                                             int dport, int addressfamily,
                                             const char *log_perm_desc, PortFwdRecord *pfr,
                                             ssh_sharing_connstate *) {
    auto owned = std::make_unique<Ssh1Rportfwd>();
    owned->shost = shost ? shost : "";
    owned->sport = sport;
    owned->dhost = dhost;
    owned->dport = dport;
    owned->addressfamily = addressfamily;
    owned->log_description = log_perm_desc ? log_perm_desc : "";
    owned->pfr = pfr;
    // Null is returned when a forwarding to the same host and port exists, even from another
    // listening port: 8080 to db:5432 blocks 9090 to db:5432. An incoming PORT_OPEN could not tell
    // the two apart.
    auto [it, added] = rportfwds.insert(std::move(owned));
    if (!added)
        return nullptr;
    Ssh1Rportfwd *rpf = it->get();
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_PORT_FORWARD_REQUEST);
    put_uint32(pkt, unsigned(sport));
    put_stringz(pkt, dhost);
    put_uint32(pkt, unsigned(dport));
    pq_push(out_pq, pkt);
    // Pushed directly rather than through queue_request, because the reply handler needs rpf.
    requests.push_back({Req::Rportfwd, false, rpf});
    queue_idempotent_callback(&ic_process_queue);
    // An opaque handle to the manager, never looked into.
    return reinterpret_cast<ssh_rportfwd *>(rpf);
}

Ssh1Channel::Ssh1Channel(Ssh1Connection *conn) : s(conn) { cl = conn; }

size_t Ssh1Channel::write(bool, const void *buf, size_t len) {
    // Our CLOSE is also our EOF, so no data may follow it.
    vn_assert(!(closes & CLOSES_SENT_CLOSE));
    TxPacket *pkt = ssh_bpp_new_pktout(s->bpp, SSH1_MSG_CHANNEL_DATA);
    put_uint32(pkt, remoteid);
    put_string(pkt, buf, len);
    pq_push(s->out_pq, pkt);
    // The channel itself holds nothing back, so it has no backlog to report.
    return 0;
}

void Ssh1Channel::write_eof() {
    if (closes & CLOSES_SENT_CLOSE)
        return;
    pending_eof = true;
    // pending_eof stays set, and the confirmation handler calls this again.
    if (halfopen)
        return;
    TxPacket *pkt = ssh_bpp_new_pktout(s->bpp, SSH1_MSG_CHANNEL_CLOSE);
    put_uint32(pkt, remoteid);
    pq_push(s->out_pq, pkt);
    closes |= CLOSES_SENT_CLOSE;
    pending_eof = false;
    // If the server's CLOSE came earlier, its confirmation goes out now.
    s->channel_check_close(this);
}

// Drops the local end at once but keeps the channel number until the handshake with the server is
// over. A placeholder takes the local end's place, so messages that still arrive have an object to
// go to.
void Ssh1Channel::initiate_close(const char *err) {
    if (sfree_ptr<char> msg = chan->log_close_msg()) {
        if (err)
            logeventf(s->SshLayer::logctx, "%s due to local error: %s", msg.get(), err);
        else
            logevent(s->SshLayer::logctx, msg.get());
    }
    chan.reset();
    chan.reset(zombiechan_new());
    // The local end that asked for the EOF is gone, so the wish is dropped with it.
    pending_eof = false;
    s->channel_check_close(this);
}

void Ssh1Channel::unthrottle(size_t bufsize) {
    // A backlog exactly at the limit already releases the connection, as the throttle is taken
    // only above it.
    if (throttling_conn && bufsize <= SSH_MAX_BACKLOG) {
        throttling_conn = false;
        ssh_throttle_conn(s->ssh, -1);
    }
}

Conf *Ssh1Channel::get_conf() { return s->conf.get(); }

// True when the connection has ended (and this layer is gone).
bool Ssh1Connection::filter_queue() {
    for (;;) {
        // Repeated on every turn, because the common messages can stand between any two packets.
        if (ssh1_common_filter_queue(this))
            return true;
        // Peeked, not popped: the handlers read straight from the packet, which stays queued until
        // they are done.
        RxPacket *pktin = pq_peek(in_pq);
        if (!pktin)
            return false;
        switch (pktin->type) {
        case SSH1_SMSG_SUCCESS:
        case SSH1_SMSG_FAILURE:
            if (handle_request_reply(pktin))
                return true;
            break;
        case SSH1_SMSG_STDOUT_DATA:
        case SSH1_SMSG_STDERR_DATA: {
            ptrlen data = get_string(&pktin->src);
            if (get_err(&pktin->src)) {
                ssh_proto_error(ssh, "Bad %s packet", ssh1_pkt_type(pktin->type));
                return true;
            }
            size_t backlog = seat_output(seat,
                                         pktin->type == SSH1_SMSG_STDERR_DATA ? SEAT_OUTPUT_STDERR
                                                                              : SEAT_OUTPUT_STDOUT,
                                         data.ptr, data.len);
            // Stdout and stderr share the flag, so together they hold at most one throttle count.
            if (!stdout_throttling && backlog > SSH_MAX_BACKLOG) {
                stdout_throttling = true;
                ssh_throttle_conn(ssh, +1);
            }
            break;
        }
        case SSH1_SMSG_EXIT_STATUS: {
            int status = int(get_uint32(&pktin->src));
            logeventf(logctx, "Server sent command exit status %d", status);
            ssh_got_exitcode(ssh, status);
            // The session does not end here; the check after the pop also waits for the extra
            // channels.
            session_terminated = true;
            break;
        }
        case SSH1_SMSG_X11_OPEN:
        case SSH1_SMSG_AGENT_OPEN:
        case SSH1_MSG_PORT_OPEN:
            handle_channel_open(pktin);
            break;
        case SSH1_MSG_CHANNEL_OPEN_CONFIRMATION:
        case SSH1_MSG_CHANNEL_OPEN_FAILURE:
        case SSH1_MSG_CHANNEL_DATA:
        case SSH1_MSG_CHANNEL_CLOSE:
        case SSH1_MSG_CHANNEL_CLOSE_CONFIRMATION:
            if (handle_channel_message(pktin))
                return true;
            break;
        default:
            // The packet stays at the head and holds up those behind it until process_queue
            // reports it, once setup is finished.
            return false;
        }
        pq_pop(in_pq);
        // An exit status or a last close confirmation may just have completed the session.
        if (check_termination())
            return true;
    }
}

// ctx must be the Ssh1Connection pointer itself, as process_queue stores it, not a base pointer:
// with two bases the addresses can differ.
void antispoof_callback(void *ctx) {
    queue_idempotent_callback(&static_cast<Ssh1Connection *>(ctx)->ic_process_queue);
}

void Ssh1Connection::process_queue() {
    // Both bases have a logctx; copying it on each pass keeps the ConnLayer one current.
    ConnLayer::logctx = SshLayer::logctx;
    if (filter_queue())
        return;
    // Takes requests that moved to the front through the replies just read. The second call below
    // serves start_session: with nothing queued ahead of it, the shell or command counts as
    // started in the same pass.
    answer_implicit_requests();

    switch (state) {
    case St::AntiSpoof:
        seat_set_trust_status(seat, false);
        // Asked only where local prompts and session output share one stream and the seat cannot
        // mark which is which; the pause then shows where login ended.
        if (seat->has_mixed_input_stream() && !seat->can_set_trust_status()) {
            antispoof_prompt = new_prompts();
            antispoof_prompt->callback = antispoof_callback;
            antispoof_prompt->callback_ctx = this;
            antispoof_prompt->to_server = true;
            antispoof_prompt->from_server = false;
            antispoof_prompt->name = "Authentication successful";
            add_prompt(antispoof_prompt, "Access granted. Press Return to begin session. ",
                       false);
            state = St::AntiSpoofWait;
        } else {
            state = St::Running;
            configure_forwarding();
            start_session();
            break;
        }
        [[fallthrough]];
    case St::AntiSpoofWait: {
        // Called again on later passes with the same prompt until an answer is there;
        // antispoof_callback asks for such a pass. Forwardings and session requests wait until
        // then.
        SeatPromptReply spr = seat_get_userpass_input(interactor_announce(interactor),
                                                      antispoof_prompt);
        if (spr.kind == SPRK_PENDING)
            return;
        // Any answer, an abort included, begins the session.
        free_prompts(antispoof_prompt);
        // The destructor frees a prompt that is not null, so the pointer must not be left behind.
        antispoof_prompt = nullptr;
        state = St::Running;
        configure_forwarding();
        start_session();
        break;
    }
    case St::Running:
        break;
    }

    answer_implicit_requests();
    if (setup_finished) {
        // Every message the layer takes went to its handler in filter_queue.
        if (RxPacket *pktin = pq_pop(in_pq)) {
            report_unexpected(pktin, nullptr);
            return;
        }
    }
    // Catches a last channel that was freed outside packet handling. It comes last because it may
    // end the connection.
    check_termination();
}

} // namespace

SshLayer *ssh1_connection_new(Ssh *, Conf *conf, bufchain *user_input, ConnLayer **cl_out) {
    auto *s = new Ssh1Connection(conf, user_input);
    // The manager is given the connection, so the connection has to exist first. The return value
    // and cl_out are two views of the same object.
    s->portfwdmgr.reset(portfwdmgr_new(s));
    *cl_out = s;
    return s;
}

void ssh1_connection_set_protoflags(SshLayer *ppl, unsigned local, unsigned remote) {
    // Valid only for a layer made by ssh1_connection_new. start_session reads the remote flags, so
    // they must be set before the session starts.
    auto *s = static_cast<Ssh1Connection *>(ppl);
    s->local_protoflags = local;
    s->remote_protoflags = remote;
}
