// The null seat operations, the prompt-reply helpers and the anti-spoofing
// line.
#include <cstring>

#include "runtime/seat.h"
#include "runtime/strbuf.h"

// Gives fixed answers for seat operations that a particular seat does not support. Output and
// notifications are dropped, and a question to the user is refused at once with a software abort,
// so no reply is left pending. Such an abort carries a pointer to its text and the function that
// writes it, which spr_get_error_message runs to build the string. The banner-to-stderr and
// anti-spoofing functions differ in calling back into the seat they are given.
void spr_static_errfn(SeatPromptReply *spr, BinarySink *bs) {
    put_datapl(bs, ptrlen_from_asciz(spr->errdata_lit));
}

// The reply stores only the pointer, so the message must outlive every copy of the reply; a string
// literal does.
SeatPromptReply make_spr_sw_abort_static(const char *message) {
    SeatPromptReply spr = make_spr(SPRK_SW_ABORT);
    spr.errfn = spr_static_errfn;
    spr.errdata_lit = message;
    return spr;
}

// Call this only for a software abort: make_spr leaves errfn null for the other kinds, and it is
// called here unchecked.
sfree_ptr<char> spr_get_error_message(SeatPromptReply spr) {
    strbuf *sb = strbuf_new();
    spr.errfn(&spr, sb);
    return sfree_ptr<char>(strbuf_to_str(sb));
}

namespace {
const char *const no_prompts = "this seat can't handle interactive prompts";
}

size_t nullseat_output(Seat *, SeatOutputType, const void *, size_t) { return 0; }
size_t nullseat_banner(Seat *, const void *, size_t) { return 0; }
// Relies on the seat's own output operation, which must therefore not route stderr back to the
// banner.
size_t nullseat_banner_to_stderr(Seat *seat, const void *data, size_t len) {
    return seat_output(seat, SEAT_OUTPUT_STDERR, data, len);
}
bool nullseat_eof(Seat *) { return true; }
void nullseat_sent(Seat *, size_t) {}
SeatPromptReply nullseat_get_userpass_input(Seat *, prompts_t *) {
    return make_spr_sw_abort_static(no_prompts);
}
void nullseat_notify_session_started(Seat *) {}
void nullseat_notify_remote_exit(Seat *) {}
void nullseat_notify_remote_disconnect(Seat *) {}
void nullseat_connection_fatal(Seat *, const char *) {}
void nullseat_nonfatal(Seat *, const char *) {}
void nullseat_update_specials_menu(Seat *) {}
char *nullseat_get_ttymode(Seat *, const char *) { return nullptr; }
void nullseat_set_busy_status(Seat *, BusyStatus) {}
// The refusal is the return value itself; the callback is not called, so a caller must act on the
// reply it gets back.
SeatPromptReply nullseat_confirm_ssh_host_key(Seat *, const char *, int, const char *,
                                              char *, SeatDialogText *, HelpCtx,
                                              seat_reply_fn_t, void *) {
    return make_spr_sw_abort_static(no_prompts);
}
SeatPromptReply nullseat_confirm_weak_crypto_primitive(Seat *, SeatDialogText *,
                                                       seat_reply_fn_t, void *) {
    return make_spr_sw_abort_static(no_prompts);
}
SeatPromptReply nullseat_confirm_weak_cached_hostkey(Seat *, SeatDialogText *,
                                                     seat_reply_fn_t, void *) {
    return make_spr_sw_abort_static(no_prompts);
}
const SeatPromptDescriptions *nullseat_prompt_descriptions(Seat *) {
    // Static storage keeps the returned pointer valid after the call; all seats using this share
    // the one table.
    static const SeatPromptDescriptions descs = {"", "", "", "", "", ""};
    return &descs;
}
bool nullseat_is_never_utf8(Seat *) { return false; }
bool nullseat_is_always_utf8(Seat *) { return true; }
void nullseat_echoedit_update(Seat *, bool, bool) {}
const char *nullseat_get_display(Seat *) { return nullptr; }
// On false the output parameter is left unwritten, so callers must test the result before reading
// it.
bool nullseat_get_windowid(Seat *, long *) { return false; }
bool nullseat_get_window_pixel_size(Seat *, int *, int *) { return false; }
StripCtrlChars *nullseat_stripctrl_new(Seat *, BinarySink *, SeatInteractionContext) {
    return nullptr;
}
void nullseat_set_trust_status(Seat *, bool) {}
bool nullseat_can_set_trust_status_no(Seat *) { return false; }
bool nullseat_can_set_trust_status_yes(Seat *) { return true; }
bool nullseat_has_mixed_input_stream_no(Seat *) { return false; }
bool nullseat_has_mixed_input_stream_yes(Seat *) { return true; }
bool nullseat_verbose_no(Seat *) { return false; }
bool nullseat_verbose_yes(Seat *) { return true; }
bool nullseat_interactive_no(Seat *) { return false; }
bool nullseat_interactive_yes(Seat *) { return true; }
bool nullseat_get_cursor_position(Seat *, int *, int *) { return false; }

bool null_lp_verbose_no(LogPolicy *) { return false; }
bool null_lp_verbose_yes(LogPolicy *) { return true; }

// Trust is switched on before the seat is asked whether it can show it, and is still on when this
// returns. An empty message to a seat that cannot show trust gives just a line break.
void seat_antispoof_msg(Seat *seat, const char *msg) {
    strbuf *sb = strbuf_new();
    seat_set_trust_status(seat, true);
    if (seat_can_set_trust_status(seat)) {
        // The seat marks trusted text itself; the message needs no dressing.
        put_datapl(sb, ptrlen_from_asciz(msg));
    } else if (*msg) {
        put_fmt(sb, "-- %s ", msg);
        // Pads to 78 bytes, not screen columns. For "hello" the prefix, text and space take 9
        // bytes, so 69 dashes follow; a message of 74 bytes or more gets none.
        while (sb->len < 78)
            put_byte(sb, '-');
    }
    put_datalit(sb, "\r\n");
    seat_banner(seat, sb->s, sb->len);
    strbuf_free(sb);
}
