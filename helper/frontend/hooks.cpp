// vendrel-session's hooks for errors that have no seat at hand. Kept apart
// from the entry so tests can link them with a front end of their own.
#include <cstdarg>
#include <cstdlib>
#include <unistd.h>

#include "frontend/frontend.h"
#include "runtime/defs.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

void modalfatalbox(const char *fmt, ...) {
    // A second fatal error while reporting the first (running out of memory
    // again, say) must not recurse: leave quietly.
    static bool reporting = false;
    vn_frontend *fe = vn_current_frontend();
    if (reporting || !fe)
        _exit(1);
    reporting = true;

    va_list ap;
    va_start(ap, fmt);
    sfree_ptr<char> msg(dupvprintf(fmt, ap));
    va_end(ap);
    vn_connection_fatal(fe, msg.get());
    msg.reset();
    finish(fe);
    exit(1);
}

void nonfatal(const char *fmt, ...) {
    vn_frontend *fe = vn_current_frontend();
    if (!fe)
        return;
    va_list ap;
    va_start(ap, fmt);
    sfree_ptr<char> msg(dupvprintf(fmt, ap));
    va_end(ap);
    send_string_frame(fe, VN_FRAME_NONFATAL, msg.get());
}
