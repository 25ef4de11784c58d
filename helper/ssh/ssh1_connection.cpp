// The SSH-1 connection layer: the main session (pty, shell or command,
// the data streams, the exit status) and the channels the server opens.
// Requests are answered in the order they were sent; the shell and
// command requests get no answer of their own and count as successful
// once everything before them has been answered.
#include <deque>

#include "network/network.h"
#include "runtime/conf.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"
#include "ssh/ssh1.h"
#include "ssh/ttymodes.h"

namespace {

// The largest STDIN_DATA packet sent.
constexpr size_t SSH1_STDIN_CHUNK = 512;

enum class Req { Pty, Command };

struct OutstandingRequest {
    Req what;
    bool implicit; // the server sends no reply to this request
};

enum class St { AntiSpoof, AntiSpoofWait, Running };

struct Ssh1Connection final : SshLayer, ConnLayer {
    using SshLayer::logctx;
    Conf *conf;
    bufchain *user_input;
    unsigned local_protoflags = 0, remote_protoflags = 0;
    St state = St::AntiSpoof;
    prompts_t *antispoof_prompt = nullptr;
    std::deque<OutstandingRequest> requests;

    // The main session.
    bool have_mainchan = false, mainchan_ready = false;
    bool req_pty = false, got_pty = false;
    bool eof_pending = false, eof_sent = false;
    int term_width, term_height;

    bool ldisc_opts[2] = {}; // LD_EDIT, LD_ECHO
    bool want_user_input = false, setup_finished = false;
    bool stdout_throttling = false;
    bool session_terminated = false;

    Ssh1Connection(Conf *c, bufchain *ui)
        : conf(conf_copy(c)), user_input(ui), term_width(conf_get_int(c, CONF_TermWidth)),
          term_height(conf_get_int(c, CONF_TermHeight)) {}
    ~Ssh1Connection() override {
        conf_free(conf);
        if (antispoof_prompt)
            free_prompts(antispoof_prompt);
    }

    // SshLayer
    void process_queue() override;
    bool get_specials(add_special_fn_t add, void *ctx) override {
        return ssh1_common_get_specials(this, add, ctx);
    }
    void special_cmd(SessionSpecialCode code, int arg) override;
    void reconfigure(Conf *c) override {
        conf_free(conf);
        conf = conf_copy(c);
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
    void throttle_all_channels(bool) override {} // no extra channels exist
    void sharing_no_more_downstreams() override {}

    bool filter_queue();
    bool handle_request_reply(RxPacket *pktin);
    bool refuse_channel_open(RxPacket *pktin);
    void start_session();
    void queue_request(Req what, bool implicit);
    void answer_implicit_requests();
    void request_response(Req what, bool success);
    void mainchan_ready_now();
    void set_wants_user_input(bool wanted) override;
    bool check_termination();
    void send_eof();
};

bool Ssh1Connection::check_termination() {
    // No extra channel is ever open: the session's end is the connection's.
    if (!session_terminated)
        return false;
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
    requests.push_back({what, implicit});
    queue_idempotent_callback(&ic_process_queue);
}

void Ssh1Connection::answer_implicit_requests() {
    while (!requests.empty() && requests.front().implicit) {
        Req what = requests.front().what;
        requests.pop_front();
        request_response(what, true);
    }
}

void Ssh1Connection::request_response(Req what, bool success) {
    switch (what) {
    case Req::Pty:
        req_pty = false;
        if (!success) {
            logevent(logctx, "Server refused to allocate pty");
            ssh_ppl_user_output_string_and_free(this, dupstr("Server refused to allocate pty\r\n"));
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

bool Ssh1Connection::handle_request_reply(RxPacket *pktin) {
    if (requests.empty()) {
        ssh_proto_error(ssh, "Received %s with no outstanding request",
                        ssh1_pkt_type(pktin->type));
        return true;
    }
    OutstandingRequest r = requests.front();
    requests.pop_front();
    request_response(r.what, pktin->type == SSH1_SMSG_SUCCESS);
    queue_idempotent_callback(&ic_process_queue);
    return false;
}

// ---------------------------------------------------------------------------
// The main session

void Ssh1Connection::start_session() {
    if (conf_get_bool(conf, CONF_SshNoShell)) {
        set_wants_user_input(false);
        return;
    }
    have_mainchan = true;
    seat->update_specials_menu();
    logevent(logctx, "Opened main channel");
    seat->notify_session_started();

    if (conf_get_bool(conf, CONF_X11Forward))
        logevent(logctx, "X11 forwarding not enabled: unable to initialise X display: "
                         "X11 forwarding is not available in this build");
    if (conf_get_bool(conf, CONF_AgentFwd))
        logevent(logctx, "Agent forwarding not enabled: no agent client in this build");

    if (!conf_get_bool(conf, CONF_NoPTY)) {
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_REQUEST_PTY);
        put_stringz(pkt, conf_get_str(conf, CONF_TerminalType));
        put_uint32(pkt, unsigned(term_height));
        put_uint32(pkt, unsigned(term_width));
        put_uint32(pkt, 0);
        put_uint32(pkt, 0);
        write_ttymodes_to_packet(pkt, 1, get_ttymodes_from_conf(seat, conf));
        pq_push(out_pq, pkt);
        req_pty = true;
        queue_request(Req::Pty, false);
    }

    // SSH-1 has no subsystems: a subsystem command goes straight to its
    // fallback, and a subsystem fallback cannot be run at all.
    const char *cmd = conf_get_str_ambi(conf, CONF_RemoteCommand, nullptr);
    bool subsystem = conf_get_bool(conf, CONF_RemoteCommandIsSubsystem);
    if (subsystem) {
        cmd = conf_get_str_ambi(conf, CONF_RemoteCommandFallback, nullptr);
        subsystem = conf_get_bool(conf, CONF_RemoteCommandFallbackIsSubsystem);
        if (!*cmd || subsystem) {
            ssh_sw_abort_deferred(ssh, "Server refused to start a shell/command");
            return;
        }
    }
    TxPacket *pkt;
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
    mainchan_ready = true;
    set_wants_user_input(true);
    got_user_input();
    if (eof_pending && !eof_sent)
        send_eof();
    ssh_ldisc_update(ssh);
    queue_idempotent_callback(&ic_process_queue);
}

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
        if (data.len > SSH1_STDIN_CHUNK)
            data.len = SSH1_STDIN_CHUNK;
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_STDIN_DATA);
        put_stringpl(pkt, data);
        pq_push(out_pq, pkt);
        bufchain_consume(user_input, data.len);
    }
}

void Ssh1Connection::terminal_size(int width, int height) {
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
    if (stdout_throttling && bufsize < SSH_MAX_BACKLOG) {
        stdout_throttling = false;
        ssh_throttle_conn(ssh, -1);
    }
}

void Ssh1Connection::special_cmd(SessionSpecialCode code, int) {
    if (code == SPECIAL_NOP || code == SPECIAL_PING) {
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

bool Ssh1Connection::refuse_channel_open(RxPacket *pktin) {
    unsigned long remid = get_uint32(&pktin->src);
    if (pktin->type == SSH1_SMSG_X11_OPEN) {
        logevent(logctx, "Rejected X11 connect request");
    } else if (pktin->type == SSH1_MSG_PORT_OPEN) {
        ptrlen host = get_string(&pktin->src);
        unsigned long port = get_uint32(&pktin->src);
        // No remote forwarding is ever set up, so none matches.
        logeventf(logctx, "Rejected remote port open request for %.*s:%d", PTRLEN_PRINTF(host),
                  int(port));
    }
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_MSG_CHANNEL_OPEN_FAILURE);
    put_uint32(pkt, remid);
    pq_push(out_pq, pkt);
    return false;
}

// True when the connection has ended (and this layer is gone).
bool Ssh1Connection::filter_queue() {
    for (;;) {
        if (ssh1_common_filter_queue(this))
            return true;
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
            session_terminated = true;
            break;
        }
        case SSH1_SMSG_X11_OPEN:
        case SSH1_SMSG_AGENT_OPEN:
        case SSH1_MSG_PORT_OPEN:
            refuse_channel_open(pktin);
            break;
        case SSH1_MSG_CHANNEL_OPEN_CONFIRMATION:
        case SSH1_MSG_CHANNEL_OPEN_FAILURE:
        case SSH1_MSG_CHANNEL_DATA:
        case SSH1_MSG_CHANNEL_CLOSE:
        case SSH1_MSG_CHANNEL_CLOSE_CONFIRMATION: {
            // This side never opens a channel and accepts none.
            unsigned long localid = get_uint32(&pktin->src);
            ssh_proto_error(ssh, "Received %s for %s channel %u", ssh1_pkt_type(pktin->type),
                            "nonexistent", unsigned(localid));
            return true;
        }
        default:
            return false;
        }
        pq_pop(in_pq);
        if (check_termination())
            return true;
    }
}

void antispoof_callback(void *ctx) {
    queue_idempotent_callback(&static_cast<Ssh1Connection *>(ctx)->ic_process_queue);
}

void Ssh1Connection::process_queue() {
    if (filter_queue())
        return;
    answer_implicit_requests();

    switch (state) {
    case St::AntiSpoof:
        seat_set_trust_status(seat, false);
        if (seat->has_mixed_input_stream() && !seat->can_set_trust_status()) {
            antispoof_prompt = new_prompts();
            antispoof_prompt->callback = antispoof_callback;
            antispoof_prompt->callback_ctx = this;
            antispoof_prompt->to_server = true;
            antispoof_prompt->from_server = false;
            antispoof_prompt->name = dupstr("Authentication successful");
            add_prompt(antispoof_prompt, dupstr("Access granted. Press Return to begin session. "),
                       false);
            state = St::AntiSpoofWait;
        } else {
            state = St::Running;
            start_session();
            break;
        }
        [[fallthrough]];
    case St::AntiSpoofWait: {
        SeatPromptReply spr = seat_get_userpass_input(interactor_announce(interactor),
                                                      antispoof_prompt);
        if (spr.kind == SPRK_PENDING)
            return;
        // Any answer, an abort included, begins the session.
        free_prompts(antispoof_prompt);
        antispoof_prompt = nullptr;
        state = St::Running;
        start_session();
        break;
    }
    case St::Running:
        break;
    }

    answer_implicit_requests();
    if (setup_finished) {
        if (RxPacket *pktin = pq_pop(in_pq)) {
            ssh_proto_error(ssh, "Unexpected packet received, type %d (%s)", pktin->type,
                            ssh1_pkt_type(pktin->type));
            return;
        }
    }
    check_termination();
}

} // namespace

SshLayer *ssh1_connection_new(Ssh *, Conf *conf, bufchain *user_input, ConnLayer **cl_out) {
    auto *s = new Ssh1Connection(conf, user_input);
    *cl_out = s;
    return s;
}

void ssh1_connection_set_protoflags(SshLayer *ppl, unsigned local, unsigned remote) {
    auto *s = static_cast<Ssh1Connection *>(ppl);
    s->local_protoflags = local;
    s->remote_protoflags = remote;
}
