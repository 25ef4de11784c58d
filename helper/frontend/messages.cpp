// Incoming session messages: one handler per frame type. Types without a
// handler are skipped together with their payload.
#include "frontend/frontend.h"

#include <iterator>

namespace {

using frame_handler_fn = void (*)(vn_frontend *fe, BinarySource *src);

void handle_open(vn_frontend *fe, BinarySource *) {
    if (fe->session_started || fe->session_failed)
        return;
    // No protocol backend is linked in yet, so no settings can name one.
    vn_connection_fatal(fe, "Unsupported protocol");
}

void handle_input(vn_frontend *fe, BinarySource *src) {
    // Queued even after a fatal error; only a running backend drains it.
    size_t n = get_avail(src);
    if (n)
        bufchain_add(&fe->pending_input, get_ptr(src), n);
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
    nullptr,      // 3 resize
    nullptr,      // 4 promptReply
    nullptr,      // 5 hostKeyReply
    nullptr,      // 6 dialogReply
    nullptr,      // 7 special
    handle_close, // 8 close
    nullptr,      // 9 changeSettings
    nullptr,      // 10 openSftp
    nullptr,      // 11 sftpOp
    nullptr,      // 12 sftpCancel
};

} // namespace

void vn_dispatch_frame(vn_frontend *fe, unsigned char type, ptrlen payload) {
    if (type >= std::size(frame_handlers) || !frame_handlers[type])
        return;
    BinarySource src(payload);
    frame_handlers[type](fe, &src);
}
