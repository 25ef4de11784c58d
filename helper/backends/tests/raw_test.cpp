// The raw backend in-process over loopback: socat echo servers on IPv4 and
// IPv6, end of file from either side, resets, the Telnet proxy, and the
// start-up rules (ports, real host, send readiness).
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <netdb.h>

#include "backends/backends.h"
#include "net_test_support.h"
#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/memory.h"

namespace {

// One raw session with its settings and recording seat. The destructor body frees the backend
// first, then the settings. The seat, like the other members, is destroyed only after that body
// has run, so the pointer given to backend_init() stays valid for the backend's whole life. No
// line discipline is ever provided here.
struct Session {
    Conf *conf = test_conf_new();
    TestSeat seat;
    Backend *be = nullptr;
    sfree_ptr<char> realhost;
    sfree_ptr<char> error;

    ~Session() {
        // be is still null when start() was never called or failed, as the start-up tests check.
        if (be)
            backend_free(be);
        conf_free(conf);
    }
    // The log is cleared first, so later log checks see only lines from this attempt. Success is a
    // null error; on failure the text stays in error for the test to compare.
    bool start(const char *host, int port) {
        test_log_lines.clear();
        error = backend_init(&raw_backend, &seat, &be, test_logctx(), conf, host, port,
                             &realhost, true, false);
        return !error;
    }
    bool wait_sendok() {
        return run_until([&] { return backend_sendok(be); });
    }
    // Closed means no longer connected. The backend object itself lives on until the destructor,
    // so tests can still read its exit code and make late calls on it.
    bool wait_closed() {
        return run_until([&] { return !backend_connected(be); });
    }
};

// The default port is 0 here, yet a negative port passed to start() still leads to 23, as
// StartUpRules checks.
TEST(RawBackend, DescriptorInTheTable) {
    EXPECT_STREQ(raw_backend.id, "raw");
    EXPECT_STREQ(raw_backend.displayname_tc, "Raw");
    EXPECT_STREQ(raw_backend.displayname_lc, "raw");
    EXPECT_EQ(raw_backend.protocol, PROT_RAW);
    EXPECT_EQ(raw_backend.default_port, 0);
    EXPECT_EQ(raw_backend.flags, 0u);
    EXPECT_EQ(raw_backend.test_for_upstream, nullptr);
}

// Runs the same echo exchange over IPv4, IPv6 and a bracketed IPv6 literal. The third row shows
// that the brackets are dropped before connecting: "[::1]" is logged as "Connected to ::1".
TEST(RawBackend, EchoBothWaysOverEachFamily) {
    struct {
        const char *bind;
        const char *host;
        const char *connected_line;
    } cases[] = {{"127.0.0.1", "127.0.0.1", "Connected to 127.0.0.1"},
                 {"::1", "::1", "Connected to ::1"},
                 {"::1", "[::1]", "Connected to ::1"}};
    for (auto &c : cases) {
        // Declared before the session, so it is destroyed after it: each round closes its backend
        // while the peer object still exists.
        SocatPeer peer;
        if (!peer.start_listener(c.bind, "EXEC:cat"))
            GTEST_SKIP() << "socat is needed for this test (Debian package socat)";
        Session s;
        ASSERT_TRUE(s.start(c.host, peer.port)) << s.error;
        // -1 stands for a session that has not ended; a clean end gives 0 and a failure INT_MAX.
        EXPECT_EQ(backend_exitcode(s.be), -1);
        ASSERT_TRUE(s.wait_sendok());
        EXPECT_FALSE(s.seat.trusted) << "the server writes into the terminal now";
        EXPECT_TRUE(test_log_contains(c.connected_line)) << c.host;
        std::string input = "hello\0world\r\n\xff";
        backend_send(s.be, input.data(), input.size());
        ASSERT_TRUE(run_until([&] { return s.seat.out == input; })) << c.host;
        EXPECT_EQ(backend_get_specials(s.be), nullptr);
        EXPECT_TRUE(backend_ldisc_option_state(s.be, LD_EDIT));
        EXPECT_TRUE(backend_ldisc_option_state(s.be, LD_ECHO));
        // Raw wants local editing and echo, but an option number that is neither must give false.
        EXPECT_FALSE(backend_ldisc_option_state(s.be, 2));
        // Our end of file: cat sees it, exits, and the server closes too.
        backend_special(s.be, SPECIAL_EOF, 0);
        ASSERT_TRUE(s.wait_closed());
        EXPECT_EQ(backend_exitcode(s.be), 0);
        EXPECT_TRUE(s.seat.fatals.empty());
        // The seat must hear of the exit exactly once, although both directions were closed.
        EXPECT_EQ(s.seat.remote_exits, 1);
        backend_send(s.be, "late", 4); // harmless after the close
        backend_size(s.be, 80, 24);
        backend_special(s.be, SPECIAL_EOF, 0);
    }
}

// The server speaks and then closes without any input from us. Its last data has to reach the seat
// before the session counts as closed, because the output is checked right after wait_closed()
// with no further wait.
TEST(RawBackend, ServerEndOfFileEndsTheSessionCleanly) {
    SocatPeer peer;
    if (!peer.start_listener("127.0.0.1", "SYSTEM:echo bye"))
        GTEST_SKIP() << "socat is needed for this test (Debian package socat)";
    Session s;
    ASSERT_TRUE(s.start("127.0.0.1", peer.port)) << s.error;
    ASSERT_TRUE(s.wait_closed());
    EXPECT_EQ(s.seat.out, "bye\n");
    EXPECT_EQ(s.seat.eofs, 1);
    EXPECT_EQ(backend_exitcode(s.be), 0);
    EXPECT_TRUE(s.seat.fatals.empty());
}

// A reset differs from an end of file in two ways: the exit code is INT_MAX instead of 0, and the
// system's error text goes both to the seat as a fatal error and to the log.
TEST(RawBackend, ResetIsFatal) {
    TestServer server(ADDRFAMILY_IPV4);
    Session s;
    ASSERT_TRUE(s.start("127.0.0.1", server.port)) << s.error;
    // Both ends are awaited. The client can be connected before the server has handled its accept,
    // and reset(0) needs the entry for connection 0 to exist.
    ASSERT_TRUE(run_until([&] { return server.conns.size() == 1 && backend_sendok(s.be); }));
    server.reset(0);
    ASSERT_TRUE(s.wait_closed());
    EXPECT_EQ(backend_exitcode(s.be), INT_MAX);
    ASSERT_EQ(s.seat.fatals.size(), 1u);
    EXPECT_EQ(s.seat.fatals[0], strerror(ECONNRESET));
    EXPECT_TRUE(test_log_contains(strerror(ECONNRESET)));
}

// Closing is per direction. Our end of file stops only our sending; text from the server still
// arrives, and the session ends when the server's own end of file follows.
TEST(RawBackend, UserEndOfFileFirstThenServer) {
    TestServer server(ADDRFAMILY_IPV4);
    Session s;
    ASSERT_TRUE(s.start("127.0.0.1", server.port)) << s.error;
    ASSERT_TRUE(run_until([&] { return server.conns.size() == 1 && backend_sendok(s.be); }));
    backend_special(s.be, SPECIAL_EOF, 0);
    ASSERT_TRUE(run_until([&] { return server.peer_eof(); }));
    EXPECT_TRUE(backend_connected(s.be)) << "half-closed: the server may still talk";
    server.send(0, "last words");
    ASSERT_TRUE(run_until([&] { return s.seat.out == "last words"; }));
    server.send_eof(0);
    ASSERT_TRUE(s.wait_closed());
    EXPECT_EQ(backend_exitcode(s.be), 0);
}

TEST(RawBackend, SendOkWaitsForTheConnection) {
    // A proxy that accepts but has not yet been reached by the loop.
    TestServer server(ADDRFAMILY_IPV4);
    Session s;
    ASSERT_TRUE(s.start("127.0.0.1", server.port)) << s.error;
    EXPECT_EQ(test_ldisc_sendok_calls(), 0);
    ASSERT_TRUE(s.wait_sendok());
    // No line discipline was provided, so none was told.
    EXPECT_EQ(test_ldisc_sendok_calls(), 0);
}

TEST(RawBackend, StartUpRules) {
    {
        // A negative port means the traditional 23.
        Session s;
        // The result is ignored on purpose: whether anything listens on port 23 depends on the
        // machine, and the port choice already shows in the log.
        s.start("127.0.0.1", -1);
        EXPECT_TRUE(test_log_contains("Connecting to 127.0.0.1 port 23"));
    }
    // 65536 is the first number past the 16-bit range. INT_MAX gives the longest message, which
    // must come through whole.
    for (int port : {65536, 70000, INT_MAX}) {
        Session s;
        EXPECT_FALSE(s.start("127.0.0.1", port));
        // msg is a std::string, so the comparison with the error below goes by text and not by
        // pointer.
        std::string msg = "Port number " + std::to_string(port) + " is out of range";
        EXPECT_EQ(s.error.get(), msg);
        EXPECT_TRUE(test_log_contains(msg)) << "logged, not truncated";
        EXPECT_FALSE(test_log_contains("Connecting to")) << "never attempted";
        EXPECT_EQ(s.be, nullptr);
    }
    {
        // The .invalid domain is reserved and never resolves, so this fails at the lookup. The
        // lookup line is logged before the failure is returned, and no backend is left behind.
        Session s;
        EXPECT_FALSE(s.start("no-such-host.invalid", 1));
        EXPECT_EQ(s.be, nullptr);
        EXPECT_TRUE(test_log_contains("Looking up host \"no-such-host.invalid\" for main "
                                      "connection"));
    }
}

// The log host, when it names a host, replaces the connected address as the real host. A port
// suffix is cut off, so "shown.example:2222" gives "shown.example". Brackets are kept, and the
// colons inside them are not taken for a port separator.
TEST(RawBackend, RealHostFromLogHost) {
    TestServer server(ADDRFAMILY_IPV4);
    struct {
        const char *loghost;
        const char *real;
    } cases[] = {{"", "127.0.0.1"},
                 {"shown.example:2222", "shown.example"},
                 {"[2001:db8::1]:22", "[2001:db8::1]"},
                 {"[2001:db8::1]", "[2001:db8::1]"}};
    for (auto &c : cases) {
        Session s;
        conf_set_str(s.conf, CONF_LogHost, c.loghost);
        ASSERT_TRUE(s.start("127.0.0.1", server.port)) << s.error;
        EXPECT_STREQ(s.realhost.get(), c.real) << c.loghost;
    }
}

// The two rows are refused at different moments. The pre-connect command makes start() itself fail
// with the refusal as its error. The proxy command lets start() succeed, and the refusal arrives
// later as a fatal error that closes the session with INT_MAX.
TEST(RawBackend, RefusedLocalCommands) {
    struct {
        int method;
        const char *precmd;
    } cases[] = {{PROXY_CMD, ""}, {PROXY_NONE, "echo %host"}};
    for (auto &c : cases) {
        Session s;
        conf_set_int(s.conf, CONF_ProxyMethod, c.method);
        conf_set_str(s.conf, CONF_PreConnectCommand, c.precmd);
        conf_set_str(s.conf, CONF_ProxyExcludeList, "");
        const char *refusal = "Local commands are not supported in this build of Vendrel";
        // 192.0.2.1 is never contacted: the command is refused first.
        if (!s.start("192.0.2.1", 22)) {
            EXPECT_EQ(s.error.get(), std::string(refusal)) << "pre-connect command";
            continue;
        }
        ASSERT_TRUE(s.wait_closed()) << "proxy command";
        ASSERT_EQ(s.seat.fatals.size(), 1u);
        EXPECT_EQ(s.seat.fatals[0], refusal);
        EXPECT_EQ(backend_exitcode(s.be), INT_MAX);
        // The doubled backslash matches a backslash and an n in the log: the command's newline is
        // logged in escaped form, which keeps the entry on one line.
        EXPECT_TRUE(test_log_contains("Starting local proxy command: connect 192.0.2.1 22\\n"));
    }
}

TEST(RawBackend, ThroughATelnetProxyStub) {
    // The stub proxy: reads one command line, answers, then echoes.
    struct Stub final : Plug {
        // The proxy's side of the one connection. It starts by collecting the command line and
        // switches to echoing for good once relaying is set.
        struct Conn final : Plug {
            Socket *s = nullptr;
            std::string command, rest;
            bool relaying = false;
            void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
            // Answers the client's end of file with its own, so both directions finish and the
            // session can reach its clean close.
            void closing(PlugCloseType, const char *) override {
                if (s)
                    sk_write_eof(s);
            }
            // Works byte by byte because a block may end in the middle of the command or hold data
            // after it. The newline still belongs to command; the bytes after it are echoed.
            void receive(int, const char *d, size_t n) override {
                for (size_t i = 0; i < n; i++) {
                    if (relaying) {
                        sk_write(s, d + i, 1);
                        continue;
                    }
                    command += d[i];
                    if (d[i] == '\n') {
                        relaying = true;
                        // A Telnet proxy's answer is not parsed by the client, so this line shows
                        // up in the terminal output ahead of the echoed "ping".
                        sk_write(s, "OK\r\n", 4);
                    }
                }
            }
            void sent(size_t) override {}
        } conn;
        void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
        void closing(PlugCloseType, const char *) override {}
        void receive(int, const char *, size_t) override {}
        void sent(size_t) override {}
        int accepting(accept_fn_t c, accept_ctx_t ctx) override {
            // The socket is stored before reading is let go, so receive() has somewhere to write.
            // There is a single conn, so the stub serves one connection only.
            conn.s = c(ctx, &conn);
            sk_set_frozen(conn.s, false);
            return 0;
        }
    } stub;
    // Port 0 lets the system pick a free port. The number is then read back from the listener's
    // endpoint info, which the caller must free.
    Socket *l = sk_newlistener("127.0.0.1", 0, &stub, true, ADDRFAMILY_IPV4);
    EndpointInfo *ei = sk_endpoint_info(l, false);
    int proxyport = ei->port;
    sk_free_endpoint_info(ei);

    // Declared after the stub, so the session is gone before the stub's plugs are destroyed.
    Session s;
    conf_set_int(s.conf, CONF_ProxyMethod, PROXY_TELNET);
    conf_set_str(s.conf, CONF_ProxyHost, "127.0.0.1");
    conf_set_int(s.conf, CONF_ProxyPort, proxyport);
    // The setting holds a backslash and an n, not a newline. Expansion turns them into the real
    // newline that ends the command the stub receives.
    conf_set_str(s.conf, CONF_ProxyTelnetCommand, "connect %host %port %user %pass\\n");
    conf_set_str(s.conf, CONF_ProxyUsername, "alice");
    conf_set_str(s.conf, CONF_ProxyPassword, "opensesame");
    conf_set_int(s.conf, CONF_ProxyLogToTerm, LOGTOTERM_NEVER);
    // The name is handed to the proxy unresolved, so the test needs no name service for it.
    ASSERT_TRUE(s.start("target.example", 7)) << s.error;
    EXPECT_TRUE(test_log_contains("Leaving host lookup to proxy of \"target.example\""));
    ASSERT_TRUE(s.wait_sendok());
    backend_send(s.be, "ping", 4);
    ASSERT_TRUE(run_until([&] { return s.seat.out == "OK\r\nping"; }));
    EXPECT_EQ(stub.conn.command, "connect target.example 7 alice opensesame\n");
    // The real password reaches the proxy, but the log shows a placeholder. The loop below then
    // searches each logged line, so a leak through some other message would also fail.
    EXPECT_TRUE(test_log_contains(
        "Sending Telnet proxy command: connect target.example 7 alice *password*\\n"));
    for (auto &line : test_log_lines)
        EXPECT_EQ(line.find("opensesame"), std::string::npos) << line;
    EXPECT_EQ(s.seat.err, "") << "ProxyLogToTerm never";
    backend_special(s.be, SPECIAL_EOF, 0);
    ASSERT_TRUE(s.wait_closed());
    EXPECT_EQ(backend_exitcode(s.be), 0);
    // The stub has no destructor that closes sockets, so the accepted connection and the listener
    // are closed by hand.
    if (stub.conn.s)
        sk_close(stub.conn.s);
    sk_close(l);
}

TEST(RawBackend, LocalhostFallsBackFromIPv6ToIPv4) {
    // Needs a resolver that lists ::1 before 127.0.0.1 for "localhost";
    // the fallback itself is covered with explicit lists in the socket tests.
    addrinfo hints = {}, *ai = nullptr;
    // One socket type is enough here. After a successful call the list has at least one entry, and
    // only the first decides which family will be tried first.
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo("localhost", nullptr, &hints, &ai) != 0)
        GTEST_SKIP() << "localhost does not resolve";
    bool v6_first = ai->ai_family == AF_INET6;
    freeaddrinfo(ai);
    // With this variable set, a resolver in the wrong order is a failure instead of a skip, so a
    // prepared environment cannot pass over the test unnoticed.
    if (!v6_first && getenv("VN_REQUIRE_V6_LOCALHOST"))
        FAIL() << "localhost was meant to list ::1 first here";
    if (!v6_first)
        GTEST_SKIP() << "this resolver does not list ::1 first for localhost";
    SocatPeer peer;
    // Listening on IPv4 only is what makes the first attempt, to ::1, fail and forces the move to
    // the second address.
    if (!peer.start_listener("127.0.0.1", "EXEC:cat"))
        GTEST_SKIP() << "socat is needed for this test (Debian package socat)";
    Session s;
    ASSERT_TRUE(s.start("localhost", peer.port)) << s.error;
    ASSERT_TRUE(s.wait_sendok());
    EXPECT_TRUE(test_log_contains("Failed to connect to ::1: "));
    EXPECT_TRUE(test_log_contains("Connected to 127.0.0.1"));
}

} // namespace
