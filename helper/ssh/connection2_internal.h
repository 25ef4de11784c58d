// The SSH-2 connection layer's records, shared by its core (windows,
// EOF/close, routing) and its client half (requests, channel opens from
// the server, remote forwardings).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "runtime/bufchain.h"
#include "runtime/seat.h"
#include "ssh/channel.h"
#include "ssh/conn_hooks.h"
#include "ssh/connection.h"

struct tree234;
struct mainchan;
struct ssh2_connection_state;
struct ssh2_channel;

enum { SSH2_MSG_GLOBAL_REQUEST = 80, SSH2_MSG_REQUEST_SUCCESS = 81,
       SSH2_MSG_REQUEST_FAILURE = 82, SSH2_MSG_CHANNEL_OPEN = 90,
       SSH2_MSG_CHANNEL_OPEN_CONFIRMATION = 91, SSH2_MSG_CHANNEL_OPEN_FAILURE = 92,
       SSH2_MSG_CHANNEL_WINDOW_ADJUST = 93, SSH2_MSG_CHANNEL_EOF = 96,
       SSH2_MSG_CHANNEL_CLOSE = 97, SSH2_MSG_CHANNEL_SUCCESS = 99,
       SSH2_MSG_CHANNEL_FAILURE = 100 };
enum { SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED = 1, SSH2_OPEN_CONNECT_FAILED = 2,
       SSH2_OPEN_UNKNOWN_CHANNEL_TYPE = 3, SSH2_OPEN_RESOURCE_SHORTAGE = 4 };
enum { SSH2_EXTENDED_DATA_STDERR = 1 };

// Window policy.
constexpr int OUR_V2_WINSIZE = 16384;
constexpr int OUR_V2_BIGWIN = 0x7FFFFFFF;
constexpr unsigned OUR_V2_MAXPKT = 0x4000;
constexpr int OUR_V2_MAX_GROWABLE_WIN = 0x3FFFFFFF;

// The requests of this client's own that servers may not know.
#define WINADJ_REQUEST_NAME "winadj@zarvo.invalid"
#define SIMPLE_REQUEST_NAME "simple@zarvo.invalid"
#define AGENT_REQUEST_NAME "auth-agent-req@openssh.com"
#define AGENT_CHANNEL_TYPE "auth-agent@openssh.com"

enum : unsigned { CLOSES_SENT_EOF = 1, CLOSES_SENT_CLOSE = 2, CLOSES_RCVD_EOF = 4,
                  CLOSES_RCVD_CLOSE = 8 };
enum class ThrottleState { THROTTLED = 0, UNTHROTTLING = 1, UNTHROTTLED = 2 };

// A reply handler receives the reply packet, or null when none will come
// (the channel closed first). Handlers own nothing: a channel or layer
// that goes away drops them without a call.
using cr_handler_fn_t = void (*)(ssh2_channel *c, RxPacket *pkt, void *ctx, int64_t arg);
using gr_handler_fn_t = void (*)(ssh2_connection_state *s, RxPacket *pkt, void *ctx);

struct outstanding_channel_request {
    cr_handler_fn_t handler;
    void *ctx;
    int64_t arg;
};
struct outstanding_global_request {
    gr_handler_fn_t handler;
    void *ctx;
};

struct ssh2_channel final : ConnChannel {
    ssh2_connection_state *connlayer;
    uint32_t remoteid = 0, localid = 0;
    bool halfopen = false;
    unsigned closes = 0;
    bool pending_eof = false;
    bool throttling_conn = false;
    bool throttled_by_backlog = false;
    bufchain outbuffer, errbuffer;
    uint32_t remwindow = 0, remmaxpkt = 0;
    // Signed: a server overrunning its window drives these below zero.
    // Kept in 64 bits so that no amount of overrun can overflow them.
    int64_t locwindow = 0, locmaxwin = 0, remlocwin = 0;
    std::deque<outstanding_channel_request> chanreqs;
    ThrottleState throttle_state = ThrottleState::UNTHROTTLED;
    ssh_sharing_connstate *sharectx = nullptr;
    Channel *chan = nullptr;
    // A packet for this channel is being handled: a close that completes
    // meanwhile destroys the channel only once that is done.
    bool dispatching = false, destroy_pending = false;
    // The server's CLOSE is being handled: no new requests go out.
    bool rcvd_close_in_progress = false;

    explicit ssh2_channel(ssh2_connection_state *s);
    ~ssh2_channel();

    size_t write(bool is_stderr, const void *buf, size_t len) override;
    void write_eof() override;
    void initiate_close(const char *err) override;
    void unthrottle(size_t bufsize) override;
    Conf *get_conf() override;
    void window_override_removed() override;
    void x11_sharing_handover(ssh_sharing_connstate *share_cs, share_channel *share_chan,
                              const char *peer_addr, int peer_port, int endian, int protomajor,
                              int protominor, const void *initial_data,
                              int initial_len) override;

    void request_x11_forwarding(bool want_reply, const char *authproto, const char *authdata,
                                int screen_number, bool oneshot) override;
    void request_agent_forwarding(bool want_reply) override;
    void request_pty(bool want_reply, Conf *conf, int width, int height) override;
    bool send_env_var(bool want_reply, const char *var, const char *value) override;
    void start_shell(bool want_reply) override;
    void start_command(bool want_reply, const char *command) override;
    bool start_subsystem(bool want_reply, const char *subsystem) override;
    bool send_serial_break(bool want_reply, int length) override;
    bool send_signal(bool want_reply, const char *signame) override;
    void send_terminal_size_change(int width, int height) override;
    void hint_channel_is_simple() override;
};

// A remote port forwarding the server listens on for us (or for a
// downstream, which sends its own request).
struct ssh_rportfwd {
    unsigned sport = 0, dport = 0;
    std::string shost, dhost;
    int addressfamily = 0;
    std::string log_description;
    ssh_sharing_connstate *share_ctx = nullptr;
    PortFwdRecord *pfr = nullptr;
};
void free_rportfwd(ssh_rportfwd *rpf);

// What a channel open from the server came to.
struct ChanopenResult {
    enum Outcome { FAILURE, SUCCESS, DOWNSTREAM } outcome = FAILURE;
    unsigned reason_code = 0;
    std::string wire_message; // failure
    Channel *channel = nullptr;   // success
    ssh_sharing_connstate *downstream = nullptr;
};

struct ssh2_connection_state final : SshLayer, ConnLayer {
    enum class State { START, ANTISPOOF, RUNNING };
    State state = State::START;

    ssh_sharing_state *connshare = nullptr;
    sfree_ptr<char> peer_verstring;

    mainchan *mainchan_ = nullptr;
    ConnChannel *mainchan_sc = nullptr;
    bool ldisc_opts[LD_N_OPTIONS] = {};
    int term_width = 80, term_height = 24;
    bool want_user_input = false;
    bufchain *user_input = nullptr;
    bool ssh_is_simple = false;
    bool persistent = false;
    bool started = false;
    Conf *conf = nullptr;

    tree234 *channels = nullptr;
    bool all_channels_throttled = false;
    bool X11_fwd_enabled = false;
    tree234 *x11authtree = nullptr;
    tree234 *rportfwds = nullptr;
    std::unique_ptr<PortFwdManager> portfwdmgr;
    bool portfwdmgr_configured = false;
    prompts_t *antispoof_prompt = nullptr;
    SeatPromptReply antispoof_ret = SPR_INCOMPLETE;
    std::deque<outstanding_global_request> globreq_queue;

    ssh2_connection_state() = default;
    ~ssh2_connection_state() override;

    // SshLayer
    void process_queue() override;
    const char *state_name() const override;
    void report_unexpected(const RxPacket *pkt, const char *what) override;
    bool get_specials(add_special_fn_t add, void *ctx) override;
    void special_cmd(SessionSpecialCode code, int arg) override;
    void reconfigure(Conf *conf) override;
    const char *name() const override { return "ssh-connection"; }

    // ConnLayer
    ssh_rportfwd *rportfwd_alloc(const char *shost, int sport, const char *dhost, int dport,
                                 int addressfamily, const char *log_perm_desc,
                                 PortFwdRecord *pfr, ssh_sharing_connstate *share_ctx) override;
    void rportfwd_remove(ssh_rportfwd *rpf) override;
    ConnChannel *lportfwd_open(const char *hostname, int port, const char *description,
                               const EndpointInfo *peerinfo, Channel *chan) override;
    ConnChannel *session_open(Channel *chan) override;
    X11FakeAuth *add_x11_display(int authtype, X11Display *disp) override;
    X11FakeAuth *add_sharing_x11_display(int authtype, ssh_sharing_connstate *share_cs,
                                         share_channel *share_chan) override;
    void remove_sharing_x11_display(X11FakeAuth *auth) override;
    void send_packet_from_downstream(unsigned id, int type, const void *pkt, int pktlen,
                                     const char *additional_log_text) override;
    unsigned alloc_sharing_channel(ssh_sharing_connstate *connstate) override;
    void delete_sharing_channel(unsigned localid) override;
    void sharing_queue_global_request(ssh_sharing_connstate *connstate) override;
    void sharing_no_more_downstreams() override;
    bool agent_forwarding_permitted() override;
    void terminal_size(int width, int height) override;
    void stdout_unthrottle(size_t bufsize) override;
    size_t stdin_backlog() override;
    void throttle_all_channels(bool throttled) override;
    bool ldisc_option(int option) override;
    void set_ldisc_option(int option, bool value) override;
    void enable_x_fwd() override;
    void set_wants_user_input(bool wanted) override;
    bool get_wants_user_input() override { return want_user_input; }
    void got_user_input() override;

    // Core (connection2.cpp)
    bool filter_queue();
    bool handle_channel_packet(RxPacket *pktin);
    void handle_channel_open(RxPacket *pktin);
    ssh2_channel *new_channel(Channel *chan);
    void channel_init(ssh2_channel *c);
    TxPacket *chanopen_init(ssh2_channel *c, const char *type);
    // Null when the channel is closing (nothing may be asked of it then).
    TxPacket *chanreq_init(ssh2_channel *c, const char *type, cr_handler_fn_t handler,
                           void *ctx = nullptr, int64_t arg = 0);
    void queue_globreq_handler(gr_handler_fn_t handler, void *ctx);
    void send_packet(TxPacket *pkt) { pq_push(out_pq, pkt); }
    void queue_termination_check();
    void check_termination();

    // Client half (connection2_client.cpp)
    ChanopenResult chanopen_from_server(ptrlen type, ssh2_channel *c, BinarySource *src);
    void forget_mainchan(Channel *chan);
};

// Core operations on one channel (connection2.cpp).
size_t ssh2_try_send(ssh2_channel *c);
void ssh2_try_send_and_unthrottle(ssh2_channel *c);
void ssh2_channel_check_close(ssh2_channel *c);
void ssh2_set_window(ssh2_channel *c, int64_t newwin);
void ssh2_channel_destroy(ssh2_channel *c);
// Frees a channel made by new_channel or handle_channel_open, already out of
// the tree (or never in it).
void ssh2_channel_free(ssh2_channel *c);
// Answers every outstanding request of the channel with "no reply".
void ssh2_channel_fail_requests(ssh2_channel *c);
// The channel request from the server, answered by the local end.
bool ssh2_handle_chanreq(ssh2_channel *c, ptrlen type, BinarySource *src, LogState *logctx);
