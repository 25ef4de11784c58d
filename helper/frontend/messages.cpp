// Incoming session messages: one handler per frame type. Types without a
// handler are skipped together with their payload.
#include "frontend/frontend.h"

#include <iterator>

#include "frontend/seat.h"
#include "frontend/session.h"
#include "frontend/sftp_mode.h"
#include "runtime/backend.h"
#include "runtime/conf.h"

static_assert(SPECIAL_EXITMENU == VN_SPECIAL_MAX_CODE, "special codes as the protocol has them");

namespace {

using frame_handler_fn = void (*)(vn_frontend *fe, BinarySource *src);

void handle_open(vn_frontend *fe, BinarySource *src) { vn_open_session(fe, src); }

void handle_input(vn_frontend *fe, BinarySource *src) {
    // Queued even after a fatal error; only a running backend drains it.
    size_t n = get_avail(src);
    if (n) {
        bufchain_add(&fe->pending_input, get_ptr(src), n);
        fe->input_queued += n;
    }
}

void handle_resize(vn_frontend *fe, BinarySource *src) {
    auto cols = static_cast<int32_t>(get_uint32(src));
    auto rows = static_cast<int32_t>(get_uint32(src));
    if (get_err(src) || cols < 1 || rows < 1)
        return;
    if (!fe->conf)
        fe->conf = conf_new(); // replaced by the open frame's settings
    conf_set_int(fe->conf, CONF_TermWidth, cols);
    conf_set_int(fe->conf, CONF_TermHeight, rows);
    if (fe->backend)
        fe->backend->size(cols, rows);
}

void handle_prompt_reply(vn_frontend *fe, BinarySource *src) { vn_prompt_reply(fe, src); }
void handle_hostkey_reply(vn_frontend *fe, BinarySource *src) { vn_hostkey_reply(fe, src); }
void handle_dialog_reply(vn_frontend *fe, BinarySource *src) { vn_dialog_reply(fe, src); }

void handle_special(vn_frontend *fe, BinarySource *src) {
    unsigned long code = get_uint32(src);
    auto arg = static_cast<int32_t>(get_uint32(src));
    if (get_err(src) || !fe->backend || code > VN_SPECIAL_MAX_CODE)
        return;
    if (code == SPECIAL_EOF &&
        (bufchain_size(&fe->pending_input) > 0 || !fe->eofs_after_input.empty())) {
        // Nothing may be cut off: the input that came first goes first.
        fe->eofs_after_input.push_back(fe->input_queued);
        return;
    }
    fe->backend->special(static_cast<SessionSpecialCode>(code), arg);
}

void handle_change_settings(vn_frontend *fe, BinarySource *src) {
    vn_change_settings(fe, src);
}

void handle_open_sftp(vn_frontend *fe, BinarySource *src) { vn_open_sftp(fe, src); }

void handle_sftp_op(vn_frontend *fe, BinarySource *src) { sftp_enqueue_op(fe, src); }

void handle_sftp_cancel(vn_frontend *fe, BinarySource *src) {
    uint32_t id = uint32_t(get_uint32(src));
    if (get_err(src) || get_avail(src))
        return;
    sftp_cancel(fe, id);
}

void handle_close(vn_frontend *fe, BinarySource *) {
    // Any payload is ignored.
    fe->ui_closed = true;
}

// Indexed by frame type. Null entries are messages not handled (yet).
constexpr frame_handler_fn frame_handlers[] = {
    nullptr,      // 0: never sent
    handle_open,  // 1 open
    handle_input, // 2 input
    handle_resize,          // 3 resize
    handle_prompt_reply,    // 4 promptReply
    handle_hostkey_reply,   // 5 hostKeyReply
    handle_dialog_reply,    // 6 dialogReply
    handle_special,         // 7 special
    handle_close,           // 8 close
    handle_change_settings, // 9 changeSettings
    handle_open_sftp,       // 10 openSftp
    handle_sftp_op,         // 11 sftpOp
    handle_sftp_cancel,     // 12 sftpCancel
};

} // namespace

void vn_dispatch_frame(vn_frontend *fe, unsigned char type, ptrlen payload) {
    if (type >= std::size(frame_handlers) || !frame_handlers[type])
        return;
    BinarySource src(payload);
    frame_handlers[type](fe, &src);
}
