// Addresses, the proxy decision, lookups left to the proxy, command
// expansion, progress lines and the proxy error-output buffer.
#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "net_test_support.h"
#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/memory.h"

namespace {

// Expects a valid dotted address, as the outcome of inet_pton is not checked. The port stays 0
// from the zero initialisation.
sk_addr_entry v4(const char *text) {
    sk_addr_entry e = {};
    auto *s4 = reinterpret_cast<sockaddr_in *>(&e.sa);
    s4->sin_family = AF_INET;
    inet_pton(AF_INET, text, &s4->sin_addr);
    e.len = sizeof(sockaddr_in);
    return e;
}

sk_addr_entry v6(const char *text) {
    sk_addr_entry e = {};
    auto *s6 = reinterpret_cast<sockaddr_in6 *>(&e.sa);
    s6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &s6->sin6_addr);
    e.len = sizeof(sockaddr_in6);
    return e;
}

// Gives each scope its own settings, so values set for one case cannot reach the next, and frees
// them even when a failed ASSERT returns early.
struct ConfGuard {
    Conf *conf = test_conf_new();
    ~ConfGuard() { conf_free(conf); }
};

TEST(SocketAddress, UnixPathLimit) {
    // A slash and 102 letters make 103 characters, the longest path accepted; the next string is
    // one longer. The refused path still yields an address object, which carries the error and has
    // to be freed like the other.
    std::string p103 = "/" + std::string(102, 'a');
    std::string p104 = p103 + "b";
    SocketAddress *ok = unix_sock_addr(p103.c_str());
    SocketAddress *bad = unix_sock_addr(p104.c_str());
    EXPECT_EQ(sk_addr_error(ok), nullptr);
    ASSERT_NE(sk_addr_error(bad), nullptr);
    EXPECT_STREQ(sk_addr_error(bad), "socket pathname too long");
    EXPECT_TRUE(sk_address_is_local(ok));
    EXPECT_TRUE(sk_address_is_special_local(ok));
    EXPECT_FALSE(sk_addr_needs_port(ok));
    sk_addr_free(ok);
    sk_addr_free(bad);
}

TEST(SocketAddress, HostnameIsLocal) {
    // The comparison is exact and case-sensitive for "localhost", while a leading "127." is enough
    // by itself, with or without the rest of an address.
    struct {
        const char *name;
        bool local;
    } cases[] = {{"localhost", true},  {"::1", true},   {"127.0.0.53", true},
                 {"127.", true},       {"localhost.localdomain", false},
                 {"128.0.0.1", false}, {"LOCALHOST", false}, {"example", false}};
    for (auto &c : cases)
        EXPECT_EQ(sk_hostname_is_local(c.name), c.local) << c.name;
}

TEST(SocketAddress, LocalOnlyWhenEveryAddressIsLocal) {
    struct {
        std::vector<sk_addr_entry> entries;
        bool local;
        const char *what;
    } cases[] = {
        {{v4("127.0.0.1")}, true, "loopback v4"},
        {{v6("::1")}, true, "loopback v6"},
        {{v4("127.0.0.1"), v6("::1")}, true, "both loopbacks"},
        // Could be reached over the public address: not local.
        {{v4("127.0.0.1"), v4("203.0.113.7")}, false, "loopback then public"},
        {{v4("203.0.113.7"), v4("127.0.0.1")}, false, "public then loopback"},
        {{v6("2001:db8::1")}, false, "public v6"},
    };
    for (auto &c : cases) {
        // The name "x" has no influence; the answer comes from the entries alone.
        SocketAddress *a = sk_addr_from_entries("x", c.entries);
        EXPECT_EQ(sk_address_is_local(a), c.local) << c.what;
        sk_addr_free(a);
    }
    // sk_nonamelookup stores the name without resolving it, so even "localhost" has no address to
    // be judged by.
    SocketAddress *name = sk_nonamelookup("localhost");
    EXPECT_FALSE(sk_address_is_local(name)) << "an unresolved name is never local";
    EXPECT_EQ(sk_addrtype(name), ADDRTYPE_NAME);
    sk_addr_free(name);
}

TEST(SocketAddress, NumericLookupsAndText) {
    // Only numeric hosts are used, so the results do not depend on a name server. Family 0 leaves
    // the choice to the text, 2 demands IPv6, and the brackets around "[::1]" are dropped from the
    // address text.
    struct {
        const char *host;
        int family;
        int type;
        const char *text;
    } cases[] = {
        {"127.0.0.1", 0, ADDRTYPE_IPV4, "127.0.0.1"},
        {"[::1]", 0, ADDRTYPE_IPV6, "::1"},
        {"::1", 2, ADDRTYPE_IPV6, "::1"},
    };
    for (auto &c : cases) {
        sfree_ptr<char> canon;
        SocketAddress *a = sk_namelookup(c.host, &canon, c.family);
        // An ASSERT, because the checks below read an address that a failed lookup would not have.
        ASSERT_EQ(sk_addr_error(a), nullptr) << c.host;
        EXPECT_EQ(sk_addrtype(a), c.type) << c.host;
        char buf[64];
        sk_getaddr(a, buf, sizeof(buf));
        EXPECT_STREQ(buf, c.text);
        EXPECT_TRUE(sk_addr_needs_port(a));
        sk_addr_free(a);
    }
    sfree_ptr<char> canon;
    SocketAddress *a = sk_namelookup("127.0.0.1", &canon, ADDRFAMILY_IPV6);
    EXPECT_NE(sk_addr_error(a), nullptr) << "an IPv4 literal has no IPv6 address";
    sk_addr_free(a);
}

TEST(SocketAddress, RefcountSharesOneRecord) {
    SocketAddress *a = sk_nonamelookup("host");
    // sk_addr_dup hands back the same pointer with one more reference, so each of the two holders
    // owes one sk_addr_free and the record lasts until the second.
    SocketAddress *b = sk_addr_dup(a);
    EXPECT_EQ(a, b);
    sk_addr_free(a);
    char buf[16];
    sk_getaddr(b, buf, sizeof(buf)); // still alive
    EXPECT_STREQ(buf, "host");
    sk_addr_free(b);
}

// ---------------------------------------------------------------------------

TEST(ProxyForDestination, ExclusionListAndLocalDestinations) {
    // A pattern is tried against the host name, ignoring case, and against the known address:
    // "10.*" excludes "db" at 10.1.2.3. Without a star it matches as a prefix, so "web" excludes
    // "webserver" but not the reverse, and "192.168." acts like "192.168.*". "*.local" needs the
    // dot, so plain "local" is still proxied. With an empty list only local destinations bypass
    // the proxy, unless CONF_ProxyLocalhost is set; "mixed" is proxied because one of its
    // addresses is public.
    struct {
        const char *list;
        bool proxy_localhost;
        const char *host;
        std::vector<sk_addr_entry> addr; // empty: no address known
        bool proxied;
    } cases[] = {
        {"*.local, 10.*", false, "printer.local", {}, false},
        {"*.local, 10.*", false, "gateway", {}, true},
        {"*.local, 10.*", false, "10.1.2.3", {}, false},
        {"*.local, 10.*", false, "db", {v4("10.1.2.3")}, false},
        {"*.local, 10.*", false, "PRINTER.LOCAL", {}, false},
        {"*.local", false, "local", {}, true},
        {"192.168.", false, "db", {v4("192.168.5.5")}, false},
        {"192.168.*", false, "db", {v4("192.168.5.5")}, false},
        {"192.168.", false, "db", {v4("192.169.5.5")}, true},
        {"web", false, "webserver", {}, false},
        {"webserver", false, "web", {}, true},
        {"", false, "anything", {}, true},
        {"a;junk b", false, "b", {}, false}, // junk skipped up to the blank
        {"", false, "localhost", {}, false},
        {"", true, "localhost", {}, true},
        {"", false, "127.0.0.9", {}, false},
        {"", false, "mixed", {v4("127.0.0.1"), v4("203.0.113.7")}, true},
        {"", false, "lo", {v4("127.0.0.1")}, false},
    };
    for (auto &c : cases) {
        ConfGuard g;
        conf_set_str(g.conf, CONF_ProxyExcludeList, c.list);
        conf_set_bool(g.conf, CONF_ProxyLocalhost, c.proxy_localhost);
        // A null address tells proxy_for_destination that only the name is known, as happens
        // before any lookup.
        SocketAddress *a = c.addr.empty() ? nullptr : sk_addr_from_entries(c.host, c.addr);
        EXPECT_EQ(proxy_for_destination(a, c.host, g.conf), c.proxied)
            << "list '" << c.list << "' host " << c.host;
        if (a)
            sk_addr_free(a);
    }
    ConfGuard g;
    SocketAddress *u = unix_sock_addr("/tmp/x");
    // Switched on so that the local-destination rule cannot be what produces the false result
    // below.
    conf_set_bool(g.conf, CONF_ProxyLocalhost, true);
    EXPECT_FALSE(proxy_for_destination(u, "/tmp/x", g.conf)) << "Unix sockets never";
    sk_addr_free(u);
}

TEST(NameLookup, LeftToTheProxyOrResolvedHere) {
    // AUTO leaves the lookup to the proxy for HTTP and Telnet but resolves here for SOCKS4 and for
    // no proxy. FORCE_ON and FORCE_OFF override that choice, as the last two rows show.
    struct {
        int method;
        int dns;
        bool deferred;
    } cases[] = {
        {PROXY_NONE, AUTO, false},     {PROXY_SOCKS4, AUTO, false},
        {PROXY_HTTP, AUTO, true},      {PROXY_TELNET, AUTO, true},
        {PROXY_SOCKS4, FORCE_ON, true}, {PROXY_HTTP, FORCE_OFF, false},
    };
    for (auto &c : cases) {
        ConfGuard g;
        conf_set_int(g.conf, CONF_ProxyMethod, c.method);
        conf_set_int(g.conf, CONF_ProxyDNS, c.dns);
        // The log is shared by the whole program, so it is emptied to let the size check below
        // count this lookup's line alone.
        test_log_lines.clear();
        sfree_ptr<char> canon;
        // A numeric host lets the resolving cases succeed without a name server, and canon comes
        // back as the same text on both paths.
        SocketAddress *a = name_lookup("192.0.2.1", 22, &canon, g.conf, 0, test_logctx(),
                                       "main connection");
        ASSERT_EQ(test_log_lines.size(), 1u);
        if (c.deferred) {
            EXPECT_EQ(a->superfamily, UNRESOLVED);
            EXPECT_EQ(test_log_lines[0], "Leaving host lookup to proxy of \"192.0.2.1\" "
                                         "(for main connection)");
        } else {
            EXPECT_EQ(a->superfamily, IP) << c.method;
            EXPECT_EQ(test_log_lines[0], "Looking up host \"192.0.2.1\" for main connection");
        }
        EXPECT_STREQ(canon.get(), "192.0.2.1");
        sk_addr_free(a);
    }
    ConfGuard g;
    test_log_lines.clear();
    sfree_ptr<char> canon;
    // Family 2 adds "(IPv6)" to the log line; the lookups above pass 0 and get no such note.
    SocketAddress *a = name_lookup("::1", 22, &canon, g.conf, 2, test_logctx(), "proxy");
    EXPECT_EQ(test_log_lines.at(0), "Looking up host \"::1\" (IPv6) for proxy");
    sk_addr_free(a);
}

// ---------------------------------------------------------------------------

TEST(SetupCommand, Expansion) {
    // Backslashes are doubled for C++, so the first template really holds a backslash and an n.
    // Keywords match in any case and end as soon as they are complete, hence "%hostname" gives
    // "db" followed by "name". A hex escape needs two digits: \x41 becomes A, while \x4g is left
    // as written, like other unknown or cut-off sequences. The %user/%pass row expands to a bare
    // slash because both settings are empty by default, and it is the one row with nonzero flags.
    struct {
        const char *tmpl;
        const char *expected;
        unsigned flags;
    } cases[] = {
        {"connect %host %port\\n", "connect db 22\n", 0},
        {"%HOST:%Port", "db:22", 0},
        {"%hostname", "dbname", 0},
        {"100%", "100%", 0},
        {"%q", "%q", 0},
        {"%%host", "%host", 0},
        {"\\x41", "A", 0},
        {"\\x4g", "\\x4g", 0},
        {"\\X4a\\x", "J\\x", 0},
        {"\\q", "\\q", 0},
        {"a\\", "a\\", 0},
        {"\\r\\t\\\\\\%", "\r\t\\%", 0},
        {"%user/%pass", "/", 3},
        {"%proxyhost:%proxyport", "proxy:80", 0},
    };
    for (auto &c : cases) {
        ConfGuard g;
        SocketAddress *a = sk_nonamelookup("db");
        // Starts at a value no row expects, so a call that failed to write flags would be noticed
        // even where 0 is right.
        unsigned flags = 99;
        secret_str out = format_connection_setup_command(c.tmpl, a, 22, g.conf, &flags);
        EXPECT_STREQ(out.get(), c.expected) << c.tmpl;
        EXPECT_EQ(flags, c.flags) << c.tmpl;
        out.reset();
        sk_addr_free(a);
    }
}

TEST(SetupCommand, NumericHostAndHiddenPassword) {
    ConfGuard g;
    conf_set_str(g.conf, CONF_ProxyUsername, "alice");
    conf_set_str(g.conf, CONF_ProxyPassword, "s3cret");
    std::vector<sk_addr_entry> e = {v4("192.0.2.4")};
    SocketAddress *a = sk_addr_from_entries("named", e);
    secret_str real =
        format_connection_setup_command("%user %pass %host\\n", a, 7, g.conf, nullptr);
    // The log form masks the password and keeps the \n escape as two visible characters, so the
    // command stays on one log line.
    sfree_ptr<char> shown(
        format_connection_setup_command_for_log("%user %pass %host\\n", a, 7, g.conf));
    EXPECT_STREQ(real.get(), "alice s3cret 192.0.2.4\n");
    EXPECT_STREQ(shown.get(), "alice *password* 192.0.2.4\\n");
    real.reset();
    shown.reset();
    sk_addr_free(a);
}

// ---------------------------------------------------------------------------

struct RecordingPlug final : Plug {
    std::vector<std::string> msgs;
    void log(Socket *, PlugLogType t, SocketAddress *, int, const char *m, int) override {
        // Other progress events are dropped, so the message counts in the tests cover proxy output
        // alone.
        if (t == PLUGLOG_PROXY_MSG)
            msgs.emplace_back(m);
    }
    void closing(PlugCloseType, const char *) override {}
    void receive(int, const char *, size_t) override {}
    void sent(size_t) override {}
};

TEST(ProxyStderr, LinesAndPartialLines) {
    RecordingPlug plug;
    ProxyStderrBuf psb;
    psb_init(&psb);
    // Seven bytes hold one full line and the start of another. "one" is logged without its CR,
    // while "tw" waits in psb until the next call brings "o" and the newline.
    log_proxy_stderr(&plug, nullptr, &psb, "one\r\ntw", 7);
    ASSERT_EQ(plug.msgs.size(), 1u);
    EXPECT_EQ(plug.msgs[0], "proxy: one");
    log_proxy_stderr(&plug, nullptr, &psb, "o\n", 2);
    EXPECT_EQ(plug.msgs.at(1), "proxy: two");

    // 9000 bytes without a newline overfill the buffer: 8192 go out at once, marked as a partial
    // line, and the other 808 are held back.
    std::string big(9000, 'x');
    log_proxy_stderr(&plug, nullptr, &psb, big.data(), big.size());
    ASSERT_EQ(plug.msgs.size(), 3u);
    EXPECT_EQ(plug.msgs[2], "proxy (partial line): " + std::string(8192, 'x'));
    // The prefix is applied when a line is logged, not when its bytes arrive, so the 808 bytes
    // already waiting come out under "cmd", without the partial-line mark.
    psb_set_prefix(&psb, "cmd");
    log_proxy_stderr(&plug, nullptr, &psb, "\n", 1);
    ASSERT_EQ(plug.msgs.size(), 4u);
    EXPECT_EQ(plug.msgs[3], "cmd: " + std::string(9000 - 8192, 'x')) << "the rest waited";
}

TEST(BackendSocketLog, ProgressLines) {
    ConfGuard g;
    TestSeat seat;
    std::vector<sk_addr_entry> e = {v6("::1")};
    SocketAddress *ip = sk_addr_from_entries("h", e);
    SocketAddress *unix_addr = unix_sock_addr("/tmp/sock");
    test_log_lines.clear();
    // The four calls cover an address with a port, a Unix path, where no port is shown, a failure
    // with its reason, and a success without an address, which falls back to "remote host".
    backend_socket_log(&seat, test_logctx(), nullptr, PLUGLOG_CONNECT_TRYING, ip, 22, nullptr,
                       0, g.conf, false);
    backend_socket_log(&seat, test_logctx(), nullptr, PLUGLOG_CONNECT_TRYING, unix_addr, 0,
                       nullptr, 0, g.conf, false);
    backend_socket_log(&seat, test_logctx(), nullptr, PLUGLOG_CONNECT_FAILED, ip, 22,
                       "Connection refused", 111, g.conf, false);
    backend_socket_log(&seat, test_logctx(), nullptr, PLUGLOG_CONNECT_SUCCESS, nullptr, 0,
                       nullptr, 0, g.conf, false);
    std::vector<std::string> expected = {"Connecting to ::1 port 22", "Connecting to /tmp/sock",
                                         "Failed to connect to ::1: Connection refused",
                                         "Connected to remote host"};
    // Comparing the whole list also proves the order and that nothing extra was logged.
    EXPECT_EQ(test_log_lines, expected);
    sk_addr_free(ip);
    sk_addr_free(unix_addr);

    // The ALWAYS and NEVER rows use the started value for which UNTIL_STARTED would decide the
    // opposite, so a mix-up between the modes shows.
    struct {
        int logtoterm;
        bool started;
        bool on_terminal;
    } cases[] = {{LOGTOTERM_ALWAYS, true, true},
                 {LOGTOTERM_NEVER, false, false},
                 {LOGTOTERM_UNTIL_STARTED, false, true},
                 {LOGTOTERM_UNTIL_STARTED, true, false}};
    for (auto &c : cases) {
        // A new seat for each case, because err accumulates and would still hold the previous
        // case's text.
        TestSeat s2;
        conf_set_int(g.conf, CONF_ProxyLogToTerm, c.logtoterm);
        test_log_lines.clear();
        backend_socket_log(&s2, test_logctx(), nullptr, PLUGLOG_PROXY_MSG, nullptr, 0,
                           "proxy says hi", 0, g.conf, c.started);
        // The log gets the message in every mode, without a line ending; only the terminal copy
        // gains CR LF.
        EXPECT_EQ(test_log_lines, std::vector<std::string>{"proxy says hi"});
        EXPECT_EQ(s2.err, c.on_terminal ? "proxy says hi\r\n" : "") << c.logtoterm;
    }
}

TEST(LineBreaks, RefusedInNames) {
    // NUL is refused along with CR and LF. That row passes the length 5 explicitly, since a plain
    // C string would stop at "ho" and lose the byte being tested. An empty name is accepted.
    struct {
        std::string s;
        bool bad;
    } cases[] = {{"host", false}, {"ho\rst", true}, {"host\n", true},
                 {std::string("ho\0st", 5), true}, {"", false}};
    for (auto &c : cases)
        EXPECT_EQ(proxy_name_has_line_break(c.s.data(), c.s.size()), c.bad);
}

} // namespace
