// The X11 channel's check of a forwarded X client's connection set-up,
// fed the client's bytes in pieces. The channel knows one MIT-MAGIC-COOKIE
// (the fixed "FUZZ-COOKIE-0123", so inputs can carry it) and one
// XDM-AUTHORIZATION-1 key; the real display is a Unix socket that does not
// exist, so an accepted set-up ends in a refusal too. The first input byte
// gives the piece size (1 to 16, 0 for everything at once).
//
// Checked: the channel writes nothing or exactly one X11 refusal, then
// EOF: byte 0 is 0, byte 1 the reason's length, bytes 2-5 the client's
// protocol version, bytes 6-7 the length in 4-byte units in the client's
// byte order, and the reason "Vendrel X11 proxy: ...\n" fills exactly
// that many bytes before the padding. Nothing is written after EOF.
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "runtime/memory.h"
#include "runtime/tree234.h"
#include "ssh/channel.h"
#include "ssh/x11fwd.h"

namespace {

struct XConnChannel final : ConnChannel {
    std::string written;
    bool eof = false, closed = false;
    Conf *conf;
    Channel *chan = nullptr;
    explicit XConnChannel(Conf *c) : conf(c) {}
    size_t write(bool, const void *buf, size_t len) override {
        FUZZ_CHECK(!eof && !closed);
        written.append(static_cast<const char *>(buf), len);
        return 0;
    }
    void write_eof() override {
        FUZZ_CHECK(!eof);
        eof = true;
    }
    void initiate_close(const char *) override {
        closed = true;
        delete chan;
        chan = nullptr;
    }
    void unthrottle(size_t) override {}
    Conf *get_conf() override { return conf; }
    void window_override_removed() override {}
};

struct Setup {
    Conf *conf;
    tree234 *auths;
    X11Display *disp;
    Setup() {
        fuzz_random_ready();
        conf = fuzz_default_conf();
        auths = newtree234(x11_authcmp);
        setenv("XAUTHORITY", "/nonexistent/xauthority", 1);
        std::string err;
        disp = x11_setup_display("/nonexistent/vendrel-fuzz-x11", conf, &err);
        FUZZ_CHECK(disp);
        // One of each kind; with one per kind the tree's order does not
        // depend on the data, so the MIT cookie can be made known.
        X11FakeAuth *mit = x11_invent_fake_auth(auths, X11_MIT);
        memcpy(mit->data, "FUZZ-COOKIE-0123", 16);
        mit->disp = disp;
        x11_invent_fake_auth(auths, X11_XDM)->disp = disp;
    }
};

unsigned get16(char order, const std::string &s, size_t at) {
    auto b = [&](size_t i) { return unsigned(static_cast<unsigned char>(s[i])); };
    return order == 'B' ? b(at) << 8 | b(at + 1) : b(at + 1) << 8 | b(at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Setup setup;
    if (size < 1)
        return 0;
    size_t step = data[0] % 17;
    data++;
    size--;
    if (step == 0)
        step = size ? size : 1;
    XConnChannel cc(setup.conf);
    cc.chan = x11_new_channel(setup.auths, &cc, "127.0.0.1", 5000, false);
    for (size_t pos = 0; pos < size && cc.chan; pos += step) {
        size_t n = size - pos < step ? size - pos : step;
        cc.chan->send(false, data + pos, n);
        fuzz_run_all_callbacks();
    }
    const std::string &w = cc.written;
    if (!w.empty()) {
        FUZZ_CHECK(cc.eof);
        FUZZ_CHECK(size >= 12);
        char order = char(data[0]);
        FUZZ_CHECK(w.size() >= 8 && w[0] == 0);
        FUZZ_CHECK(memcmp(w.data() + 2, data + 2, 4) == 0);
        size_t units = get16(order, w, 6);
        FUZZ_CHECK(w.size() == 8 + 4 * units);
        size_t n = static_cast<unsigned char>(w[1]);
        FUZZ_CHECK(n >= 1 && n <= 4 * units && 4 * units - n < 4);
        std::string reason = w.substr(8, n);
        FUZZ_CHECK(reason.rfind("Vendrel X11 proxy: ", 0) == 0);
        FUZZ_CHECK(reason.back() == '\n' && reason.find('\n') == n - 1);
        for (size_t i = 8 + n; i < w.size(); i++)
            FUZZ_CHECK(w[i] == 0);
    }
    if (cc.chan) {
        // Later bytes change nothing once refused.
        std::string before = w;
        if (cc.eof) {
            cc.chan->send(false, "more", 4);
            FUZZ_CHECK(w == before);
        }
        delete cc.chan;
    }
    fuzz_run_all_callbacks();
    return 0;
}
