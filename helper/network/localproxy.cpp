// Local commands: the local-command proxy, the pre-connect command and
// authentication plugins would all run a program on this machine. This
// build starts none of them; every path ends in the same refusal, and the
// user sees the command (password hidden) in the event log first.
#include <cstring>
#include <string>

#include "network/proxy.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"

// Answers requests to run a local command with one shared refusal, delivered as an error socket, a
// returned string or a plug_closing call. A proxy connection gets a deferred socket backed by an
// opener, which a top-level callback starts. The opener asks the seat for a missing username or
// password, logs the command and closes the plug with the refusal. The main connection entry point
// checks the port and the pre-connect command first, and hands over to new_connection when neither
// stops it.
const char *const local_commands_refused =
    "Local commands are not supported in this build of Vendrel";

Socket *platform_start_subprocess(const char *, Plug *plug, const char *, subproc_waiter **) {
    return new_error_socket_fmt(plug, "%s", local_commands_refused);
}

// The returned string is the error text and belongs to the caller; refuse() passes it straight to
// plug_closing.
sfree_ptr<char> platform_setup_local_proxy(Socket *, const char *) {
    return sfree_ptr<char>(dupstr(local_commands_refused));
}

namespace {

// Works from its own copies of the address and conf, because step() runs later from a callback and
// writes prompt answers into the conf. The socket, interactor, log policy and seat are borrowed.
// The private destructor leaves free() as the way to destroy it.
struct LocalProxyOpener final : SocketOpener, Interactor {
    Socket *socket = nullptr;
    sk_addr_ptr addr;
    int port;
    conf_ptr conf;
    Interactor *clientitr = nullptr;
    LogPolicy *clientlp = nullptr;
    Seat *clientseat = nullptr;
    prompts_t *prompts = nullptr;
    // Indexes into prompts->prompts, or -1 when that item was not asked for. With only the
    // password missing, password_prompt is 0 and username_prompt stays -1; with both missing they
    // are 1 and 0.
    int username_prompt = -1, password_prompt = -1;

    LocalProxyOpener(SocketAddress *a, int p, Conf *c) : addr(a), port(p), conf(conf_copy(c)) {}

    // The fd socket that holds this opener gives it back here; it goes
    // when free() returns.
    void free() override {
        std::unique_ptr<LocalProxyOpener> self(this);
        // refuse() clears clientseat once it has handed the seat back, so the seat is returned
        // here only if the opener goes before that, and never twice.
        if (clientseat)
            interactor_return_seat(clientitr);
        free_prompts(prompts);
        addr.reset();
        conf.reset();
        // The start callback may still be queued with this pointer, and would otherwise call
        // step() on a freed opener.
        delete_callbacks_for_context(this);
    }

    sfree_ptr<char> description() override {
        return sfree_ptr<char>(dupstr("connection via local command"));
    }
    LogPolicy *logpolicy() override { return clientlp; }
    Seat *get_seat() override { return clientseat; }
    void set_seat(Seat *seat) override { clientseat = seat; }

    void step();
    void refuse();

  private:
    friend struct std::default_delete<LocalProxyOpener>;
    ~LocalProxyOpener() = default;
};

void local_proxy_prompt_callback(void *ctx) { static_cast<LocalProxyOpener *>(ctx)->step(); }
void local_proxy_start_callback(void *ctx) { static_cast<LocalProxyOpener *>(ctx)->step(); }

void LocalProxyOpener::refuse() {
    const char *tmpl = conf_get_str(conf.get(), CONF_ProxyTelnetCommand);
    // The command may hold the proxy password: wiped when it goes.
    secret_str cmd = format_connection_setup_command(tmpl, addr.get(), port, conf.get(), nullptr);
    sfree_ptr<char> logtext(
        format_connection_setup_command_for_log(tmpl, addr.get(), port, conf.get()));
    std::string msg = str_printf("Starting local proxy command: %s", logtext.get());
    Plug *plug = sk_plug(socket, nullptr);
    plug_log(plug, socket, PLUGLOG_PROXY_MSG, nullptr, 0, msg.c_str(), 0);
    logtext.reset();
    if (clientseat) {
        interactor_return_seat(clientitr);
        clientseat = nullptr;
    }
    // platform_setup_local_proxy would start it here; it refuses.
    sfree_ptr<char> err = platform_setup_local_proxy(socket, cmd.get());
    cmd.reset();
    // Kept last: the owner may close the socket from inside this call and so free the opener,
    // which means no member may be used after it.
    plug_closing(plug, PLUGCLOSE_ERROR, err.get());
}

// Runs once from the start callback and again whenever the prompt callback fires. A null prompts
// marks the first run, which decides whether to ask at all; later runs skip that and go straight
// to collecting the answer.
void LocalProxyOpener::step() {
    if (!prompts) {
        unsigned flags = 0;
        // Expanded only to learn what it lacks; it may hold the password.
        secret_str cmd = format_connection_setup_command(
            conf_get_str(conf.get(), CONF_ProxyTelnetCommand), addr.get(), port, conf.get(),
            &flags);
        cmd.reset();
        // Without a seat there is nobody to ask, so even a command that lacks its credentials goes
        // directly to refuse().
        if (clientseat &&
            (flags & (TELNET_CMD_MISSING_USERNAME | TELNET_CMD_MISSING_PASSWORD))) {
            prompts = new_prompts();
            prompts->callback = local_proxy_prompt_callback;
            prompts->callback_ctx = this;
            prompts->name = "Local proxy authentication";
            if (flags & TELNET_CMD_MISSING_USERNAME) {
                username_prompt = int(prompts->n_prompts);
                add_prompt(prompts, "Proxy username: ", true);
            }
            if (flags & TELNET_CMD_MISSING_PASSWORD) {
                password_prompt = int(prompts->n_prompts);
                add_prompt(prompts, "Proxy password: ", false);
            }
        } else {
            refuse();
            return;
        }
    }

    Seat *seat = interactor_announce(this);
    SeatPromptReply spr = seat_get_userpass_input(seat, prompts);
    // The answer is not in yet. The prompt callback will enter step() again with the same prompts.
    if (spr.kind == SPRK_PENDING)
        return;
    Plug *plug = sk_plug(socket, nullptr);
    if (spr.kind == SPRK_USER_ABORT) {
        plug_closing(plug, PLUGCLOSE_USER_ABORT, "User aborted connection setup");
        return;
    }
    if (spr.kind == SPRK_SW_ABORT) {
        sfree_ptr<char> err = spr_get_error_message(spr);
        plug_closing(plug, PLUGCLOSE_ERROR, err.get());
        return;
    }
    // Answers go into the opener's private conf, from which refuse() expands the command again, so
    // the caller's conf keeps its old values.
    if (username_prompt >= 0)
        conf_set_str(conf.get(), CONF_ProxyUsername,
                     prompt_get_result_ref(prompts->prompts[username_prompt]));
    if (password_prompt >= 0)
        conf_set_str(conf.get(), CONF_ProxyPassword,
                     prompt_get_result_ref(prompts->prompts[password_prompt]));
    refuse();
}

} // namespace

Socket *platform_new_connection(SocketAddress *addr, const char *, int port, bool, bool, bool,
                                bool, Plug *plug, Conf *conf, Interactor *itr) {
    // Null means that the configured proxy method is not a local command; no error is reported and
    // nothing has been allocated.
    if (conf_get_int(conf, CONF_ProxyMethod) != PROXY_CMD)
        return nullptr;

    auto *opener = new LocalProxyOpener(sk_addr_dup(addr), port, conf);
    if (itr) {
        opener->clientitr = itr;
        opener->clientlp = itr->logpolicy();
        opener->clientseat = interactor_borrow_seat(itr);
        opener->parent = itr;
    }
    Socket *s = make_deferred_fd_socket(opener, addr, port, plug);
    opener->socket = s;
    // Queued instead of called, so that the caller has its Socket, and opener->socket is set,
    // before the plug hears anything.
    queue_toplevel_callback(local_proxy_start_callback, opener);
    return s;
}

Socket *new_main_connection(SocketAddress *addr, const char *hostname, int port, bool privport,
                            bool oobinline, bool nodelay, bool keepalive, Plug *plug,
                            Conf *conf, Interactor *itr, LogState *logctx) {
    // Never truncated into some other port: refused, and said so.
    if (!sk_port_valid(port)) {
        logeventf(logctx, "Port number %d is out of range", port);
        sk_addr_free(addr);
        return new_error_socket_fmt(plug, "Port number %d is out of range", port);
    }

    const char *precmd = conf_get_str(conf, CONF_PreConnectCommand);
    if (*precmd) {
        // The credentials are replaced in a copy, so the caller's conf is untouched and the
        // command logged below carries neither of its stored values.
        Conf *copy = conf_copy(conf);
        conf_set_str(copy, CONF_ProxyUsername, "");
        conf_set_str(copy, CONF_ProxyPassword, "");
        unsigned flags = 0;
        secret_str cmd = format_connection_setup_command(precmd, addr, port, copy, &flags);
        conf_free(copy);
        if (flags & (TELNET_CMD_MISSING_USERNAME | TELNET_CMD_MISSING_PASSWORD)) {
            logeventf(logctx,
                      "Pre-connect command: references to %%user or %%pass not supported");
            cmd.reset();
        } else {
            logeventf(logctx, "Running pre-connect command: %s", cmd.get());
            cmd.reset();
            // The address is owned here: the early returns free it, while the normal path passes
            // it on to new_connection.
            sk_addr_free(addr);
            return new_error_socket_fmt(plug, "%s", local_commands_refused);
        }
    }
    return new_connection(addr, hostname, port, privport, oobinline, nodelay, keepalive, plug,
                          conf, itr);
}
