// A proxy server's replies to our negotiators, over memory. FUZZ_PROXY
// picks HTTP or SOCKS (the first input byte then chooses SOCKS 4 or 5);
// the second byte whether credentials are configured, the kind of
// destination address (IPv4, IPv6, a name left to the proxy) and the
// piece size; the rest is what the proxy sends.
//
// Invariants: a negotiation ends at most once, in exactly one of done,
// error or aborted; the unattended retries stay bounded; every HTTP
// request is whole CRLF-terminated lines with no stray line break.
#include <string>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "network/network.h"
#include "network/proxy.h"
#include "runtime/bufchain.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

#define FUZZ_PROXY_HTTP 0
#define FUZZ_PROXY_SOCKS 1
#ifndef FUZZ_PROXY
#error "FUZZ_PROXY must name a proxy protocol"
#endif

namespace {

struct FuzzPlug final : Plug {
    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType, const char *) override {}
    void receive(int, const char *, size_t) override {}
    void sent(size_t) override {}
};

// Whole lines, each ending CRLF, no CR or LF anywhere else.
bool http_lines_ok(const std::string &req) {
    if (req.empty())
        return true;
    if (req.size() < 2 || req.compare(req.size() - 2, 2, "\r\n"))
        return false;
    for (size_t i = 0; i < req.size(); i++) {
        if (req[i] == '\r' && (i + 1 >= req.size() || req[i + 1] != '\n'))
            return false;
        if (req[i] == '\n' && (i == 0 || req[i - 1] != '\r'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    fuzz_random_ready();
    static Conf *conf = [] {
        Conf *c = fuzz_default_conf();
        conf_set_str(c, CONF_ProxyHost, "proxy.example");
        conf_set_int(c, CONF_ProxyPort, 3128);
        return c;
    }();
    const ProxyNegotiatorVT *vt = FUZZ_PROXY == FUZZ_PROXY_HTTP ? &http_proxy_negotiator_vt
                                  : (data[0] & 1)               ? &socks5_proxy_negotiator_vt
                                                                : &socks4_proxy_negotiator_vt;
    bool creds = data[1] & 1;
    conf_set_str(conf, CONF_ProxyUsername, creds ? "fuzzuser" : "");
    conf_set_str(conf, CONF_ProxyPassword, creds ? "fuzzpass" : "");
    SocketAddress *addr;
    sfree_ptr<char> canonical;
    switch ((data[1] >> 1) & 3) {
    case 0: addr = sk_namelookup("192.0.2.7", &canonical, ADDRFAMILY_UNSPEC); break;
    case 1: addr = sk_namelookup("2001:db8::7", &canonical, ADDRFAMILY_UNSPEC); break;
    default: addr = sk_nonamelookup("host.example"); break;
    }
    canonical.reset();
    size_t step = 1 + size_t(data[1] >> 3) * 11;

    FuzzPlug plug;
    ProxySocket *ps = proxy_socket_new_detached(&plug, conf, addr, 22);
    bufchain input;
    bufchain_init(&input);
    strbuf_ptr output = strbuf_make_nm();
    ProxyNegotiator *pn = vt->new_(vt);
    pn->ps = ps;
    pn->input = &input;
    pn->output = output.get();
    pn->itr = nullptr;

    int reconnects = 0;
    auto ended = [&] { return pn->done + (pn->error != nullptr) + pn->aborted; };
    auto run = [&] {
        pn->process_queue();
        FUZZ_CHECK(ended() <= 1);
        if (pn->reconnect) {
            // As the proxy socket does: a fresh connection, its input gone.
            FUZZ_CHECK(++reconnects <= 16);
            pn->reconnect = false;
            bufchain_clear(&input);
        }
        if (FUZZ_PROXY == FUZZ_PROXY_HTTP)
            FUZZ_CHECK(http_lines_ok(std::string(output->s, output->len)));
        strbuf_shrink_to(output.get(), 0);
    };
    run();
    const uint8_t *in = data + 2;
    size_t n = size - 2;
    for (size_t pos = 0; pos < n && !ended(); pos += step) {
        size_t len = n - pos < step ? n - pos : step;
        bufchain_add(&input, in + pos, len);
        run();
    }
    fuzz_run_all_callbacks();
    delete pn;
    bufchain_clear(&input);
    sk_close(proxy_socket_as_socket(ps));
    fuzz_run_all_callbacks();
    return 0;
}
