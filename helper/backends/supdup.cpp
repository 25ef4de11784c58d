// The SUPDUP backend (RFC 734): the terminal's TTY variables at start, the
// location once the server is ready, and the server's display codes
// translated into ANSI sequences. The front end refuses to start it (flag
// BACKEND_REFUSED_AT_START); the protocol is complete for the day it is
// enabled.
#include <cstring>
#include <memory>

#include "backends/backends.h"
#include "backends/netbackend.h"
#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/pinger.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"

namespace {

// TTY variables and their bits.
constexpr uint64_t TTYOPT_ASCII = 050423000050ULL;
// Starting values for the TTYOPT word. supdup_init picks one by character set and ORs the two
// optional bits below into it; neither value has those bits set, so both settings start out off.
constexpr uint64_t TTYOPT_ITS = 056423000050ULL;
constexpr uint64_t TTYOPT_MORE = 0200000000ULL;
constexpr uint64_t TTYOPT_SCROLL = 0100000000ULL;
constexpr uint64_t TCTYP = 7, TTYROL = 1;

// Display codes.
enum : unsigned char {
    // All of these are 0200 or above, which lets receive tell them from 7-bit text by value alone.
    // A code added here also needs its argument count in display_code_args if it takes arguments.
    TDMOV = 0200, TDMV1 = 0201, TDEOF = 0202, TDEOL = 0203, TDDLF = 0204, TDMTF = 0205,
    TDMTN = 0206, TDCRL = 0207, TDNOP = 0210, TDBS = 0211, TDLF = 0212, TDCR = 0213,
    TDORS = 0214, TDQOT = 0215, TDFS = 0216, TDMV0 = 0217, TDCLR = 0220, TDBEL = 0221,
    TDINI = 0222, TDILP = 0223, TDDLP = 0224, TDICP = 0225, TDDCP = 0226,
};

constexpr unsigned char SUPDUP_ESCAPE = 034;
// Threshold, not a hard limit: receive checks it after each input byte, so a block can exceed it
// by the tail of one translated sequence.
constexpr size_t OUTPUT_BLOCK = 4096;

enum { CHARSET_ASCII = 0, CHARSET_ITS = 1, CHARSET_WAITS = 2 };

// Indexed by the 7-bit character code, giving UTF-8 text; code 1 gives "↓" and 65 gives "A". It
// must keep 128 entries, as print_its only masks the index.
const char *const its_map[128] = {
    "·", "↓", "α", "β", "∧", "¬", "ε", "π", "λ", "γ", "δ", "↑", "±", "⊕", "∞", "∂",
    "⊂", "⊃", "∩", "∪", "∀", "∃", "⊗", "↔", "←", "→", "≠", "◊", "≤", "≥", "≡", "∨",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "∫",
};
// Same layout as its_map but with other symbols in places: code 94 is "↑" here and "^" there.
const char *const waits_map[128] = {
    "",  "↓", "α", "β", "∧", "¬", "ε", "π", "λ", "",  "",  "",  "",  "",  "∞", "∂",
    "⊂", "⊃", "∩", "∪", "∀", "∃", "⊗", "↔", "_", "→", "~", "≠", "≤", "≥", "≡", "∨",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "↑", "←",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "◊", "}", "",
};

// Control characters and DEL are dropped, so in this mode cursor movement comes from the display
// codes alone.
void print_ascii(strbuf *out, unsigned char c) {
    if (c >= 32 && c <= 126)
        put_byte(out, c);
}
void print_its(strbuf *out, unsigned char c) { put_datapl(out, ptrlen_from_asciz(its_map[c & 0x7F])); }
void print_waits(strbuf *out, unsigned char c) { put_datapl(out, ptrlen_from_asciz(waits_map[c & 0x7F])); }

// The number of argument bytes of each display code.
int display_code_args(unsigned char code) {
    // The counts must agree with the td_args indexes display_code reads, and none may exceed 4,
    // the size of td_args. Codes not listed are acted on as soon as they arrive.
    switch (code) {
    case TDMOV: return 4;
    case TDMV1: case TDMV0: return 2;
    case TDQOT: case TDILP: case TDDLP: case TDICP: case TDDCP: return 1;
    default: return 0;
    }
}

// Moves one way: Connecting passes the greeting through as plain bytes until TDNOP, and Connected
// interprets display codes from then on.
enum class Recv { Connecting, Connected };

// One SUPDUP session. The parser fields below live here rather than in receive because a display
// code and its arguments may arrive in separate reads.
struct Supdup final : NetBackend {
    int term_width, term_height;
    uint64_t ttyopt = 0;
    int td_line = 0, td_column = 0; // sent at start
    Recv recv_state = Recv::Connecting;
    // -1 means no code is pending. A plain char would not do, since the field has to hold both
    // that and the codes from 0200 up.
    int td_code = -1; // the display code waiting for its arguments
    unsigned char td_args[4] = {};
    int td_argcount = 0, td_argindex = 0;
    bool sent_location = false;
    // Chosen once in supdup_init from the character set; receive calls it for bytes below 0200.
    void (*print)(strbuf *, unsigned char) = print_ascii;
    pinger_ptr pinger;

    Supdup(const BackendVtable *vt, Seat *st, LogState *lc, Conf *cf, const char *host, int port)
        : NetBackend(vt, st, lc, cf, host, port), term_width(conf_get_int(cf, CONF_TermWidth)),
          term_height(conf_get_int(cf, CONF_TermHeight)) {}

    // Backend
    void reconfig(Conf *) override {}
    void send(const char *buf, size_t len) override;
    // Only recorded: the size goes to the server once, in the TTY variables at start, and a later
    // resize sends nothing.
    void size(int width, int height) override {
        term_width = width;
        term_height = height;
    }
    void special(SessionSpecialCode, int) override {}
    const SessionSpecial *get_specials() override { return nullptr; }
    bool sendok() override { return s != nullptr; }
    bool ldisc_option(int) override { return false; }
    int cfg_info() override { return 0; }

    // Plug
    void closing(PlugCloseType type, const char *msg) override { close_for_good(type, msg); }
    void receive(int urgent, const char *data, size_t len) override;

    void send_word(uint64_t w);
    void send_location();
    void display_code(strbuf *out, unsigned char code);
    void flush(strbuf *out);
};

// A 36-bit word as six bytes of six bits, most significant first.
void Supdup::send_word(uint64_t w) {
    unsigned char b[6];
    // The shift runs 30, 24, 18, 12, 6, 0. A width word of 79 (octal 117) becomes the bytes 0, 0,
    // 0, 0, 1, 017.
    for (int i = 0; i < 6; i++)
        b[i] = static_cast<unsigned char>((w >> (30 - 6 * i)) & 077);
    bufsize = sk_write(s.get(), b, sizeof(b));
}

void Supdup::send(const char *buf, size_t len) {
    if (!s)
        return;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(buf[i]);
        // A lone 034 introduces a command, as in the cursor reply of display_code, so a typed one
        // is doubled to stand for itself.
        if (c == SUPDUP_ESCAPE) {
            const unsigned char twice[2] = {SUPDUP_ESCAPE, SUPDUP_ESCAPE};
            bufsize = sk_write(s.get(), twice, 2);
        } else {
            // Input goes out as 7-bit characters; the top bit is cleared.
            c &= 0x7F;
            bufsize = sk_write(s.get(), &c, 1);
        }
    }
}

// Called once, from receive, with the first byte after TDNOP. The two lead bytes are followed by
// the configured text.
void Supdup::send_location() {
    const unsigned char head[2] = {0300, 0302};
    sk_write(s.get(), head, 2);
    const char *loc = conf_get_str(conf.get(), CONF_SUPDUPLocation);
    // The extra byte is the terminating NUL, which marks the end of the string for the server.
    bufsize = sk_write(s.get(), loc, strlen(loc) + 1);
}

// Delivers what has been translated so far and empties the buffer for reuse; an empty buffer
// causes no delivery.
void Supdup::flush(strbuf *out) {
    if (out->len)
        deliver(out->u, out->len);
    strbuf_shrink_to(out, 0);
}

// Translates one complete display code. Codes with arguments find them in td_args, which receive
// has filled by then; the others must not read it, as it may hold bytes from an earlier code.
void Supdup::display_code(strbuf *out, unsigned char code) {
    const unsigned char *a = td_args;
    switch (code) {
    // Four arguments, of which only the last two, the new row and column, are used. The server
    // counts from 0 and ANSI from 1, so row 5, column 10 becomes ESC [6;11H.
    case TDMOV: put_fmt(out, "\033[%d;%dH", a[2] + 1, a[3] + 1); break;
    case TDMV1: case TDMV0: put_fmt(out, "\033[%d;%dH", a[0] + 1, a[1] + 1); break;
    case TDEOF: put_datapl(out, PTRLEN_LITERAL("\033[J")); break;
    case TDEOL: put_datapl(out, PTRLEN_LITERAL("\033[K")); break;
    case TDDLF: put_datapl(out, PTRLEN_LITERAL("\033[X")); break;
    case TDCRL: put_datapl(out, PTRLEN_LITERAL("\r\n\033[K")); break;
    case TDBS: put_byte(out, 8); break;
    case TDLF: put_byte(out, 10); break;
    case TDCR: put_byte(out, 13); break;
    case TDORS: {
        // The server asks where the cursor is: what it said before no
        // longer matters.
        strbuf_shrink_to(out, 0);
        int x = 0, y = 0;
        // When the seat can't tell the position, the reply still goes out, with 0,0, so that the
        // server gets its answer.
        if (!seat->get_cursor_position(&x, &y))
            x = y = 0;
        // Row before column, the reverse of the x, y order used by the seat.
        const unsigned char reply[4] = {SUPDUP_ESCAPE, 020, static_cast<unsigned char>(y),
                                        static_cast<unsigned char>(x)};
        bufsize = sk_write(s.get(), reply, 4);
        break;
    }
    case TDQOT: put_byte(out, a[0]); break;
    case TDFS: put_datapl(out, PTRLEN_LITERAL("\033[C")); break;
    case TDCLR: put_datapl(out, PTRLEN_LITERAL("\033[2J\033[H")); break;
    case TDBEL: put_byte(out, 7); break;
    case TDILP: put_fmt(out, "\033[%dL", a[0]); break;
    case TDDLP: put_fmt(out, "\033[%dM", a[0]); break;
    case TDICP: put_fmt(out, "\033[%d@", a[0]); break;
    case TDDCP: put_fmt(out, "\033[%dP", a[0]); break;
    default: break; // TDMTF, TDMTN, TDINI and unknown codes show nothing
    }
}

// Runs the server's bytes through the state kept in the object and collects the terminal output in
// one buffer, so that a run of characters reaches the seat in blocks instead of byte by byte.
void Supdup::receive(int, const char *data, size_t len) {
    strbuf *out = strbuf_new();
    // The socket is tested on each round because the session may end while a byte is handled; the
    // rest of the data is then ignored.
    for (size_t i = 0; i < len && s; i++) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (recv_state == Recv::Connecting) {
            // The TDNOP itself prints nothing.
            if (c == TDNOP)
                recv_state = Recv::Connected;
            else
                put_byte(out, c);
        } else {
            if (!sent_location) {
                // Set before the write, so that the location goes out once per session.
                sent_location = true;
                send_location();
            }
            // This test must precede the one for plain text: an argument can have any value, and a
            // row of 10 would otherwise be printed as a character.
            if (td_code >= 0) {
                td_args[td_argindex++] = c;
                if (td_argindex == td_argcount) {
                    // For TDMV0 followed by 5 and 10, the count is 2: the code is stored, 5 is
                    // stored, and 10 completes it and triggers the translation.
                    display_code(out, static_cast<unsigned char>(td_code));
                    td_code = -1;
                }
            } else if (c < 0200) {
                print(out, c);
            } else {
                td_argcount = display_code_args(c);
                td_argindex = 0;
                if (td_argcount == 0)
                    display_code(out, c);
                else
                    td_code = c;
            }
        }
        if (out->len >= OUTPUT_BLOCK)
            flush(out);
    }
    // If the session ended in the loop, output not yet delivered is dropped.
    if (s)
        flush(out);
    strbuf_free(out);
}

// Looks up and connects, then sends the TTY variables. Returns null on success or an error text
// the caller owns; the backend handle stays null unless every step passed.
sfree_ptr<char> supdup_init(const BackendVtable *vt, Seat *seat, Backend **backend_handle,
                            LogState *logctx, Conf *conf, const char *host, int port,
                            sfree_ptr<char> *realhost, bool nodelay, bool keepalive) {
    *backend_handle = nullptr;
    // Owned here until the release at the end, so the early error returns destroy the half-built
    // backend.
    auto sd = std::make_unique<Supdup>(vt, seat, logctx, conf, host, port);
    switch (conf_get_int(conf, CONF_SUPDUPCharset)) {
    case CHARSET_ITS: sd->print = print_its; break;
    case CHARSET_WAITS: sd->print = print_waits; break;
    default: sd->print = print_ascii; break;
    }

    int af = conf_get_int(conf, CONF_AddressFamily);
    logeventf(logctx, "Looking up host \"%s\"%s", host,
              af == ADDRTYPE_IPV4 ? " (IPv4)" : af == ADDRTYPE_IPV6 ? " (IPv6)" : "");
    sfree_ptr<char> canonical;
    SocketAddress *addr =
        name_lookup(host, port, &canonical, sd->conf.get(), af, nullptr, nullptr);
    if (const char *err = sk_addr_error(addr)) {
        // The message is copied before the address it was obtained from is freed.
        sfree_ptr<char> ret(dupstr(err));
        sk_addr_free(addr);
        return ret;
    }
    // A negative port means none was given.
    if (port < 0)
        port = 95;
    sd->s.reset(new_main_connection(addr, canonical.get(), port, false, true, nodelay,
                                    keepalive, sd.get(), sd->conf.get(), sd.get(), logctx));
    // Copied before the backend, which owns the socket, goes.
    if (const char *err = sk_socket_error(sd->s.get()))
        return sfree_ptr<char>(dupstr(err));
    sd->pinger.reset(pinger_new(sd->conf.get(), sd.get()));
    seat->update_specials_menu();

    const char *loghost = conf_get_str(conf, CONF_LogHost);
    if (*loghost) {
        // The configured log host replaces the looked-up name, cut at its port: "gateway:95" is
        // reported as "gateway".
        canonical.reset(dupstr(loghost));
        if (char *colon = host_strrchr(canonical.get(), ':'))
            *colon = '\0';
    }
    *realhost = std::move(canonical);

    // The TTY variables: a word count, then TCTYP, TTYOPT, TCMXV, TCMXH
    // and TTYROL.
    const unsigned char count[6] = {077, 077, 073, 0, 0, 0}; // -5 in the left half
    // In 18-bit two's complement -5 is 0777773, which gives the first three bytes. The five words
    // below must match this count and keep this order.
    sd->bufsize = sk_write(sd->s.get(), count, sizeof(count));
    // WAITS shares the ITS word; only plain ASCII has its own.
    uint64_t ttyopt = conf_get_int(conf, CONF_SUPDUPCharset) == CHARSET_ASCII ? TTYOPT_ASCII
                                                                             : TTYOPT_ITS;
    if (conf_get_bool(conf, CONF_SUPDUPMoreProcessing))
        ttyopt |= TTYOPT_MORE;
    if (conf_get_bool(conf, CONF_SUPDUPScrolling))
        ttyopt |= TTYOPT_SCROLL;
    sd->ttyopt = ttyopt;
    sd->td_line = sd->term_height;
    // One less than the width, so 80 columns are sent as 79, while the height goes unchanged.
    sd->td_column = sd->term_width - 1;
    sd->send_word(TCTYP);
    sd->send_word(ttyopt);
    sd->send_word(uint64_t(sd->td_line));
    sd->send_word(uint64_t(sd->td_column));
    sd->send_word(TTYROL);

    // Switch the terminal to UTF-8.
    size_t backlog = seat_stdout(seat, "\033%G", 3);
    // The seat already has too much queued, so reading from the server is held back.
    if (backlog > NETBACKEND_MAX_BACKLOG)
        sk_set_frozen(sd->s.get(), true);
    *backend_handle = sd.release();
    return nullptr;
}

} // namespace

// Flag 1 is read nowhere; 2 is the refusal.
const BackendVtable supdup_backend = {
    supdup_init, nullptr, "supdup", "SUPDUP", "SUPDUP", PROT_SUPDUP, 95,
    1 | BACKEND_REFUSED_AT_START, 0, 0,
};
