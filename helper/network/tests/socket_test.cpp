// Network sockets over real loopback connections: address fallback,
// exchange both ways, freezing, half-close, listeners, send errors.
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net_test_support.h"
#include "network/network.h"
#include "runtime/memory.h"

namespace {

// Runs the network layer over real loopback, Unix-domain and pipe descriptors, and checks what its
// sockets report to their plugs. ClientPlug turns each log call into a string that starts with the
// log type's number, so a test can follow a connection as 0 for an attempt, 1 for a failed address
// and 2 for success. Results mostly arrive while run_until pumps the event loop, so tests act,
// wait for a condition and then compare. Sockets, including those that carry only an error and
// those handed out on accept, are closed by the test itself. The last part repeats the idea for a
// socket built on plain file descriptors, with FdPlug as its plug.
struct ClientPlug final : Plug {
    std::vector<std::string> events;
    std::string data;
    // Counted rather than flagged, so tests can tell one report from a repeated one.
    int closings = 0;
    PlugCloseType last_close = PLUGCLOSE_NORMAL;
    std::string close_msg;
    void log(Socket *, PlugLogType t, SocketAddress *a, int port, const char *m, int) override {
        // Stays "-" when the call carries no address.
        char buf[128] = "-";
        if (a)
            sk_getaddr(a, buf, sizeof(buf));
        // Gives for example "0 ::1 4000", with the message appended after a space if there is one.
        events.push_back(std::to_string(int(t)) + " " + buf + " " + std::to_string(port) +
                         (m ? std::string(" ") + m : ""));
    }
    void closing(PlugCloseType t, const char *m) override {
        closings++;
        last_close = t;
        // A null message is stored as empty, because a std::string must not be built from a null
        // pointer.
        close_msg = m ? m : "";
    }
    void receive(int, const char *d, size_t n) override { data.append(d, n); }
    void sent(size_t) override {}
};

TEST(NetSocket, ExchangesBothWaysAndHalfCloses) {
    for (int family : {ADDRFAMILY_IPV4, ADDRFAMILY_IPV6}) {
        TestServer server(family);
        ASSERT_EQ(sk_socket_error(server.listener), nullptr);
        ClientPlug plug;
        std::vector<sk_addr_entry> e = {loopback_entry(family)};
        Socket *s = sk_new(sk_addr_from_entries("lo", e), server.port, false, false, true,
                           true, &plug);
        ASSERT_EQ(sk_socket_error(s), nullptr);
        // Written before the event loop has run, so the bytes must be kept until the connection
        // can carry them.
        sk_write(s, "hello", 5);
        ASSERT_TRUE(run_until([&] { return server.received() == "hello"; }));
        server.send(0, "world");
        ASSERT_TRUE(run_until([&] { return plug.data == "world"; }));
        EndpointInfo *peer = sk_peer_info(s);
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(peer->port, server.port);
        EXPECT_EQ(peer->addressfamily, family == ADDRFAMILY_IPV6 ? ADDRTYPE_IPV6 : ADDRTYPE_IPV4);
        // IPv6 addresses are put in brackets, so that the colon before the port stands apart from
        // those in the address.
        std::string expect_log = family == ADDRFAMILY_IPV6
                                     ? "[::1]:" + std::to_string(server.port)
                                     : "127.0.0.1:" + std::to_string(server.port);
        EXPECT_EQ(peer->log_text, expect_log);
        // The caller owns the endpoint info and must free it with this function.
        sk_free_endpoint_info(peer);
        // Ends only the client's sending direction. The server sees end of file but can still
        // send, and the client is told of the close only when the server ends its side too, as a
        // normal close.
        sk_write_eof(s);
        ASSERT_TRUE(run_until([&] { return server.peer_eof(); }));
        server.send_eof(0);
        ASSERT_TRUE(run_until([&] { return plug.closings == 1; }));
        EXPECT_EQ(plug.last_close, PLUGCLOSE_NORMAL);
        ASSERT_GE(plug.events.size(), 2u);
        EXPECT_EQ(plug.events.front().substr(0, 2), "0 ");
        EXPECT_EQ(plug.events.back().substr(0, 2), "2 ");
        sk_close(s);
    }
}

TEST(NetSocket, FallsBackFromIPv6ToIPv4) {
    TestServer server(ADDRFAMILY_IPV4);
    ClientPlug plug;
    // Nothing listens on ::1 at the server's port: refused at once or on
    // completion, either way the next entry is tried.
    std::vector<sk_addr_entry> e = {loopback_entry(ADDRFAMILY_IPV6),
                                    loopback_entry(ADDRFAMILY_IPV4)};
    Socket *s = sk_new(sk_addr_from_entries("localhost", e), server.port, false, false, false,
                       false, &plug);
    ASSERT_EQ(sk_socket_error(s), nullptr);
    // Type 2 as the newest event means that some address has connected; the empty check must come
    // first because back() needs an element.
    ASSERT_TRUE(run_until([&] { return !plug.events.empty() && plug.events.back()[0] == '2'; }));
    std::string p = std::to_string(server.port);
    ASSERT_EQ(plug.events.size(), 4u);
    EXPECT_EQ(plug.events[0], "0 ::1 " + p);
    // Only the start of the error text is compared: "1 ::1 " and " C" make 8 characters besides
    // the port. On Linux that fits "Connection refused" as well as "Cannot assign requested
    // address", which is the result where ::1 is not configured.
    EXPECT_EQ(plug.events[1].substr(0, 8 + p.size()), "1 ::1 " + p + " C");
    EXPECT_EQ(plug.events[2], "0 127.0.0.1 " + p);
    EXPECT_EQ(plug.events[3], "2 127.0.0.1 " + p);
    sk_write(s, "x", 1);
    ASSERT_TRUE(run_until([&] { return server.received() == "x"; }));
    sk_close(s);
}

TEST(NetSocket, AllAddressesRefusing) {
    ClientPlug plug;
    int port = unused_port(ADDRFAMILY_IPV4);
    // The same address twice, so the test can count that each entry gets its own attempt.
    std::vector<sk_addr_entry> e = {loopback_entry(ADDRFAMILY_IPV4),
                                    loopback_entry(ADDRFAMILY_IPV4)};
    Socket *s = sk_new(sk_addr_from_entries("x", e), port, false, false, false, false, &plug);
    // A refusal may show up inside sk_new or later from the event loop, and both are accepted. In
    // the first case the error sits on the socket and closing is not called.
    if (const char *err = sk_socket_error(s)) {
        // Refused at once for both: the error is the last one's text.
        EXPECT_STREQ(err, strerror(ECONNREFUSED));
        EXPECT_EQ(plug.closings, 0);
    } else {
        ASSERT_TRUE(run_until([&] { return plug.closings > 0; }));
        // Failed addresses are logged one by one, but the plug hears of a close once, after the
        // last.
        EXPECT_EQ(plug.closings, 1);
        EXPECT_EQ(plug.last_close, PLUGCLOSE_ERROR);
        EXPECT_EQ(plug.close_msg, strerror(ECONNREFUSED));
    }
    // Holds for both outcomes above: two attempts and two failures are logged. The comparisons add
    // 1 for each match.
    int tries = 0, fails = 0;
    for (auto &ev : plug.events) {
        tries += ev[0] == '0';
        fails += ev[0] == '1';
    }
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(fails, 2);
    sk_close(s);
}

TEST(NetSocket, PortsOutsideSixteenBitsAreErrors) {
    // Cut to 16 bits these would look valid: -1 becomes 65535, 65536 becomes 0, and 65536 + 22
    // becomes 22. They have to be refused before that happens.
    for (int port : {-1, 65536, 65536 + 22}) {
        ClientPlug plug;
        std::vector<sk_addr_entry> e = {loopback_entry(ADDRFAMILY_IPV4)};
        Socket *s = sk_new(sk_addr_from_entries("x", e), port, false, false, false, false, &plug);
        ASSERT_NE(sk_socket_error(s), nullptr) << port;
        EXPECT_EQ("Port number " + std::to_string(port) + " is out of range",
                  sk_socket_error(s));
        EXPECT_TRUE(plug.events.empty()) << "never attempted";
        sk_close(s);
        // A listener needs the same check, as port 0 asks the system for any free port and 65536
        // would turn into that.
        Socket *l = sk_newlistener("127.0.0.1", port, &plug, true, ADDRFAMILY_IPV4);
        EXPECT_NE(sk_socket_error(l), nullptr) << "listener on " << port;
        sk_close(l);
    }
}

TEST(NetSocket, AcceptedConnectionIsFrozenUntilItsOwnerThawsIt) {
    struct HoldingServer final : Plug {
        Socket *conn = nullptr;
        std::string data;
        void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
        void closing(PlugCloseType, const char *) override {}
        void receive(int, const char *d, size_t n) override { data.append(d, n); }
        void sent(size_t) override {}
        // The listener passes a function and its context; calling it makes the accepted socket
        // with this plug as its receiver.
        int accepting(accept_fn_t c, accept_ctx_t ctx) override {
            conn = c(ctx, this);
            return 0;
        }
    } server;
    // Port 0 lets the system choose a free port, which is then read back from the listener's own
    // endpoint.
    Socket *l = sk_newlistener(nullptr, 0, &server, true, ADDRFAMILY_IPV4);
    ASSERT_EQ(sk_socket_error(l), nullptr);
    EndpointInfo *ei = sk_endpoint_info(l, false);
    int port = ei->port;
    EXPECT_EQ(ei->addr_text, "127.0.0.1") << "local-only listeners bind loopback";
    sk_free_endpoint_info(ei);

    ClientPlug plug;
    std::vector<sk_addr_entry> e = {loopback_entry(ADDRFAMILY_IPV4)};
    Socket *s = sk_new(sk_addr_from_entries("x", e), port, false, false, false, false, &plug);
    // Sent before the server has accepted, so the data is on its way while the accepted socket is
    // still frozen.
    sk_write(s, "early", 5);
    ASSERT_TRUE(run_until([&] { return server.conn != nullptr; }));
    // Let the bytes arrive at the accepted socket; it must not read them.
    EXPECT_FALSE(run_until([&] { return !server.data.empty(); }, 200));
    // Accepted sockets start frozen, which gives the owner time to get ready; nothing is delivered
    // until this call.
    sk_set_frozen(server.conn, false);
    ASSERT_TRUE(run_until([&] { return server.data == "early"; }));
    sk_close(server.conn);
    sk_close(s);
    sk_close(l);
}

TEST(NetSocket, DualStackListenerAcceptsBothFamilies) {
    struct CountingServer final : Plug {
        std::vector<Socket *> conns;
        void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
        void closing(PlugCloseType, const char *) override {}
        void receive(int, const char *, size_t) override {}
        void sent(size_t) override {}
        int accepting(accept_fn_t c, accept_ctx_t ctx) override {
            conns.push_back(c(ctx, this));
            return 0;
        }
    } server;
    // Both families on one port: a port free for IPv4 may be taken for
    // IPv6, or by another test meanwhile, so a few are tried.
    int port = 0;
    Socket *l = nullptr;
    for (int attempt = 0; attempt < 50; attempt++) {
        port = unused_port(ADDRFAMILY_IPV4);
        l = sk_newlistener(nullptr, port, &server, true, ADDRFAMILY_UNSPEC);
        if (!sk_socket_error(l))
            break;
        // A failed listener is an error socket that still needs closing. Clearing l lets the check
        // after the loop tell 50 failures from a success.
        sk_close(l);
        l = nullptr;
    }
    ASSERT_NE(l, nullptr);
    ClientPlug p4, p6;
    std::vector<sk_addr_entry> e4 = {loopback_entry(ADDRFAMILY_IPV4)};
    std::vector<sk_addr_entry> e6 = {loopback_entry(ADDRFAMILY_IPV6)};
    Socket *s4 = sk_new(sk_addr_from_entries("a", e4), port, false, false, false, false, &p4);
    Socket *s6 = sk_new(sk_addr_from_entries("b", e6), port, false, false, false, false, &p6);
    // Each client has a single address of one family, so two accepted connections mean that both
    // families got through.
    ASSERT_TRUE(run_until([&] { return server.conns.size() == 2; }));
    for (Socket *c : server.conns)
        sk_close(c);
    sk_close(s4);
    sk_close(s6);
    sk_close(l);
}

TEST(NetSocket, WriteToClosedPeerIsAnErrorNotASignal) {
    // The process default: a send to a reset peer would kill us.
    auto old = signal(SIGPIPE, SIG_DFL);
    // A reset alone makes the first send fail with ECONNRESET; a reset after
    // the peer's EOF makes it fail with EPIPE, the error that raises SIGPIPE.
    for (bool eof_first : {false, true}) {
        SCOPED_TRACE(eof_first ? "EOF, then reset" : "reset");
        TestServer server(ADDRFAMILY_IPV4);
        ClientPlug plug;
        std::vector<sk_addr_entry> e = {loopback_entry(ADDRFAMILY_IPV4)};
        Socket *s = sk_new(sk_addr_from_entries("x", e), server.port, false, false, false,
                           false, &plug);
        // The server can only reset a connection it has already accepted.
        ASSERT_TRUE(run_until([&] { return server.conns.size() == 1; }));
        if (eof_first)
            server.send_eof(0);
        server.reset(0);
        std::string chunk(65536, 'z');
        // The condition itself writes on each pass, because the first sends may succeed before the
        // reset is noticed. It stops writing once the close has been reported.
        ASSERT_TRUE(run_until([&] {
            if (plug.closings == 0)
                sk_write(s, chunk.data(), chunk.size());
            return plug.closings > 0;
        }));
        // Which type is reported depends on the error the send met, so either is accepted.
        EXPECT_TRUE(plug.last_close == PLUGCLOSE_ERROR ||
                    plug.last_close == PLUGCLOSE_BROKEN_PIPE);
        EXPECT_FALSE(plug.close_msg.empty());
        sk_close(s);
    }
    // The disposition belongs to the whole process, so the saved one is put back for the tests
    // that follow.
    signal(SIGPIPE, old);
}

TEST(NetSocket, UnixListenerAndConnection) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char dir[] = "/tmp/vn-net-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/sock";
    struct UnixServer final : Plug {
        Socket *conn = nullptr;
        std::string data;
        void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
        void closing(PlugCloseType, const char *) override {}
        void receive(int, const char *d, size_t n) override { data.append(d, n); }
        void sent(size_t) override {}
        int accepting(accept_fn_t c, accept_ctx_t ctx) override {
            conn = c(ctx, this);
            // Thawed on accept, so the data flows without a later call.
            sk_set_frozen(conn, false);
            return 0;
        }
    } server;
    SocketAddress *la = unix_sock_addr(path.c_str());
    Socket *l = new_unix_listener(la, &server);
    // The listener does not take over this address, so the test frees it, unlike the addresses
    // passed to sk_new.
    sk_addr_free(la);
    ASSERT_EQ(sk_socket_error(l), nullptr);
    ClientPlug plug;
    sfree_ptr<char> canon;
    // Looking up a path gives a Unix address, for which the port means nothing; it is passed as 0
    // and appears as 0 in the logged event.
    Socket *s = sk_new(sk_namelookup(path.c_str(), &canon, 0), 0, false, false, true, false,
                       &plug);
    ASSERT_EQ(sk_socket_error(s), nullptr);
    sk_write(s, "via unix", 8);
    ASSERT_TRUE(run_until([&] { return server.data == "via unix"; }));
    EXPECT_EQ(plug.events.front(), "0 " + path + " 0");
    sk_close(server.conn);
    sk_close(s);
    sk_close(l);
    // The socket file has to go first, since rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir);
}

TEST(ErrorSocket, CarriesItsTextAndSwapsPlugs) {
    ClientPlug a, b;
    Socket *s = new_error_socket_fmt(&a, "bad %d", 7);
    EXPECT_STREQ(sk_socket_error(s), "bad 7");
    // sk_plug returns the plug that was set before, so the second call proves that the first
    // installed b.
    EXPECT_EQ(sk_plug(s, &b), &a);
    EXPECT_EQ(sk_plug(s, nullptr), &b);
    EXPECT_EQ(sk_endpoint_info(s, true), nullptr);
    sk_close(s);
    EXPECT_TRUE(a.events.empty());
}

TEST(XdmData, IPv4LocalEnd) {
    TestServer server(ADDRFAMILY_IPV4);
    ClientPlug plug;
    std::vector<sk_addr_entry> e = {loopback_entry(ADDRFAMILY_IPV4)};
    Socket *s = sk_new(sk_addr_from_entries("x", e), server.port, false, false, false, false,
                       &plug);
    ASSERT_TRUE(run_until([&] { return server.conns.size() == 1; }));
    int len = 0;
    // The buffer belongs to the caller, so it is wrapped at once and freed even if a check below
    // ends the test early.
    sfree_ptr<unsigned char> owned(static_cast<unsigned char *>(sk_getxdmdata(s, &len)));
    unsigned char *d = owned.get();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(d[0], 127);
    EndpointInfo *local = sk_endpoint_info(s, false);
    // The six bytes are four of address and two of port, high byte first: port 50000 would be 195
    // and 80, as 195 * 256 + 80 is 50000.
    EXPECT_EQ((d[4] << 8) | d[5], local->port);
    sk_free_endpoint_info(local);
    sk_close(s);
}

} // namespace

namespace {

struct FdPlug final : Plug {
    // Lines from the command's error output arrive here, as messages of the proxy log type.
    std::vector<std::string> proxy_lines;
    std::string data;
    int connected = 0, closings = 0;
    void log(Socket *, PlugLogType t, SocketAddress *, int, const char *m, int) override {
        if (t == PLUGLOG_PROXY_MSG)
            proxy_lines.emplace_back(m);
        if (t == PLUGLOG_CONNECT_SUCCESS)
            connected++;
    }
    void closing(PlugCloseType, const char *) override { closings++; }
    void receive(int, const char *d, size_t n) override { data.append(d, n); }
    void sent(size_t) override {}
};

// Has no destructor: each end is either handed to the socket or closed by the test. Both stay -1
// if pipe fails.
struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
};

std::string read_some(int fd) {
    char buf[256];
    // Blocks until there is data or the write end is closed; end of file and errors both give an
    // empty string.
    ssize_t n = read(fd, buf, sizeof(buf));
    return n > 0 ? std::string(buf, size_t(n)) : "";
}

TEST(FdSocket, DeferredUntilSetUpThenBothWaysAndErrorLines) {
    Pipe to_cmd, from_cmd, cmd_err;
    FdPlug plug;
    Socket *s = make_deferred_fd_socket(null_deferred_socket_opener(), sk_nonamelookup("cmd"),
                                        0, &plug);
    EXPECT_EQ(sk_write(s, "queued", 6), 6u) << "held while deferred";
    // Descriptors are given from the socket's side: it reads the command's output, writes its
    // input and reads its errors. The socket owns these three from here on.
    setup_fd_socket(s, from_cmd.r, to_cmd.w, cmd_err.r);
    fd_socket_set_psb_prefix(s, "cmd");
    // The event loop has not run since the setup, so the queued bytes must already be in the pipe,
    // or this read would block.
    EXPECT_EQ(read_some(to_cmd.r), "queued");
    ASSERT_TRUE(run_until([&] { return plug.connected == 1; }));

    ASSERT_EQ(write(from_cmd.w, "reply", 5), 5);
    // The line is reported without its CR LF and with the prefix set above, as "cmd: warning: x".
    ASSERT_EQ(write(cmd_err.w, "warning: x\r\n", 12), 12);
    ASSERT_TRUE(run_until([&] { return plug.data == "reply" && !plug.proxy_lines.empty(); }));
    EXPECT_EQ(plug.proxy_lines, std::vector<std::string>{"cmd: warning: x"});

    sk_write_eof(s);
    EXPECT_EQ(read_some(to_cmd.r), "") << "output side closed at end of file";
    // End of file on the command's output is enough for the close to be reported, although its
    // error pipe is still open.
    close(from_cmd.w);
    ASSERT_TRUE(run_until([&] { return plug.closings == 1; }));
    sk_close(s);
    close(to_cmd.r);
    close(cmd_err.w);
}

} // namespace
