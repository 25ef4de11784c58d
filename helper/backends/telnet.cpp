// The Telnet backend: a fixed set of ten options negotiated per RFC 854
// and 855, the server's terminal-type, speed and environment requests
// answered, the window size reported, and the data stream escaped.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/backends.h"
#include "backends/netbackend.h"
#include "backends/telnet_defs.h"
#include "runtime/conf.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/pinger.h"
#include "runtime/seat.h"
#include "runtime/settings.h"
#include "runtime/strbuf.h"

namespace {

using namespace telnet_wire;

// Where one option stands. INACTIVE can still be turned on when the server asks; REALLY_INACTIVE
// makes proc_rec_opt refuse every such request.
enum OptState { REQUESTED = 0, ACTIVE = 1, INACTIVE = 2, REALLY_INACTIVE = 3 };

// One option in one direction. WILL/DO entries are things we do, DO/WILL entries things the server
// does, so SGA and BINARY appear twice, once for each side.
struct TelnetOpt {
    int send;  // our proposal
    int nsend; // our refusal or withdrawal
    // The server's commands that accept or refuse this entry. Together with the option number they
    // identify it: WILL SGA matches o_they_sga, DO SGA matches o_we_sga.
    int ack, nak;
    int option;
    // Slot in opt_states; must be unique and below NUM_OPTS.
    int index;
    OptState initial;
};

// These objects are compared by address in the code below, so pass them by reference or pointer
// and never as copies.
constexpr TelnetOpt o_naws = {WILL, WONT, DO, DONT, TELOPT_NAWS, 0, REQUESTED};
constexpr TelnetOpt o_tspeed = {WILL, WONT, DO, DONT, TELOPT_TSPEED, 1, REQUESTED};
constexpr TelnetOpt o_ttype = {WILL, WONT, DO, DONT, TELOPT_TTYPE, 2, REQUESTED};
// Starts INACTIVE because the newer environment option is tried first; proc_rec_opt proposes this
// one when that is refused.
constexpr TelnetOpt o_oenv = {WILL, WONT, DO, DONT, TELOPT_OLD_ENVIRON, 3, INACTIVE};
constexpr TelnetOpt o_nenv = {WILL, WONT, DO, DONT, TELOPT_NEW_ENVIRON, 4, REQUESTED};
constexpr TelnetOpt o_echo = {DO, DONT, WILL, WONT, TELOPT_ECHO, 5, REQUESTED};
constexpr TelnetOpt o_we_sga = {WILL, WONT, DO, DONT, TELOPT_SGA, 6, REQUESTED};
constexpr TelnetOpt o_they_sga = {DO, DONT, WILL, WONT, TELOPT_SGA, 7, REQUESTED};
// Binary mode is not proposed in either direction but accepted if the server asks for it.
constexpr TelnetOpt o_we_bin = {WILL, WONT, DO, DONT, TELOPT_BINARY, 8, INACTIVE};
constexpr TelnetOpt o_they_bin = {DO, DONT, WILL, WONT, TELOPT_BINARY, 9, INACTIVE};

// Also the order of the opening proposals.
constexpr const TelnetOpt *opts[] = {&o_naws,   &o_tspeed,   &o_ttype,  &o_oenv,
                                     &o_nenv,   &o_echo,     &o_we_sga, &o_they_sga,
                                     &o_we_bin, &o_they_bin};
constexpr int NUM_OPTS = int(sizeof(opts) / sizeof(opts[0]));

// Position of the receive parser. SEENCR is TOP_LEVEL with one difference: a NUL that comes next
// is swallowed.
enum TelnetState {
    TOP_LEVEL, SEENIAC, SEENWILL, SEENWONT, SEENDO, SEENDONT, SEENSB, SUBNEGOT, SUBNEG_IAC,
    SEENCR
};

// A null name makes a separator, and SPECIAL_EXITMENU ends the list. The codes are acted on in
// special.
const SessionSpecial telnet_specials[] = {
    {"Are You There", SPECIAL_AYT, 0},
    {"Break", SPECIAL_BREAK, 0},
    {"Synch", SPECIAL_SYNCH, 0},
    {"Erase Character", SPECIAL_EC, 0},
    {"Erase Line", SPECIAL_EL, 0},
    {"Go Ahead", SPECIAL_GA, 0},
    {"No Operation", SPECIAL_NOP, 0},
    {nullptr, SPECIAL_SEP, 0},
    {"Abort Process", SPECIAL_ABORT, 0},
    {"Abort Output", SPECIAL_AO, 0},
    {"Interrupt Process", SPECIAL_IP, 0},
    {"Suspend Process", SPECIAL_SUSP, 0},
    {nullptr, SPECIAL_SEP, 0},
    {"End Of Record", SPECIAL_EOR, 0},
    {"End Of File", SPECIAL_EOF, 0},
    {nullptr, SPECIAL_EXITMENU, 0},
};

const char *negotiation_name(int cmd) {
    switch (cmd) {
    case WILL: return "WILL";
    case WONT: return "WONT";
    case DO: return "DO";
    case DONT: return "DONT";
    default: return "<?\?>";
    }
}

// One Telnet session. Parser state, option states and the partial subnegotiation persist between
// reads, because a command can be split at any byte.
struct Telnet final : NetBackend {
    int term_width, term_height;
    OptState opt_states[NUM_OPTS] = {};
    // echoing and editing describe local behaviour and are the opposite of the server's ECHO and
    // SGA. activated stays false after a passive start until the first option changes.
    bool echoing = true, editing = true, activated = false, in_synch = false;
    TelnetState state = TOP_LEVEL;
    int sb_opt = 0;
    strbuf_ptr sb_buf = strbuf_make();
    // Set when sb_buf reached its cap and bytes were lost; used for the log only.
    bool sb_overflow = false;
    pinger_ptr pinger;

    Telnet(const BackendVtable *vt, Seat *st, LogState *lc, Conf *cf, const char *host, int port)
        : NetBackend(vt, st, lc, cf, host, port), term_width(conf_get_int(cf, CONF_TermWidth)),
          term_height(conf_get_int(cf, CONF_TermHeight)) {}

    // Backend
    void reconfig(Conf *newconf) override;
    void send(const char *buf, size_t len) override;
    void size(int width, int height) override;
    void special(SessionSpecialCode code, int arg) override;
    const SessionSpecial *get_specials() override { return telnet_specials; }
    // Follows the connection flag and not the socket pointer, so input is not accepted while a
    // connect is still under way.
    bool sendok() override { return socket_connected; }
    bool ldisc_option(int option) override;
    int cfg_info() override { return 0; }

    // Plug
    void closing(PlugCloseType type, const char *msg) override { close_for_good(type, msg); }
    void receive(int urgent, const char *data, size_t len) override;

    OptState &st(const TelnetOpt &o) { return opt_states[o.index]; }
    void send_opt(int cmd, int option);
    void send_subneg(int option, const strbuf *body);
    void proc_rec_opt(int cmd, int option);
    void activate_option(const TelnetOpt &o);
    void option_side_effects(const TelnetOpt &o, bool enabled);
    void process_subneg();
    void subneg_environ();
    void start_negotiation(bool passive);
    // What follows a successful connect: keepalives, the opening
    // proposals, the specials menu.
    void start();
};

// Needs a connected socket, since the proposals are written at once. Both telnet_init and
// telnet_new_on_socket end with it.
void Telnet::start() {
    pinger.reset(pinger_new(conf.get(), this));
    start_negotiation(conf_get_bool(conf.get(), CONF_PassiveTelnet));
    in_synch = false;
    seat->update_specials_menu();
}

void Telnet::send_opt(int cmd, int option) {
    unsigned char b[3] = {IAC, (unsigned char)cmd, (unsigned char)option};
    bufsize = sk_write(s.get(), b, 3);
    logeventf(logctx, "client negotiation: %s %s", negotiation_name(cmd), telopt(option));
}

// The body is escaped already; only the framing is added here.
void Telnet::send_subneg(int option, const strbuf *body) {
    // The frame is built whole and written once, as IAC SB option body IAC SE.
    strbuf *msg = strbuf_new();
    put_byte(msg, IAC);
    put_byte(msg, SB);
    put_byte(msg, (unsigned char)option);
    put_data(msg, body->s, body->len);
    put_byte(msg, IAC);
    put_byte(msg, SE);
    bufsize = sk_write(s.get(), msg->s, msg->len);
    strbuf_free(msg);
}

void Telnet::start_negotiation(bool passive) {
    if (passive) {
        // Everything becomes INACTIVE, which lets the server turn on any option by asking first.
        // activated stays false, so option_side_effects sends our basic proposals later.
        for (const TelnetOpt *o : opts)
            st(*o) = INACTIVE;
        return;
    }
    for (const TelnetOpt *o : opts) {
        // The state is set before the proposal goes out; an answer is judged by it.
        st(*o) = o->initial;
        if (st(*o) == REQUESTED)
            send_opt(o->send, o->option);
    }
    activated = true;
}

// Runs after an option has changed state in either direction, and adjusts what depends on it
// locally.
void Telnet::option_side_effects(const TelnetOpt &o, bool enabled) {
    // A server that echoes or suppresses go-ahead takes over echoing or line editing, so the local
    // one goes off, and comes back when the option is withdrawn.
    if (&o == &o_echo || &o == &o_they_sga) {
        (&o == &o_echo ? echoing : editing) = !enabled;
        if (ldisc)
            ldisc_echoedit_update(ldisc);
    }
    // A passive start proposes its own options after the server's first.
    if (!activated) {
        for (const TelnetOpt *p : {&o_echo, &o_we_sga, &o_they_sga}) {
            // Skips what the server has just settled. If its first message is WILL ECHO, ECHO is
            // already ACTIVE here and only the two SGA proposals are sent.
            if (st(*p) == INACTIVE) {
                st(*p) = REQUESTED;
                send_opt(p->send, p->option);
            }
        }
        activated = true;
    }
}

// Call it only after the state is ACTIVE: size sends nothing for NAWS otherwise, and the window
// size would not be reported at this point.
void Telnet::activate_option(const TelnetOpt &o) {
    if (o.send == WILL) {
        if (&o == &o_naws) {
            size(term_width, term_height);
        } else if (&o == &o_nenv || &o == &o_oenv) {
            // Only one of the two environment options may be in use.
            const TelnetOpt &other = &o == &o_nenv ? o_oenv : o_nenv;
            // A withdrawal is needed only if the server has been told of the other option.
            if (st(other) == REQUESTED || st(other) == ACTIVE)
                send_opt(WONT, other.option);
            // Blocks the other option for the rest of the session, even if the server asks for it
            // later.
            st(other) = REALLY_INACTIVE;
        }
    }
    option_side_effects(o, true);
}

// Handles one WILL, WONT, DO or DONT from the server. A reply is sent only when it changes
// something or refuses a request; answering mere confirmations would let two peers reply to each
// other without end.
void Telnet::proc_rec_opt(int cmd, int option) {
    logeventf(logctx, "server negotiation: %s %s", negotiation_name(cmd), telopt(option));

    for (const TelnetOpt *op : opts) {
        const TelnetOpt &o = *op;
        // The command must fit the entry's direction. DO ECHO, asking us to echo, matches no entry
        // and is refused after the loop.
        if (o.option != option || (cmd != o.ack && cmd != o.nak))
            continue;
        if (cmd == o.ack) {
            switch (st(o)) {
            // The server agreed to our proposal, so no further reply is due.
            case REQUESTED:
                st(o) = ACTIVE;
                activate_option(o);
                break;
            // The server asked first: our consent goes out before activate_option, so that a
            // window size report follows the WILL it depends on.
            case INACTIVE:
                st(o) = ACTIVE;
                send_opt(o.send, option);
                activate_option(o);
                break;
            case REALLY_INACTIVE:
                send_opt(o.nsend, option);
                break;
            // Already on; replying could start a loop.
            case ACTIVE:
                break;
            }
        } else {
            switch (st(o)) {
            // The server withdrew an option in use, which has to be confirmed.
            case ACTIVE:
                st(o) = INACTIVE;
                send_opt(o.nsend, option);
                option_side_effects(o, false);
                break;
            case REQUESTED:
                st(o) = INACTIVE;
                // Only if the old option is still untouched; REALLY_INACTIVE or a pending request
                // rules the fallback out.
                if (&o == &o_nenv && st(o_oenv) == INACTIVE) {
                    // Fall back to the older environment option.
                    send_opt(WILL, TELOPT_OLD_ENVIRON);
                    st(o_oenv) = REQUESTED;
                }
                option_side_effects(o, false);
                break;
            case INACTIVE:
            case REALLY_INACTIVE:
                break;
            }
        }
        return;
    }

    // Not one of ours: refuse what is offered, ignore what is withdrawn.
    if (cmd == WILL)
        send_opt(DONT, option);
    else if (cmd == DO)
        send_opt(WONT, option);
}

// Acts on a complete subnegotiation: sb_opt names the option and sb_buf holds the unescaped body.
// Options not listed are ignored.
void Telnet::process_subneg() {
    const unsigned char *b = sb_buf->u;
    size_t n = sb_buf->len;
    switch (sb_opt) {
    case TELOPT_TTYPE:
    case TELOPT_TSPEED: {
        bool ttype = sb_opt == TELOPT_TTYPE;
        const char *name = ttype ? "TTYPE" : "TSPEED";
        // The request must be exactly one SEND byte; anything else is logged and left unanswered.
        if (n != 1 || b[0] != TELQUAL_SEND) {
            logeventf(logctx, "server subnegotiation: SB %s <something weird>%s", name,
                      ttype ? "\r\n" : "");
            return;
        }
        logeventf(logctx, "server subnegotiation: SB %s SEND", name);
        std::string value =
            conf_get_str(conf.get(), ttype ? CONF_TerminalType : CONF_TerminalSpeed);
        // The terminal type is sent in capitals, so "xterm" goes out as "XTERM"; only a to z are
        // changed. The speed goes out as configured.
        if (ttype) {
            for (char *p = value.data(); *p; p++)
                if (*p >= 'a' && *p <= 'z')
                    *p = char(*p - 'a' + 'A');
        }
        strbuf *body = strbuf_new();
        put_byte(body, TELQUAL_IS);
        telnet_put_escaped(body, value.c_str(), false);
        send_subneg(sb_opt, body);
        strbuf_free(body);
        logeventf(logctx, "client subnegotiation: SB %s IS %s", name, value.c_str());
        return;
    }
    case TELOPT_OLD_ENVIRON:
    case TELOPT_NEW_ENVIRON:
        if (n >= 1 && b[0] == TELQUAL_SEND)
            subneg_environ();
        return;
    default:
        return;
    }
}

// Answers with all configured variables plus the user name, whichever variables the request named.
void Telnet::subneg_environ() {
    const char *optname = telopt(sb_opt);
    logeventf(logctx, "server subnegotiation: SB %s SEND", optname);
    // The codes for "name follows" and "value follows". The new option keeps 0 and 1; for the old
    // one they may be swapped.
    unsigned char var = 0, value = 1;
    if (sb_opt == TELOPT_OLD_ENVIRON) {
        // Old servers disagree on which code is which; follow the request.
        if (!conf_get_bool(conf.get(), CONF_RFCEnviron)) {
            var = 1;
            value = 0;
        }
        // Starts after the SEND byte. A 0 or 1 in the request shows which code the server uses for
        // a name, and overrides the setting; the last one found decides. A request of SEND alone
        // leaves the setting in force.
        for (size_t i = 1; i < sb_buf->len; i++) {
            if (sb_buf->u[i] == 0) {
                var = 0;
                value = 1;
            } else if (sb_buf->u[i] == 1) {
                var = 1;
                value = 0;
            }
        }
    }

    // Each entry is written as var, name, value, text. With var 0 and value 1, TERM=vt100 becomes
    // 0 "TERM" 1 "vt100" after the IS byte.
    strbuf *body = strbuf_new();
    put_byte(body, TELQUAL_IS);
    // Collected first so that the reply and the log lines below are made from the same list.
    std::vector<std::pair<std::string, std::string>> listed;
    const char *key;
    for (int i = 0; (key = conf_get_str_nthstrkey(conf.get(), CONF_Environment, i)) != nullptr;
         i++) {
        listed.emplace_back(key, conf_get_str_str(conf.get(), CONF_Environment, key));
    }
    // Added last, after the configured variables, and left out when there is no user name.
    if (sfree_ptr<char> user = get_remote_username(conf.get()))
        listed.emplace_back("USER", user.get());
    for (auto &[name, val] : listed) {
        put_byte(body, var);
        telnet_put_escaped(body, name.c_str(), true);
        put_byte(body, value);
        telnet_put_escaped(body, val.c_str(), true);
    }
    send_subneg(sb_opt, body);
    strbuf_free(body);

    if (listed.empty()) {
        logeventf(logctx, "client subnegotiation: SB %s IS <nothing>", optname);
        return;
    }
    logeventf(logctx, "client subnegotiation: SB %s IS:", optname);
    for (auto &[name, val] : listed)
        logeventf(logctx, "    %s=%s", name.c_str(), val.c_str());
}

// Separates commands from data one byte at a time. Data gathers in a local buffer for the seat,
// while commands are answered directly on the socket.
void Telnet::receive(int urgent, const char *data, size_t len) {
    char outbuf[TELNET_OUTBUF];
    size_t outlen = 0;
    auto flush = [&] {
        if (outlen)
            deliver(outbuf, outlen);
        outlen = 0;
    };
    auto out = [&](unsigned char c) {
        outbuf[outlen++] = char(c);
        // Flushing as soon as the buffer is full guarantees room for the next byte.
        if (outlen == sizeof(outbuf))
            flush();
    };

    // Urgent data begins a Synch: ordinary data is discarded until a DM arrives.
    if (urgent)
        in_synch = true;

    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)data[i];
        switch (state) {
        case TOP_LEVEL:
        case SEENCR:
            if (c == IAC) {
                state = SEENIAC;
                break;
            }
            if (c == 0) {
                // A NUL after CR is the padding of CR NUL.
                if (state != SEENCR && !in_synch)
                    out(c);
                state = TOP_LEVEL;
                break;
            }
            // During a Synch, a bare DM also ends it, without the IAC that normally precedes it.
            if (!in_synch)
                out(c);
            else if (c == DM)
                in_synch = false;
            // With binary active in the server's direction, a NUL after CR is real data, so the
            // padding state is not entered.
            state = (c == '\r' && st(o_they_bin) != ACTIVE) ? SEENCR : TOP_LEVEL;
            break;
        // Back to TOP_LEVEL unless the byte opens a longer command; commands without a branch here
        // are skipped. A doubled IAC stands for one data byte 255.
        case SEENIAC:
            state = TOP_LEVEL;
            if (c == DM)
                in_synch = false;
            else if (c == SB)
                state = SEENSB;
            else if (c == WILL)
                state = SEENWILL;
            else if (c == WONT)
                state = SEENWONT;
            else if (c == DO)
                state = SEENDO;
            else if (c == DONT)
                state = SEENDONT;
            else if (c == IAC)
                out(c);
            break;
        case SEENWILL:
        case SEENWONT:
        case SEENDO:
        case SEENDONT: {
            int cmd = state == SEENWILL ? WILL
                      : state == SEENWONT ? WONT
                      : state == SEENDO   ? DO
                                          : DONT;
            // Reset before the option is handled, as the three-byte command is complete.
            state = TOP_LEVEL;
            proc_rec_opt(cmd, c);
            break;
        }
        case SEENSB:
            sb_opt = c;
            // The buffer is reused, so both it and the overflow mark must be cleared for each
            // subnegotiation.
            strbuf_shrink_to(sb_buf.get(), 0);
            sb_overflow = false;
            state = SUBNEGOT;
            break;
        case SUBNEGOT:
        case SUBNEG_IAC:
            if (state == SUBNEGOT && c == IAC) {
                state = SUBNEG_IAC;
                break;
            }
            // SE ends the block only straight after an IAC. Any other byte there is stored without
            // that IAC, which turns IAC IAC back into a single 255.
            if (state == SUBNEG_IAC && c == SE) {
                state = TOP_LEVEL;
                if (sb_overflow)
                    logeventf(logctx, "server subnegotiation: SB %s longer than %d bytes; "
                              "the rest was discarded", telopt(sb_opt), TELNET_MAX_SUBNEG);
                // After an overflow, the part that was kept is still processed.
                process_subneg();
                break;
            }
            state = SUBNEGOT;
            // Peers choose the length; what goes past the cap is dropped.
            if (sb_buf->len < TELNET_MAX_SUBNEG)
                put_byte(sb_buf.get(), c);
            else
                sb_overflow = true;
            break;
        }
    }
    flush();
    update_frozen(); // the replies this made count against the send backlog
}

// Writes unescaped stretches whole and puts a two-byte sequence in place of each special byte.
// Outside binary mode "a", CR, "b" goes out as "a", then CR NUL, then "b".
void Telnet::send(const char *buf, size_t len) {
    if (!s || len == 0)
        return;
    static const unsigned char iac_iac[2] = {IAC, IAC};
    static const unsigned char cr_nul[2] = {'\r', 0};
    // Only CR depends on binary mode; IAC has to be doubled in both.
    bool escape_cr = st(o_we_bin) != ACTIVE;
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)buf[i];
        if (c != IAC && !(c == '\r' && escape_cr))
            continue;
        if (i > start)
            bufsize = sk_write(s.get(), buf + start, i - start);
        bufsize = sk_write(s.get(), c == IAC ? iac_iac : cr_nul, 2);
        // The next stretch begins after the byte just replaced.
        start = i + 1;
    }
    if (len > start)
        bufsize = sk_write(s.get(), buf + start, len - start);
}

// Records the size even when it can't be sent, so that activate_option can report the latest one
// once the server accepts NAWS.
void Telnet::size(int width, int height) {
    term_width = width;
    term_height = height;
    if (!s || st(o_naws) != ACTIVE)
        return;
    strbuf *body = strbuf_new();
    // Two bytes for each value, high byte first, with 255 doubled as send_subneg expects. 80 by 24
    // gives 0 80 0 24; a width of 255 gives 0 255 255.
    for (int v : {width >> 8, width, height >> 8, height}) {
        unsigned char b = (unsigned char)(v & 0xFF);
        put_byte(body, b);
        if (b == IAC)
            put_byte(body, IAC);
    }
    send_subneg(TELOPT_NAWS, body);
    strbuf_free(body);
    logeventf(logctx, "client subnegotiation: SB NAWS %d,%d", width, height);
}

// Sends a user command or a keepalive. Most codes become IAC plus one byte, written after the
// switch; the cases that return early send something else or nothing.
void Telnet::special(SessionSpecialCode code, int) {
    if (!s)
        return;
    unsigned char b[2] = {IAC, 0};
    switch (code) {
    case SPECIAL_BREAK: b[1] = BREAK; break;
    case SPECIAL_EOF: b[1] = xEOF; break;
    case SPECIAL_NOP: b[1] = NOP; break;
    case SPECIAL_AYT: b[1] = AYT; break;
    case SPECIAL_EC: b[1] = EC; break;
    case SPECIAL_EL: b[1] = EL; break;
    case SPECIAL_GA: b[1] = GA; break;
    case SPECIAL_ABORT: b[1] = ABORT; break;
    case SPECIAL_AO: b[1] = AO; break;
    case SPECIAL_IP: b[1] = telnet_wire::IP; break;
    case SPECIAL_SUSP: b[1] = SUSP; break;
    case SPECIAL_EOR: b[1] = EOR; break;
    // A keepalive goes out only once the server has agreed to suppress go-ahead; until then it is
    // dropped.
    case SPECIAL_PING:
        if (st(o_they_sga) == ACTIVE) {
            b[1] = NOP;
            break;
        }
        return;
    case SPECIAL_SYNCH:
        // The DM goes urgent so that the server flushes up to it.
        bufsize = sk_write(s.get(), b, 1);
        b[1] = DM;
        bufsize = sk_write_oob(s.get(), b + 1, 1);
        return;
    case SPECIAL_EOL:
        // In binary mode, a line end is the CR alone, without LF or a padding NUL.
        bufsize = sk_write(s.get(), "\r\n", st(o_we_bin) == ACTIVE ? 1 : 2);
        return;
    default:
        return;
    }
    bufsize = sk_write(s.get(), b, 2);
}

// True means the line discipline does the editing or echoing locally.
bool Telnet::ldisc_option(int option) {
    if (option == LD_EDIT)
        return editing;
    if (option == LD_ECHO)
        return echoing;
    return false;
}

void Telnet::reconfig(Conf *newconf) {
    // Must run before the copy replaces conf, because it takes the old settings as well as the
    // new.
    pinger_reconfig(pinger.get(), conf.get(), newconf);
    conf.reset(conf_copy(newconf));
}

sfree_ptr<char> telnet_init(const BackendVtable *vt, Seat *seat, Backend **backend_handle,
                            LogState *logctx, Conf *conf, const char *host, int port,
                            sfree_ptr<char> *realhost, bool nodelay, bool keepalive) {
    *backend_handle = nullptr;
    auto t = std::make_unique<Telnet>(vt, seat, logctx, conf, host, port);
    NetConnectParams params = {"Telnet connection", 23, false, true, nodelay, keepalive};
    // On failure the error is handed up and the backend destroyed; start must not run without a
    // connection.
    if (sfree_ptr<char> err = t->connect(host, port, params, realhost))
        return err;
    t->start();
    *backend_handle = t.release();
    return nullptr;
}

} // namespace

// Runs Telnet over a socket supplied by the open callback. The caller gets the same object twice,
// as a backend and as the plug for that socket.
Backend *telnet_new_on_socket(Seat *seat, LogState *logctx, Conf *conf, const char *host,
                              Socket *(*open)(Plug *plug, void *ctx), void *ctx,
                              Plug **plug_out) {
    Telnet *t = new Telnet(&telnet_backend, seat, logctx, conf, host, 23);
    t->s.reset(open(t, ctx));
    // connect is not used on this path, so the flag that sendok returns is set by hand.
    t->socket_connected = true;
    t->start();
    *plug_out = t;
    return t;
}

// The 23 here repeats the default port passed to connect in telnet_init; change both together.
const BackendVtable telnet_backend = {
    telnet_init, nullptr, "telnet", "Telnet", "Telnet", PROT_TELNET, 23, 0, 0, 0,
};
