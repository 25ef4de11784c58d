// vendrel-keygen's hooks for errors: standard error, which the application
// sends to the null device, since standard output carries frames.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "crypto/random_pool.h"
#include "runtime/defs.h"

static void stderr_message(const char *prefix, const char *fmt, va_list ap) {
    fprintf(stderr, "%s: ", prefix);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    fflush(stderr);
}

void modalfatalbox(const char *fmt, ...) {
    static bool reporting = false;
    if (reporting)
        _Exit(1);
    reporting = true;
    va_list ap;
    va_start(ap, fmt);
    stderr_message("FATAL ERROR", fmt, ap);
    va_end(ap);
    // Leaves a fresh seed file behind when the generator is live.
    random_clear();
    exit(1);
}

void nonfatal(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    stderr_message("ERROR", fmt, ap);
    va_end(ap);
}
