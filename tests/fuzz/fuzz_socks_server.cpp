// The SOCKS 4, 4A and 5 server of a dynamic port forwarding, fed a local
// client's bytes in pieces over an in-memory socket. The first input byte
// gives the piece size (1 to 16 bytes, 0 for everything at once).
//
// Checked: the server writes only well-formed replies (an 8-byte SOCKS 4
// reply, or a SOCKS 5 method choice and a 10-byte reply); it opens at most
// one channel, only after a success reply, with a host name free of NUL
// bytes, and after that it writes nothing more itself; a refused client is
// closed; bytes after the request wait for the channel, then arrive in
// order.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "network/network.h"
#include "runtime/logging.h"
#include "ssh/channel.h"
#include "ssh/layer.h"
#include "ssh/portfwd.h"

namespace {

struct MemSocket final : Socket {
    Plug *p = nullptr;
    std::string written;
    bool closed = false, frozen = false;
    Plug *plug(Plug *np) override {
        Plug *old = p;
        if (np)
            p = np;
        return old;
    }
    void close() override { closed = true; }
    size_t write(const void *d, size_t n) override {
        FUZZ_CHECK(!closed);
        written.append(static_cast<const char *>(d), n);
        return 0;
    }
    size_t write_oob(const void *d, size_t n) override { return write(d, n); }
    void write_eof() override {}
    void set_frozen(bool f) override { frozen = f; }
    const char *socket_error() override { return nullptr; }
    EndpointInfo *endpoint_info(bool) override { return nullptr; }
};

struct FakeChannel final : ConnChannel {
    std::string written;
    Conf *conf;
    explicit FakeChannel(Conf *c) : conf(c) {}
    size_t write(bool, const void *buf, size_t len) override {
        written.append(static_cast<const char *>(buf), len);
        return 0;
    }
    void write_eof() override {}
    void initiate_close(const char *) override {}
    void unthrottle(size_t) override {}
    Conf *get_conf() override { return conf; }
    void window_override_removed() override {}
};

struct FakeConnLayer final : ConnLayer {
    Conf *conf;
    int opens = 0;
    std::string host;
    FakeChannel *cc = nullptr;
    Channel *chan = nullptr;
    explicit FakeConnLayer(Conf *c) : conf(c) {}
    ConnChannel *lportfwd_open(const char *hostname, int, const char *, const EndpointInfo *,
                               Channel *ch) override {
        opens++;
        host = hostname;
        cc = new FakeChannel(conf);
        chan = ch;
        return cc;
    }
    void sharing_no_more_downstreams() override {}
    void terminal_size(int, int) override {}
    void stdout_unthrottle(size_t) override {}
    size_t stdin_backlog() override { return 0; }
    void throttle_all_channels(bool) override {}
    bool ldisc_option(int) override { return false; }
    bool get_wants_user_input() override { return false; }
    void got_user_input() override {}
};

MemSocket *the_socket;
Socket *make_socket(accept_ctx_t, Plug *plug) {
    the_socket->p = plug;
    return the_socket;
}

// The replies: a SOCKS 4 reply, or a method choice then a SOCKS 5 reply.
// True when the last one was a success.
bool replies_well_formed(const std::string &w, bool *success) {
    *success = false;
    if (w.empty())
        return true;
    if (w[0] == 0) {
        if (w.size() != 8)
            return false;
        *success = w[1] == 0x5a;
        return w[1] == 0x5a || w[1] == 0x5b;
    }
    if (w[0] != 5 || w.size() < 2)
        return false;
    if (w.size() == 2)
        return w[1] == 0 || w[1] == char(0xff);
    if (w[1] != 0 || w.size() != 12 || w[2] != 5 || w[4] != 0 || w[5] != 1)
        return false;
    *success = w[3] == 0;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    size_t step = data[0] % 17;
    data++;
    size--;
    if (step == 0)
        step = size ? size : 1;
    static Conf *conf = fuzz_default_conf();
    FuzzLogPolicy lp;
    LogState *logctx = log_init(&lp, conf);
    FakeConnLayer cl(conf);
    cl.logctx = logctx;
    PortFwdManager *mgr = portfwdmgr_new(&cl);
    auto *sock = new MemSocket;
    the_socket = sock;
    FUZZ_CHECK(portfwd_accept_dynamic(mgr, &cl, make_socket, accept_ctx_t{0, nullptr}) == 0);
    Plug *plug = sock->p;

    size_t pos = 0, before_open = 0;
    for (; pos < size && !sock->closed; pos += step) {
        size_t n = size - pos < step ? size - pos : step;
        if (cl.opens)
            break;
        before_open = pos + n;
        plug->receive(0, reinterpret_cast<const char *>(data + pos), n);
    }
    bool success = false;
    FUZZ_CHECK(replies_well_formed(sock->written, &success));
    FUZZ_CHECK(cl.opens <= 1);
    if (cl.opens) {
        FUZZ_CHECK(success);
        FUZZ_CHECK(!sock->closed);
        FUZZ_CHECK(cl.host.find('\0') == std::string::npos);
        FUZZ_CHECK(cl.cc->written.empty());
        // The rest of the input flows once the channel is confirmed.
        std::string reply = sock->written;
        cl.chan->open_confirmation();
        std::string later(reinterpret_cast<const char *>(data + before_open), size - before_open);
        if (!later.empty())
            plug->receive(0, later.data(), later.size());
        FUZZ_CHECK(sock->written == reply);
        // What came after the request, in order: a tail of the input.
        std::string all(reinterpret_cast<const char *>(data), size);
        FUZZ_CHECK(all.size() >= cl.cc->written.size() &&
                   all.compare(all.size() - cl.cc->written.size(), std::string::npos,
                               cl.cc->written) == 0);
        delete cl.chan; // closes the socket
        delete cl.cc;
    } else if (!success && !sock->written.empty() &&
               sock->written != std::string("\x05\x00", 2)) {
        FUZZ_CHECK(sock->closed); // a refusal ends the connection
    }
    delete mgr; // frees a SOCKS exchange still in progress
    delete sock;
    log_free(logctx);
    return 0;
}
