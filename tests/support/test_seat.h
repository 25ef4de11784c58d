// A seat for tests: every operation answers the way a silent, interactive
// user interface that refuses every question would. Tests derive from it and
// override what they record or answer differently.
#pragma once

#include "runtime/seat.h"

// Output and notifications are dropped, and questions are refused on the spot, so code under test
// never waits for a person. A derived seat overrides just the calls its test is about.
struct TestSeatBase : Seat {
    size_t output(SeatOutputType, const void *, size_t) override { return 0; }
    bool eof() override { return true; }
    void sent(size_t) override {}
    size_t banner(const void *, size_t) override { return 0; }
    // The prompts are left unfilled; the abort is the whole answer.
    SeatPromptReply get_userpass_input(prompts_t *) override { return SPR_USER_ABORT; }
    void notify_session_started() override {}
    void notify_remote_exit() override {}
    void notify_remote_disconnect() override {}
    void connection_fatal(const char *) override {}
    void nonfatal(const char *) override {}
    void update_specials_menu() override {}
    sfree_ptr<char> get_ttymode(const char *) override { return nullptr; }
    void set_busy_status(BusyStatus) override {}
    // The refusal is the return value itself, so the reply function passed in is never called. The
    // two weak-crypto questions below work the same way.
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
    // The wording comes from the shared null seat, so callers that build a question's text still
    // get descriptions to work with.
    const SeatPromptDescriptions *prompt_descriptions() override {
        return nullseat_prompt_descriptions(this);
    }
    bool is_utf8() override { return false; }
    void echoedit_update(bool, bool) override {}
    const char *get_display() override { return nullptr; }
    // False means no answer: the out parameter is left unwritten, as in the pixel size and cursor
    // position queries.
    bool get_windowid(long *) override { return false; }
    bool get_window_pixel_size(int *, int *) override { return false; }
    StripCtrlChars *stripctrl_new(BinarySink *, SeatInteractionContext) override {
        return nullptr;
    }
    void set_trust_status(bool) override {}
    // Claims support although set_trust_status above does nothing.
    bool can_set_trust_status() override { return true; }
    bool has_mixed_input_stream() override { return false; }
    bool verbose() override { return false; }
    // Interactive although every question is refused, so a test sees a user who declines rather
    // than a batch run.
    bool interactive() override { return true; }
    bool get_cursor_position(int *, int *) override { return false; }
};
