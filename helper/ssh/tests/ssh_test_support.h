// Test support for the SSH stack: a recording event log, a stand-in for
// the SSH object that records the endings, and a harness that runs one
// framer over in-memory byte queues.
#pragma once

#include <string>
#include <vector>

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
struct RecordingSeat final : Seat {
    std::vector<std::string> fatals;
    int remote_exits = 0, remote_disconnects = 0;
    size_t output(SeatOutputType, const void *, size_t) override { return 0; }
    bool eof() override { return true; }
    void sent(size_t) override {}
    size_t banner(const void *, size_t) override { return 0; }
    SeatPromptReply get_userpass_input(prompts_t *) override { return SPR_USER_ABORT; }
    void notify_session_started() override {}
    void notify_remote_exit() override { remote_exits++; }
    void notify_remote_disconnect() override { remote_disconnects++; }
    void connection_fatal(const char *message) override { fatals.emplace_back(message); }
    void nonfatal(const char *) override {}
    void update_specials_menu() override {}
    char *get_ttymode(const char *) override { return nullptr; }
    void set_busy_status(BusyStatus) override {}
    SeatPromptReply confirm_ssh_host_key(const char *, int, const char *, char *,
                                         SeatDialogText *, HelpCtx, seat_reply_fn_t,
                                         void *) override {
        return SPR_USER_ABORT;
    }
    SeatPromptReply confirm_weak_crypto_primitive(SeatDialogText *, seat_reply_fn_t,
                                                  void *) override {
        return SPR_USER_ABORT;
    }
    SeatPromptReply confirm_weak_cached_hostkey(SeatDialogText *, seat_reply_fn_t,
                                                void *) override {
        return SPR_USER_ABORT;
    }
    const SeatPromptDescriptions *prompt_descriptions() override {
        return nullseat_prompt_descriptions(this);
    }
    bool is_utf8() override { return false; }
    void echoedit_update(bool, bool) override {}
    const char *get_display() override { return nullptr; }
    bool get_windowid(long *) override { return false; }
    bool get_window_pixel_size(int *, int *) override { return false; }
    StripCtrlChars *stripctrl_new(BinarySink *, SeatInteractionContext) override {
        return nullptr;
    }
    void set_trust_status(bool) override {}
    bool can_set_trust_status() override { return true; }
    bool has_mixed_input_stream() override { return false; }
    bool verbose() override { return false; }
    bool interactive() override { return true; }
    bool get_cursor_position(int *, int *) override { return false; }
};
