// The line discipline. In the session helper there is no terminal: it
// tracks LocalEcho, LocalEdit, TelnetKey, TelnetRet and Protocol and reports
// the echo and edit state to the seat. The terminal input path below serves
// a front end that has a terminal and line editor of its own.
#include "runtime/ldisc.h"

#include <cstring>
#include <deque>

#include "runtime/backend.h"
#include "runtime/bufchain.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/defs.h"
#include "runtime/memory.h"
#include "runtime/seat.h"

// The terminal's line editor is not part of this program: its entry points
// are empty, and it is never created here.
static void lineedit_input(TermLineEditor *, char, bool) {}
static void lineedit_send_line(TermLineEditor *) {}
static void lineedit_modify_flags(TermLineEditor *, unsigned, unsigned) {}
static void term_nopaste(Terminal *) {}

namespace {

enum InputType { INPUT_INTERACTIVE = 0, INPUT_DEDICATED = 1, INPUT_NONINTERACTIVE = 2 };

// A stretch of queued input of one type (the bytes are in input_queue).
struct InputRun {
    InputType type;
    size_t len;
};

// LOCAL_AUTO leaves the choice to the backend; the other two values settle it without asking.
enum { LOCAL_FORCE_ON = 0, LOCAL_FORCE_OFF = 1, LOCAL_AUTO = 2 };

// Line-editor flags: Telnet key translation, and raw's CR LF newline.
constexpr unsigned LE_TELNET_KEYS = 7, LE_CRLF_NEWLINE = 32;

} // namespace

// input_queue holds the bytes and runs says where their type changes, so the run lengths must add
// up to the queue size. ldisc_send adds to both and consume takes from both; changing one alone
// would give bytes the wrong type.
struct Ldisc {
    Terminal *term = nullptr;
    Backend *backend = nullptr;
    Seat *seat = nullptr;
    bufchain input_queue{};
    // References to runs stay valid while more are added at the back.
    std::deque<InputRun> runs;
    IdempotentCallback input_queue_callback{};
    bool telnet_keyboard = false, telnet_newline = false;
    int protocol = 0;
    int localecho = 0, localedit = 0;
    TermLineEditor *le = nullptr;
    TermLineEditor *userpass_le = nullptr;
};

static void ldisc_input_queue_callback(void *ctx);

// With no backend to ask, an automatic mode counts as off.
static bool decide(Ldisc *ld, int mode, int option) {
    if (mode == LOCAL_FORCE_ON)
        return true;
    if (mode == LOCAL_FORCE_OFF)
        return false;
    return ld->backend && ld->backend->ldisc_option(option);
}

bool ldisc_echoing(Ldisc *ld) { return decide(ld, ld->localecho, LD_ECHO); }
bool ldisc_editing(Ldisc *ld) { return decide(ld, ld->localedit, LD_EDIT); }

Ldisc *ldisc_create(Conf *conf, Terminal *term, Backend *backend, Seat *seat) {
    Ldisc *ld = new Ldisc;
    ld->term = term;
    ld->backend = backend;
    ld->seat = seat;
    bufchain_init(&ld->input_queue);
    ld->input_queue_callback = IdempotentCallback{ldisc_input_queue_callback, ld, false};
    bufchain_set_callback_inner(&ld->input_queue, &ld->input_queue_callback,
                                queue_idempotent_callback);
    // Settings are in place before the backend is handed this object, so a query from it finds the
    // configured modes and not the defaults of 0, which mean forced on.
    ldisc_configure(ld, conf);
    if (backend)
        backend->provide_ldisc(ld);
    return ld;
}

void ldisc_configure(Ldisc *ld, Conf *conf) {
    ld->telnet_keyboard = conf_get_bool(conf, CONF_TelnetKey);
    ld->telnet_newline = conf_get_bool(conf, CONF_TelnetRet);
    ld->protocol = conf_get_int(conf, CONF_Protocol);
    ld->localecho = conf_get_int(conf, CONF_LocalEcho);
    ld->localedit = conf_get_int(conf, CONF_LocalEdit);
    unsigned flags = (ld->telnet_keyboard ? LE_TELNET_KEYS : 0) |
                     (ld->protocol == PROT_RAW ? LE_CRLF_NEWLINE : 0);
    if (ld->le)
        lineedit_modify_flags(ld->le, ~0u, flags);
}

void ldisc_free(Ldisc *ld) {
    bufchain_clear(&ld->input_queue);
    ld->runs.clear();
    // The backend drops its pointer first, and callbacks with ld as their context are removed
    // before the delete; either could otherwise reach freed memory.
    if (ld->backend)
        ld->backend->provide_ldisc(nullptr);
    delete_callbacks_for_context(ld);
    delete ld;
}

void ldisc_echoedit_update(Ldisc *ld) {
    bool echoing = ldisc_echoing(ld), editing = ldisc_editing(ld);
    ld->seat->echoedit_update(echoing, editing);
    if (!editing && ld->le)
        lineedit_send_line(ld->le);
}

// Call this when the backend can take data again: input held back by a false sendok is then
// drained by the queued callback.
void ldisc_check_sendok(Ldisc *ld) { queue_idempotent_callback(&ld->input_queue_callback); }

void ldisc_provide_userpass_le(Ldisc *ld, TermLineEditor *le) { ld->userpass_le = le; }

void ldisc_send(Ldisc *ld, const void *vbuf, int len, bool interactive) {
    vn_assert_msg(ld->term, "ldisc_send without a terminal");
    const char *buf = static_cast<const char *>(vbuf);
    if (interactive)
        term_nopaste(ld->term);

    InputType type;
    size_t n;
    // The length comes from the terminating NUL here, so dedicated input cannot hold a NUL byte,
    // and interactive has no effect on its type.
    if (len < 0) {
        type = INPUT_DEDICATED;
        n = strlen(buf);
    } else {
        type = interactive ? INPUT_INTERACTIVE : INPUT_NONINTERACTIVE;
        n = size_t(len);
    }
    // A run of length 0 at the front would make the drain loop take 0 bytes for ever, so none is
    // queued.
    if (n == 0)
        return;

    bufchain_add(&ld->input_queue, buf, n);
    // Input of the same type extends the last run: 3 interactive bytes and then 2 more make one
    // run of 5, while 2 dedicated bytes would start a second run.
    if (!ld->runs.empty() && ld->runs.back().type == type)
        ld->runs.back().len += n;
    else
        ld->runs.push_back(InputRun{type, n});
    ldisc_input_queue_callback(ld);
}

// n must not exceed the front run's length, or the subtraction wraps; the drain loop ensures this
// by taking the smaller of block and run.
static void consume(Ldisc *ld, size_t n) {
    bufchain_consume(&ld->input_queue, n);
    InputRun &r = ld->runs.front();
    r.len -= n;
    if (r.len == 0)
        ld->runs.pop_front();
}

// A carriage return in non-interactive input is flagged to the editor as a special key would be,
// while an interactive one is not.
static bool dedicated_flag(InputType type, char c) {
    return type == INPUT_DEDICATED || (type == INPUT_NONINTERACTIVE && c == '\r');
}

// A special key on Telnet is sent as the matching Telnet command.
static void send_telnet_key(Ldisc *ld, char c) {
    // Keys 3, 8, 127 and 26 depend on telnet_keyboard, the carriage return on telnet_newline. With
    // the setting off the byte itself is sent: 127 gives either SPECIAL_EC or a plain 127.
    switch (c) {
    case 3:
        if (ld->telnet_keyboard) {
            ld->backend->special(SPECIAL_IP, 0);
            return;
        }
        break;
    case 8:
    case 127:
        if (ld->telnet_keyboard) {
            ld->backend->special(SPECIAL_EC, 0);
            return;
        }
        break;
    case 26:
        if (ld->telnet_keyboard) {
            ld->backend->special(SPECIAL_SUSP, 0);
            return;
        }
        break;
    case '\r':
        if (ld->telnet_newline) {
            ld->backend->special(SPECIAL_EOL, 0);
            return;
        }
        break;
    default:
        break;
    }
    ld->backend->send(&c, 1);
}

static void ldisc_input_queue_callback(void *ctx) {
    Ldisc *ld = static_cast<Ldisc *>(ctx);
    while (bufchain_size(&ld->input_queue) > 0) {
        ptrlen block = bufchain_prefix(&ld->input_queue);
        InputRun *run = &ld->runs.front();
        // One pass stays within one contiguous block and one type: with a block of 10 bytes and a
        // front run of 4, this pass takes 4 and leaves the other 6 to later passes.
        size_t n = block.len < run->len ? block.len : run->len;
        const char *p = static_cast<const char *>(block.ptr);

        // This comes before the backend checks, so this editor gets its input even when there is
        // no backend or it cannot take data.
        if (ld->userpass_le) {
            for (size_t i = 0; i < n; i++)
                lineedit_input(ld->userpass_le, p[i], dedicated_flag(run->type, p[i]));
            consume(ld, n);
            continue;
        }
        if (!ld->backend || !ld->backend->sendok())
            return; // ldisc_check_sendok resumes
        if (ldisc_editing(ld) && ld->le) {
            for (size_t i = 0; i < n; i++)
                lineedit_input(ld->le, p[i], dedicated_flag(run->type, p[i]));
            consume(ld, n);
            continue;
        }
        // Echo waits until sendok has passed, so bytes held back are not echoed again when the
        // drain resumes.
        if (ldisc_echoing(ld))
            seat_stdout(ld->seat, p, n);
        if (run->type == INPUT_DEDICATED && ld->protocol == PROT_TELNET) {
            for (size_t i = 0; i < n; i++)
                send_telnet_key(ld, p[i]);
        } else {
            ld->backend->send(p, n);
        }
        consume(ld, n);
    }
}

SeatPromptReply term_get_userpass_input(Terminal *, prompts_t *) {
    return make_spr_sw_abort_static("No terminal to send interactive prompts to");
}
