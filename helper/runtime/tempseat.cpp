// TempSeat: stands in for the real seat while a proxy has borrowed it, and
// keeps what the backend says until the seat is handed back.
#include <deque>

#include "runtime/bufchain.h"
#include "runtime/defs.h"
#include "runtime/seat.h"

namespace {

// How a run of the buffered bytes divides by output type.
struct output_chunk {
    SeatOutputType type;
    size_t size;
};

[[noreturn]] void not_on_tempseat(const char *text) { vn_unreachable(text); }

struct TempSeat final : Seat {
    Seat *realseat;
    bufchain output_buf;
    std::deque<output_chunk> outchunks;

    bool seen_session_started = false;
    bool seen_remote_exit = false;
    bool seen_remote_disconnect = false;
    bool seen_update_specials_menu = false;
    bool seen_echoedit_update = false, echoing = false, editing = false;
    bool seen_trust_status = false, trusted = false;
    // A remote end of file that arrived while buffering; replayed after the
    // output so the real seat sees it in order.
    bool seen_eof = false;

    explicit TempSeat(Seat *real) : realseat(real) { bufchain_init(&output_buf); }

    size_t output(SeatOutputType type, const void *data, size_t len) override {
        // An empty write carries nothing; as a chunk of its own it would
        // outlive the bytes at flush time.
        if (len == 0)
            return bufchain_size(&output_buf);
        bufchain_add(&output_buf, data, len);
        if (!outchunks.empty() && outchunks.back().type == type)
            outchunks.back().size += len;
        else
            outchunks.push_back({type, len});
        return bufchain_size(&output_buf);
    }
    bool eof() override {
        seen_eof = true;
        // The backend half-closes only once the real seat has had its say.
        return false;
    }
    void sent(size_t) override {}
    size_t banner(const void *, size_t) override {
        not_on_tempseat("banner should never be called on TempSeat");
    }
    SeatPromptReply get_userpass_input(prompts_t *) override {
        not_on_tempseat("get_userpass_input should never be called on TempSeat");
    }
    void notify_session_started() override { seen_session_started = true; }
    void notify_remote_exit() override { seen_remote_exit = true; }
    void notify_remote_disconnect() override { seen_remote_disconnect = true; }
    void connection_fatal(const char *) override {
        not_on_tempseat("connection_fatal should never be called on TempSeat");
    }
    void nonfatal(const char *) override {
        not_on_tempseat("nonfatal should never be called on TempSeat");
    }
    void update_specials_menu() override { seen_update_specials_menu = true; }
    sfree_ptr<char> get_ttymode(const char *mode) override {
        return realseat->get_ttymode(mode);
    }
    void set_busy_status(BusyStatus status) override { realseat->set_busy_status(status); }
    SeatPromptReply confirm_ssh_host_key(const char *, int, const char *, char *,
                                         SeatDialogText *, HelpCtx, seat_reply_fn_t,
                                         void *) override {
        not_on_tempseat("confirm_ssh_host_key should never be called on TempSeat");
    }
    SeatPromptReply confirm_weak_crypto_primitive(SeatDialogText *, seat_reply_fn_t,
                                                  void *) override {
        not_on_tempseat("confirm_weak_crypto_primitive should never be called on TempSeat");
    }
    SeatPromptReply confirm_weak_cached_hostkey(SeatDialogText *, seat_reply_fn_t,
                                                void *) override {
        not_on_tempseat("confirm_weak_cached_hostkey should never be called on TempSeat");
    }
    const SeatPromptDescriptions *prompt_descriptions() override {
        return realseat->prompt_descriptions();
    }
    bool is_utf8() override { return realseat->is_utf8(); }
    void echoedit_update(bool echo, bool edit) override {
        seen_echoedit_update = true;
        echoing = echo;
        editing = edit;
    }
    const char *get_display() override { return realseat->get_display(); }
    bool get_windowid(long *id_out) override { return realseat->get_windowid(id_out); }
    bool get_window_pixel_size(int *width, int *height) override {
        return realseat->get_window_pixel_size(width, height);
    }
    StripCtrlChars *stripctrl_new(BinarySink *bs_out, SeatInteractionContext sic) override {
        return realseat->stripctrl_new(bs_out, sic);
    }
    void set_trust_status(bool t) override {
        seen_trust_status = true;
        trusted = t;
    }
    bool can_set_trust_status() override { return realseat->can_set_trust_status(); }
    bool has_mixed_input_stream() override { return realseat->has_mixed_input_stream(); }
    bool verbose() override { return realseat->verbose(); }
    bool interactive() override { return realseat->interactive(); }
    bool get_cursor_position(int *x, int *y) override {
        return realseat->get_cursor_position(x, y);
    }
};

TempSeat *as_tempseat(Seat *seat) {
    auto *ts = dynamic_cast<TempSeat *>(seat);
    vn_assert_msg(ts, "seat is not a TempSeat");
    return ts;
}

} // namespace

Seat *tempseat_new(Seat *real) { return new TempSeat(real); }

bool is_tempseat(Seat *seat) { return dynamic_cast<TempSeat *>(seat) != nullptr; }

Seat *tempseat_get_real(Seat *seat) { return as_tempseat(seat)->realseat; }

void tempseat_flush(Seat *seat) {
    TempSeat *ts = as_tempseat(seat);

    while (bufchain_size(&ts->output_buf) > 0) {
        ptrlen pl = bufchain_prefix(&ts->output_buf);
        vn_assert_msg(!ts->outchunks.empty(), "buffered output without a chunk");
        output_chunk &chunk = ts->outchunks.front();
        size_t n = pl.len < chunk.size ? pl.len : chunk.size;
        ts->realseat->output(chunk.type, pl.ptr, n);
        bufchain_consume(&ts->output_buf, n);
        chunk.size -= n;
        if (chunk.size == 0)
            ts->outchunks.pop_front();
    }
    vn_assert_msg(ts->outchunks.empty(), "chunk left over after the output");
    // The end of file follows the data it ended. Whether the real seat wants
    // the sending side closed is the backend's business once it has the
    // real seat back; nothing here can act on the answer.
    if (ts->seen_eof)
        ts->realseat->eof();

    if (ts->seen_session_started)
        ts->realseat->notify_session_started();
    if (ts->seen_remote_exit)
        ts->realseat->notify_remote_exit();
    if (ts->seen_remote_disconnect)
        ts->realseat->notify_remote_disconnect();
    if (ts->seen_update_specials_menu)
        ts->realseat->update_specials_menu();
    if (ts->seen_echoedit_update)
        ts->realseat->echoedit_update(ts->echoing, ts->editing);
    if (ts->seen_trust_status)
        ts->realseat->set_trust_status(ts->trusted);
}

void tempseat_free(Seat *seat) {
    TempSeat *ts = as_tempseat(seat);
    bufchain_clear(&ts->output_buf);
    delete ts;
}
