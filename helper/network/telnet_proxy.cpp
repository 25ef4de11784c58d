// Connection setup commands (the ProxyTelnetCommand template and its
// expansion) and the Telnet proxy, which types the command at a proxy
// server and then relays whatever comes back.
#include <cctype>
#include <cstring>
#include <string>

#include "network/proxy.h"
#include "network/proxy_prompts.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"

// Turns a command template into the bytes to type at the proxy, and drives the negotiation that
// sends them. One expander, expand_command, serves a trial run that reports missing credentials, a
// masked copy for the log, and the real command. The negotiator works on its own copy of the
// configuration, and prompt answers are written there before the real expansion. process_queue
// takes it from Start, through Prompting if something is missing and can be asked for, to Send and
// Finished.
static bool keyword_at(const char *p, const char *kw) {
    return strncasecmp(p, kw, strlen(kw)) == 0;
}

// Expands into a non-moving buffer, since the text may carry the password.
static char *expand_command(const char *fmt, SocketAddress *addr, int port, Conf *conf,
                            const char *password, unsigned *flags_out) {
    strbuf *buf = strbuf_new_nm();
    unsigned flags = 0;
    const char *p = fmt;
    while (*p) {
        // A backslash that ends the template has no p[1], so it skips this block and is copied as
        // it stands by the last lines of the loop. A final percent sign does the same.
        if (*p == '\\' && p[1]) {
            char c = p[1];
            switch (c) {
            case '\\':
                put_byte(buf, '\\');
                p += 2;
                continue;
            case '%':
                put_byte(buf, '%');
                p += 2;
                continue;
            case 'n':
                put_byte(buf, '\n');
                p += 2;
                continue;
            case 'r':
                put_byte(buf, '\r');
                p += 2;
                continue;
            case 't':
                put_byte(buf, '\t');
                p += 2;
                continue;
            case 'x':
            case 'X': {
                // Each digit is looked at only after the one before it proved good, so a template
                // ending in "\x4" is not read past its terminator. "\x41" gives 4 * 16 + 1 = 65,
                // the letter A.
                int hi = p[2] ? hex_digit_value(p[2]) : -1;
                int lo = hi >= 0 && p[3] ? hex_digit_value(p[3]) : -1;
                if (hi >= 0 && lo >= 0) {
                    put_byte(buf, static_cast<unsigned char>(hi * 16 + lo));
                    p += 4;
                } else {
                    // Not an escape after all: keep the backslash, go on at "x".
                    put_byte(buf, '\\');
                    p += 1;
                }
                continue;
            }
            default:
                // An unknown escape keeps its backslash: "\q" comes out as the same two
                // characters.
                put_byte(buf, '\\');
                put_byte(buf, static_cast<unsigned char>(c));
                p += 2;
                continue;
            }
        }
        if (*p == '%' && p[1]) {
            const char *q = p + 1;
            // Keywords match as prefixes and without regard to case, with no check of what
            // follows. "%USER" works like "%user", and "%password" gives the password followed by
            // "word".
            if (*q == '%') {
                put_byte(buf, '%');
                p += 2;
            } else if (keyword_at(q, "proxyhost")) {
                put_datapl(buf, ptrlen_from_asciz(conf_get_str(conf, CONF_ProxyHost)));
                p = q + 9;
            } else if (keyword_at(q, "proxyport")) {
                put_fmt(buf, "%d", conf_get_int(conf, CONF_ProxyPort));
                p = q + 9;
            } else if (keyword_at(q, "host")) {
                char dest[SOCKADDR_HOSTNAME_MAX];
                sk_getaddr(addr, dest, sizeof(dest));
                put_datapl(buf, ptrlen_from_asciz(dest));
                p = q + 4;
            } else if (keyword_at(q, "port")) {
                put_fmt(buf, "%d", port);
                p = q + 4;
            } else if (keyword_at(q, "user")) {
                const char *user = conf_get_str(conf, CONF_ProxyUsername);
                // The flag is raised only when the template really uses %user, so a command
                // without it never causes a prompt for a name. An empty name expands to nothing.
                if (!*user)
                    flags |= TELNET_CMD_MISSING_USERNAME;
                put_datapl(buf, ptrlen_from_asciz(user));
                p = q + 4;
            } else if (keyword_at(q, "pass")) {
                const char *pass = conf_get_str(conf, CONF_ProxyPassword);
                // The test looks at the configured password even when a substitute was passed in;
                // the substitute changes just the text written out.
                if (!*pass)
                    flags |= TELNET_CMD_MISSING_PASSWORD;
                put_datapl(buf, ptrlen_from_asciz(password ? password : pass));
                p = q + 4;
            } else {
                // Not a known keyword: the percent sign is kept and the following characters are
                // copied by later passes.
                put_byte(buf, '%');
                p += 1;
            }
            continue;
        }
        put_byte(buf, static_cast<unsigned char>(*p));
        p++;
    }
    if (flags_out)
        *flags_out = flags;
    return strbuf_to_str(buf);
}

secret_str format_connection_setup_command(const char *fmt, SocketAddress *addr, int port,
                                           Conf *conf, unsigned *flags_out) {
    return secret_str(expand_command(fmt, addr, port, conf, nullptr, flags_out));
}

secret_str format_telnet_command(SocketAddress *addr, int port, Conf *conf,
                                 unsigned *flags_out) {
    return format_connection_setup_command(conf_get_str(conf, CONF_ProxyTelnetCommand), addr,
                                           port, conf, flags_out);
}

sfree_ptr<char> format_connection_setup_command_for_log(const char *fmt, SocketAddress *addr,
                                                        int port, Conf *conf) {
    // The log text is expanded afresh with a fixed mask, so the configured password never enters
    // this string through %pass. The user name is still shown.
    secret_str cmd(expand_command(fmt, addr, port, conf, "*password*", nullptr));
    strbuf *sb = strbuf_new();
    put_c_string_literal(sb, ptrlen_from_asciz(cmd.get()));
    cmd.reset();
    return sfree_ptr<char>(strbuf_to_str(sb));
}

// ---------------------------------------------------------------------------
// The Telnet negotiator

namespace {

enum class TelnetState { Start, Prompting, Send, Finished };

struct TelnetProxyNegotiator final : ProxyNegotiator {
    TelnetState state = TelnetState::Start;
    // Private copy made by start(), so that prompt answers can be stored without touching the
    // socket's own configuration.
    conf_ptr conf;
    ProxyCredentialPrompts creds;
    // True from the queueing of telnet_prompt_callback until it runs; process_queue does nothing
    // in the Prompting state meanwhile.
    bool awaiting_callback = false;

    explicit TelnetProxyNegotiator(const ProxyNegotiatorVT *v) : ProxyNegotiator(v) {}
    ~TelnetProxyNegotiator() override {
        conf.reset();
        // A callback still in the queue holds this object as its context and would run on freed
        // memory.
        delete_callbacks_for_context(this);
    }

    void process_queue() override;
    void start();
    bool ask();
    void send_command();
};

// Prompting never starts inside the creation of the connection.
void telnet_prompt_callback(void *ctx) {
    auto *tn = static_cast<TelnetProxyNegotiator *>(ctx);
    // Cleared before the call below, because a negotiation step that found it still set would
    // return without asking anything.
    tn->awaiting_callback = false;
    // The prompt set's own callback runs the socket's negotiation step.
    tn->creds.prompts->callback(tn->creds.prompts->callback_ctx);
}

void TelnetProxyNegotiator::start() {
    conf.reset(conf_copy(proxy_socket_conf(ps)));
    unsigned flags = 0;
    // Expanded only to learn what it lacks; it may hold the password.
    secret_str cmd = format_telnet_command(proxy_socket_remote_addr(ps),
                                           proxy_socket_remote_port(ps), conf.get(), &flags);
    cmd.reset();

    // Without an interactor nobody can be asked, so the command goes out with the missing values
    // left empty.
    if (itr && (flags & (TELNET_CMD_MISSING_USERNAME | TELNET_CMD_MISSING_PASSWORD))) {
        proxy_credential_prompts_start(&creds, ps, "Telnet proxy authentication",
                                       flags & TELNET_CMD_MISSING_USERNAME,
                                       flags & TELNET_CMD_MISSING_PASSWORD);
        state = TelnetState::Prompting;
        awaiting_callback = true;
        queue_toplevel_callback(telnet_prompt_callback, this);
        return;
    }
    state = TelnetState::Send;
}

// True when the answers are in (or the negotiator has ended).
bool TelnetProxyNegotiator::ask() {
    strbuf_ptr user = strbuf_make_nm(), pass = strbuf_make_nm();
    // Only a field that was prompted for is overwritten below; one that was already configured
    // keeps its value.
    bool asked_user = creds.username_prompt >= 0, asked_pass = creds.password_prompt >= 0;
    ProxyPromptResult r =
        proxy_credential_prompts_ask(&creds, this, itr, user.get(), pass.get());
    if (r == ProxyPromptResult::Answered) {
        if (asked_user)
            conf_set_str(conf.get(), CONF_ProxyUsername, user->s);
        if (asked_pass)
            conf_set_str(conf.get(), CONF_ProxyPassword, pass->s);
        state = TelnetState::Send;
    }
    user.reset();
    pass.reset();
    // True also covers failure and abort, where the state stays Prompting. The caller must
    // therefore check error and aborted before going on.
    return r != ProxyPromptResult::Pending;
}

void TelnetProxyNegotiator::send_command() {
    SocketAddress *addr = proxy_socket_remote_addr(ps);
    int port = proxy_socket_remote_port(ps);
    const char *tmpl = conf_get_str(conf.get(), CONF_ProxyTelnetCommand);

    sfree_ptr<char> logtext = format_connection_setup_command_for_log(tmpl, addr, port, conf.get());
    std::string msg = str_printf("Sending Telnet proxy command: %s", logtext.get());
    plug_log(proxy_socket_client_plug(ps), proxy_socket_as_socket(ps), PLUGLOG_PROXY_MSG,
             nullptr, 0, msg.c_str(), 0);
    logtext.reset();

    secret_str cmd = format_connection_setup_command(tmpl, addr, port, conf.get(), nullptr);
    put_datapl(output, ptrlen_from_asciz(cmd.get()));
    cmd.reset();

    // No reply is read: what the proxy says next goes to the client.
    done = true;
    state = TelnetState::Finished;
}

void TelnetProxyNegotiator::process_queue() {
    // These are separate tests rather than an else chain, so one call can run from Start straight
    // to Finished when no prompt is needed.
    if (state == TelnetState::Start)
        start();
    if (state == TelnetState::Prompting) {
        if (awaiting_callback || !ask())
            return;
        if (error || aborted)
            return;
    }
    if (state == TelnetState::Send)
        send_command();
}

ProxyNegotiator *telnet_new(const ProxyNegotiatorVT *vt) { return new TelnetProxyNegotiator(vt); }

} // namespace

// telnet_new is local to this file, so other code reaches the negotiator through this table.
const ProxyNegotiatorVT telnet_proxy_negotiator_vt = {telnet_new, "Telnet"};
