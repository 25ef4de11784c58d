// Project-wide basics for the helper programs: the always-on internal
// assertion and the hooks that each program's front end supplies.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// A broken internal precondition is a programming error: stop with the text.
// Bad input must never reach one of these. Unlike assert(), it is never
// compiled out.
[[noreturn]] void vn_assert_fail(const char *text, const char *file, int line);
#define vn_assert(cond)                                                        \
    ((cond) ? (void)0 : vn_assert_fail(#cond, __FILE__, __LINE__))
#define vn_assert_msg(cond, text)                                              \
    ((cond) ? (void)0 : vn_assert_fail((text), __FILE__, __LINE__))
#define vn_unreachable(text) vn_assert_fail((text), __FILE__, __LINE__)

#if defined(__GNUC__)
#define VN_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VN_PRINTF_LIKE(fmt, args)
#endif

// Hooks every program links in (vendrel-session's front end, vendrel-keygen,
// and the test support library):
//  - modalfatalbox: a fatal error with no seat at hand; never returns.
//  - nonfatal: an error the program survives, reported to the application.
[[noreturn]] void modalfatalbox(const char *fmt, ...) VN_PRINTF_LIKE(1, 2);
void nonfatal(const char *fmt, ...) VN_PRINTF_LIKE(1, 2);
