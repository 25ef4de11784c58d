// vn_seat and vn_logpolicy: backends' questions and output become frames,
// and the application's answers find their way back by id.
#include "frontend/seat.h"

#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "runtime/backend.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/storage.h"
#include "runtime/strbuf.h"
#include "runtime/stripctrl.h"

namespace {

using PendingPtr = std::unique_ptr<PendingInteraction>;

// The new entry is owned by the list until pending_take hands it out.
PendingInteraction *pending_add(vn_frontend *fe, PendingKind kind) {
    PendingInteraction *pi = new PendingInteraction{};
    pi->id = fe->next_pending_id++;
    pi->kind = kind;
    pi->next = fe->pending_list;
    fe->pending_list = pi;
    return pi;
}

// Unlinks the entry with this id and kind and hands it to the caller, or null.
PendingPtr pending_take(vn_frontend *fe, unsigned long id, PendingKind kind) {
    for (PendingInteraction **pp = &fe->pending_list; *pp; pp = &(*pp)->next) {
        PendingInteraction *pi = *pp;
        if (pi->id == id && pi->kind == kind) {
            *pp = pi->next;
            pi->next = nullptr;
            return PendingPtr(pi);
        }
    }
    return nullptr;
}

void put_text_list(strbuf *sb, const SeatDialogText *text) {
    put_uint32(sb, text ? text->items.size() : 0);
    if (!text)
        return;
    for (const SeatDialogTextItem &item : text->items) {
        put_byte(sb, static_cast<unsigned char>(item.type));
        put_stringz(sb, item.text.c_str());
    }
}

// Terminal escape sequences are left out of the printable log. The state
// persists across calls: a sequence may be split between two outputs.
enum { ESC_NONE, ESC_SEEN, ESC_CSI, ESC_STRING, ESC_STRING_ESC };

bool printable_log_byte(int &state, unsigned char c) {
    switch (state) {
    case ESC_NONE:
        if (c == 27) {
            state = ESC_SEEN;
            return false;
        }
        return c >= 32 || c == '\t' || c == '\n' || c == '\r';
    case ESC_SEEN:
        if (c == 'P' || c == ']' || c == '^' || c == '_')
            state = ESC_STRING;
        else if (c == '[')
            state = ESC_CSI;
        else if (c < 32 || c > 47)
            state = ESC_NONE;
        return false;
    case ESC_CSI:
        if (c >= 64 && c <= 126)
            state = ESC_NONE;
        return false;
    case ESC_STRING:
        if (c == 27)
            state = ESC_STRING_ESC;
        else if (c == 7)
            state = ESC_NONE;
        return false;
    default: // ESC_STRING_ESC
        state = c == '\\' ? ESC_NONE : ESC_STRING;
        return false;
    }
}

} // namespace

void vn_pending_clear(vn_frontend *fe) {
    while (fe->pending_list) {
        PendingPtr entry(fe->pending_list);
        fe->pending_list = entry->next;
    }
}

// ---------------------------------------------------------------------------
// Output

size_t VnSeat::output(SeatOutputType type, const void *data, size_t len) {
    if (fe->sftp && type != SEAT_OUTPUT_STDERR) {
        // The SFTP byte stream: neither shown nor logged.
        return sftp_mode_feed(fe, data, len);
    }
    if (fe->logctx) {
        // The log takes traffic in its own mode only. Going through the
        // bytes (and the escape filter) when it takes none would cost
        // several times the rest of this path, so the filter runs only
        // while the printable log is written.
        const int logtype = fe->conf ? conf_get_int(fe->conf, CONF_LogType) : LGTYP_NONE;
        const auto *p = static_cast<const unsigned char *>(data);
        if (logtype == LGTYP_DEBUG) {
            for (size_t i = 0; i < len; i++)
                logtraffic(fe->logctx, p[i], LGTYP_DEBUG);
        } else if (logtype == LGTYP_ASCII) {
            int state = fe->log_escape_state;
            for (size_t i = 0; i < len; i++)
                if (printable_log_byte(state, p[i]))
                    logtraffic(fe->logctx, p[i], LGTYP_ASCII);
            fe->log_escape_state = state;
        }
        if (fe->conf && conf_get_bool(fe->conf, CONF_LogFlush))
            logflush(fe->logctx);
    }
    send_data_frame(fe, VN_FRAME_OUTPUT, type == SEAT_OUTPUT_STDERR ? VN_OUTPUT_STDERR : VN_OUTPUT_STDOUT,
                    make_ptrlen(data, len));
    return bufchain_size(&fe->to_ui);
}

void VnSeat::connection_fatal(const char *message) { vn_connection_fatal(fe, message); }

void VnSeat::nonfatal(const char *message) {
    send_string_frame(fe, VN_FRAME_NONFATAL, message);
}

void VnSeat::echoedit_update(bool echoing, bool editing) {
    strbuf_ptr sb = strbuf_make();
    put_bool(sb.get(), echoing);
    put_bool(sb.get(), editing);
    send_frame(fe, VN_FRAME_ECHOEDIT, sb.get());
    sb.reset();
}

StripCtrlChars *VnSeat::stripctrl_new(BinarySink *bs_out, SeatInteractionContext sic) {
    // Server-supplied text must not be able to move the cursor or repaint
    // what looks like a local prompt.
    if (sic == SIC_BANNER) {
        // A banner reaches the terminal as the server laid it out: line
        // breaks and tabs stay, whole escape sequences go, and each line
        // feed ends its line with CR LF.
        StripCtrlChars *scc = stripctrl_new_utf8(bs_out, true);
        stripctrl_permit_tab(scc);
        stripctrl_drop_escape_sequences(scc);
        return scc;
    }
    // Prompt texts go into the application's own sheet: control characters
    // go, a line feed stays a plain line break.
    StripCtrlChars *scc = stripctrl_new_utf8(bs_out, false);
    stripctrl_bare_line_feeds(scc);
    return scc;
}

const SeatPromptDescriptions *VnSeat::prompt_descriptions() {
    static const SeatPromptDescriptions descs = {
        "click \"Accept\"",   "click \"Connect Once\"", "click \"Cancel\"",
        "Clicking \"Cancel\"", "click \"Continue\"",     "click \"Cancel\"",
    };
    return &descs;
}

// ---------------------------------------------------------------------------
// Specials menu

void VnSeat::update_specials_menu() {
    const SessionSpecial *specials = fe->backend ? fe->backend->get_specials() : nullptr;
    strbuf_ptr entries = strbuf_make();
    unsigned long count = 0;
    int depth = 0;
    for (const SessionSpecial *s = specials; s; s++) {
        if (s->code == SPECIAL_EXITMENU && depth == 0)
            break; // the list's own closer: the application needs no marker
        if (s->code == SPECIAL_SUBMENU)
            depth++;
        else if (s->code == SPECIAL_EXITMENU)
            depth--;
        uint32_t code = static_cast<uint32_t>(s->code);
        if (s->code == SPECIAL_SEP)
            code = VN_SPECIAL_SEPARATOR;
        else if (s->code == SPECIAL_SUBMENU)
            code = VN_SPECIAL_SUBMENU;
        else if (s->code == SPECIAL_EXITMENU)
            code = VN_SPECIAL_END_SUBMENU;
        put_stringz(entries.get(), s->name ? s->name : "");
        put_uint32(entries.get(), code);
        put_uint32(entries.get(), static_cast<uint32_t>(s->arg));
        count++;
    }
    strbuf_ptr sb = strbuf_make();
    put_uint32(sb.get(), count);
    put_datapl(sb.get(), ptrlen_from_strbuf(entries.get()));
    send_frame(fe, VN_FRAME_SPECIALS, sb.get());
    sb.reset();
    entries.reset();
}

// ---------------------------------------------------------------------------
// Prompts

SeatPromptReply VnSeat::get_userpass_input(prompts_t *p) {
    for (PendingInteraction *pi = fe->pending_list; pi; pi = pi->next)
        if (pi->kind == PENDING_PROMPTS && pi->prompts == p)
            return SPR_INCOMPLETE;
    if (p->spr.kind != SPRK_PENDING)
        return p->spr;

    // The passphrase of a converted key was asked once already, for the
    // conversion; the backend's own question about that same key is
    // answered here. Only that key's question matches: another key (a jump
    // host's, say) is asked about normally.
    if (fe->converted_key_passphrase && fe->converted_key_prompt && !p->to_server &&
        p->n_prompts == 1 && p->name == "SSH key passphrase" &&
        p->prompts[0]->prompt == fe->converted_key_prompt.get()) {
        prompt_set_result(p->prompts[0], fe->converted_key_passphrase.get());
        fe->converted_key_passphrase.reset();
        p->spr = SPR_OK;
        return p->spr;
    }

    PendingInteraction *pi = pending_add(fe, PENDING_PROMPTS);
    pi->prompts = p;
    strbuf_ptr sb = strbuf_make_nm();
    put_uint32(sb.get(), pi->id);
    put_stringz(sb.get(), p->name_reqd ? p->name.c_str() : "");
    put_stringz(sb.get(), p->instr_reqd ? p->instruction.c_str() : "");
    put_bool(sb.get(), p->to_server);
    put_bool(sb.get(), p->from_server);
    put_uint32(sb.get(), p->n_prompts);
    for (size_t i = 0; i < p->n_prompts; i++) {
        put_stringz(sb.get(), p->prompts[i]->prompt.c_str());
        put_bool(sb.get(), p->prompts[i]->echo);
    }
    send_frame(fe, VN_FRAME_PROMPT, sb.get());
    sb.reset();
    return SPR_INCOMPLETE;
}

void vn_prompt_reply(vn_frontend *fe, BinarySource *src) {
    unsigned long id = get_uint32(src);
    if (get_err(src))
        return;
    PendingPtr pi = pending_take(fe, id, PENDING_PROMPTS);
    if (!pi)
        return;
    prompts_t *p = pi->prompts;
    bool answered = get_bool(src);
    p->spr = SPR_USER_ABORT;
    if (answered && !get_err(src)) {
        for (size_t i = 0; i < p->n_prompts; i++) {
            ptrlen answer = get_string(src);
            if (get_err(src))
                break;
            strbuf_ptr copy(strbuf_dup_nm(answer));
            prompt_set_result(p->prompts[i], copy->s);
            copy.reset();
        }
        if (!get_err(src))
            p->spr = SPR_OK;
    }
    p->spr.errdata_lit = nullptr;
    pi.reset();
    if (p->callback)
        queue_toplevel_callback(p->callback, p->callback_ctx);
}

// ---------------------------------------------------------------------------
// Host keys and confirmation dialogs

SeatPromptReply VnSeat::confirm_ssh_host_key(const char *host, int port, const char *keytype,
                                             char *keystr, SeatDialogText *text, HelpCtx,
                                             seat_reply_fn_t callback, void *ctx) {
    PendingInteraction *pi = pending_add(fe, PENDING_HOSTKEY);
    pi->callback = callback;
    pi->callback_ctx = ctx;
    pi->host.reset(dupstr(host ? host : ""));
    pi->port = port;
    pi->keytype.reset(dupstr(keytype ? keytype : ""));
    pi->keystr.reset(dupstr(keystr ? keystr : ""));
    strbuf_ptr sb = strbuf_make();
    put_uint32(sb.get(), pi->id);
    put_stringz(sb.get(), pi->host.get());
    put_uint32(sb.get(), static_cast<uint32_t>(port));
    put_stringz(sb.get(), pi->keytype.get());
    put_stringz(sb.get(), pi->keystr.get());
    put_text_list(sb.get(), text);
    send_frame(fe, VN_FRAME_HOSTKEY, sb.get());
    sb.reset();
    return SPR_INCOMPLETE;
}

void vn_hostkey_reply(vn_frontend *fe, BinarySource *src) {
    unsigned long id = get_uint32(src);
    if (get_err(src))
        return;
    PendingPtr pi = pending_take(fe, id, PENDING_HOSTKEY);
    if (!pi)
        return;
    unsigned char decision = get_byte(src);
    if (get_err(src))
        decision = VN_HOSTKEY_ABORT;
    // Only the two defined "go ahead" values continue: a stray or corrupted
    // byte must never connect to a key nobody verified.
    SeatPromptReply reply = SPR_USER_ABORT;
    if (decision == VN_HOSTKEY_ACCEPT) {
        store_host_key(&fe->vn_seat, pi->host.get(), pi->port, pi->keytype.get(),
                       pi->keystr.get());
        reply = SPR_OK;
    } else if (decision == VN_HOSTKEY_CONNECT_ONCE) {
        reply = SPR_OK;
    }
    pi->callback(pi->callback_ctx, reply);
}

static SeatPromptReply send_dialog(vn_frontend *fe, unsigned char kind, SeatDialogText *text,
                                   seat_reply_fn_t callback, void *ctx) {
    PendingInteraction *pi = pending_add(fe, PENDING_DIALOG);
    pi->callback = callback;
    pi->callback_ctx = ctx;
    strbuf_ptr sb = strbuf_make();
    put_uint32(sb.get(), pi->id);
    put_byte(sb.get(), kind);
    put_text_list(sb.get(), text);
    send_frame(fe, VN_FRAME_DIALOG, sb.get());
    sb.reset();
    return SPR_INCOMPLETE;
}

SeatPromptReply VnSeat::confirm_weak_crypto_primitive(SeatDialogText *text,
                                                      seat_reply_fn_t callback, void *ctx) {
    return send_dialog(fe, VN_DIALOG_WEAK_CRYPTO, text, callback, ctx);
}

SeatPromptReply VnSeat::confirm_weak_cached_hostkey(SeatDialogText *text,
                                                    seat_reply_fn_t callback, void *ctx) {
    return send_dialog(fe, VN_DIALOG_WEAK_CACHED_HOSTKEY, text, callback, ctx);
}

void vn_dialog_reply(vn_frontend *fe, BinarySource *src) {
    unsigned long id = get_uint32(src);
    if (get_err(src))
        return;
    if (PendingPtr pi = pending_take(fe, id, PENDING_DIALOG)) {
        bool accepted = get_bool(src);
        pi->callback(pi->callback_ctx, accepted && !get_err(src) ? SPR_OK : SPR_USER_ABORT);
    } else if (PendingPtr pi = pending_take(fe, id, PENDING_LOGFILE)) {
        unsigned char choice = get_byte(src);
        if (get_err(src) || choice > VN_LOGFILE_OVERWRITE)
            choice = VN_LOGFILE_CANCEL;
        pi->askappend_cb(pi->callback_ctx, choice);
    }
}

// ---------------------------------------------------------------------------
// Log policy

void VnLogPolicy::eventlog(const char *event) {
    // An application that has stopped reading must not make a chatty peer
    // grow the queue without bound: past the limit, lines are counted and
    // the count is said once there is room again (or at the end).
    if (bufchain_size(&fe->to_ui) > VN_EVENTLOG_BACKLOG_LIMIT) {
        fe->eventlog_dropped++;
        return;
    }
    vn_report_dropped_eventlog(fe);
    send_string_frame(fe, VN_FRAME_EVENTLOG, event);
}

void vn_report_dropped_eventlog(vn_frontend *fe) {
    if (!fe->eventlog_dropped)
        return;
    std::string line = str_printf("%llu event log lines dropped",
                                  static_cast<unsigned long long>(fe->eventlog_dropped));
    fe->eventlog_dropped = 0;
    send_string_frame(fe, VN_FRAME_EVENTLOG, line.c_str());
}

void VnLogPolicy::logging_error(const char *event) {
    send_string_frame(fe, VN_FRAME_NONFATAL, event);
}

int VnLogPolicy::askappend(const char *filename, void (*callback)(void *ctx, int result),
                           void *ctx) {
    int clash = fe->conf ? conf_get_int(fe->conf, CONF_LogFileClash) : -1;
    if (clash != -1)
        return clash == 1 ? VN_LOGFILE_OVERWRITE : VN_LOGFILE_APPEND;
    PendingInteraction *pi = pending_add(fe, PENDING_LOGFILE);
    pi->askappend_cb = callback;
    pi->callback_ctx = ctx;
    strbuf_ptr sb = strbuf_make();
    put_uint32(sb.get(), pi->id);
    put_byte(sb.get(), VN_DIALOG_LOGFILE_EXISTS);
    put_uint32(sb.get(), 1);
    put_byte(sb.get(), VN_ITEM_PARAGRAPH);
    put_stringz(sb.get(), filename ? filename : "");
    send_frame(fe, VN_FRAME_DIALOG, sb.get());
    sb.reset();
    return -1;
}
