// The SSH jump host: a second, complete SSH backend in this process, on the
// settings of a saved session, whose main channel (a forwarded TCP
// connection, a command or a subsystem on the jump host) carries the bytes
// of the main connection's socket. Its questions go to the main
// connection's seat while that can be borrowed; its event log becomes
// "proxy" lines of the main connection.
#include "frontend/sshproxy.h"

#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "frontend/session.h"
#include "network/network.h"
#include "network/proxy.h"
#include "runtime/backend.h"
#include "runtime/bufchain.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/settings.h"
#include "runtime/strbuf.h"

namespace {

// Joins two roles in one object: the main connection sees a Socket, the jump backend sees its Seat
// and LogPolicy. Bytes written go straight to the backend, while bytes from it are queued in
// incoming and passed on by deliver() from a top-level callback. Closing is reported by deliver()
// or close_report(), which share closing_reported so the plug hears of it once.
// sshproxy_new_connection() builds settings, log and backend in that order and then borrows the
// client's seat, which goes back at session start, at a closing report or in close(). close() ends
// the object's life.
struct SshProxy final : Socket, Seat, LogPolicy {
    // Set when setup fails, when a question is refused or on a fatal backend error. socket_error()
    // hands out this pointer without a copy, so the text belongs to this object and goes with it
    // in close().
    sfree_ptr<char> error;
    conf_ptr conf;
    std::unique_ptr<LogState, free_with<log_free>> logctx;
    std::unique_ptr<Backend, free_with<backend_free>> backend;
    // Unlike clientseat, this is not cleared by return_seat(), so log file questions still reach
    // the client after the session has started.
    LogPolicy *clientlp = nullptr;
    Seat *clientseat = nullptr;
    Interactor *clientitr = nullptr;
    strbuf_ptr password; // non-moving, wiped when freed
    bool password_used = false;
    ProxyStderrBuf psb;
    Plug *plug_ = nullptr;
    bufchain incoming;
    bool frozen = false, rcvd_eof = false, closing_reported = false, started = false;
    sk_addr_ptr addr;
    int port = 0;

    SshProxy() {
        bufchain_init(&incoming);
        psb_init(&psb);
    }

    // The first error stands; a later one is dropped.
    void set_error(const char *msg) {
        if (!error)
            error.reset(dupstr(msg));
    }
    // Goes through the plug, not through logctx, so it works before any log context exists and the
    // line ends up with the main connection.
    void proxy_log(const char *msg) {
        plug_log(plug_, this, PLUGLOG_PROXY_MSG, nullptr, 0, msg, 0);
    }
    // Clearing clientseat makes repeated calls harmless: the seat is given back once, although
    // session start, close_report() and close() all come through here. From then on the seat
    // methods below take their branch for no client.
    void return_seat() {
        if (clientseat) {
            interactor_return_seat(clientitr);
            clientseat = nullptr;
        }
    }
    void wipe_password() { password.reset(); }

    // Cleared by close(): the plug may close this socket from inside
    // plug_receive, and deliver() must not look at it again then.
    bool *alive_ = nullptr;

    static void deliver_cb(void *ctx) { static_cast<SshProxy *>(ctx)->deliver(); }
    // Hands queued bytes to the plug until the queue is empty or the plug freezes the socket. Each
    // pass takes one contiguous block. With 300 bytes held as blocks of 200 and 100, a plug that
    // freezes during the first leaves 100 queued, and the backend is told 100 at the end.
    void deliver() {
        bool alive = true;
        // The flag lives on this stack frame because the object itself may be gone after
        // plug_receive(). A nested call saves the outer frame's flag and passes a close on to it,
        // so each frame on the way out knows not to touch members.
        bool *outer = alive_;
        alive_ = &alive;
        while (!frozen && bufchain_size(&incoming) > 0) {
            ptrlen block = bufchain_prefix(&incoming);
            // Copied: the plug may freeze the socket while it reads.
            strbuf_ptr copy = strbuf_make();
            put_datapl(copy.get(), block);
            // Consumed before the plug runs, so a nested delivery starts at the following bytes
            // and does not repeat this block.
            bufchain_consume(&incoming, block.len);
            plug_receive(plug_, 0, copy->s, copy->len);
            if (!alive) {
                if (outer)
                    *outer = false;
                return;
            }
        }
        alive_ = outer;
        // End of file waits until the queue has drained and the socket is not frozen, so the plug
        // gets the data that came before it. If frozen, the callback queued by set_frozen(false)
        // comes back here.
        if (!frozen && rcvd_eof && bufchain_size(&incoming) == 0 && !closing_reported) {
            closing_reported = true;
            plug_closing_normal(plug_);
            // The plug may have closed the socket during the report, so no member may be read
            // after it.
            return;
        }
        // Tells the backend how much is still waiting here, the same figure output() returns, so
        // it can resume reading once the backlog falls.
        if (backend)
            backend_unthrottle(backend.get(), bufchain_size(&incoming));
    }

    static void close_report_cb(void *ctx) { static_cast<SshProxy *>(ctx)->close_report(); }
    // Reports the end of the connection whatever caused it. The seat goes back first, since the
    // plug may close and free this object in the calls that follow. A stored error wins over the
    // other outcomes; without one, exit code 0 before the session started counts as the user's own
    // abort.
    void close_report() {
        if (closing_reported)
            return;
        closing_reported = true;
        return_seat();
        if (!started)
            plug_log(plug_, this, PLUGLOG_CONNECT_FAILED, addr.get(), port, error.get(), 0);
        if (error)
            plug_closing(plug_, PLUGCLOSE_ERROR, error.get());
        else if (!started && backend && backend_exitcode(backend.get()) == 0)
            plug_closing(plug_, PLUGCLOSE_USER_ABORT, "User aborted connection setup");
        else
            plug_closing_normal(plug_);
    }
    // Runs from the top level, after the backend has finished the call that announced the
    // disconnect, and asks it again whether it is still connected before anything is reported.
    static void disconnect_check_cb(void *ctx) {
        auto *sp = static_cast<SshProxy *>(ctx);
        if (sp->backend && !backend_connected(sp->backend.get()))
            sp->close_report();
    }

    // The dialog's texts as the error, one per line, and a log line each.
    SeatPromptReply refuse_dialog(SeatDialogText *text, const char *abort_text) {
        // Only paragraph, display, scary heading and batch abort items are kept. Items "Weak
        // cipher\r\n" and "Stopping" become "Weak cipher\nStopping": trailing line ends are
        // trimmed and a newline is put in only when text already precedes it.
        strbuf_ptr owned = strbuf_make();
        strbuf *sb = owned.get();
        for (const SeatDialogTextItem &item : text->items) {
            if (item.type != DTK_PARAGRAPH && item.type != DTK_DISPLAY &&
                item.type != DTK_SCARY_HEADING && item.type != DTK_BATCH_ABORT)
                continue;
            size_t len = item.text.size();
            while (len && (item.text[len - 1] == '\r' || item.text[len - 1] == '\n'))
                len--;
            if (sb->len)
                put_byte(sb, '\n');
            put_data(sb, item.text.data(), len);
        }
        proxy_log(sb->s);
        set_error(sb->s);
        return make_spr_sw_abort_static(abort_text);
    }

    // Socket
    Plug *plug(Plug *newplug) override {
        Plug *old = plug_;
        if (newplug)
            plug_ = newplug;
        return old;
    }
    // Given back by its owner; it goes when close() returns.
    void close() override {
        // Takes ownership of this object, so it is deleted on every way out, but only after the
        // steps below have run in their order.
        std::unique_ptr<SshProxy> self(this);
        if (alive_)
            *alive_ = false;
        return_seat();
        // The backend goes before logctx and conf, because it was created with pointers to both.
        backend.reset();
        // After the backend: its teardown may still queue reports here.
        delete_callbacks_for_context(this);
        logctx.reset();
        conf.reset();
        addr.reset();
        wipe_password();
        bufchain_clear(&incoming);
        error.reset();
    }
    size_t write(const void *data, size_t len) override {
        if (!backend)
            return 0;
        // The return value is the backend's own backlog, so the main connection sees how much the
        // jump connection has yet to send.
        backend_send(backend.get(), static_cast<const char *>(data), len);
        return backend_sendbuffer(backend.get());
    }
    size_t write_oob(const void *data, size_t len) override { return write(data, len); }
    void write_eof() override {
        if (backend)
            backend_special(backend.get(), SPECIAL_EOF, 0);
    }
    void set_frozen(bool f) override {
        frozen = f;
        // Delivery is queued and not run here, so a plug that unfreezes the socket from inside its
        // own code is not called back at once.
        if (!f)
            queue_toplevel_callback(deliver_cb, this);
    }
    const char *socket_error() override { return error.get(); }
    EndpointInfo *endpoint_info(bool) override { return nullptr; }

    // Seat
    size_t output(SeatOutputType type, const void *data, size_t len) override {
        // Standard error of the remote command goes to the log and stays out of the byte stream,
        // where it would corrupt the main connection's protocol. The backlog is returned
        // unchanged.
        if (type == SEAT_OUTPUT_STDERR) {
            log_proxy_stderr(plug_, this, &psb, data, len);
            return bufchain_size(&incoming);
        }
        bufchain_add(&incoming, data, len);
        // The backend is still on the stack here. Delivering directly would let the plug close the
        // socket and destroy the backend in the middle of its own call.
        queue_toplevel_callback(deliver_cb, this);
        return bufchain_size(&incoming);
    }
    bool eof() override {
        rcvd_eof = true;
        queue_toplevel_callback(deliver_cb, this);
        return false;
    }
    void sent(size_t bufsize) override { plug_sent(plug_, bufsize); }
    size_t banner(const void *data, size_t len) override {
        return clientseat ? clientseat->banner(data, len) : 0;
    }
    SeatPromptReply get_userpass_input(prompts_t *p) override {
        // The configured password answers one hidden one-prompt request.
        if (password && !password_used && p->n_prompts == 1 && !p->prompts[0]->echo) {
            prompt_set_result(p->prompts[0], password->s);
            password_used = true;
            wipe_password();
            return SPR_OK;
        }
        if (clientseat)
            return clientseat->get_userpass_input(p);
        const char *msg = "Unable to provide interactive authentication requested by proxy "
                          "SSH connection";
        proxy_log(msg);
        set_error(msg);
        return make_spr_sw_abort_static(
            "Noninteractive SSH proxy cannot perform interactive authentication");
    }
    void notify_session_started() override {
        // Setup questions are over, so the main connection gets its seat back before it is told of
        // success and begins to ask its own.
        return_seat();
        started = true;
        plug_log(plug_, this, PLUGLOG_CONNECT_SUCCESS, addr.get(), port, nullptr, 0);
    }
    void notify_remote_exit() override {}
    void notify_remote_disconnect() override {
        queue_toplevel_callback(disconnect_check_cb, this);
    }
    void connection_fatal(const char *message) override {
        if (error)
            return;
        // The report is queued because the backend is still running this call, and a plug that
        // closes the socket would free it.
        error.reset(dupprintf("fatal error in proxy SSH connection: %s", message));
        queue_toplevel_callback(close_report_cb, this);
    }
    void nonfatal(const char *message) override {
        if (!clientseat)
            return;
        clientseat->nonfatal(str_printf("error in proxy SSH connection: %s", message).c_str());
    }
    void update_specials_menu() override {}
    char *get_ttymode(const char *) override { return nullptr; }
    void set_busy_status(BusyStatus) override {}
    SeatPromptReply confirm_ssh_host_key(const char *host, int port_, const char *keytype,
                                         char *keystr, SeatDialogText *text, HelpCtx helpctx,
                                         seat_reply_fn_t callback, void *ctx) override {
        // The callback and ctx are passed on untouched, so a later answer goes straight to whoever
        // asked and not through this object. Without a seat the key is not accepted.
        if (clientseat)
            return clientseat->confirm_ssh_host_key(host, port_, keytype, keystr, text,
                                                    helpctx, callback, ctx);
        return make_spr_sw_abort_static("Noninteractive SSH proxy cannot confirm host key");
    }
    SeatPromptReply confirm_weak_crypto_primitive(SeatDialogText *text,
                                                  seat_reply_fn_t callback,
                                                  void *ctx) override {
        if (clientseat)
            return clientseat->confirm_weak_crypto_primitive(text, callback, ctx);
        return refuse_dialog(text,
                             "Noninteractive SSH proxy cannot confirm weak crypto primitive");
    }
    SeatPromptReply confirm_weak_cached_hostkey(SeatDialogText *text, seat_reply_fn_t callback,
                                                void *ctx) override {
        if (clientseat)
            return clientseat->confirm_weak_cached_hostkey(text, callback, ctx);
        return refuse_dialog(text,
                             "Noninteractive SSH proxy cannot confirm weak cached host key");
    }
    const SeatPromptDescriptions *prompt_descriptions() override {
        // The descriptions follow the seat in use, so they change to the null seat's once the
        // client's has been returned.
        return clientseat ? clientseat->prompt_descriptions()
                          : nullseat_prompt_descriptions(this);
    }
    bool is_utf8() override { return false; }
    void echoedit_update(bool, bool) override {}
    const char *get_display() override { return nullptr; }
    bool get_windowid(long *) override { return false; }
    bool get_window_pixel_size(int *, int *) override { return false; }
    StripCtrlChars *stripctrl_new(BinarySink *bs_out, SeatInteractionContext sic) override {
        return clientseat ? clientseat->stripctrl_new(bs_out, sic) : nullptr;
    }
    void set_trust_status(bool trusted) override {
        if (clientseat)
            clientseat->set_trust_status(trusted);
    }
    bool can_set_trust_status() override {
        return clientseat && clientseat->can_set_trust_status();
    }
    bool has_mixed_input_stream() override { return false; }
    bool verbose() override { return clientseat && clientseat->verbose(); }
    // True only while the seat is borrowed, so the answer may turn false after the session has
    // started.
    bool interactive() override { return clientseat && clientseat->interactive(); }
    bool get_cursor_position(int *, int *) override { return false; }

    // LogPolicy
    void eventlog(const char *event) override {
        proxy_log(str_printf("proxy: %s", event).c_str());
    }
    int askappend(const char *filename, void (*callback)(void *ctx, int result),
                  void *ctx) override {
        if (clientlp)
            return clientlp->askappend(filename, callback, ctx);
        // With no client policy there is no one to ask, so the result is 0, logging cancelled, and
        // the callback is not used.
        proxy_log(str_printf("Log file \"%s\" already exists; logging cancelled", filename).c_str());
        return 0;
    }
    void logging_error(const char *event) override {
        if (clientlp) {
            clientlp->logging_error(event);
            return;
        }
        proxy_log(str_printf("Logging error: %s", event).c_str());
    }
};

// The jump session's settings, or an owned error text.
char *jump_settings(Conf *mainconf, Conf *conf) {
    const char *name = conf_get_str(mainconf, CONF_ProxyHost);
    // A name that matches no saved session is taken as a host name: "jump.example" with proxy port
    // 22 gives default settings, SSH, that host and port 22. A session that was found keeps its
    // own host and port.
    if (!vn_load_jump_settings(vn_current_frontend(), name, conf)) {
        do_defaults(nullptr, conf);
        conf_set_int(conf, CONF_Protocol, PROT_SSH);
        conf_set_str(conf, CONF_HostName, name);
        conf_set_int(conf, CONF_PortNumber, conf_get_int(mainconf, CONF_ProxyPort));
    } else if (!conf_launchable(conf)) {
        return dupprintf("saved session '%s' is not launchable", name);
    }
    const char *user = conf_get_str(mainconf, CONF_ProxyUsername);
    // A proxy user name in the main settings overrides the saved session's; an empty one leaves
    // that in place.
    if (*user)
        conf_set_str(conf, CONF_UserName, user);
    if (conf_get_int(conf, CONF_Protocol) != PROT_SSH)
        return dupprintf("saved session '%s' is not an SSH session", name);
    // A connection that carries its one channel and nothing else.
    conf_set_bool(conf, CONF_ConnectionSharingUpstream, false);
    conf_set_bool(conf, CONF_X11Forward, false);
    conf_set_bool(conf, CONF_AgentFwd, false);
    // Each pass deletes the first remaining key, so index 0 moves on to the next one until none is
    // left.
    while (const char *key = conf_get_str_nthstrkey(conf, CONF_PortForwardings, 0))
        conf_del_str_str(conf, CONF_PortForwardings, key);
    conf_set_bool(conf, CONF_SimpleSession, true);
    return nullptr;
}

} // namespace

// Returns a socket object even on failure. The caller finds the reason through socket_error(), and
// with no backend set, writes do nothing. The new object takes ownership of addr, while plug,
// mainconf and itr are only borrowed.
Socket *sshproxy_new_connection(SocketAddress *addr, const char *hostname, int port,
                                bool /*privport*/, bool /*oobinline*/, bool nodelay,
                                bool /*keepalive*/, Plug *plug, Conf *mainconf,
                                Interactor *itr) {
    SshProxy *sp = new SshProxy;
    sp->plug_ = plug;
    sp->addr.reset(addr);
    sp->port = port;
    sp->conf.reset(conf_new());
    if (char *err = jump_settings(mainconf, sp->conf.get())) {
        sp->error.reset(err);
        return sp;
    }
    const char *pass = conf_get_str(mainconf, CONF_ProxyPassword);
    if (*pass) {
        sp->password = strbuf_make_nm();
        put_data(sp->password.get(), pass, strlen(pass));
    }

    int method = conf_get_int(mainconf, CONF_ProxyMethod);
    if (method == PROXY_SSH_TCPIP) {
        // The target is passed as the host name string and not as addr, and the backend opens its
        // main channel to it in place of a shell.
        conf_set_str(sp->conf.get(), CONF_DirectTcpHost, hostname);
        conf_set_int(sp->conf.get(), CONF_DirectTcpPort, port);
    } else {
        // "%user" and "%pass" expand to nothing here.
        Conf *blank = conf_copy(mainconf);
        conf_set_str(blank, CONF_ProxyUsername, "");
        conf_set_str(blank, CONF_ProxyPassword, "");
        unsigned flags = 0;
        secret_str cmd = format_connection_setup_command(
            conf_get_str(mainconf, CONF_ProxyTelnetCommand), addr, port, blank, &flags);
        conf_free(blank);
        conf_set_str(sp->conf.get(), CONF_RemoteCommand, cmd.get());
        // Both remaining kinds use the same expanded text; this flag alone decides whether it is
        // run as a command or requested as a subsystem.
        conf_set_bool(sp->conf.get(), CONF_RemoteCommandIsSubsystem, method == PROXY_SSH_SUBSYSTEM);
        // A terminal on the far side could echo or translate bytes, and the channel has to carry
        // them unchanged. The next line undoes a saved session's "no shell" setting, which would
        // leave no main channel.
        conf_set_bool(sp->conf.get(), CONF_NoPTY, true);
        conf_set_bool(sp->conf.get(), CONF_SshNoShell, false);
    }

    prepare_session(sp->conf.get());
    // Must come before the backend's init, which is given this log context. Events logged from
    // here on already reach the plug through eventlog().
    sp->logctx.reset(log_init(sp, sp->conf.get()));
    const BackendVtable *vt = backend_vt_from_proto(PROT_SSH);
    char *realhost = nullptr;
    Backend *backend = nullptr;
    sfree_ptr<char> err(vt ? vt->init(vt, sp, &backend, sp->logctx.get(), sp->conf.get(),
                                      conf_get_str(sp->conf.get(), CONF_HostName),
                                      conf_get_int(sp->conf.get(), CONF_PortNumber), &realhost,
                                      nodelay, conf_get_bool(sp->conf.get(), CONF_TCPKeepalives))
                           : dupstr("no SSH backend in this program"));
    sfree_ptr<char> unused_realhost(realhost);
    if (err) {
        sp->error.reset(dupprintf("unable to open SSH proxy connection: %s", err.get()));
        return sp;
    }
    sp->backend.reset(backend);
    // Done only after a successful init, so a failed setup never holds the client's seat. Without
    // an interactor the three client pointers stay null and questions get the noninteractive
    // answers.
    if (itr) {
        if (Interactor *jump = dynamic_cast<Interactor *>(sp->backend.get()))
            jump->parent = itr;
        sp->clientitr = itr;
        sp->clientlp = itr->logpolicy();
        sp->clientseat = interactor_borrow_seat(itr);
    }
    return sp;
}
