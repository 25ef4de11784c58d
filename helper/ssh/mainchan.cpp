// The main channel: a session channel (or, for a jump host, a direct TCP
// channel) whose requests start the user's shell or command, whose data is
// the terminal's, and whose exit status becomes the backend's exit code.
#include "ssh/mainchan.h"

#include <cstring>
#include <string>

#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/stripctrl.h"
#include "ssh/x11fwd.h"

namespace {

// Starts the main channel and sees it through to its end. mainchan_new opens it; when the open is
// confirmed, open_confirmation sends the session's requests in a row without waiting, and
// request_response matches the replies to them by order alone. A successful shell or command, or
// the confirmation itself for direct TCP, leads to make_ready, which lets keyboard input through
// and releases an EOF that was held back. After that, output goes to the seat, and an exit status
// or signal from the server sets the exit code. The flags ready and eof_sent decide when the
// user's input may flow.
enum class MainChanType { SESSION, DIRECT_TCP };

// Signal names of the specials 17-29, in code order, with the numbers
// whose 128-plus is the exit code of a death by that signal (the user
// signals as the BSD family numbers them, so that the exit codes are the
// same whatever the server's platform).
struct SignalInfo {
    SessionSpecialCode code;
    // The name without its SIG prefix: it is sent to the server in this form and compared with
    // what the server reports. The logs add the prefix.
    const char *name;
    // Serves only to compute the exit code; signals are sent by name.
    int number;
    const char *label;
};
// Row order is menu order, so a row inserted among the first five would push SIGHUP down into the
// submenu.
constexpr SignalInfo signal_table[] = {
    {SPECIAL_SIGINT, "INT", 2, "SIGINT (Interrupt)"},
    {SPECIAL_SIGTERM, "TERM", 15, "SIGTERM (Terminate)"},
    {SPECIAL_SIGKILL, "KILL", 9, "SIGKILL (Kill)"},
    {SPECIAL_SIGQUIT, "QUIT", 3, "SIGQUIT (Quit)"},
    {SPECIAL_SIGHUP, "HUP", 1, "SIGHUP (Hangup)"},
    {SPECIAL_SIGABRT, "ABRT", 6, "SIGABRT"},
    {SPECIAL_SIGALRM, "ALRM", 14, "SIGALRM"},
    {SPECIAL_SIGFPE, "FPE", 8, "SIGFPE"},
    {SPECIAL_SIGILL, "ILL", 4, "SIGILL"},
    {SPECIAL_SIGPIPE, "PIPE", 13, "SIGPIPE"},
    {SPECIAL_SIGSEGV, "SEGV", 11, "SIGSEGV"},
    {SPECIAL_SIGUSR1, "USR1", 30, "SIGUSR1"},
    {SPECIAL_SIGUSR2, "USR2", 31, "SIGUSR2"},
};
// The first five sit in the menu itself, the rest in its submenu.
constexpr int TOP_LEVEL_SIGNALS = 5;

// The exit code of a death by signal; 128 for one we do not know, and
// for numbers no signal has.
int exit_code_for_signal_number(long signum) {
    // TERM, 15, gives 143 and USR1, 30, gives 158. The ends of the range, 0 and 127, give 128 and
    // 255; -1 or 200 gives plain 128. The range is tested before the cast, so a large long is not
    // cut down to a wrong int.
    return signum >= 0 && signum <= 127 ? 128 + int(signum) : 128;
}

} // namespace

// The object is the Channel that receives the connection layer's callbacks. Only conf is its own;
// sc, ppl and cl are plain pointers that it uses but does not free.
struct mainchan final : Channel {
    ConnChannel *sc = nullptr;
    conf_ptr conf;
    SshLayer *ppl;
    ConnLayer *cl;
    MainChanType type = MainChanType::SESSION;
    bool is_simple = false;
    // Each flag is set when its request goes out and cleared when the reply comes, so together
    // they record which replies are still due.
    bool req_x11 = false, req_agent = false, req_pty = false;
    bool req_cmd_primary = false, req_cmd_fallback = false;
    // Variables sent, answered and refused. Replies are still due while n_env_replies is below
    // n_req_env.
    unsigned n_req_env = 0, n_env_replies = 0, n_env_fails = 0;
    // eof_pending remembers an EOF the user asked for before the session was ready. eof_sent is
    // never cleared, which keeps a second EOF from being written.
    bool eof_pending = false, eof_sent = false;
    bool got_pty = false;
    bool ready = false;
    // The latest known size. A resize before the channel is confirmed is stored here and so
    // reaches the pty request.
    int term_width, term_height;

    mainchan(SshLayer *p, ConnLayer *c, int w, int h) : ppl(p), cl(c), term_width(w), term_height(h) {}

    void open_confirmation() override;
    void open_failure(const char *errtext) override;
    size_t send(bool is_stderr, const void *buf, size_t len) override;
    void send_eof() override;
    void set_input_wanted(bool wanted) override;
    sfree_ptr<char> log_close_msg() override {
        return sfree_ptr<char>(dupstr("Main session channel closed"));
    }
    bool rcvd_exit_status(int status) override;
    bool rcvd_exit_signal(ptrlen signame, bool core_dumped, ptrlen msg) override;
    bool rcvd_exit_signal_numeric(int signum, bool core_dumped, ptrlen msg) override;
    void request_response(bool success) override;

    void make_ready();
    void try_fallback_command();
    void send_eof_once();
    void log_exit_signal(const char *signame_text, bool core_dumped, ptrlen msg);
    LogState *logctx() { return ppl->logctx; }
};

// *sc_out is cleared before the early return, so a caller that gets no main channel gets no
// ConnChannel either. A non-empty direct TCP host selects the channel type.
mainchan *mainchan_new(SshLayer *ppl, ConnLayer *cl, Conf *conf, int term_width,
                       int term_height, bool is_simple, ConnChannel **sc_out) {
    *sc_out = nullptr;
    if (conf_get_bool(conf, CONF_SshNoShell))
        return nullptr; // the connection is kept for its forwardings only
    auto *mc = new mainchan(ppl, cl, term_width, term_height);
    // A private copy, because it is read again when replies arrive: the n-th environment key must
    // still be the n-th one sent.
    mc->conf.reset(conf_copy(conf));
    mc->is_simple = is_simple;
    const char *host = conf_get_str(mc->conf.get(), CONF_DirectTcpHost);
    if (*host) {
        mc->type = MainChanType::DIRECT_TCP;
        mc->sc = cl->lportfwd_open(host, conf_get_int(mc->conf.get(), CONF_DirectTcpPort),
                                   "main channel", nullptr, mc);
    } else {
        mc->type = MainChanType::SESSION;
        mc->sc = cl->session_open(mc);
    }
    *sc_out = mc->sc;
    return mc;
}

// The header only declares mainchan, so other files cannot see that it derives from Channel; the
// conversion has to be made here.
Channel *mainchan_channel(mainchan *mc) { return mc; }

void mainchan::open_confirmation() {
    ppl->seat->update_specials_menu();
    logevent(logctx(), "Opened main channel");
    ppl->seat->notify_session_started();
    if (is_simple)
        sc->hint_channel_is_simple();

    // There is no pty or shell to ask for and so no reply to wait for: the channel is ready at
    // once. Echo and line editing are done locally, as there is no pty to do them.
    if (type == MainChanType::DIRECT_TCP) {
        cl->set_ldisc_option(LD_ECHO, true);
        cl->set_ldisc_option(LD_EDIT, true);
        make_ready();
        return;
    }

    if (conf_get_bool(conf.get(), CONF_X11Forward)) {
        std::string x11_setup_err;
        X11Display *disp =
            x11_setup_display(conf_get_str(conf.get(), CONF_X11Display), conf.get(),
                              &x11_setup_err);
        // Without a usable display the session goes on without X11. req_x11 stays false, so no
        // reply is expected for it.
        if (disp) {
            X11FakeAuth *auth =
                cl->add_x11_display(conf_get_int(conf.get(), CONF_X11AuthType), disp);
            sc->request_x11_forwarding(true, auth->protoname, auth->datastring,
                                       disp->screennum, false);
            req_x11 = true;
        } else {
            logeventf(logctx(), "X11 forwarding not enabled: unable to initialise X display: %s",
                      x11_setup_err.c_str());
        }
    }
    if (cl->agent_forwarding_permitted()) {
        sc->request_agent_forwarding(true);
        req_agent = true;
    }
    if (!conf_get_bool(conf.get(), CONF_NoPTY)) {
        sc->request_pty(true, conf.get(), term_width, term_height);
        req_pty = true;
    }
    const char *key = nullptr;
    // key is both cursor and result: null asks for the first entry, each call moves it on, and a
    // null value ends the loop. The order of sending matters, since request_response finds a
    // refused variable by its position.
    while (const char *val = conf_get_str_strs(conf.get(), CONF_Environment, key, &key)) {
        sc->send_env_var(true, key, val);
        n_req_env++;
    }
    if (n_req_env)
        logeventf(logctx(), "Sent %u environment variables", n_req_env);

    const char *cmd = conf_get_str_ambi(conf.get(), CONF_RemoteCommand, nullptr);
    // A false result from start_subsystem is taken to mean that no reply will come, so the
    // fallback is tried at once and req_cmd_primary stays unset. Setting it as well would make the
    // fallback's reply count as the primary's.
    bool retry_cmd_now = false;
    if (conf_get_bool(conf.get(), CONF_RemoteCommandIsSubsystem))
        retry_cmd_now = !sc->start_subsystem(true, cmd);
    else if (*cmd)
        sc->start_command(true, cmd);
    else
        sc->start_shell(true);
    if (retry_cmd_now)
        try_fallback_command();
    else
        req_cmd_primary = true;
}

// Reached when the primary subsystem could not be requested or when the server refused the primary
// command. There is no third attempt: if this one is refused, request_response aborts the
// connection.
void mainchan::try_fallback_command() {
    const char *cmd = conf_get_str_ambi(conf.get(), CONF_RemoteCommandFallback, nullptr);
    if (conf_get_bool(conf.get(), CONF_RemoteCommandFallbackIsSubsystem))
        sc->start_subsystem(true, cmd);
    else
        sc->start_command(true, cmd);
    req_cmd_fallback = true;
}

// A reply does not say what it answers, so the tests below must stand in the order in which
// open_confirmation sends, and each reply settles exactly one request. With agent, pty, two
// variables and a shell, reply 1 is the agent's, 2 the pty's, 3 and 4 the variables' and 5 the
// shell's. A new request needs its place in both methods.
void mainchan::request_response(bool success) {
    if (req_x11) {
        req_x11 = false;
        if (success) {
            logevent(logctx(), "X11 forwarding enabled");
            cl->enable_x_fwd();
        } else {
            logevent(logctx(), "X11 forwarding refused");
        }
        return;
    }
    if (req_agent) {
        req_agent = false;
        logevent(logctx(), success ? "Agent forwarding enabled" : "Agent forwarding refused");
        return;
    }
    if (req_pty) {
        req_pty = false;
        if (success) {
            logevent(logctx(), "Allocated pty");
            got_pty = true;
        } else {
            logevent(logctx(), "Server refused to allocate pty");
            ssh_ppl_user_output_string(ppl, "Server refused to allocate pty\r\n");
            // A refused pty does not end the session. Echo and line editing, which the pty would
            // have done, are switched on locally instead.
            cl->set_ldisc_option(LD_ECHO, true);
            cl->set_ldisc_option(LD_EDIT, true);
        }
        return;
    }
    if (n_env_replies < n_req_env) {
        // Replies come in sending order, so the count so far is the index of the variable this one
        // answers: the third reply has j = 2.
        unsigned j = n_env_replies++;
        if (!success) {
            const char *var = conf_get_str_nthstrkey(conf.get(), CONF_Environment, int(j));
            logeventf(logctx(), "Server refused to set environment variable %s",
                      var ? var : "");
            n_env_fails++;
        }
        // The summary waits for the last reply. With three variables sent, no refusal gives the
        // first message, three give the second, and one or two give the last.
        if (n_env_replies == n_req_env) {
            if (n_env_fails == 0) {
                logevent(logctx(), "All environment variables successfully set");
            } else if (n_env_fails == n_req_env) {
                logevent(logctx(), "All environment variables refused");
                ssh_ppl_user_output_string(
                    ppl, "Server refused to set environment variables\r\n");
            } else {
                ssh_ppl_user_output_string(
                    ppl, "Server refused to set all environment variables\r\n");
            }
        }
        return;
    }
    // A refusal leads to the fallback only if one is configured; otherwise the connection is
    // aborted, as there is nothing left to run.
    if (req_cmd_primary) {
        req_cmd_primary = false;
        if (success) {
            logevent(logctx(), "Started a shell/command");
            make_ready();
        } else if (*conf_get_str_ambi(conf.get(), CONF_RemoteCommandFallback, nullptr)) {
            logevent(logctx(), "Primary command failed; attempting fallback");
            try_fallback_command();
        } else {
            ssh_sw_abort_deferred(ppl->ssh, "Server refused to start a shell/command");
        }
        return;
    }
    if (req_cmd_fallback) {
        req_cmd_fallback = false;
        if (success) {
            logevent(logctx(), "Started a shell/command");
            make_ready();
        } else {
            ssh_sw_abort_deferred(ppl->ssh, "Server refused to start a shell/command");
        }
        return;
    }
}

void mainchan::make_ready() {
    ready = true;
    cl->set_wants_user_input(true);
    // Keyboard input typed before now goes first.
    cl->got_user_input();
    // An EOF requested early goes out only after the input above, because text written behind it
    // would break the rule that EOF comes last.
    if (eof_pending)
        send_eof_once();
    ssh_ldisc_update(ppl->ssh);
    queue_idempotent_callback(&ppl->ic_process_queue);
}

// The user's own EOF, from the specials menu or held back until the start. Unlike send_eof it asks
// no one's consent.
void mainchan::send_eof_once() {
    if (eof_sent)
        return;
    sc->write_eof();
    eof_sent = true;
    // Nothing may be written after EOF.
    cl->set_wants_user_input(false);
}

void mainchan::open_failure(const char *errtext) {
    ssh_sw_abort_deferred(ppl->ssh, "Server refused to open main channel: %s", errtext);
}

size_t mainchan::send(bool is_stderr, const void *buf, size_t len) {
    return seat_output(ppl->seat, is_stderr ? SEAT_OUTPUT_STDERR : SEAT_OUTPUT_STDOUT, buf, len);
}

// The server has finished sending. The seat is told, and our side is closed too if the seat agrees
// or there is a pty. The seat's call stands first in the || so that it is told even when got_pty
// alone would decide.
void mainchan::send_eof() {
    if (!eof_sent && (ppl->seat->eof() || got_pty)) {
        sc->write_eof();
        logevent(logctx(), "Sent EOF message");
        eof_sent = true;
        cl->set_wants_user_input(false);
    }
}

void mainchan::set_input_wanted(bool wanted) {
    // Input flows only once the session is ready and until EOF is sent;
    // when it may flow again, what waited meanwhile goes at once.
    bool flow = wanted && ready && !eof_sent;
    cl->set_wants_user_input(flow);
    if (flow)
        cl->got_user_input();
}

bool mainchan::rcvd_exit_status(int status) {
    ssh_got_exitcode(ppl->ssh, status);
    logeventf(logctx(), "Session sent command exit status %d", status);
    return true;
}

// Gives, for example, "Session exited on signal SIGSEGV (core dumped) (bad address)"; an empty
// message leaves out its parentheses. The message is the server's text, so it passes through
// server_text before it is logged.
void mainchan::log_exit_signal(const char *signame_text, bool core_dumped, ptrlen msg) {
    sfree_ptr<char> clean = server_text(msg);
    logeventf(logctx(), "Session exited on %s%s%s%s%s", signame_text,
              core_dumped ? " (core dumped)" : "", msg.len ? " (" : "", clean.get(),
              msg.len ? ")" : "");
}

// The name must match the table exactly: "TERM" gives 143 and is logged as "signal SIGTERM". A
// name outside the table gives 128 and is logged in quotes as unrecognised.
bool mainchan::rcvd_exit_signal(ptrlen signame, bool core_dumped, ptrlen msg) {
    const SignalInfo *found = nullptr;
    for (const SignalInfo &si : signal_table)
        if (ptrlen_eq_string(signame, si.name))
            found = &si;
    ssh_got_exitcode(ppl->ssh, found ? exit_code_for_signal_number(found->number) : 128);
    sfree_ptr<char> name = server_text(signame);
    std::string text = found ? str_printf("signal SIG%s", name.get())
                             : str_printf("unrecognised signal \"%s\"", name.get());
    log_exit_signal(text.c_str(), core_dumped, msg);
    return true;
}

// The number is used as the server sent it, without the table: 9 gives 137.
bool mainchan::rcvd_exit_signal_numeric(int signum, bool core_dumped, ptrlen msg) {
    ssh_got_exitcode(ppl->ssh, exit_code_for_signal_number(signum));
    log_exit_signal(str_printf("signal %d", signum).c_str(), core_dumped, msg);
    return true;
}

// SPECIAL_SUBMENU and SPECIAL_EXITMENU bracket the submenu, so they must stay paired. Of the 13
// signals, 5 go before the bracket and 8 inside it.
bool mainchan_get_specials(mainchan *, add_special_fn_t add, void *ctx) {
    add(ctx, "Break", SPECIAL_BREAK, 0);
    for (int i = 0; i < TOP_LEVEL_SIGNALS; i++)
        add(ctx, signal_table[i].label, signal_table[i].code, 0);
    add(ctx, "More signals", SPECIAL_SUBMENU, 0);
    for (size_t i = TOP_LEVEL_SIGNALS; i < sizeof(signal_table) / sizeof(signal_table[0]); i++)
        add(ctx, signal_table[i].label, signal_table[i].code, 0);
    add(ctx, nullptr, SPECIAL_EXITMENU, 0);
    return true;
}

void mainchan_special_cmd(mainchan *mc, SessionSpecialCode code, int) {
    if (code > SPECIAL_SIGUSR2)
        return;
    if (code == SPECIAL_BREAK) {
        mc->sc->send_serial_break(false, 0);
    } else if (code == SPECIAL_EOF) {
        if (!mc->ready)
            mc->eof_pending = true; // goes once the session starts
        else
            mc->send_eof_once();
    } else {
        // A code that is not in the table matches no row, so nothing is sent or logged.
        for (const SignalInfo &si : signal_table)
            if (si.code == code) {
                mc->sc->send_signal(false, si.name);
                logeventf(mc->logctx(), "Sent signal SIG%s", si.name);
            }
    }
}

void mainchan_terminal_size(mainchan *mc, int width, int height) {
    mc->term_width = width;
    mc->term_height = height;
    // While req_pty is set, the request already sent carries the old size, so the change must
    // follow it. Before the request, storing the size is enough; after a refusal there is no
    // terminal to resize.
    if (mc->req_pty || mc->got_pty)
        mc->sc->send_terminal_size_change(width, height);
}
