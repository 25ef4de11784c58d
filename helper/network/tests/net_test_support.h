// Test support for the socket layer and the backends: a recording event
// log, a recording seat, a bounded event-loop runner, and peers on
// loopback (our own listeners and socat).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "network/network.h"
#include "test_seat.h"
#include "runtime/seat.h"

struct LogState;
struct Conf;

// A settings object with every key at its default, read from a private,
// empty storage directory.
Conf *test_conf_new();

// Every logevent line since the last clear; the log context passed in is
// ignored except that null logs nothing, as the real log does.
extern std::vector<std::string> test_log_lines;
LogState *test_logctx();
int test_ldisc_sendok_calls();
int test_ldisc_echoedit_calls();
bool test_log_contains(const std::string &needle);

// Runs the event loop until pred holds or the deadline passes; returns
// whether pred held.
bool run_until(const std::function<bool()> &pred, int timeout_ms = 10000);

// A seat that records what a backend tells it.
struct TestSeat final : TestSeatBase {
    std::string out, err, banner_text;
    std::vector<std::string> fatals, nonfatals;
    int eofs = 0, remote_exits = 0, remote_disconnects = 0;
    bool trusted = true;
    size_t backlog = 0; // reported as undelivered output
    // Answers for get_userpass_input, in prompt order; kind to reply.
    std::vector<std::string> answers;
    SeatPromptReplyKind reply = SPRK_ANSWERED;
    int prompt_calls = 0;
    std::vector<std::string> prompts_seen;
    std::string prompt_title;
    prompts_t *last_prompts = nullptr; // the set last asked about
    // When set, output goes here instead of into out and err.
    std::function<size_t(SeatOutputType, const void *, size_t)> on_output;

    size_t output(SeatOutputType type, const void *data, size_t len) override;
    bool eof() override {
        eofs++;
        return true;
    }
    size_t banner(const void *data, size_t len) override {
        banner_text.append(static_cast<const char *>(data), len);
        return 0;
    }
    SeatPromptReply get_userpass_input(prompts_t *p) override;
    void notify_remote_exit() override { remote_exits++; }
    void notify_remote_disconnect() override { remote_disconnects++; }
    void connection_fatal(const char *message) override { fatals.emplace_back(message); }
    void nonfatal(const char *message) override { nonfatals.emplace_back(message); }
    void set_trust_status(bool t) override { trusted = t; }
};

// A TCP listener of our own on a loopback address: records what each
// accepted connection sends and lets the test write back.
struct TestServer final : Plug {
    struct Conn;
    Socket *listener = nullptr;
    std::vector<std::unique_ptr<Conn>> conns;
    int port = 0;
    bool echo = false;

    // family 1 IPv4 (127.0.0.1), 2 IPv6 (::1).
    explicit TestServer(int family, bool echo_back = false);
    ~TestServer();
    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType, const char *) override {}
    void receive(int, const char *, size_t) override {}
    void sent(size_t) override {}
    int accepting(accept_fn_t constructor, accept_ctx_t ctx) override;

    std::string received(size_t i = 0) const;
    bool peer_eof(size_t i = 0) const;
    void send(size_t i, const std::string &data);
    void send_eof(size_t i);
    // One byte of out-of-band data; what arrives that way is kept apart.
    void send_urgent(size_t i, unsigned char byte);
    std::string received_urgent(size_t i = 0) const;
    void reset(size_t i); // close with an RST
};

// A socat process, stopped by the destructor.
struct SocatPeer {
    pid_t pid = -1;
    int port = 0;
    // Listens on bind_addr ("127.0.0.1" or "::1") running `exec_cmd` for
    // each connection (EXEC:cat for an echo server). false when socat is
    // missing or did not come up before the deadline.
    bool start_listener(const char *bind_addr, const std::string &action);
    // Two linked pseudo-terminals, raw and without echo, at paths a and b.
    bool start_pty_pair(const std::string &a, const std::string &b);
    // socat with two addresses; ready() says when it has come up.
    bool start(const std::string &left, const std::string &right,
               const std::function<bool()> &ready);
    void stop();
    ~SocatPeer();
};

// A port on which nothing listens (bound then released).
int unused_port(int family);
// The numeric address, port-less, of an IPv4 or IPv6 loopback entry.
sk_addr_entry loopback_entry(int family, int port = 0);
