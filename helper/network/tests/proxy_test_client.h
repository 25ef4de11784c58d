// The client side of a proxied connection, as a backend has it: plug,
// interactor and seat, recording what the proxy socket tells it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

// A connection's client side: plug, interactor and seat, as a backend has.
struct Client final : Plug, Interactor {
    TestSeat realseat;
    Seat *seat = &realseat;
    std::vector<std::string> proxy_msgs;
    std::string data;
    int connected = 0, closings = 0;
    PlugCloseType last_close = PLUGCLOSE_NORMAL;
    std::string close_msg;
    bool data_before_connect = false;
    std::function<void()> on_receive; // run after each delivery is recorded

    void log(Socket *, PlugLogType t, SocketAddress *, int, const char *m, int) override {
        if (t == PLUGLOG_PROXY_MSG)
            proxy_msgs.emplace_back(m);
        if (t == PLUGLOG_CONNECT_SUCCESS)
            connected++;
    }
    void closing(PlugCloseType t, const char *m) override {
        closings++;
        last_close = t;
        close_msg = m ? m : "";
    }
    void receive(int, const char *d, size_t n) override {
        if (!connected)
            data_before_connect = true;
        data.append(d, n);
        if (on_receive)
            on_receive();
    }
    void sent(size_t) override {}
    sfree_ptr<char> description() override {
        return sfree_ptr<char>(dupstr("raw connection to dest"));
    }
    LogPolicy *logpolicy() override { return nullptr; }
    Seat *get_seat() override { return seat; }
    void set_seat(Seat *s) override { seat = s; }
};

struct ConfGuard {
    Conf *conf = test_conf_new();
    ~ConfGuard() { conf_free(conf); }
};

// Settings for a proxy of the given method on 127.0.0.1.
inline Conf *proxy_conf(ConfGuard &g, int method, int proxyport) {
    conf_set_int(g.conf, CONF_ProxyMethod, method);
    conf_set_str(g.conf, CONF_ProxyHost, "127.0.0.1");
    conf_set_int(g.conf, CONF_ProxyPort, proxyport);
    // Loopback destinations go through the proxy too.
    conf_set_bool(g.conf, CONF_ProxyLocalhost, true);
    return g.conf;
}

// Opens host (an unresolved name) through the proxy of conf.
inline Socket *connect_via(Client &c, Conf *conf, const char *host, int port,
                           bool with_itr = true) {
    SocketAddress *dest = sk_nonamelookup(host);
    return new_connection(dest, host, port, false, true, true, false, &c, conf,
                          with_itr ? &c : nullptr);
}

// Opens a numeric loopback address (ADDRFAMILY_IPV4 or ADDRFAMILY_IPV6)
// through the proxy of conf.
inline Socket *connect_via_address(Client &c, Conf *conf, int family, int port,
                                   bool with_itr = true) {
    std::vector<sk_addr_entry> e = {loopback_entry(family)};
    const char *name = family == ADDRFAMILY_IPV6 ? "::1" : "127.0.0.1";
    return new_connection(sk_addr_from_entries(name, e), name, port, false, true, true, false,
                          &c, conf, with_itr ? &c : nullptr);
}

// One client connection through a scripted proxy on loopback: the proxy's
// listener, the settings, the client, and the socket once opened.
struct ProxyRig {
    TestServer proxy{ADDRFAMILY_IPV4};
    ConfGuard g;
    Client c;
    Socket *s = nullptr;

    ProxyRig(int method, const char *user = "", const char *pass = "") {
        proxy_conf(g, method, proxy.port);
        conf_set_str(g.conf, CONF_ProxyUsername, user);
        conf_set_str(g.conf, CONF_ProxyPassword, pass);
    }
    ~ProxyRig() {
        if (s)
            sk_close(s);
    }
    ProxyRig(const ProxyRig &) = delete;
    ProxyRig &operator=(const ProxyRig &) = delete;

    Socket *open(const char *host, int port, bool with_itr = true) {
        return s = connect_via(c, g.conf, host, port, with_itr);
    }
    Socket *open_address(int family, int port, bool with_itr = true) {
        return s = connect_via_address(c, g.conf, family, port, with_itr);
    }
    bool wait_closed() {
        return run_until([&] { return c.closings > 0; });
    }
};
