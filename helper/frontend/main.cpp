// vendrel-session: the program entry and the program-wide hooks for errors
// that have no seat at hand.
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include "frontend/frontend.h"
#include "network/network.h"
#include "runtime/defs.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/uxsel.h"

static vn_frontend frontend_state;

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
    char *msg = dupvprintf(fmt, ap);
    va_end(ap);
    vn_connection_fatal(fe, msg);
    safefree(msg);
    finish(fe);
    exit(1);
}

void nonfatal(const char *fmt, ...) {
    vn_frontend *fe = vn_current_frontend();
    if (!fe)
        return;
    va_list ap;
    va_start(ap, fmt);
    char *msg = dupvprintf(fmt, ap);
    va_end(ap);
    send_string_frame(fe, VN_FRAME_NONFATAL, msg);
    safefree(msg);
}

static int run() {
    zarvo_signal(SIGPIPE, SIG_IGN);
    nonblock(STDOUT_FILENO);

    vn_frontend *fe = &frontend_state;
    vn_frontend_init(fe, STDIN_FILENO, STDOUT_FILENO);
    vn_set_current_frontend(fe);

    sk_init();
    uxsel_init();
    vn_install_signal_pipe(fe);

    // Before anything is read, so it is always the first frame.
    send_hello(fe);

    cli_main_loop(vn_pw_setup, vn_pw_check, vn_continue, fe);

    finish(fe);
    return 0;
}

int main() {
    try {
        return run();
    } catch (const std::bad_alloc &) {
        modalfatalbox("Out of memory");
    }
}
