// Test support for the SSH stack: a recording event log, a stand-in for
// the SSH object that records the endings, and a harness that runs one
// framer over in-memory byte queues.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "test_seat.h"
#include "runtime/bufchain.h"
#include "runtime/seat.h"
#include "ssh/layer.h"

struct Conf;
struct LogState;

// A settings object with every key at its default.
Conf *ssh_test_conf_new();

struct RecordingLogPolicy final : LogPolicy {
    std::vector<std::string> lines;
    void eventlog(const char *event) override { lines.emplace_back(event); }
    int askappend(const char *, void (*)(void *, int), void *) override { return 0; }
    void logging_error(const char *) override {}
    bool verbose() override { return false; }
    bool contains(const std::string &needle) const;
};

// The endings, as (kind, message) in the order they were called.
struct FakeSsh final : Ssh {
    std::vector<std::pair<std::string, std::string>> endings;
    int frozen_checks = 0, sendbuffer_changes = 0;

    void remote_error(const char *m) override { endings.emplace_back("remote_error", m); }
    void remote_eof(const char *m) override { endings.emplace_back("remote_eof", m); }
    void proto_error(const char *m) override { endings.emplace_back("proto_error", m); }
    void sw_abort(const char *m) override { endings.emplace_back("sw_abort", m); }
    void user_close(const char *m) override { endings.emplace_back("user_close", m); }
    void sw_abort_deferred(const char *m) override { endings.emplace_back("sw_abort", m); }
    void check_frozen() override { frozen_checks++; }
    void sendbuffer_changed() override { sendbuffer_changes++; }
    void throttle_conn(int) override {}
    void got_exitcode(int) override {}
    bool is_bare() override { return false; }
    std::string only_ending() const;
};

// One framer over two byte queues, with a real event log.
struct FramerHarness {
    bufchain in, out;
    PacketLogSettings pls;
    RecordingLogPolicy lp;
    Conf *conf;
    LogState *logctx;
    FakeSsh ssh;
    PacketFramer *bpp = nullptr;

    FramerHarness();
    ~FramerHarness();
    FramerHarness(const FramerHarness &) = delete;
    FramerHarness &operator=(const FramerHarness &) = delete;

    void attach(PacketFramer *f);
    void feed(const std::string &bytes);
    void eof();
    std::string take_output();
    // Pops every packet the framer has queued for the layers.
    std::vector<RxPacket *> pop_all();
};

// Runs queued callbacks until none is left.
void run_callbacks();

std::string hex(const std::string &bytes);
std::string unhex(const std::string &hex);

// A seat that records what the SSH object tells it.
struct RecordingSeat final : TestSeatBase {
    std::vector<std::string> fatals;
    int remote_exits = 0, remote_disconnects = 0;
    void notify_remote_exit() override { remote_exits++; }
    void notify_remote_disconnect() override { remote_disconnects++; }
    void connection_fatal(const char *message) override { fatals.emplace_back(message); }
};

// Starts OpenSSH's ssh-agent on the given socket path; its pid, or -1.
int start_ssh_agent(const std::string &socket_path);
// Stops and reaps an agent start_ssh_agent started.
void stop_ssh_agent(int pid);
// Runs the main loop's descriptors and callbacks until the flag is set
// (at most about 30 s).
void pump_main_loop_until(const std::function<bool()> &done);
