// The Telnet backend's receive path on any bytes, over an in-memory socket.
// The first byte picks passive or active start and the piece size, the
// second which pieces arrive as urgent data; then the server's bytes.
// Afterwards the same bytes go out through the backend's send path.
//
// Invariants: the terminal never gets more bytes than arrived; everything
// the client writes while receiving is well-formed Telnet (option
// commands and complete subnegotiations) and bounded by what arrived; what
// the client sends reads back, once unescaped, as the data it was given.
#include <string>

#include "backends/backends.h"
#include "backends/telnet_defs.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "network/network.h"
#include "runtime/logging.h"

namespace {

using namespace telnet_wire;

struct MemSocket final : Socket {
    Plug *plg;
    std::string written;
    explicit MemSocket(Plug *p) : plg(p) {}
    Plug *plug(Plug *p) override {
        Plug *old = plg;
        if (p)
            plg = p;
        return old;
    }
    void close() override { delete this; }
    size_t write(const void *data, size_t len) override {
        written.append(static_cast<const char *>(data), len);
        return 0;
    }
    size_t write_oob(const void *data, size_t len) override { return write(data, len); }
    void write_eof() override {}
    void set_frozen(bool) override {}
    const char *socket_error() override { return nullptr; }
    EndpointInfo *endpoint_info(bool) override { return nullptr; }
};

MemSocket *current;

Socket *open_mem(Plug *plug, void *) {
    current = new MemSocket(plug);
    return current;
}

// Option commands and subnegotiations, nothing else.
bool well_formed(const std::string &w) {
    size_t i = 0;
    while (i < w.size()) {
        if ((unsigned char)w[i] != IAC || i + 1 >= w.size())
            return false;
        unsigned char cmd = (unsigned char)w[i + 1];
        if (cmd == WILL || cmd == WONT || cmd == DO || cmd == DONT) {
            if (i + 2 >= w.size())
                return false;
            i += 3;
        } else if (cmd == SB) {
            i += 3;
            for (;;) {
                if (i + 1 >= w.size())
                    return false;
                if ((unsigned char)w[i] == IAC) {
                    unsigned char next = (unsigned char)w[i + 1];
                    i += 2;
                    if (next == SE)
                        break;
                    if (next != IAC)
                        return false;
                } else {
                    i++;
                }
            }
        } else {
            return false;
        }
    }
    return true;
}

std::string unescape(const std::string &w, bool cr_nul) {
    std::string out;
    for (size_t i = 0; i < w.size(); i++) {
        unsigned char c = (unsigned char)w[i];
        out += char(c);
        if (i + 1 < w.size() &&
            ((c == IAC && (unsigned char)w[i + 1] == IAC) || (cr_nul && c == '\r' && !w[i + 1])))
            i++;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    static Conf *base = [] {
        Conf *c = fuzz_default_conf();
        conf_set_str(c, CONF_TerminalType, "xterm");
        conf_set_str_str(c, CONF_Environment, "LANG", "C");
        conf_set_str(c, CONF_UserName, "fuzzer");
        return c;
    }();
    // The backend takes its own copy.
    Conf *conf = base;
    conf_set_bool(conf, CONF_PassiveTelnet, data[0] & 1);
    size_t step = 1 + size_t(data[0] >> 1) * 13;
    unsigned urgent_mask = data[1];
    FuzzLogPolicy lp;
    LogState *logctx = log_init(&lp, conf);
    FuzzSeat seat;
    Plug *plug = nullptr;
    Backend *be = telnet_new_on_socket(&seat, logctx, conf, "fuzz.example", open_mem, nullptr,
                                       &plug);
    MemSocket *sock = current;
    size_t opening = sock->written.size();
    FUZZ_CHECK(well_formed(sock->written));

    const char *in = reinterpret_cast<const char *>(data + 2);
    size_t n = size - 2;
    for (size_t pos = 0, piece = 0; pos < n; pos += step, piece++) {
        size_t len = n - pos < step ? n - pos : step;
        plug->receive((urgent_mask >> (piece % 8)) & 1, in + pos, len);
        fuzz_run_all_callbacks();
    }
    FUZZ_CHECK(seat.out.size() <= n);
    FUZZ_CHECK(well_formed(sock->written));
    FUZZ_CHECK(sock->written.size() <= opening + 64 + 16 * n);

    sock->written.clear();
    backend_send(be, in, n);
    std::string sent = sock->written;
    FUZZ_CHECK(unescape(sent, true) == std::string(in, n) ||
               unescape(sent, false) == std::string(in, n));
    backend_size(be, 80 + data[0], 24 + data[1]);
    backend_special(be, SPECIAL_AYT, 0);

    backend_free(be);
    fuzz_run_all_callbacks();
    log_free(logctx);
    return 0;
}
