/*
 * Replaces the logging and line-discipline calls the network code makes with recorders, and gives
 * it peers to talk to. Log calls end up in test_log_lines and line-discipline calls in two
 * counters, which tests read back afterwards. TestServer is the plug of its own listening socket
 * and wraps each accepted connection in a Conn; both work through callbacks, so a test has to turn
 * the event loop with run_until before it can see their effects. SocatPeer instead starts a
 * separate process and blocks until that process is ready, has died or has run out of time.
 */
#include "net_test_support.h"

#include "run_until.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstdarg>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/settings.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"
#include "runtime/timing.h"
#include "runtime/uxsel.h"

extern char **environ;

// ---------------------------------------------------------------------------
// The session log and line discipline, as far as these tests need them

std::vector<std::string> test_log_lines;
// Both counts only go up and are shared by the whole test program, so compare the values before
// and after the step under test.
static int ldisc_sendok_calls = 0, ldisc_echoedit_calls = 0;

// The pointer is just a non-null token: logevent tests it for null and never reads through it.
LogState *test_logctx() { return reinterpret_cast<LogState *>(&test_log_lines); }
int test_ldisc_sendok_calls() { return ldisc_sendok_calls; }
int test_ldisc_echoedit_calls() { return ldisc_echoedit_calls; }
bool test_log_contains(const std::string &needle) {
    for (auto &l : test_log_lines)
        if (l.find(needle) != std::string::npos)
            return true;
    return false;
}

void logevent(LogState *ctx, const char *event) {
    if (ctx)
        test_log_lines.emplace_back(event);
}
void logeventvf(LogState *ctx, const char *fmt, va_list ap) {
    sfree_ptr<char> s(dupvprintf(fmt, ap));
    logevent(ctx, s.get());
}
void logeventf(LogState *ctx, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    logeventvf(ctx, fmt, ap);
    va_end(ap);
}
// Takes ownership of event, so the string is freed even when a null ctx logs nothing.
void logevent_and_free(LogState *ctx, char *event) {
    sfree_ptr<char> owned(event);
    logevent(ctx, owned.get());
}
LogPolicy *log_get_policy(LogState *) { return nullptr; }

void ldisc_check_sendok(Ldisc *) { ldisc_sendok_calls++; }
void ldisc_echoedit_update(Ldisc *) { ldisc_echoedit_calls++; }

// The first call points ZARVODIR at a fresh temporary folder before do_defaults runs, and later
// calls share that folder. The caller frees the result with conf_free.
Conf *test_conf_new() {
    static bool dir_ready = false;
    if (!dir_ready) {
        static char dir[] = "/tmp/vn-net-conf-XXXXXX";
        if (mkdtemp(dir)) {
            setenv("ZARVODIR", dir, 1);
            // The folder lives as long as the test program.
            std::atexit([] {
                // The error_code overload reports file-system errors without throwing; an
                // exception leaving an exit handler would terminate the program.
                std::error_code ignored;
                std::filesystem::remove_all(dir, ignored);
            });
        }
        dir_ready = true;
    }
    Conf *conf = conf_new();
    do_defaults(nullptr, conf);
    return conf;
}

// ---------------------------------------------------------------------------
// Loop

bool run_until(const std::function<bool()> &pred, int timeout_ms) {
    return run_event_loop_until(pred, timeout_ms);
}

// ---------------------------------------------------------------------------
// Seat

size_t TestSeat::output(SeatOutputType type, const void *data, size_t len) {
    if (on_output)
        return on_output(type, data, len);
    (type == SEAT_OUTPUT_STDERR ? err : out).append(static_cast<const char *>(data), len);
    return backlog;
}

// Records the title and prompts before choosing a reply, so a test can inspect them even when the
// seat refuses. The strings are copies, but last_prompts is borrowed and is good only while the
// caller keeps the set.
SeatPromptReply TestSeat::get_userpass_input(prompts_t *p) {
    prompt_calls++;
    last_prompts = p;
    prompt_title = p->name;
    prompts_seen.clear();
    for (size_t i = 0; i < p->n_prompts; i++)
        prompts_seen.emplace_back(p->prompts[i]->prompt);
    if (reply == SPRK_SW_ABORT)
        return make_spr_sw_abort_static("no prompts here");
    if (reply != SPRK_ANSWERED)
        return make_spr(reply);
    // Stops at the shorter list: with two prompts and one answer the second prompt gets no result,
    // yet the reply is still SPR_OK.
    for (size_t i = 0; i < p->n_prompts && i < answers.size(); i++)
        prompt_set_result(p->prompts[i], answers[i].c_str());
    return SPR_OK;
}

// ---------------------------------------------------------------------------
// Our own server

struct TestServer::Conn final : Plug {
    TestServer *server;
    Socket *s = nullptr;
    // Kept beside the socket because reset needs the raw descriptor for setsockopt.
    int fd = -1;
    std::string data, urgent;
    bool eof = false;
    explicit Conn(TestServer *sv) : server(sv) {}
    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    // Set for every kind of close, errors included. The socket itself stays open until reset or
    // the server's destructor closes it.
    void closing(PlugCloseType, const char *) override { eof = true; }
    void receive(int kind, const char *d, size_t n) override {
        // Urgent bytes are neither mixed into data nor echoed.
        if (kind == 2) {
            urgent.append(d, n);
            return;
        }
        data.append(d, n);
        if (server->echo)
            sk_write(s, d, n);
    }
    void sent(size_t) override {}
};

TestServer::TestServer(int family, bool echo_back) : echo(echo_back) {
    // Port 0 lets the system choose a free port, which is read back below. If listening fails,
    // port stays 0.
    listener = sk_newlistener(family == ADDRFAMILY_IPV6 ? "::1" : "127.0.0.1", 0, this, true,
                              family);
    if (sk_socket_error(listener))
        return;
    EndpointInfo *ei = sk_endpoint_info(listener, false);
    port = ei ? ei->port : 0;
    sk_free_endpoint_info(ei);
}

TestServer::~TestServer() {
    // Sockets are closed before their Conn objects go, since each Conn is the plug its socket
    // calls back. A connection already reset has a null s and is skipped.
    for (auto &c : conns)
        if (c->s)
            sk_close(c->s);
    conns.clear();
    if (listener)
        sk_close(listener);
}

int TestServer::accepting(accept_fn_t constructor, accept_ctx_t ctx) {
    auto c = std::make_unique<Conn>(this);
    c->fd = ctx.i;
    c->s = constructor(ctx, c.get());
    // Unfrozen only once c->s is set, because receive writes its echo through that pointer.
    sk_set_frozen(c->s, false);
    // Moving the unique_ptr leaves the Conn at the same address, so the plug pointer held by the
    // socket stays good as conns grows.
    conns.push_back(std::move(c));
    return 0;
}

// An index not yet accepted gives an empty string, so this can be polled from run_until before the
// peer connects.
std::string TestServer::received(size_t i) const { return i < conns.size() ? conns[i]->data : ""; }
bool TestServer::peer_eof(size_t i) const { return i < conns.size() && conns[i]->eof; }
// Connection i must already be accepted and not reset; wait for it with run_until first.
void TestServer::send(size_t i, const std::string &data) {
    sk_write(conns[i]->s, data.data(), data.size());
}
void TestServer::send_eof(size_t i) { sk_write_eof(conns[i]->s); }
void TestServer::send_urgent(size_t i, unsigned char byte) {
    sk_write_oob(conns[i]->s, &byte, 1);
}
std::string TestServer::received_urgent(size_t i) const {
    return i < conns.size() ? conns[i]->urgent : "";
}

void TestServer::reset(size_t i) {
    // Zero linger turns the close into a reset.
    linger lg = {1, 0};
    // Must come before the close, which is when the linger setting takes effect.
    setsockopt(conns[i]->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    sk_close(conns[i]->s);
    conns[i]->s = nullptr;
}

// ---------------------------------------------------------------------------
// socat

int unused_port(int family) {
    int af = family == ADDRFAMILY_IPV6 ? AF_INET6 : AF_INET;
    int s = socket(af, SOCK_STREAM, 0);
    sk_addr_entry e = loopback_entry(family);
    // The entry carries port 0, so the kernel picks the number that getsockname then reports.
    bind(s, reinterpret_cast<sockaddr *>(&e.sa), e.len);
    sockaddr_storage sa = {};
    socklen_t len = sizeof(sa);
    getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len);
    close(s);
    return af == AF_INET ? ntohs(reinterpret_cast<sockaddr_in *>(&sa)->sin_port)
                         : ntohs(reinterpret_cast<sockaddr_in6 *>(&sa)->sin6_port);
}

sk_addr_entry loopback_entry(int family, int port) {
    sk_addr_entry e = {};
    if (family == ADDRFAMILY_IPV6) {
        auto *s6 = reinterpret_cast<sockaddr_in6 *>(&e.sa);
        s6->sin6_family = AF_INET6;
        s6->sin6_addr = in6addr_loopback;
        s6->sin6_port = htons(uint16_t(port));
        e.len = sizeof(sockaddr_in6);
    } else {
        auto *s4 = reinterpret_cast<sockaddr_in *>(&e.sa);
        s4->sin_family = AF_INET;
        s4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s4->sin_port = htons(uint16_t(port));
        e.len = sizeof(sockaddr_in);
    }
    return e;
}

static bool port_accepts(const char *bind_addr, int port) {
    // The address text only selects the family; the probe goes to that family's standard loopback
    // address.
    int family = strchr(bind_addr, ':') ? ADDRFAMILY_IPV6 : ADDRFAMILY_IPV4;
    sk_addr_entry e = loopback_entry(family, port);
    int s = socket(e.sa.ss_family, SOCK_STREAM, 0);
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&e.sa), e.len) == 0;
    close(s);
    return ok;
}

bool SocatPeer::start_listener(const char *bind_addr, const std::string &action) {
    bool v6 = strchr(bind_addr, ':') != nullptr;
    port = unused_port(v6 ? ADDRFAMILY_IPV6 : ADDRFAMILY_IPV4);
    std::string listen = std::string(v6 ? "TCP6-LISTEN:" : "TCP4-LISTEN:") +
                         std::to_string(port) + ",bind=" + (v6 ? "[::1]" : bind_addr) +
                         ",reuseaddr,fork";
    // socat forks per connection, so the probe costs one idle child.
    return start(listen, action, [&] { return port_accepts(bind_addr, port); });
}

bool SocatPeer::start_pty_pair(const std::string &a, const std::string &b) {
    // access follows links, so a path counts only once the terminal behind it exists too.
    return start("PTY,link=" + a + ",raw,echo=0", "PTY,link=" + b + ",raw,echo=0",
                 [&] { return access(a.c_str(), F_OK) == 0 && access(b.c_str(), F_OK) == 0; });
}

bool SocatPeer::start(const std::string &left, const std::string &right,
                      const std::function<bool()> &ready) {
    if (access("/usr/bin/socat", X_OK) != 0)
        return false;
    const char *argv[] = {"socat", left.c_str(), right.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, "/usr/bin/socat", &fa, nullptr, const_cast<char **>(argv),
                         environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        // pid is unspecified after a failed spawn; -1 keeps stop from signalling some unrelated
        // process.
        pid = -1;
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        int st;
        // An early exit is reaped here, and pid is cleared because the number may then be reused.
        if (waitpid(pid, &st, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        poll(nullptr, 0, 10); // nothing to wait on but socat's own start-up
    }
    // On a timeout pid is kept, so stop or the destructor still ends the process.
    return false;
}

// May be called repeatedly. The test for a positive pid matters because kill treats 0 and -1 as
// whole groups of processes, and waitpid keeps the child from staying a zombie.
void SocatPeer::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int st;
        waitpid(pid, &st, 0);
        pid = -1;
    }
}

SocatPeer::~SocatPeer() { stop(); }
