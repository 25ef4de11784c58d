// Program hooks for test binaries: a fatal error prints its text on standard
// error and exits with status 1, so death tests can match the message.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime/defs.h"

void modalfatalbox(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("FATAL: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    fflush(stderr);
    _Exit(1);
}

void nonfatal(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("NONFATAL: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

// Tests must never touch the state folder of the user running them: unless a
// test set ZARVODIR itself, every test binary gets a fresh private one, which
// is removed again at exit.
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace {

std::string private_state_dir;
pid_t creator_pid;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// Forked children (death tests, multi-process tests) exit through here too;
// only the process that made the folder removes it.
void remove_private_state_dir() {
    if (!private_state_dir.empty() && getpid() == creator_pid)
        nftw(private_state_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

const bool state_dir_ready = [] {
    if (getenv("ZARVODIR"))
        return true;
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vendrel-test-XXXXXX";
    if (!mkdtemp(templ.data()))
        return false;
    private_state_dir = templ;
    creator_pid = getpid();
    setenv("ZARVODIR", templ.c_str(), 1);
    atexit(remove_private_state_dir);
    return true;
}();

} // namespace
