// The SSH backend object: owns the socket and the raw byte queues, runs the
// version exchange, builds the protocol stack, and is the one place where
// a connection ends (the five endings).
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/random_pool.h"
#include "network/proxy.h"
#include "runtime/backend.h"
#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/settings.h"
#include "runtime/timing.h"
#include "ssh/bpp.h"
#include "ssh/connection.h"
#include "ssh/gssapi.h"
#include "ssh/userauth.h"
#include "runtime/pinger.h"
#include "ssh/sharing.h"
#include "ssh/ssh1.h"
#include "ssh/ssh_backend.h"
#include "ssh/transport.h"
#include "ssh/verstring.h"

namespace {

// Moves bytes between one socket and a stack of protocol layers, from the version exchange to the
// close. ssh_init joins a shared connection or opens a socket and installs a version framer;
// got_ssh_version then swaps in the real framer and layers. Input gathers in in_raw and output in
// out_raw, and idempotent callbacks normally work through both later. An ending must first pass
// ending_may_run, then either drops everything through shutdown or flushes through
// initiate_connection_close. A full socket throttles the channels, and too much unread input or
// unsent output freezes reading.
struct SshBackend final : Backend, Plug, Interactor, Ssh, ssh_version_receiver {
    socket_ptr s;
    // Freed by the destructor only when it is a temporary seat; otherwise it is borrowed and must
    // outlive this object.
    Seat *seat;
    conf_ptr conf;
    unsigned remote_bugs = 0;
    Ldisc *ldisc = nullptr;
    LogState *logctx;
    // The list handed out by get_specials; its name pointers point into special_names, so the two
    // are cleared and refilled together.
    std::vector<SessionSpecial> specials;
    std::vector<std::string> special_names;
    bool bare_connection = false;
    // True only during the sharing attempt in ssh_init, where it keeps log() quiet.
    bool attempting_connshare = false;
    sharestate_ptr connshare;
    sfree_ptr<char> savedhost;
    int savedport = 0;
    sfree_ptr<char> fullhostname;
    sfree_ptr<char> description_text;
    std::string remote_vstring, local_vstring;

    // -1 means no status yet; exitcode() turns that into INT_MAX once the session is over.
    int exitcode_ = -1;
    int version = 0;
    // Number of outstanding requests to stop reading; input is logically frozen while it is above
    // zero.
    int conn_throttle_count = 0;
    // The socket backlog at the moment throttled_all was switched; sendbuffer() counts it only
    // while throttled.
    size_t overall_bufsize = 0;
    // throttled_all holds back our output, the other two concern input. logically_frozen says a
    // channel asked for a stop, while frozen is what the socket was last told and may also be set
    // by full queues.
    bool throttled_all = false, logically_frozen = false, frozen = false;
    size_t socket_backlog = 0; // our bytes the socket still holds, as last reported
    int term_width = 80, term_height = 24;

    // user_input is filled by send() and read by the connection layer, which is given its address
    // when it is built, so this object must stay in place while the stack exists.
    bufchain in_raw, out_raw, user_input;
    // Set once an ending wants the socket closed as soon as out_raw has been written.
    bool pending_close = false;
    IdempotentCallback ic_out_raw{};

    ssh_gss_state gss_state;
    PacketLogSettings pls;
    // Shared by the SSH-2 framer and the transport layer, which both receive its address.
    RekeyDataCounters stats;

    bpp_ptr bpp;
    // Owning, though a raw pointer: freed with ssh_ppl_free in the two teardown methods. Its own
    // address is given to the layer as selfptr.
    SshLayer *base_layer = nullptr;
    // Points into the stack under base_layer and owns nothing, so it must be nulled whenever the
    // stack is freed.
    ConnLayer *cl = nullptr;

    bool session_started = false;
    bool ended = false; // one of the endings has run
    pinger_ptr pinger;
    // Non-null while a deferred abort is waiting for its callback.
    sfree_ptr<char> deferred_abort_message;
    bool need_random_unref = false;

    SshBackend(const BackendVtable *vt, Seat *st, LogState *lc) : Backend(vt), seat(st), logctx(lc) {}
    ~SshBackend() override;

    // Backend
    void reconfig(Conf *newconf) override;
    void send(const char *buf, size_t len) override;
    size_t sendbuffer() override;
    void size(int width, int height) override;
    void special(SessionSpecialCode code, int arg) override {
        if (base_layer)
            base_layer->special_cmd(code, arg);
    }
    const SessionSpecial *get_specials() override;
    bool connected() override { return s != nullptr; }
    int exitcode() override;
    // False until the connection layer exists, though send() already accepts bytes and keeps them
    // in user_input.
    bool sendok() override { return cl && cl->get_wants_user_input(); }
    bool ldisc_option(int option) override { return cl && cl->ldisc_option(option); }
    void provide_ldisc(Ldisc *l) override { ldisc = l; }
    void unthrottle(size_t bufsize) override {
        if (cl)
            cl->stdout_unthrottle(bufsize);
    }
    // 0 before ssh_init has chosen a protocol, -1 for the bare connection protocol, otherwise the
    // chosen major version, 1 or 2.
    int cfg_info() override { return version == 0 ? 0 : bare_connection ? -1 : version; }
    sfree_ptr<char> close_warn_text() override;

    // Plug
    void log(Socket *sock, PlugLogType type, SocketAddress *addr, int port, const char *msg,
             int code) override;
    void closing(PlugCloseType type, const char *msg) override;
    void receive(int urgent, const char *data, size_t len) override;
    bufchain *receive_queue() override { return &in_raw; }
    void received_in_queue(const char *data, size_t len) override;
    void sent(size_t bufsize) override;

    // Interactor
    sfree_ptr<char> description() override {
        // Hands out a fresh copy, so the caller may keep it after this object is gone.
        return sfree_ptr<char>(dupstr(description_text.get()));
    }
    LogPolicy *logpolicy() override { return log_get_policy(logctx); }
    Seat *get_seat() override { return seat; }
    void set_seat(Seat *st) override { seat = st; }

    // Ssh
    void remote_error(const char *msg) override;
    void remote_eof(const char *msg) override;
    void proto_error(const char *msg) override;
    void sw_abort(const char *msg) override;
    void user_close(const char *msg) override;
    void sw_abort_deferred(const char *msg) override;
    void check_frozen() override;
    void sendbuffer_changed() override { seat->sent(sendbuffer()); }
    void throttle_conn(int adjust) override;
    void got_exitcode(int status) override { exitcode_ = status; }
    bool is_bare() override { return bare_connection; }
    void check_sendok() override {
        if (ldisc)
            ldisc_check_sendok(ldisc);
    }
    void ldisc_update() override {
        if (ldisc)
            ldisc_echoedit_update(ldisc);
    }
    LogState *get_logctx() override { return logctx; }

    // ssh_version_receiver
    void got_ssh_version(int major_version) override;

    bool ending_may_run();
    void shutdown();
    void initiate_connection_close();
    void throttle_all(bool enable, size_t bufsize);
    void output_raw_data();
    bool send_out_raw(); // false while throttled or without a socket
    void attach_framer(PacketFramer *f);
    void setup_layer(SshLayer *layer);
    void free_connshare();
};

// Resetting nulls the member before the state goes: that is safe, as the
// state's teardown reaches only the connection layer and its own sockets,
// never this backend.
void SshBackend::free_connshare() { connshare.reset(); }

// Returns null when there is nothing to warn about. One downstream gives "1 downstream
// connection.", three give "3 downstream connections."
sfree_ptr<char> SshBackend::close_warn_text() {
    int n = connshare ? share_ndownstreams(connshare.get()) : 0;
    if (n <= 0)
        return nullptr;
    return sfree_ptr<char>(
        dupprintf("This will also close %d downstream connection%s.", n, n == 1 ? "" : "s"));
}

// What every layer of the stack is given.
void SshBackend::setup_layer(SshLayer *layer) {
    // Both the framer pointer and remote_bugs are copied as they are now, so attach_framer must
    // already have run and the bugs must be known before a layer is set up.
    layer->bpp = bpp.get();
    layer->seat = seat;
    layer->interactor = this;
    layer->ssh = this;
    layer->logctx = logctx;
    layer->remote_bugs = remote_bugs;
}

void out_raw_callback(void *ctx) { static_cast<SshBackend *>(ctx)->output_raw_data(); }

// Takes ownership of f and lends it this object's queues, so the framer reads and writes the same
// bytes as the socket code.
void SshBackend::attach_framer(PacketFramer *f) {
    f->in_raw = &in_raw;
    f->out_raw = &out_raw;
    f->pls = &pls;
    f->logctx = logctx;
    f->ssh = this;
    f->remote_bugs = remote_bugs;
    // Empty here: a framer being replaced has been moved out first, and is
    // freed by whoever took it.
    bpp.reset(f);
}

// ---------------------------------------------------------------------------
// Endings

bool SshBackend::ending_may_run() {
    // Refuses a second ending, and also one where the session has started but its stack is gone.
    // Before the version exchange is done there is no stack yet, and an ending is still allowed.
    if (ended || (!base_layer && session_started))
        return false;
    // Set before final_output, so an ending raised from inside that call is turned away.
    ended = true;
    // The last chance for the layers to pass on output, since the endings free the stack right
    // after this.
    if (base_layer)
        base_layer->final_output();
    return true;
}

// Drops the connection at once, unsent bytes included. Can be run repeatedly: each step tests or
// resets its member, which matters because remote_eof may call it after another ending and the
// destructor calls it again.
void SshBackend::shutdown() {
    expire_timer_context(this);
    // Goes before the layers, because the sharing state's teardown still reaches the connection
    // layer.
    free_connshare();
    pinger.reset();
    // The layers hold a plain pointer to the framer, so they are freed before it.
    if (base_layer) {
        ssh_ppl_free(base_layer);
        base_layer = nullptr;
    }
    cl = nullptr;
    // The framer, then the socket. Neither one's teardown calls back into
    // this backend, so it does not matter that reset() nulls the member
    // before the object goes.
    bpp.reset();
    // The seat hears of the disconnect only if a socket was still there, so a repeated call does
    // not report it twice.
    if (s) {
        s.reset();
        seat->notify_remote_disconnect();
    }
    bufchain_clear(&in_raw);
    bufchain_clear(&out_raw);
    bufchain_clear(&user_input);
}

// The gentle counterpart of shutdown: the layers go now, but the framer, the socket and out_raw
// stay until the last bytes are written. output_raw_data then closes the socket.
void SshBackend::initiate_connection_close() {
    expire_timer_context(this);
    free_connshare();
    pinger.reset();
    if (base_layer) {
        ssh_ppl_free(base_layer);
        base_layer = nullptr;
    }
    cl = nullptr;
    if (bpp) {
        // Whatever is queued (a DISCONNECT, say) still goes out.
        bpp->handle_output();
        bpp->expect_close = true;
    }
    pending_close = true;
    // The bytes go to the socket at once: the front end may end the session
    // (after a fatal error, say) before another callback runs, and the
    // server should still hear why we left.
    send_out_raw();
    // send_out_raw never closes the socket itself. Without this callback a queue that was emptied
    // just above would leave the connection open, as nothing else would look at pending_close.
    queue_idempotent_callback(&ic_out_raw);
}

// For failures where nothing more can be sent, hence shutdown without a flush. msg is used after
// the layers, framer and socket are gone, so it must not belong to any of them.
void SshBackend::remote_error(const char *msg) {
    if (!ending_may_run())
        return;
    exitcode_ = 128;
    shutdown();
    logevent(logctx, msg);
    seat->connection_fatal(msg);
}

void SshBackend::remote_eof(const char *msg) {
    if (!ending_may_run()) {
        // The session has ended already: the connection still goes.
        shutdown();
        return;
    }
    // An end of input that arrives as the first ending counts as success, unlike the 128 used for
    // errors.
    exitcode_ = 0;
    shutdown();
    logevent(logctx, msg);
    seat->notify_remote_exit();
}

void SshBackend::proto_error(const char *msg) {
    if (!ending_may_run())
        return;
    exitcode_ = 128;
    // Must come before initiate_connection_close, which turns queued packets into raw bytes and
    // sends them; a message queued later would miss that flush.
    if (bpp)
        bpp->queue_disconnect(msg, SSH2_DISCONNECT_PROTOCOL_ERROR);
    initiate_connection_close();
    logevent(logctx, msg);
    seat->connection_fatal(msg);
}

// Ends the session from our side without queueing a disconnect message here. Since it frees the
// layers on the spot, code running inside a layer should use sw_abort_deferred instead.
void SshBackend::sw_abort(const char *msg) {
    if (!ending_may_run())
        return;
    exitcode_ = 128;
    initiate_connection_close();
    logevent(logctx, msg);
    seat->connection_fatal(msg);
    seat->notify_remote_exit();
}

void SshBackend::user_close(const char *msg) {
    if (!ending_may_run())
        return;
    // A status already stored by got_exitcode is kept: a command that reported 3 still yields 3,
    // and only the initial -1 becomes 0.
    if (exitcode_ < 0)
        exitcode_ = 0;
    initiate_connection_close();
    logevent(logctx, msg);
    seat->notify_remote_exit();
}

void deferred_abort_callback(void *ctx) {
    auto *ssh = static_cast<SshBackend *>(ctx);
    // Moved into a local so the text lives through the whole ending; it also empties the member,
    // which marks the request as handled.
    sfree_ptr<char> msg = std::move(ssh->deferred_abort_message);
    ssh->sw_abort(msg.get());
}

// Lets the caller return before the stack is freed. The text is copied because the callback runs
// after the caller's string may be gone.
void SshBackend::sw_abort_deferred(const char *msg) {
    if (deferred_abort_message)
        return; // only the first one counts
    deferred_abort_message.reset(dupstr(msg));
    queue_toplevel_callback(deferred_abort_callback, this);
}

// ---------------------------------------------------------------------------
// Flow control

void SshBackend::check_frozen() {
    if (!s)
        return;
    // Reading also stops while far more of our own output waits for the
    // server than channel data ever leaves there (which stops at
    // SSH_MAX_BACKLOG): a server that sends requests needing replies and
    // reads none of them would otherwise grow the reply queue without bound.
    bool should_freeze = logically_frozen || bufchain_size(&in_raw) > SSH_MAX_BACKLOG ||
                         socket_backlog + bufchain_size(&out_raw) > SSH_MAX_REPLY_BACKLOG;
    // The socket is told only about changes, so this may be called after any event that alters a
    // queue size or flag.
    if (should_freeze == frozen)
        return;
    frozen = should_freeze;
    sk_set_frozen(s.get(), frozen);
    // Bytes may have been left in in_raw while reading was stopped, and with no new arrival
    // nothing else would wake the framer.
    if (!frozen && bpp)
        queue_idempotent_callback(&bpp->ic_in_raw);
}

// Counts requests instead of keeping a flag, so several channels can ask independently. After two
// calls with +1 the count is 2; one -1 leaves 1 and reading stays stopped, and the next -1 reaches
// 0 and resumes it. The count is held at zero from below.
void SshBackend::throttle_conn(int adjust) {
    int old = conn_throttle_count;
    conn_throttle_count += adjust;
    if (conn_throttle_count < 0)
        conn_throttle_count = 0;
    if (old == 0 && conn_throttle_count != 0) {
        logically_frozen = true;
    } else if (old != 0 && conn_throttle_count == 0) {
        logically_frozen = false;
        // Input that arrived meanwhile was not handed on: do it now.
        if (bpp)
            queue_idempotent_callback(&bpp->ic_in_raw);
    }
    check_frozen();
}

void SshBackend::throttle_all(bool enable, size_t bufsize) {
    // A repeat of the current state changes nothing, so the channels are told once per switch and
    // overall_bufsize keeps the value from that switch.
    if (enable == throttled_all)
        return;
    throttled_all = enable;
    overall_bufsize = bufsize;
    if (cl)
        cl->throttle_all_channels(enable);
}

// The callback for out_raw. While send_out_raw returns false the socket stays open even if a close
// is pending; sent() queues this callback again once the backlog has dropped.
void SshBackend::output_raw_data() {
    bool all_sent = send_out_raw();
    // Writing has changed both out_raw and socket_backlog, so the freeze is reconsidered even if
    // not everything went out.
    check_frozen();
    if (!all_sent)
        return;
    if (pending_close) {
        s.reset();
        seat->notify_remote_disconnect();
    }
}

bool SshBackend::send_out_raw() {
    if (!s)
        return false;
    // Writes one contiguous block at a time. The block that pushes the backlog over the limit has
    // already been handed over and consumed; only the blocks after it wait in out_raw.
    while (bufchain_size(&out_raw) > 0) {
        ptrlen data = bufchain_prefix(&out_raw);
        if (logctx)
            log_packet(logctx, PKT_OUTGOING, -1, nullptr, data.ptr, data.len, 0, nullptr,
                       nullptr, 0, nullptr);
        size_t backlog = sk_write(s.get(), data.ptr, data.len);
        bufchain_consume(&out_raw, data.len);
        socket_backlog = backlog;
        if (backlog > SSH_MAX_BACKLOG) {
            throttle_all(true, backlog);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Plug

void SshBackend::log(Socket *sock, PlugLogType type, SocketAddress *addr, int port,
                     const char *msg, int code) {
    if (!attempting_connshare)
        backend_socket_log(seat, logctx, sock, type, addr, port, msg, code, conf.get(),
                           session_started);
}

// Only abnormal closes end the session here. After a normal close in_raw may still hold unread
// bytes, so the framer is merely told that no more will follow and is scheduled to deal with the
// rest.
void SshBackend::closing(PlugCloseType type, const char *msg) {
    if (type == PLUGCLOSE_USER_ABORT) {
        ssh_user_close(this, "%s", msg ? msg : "");
    } else if (type != PLUGCLOSE_NORMAL) {
        ssh_remote_error(this, "%s", msg ? msg : "");
    } else if (bpp) {
        bpp->input_eof = true;
        queue_idempotent_callback(&bpp->ic_in_raw);
    }
}

void SshBackend::receive(int, const char *data, size_t len) {
    // Appends first, since received_in_queue expects the bytes to be in in_raw already; a socket
    // that fills receive_queue() directly calls that method alone.
    bufchain_add(&in_raw, data, len);
    received_in_queue(data, len);
}

// The socket has put `len` more bytes (also at `data`) into in_raw.
void SshBackend::received_in_queue(const char *data, size_t len) {
    if (logctx)
        log_packet(logctx, PKT_INCOMING, -1, nullptr, data, len, 0, nullptr, nullptr, 0,
                   nullptr);
    // While logically frozen the bytes just wait in in_raw; throttle_conn schedules the framer
    // when the last request to stop is withdrawn.
    if (!logically_frozen && bpp)
        queue_idempotent_callback(&bpp->ic_in_raw);
    check_frozen();
}

void SshBackend::sent(size_t bufsize) {
    socket_backlog = bufsize;
    check_frozen();
    // The limit itself counts as still full here, while send_out_raw throttles only above it, so a
    // backlog of exactly SSH_MAX_BACKLOG changes neither state.
    if (bufsize < SSH_MAX_BACKLOG) {
        throttle_all(false, bufsize);
        // Resumes a write loop that stopped early, and also lets a pending close complete.
        queue_idempotent_callback(&ic_out_raw);
        seat->sent(sendbuffer());
    }
}

// ---------------------------------------------------------------------------
// Backend

SshBackend::~SshBackend() {
    // Runs while the seat still exists, because it may report the disconnect to it.
    shutdown();
    if (is_tempseat(seat))
        tempseat_free(seat);
    ssh_gss_state_free(&gss_state);
    // Comes after shutdown, so callbacks queued during the teardown are removed too; one left
    // behind would run with a dangling pointer.
    delete_callbacks_for_context(this);
    if (need_random_unref)
        random_unref();
}

void SshBackend::reconfig(Conf *newconf) {
    // Needs the old and the new settings side by side, so it must run before conf is replaced
    // below.
    if (pinger)
        pinger_reconfig(pinger.get(), conf.get(), newconf);
    if (base_layer)
        base_layer->reconfigure(newconf);
    conf.reset(conf_copy(newconf));
    pls.omit_data = conf_get_bool(conf.get(), CONF_SSHLogOmitData);
}

void SshBackend::send(const char *buf, size_t len) {
    if (!s)
        return;
    // Before the version exchange is over there is no connection layer to notify; the bytes wait
    // here and the layer finds them once it is built.
    bufchain_add(&user_input, buf, len);
    if (cl)
        cl->got_user_input();
}

size_t SshBackend::sendbuffer() {
    if (!s || !cl)
        return 0;
    // Adds up the input not yet taken by a channel, the data queued in the layers and, while
    // throttled, the socket backlog. With 100, 200 and 40000 bytes the result is 40300, or 300
    // when not throttled.
    size_t n = cl->stdin_backlog() + (base_layer ? base_layer->queued_data_size() : 0);
    if (throttled_all)
        n += overall_bufsize;
    return n;
}

void SshBackend::size(int width, int height) {
    // Remembered even without a connection layer; got_ssh_version passes the size on when there is
    // one.
    term_width = width;
    term_height = height;
    if (cl)
        cl->terminal_size(width, height);
}

void add_special(void *ctx, const char *text, SessionSpecialCode code, int arg) {
    auto *ssh = static_cast<SshBackend *>(ctx);
    ssh->special_names.emplace_back(text ? text : "");
    // The name stays null for now: adding further strings can reallocate special_names and would
    // invalidate pointers taken here.
    ssh->specials.push_back({nullptr, code, arg});
}

// Rebuilds the list on each call, so a pointer returned earlier is no longer valid afterwards.
// Null means the stack offers no commands.
const SessionSpecial *SshBackend::get_specials() {
    specials.clear();
    special_names.clear();
    if (!base_layer || !base_layer->get_specials(add_special, this)) {
        specials.clear();
        return nullptr;
    }
    // All names are collected, so pointers into them now stay put until the next call. The closing
    // entry is added after this loop because it has no matching string.
    for (size_t i = 0; i < specials.size(); i++)
        specials[i].name = special_names[i].empty() && specials[i].code >= SPECIAL_SEP
                               ? nullptr
                               : special_names[i].c_str();
    specials.push_back({nullptr, SPECIAL_EXITMENU, 0});
    return specials.data();
}

int SshBackend::exitcode() {
    // Still running: the socket is open and either the version exchange is not finished or the
    // stack exists. Once an ending has freed the stack, the status counts even if the socket is
    // still flushing.
    if (s && (!session_started || base_layer))
        return -1;
    return exitcode_ < 0 ? INT_MAX : exitcode_;
}

void SshBackend::got_ssh_version(int major_version) {
    // From here on a missing base_layer means the session is over, which is how ending_may_run and
    // exitcode() read it.
    session_started = true;
    // Asked of the version framer while it is still in place, and needed before attach_framer and
    // setup_layer copy the flags.
    remote_bugs = ssh_verstring_get_bugs(bpp.get());
    // The version framer is running this; it goes once the new stack is up.
    bpp_ptr old_bpp = std::move(bpp);
    // Copied because the strings are obtained from the old framer, which is destroyed at the end
    // of this method.
    if (const char *r = ssh_verstring_get_remote(old_bpp.get()))
        remote_vstring = r;
    if (const char *l = ssh_verstring_get_local(old_bpp.get()))
        local_vstring = l;

    if (major_version == 1) {
        attach_framer(ssh1_bpp_new(logctx));
        // The stack is built from the top down: the connection layer comes first and fills in cl,
        // then the login layer receives it as its successor.
        SshLayer *connection = ssh1_connection_new(this, conf.get(), &user_input, &cl);
        setup_layer(connection);
        base_layer = ssh1_login_new(conf.get(), savedhost.get(), savedport, connection);
    } else if (bare_connection) {
        // The connection layer runs straight on the bare framer.
        attach_framer(ssh2_bare_bpp_new(logctx));
        base_layer = ssh2_connection_new(this, connshare.get(), false, conf.get(),
                                         remote_vstring.c_str(), &user_input, &cl);
    } else {
        // One channel only (SFTP mode) unless the connection is shared.
        bool simple = conf_get_bool(conf.get(), CONF_SimpleSession) && !connshare;
        attach_framer(ssh2_bpp_new(logctx, &stats, false));
        // What the server sends arrives encrypted (or, before the keys,
        // is key exchange in the clear): the raw input queue holds nothing
        // a wipe would protect. The bare framer's input stays wiped.
        in_raw.wipe = false;
        ssh_gss_choose_library(&gss_state, conf.get(), logctx);
        SshLayer *connection_layer = ssh2_connection_new(this, connshare.get(), simple,
                                                         conf.get(), remote_vstring.c_str(),
                                                         &user_input, &cl);
        setup_layer(connection_layer);
        SshLayer *userauth_layer = nullptr;
        // Without authentication the transport layer gets the connection layer directly as its
        // successor.
        if (!conf_get_bool(conf.get(), CONF_SshNoAuth)) {
            sfree_ptr<char> username = get_remote_username(conf.get());
            userauth_layer = ssh2_userauth_new(
                connection_layer, savedhost.get(), savedport, fullhostname.get(),
                conf_get_filename(conf.get(), CONF_PublicKeyFile),
                conf_get_filename(conf.get(), CONF_DetachedCertificate),
                conf_get_bool(conf.get(), CONF_SshBanner), conf_get_bool(conf.get(), CONF_TryAgent),
                conf_get_bool(conf.get(), CONF_SshNoTrivialAuth), username.get(),
                conf_get_bool(conf.get(), CONF_ChangeUsername),
                conf_get_bool(conf.get(), CONF_AuthKI), conf_get_bool(conf.get(), CONF_AuthGSSAPI),
                conf_get_bool(conf.get(), CONF_AuthGSSAPIKEX),
                conf_get_bool(conf.get(), CONF_GssapiFwd), &gss_state,
                conf_get_str(conf.get(), CONF_AuthPlugin));
            setup_layer(userauth_layer);
        }
        base_layer = ssh2_transport_new(conf.get(), savedhost.get(), savedport, fullhostname.get(),
                                        local_vstring.c_str(), remote_vstring.c_str(), &gss_state,
                                        &stats, userauth_layer ? userauth_layer : connection_layer,
                                        nullptr);
        // The transport layer could only be built after its successor, so the link back to it is
        // added afterwards.
        if (userauth_layer)
            ssh2_userauth_set_transport_layer(userauth_layer, base_layer);
    }
    setup_layer(base_layer);
    // Gives the layer the address of our pointer to it, not just its value, so base_layer can be
    // updated through it.
    base_layer->selfptr = &base_layer;
    ssh_ppl_setup_queues(base_layer, &bpp->in_pq, &bpp->out_pq);

    seat->update_specials_menu();
    pinger.reset(pinger_new(conf.get(), this));
    // The peer may have sent more than its version line; those bytes are already in in_raw and
    // would otherwise wait for the next arrival.
    queue_idempotent_callback(&bpp->ic_in_raw);
    base_layer->process_queue();
    // Comes after process_queue, and cl is tested because an ending raised in there would have
    // nulled it.
    if (cl)
        cl->terminal_size(term_width, term_height);
    old_bpp.reset();
}

// The names under which host keys are stored and checked.
void saved_host_and_port(Conf *conf, const char *host, int port, sfree_ptr<char> *savedhost,
                         int *savedport) {
    const char *loghost = conf_get_str(conf, CONF_LogHost);
    // A configured log host replaces both the name and the port, so the port argument is then
    // ignored. "example.org:2222" gives example.org and 2222, while plain "example.org" gives port
    // 22.
    if (*loghost) {
        std::string tmphost = loghost;
        *savedport = 22;
        // One colon outside brackets separates a port; two or more mean
        // an unbracketed IPv6 address.
        char *colon = host_strrchr(tmphost.data(), ':');
        // The last colon is also the first only if there is exactly one. In "::1" they differ, so
        // the text is kept whole and the port stays 22.
        if (colon && colon == host_strchr(tmphost.data(), ':')) {
            *colon++ = '\0';
            // A trailing colon with nothing after it, as in "example.org:", leaves the port at 22.
            if (*colon)
                *savedport = atoi(colon);
        }
        *savedhost = host_strduptrim(tmphost.c_str());
    } else {
        *savedhost = host_strduptrim(host);
        *savedport = port < 0 ? 22 : port;
    }
}

// Returns null on success, with the object now owned through *backend_handle, or an error text
// owned by the caller, with the handle set to null and the object destroyed.
sfree_ptr<char> ssh_init(const BackendVtable *vt, Seat *seat, Backend **backend_handle,
                         LogState *logctx, Conf *conf, const char *host, int port,
                         sfree_ptr<char> *realhost, bool nodelay, bool keepalive) {
    // Held here until the connection is under way; a failure frees it.
    auto owner = std::make_unique<SshBackend>(vt, seat, logctx);
    SshBackend *ssh = owner.get();
    *backend_handle = ssh;
    ssh->conf.reset(conf_copy(conf));
    ssh->pls.omit_data = conf_get_bool(conf, CONF_SSHLogOmitData);
    ssh->ic_out_raw = {out_raw_callback, ssh, false};
    // Appending to out_raw schedules ic_out_raw by itself, so framers only add bytes and need not
    // ask for a write.
    bufchain_set_callback_inner(&ssh->out_raw, &ssh->ic_out_raw, queue_idempotent_callback);
    ssh->term_width = conf_get_int(conf, CONF_TermWidth);
    ssh->term_height = conf_get_int(conf, CONF_TermHeight);
    ssh->bare_connection = vt->protocol == PROT_SSHCONN;

    saved_host_and_port(conf, host, port, &ssh->savedhost, &ssh->savedport);
    const char *savedhost = ssh->savedhost.get();
    ssh->description_text = default_description(vt, savedhost, ssh->savedport);

    random_ref();
    // Tells the destructor to balance random_ref, on the failure paths as well.
    ssh->need_random_unref = true;

    // A shared connection to the same target, or the offer of this one.
    ssh->attempting_connshare = true;
    Socket *shared = ssh_connection_sharing_init(savedhost, ssh->savedport, ssh->conf.get(),
                                                 logctx, ssh, &ssh->connshare);
    ssh->attempting_connshare = false;
    if (ssh->connshare)
        ssh_connshare_provide_connlayer(ssh->connshare.get(), nullptr);
    if (shared) {
        // A downstream speaks the bare connection protocol to the upstream.
        ssh->s.reset(shared);
        ssh->bare_connection = true;
        ssh->version = 2;
        if (seat->verbose() || seat->interactive()) {
            static const char msg[] = "Reusing a shared connection to this server.\r\n";
            seat_stderr(seat, msg, sizeof(msg) - 1);
        }
        ssh->attach_framer(ssh_verstring_new(ssh->conf.get(), logctx, true, "2.0", ssh, false,
                                             "Zarvo"));
        queue_idempotent_callback(&ssh->bpp->ic_in_raw);
        const char *loghost = conf_get_str(conf, CONF_LogHost);
        // No name lookup takes place on this path, so there is no canonical name and the given
        // host is reported.
        realhost->reset(dupstr(*loghost ? loghost : host));
        owner.release(); // the caller's backend now
        return nullptr;
    }

    SocketAddress *addr = name_lookup(host, port, &ssh->fullhostname, ssh->conf.get(),
                                      conf_get_int(conf, CONF_AddressFamily), logctx,
                                      "SSH connection");
    const char *canonical = ssh->fullhostname.get();
    if (const char *err = sk_addr_error(addr)) {
        // Copied before the address that supplied it is freed.
        sfree_ptr<char> ret(dupstr(err));
        sk_addr_free(addr);
        *backend_handle = nullptr;
        return ret;
    }
    ssh->s.reset(new_main_connection(addr, canonical, port, false, true, nodelay, keepalive,
                                     ssh, ssh->conf.get(), ssh, logctx));
    if (const char *err = sk_socket_error(ssh->s.get())) {
        sfree_ptr<char> ret(dupstr(err));
        // Reset before owner destroys the object: shutdown() then finds no socket and does not
        // report the disconnect a second time.
        ssh->s.reset();
        seat->notify_remote_exit();
        seat->notify_remote_disconnect();
        *backend_handle = nullptr;
        return ret;
    }

    const char *claim;
    if (conf_get_int(conf, CONF_SshProt) == 0 && !ssh->bare_connection) {
        claim = "1.5";
        ssh->version = 1;
    } else {
        claim = "2.0";
        ssh->version = 2;
    }
    ssh->attach_framer(ssh_verstring_new(ssh->conf.get(), logctx, ssh->bare_connection, claim,
                                         ssh, false, "Zarvo"));
    // Schedules the framer's first run without waiting for input, and outside this function, which
    // still has to hand over the object.
    queue_idempotent_callback(&ssh->bpp->ic_in_raw);

    const char *loghost = conf_get_str(conf, CONF_LogHost);
    realhost->reset(dupstr(*loghost ? loghost : canonical));
    owner.release(); // the caller's backend now
    return nullptr;
}

// Uses the same name and port normalisation as ssh_init, so both look for a shared connection
// under the same key.
bool ssh_test_for_upstream(const char *host, int port, Conf *conf) {
    sfree_ptr<char> savedhost;
    int savedport;
    random_ref(); // a first use creates the salt
    saved_host_and_port(conf, host, port, &savedhost, &savedport);
    bool ret = ssh_share_test_for_upstream(savedhost.get(), savedport, conf);
    random_unref();
    return ret;
}

} // namespace

const BackendVtable ssh_backend = {
    ssh_init, ssh_test_for_upstream, "ssh", "SSH", "SSH", PROT_SSH, 22,
    BACKEND_CAN_TUNNEL | BACKEND_NOTIFIES_SESSION_START, 0, 0,
};

// Runs the same functions as ssh_backend; ssh_init tells them apart by the protocol field, and
// PROT_SSHCONN makes it choose the bare framer.
const BackendVtable sshconn_backend = {
    ssh_init, ssh_test_for_upstream, "ssh-connection", "Bare ssh-connection",
    "bare ssh-connection", PROT_SSHCONN, 0,
    BACKEND_CAN_TUNNEL | BACKEND_NOTIFIES_SESSION_START, 0, 0,
};

// Makes the file-local function available to other code, so host keys are looked up under the same
// names as here.
void ssh_saved_host_and_port(Conf *conf, const char *host, int port,
                             sfree_ptr<char> *savedhost, int *savedport) {
    saved_host_and_port(conf, host, port, savedhost, savedport);
}
