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
