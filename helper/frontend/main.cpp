// vendrel-session: the program entry.
#include <csignal>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include "frontend/frontend.h"
#include "frontend/keyimport.h"
#include "network/network.h"
#include "runtime/platform.h"
#include "crypto/opensshcert.h"
#include "keys/keyfile.h"
#include "runtime/backend.h"
#include "runtime/uxsel.h"

static vn_frontend frontend_state;

static int run() {
    zarvo_signal(SIGPIPE, SIG_IGN);
    nonblock(STDOUT_FILENO);

    vn_frontend *fe = &frontend_state;
    vn_frontend_init(fe, STDIN_FILENO, STDOUT_FILENO);
    vn_set_current_frontend(fe);
    fe->importer = vn_program_key_importer();

    backend_set_table(backends);
    // Certificate descriptions show fingerprints, which live above crypto.
    opensshcert_fingerprint_blob = ssh2_fingerprint_blob;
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
