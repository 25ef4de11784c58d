// Port, X11 and agent forwarding against real loopback sockets: the
// connection layer is played by a recording stand-in, the other ends by
// plain POSIX sockets, ssh-agent and files written by xauth. Expected
// bytes are written out from the SOCKS 4/4A, SOCKS 5 (RFC 1928) and X11
// connection-setup definitions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "crypto/des.h"
#include "crypto/random_pool.h"
#include "network/network.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"
#include "runtime/tree234.h"
#include "runtime/uxsel.h"
#include "ssh/agentf.h"
#include "ssh/channel.h"
#include "ssh/connection2_internal.h"
#include "ssh/portfwd.h"
#include "ssh/x11fwd.h"
#include "ssh_test_support.h"
#include "run_until.h"

namespace {

// Waits go through the event loop rather than blocking, because the sockets under test make
// progress only while it runs. Predicates may do work of their own, such as reading a socket or
// accepting a connection. The result is false when the timeout, in milliseconds, runs out first.
bool run_until(const std::function<bool()> &pred, int timeout_ms = 30000) {
    return run_event_loop_until(pred, timeout_ms);
}

// --- the connection layer's stand-ins -----------------------------------

struct FakeConnChannel final : ConnChannel {
    // Grows with every write until a test clears it, so a comparison with the whole string also
    // catches bytes that should not have been sent.
    std::string written;
    bool eof = false;
    bool closed = false;
    std::string close_err;
    bool window_override_gone = false;
    Conf *conf;
    std::unique_ptr<Channel> chan; // freed when closed
    explicit FakeConnChannel(Conf *c) : conf(c) {}
    // Returning 0 reports no backlog, so a channel is never held back here. A write after EOF
    // fails the test but does not stop it, and the bytes are still recorded.
    size_t write(bool, const void *buf, size_t len) override {
        EXPECT_FALSE(eof) << "write after EOF";
        written.append(static_cast<const char *>(buf), len);
        return 0;
    }
    void write_eof() override {
        EXPECT_FALSE(eof) << "second EOF";
        eof = true;
    }
    // The channel is destroyed before this returns. A channel that calls this on itself must not
    // touch its own members afterwards. A null err is recorded as an empty string.
    void initiate_close(const char *err) override {
        closed = true;
        close_err = err ? err : "";
        chan.reset();
    }
    void unthrottle(size_t) override {}
    Conf *get_conf() override { return conf; }
    void window_override_removed() override { window_override_gone = true; }
};

// One request to open a channel, in the order received. It owns cc, which in turn owns the
// forwarding channel, so dropping the entry ends the forwarded connection as well.
struct Opened {
    std::string host;
    int port;
    std::string desc;
    std::unique_ptr<FakeConnChannel> cc;
};

struct FakeConnLayer final : ConnLayer {
    Conf *conf;
    std::vector<Opened> opened;
    // Histories that only grow: the listening host and port of each accepted request, and of each
    // removal. The destination is not recorded in them.
    std::vector<std::pair<std::string, int>> remote_requests, remote_removed;
    // The requests still in force. The records are owned here and are freed either by
    // rportfwd_remove or by the destructor.
    std::vector<ssh_rportfwd *> remotes;
    explicit FakeConnLayer(Conf *c) : conf(c) {}
    ~FakeConnLayer() {
        opened.clear();
        for (ssh_rportfwd *r : remotes)
            free_rportfwd(r);
    }
    // Takes ownership of chan and copies the strings. The returned pointer stays valid while
    // opened grows, because moving an entry moves the unique_ptr and not the object. Nothing is
    // confirmed here: a test that wants data to flow calls open_confirmation itself.
    ConnChannel *lportfwd_open(const char *hostname, int port, const char *description,
                               const EndpointInfo *, Channel *chan) override {
        auto *cc = new FakeConnChannel(conf);
        cc->chan.reset(chan);
        opened.push_back({hostname, port, description, std::unique_ptr<FakeConnChannel>(cc)});
        return cc;
    }
    ssh_rportfwd *rportfwd_alloc(const char *shost, int sport, const char *dhost, int dport,
                                 int, const char *, PortFwdRecord *,
                                 ssh_sharing_connstate *) override {
        for (ssh_rportfwd *r : remotes)
            if (r->shost == std::string(shost) && int(r->sport) == sport)
                return nullptr;
        auto *r = new ssh_rportfwd;
        r->shost = shost;
        r->sport = unsigned(sport);
        r->dhost = dhost;
        r->dport = unsigned(dport);
        remotes.push_back(r);
        remote_requests.emplace_back(shost, sport);
        return r;
    }
    void rportfwd_remove(ssh_rportfwd *rpf) override {
        // The host and port are noted first because the record is freed below.
        remote_removed.emplace_back(rpf->shost, int(rpf->sport));
        std::erase(remotes, rpf);
        free_rportfwd(rpf);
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

// One manager with its log, configuration and recording connection layer. Members are initialised
// in declaration order, which matters: log_init needs lp and conf, and cl needs conf.
struct Rig {
    RecordingLogPolicy lp;
    Conf *conf = ssh_test_conf_new();
    LogState *logctx = log_init(&lp, conf);
    FakeConnLayer cl{conf};
    std::unique_ptr<PortFwdManager> mgr;
    Rig() {
        // The manager is handed nothing but the layer, so the layer must carry its log context
        // before the manager is created.
        cl.logctx = logctx;
        mgr.reset(portfwdmgr_new(&cl));
    }
    ~Rig() {
        // The manager goes first, while the log, the configuration and the layer it was built on
        // still exist. Left to its member destructor, it would go after the log and configuration
        // had been freed.
        mgr.reset();
        log_free(logctx);
        conf_free(conf);
    }
    // Replaces the whole set of forwardings and then runs a configuration pass. Entries absent
    // from the new list are thereby cancelled, and an empty list cancels everything.
    void forwardings(const std::vector<std::pair<std::string, std::string>> &entries) {
        // Always asks for entry 0, since each deletion moves the next one into that place. The key
        // is copied because it comes from the entry about to be deleted.
        while (const char *k = conf_get_str_nthstrkey(conf, CONF_PortForwardings, 0)) {
            std::string key = k;
            conf_del_str_str(conf, CONF_PortForwardings, key.c_str());
        }
        for (const auto &[k, v] : entries)
            conf_set_str_str(conf, CONF_PortForwardings, k.c_str(), v.c_str());
        mgr->config(conf);
    }
    // Counts matching lines, not matches: a line holding the text twice adds 1.
    size_t count(const std::string &needle) const {
        size_t n = 0;
        for (const std::string &l : lp.lines)
            n += l.find(needle) != std::string::npos;
        return n;
    }
};

// --- plain client sockets -------------------------------------------------

int free_port(int af) {
    // The address is zeroed, so bind sees port 0 and the kernel picks a free port, which
    // getsockname reads back. The socket is closed again so that the code under test can bind the
    // number itself.
    int s = socket(af, SOCK_STREAM, 0);
    sockaddr_storage ss = {};
    socklen_t len;
    if (af == AF_INET6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof(*a);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(*a);
    }
    bind(s, reinterpret_cast<sockaddr *>(&ss), len);
    getsockname(s, reinterpret_cast<sockaddr *>(&ss), &len);
    int port = ntohs(af == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                                    : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
    close(s);
    return port;
}

// A port free on the wildcard address of both families: one dual-stack
// socket on [::] takes it for both at once, so a port in use on
// 127.0.0.1 alone by some other program is never picked.
int free_wildcard_port() {
    int s = socket(AF_INET6, SOCK_STREAM, 0);
    int off = 0;
    // Set explicitly, and before bind, because the default for this option is a system setting.
    // With it on, the socket would claim the IPv6 side alone.
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    socklen_t len = sizeof(a);
    bind(s, reinterpret_cast<sockaddr *>(&a), len);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin6_port);
}

// A non-blocking client connected to a loopback address, or -1.
int connect_to(const char *addr, int port) {
    // A colon occurs in IPv6 addresses and never in dotted IPv4 ones, so it is enough to choose
    // the family.
    bool v6 = strchr(addr, ':');
    int s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage ss = {};
    socklen_t len;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, addr, &a->sin6_addr);
        a->sin6_port = htons(uint16_t(port));
        len = sizeof(*a);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        inet_pton(AF_INET, addr, &a->sin_addr);
        a->sin_port = htons(uint16_t(port));
        len = sizeof(*a);
    }
    // The connect is made while the socket still blocks, so its result is final: refusal gives -1
    // at once. The kernel completes a loopback connection from the listen queue, so success needs
    // a listener but not an event loop that has already accepted.
    if (connect(s, reinterpret_cast<sockaddr *>(&ss), len) < 0) {
        close(s);
        return -1;
    }
    fcntl(s, F_SETFL, O_NONBLOCK);
    return s;
}

// Owns the descriptor and closes it when it goes out of scope, which is how tests hang up. The -1
// of a failed connect_to is accepted and left alone.
struct Client {
    int fd;
    std::string got;
    bool eof = false;
    explicit Client(int f) : fd(f) {}
    ~Client() {
        if (fd >= 0)
            close(fd);
    }
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the test program. The assertion leaves this helper only, so the calling test carries on
    // after a failure.
    void put(const std::string &d) { ASSERT_EQ(::send(fd, d.data(), d.size(), MSG_NOSIGNAL), ssize_t(d.size())); }
    // Reads until nothing is waiting. Errors other than "try again" count as the end too, for
    // example the reset that TCP can send when the other side closes with input unread. Bytes
    // already received are kept.
    void pump() {
        char buf[4096];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (n > 0)
                got.append(buf, size_t(n));
            else {
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    eof = true;
                return;
            }
        }
    }
    // The end of the stream stops the wait early, and the size is then checked again: 2 bytes
    // followed by EOF is false for n = 8. More than n bytes still passes, so callers compare got
    // itself. With n = 0 it holds at once.
    bool wait_for(size_t n) {
        return run_until([&] {
            pump();
            return got.size() >= n || eof;
        }) && got.size() >= n;
    }
    bool wait_eof() {
        return run_until([&] {
            pump();
            return eof;
        });
    }
};

// Builds a string that may hold NUL bytes and values above 127: {5, 255} gives the two bytes 05
// ff.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v)
        s += char(b);
    return s;
}

// --- SOCKS ------------------------------------------------------------------

TEST(Socks, RepliesAndDestinationsByteExact) {
    // Request for address type 4: sixteen address bytes, 20 01, thirteen zeros and 01, then the
    // port 0, 22. The expected host is that address with all eight groups written out in full.
    std::string ipv6_req = bytes({5, 1, 0, 4});
    for (int i = 0; i < 16; i++)
        ipv6_req += char(i == 15 ? 1 : i == 0 ? 0x20 : i == 1 ? 0x01 : 0);
    ipv6_req += bytes({0, 22});
    struct Case {
        const char *name;
        std::vector<std::string> steps; // client sends, expects the reply after each
        std::vector<std::string> replies;
        // When false, the connection must be closed after the replies and no channel opened; host
        // and port are then not looked at.
        bool opens;
        std::string host;
        int port;
    } cases[] = {
        {"socks4", {bytes({4, 1, 0, 80, 10, 1, 2, 3}) + "fred" + '\0'},
         {bytes({0, 90, 0, 0, 0, 0, 0, 0})}, true, "10.1.2.3", 80},
        {"socks4a", {bytes({4, 1, 1, 187, 0, 0, 0, 1}) + "user" + '\0' + "web" + '\0'},
         {bytes({0, 90, 0, 0, 0, 0, 0, 0})}, true, "web", 443},
        {"socks4 bind refused", {bytes({4, 2, 0, 80, 10, 1, 2, 3}) + '\0'},
         {bytes({0, 91, 0, 0, 0, 0, 0, 0})}, false, "", 0},
        {"socks4 over-long user id",
         {bytes({4, 1, 0, 80, 10, 1, 2, 3}) + std::string(SOCKS_MAX_REQUEST + 10, 'u')},
         {bytes({0, 91, 0, 0, 0, 0, 0, 0})}, false, "", 0},
        {"socks4a over-long host name",
         {bytes({4, 1, 0, 80, 0, 0, 0, 1}) + "u" + '\0' + std::string(SOCKS_MAX_REQUEST + 10, 'h')},
         {bytes({0, 91, 0, 0, 0, 0, 0, 0})}, false, "", 0},
        {"socks5 name",
         {bytes({5, 2, 2, 0}), bytes({5, 1, 0, 3, 11}) + "example.org" + bytes({0x1f, 0x90})},
         {bytes({5, 0}), bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})}, true, "example.org", 8080},
        {"socks5 ipv4", {bytes({5, 1, 0}), bytes({5, 1, 0, 1, 192, 168, 7, 9, 0, 25})},
         {bytes({5, 0}), bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})}, true, "192.168.7.9", 25},
        {"socks5 ipv6", {bytes({5, 1, 0}), ipv6_req},
         {bytes({5, 0}), bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})}, true,
         "2001:0000:0000:0000:0000:0000:0000:0001", 22},
        {"socks5 password only", {bytes({5, 1, 2})}, {bytes({5, 255})}, false, "", 0},
        {"socks5 bind", {bytes({5, 1, 0}), bytes({5, 2, 0, 1, 1, 2, 3, 4, 0, 1})},
         {bytes({5, 0}), bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})}, false, "", 0},
        {"socks5 address type", {bytes({5, 1, 0}), bytes({5, 1, 0, 9})},
         {bytes({5, 0}), bytes({5, 8, 0, 1, 0, 0, 0, 0, 0, 0})}, false, "", 0},
        {"unknown version", {bytes({7, 1, 0})}, {""}, false, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the log and opened[0] belong to this case alone.
        Rig rig;
        int port = free_port(AF_INET);
        rig.forwardings({{"4L" + std::to_string(port), "D"}});
        ASSERT_TRUE(rig.lp.contains("Local IPv4 port " + std::to_string(port) +
                                    " SOCKS dynamic forwarding"));
        ASSERT_FALSE(rig.lp.contains("failed"));
        Client cli(connect_to("127.0.0.1", port));
        ASSERT_GE(cli.fd, 0);
        std::string expect;
        // Replies add up in expect because the client keeps all it has received. For "socks5 name"
        // the waits are for 2 bytes and then 2 + 10 = 12. Waiting before the next step makes the
        // client follow the exchange in order, as a real one would.
        for (size_t i = 0; i < c.steps.size(); i++) {
            cli.put(c.steps[i]);
            expect += c.replies[i];
            ASSERT_TRUE(cli.wait_for(expect.size()));
        }
        if (!c.opens) {
            // Waiting for the end first makes the two checks below conclusive: a late extra reply
            // byte would be in got by then.
            EXPECT_TRUE(cli.wait_eof());
            EXPECT_EQ(cli.got, expect);
            EXPECT_TRUE(rig.cl.opened.empty());
            continue;
        }
        // The client holding its success reply does not prove that the channel has been requested,
        // so that is waited for separately. The reply itself does not hang on a confirmation, as
        // nothing in this test gives one.
        ASSERT_TRUE(run_until([&] { return !rig.cl.opened.empty(); }));
        EXPECT_EQ(cli.got, expect);
        EXPECT_EQ(rig.cl.opened[0].host, c.host);
        EXPECT_EQ(rig.cl.opened[0].port, c.port);
        // Only the start of the text is fixed, since the client's own port number follows it.
        EXPECT_EQ(rig.cl.opened[0].desc.rfind("forwarding from 127.0.0.1:", 0), 0u)
            << rig.cl.opened[0].desc;
    }
}

TEST(Socks, BytesAfterTheRequestWaitForTheChannel) {
    Rig rig;
    int port = free_port(AF_INET);
    rig.forwardings({{"L127.0.0.1:" + std::to_string(port), "D"}});
    Client cli(connect_to("127.0.0.1", port));
    // The request and the first 18 bytes of payload go out in one send, so the SOCKS code has to
    // find where the request ends and keep the rest.
    cli.put(bytes({4, 1, 0, 80, 127, 0, 0, 1}) + '\0' + "GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(cli.wait_for(8));
    ASSERT_TRUE(run_until([&] { return !rig.cl.opened.empty(); }));
    FakeConnChannel *cc = rig.cl.opened[0].cc.get();
    // Nothing may reach the channel before it is confirmed; open_confirmation then passes on the
    // held bytes.
    EXPECT_EQ(cc->written, "");
    cc->chan->open_confirmation();
    EXPECT_EQ(cc->written, "GET / HTTP/1.0\r\n\r\n");
    cli.put("more");
    // 18 bytes already written plus the 4 of "more" make 22.
    ASSERT_TRUE(run_until([&] { return cc->written.size() >= 22; }));
    EXPECT_EQ(cc->written.substr(18), "more");
    cc->chan->send(false, "reply", 5);
    // The 8-byte SOCKS reply and the 5 bytes of "reply" make 13, so the payload starts at offset
    // 8.
    ASSERT_TRUE(cli.wait_for(13));
    EXPECT_EQ(cli.got.substr(8), "reply");
    // Only the sending half is closed, and the channel must learn of it as an EOF.
    shutdown(cli.fd, SHUT_WR);
    ASSERT_TRUE(run_until([&] { return cc->eof; }));
}

// Connections still in their SOCKS exchange belong to the manager: one whose
// client hangs up goes on its own, and those left when the manager goes are
// closed with it.
TEST(Socks, ClientsLeavingMidRequestAndTheManagerGoingFirst) {
    auto rig = std::make_unique<Rig>();
    int port = free_port(AF_INET);
    rig->forwardings({{"4L" + std::to_string(port), "D"}});
    {
        // This client has its method reply but sends no request; leaving the scope closes it in
        // the middle of the exchange.
        Client gone(connect_to("127.0.0.1", port));
        gone.put(bytes({5, 1, 0}));
        ASSERT_TRUE(gone.wait_for(2));
    }
    Client served(connect_to("127.0.0.1", port));
    served.put(bytes({4, 1, 0, 80, 127, 0, 0, 1}) + '\0');
    ASSERT_TRUE(run_until([&] { return !rig->cl.opened.empty(); }));
    Client waiting(connect_to("127.0.0.1", port));
    waiting.put(bytes({5, 1, 0}));
    ASSERT_TRUE(waiting.wait_for(2));
    rig->mgr.reset();
    EXPECT_TRUE(waiting.wait_eof());
    // The connection is closed without any further reply: the client has the method choice and
    // nothing more.
    EXPECT_EQ(waiting.got, bytes({5, 0}));
    // The opened one is the connection layer's and outlives the manager.
    served.pump();
    // The wait above has already run the event loop since the manager went, so a close of this
    // connection would have had its chance to show.
    EXPECT_FALSE(served.eof);
    // Freeing the rig frees the recorded channel, which closes its socket, and that is what the
    // client sees.
    rig.reset();
    EXPECT_TRUE(served.wait_eof());
}

// --- the configuration pass --------------------------------------------------

TEST(PortFwdConfig, ReconfigureKeepsCancelsAndOpens) {
    Rig rig;
    int p1 = free_port(AF_INET), p2 = free_port(AF_INET), p3 = free_port(AF_INET);
    std::string dest = "localhost:" + std::to_string(free_port(AF_INET));
    auto key = [](int p) { return "4L" + std::to_string(p); };
    rig.forwardings({{key(p1), dest}, {key(p2), dest}});
    Client before(connect_to("127.0.0.1", p2));
    ASSERT_GE(before.fd, 0);
    // Waiting here makes this connection opened[0], which the end of the test relies on.
    ASSERT_TRUE(run_until([&] { return rig.cl.opened.size() == 1; }));
    // With the log emptied, the exact comparison below covers the second pass alone. That p2
    // appears in no line shows its listener was neither cancelled nor opened again.
    rig.lp.lines.clear();

    rig.forwardings({{key(p2), dest}, {key(p3), dest}});
    std::vector<std::string> expected = {
        "Cancelling local port forwarding from " + std::to_string(p1) + " to " + dest,
        "Local IPv4 port " + std::to_string(p3) + " forwarding to " + dest,
    };
    EXPECT_EQ(rig.lp.lines, expected);
    EXPECT_LT(connect_to("127.0.0.1", p1), 0);
    for (int p : {p2, p3}) {
        Client c(connect_to("127.0.0.1", p));
        EXPECT_GE(c.fd, 0) << p;
    }
    // One connection from before the change and one each to p2 and p3. Those two clients have
    // already hung up, but their requests stay recorded.
    ASSERT_TRUE(run_until([&] { return rig.cl.opened.size() == 3; }));
    // The connection accepted before the change is still carried.
    FakeConnChannel *cc = rig.cl.opened[0].cc.get();
    cc->chan->open_confirmation();
    before.put("still here");
    ASSERT_TRUE(run_until([&] { return cc->written == "still here"; }));
}

TEST(PortFwdConfig, RemoteForwardingsAndDuplicates) {
    Rig rig;
    rig.forwardings({{"R2222", "localhost:22"}, {"R2222", "otherhost:22"}});
    // One key holds one value: the map keeps the second.
    rig.lp.lines.clear();
    // The last two keys differ in the configuration, by the leading A, yet ask for the same
    // listening address, so the layer refuses whichever comes second. The checks stop at "h:"
    // because the order of the two is not fixed here.
    rig.forwardings({{"R2222", "localhost:22"}, {"R10.0.0.1:2222", "h:1"}, {"AR10.0.0.1:2222", "h:2"}});
    EXPECT_TRUE(rig.lp.contains("Cancelling remote port forwarding from 2222 to otherhost:22"));
    EXPECT_TRUE(rig.lp.contains("Requesting remote port 2222 forward to localhost:22"));
    EXPECT_TRUE(rig.lp.contains("Requesting remote port 10.0.0.1:2222 forward to h:"));
    EXPECT_TRUE(rig.lp.contains("Duplicate remote port forwarding to h:"));
    ASSERT_EQ(rig.cl.remotes.size(), 2u);
    EXPECT_EQ(rig.cl.remote_requests.back().first, "10.0.0.1");
    // The forgotten duplicate does not disturb later passes.
    rig.lp.lines.clear();
    rig.forwardings({{"R2222", "localhost:22"}});
    // Exactly one cancellation for the pair: the refused entry must have left no record that would
    // be cancelled as well.
    EXPECT_EQ(rig.count("Cancelling remote port forwarding from 10.0.0.1:2222"), 1u);
    EXPECT_EQ(rig.cl.remotes.size(), 1u);
    // The oldest request, from the first pass: an entry without a listening address asks for
    // "localhost". Once CONF_RemotePortAcceptAll is on, the same kind of entry asks for the empty
    // string, as the last check shows.
    EXPECT_EQ(rig.cl.remote_requests.front(), (std::pair<std::string, int>("localhost", 2222)));
    conf_set_bool(rig.conf, CONF_RemotePortAcceptAll, true);
    rig.forwardings({{"R2223", "localhost:22"}});
    EXPECT_EQ(rig.cl.remote_requests.back(), (std::pair<std::string, int>("", 2223)));
}

TEST(PortFwdConfig, PortsServicesAndRefusedEntries) {
    Rig rig;
    rig.forwardings({{"L70000", "localhost:80"},
                     {"L5000", "localhost:99999"},
                     {"L99999999999999999999", "localhost:80"},
                     {"Lno-such-service-x", "localhost:80"},
                     {"L5001", "localhost:no-such-service-y"}});
    // Both ends are range-checked. The twenty-digit number below does not fit in 64 bits either,
    // and must be reported as out of range rather than wrap round to some usable port.
    EXPECT_TRUE(rig.lp.contains("Port number \"70000\" for source port is out of range (0 to 65535)"));
    EXPECT_TRUE(rig.lp.contains("Port number \"99999\" for destination port is out of range (0 to 65535)"));
    EXPECT_TRUE(rig.lp.contains("Port number \"99999999999999999999\" for source port is out of range"));
    EXPECT_TRUE(rig.lp.contains("Service lookup failed for source port \"no-such-service-x\""));
    EXPECT_TRUE(rig.lp.contains("Service lookup failed for destination port \"no-such-service-y\""));
    // None of the five entries may get as far as being set up.
    EXPECT_EQ(rig.count("forwarding to"), 0u);

    // Service names are shown with their numbers (from /etc/services).
    rig.forwardings({{"R[::1]:http-alt", "[fe80::1]:http"}});
    EXPECT_TRUE(rig.lp.contains("Requesting remote port ::1:http-alt(8080) forward to [fe80::1]:http(80)"))
        << rig.lp.lines.back();
    // The log shows the service name, but the request carries its number. The brackets in the
    // entry keep the colons of the address apart from the one before the port, and the host is
    // passed on without them.
    EXPECT_EQ(rig.cl.remote_requests.back(), (std::pair<std::string, int>("::1", 8080)));
}

TEST(PortFwdListeners, FamiliesAndDualStackWildcard) {
    Rig rig;
    int p4 = free_port(AF_INET), p6, pany;
    // Distinct numbers: each family's test of the other port must find nothing.
    do
        p6 = free_port(AF_INET6);
    while (p6 == p4);
    do
        pany = free_wildcard_port();
    while (pany == p4 || pany == p6);
    // Must be set before the configuration pass. It makes the entry without an address listen on
    // the wildcard; the two that name an address keep to that address.
    conf_set_bool(rig.conf, CONF_LocalPortAcceptAll, true);
    std::string dest = "localhost:9";
    rig.forwardings({{"4L127.0.0.1:" + std::to_string(p4), dest},
                     {"L[::1]:" + std::to_string(p6), dest},
                     {"L" + std::to_string(pany), dest}});
    EXPECT_FALSE(rig.lp.contains("failed")) << rig.lp.lines.back();
    EXPECT_TRUE(rig.lp.contains("Local IPv4 port 127.0.0.1:" + std::to_string(p4)));
    EXPECT_TRUE(rig.lp.contains("Local port ::1:" + std::to_string(p6)));
    // Tests for a listener only: the kernel completes the connection without the event loop, and
    // it is dropped straight away.
    auto accepts = [](const char *addr, int port) {
        int fd = connect_to(addr, port);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    };
    EXPECT_TRUE(accepts("127.0.0.1", p4));
    EXPECT_FALSE(accepts("::1", p4));
    EXPECT_TRUE(accepts("::1", p6));
    EXPECT_FALSE(accepts("127.0.0.1", p6));
    // The wildcard listens on both families: two sockets, the IPv6 one v6-only.
    EXPECT_TRUE(accepts("127.0.0.1", pany));
    EXPECT_TRUE(accepts("::1", pany));
}

TEST(PortFwdConnect, RemoteForwardedConnectionCarriesData) {
    Rig rig;
    // A pass without entries still gives the manager its configuration before connect is called.
    rig.forwardings({});
    for (const char *host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        bool v6 = strchr(host, ':');
        int ls = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        int port = free_port(v6 ? AF_INET6 : AF_INET);
        // Shows that nobody answers on this port yet, so the connection accepted later can only
        // have come to the listener set up below.
        int lfd = connect_to(host, port);
        ASSERT_LT(lfd, 0);
        sockaddr_storage ss = {};
        socklen_t len;
        if (v6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            a->sin6_port = htons(uint16_t(port));
            len = sizeof(*a);
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a->sin_port = htons(uint16_t(port));
            len = sizeof(*a);
        }
        ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr *>(&ss), len), 0);
        listen(ls, 1);
        FakeConnChannel cc(rig.conf);
        Channel *ch = nullptr;
        // Null means success, with the new channel stored in ch; otherwise the result is a message
        // that sfree_ptr frees. The channel is then given to cc, which owns it from there on.
        sfree_ptr<char> err = rig.mgr->connect(&ch, host, port, &cc, 0);
        ASSERT_EQ(err, nullptr) << err.get();
        cc.chan.reset(ch);
        // Sent before the test has accepted the connection, so the bytes must survive until the
        // socket can carry them.
        ch->send(false, "hello", 5);
        int afd = -1;
        ASSERT_TRUE(run_until([&] { return (afd = accept4(ls, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; }));
        Client peer(afd);
        ASSERT_TRUE(peer.wait_for(5));
        EXPECT_EQ(peer.got, "hello");
        peer.put("back");
        ASSERT_TRUE(run_until([&] { return cc.written == "back"; }));
        close(ls);
    }
    FakeConnChannel cc(rig.conf);
    Channel *ch = nullptr;
    // The .invalid domain is reserved and never resolves. The failure must come back as a message,
    // with no channel made.
    sfree_ptr<char> err = rig.mgr->connect(&ch, "no-such-host.invalid", 80, &cc, 0);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(ch, nullptr);
}

// --- agent forwarding -------------------------------------------------------

std::string agent_msg(const std::string &body) {
    // The four-byte length, high byte first, counts the body and not itself: the body 0b becomes
    // 00 00 00 01 0b, and an empty body becomes four zero bytes.
    std::string s(4, '\0');
    PUT_32BIT_MSB_FIRST(&s[0], uint32_t(body.size()));
    return s + body;
}

struct AgentProcess {
    pid_t pid = -1;
    std::string dir, sock;
    bool start() {
        if (access("/usr/bin/ssh-agent", X_OK) != 0)
            return false;
        // A writable array, because mkdtemp puts the chosen name into it.
        char tmpl[] = "/tmp/vn-agentf-XXXXXX";
        dir = mkdtemp(tmpl);
        sock = dir + "/agent.sock";
        pid = start_ssh_agent(sock); // ready once it listens
        return pid > 0;
    }
    ~AgentProcess() {
        // The agent is stopped first, then its socket file goes, because rmdir removes only an
        // empty directory.
        stop_ssh_agent(pid);
        if (!sock.empty())
            unlink(sock.c_str());
        if (!dir.empty())
            rmdir(dir.c_str());
    }
};

TEST(AgentForwarding, RequestsInOrderSplitAndOverLong) {
    AgentProcess agent;
    if (!agent.start())
        GTEST_SKIP() << "ssh-agent not available";
    setenv("SSH_AUTH_SOCK", agent.sock.c_str(), 1);
    Conf *conf = ssh_test_conf_new();
    // SSH_AGENTC_REQUEST_IDENTITIES (11) answered by SSH_AGENT_IDENTITIES_ANSWER
    // (12) with no keys; an unknown message (200) by SSH_AGENT_FAILURE (5).
    const std::string identities = agent_msg(bytes({12, 0, 0, 0, 0}));
    const std::string failure = agent_msg(bytes({5}));
    FakeConnChannel cc(conf);
    cc.chan.reset(agentf_new(&cc));
    // Two requests in a single send. Their replies, 4 + 5 and 4 + 1 bytes, must come back
    // separately and in the order asked.
    std::string two = agent_msg(bytes({11})) + agent_msg(bytes({200}));
    cc.chan->send(false, two.data(), two.size());
    ASSERT_TRUE(run_until([&] { return cc.written.size() >= identities.size() + failure.size(); }));
    EXPECT_EQ(cc.written, identities + failure);
    cc.written.clear();
    std::string req = agent_msg(bytes({11}));
    // One byte per call splits the length field as well as the body, so the channel has to
    // assemble both.
    for (char ch : req)
        cc.chan->send(false, &ch, 1);
    ASSERT_TRUE(run_until([&] { return cc.written.size() >= identities.size(); }));
    EXPECT_EQ(cc.written, identities);
    cc.written.clear();
    // An empty message is answered without troubling the agent.
    std::string empty = agent_msg("");
    cc.chan->send(false, empty.data(), empty.size());
    // Checked without running the event loop: the reply must be there as soon as send returns.
    EXPECT_EQ(cc.written, failure);
    cc.written.clear();
    std::string huge(4, '\0');
    // Only the length field is sent. A length one above the limit must be refused on its own,
    // without waiting for a body.
    PUT_32BIT_MSB_FIRST(&huge[0], uint32_t(AGENTF_MAX_MESSAGE + 1));
    cc.chan->send(false, huge.data(), huge.size());
    EXPECT_EQ(cc.written, failure);
    EXPECT_TRUE(cc.eof);
    // Nothing after that is answered (a write would trip the EOF check).
    cc.chan->send(false, req.data(), req.size());
    // Lets any queued work run, so a late reply would show up before the check.
    run_callbacks();
    EXPECT_EQ(cc.written, failure);
    conf_free(conf);
    unsetenv("SSH_AUTH_SOCK");
}

TEST(AgentForwarding, DeadAgentGivesFailureRepliesAndEof) {
    setenv("SSH_AUTH_SOCK", "/nonexistent/agent.sock", 1);
    Conf *conf = ssh_test_conf_new();
    FakeConnChannel cc(conf);
    cc.chan.reset(agentf_new(&cc));
    std::string two = agent_msg(bytes({11})) + agent_msg(bytes({11}));
    cc.chan->send(false, two.data(), two.size());
    // With no agent to reach, each request gets its own failure reply before send returns. The
    // channel stays open after them, and EOF follows only when the other side sends its own.
    EXPECT_EQ(cc.written, agent_msg(bytes({5})) + agent_msg(bytes({5})));
    EXPECT_FALSE(cc.eof);
    cc.chan->send_eof();
    EXPECT_TRUE(cc.eof);
    // The connection layer's choice: with a dead socket the in-process
    // channel serves the requests.
    RecordingLogPolicy lp;
    FakeConnLayer cl(conf);
    FakeConnChannel cc2(conf);
    cc2.chan.reset(agent_forwarding_channel_new(&cl, &cc2));
    cc2.chan->send(false, two.data(), two.size());
    EXPECT_EQ(cc2.written, agent_msg(bytes({5})) + agent_msg(bytes({5})));
    conf_free(conf);
    unsetenv("SSH_AUTH_SOCK");
}

TEST(AgentForwarding, LiveAgentIsRelayedAsAStream) {
    AgentProcess agent;
    if (!agent.start())
        GTEST_SKIP() << "ssh-agent not available";
    setenv("SSH_AUTH_SOCK", agent.sock.c_str(), 1);
    Conf *conf = ssh_test_conf_new();
    FakeConnLayer cl(conf);
    FakeConnChannel cc(conf);
    cc.chan.reset(agent_forwarding_channel_new(&cl, &cc));
    std::string req = agent_msg(bytes({11}));
    cc.chan->send(false, req.data(), req.size());
    std::string want = agent_msg(bytes({12, 0, 0, 0, 0}));
    // The reply has to come from the agent through its socket, so the event loop must run: 4 bytes
    // of length and 5 of body.
    ASSERT_TRUE(run_until([&] { return cc.written.size() >= want.size(); }));
    EXPECT_EQ(cc.written, want);
    conf_free(conf);
    unsetenv("SSH_AUTH_SOCK");
}

} // namespace
