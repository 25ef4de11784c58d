// The Seat: everything a connection backend shows to, or asks of, its user
// goes through one of these operations. LogPolicy does the same for the event
// log and log-file questions. Also the prompt-set and dialog-text records
// that travel through them, the ready-made null operations from which seat
// implementations are assembled, and TempSeat.
#pragma once

#include "protocol/messages.h"
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "defs.h"
#include "marshal.h"
#include "memory.h"
#include "strbuf.h"

struct StripCtrlChars;

enum SeatOutputType { SEAT_OUTPUT_STDOUT = 0, SEAT_OUTPUT_STDERR = 1 };

enum BusyStatus { BUSY_NOT, BUSY_WAITING, BUSY_CPU };

// Where a control-character filter's text will be shown.
enum SeatInteractionContext { SIC_BANNER, SIC_KI_PROMPTS };

enum SeatPromptReplyKind {
    SPRK_PENDING = 0,
    SPRK_USER_ABORT = 1,
    SPRK_SW_ABORT = 2,
    SPRK_ANSWERED = 3,
};

struct SeatPromptReply;
// Writes a software abort's error text into a sink.
using spr_errfn_t = void (*)(SeatPromptReply *spr, BinarySink *bs);

struct SeatPromptReply {
    SeatPromptReplyKind kind;
    spr_errfn_t errfn;       // software abort only
    const char *errdata_lit; // software abort only
    unsigned errdata_u;      // software abort only
};

inline SeatPromptReply make_spr(SeatPromptReplyKind kind) {
    return SeatPromptReply{kind, nullptr, nullptr, 0};
}
void spr_static_errfn(SeatPromptReply *spr, BinarySink *bs);
SeatPromptReply make_spr_sw_abort_static(const char *message);
// The error text of a software abort, as a new string.
sfree_ptr<char> spr_get_error_message(SeatPromptReply spr);

constexpr SeatPromptReply SPR_INCOMPLETE = {SPRK_PENDING, nullptr, nullptr, 0};
constexpr SeatPromptReply SPR_USER_ABORT = {SPRK_USER_ABORT, nullptr, nullptr, 0};
constexpr SeatPromptReply SPR_OK = {SPRK_ANSWERED, nullptr, nullptr, 0};

// One prompt of a set; the answer holds a secret and is wiped when freed.
struct Prompt {
    std::string prompt; // the text shown
    bool echo = false;
    strbuf_ptr result;  // a non-moving strbuf: wiped, never left behind
};

// The prompts of a set, owned by it; indexing gives the prompt itself, as
// the array of pointers this replaced did.
class prompt_list {
  public:
    Prompt *operator[](size_t i) const { return items_[i].get(); }
    void add(std::unique_ptr<Prompt> pr) { items_.push_back(std::move(pr)); }

  private:
    std::vector<std::unique_ptr<Prompt>> items_;
};

// A set of prompts put to the user at once; answered asynchronously.
struct prompts_t {
    bool to_server = true;
    bool from_server = false;
    std::string name;
    bool name_reqd = false;
    std::string instruction;
    bool instr_reqd = false;
    size_t n_prompts = 0;
    prompt_list prompts;
    SeatPromptReply spr = SPR_INCOMPLETE;
    void (*callback)(void *ctx) = nullptr;
    void *callback_ctx = nullptr;
    prompts_t **idempotent_ptr = nullptr; // cleared when the set is freed

    prompts_t() = default;
    prompts_t(const prompts_t &) = delete;
    prompts_t &operator=(const prompts_t &) = delete;
};
using PromptSet = prompts_t;

// Prompt sets. new_prompts makes an empty set that goes to the server; the
// answers are wiped by free_prompts.
prompts_t *new_prompts();
void add_prompt(prompts_t *p, std::string text, bool echo);
// A heap text (dupstr, dupprintf) would be copied and leaked: pass the text
// itself.
template <typename T>
    requires std::is_same_v<T, char *>
void add_prompt(prompts_t *p, T promptstr, bool echo) = delete;
void prompt_set_result(Prompt *pr, const char *newstr);
const char *prompt_get_result_ref(Prompt *pr);
// A copy of the answer, wiped when it goes.
secret_str prompt_get_result(Prompt *pr);
void free_prompts(prompts_t *p);

// The item kinds travel unchanged in the helper's text-list frames.
enum SeatDialogTextType {
    DTK_PARAGRAPH = VN_ITEM_PARAGRAPH,
    DTK_DISPLAY = VN_ITEM_DISPLAY,
    DTK_SCARY_HEADING = VN_ITEM_SCARY_HEADING,
    DTK_TITLE = VN_ITEM_TITLE,
    DTK_PROMPT = VN_ITEM_PROMPT,
    DTK_BATCH_ABORT = VN_ITEM_BATCH_ABORT,
    DTK_MORE_INFO_KEY = VN_ITEM_MORE_INFO_KEY,
    DTK_MORE_INFO_VALUE_SHORT = VN_ITEM_MORE_INFO_VALUE_SHORT,
    DTK_MORE_INFO_VALUE_BLOB = VN_ITEM_MORE_INFO_VALUE_BLOB,
};

struct SeatDialogTextItem {
    SeatDialogTextType type;
    std::string text;
};

// A dialog's items in order; the record owns their texts.
struct SeatDialogText {
    std::vector<SeatDialogTextItem> items;
};

// Texts that backends quote in their dialog texts, naming the seat's own
// controls (for example: click "Accept").
struct SeatPromptDescriptions {
    const char *hk_accept_action;
    const char *hk_connect_once_action;
    const char *hk_cancel_action;
    const char *hk_cancel_action_Participle;
    const char *weak_accept_action;
    const char *weak_cancel_action;
};

using seat_reply_fn_t = void (*)(void *ctx, SeatPromptReply reply);
using HelpCtx = const char *;

struct Seat {
    virtual size_t output(SeatOutputType type, const void *data, size_t len) = 0;
    virtual bool eof() = 0;
    virtual void sent(size_t bufsize) = 0;
    virtual size_t banner(const void *data, size_t len) = 0;
    virtual SeatPromptReply get_userpass_input(prompts_t *p) = 0;
    virtual void notify_session_started() = 0;
    virtual void notify_remote_exit() = 0;
    virtual void notify_remote_disconnect() = 0;
    virtual void connection_fatal(const char *message) = 0;
    virtual void nonfatal(const char *message) = 0;
    virtual void update_specials_menu() = 0;
    virtual char *get_ttymode(const char *mode) = 0;
    virtual void set_busy_status(BusyStatus status) = 0;
    virtual SeatPromptReply confirm_ssh_host_key(const char *host, int port,
                                                 const char *keytype, char *keystr,
                                                 SeatDialogText *text, HelpCtx helpctx,
                                                 seat_reply_fn_t callback, void *ctx) = 0;
    virtual SeatPromptReply confirm_weak_crypto_primitive(SeatDialogText *text,
                                                          seat_reply_fn_t callback,
                                                          void *ctx) = 0;
    virtual SeatPromptReply confirm_weak_cached_hostkey(SeatDialogText *text,
                                                        seat_reply_fn_t callback,
                                                        void *ctx) = 0;
    virtual const SeatPromptDescriptions *prompt_descriptions() = 0;
    virtual bool is_utf8() = 0;
    virtual void echoedit_update(bool echoing, bool editing) = 0;
    virtual const char *get_display() = 0;
    virtual bool get_windowid(long *id_out) = 0;
    virtual bool get_window_pixel_size(int *width, int *height) = 0;
    virtual StripCtrlChars *stripctrl_new(BinarySink *bs_out,
                                          SeatInteractionContext sic) = 0;
    virtual void set_trust_status(bool trusted) = 0;
    virtual bool can_set_trust_status() = 0;
    virtual bool has_mixed_input_stream() = 0;
    virtual bool verbose() = 0;
    virtual bool interactive() = 0;
    virtual bool get_cursor_position(int *x, int *y) = 0;

  protected:
    Seat() = default;
    Seat(const Seat &) = default;
    Seat &operator=(const Seat &) = default;
    ~Seat() = default;
};

// Call sites read as the operations they name.
inline size_t seat_output(Seat *s, SeatOutputType t, const void *d, size_t n) {
    return s->output(t, d, n);
}
inline size_t seat_stdout(Seat *s, const void *d, size_t n) {
    return s->output(SEAT_OUTPUT_STDOUT, d, n);
}
inline size_t seat_stderr(Seat *s, const void *d, size_t n) {
    return s->output(SEAT_OUTPUT_STDERR, d, n);
}
inline size_t seat_banner(Seat *s, const void *d, size_t n) { return s->banner(d, n); }
inline void seat_set_trust_status(Seat *s, bool trusted) { s->set_trust_status(trusted); }
inline bool seat_can_set_trust_status(Seat *s) { return s->can_set_trust_status(); }

inline SeatPromptReply seat_get_userpass_input(Seat *s, prompts_t *p) {
    return s->get_userpass_input(p);
}

// Writes a line the user can tell apart from anything the server sends.
void seat_antispoof_msg(Seat *seat, const char *msg);

// The null operations. Each fills the slot of the same name in any Seat.
size_t nullseat_output(Seat *seat, SeatOutputType type, const void *data, size_t len);
size_t nullseat_banner(Seat *seat, const void *data, size_t len);
size_t nullseat_banner_to_stderr(Seat *seat, const void *data, size_t len);
bool nullseat_eof(Seat *seat);
void nullseat_sent(Seat *seat, size_t bufsize);
SeatPromptReply nullseat_get_userpass_input(Seat *seat, prompts_t *p);
void nullseat_notify_session_started(Seat *seat);
void nullseat_notify_remote_exit(Seat *seat);
void nullseat_notify_remote_disconnect(Seat *seat);
void nullseat_connection_fatal(Seat *seat, const char *message);
void nullseat_nonfatal(Seat *seat, const char *message);
void nullseat_update_specials_menu(Seat *seat);
char *nullseat_get_ttymode(Seat *seat, const char *mode);
void nullseat_set_busy_status(Seat *seat, BusyStatus status);
SeatPromptReply nullseat_confirm_ssh_host_key(Seat *seat, const char *host, int port,
                                              const char *keytype, char *keystr,
                                              SeatDialogText *text, HelpCtx helpctx,
                                              seat_reply_fn_t callback, void *ctx);
SeatPromptReply nullseat_confirm_weak_crypto_primitive(Seat *seat, SeatDialogText *text,
                                                       seat_reply_fn_t callback, void *ctx);
SeatPromptReply nullseat_confirm_weak_cached_hostkey(Seat *seat, SeatDialogText *text,
                                                     seat_reply_fn_t callback, void *ctx);
const SeatPromptDescriptions *nullseat_prompt_descriptions(Seat *seat);
bool nullseat_is_never_utf8(Seat *seat);
bool nullseat_is_always_utf8(Seat *seat);
void nullseat_echoedit_update(Seat *seat, bool echoing, bool editing);
const char *nullseat_get_display(Seat *seat);
bool nullseat_get_windowid(Seat *seat, long *id_out);
bool nullseat_get_window_pixel_size(Seat *seat, int *width, int *height);
StripCtrlChars *nullseat_stripctrl_new(Seat *seat, BinarySink *bs_out,
                                       SeatInteractionContext sic);
void nullseat_set_trust_status(Seat *seat, bool trusted);
bool nullseat_can_set_trust_status_no(Seat *seat);
bool nullseat_can_set_trust_status_yes(Seat *seat);
bool nullseat_has_mixed_input_stream_no(Seat *seat);
bool nullseat_has_mixed_input_stream_yes(Seat *seat);
bool nullseat_verbose_no(Seat *seat);
bool nullseat_verbose_yes(Seat *seat);
bool nullseat_interactive_no(Seat *seat);
bool nullseat_interactive_yes(Seat *seat);
bool nullseat_get_cursor_position(Seat *seat, int *x, int *y);

// A stand-in seat that buffers what a backend says while a proxy in front of
// it has borrowed the real seat; tempseat_flush replays it in order.
Seat *tempseat_new(Seat *real);
bool is_tempseat(Seat *seat);
Seat *tempseat_get_real(Seat *seat);
void tempseat_flush(Seat *seat);
void tempseat_free(Seat *seat);

// The event log and the log-file questions.
struct LogPolicy {
    virtual void eventlog(const char *event) = 0;
    // 2 overwrite, 1 append, 0 do not log, -1 when the answer comes through
    // the callback.
    virtual int askappend(const char *filename, void (*callback)(void *ctx, int result),
                          void *ctx) = 0;
    virtual void logging_error(const char *event) = 0;
    virtual bool verbose() = 0;

  protected:
    LogPolicy() = default;
    LogPolicy(const LogPolicy &) = default;
    LogPolicy &operator=(const LogPolicy &) = default;
    ~LogPolicy() = default;
};

bool null_lp_verbose_no(LogPolicy *lp);
bool null_lp_verbose_yes(LogPolicy *lp);

// Dialog texts: one formatted item per call.
SeatDialogText *seat_dialog_text_new();
void seat_dialog_text_append(SeatDialogText *sdt, SeatDialogTextType type, const char *fmt,
                             ...) VN_PRINTF_LIKE(3, 4);
void seat_dialog_text_free(SeatDialogText *sdt);

void seat_connection_fatal(Seat *seat, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
void seat_nonfatal(Seat *seat, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
