// The SSH object over a real loopback socket: the endings with their exit
// codes and seat notices, and the names host keys are kept under.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "crypto/random_pool.h"
#include "runtime/backend.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/timing.h"
#include "runtime/uxsel.h"
#include "ssh/ssh_backend.h"
#include "ssh_test_support.h"

namespace {

// Runs the event loop until pred holds or the deadline passes.
bool run_until(const std::function<bool()> &pred, int timeout_ms = 10000) {
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    pollwrapper *pw = pollwrap_new();
    bool ok = false;
    for (;;) {
        // Callbacks and timers run before the test, so pred sees their effects. It is called once
        // a pass, which is why the tests can drive their ScriptServer from inside it.
        run_callbacks();
        unsigned long next;
        run_timers(timing_now(), &next);
        if (pred()) {
            ok = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        // The set is rebuilt on each pass and the descriptors are copied to fds, since a
        // select_result call below may open or close sockets and so change the list being walked.
        pollwrap_clear(pw);
        std::vector<int> fds;
        int state, rwx;
        for (int fd = first_fd(&state, &rwx); fd >= 0; fd = next_fd(&state, &rwx)) {
            fds.push_back(fd);
            pollwrap_add_fd_rwx(pw, fd, rwx);
        }
        // The wait is kept to 20 ms because the sockets of a ScriptServer are not in this set and
        // cannot wake the poll. It also bounds how late a timer or the deadline is noticed. An
        // interrupted poll carries on; another failure ends the loop with false.
        if (pollwrap_poll_timeout(pw, 20) < 0 && errno != EINTR)
            break;
        for (int fd : fds) {
            int ready = pollwrap_get_fd_rwx(pw, fd);
            for (int ev : {SELECT_X, SELECT_R, SELECT_W})
                if (ready & ev)
                    select_result(fd, ev);
        }
    }
    pollwrap_free(pw);
    return ok;
}

// A loopback listener whose one client gets `script`, then end of file
// unless `eof` is false (then send_more can add to it).
struct ScriptServer {
    // cfd stays -1 until step accepts the client, and the other methods take that as "no
    // connection yet".
    int lfd, cfd = -1, port;
    std::string script, received;
    bool eof;
    explicit ScriptServer(std::string s, bool end = true) : script(std::move(s)), eof(end) {
        lfd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
        // The bind left the port at zero, so the kernel chose a free one; it is read back here for
        // the test to connect to.
        socklen_t n = sizeof(a);
        getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &n);
        port = ntohs(a.sin_port);
        listen(lfd, 1);
        // Lets step return at once while no client is waiting, instead of stopping the loop that
        // the client itself needs.
        fcntl(lfd, F_SETFL, O_NONBLOCK);
    }
    ~ScriptServer() {
        if (cfd >= 0)
            close(cfd);
        close(lfd);
    }
    // Called from the loop: accepts, sends, and collects what arrives.
    void step() {
        if (cfd < 0) {
            cfd = accept(lfd, nullptr, nullptr);
            if (cfd < 0)
                return;
            // The accepted socket still blocks here, so one send takes the whole script. The
            // client runs in this same thread and cannot read meanwhile, so a script has to fit in
            // the socket buffers.
            EXPECT_EQ(send(cfd, script.data(), script.size(), 0), ssize_t(script.size()));
            // Only the sending half is closed: the client finds end of file behind the script, but
            // what it sends can still be collected below.
            if (eof)
                shutdown(cfd, SHUT_WR);
            fcntl(cfd, F_SETFL, O_NONBLOCK);
        }
        char buf[4096];
        ssize_t r;
        while ((r = recv(cfd, buf, sizeof(buf), 0)) > 0)
            received.append(buf, size_t(r));
    }
    void send_more(const std::string &more) {
        // A step must have accepted the client first. The assertion leaves only this function, so
        // the calling test goes on after a failure.
        ASSERT_GE(cfd, 0);
        // Blocking for the length of one send, so that a full buffer delays it and does not cut it
        // short.
        fcntl(cfd, F_SETFL, 0);
        EXPECT_EQ(send(cfd, more.data(), more.size(), 0), ssize_t(more.size()));
        fcntl(cfd, F_SETFL, O_NONBLOCK);
    }
    // Whether the client's end (a socket of this process) holds nothing
    // unread: it is found by the address the accepted connection came from.
    bool peer_has_read_all() const {
        if (cfd < 0)
            return false;
        sockaddr_in peer{};
        socklen_t n = sizeof(peer);
        if (getpeername(cfd, reinterpret_cast<sockaddr *>(&peer), &n) != 0)
            return false;
        // The client's socket is the one whose local port is the remote port of cfd. Both are in
        // network byte order and compare directly. Descriptors that are closed or are not sockets
        // fail in getsockname and are passed over.
        for (int fd = 0; fd < 1024; fd++) {
            sockaddr_in a{};
            socklen_t m = sizeof(a);
            if (fd == cfd || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &m) != 0 ||
                a.sin_family != AF_INET || a.sin_port != peer.sin_port)
                continue;
            // FIONREAD counts what is still in the kernel's receive buffer, so zero means the
            // client has taken the bytes, not that it has processed them.
            int unread = -1;
            return ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
        }
        return false;
    }
};

// One script and the ending it must lead to: the exit code and the single fatal message given to
// the seat.
struct EndingCase {
    const char *name;
    std::string script;
    int exitcode;
    const char *fatal; // null: none
};

// An unencrypted SSH-2 packet around `payload`.
std::string clear_packet(const std::string &payload) {
    std::string p(4, '\0');
    // Padding is at least 4 bytes and grows until the whole packet is a multiple of 8. The length
    // field leaves itself out. A 16-byte payload gives 5 + 16 + 4 = 25, so the padding grows to
    // 11, the packet to 32 bytes, and the length field says 28.
    size_t pad = 4;
    while ((5 + payload.size() + pad) % 8)
        pad++;
    PUT_32BIT_MSB_FIRST(p.data(), uint32_t(1 + payload.size() + pad));
    return p + char(pad) + payload + std::string(pad, '\0');
}

// A packet of the bare framer: length, then type and data.
std::string bare_packet(const std::string &payload) {
    std::string p(4, '\0');
    // The length covers the type and data only, and there is no padding: a 16-byte payload makes a
    // packet of 20 bytes.
    PUT_32BIT_MSB_FIRST(p.data(), uint32_t(payload.size()));
    return p + payload;
}

// Message type 1, reason 11, the counted text "bye" and an empty language tag, 16 bytes in all.
// The size is given because of the zero bytes inside, and the literal is split because the b of
// "bye" would otherwise be read as part of the hex escape.
const std::string disconnect_payload =
    std::string("\x01\0\0\0\x0b\0\0\0\x03" "bye\0\0\0\0", 13 + 3);

// SSH_MSG_IGNORE with `n` bytes of data.
std::string ignore_payload(size_t n) {
    std::string p = std::string("\x02", 1) + std::string(4, '\0') + std::string(n, 'i');
    // The count sits behind the type byte, so the payload is n + 5 bytes long.
    PUT_32BIT_MSB_FIRST(p.data() + 1, uint32_t(n));
    return p;
}

std::string clear_disconnect() { return clear_packet(disconnect_payload); }

TEST(SshBackend, EndingsSetExitCodesAndTellTheSeat) {
    // The last script is built by hand: length 12 covers the padding byte, the lone type byte 20
    // (KEXINIT) and 10 bytes of padding. The framing is therefore valid, 16 bytes in all, and it
    // is the parsing of the empty message body that has to fail.
    const EndingCase cases[] = {
        {"closed_early", "", 128, "Remote side unexpectedly closed network connection"},
        {"ssh1_only", "SSH-1.5-Old\n", 128,
         "SSH protocol version 2 required by our configuration but remote only provides (old, "
         "insecure) SSH-1"},
        {"disconnect", "SSH-2.0-Stub\r\n" + clear_disconnect(), 128,
         "Remote side sent disconnect message\ntype 11 (by application):\n\"bye\""},
        {"short_kexinit", "SSH-2.0-Stub\r\n" + std::string("\0\0\0\x0c\x0a\x14", 6) +
                              std::string(10, '\0'),
         128, "KEXINIT packet was incomplete"},
    };
    random_ref();
    for (const EndingCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server(c.script);
        RecordingSeat seat;
        RecordingLogPolicy lp;
        Conf *conf = ssh_test_conf_new();
        LogState *logctx = log_init(&lp, conf);
        Backend *be = nullptr;
        char *realhost = nullptr;
        char *err = backend_init(&ssh_backend, &seat, &be, logctx, conf, "127.0.0.1",
                                 server.port, &realhost, true, false);
        sfree_ptr<char> realhost_owner(realhost), err_owner(err);
        ASSERT_EQ(err, nullptr) << err;
        EXPECT_STREQ(realhost, "127.0.0.1");
        // The backend counts as connected as soon as init returns, before the server has accepted
        // anything, and -1 stands for no exit code yet.
        EXPECT_TRUE(backend_connected(be));
        EXPECT_EQ(backend_exitcode(be), -1);
        EXPECT_TRUE(run_until([&] {
            server.step();
            return !backend_connected(be);
        })) << "still connected";
        EXPECT_EQ(backend_exitcode(be), c.exitcode);
        // Comparing the whole vector also checks that the ending is reported once, with no second
        // fatal from the closing socket.
        EXPECT_EQ(seat.fatals, std::vector<std::string>{c.fatal});
        EXPECT_GE(seat.remote_disconnects, 1);
        EXPECT_TRUE(lp.contains("We claim version: SSH-2.0-Zarvo_Unidentified_Local_Build"));
        // Sending after the end is harmless.
        backend_send(be, "x", 1);
        backend_special(be, SPECIAL_PING, 0);
        EXPECT_EQ(backend_get_specials(be), nullptr);
        backend_free(be);
        // Callbacks still queued after the free get to run while the log context and conf exist.
        run_callbacks();
        log_free(logctx);
        conf_free(conf);
    }
    random_unref();
}

// A packet longer than the raw input the SSH object lets wait unread (it
// stops reading the socket beyond that) is still read whole: the framer
// takes its bytes as they arrive. Both SSH-2 framers, with a packet of
// 35000 bytes whose first 33000 come alone.
TEST(SshBackend, PacketLongerThanTheInputBacklogIsReadWhole) {
    // Both big packets come to exactly 35000 bytes. For the transport, 34986 data bytes make a
    // payload of 34991, and 5 + 34991 + 4 is already a multiple of 8, so the padding stays at 4.
    // The bare one has 34991 data bytes, 5 in front of them and a 4-byte length.
    struct Case {
        const char *name;
        const BackendVtable *vt;
        int protocol;
        std::string version, big, disconnect;
    } cases[] = {
        {"transport", &ssh_backend, PROT_SSH, "SSH-2.0-Stub\r\n",
         clear_packet(ignore_payload(35000 - 4 - 1 - 5 - 4)), clear_disconnect()},
        {"bare", &sshconn_backend, PROT_SSHCONN,
         "SSHCONNECTION@connshare.ssh.zarvo.invalid-2.0-Stub\r\n",
         bare_packet(ignore_payload(35000 - 4 - 5)), bare_packet(disconnect_payload)},
    };
    random_ref();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.big.size(), 35000u);
        const size_t first = 33000;
        // End of file is held back, so the session can end only through the disconnect message
        // that follows the big packet.
        ScriptServer server(c.version + c.big.substr(0, first), false);
        RecordingSeat seat;
        RecordingLogPolicy lp;
        Conf *conf = ssh_test_conf_new();
        conf_set_int(conf, CONF_Protocol, c.protocol);
        LogState *logctx = log_init(&lp, conf);
        Backend *be = nullptr;
        char *realhost = nullptr;
        ASSERT_EQ(backend_init(c.vt, &seat, &be, logctx, conf, "127.0.0.1", server.port,
                               &realhost, true, false),
                  nullptr);
        sfree_ptr<char> realhost_owner(realhost);
        // Let the client take all it can of the first part before the rest
        // is sent (a bounded wait: a client that stops reading never will).
        run_until([&] {
            // The result is ignored on purpose: running out of time here is no failure, as the
            // next wait decides. Stepping also accepts the client, which send_more relies on.
            server.step();
            return server.peer_has_read_all();
        });
        server.send_more(c.big.substr(first) + c.disconnect);
        EXPECT_TRUE(run_until([&] {
            server.step();
            return !backend_connected(be);
        })) << "the rest of the packet was never read";
        // Getting this exact message shows that the framer found the next packet right at the end
        // of the big one.
        EXPECT_EQ(seat.fatals, std::vector<std::string>{
                                   "Remote side sent disconnect message\ntype 11 (by "
                                   "application):\n\"bye\""});
        backend_free(be);
        run_callbacks();
        log_free(logctx);
        conf_free(conf);
    }
    random_unref();
}

// The close warning counts the downstreams sharing this session's
// connection; the upstream takes them before its own connection is up.
TEST(SshBackend, CloseWarningCountsDownstreams) {
    ScriptServer server(""); // never accepted: the connection stays pending
    RecordingSeat seat;
    RecordingLogPolicy lp;
    Conf *conf = ssh_test_conf_new();
    conf_set_int(conf, CONF_Protocol, PROT_SSHCONN);
    conf_set_bool(conf, CONF_ConnectionSharing, true);
    LogState *logctx = log_init(&lp, conf);
    random_ref();
    Backend *be = nullptr;
    char *realhost = nullptr;
    ASSERT_EQ(backend_init(&sshconn_backend, &seat, &be, logctx, conf, "127.0.0.1", server.port,
                           &realhost, true, false),
              nullptr);
    sfree_ptr<char> realhost_owner(realhost);
    std::string path;
    // The path is known only from the log line; 27 is the length of the prefix searched for.
    for (const std::string &l : lp.lines)
        if (l.rfind("Sharing this connection at ", 0) == 0)
            path = l.substr(27);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(be->close_warn_text(), nullptr);
    EXPECT_TRUE(sshconn_backend.test_for_upstream("127.0.0.1", server.port, conf));

    std::vector<int> downs;
    auto connect_one = [&] {
        // A downstream here is a bare Unix socket that sends nothing; being accepted is enough to
        // be counted.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un su{};
        su.sun_family = AF_UNIX;
        snprintf(su.sun_path, sizeof(su.sun_path), "%s", path.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&su), sizeof(su)), 0);
        downs.push_back(fd);
    };
    auto warning = [&] {
        // The text belongs to the caller and is freed here; null, meaning nothing to warn about,
        // becomes an empty string.
        sfree_ptr<char> w(be->close_warn_text());
        return std::string(w ? w.get() : "");
    };
    connect_one();
    // connect returns before the upstream has accepted, so the loop has to run before the count
    // changes.
    EXPECT_TRUE(run_until([&] { return !warning().empty(); }));
    EXPECT_EQ(warning(), "This will also close 1 downstream connection.");
    connect_one();
    connect_one();
    EXPECT_TRUE(run_until([&] { return warning() == "This will also close 3 downstream connections."; }));
    for (int fd : downs)
        close(fd);
    // The upstream learns of the closed sockets through its event loop, and the warning goes away
    // once the count is back to zero.
    EXPECT_TRUE(run_until([&] { return warning().empty(); }));

    backend_free(be);
    run_callbacks();
    // Freeing the upstream removes its socket.
    EXPECT_FALSE(sshconn_backend.test_for_upstream("127.0.0.1", server.port, conf));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    random_unref();
    log_free(logctx);
    conf_free(conf);
}

TEST(SshBackend, LookupFailureReturnsTheErrorAndNoHandle) {
    RecordingSeat seat;
    RecordingLogPolicy lp;
    Conf *conf = ssh_test_conf_new();
    LogState *logctx = log_init(&lp, conf);
    // Starts as a non-null dummy, so the check below proves that backend_init itself stored null
    // on failure.
    Backend *be = reinterpret_cast<Backend *>(1);
    char *realhost = nullptr;
    // An empty name fails in the resolver without asking any server.
    char *err = backend_init(&ssh_backend, &seat, &be, logctx, conf, "", 22, &realhost, true,
                             false);
    sfree_ptr<char> err_owner(err);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(be, nullptr);
    log_free(logctx);
    conf_free(conf);
}

TEST(SshBackend, SavedHostAndPort) {
    // A non-empty loghost replaces both host and port. Without a port of its own it gives 22, not
    // the connection's port, as "alias:" with 2200 shows. More than one colon outside brackets
    // marks an IPv6 address, so "fe80::1:2" is kept whole. Brackets are stripped, and a port of -1
    // becomes 22.
    struct {
        const char *loghost, *host;
        int port;
        const char *savedhost;
        int savedport;
    } cases[] = {
        {"", "example.org", 2200, "example.org", 2200},
        {"", "[::1]", -1, "::1", 22},
        {"alias:2222", "example.org", 22, "alias", 2222},
        {"fe80::1:2", "example.org", 22, "fe80::1:2", 22},
        {"alias:", "example.org", 2200, "alias", 22},
        {"[::1]:2022", "example.org", 22, "::1", 2022},
    };
    for (auto &c : cases) {
        Conf *conf = ssh_test_conf_new();
        conf_set_str(conf, CONF_LogHost, c.loghost);
        sfree_ptr<char> host;
        int port = 0;
        ssh_saved_host_and_port(conf, c.host, c.port, &host, &port);
        EXPECT_STREQ(host.get(), c.savedhost) << c.loghost;
        EXPECT_EQ(port, c.savedport) << c.loghost;
        conf_free(conf);
    }
}

} // namespace
