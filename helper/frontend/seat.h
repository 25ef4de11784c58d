// The helper's seat and log policy: every interaction a backend has with its
// user becomes a frame for the application, and the application's answers
// are matched back by id to the interaction that is waiting for them.
#pragma once

#include "runtime/marshal.h"
#include "runtime/memory.h"
#include "runtime/seat.h"

struct vn_frontend;

// One question put to the application and not yet answered.
enum PendingKind { PENDING_PROMPTS = 0, PENDING_HOSTKEY = 1, PENDING_DIALOG = 2, PENDING_LOGFILE = 3 };
struct PendingInteraction {
    unsigned id;
    PendingKind kind;
    prompts_t *prompts;                   // PENDING_PROMPTS
    seat_reply_fn_t callback;             // PENDING_HOSTKEY, PENDING_DIALOG
    void (*askappend_cb)(void *, int);    // PENDING_LOGFILE
    void *callback_ctx;
    sfree_ptr<char> host, keytype;        // PENDING_HOSTKEY
    secret_str keystr;                    // PENDING_HOSTKEY, wiped
    int port;
    PendingInteraction *next;             // the list in vn_frontend owns its entries
};

struct VnSeat final : Seat {
    vn_frontend *fe = nullptr;

    size_t output(SeatOutputType type, const void *data, size_t len) override;
    bool eof() override { return true; }
    void sent(size_t bufsize) override { nullseat_sent(this, bufsize); }
    size_t banner(const void *data, size_t len) override {
        return nullseat_banner_to_stderr(this, data, len);
    }
    SeatPromptReply get_userpass_input(prompts_t *p) override;
    void notify_session_started() override {}
    void notify_remote_exit() override {}
    void notify_remote_disconnect() override {}
    void connection_fatal(const char *message) override;
    void nonfatal(const char *message) override;
    void update_specials_menu() override;
    sfree_ptr<char> get_ttymode(const char *mode) override {
        return nullseat_get_ttymode(this, mode);
    }
    void set_busy_status(BusyStatus) override {}
    SeatPromptReply confirm_ssh_host_key(const char *host, int port, const char *keytype,
                                         char *keystr, SeatDialogText *text, HelpCtx helpctx,
                                         seat_reply_fn_t callback, void *ctx) override;
    SeatPromptReply confirm_weak_crypto_primitive(SeatDialogText *text,
                                                  seat_reply_fn_t callback,
                                                  void *ctx) override;
    SeatPromptReply confirm_weak_cached_hostkey(SeatDialogText *text, seat_reply_fn_t callback,
                                                void *ctx) override;
    const SeatPromptDescriptions *prompt_descriptions() override;
    bool is_utf8() override { return true; }
    void echoedit_update(bool echoing, bool editing) override;
    const char *get_display() override { return nullptr; }
    bool get_windowid(long *) override { return false; }
    bool get_window_pixel_size(int *, int *) override { return false; }
    StripCtrlChars *stripctrl_new(BinarySink *bs_out, SeatInteractionContext sic) override;
    void set_trust_status(bool) override {}
    bool can_set_trust_status() override { return true; }
    bool has_mixed_input_stream() override { return false; }
    bool verbose() override { return false; }
    bool interactive() override { return true; }
    bool get_cursor_position(int *, int *) override { return false; }
};

struct VnLogPolicy final : LogPolicy {
    vn_frontend *fe = nullptr;

    void eventlog(const char *event) override;
    int askappend(const char *filename, void (*callback)(void *ctx, int result),
                  void *ctx) override;
    void logging_error(const char *event) override;
    bool verbose() override { return null_lp_verbose_no(this); }
};

// The answers (frames 4, 5 and 6).
void vn_prompt_reply(vn_frontend *fe, BinarySource *src);
void vn_hostkey_reply(vn_frontend *fe, BinarySource *src);
void vn_dialog_reply(vn_frontend *fe, BinarySource *src);

// Drops every pending interaction (the process is ending, or a test is).
void vn_pending_clear(vn_frontend *fe);
// Sends "N event log lines dropped" when lines were dropped since the last
// count.
void vn_report_dropped_eventlog(vn_frontend *fe);
