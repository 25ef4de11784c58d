/*
 * Reports a failed internal check on stderr, then aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "defs.h"

void vn_assert_fail(const char *text, const char *file, int line) {
    fprintf(stderr, "%s:%d: internal error: %s\n", file, line, text);
    fflush(stderr);
    abort();
}
