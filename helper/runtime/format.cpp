// The growing formatter behind dupprintf and strbuf's formatted writes.
#include <cstdio>

#include "memory.h"
#include "misc.h"

char *dupvprintf_inner(char *buf, size_t oldlen, size_t *sizeptr, const char *fmt,
                       va_list ap) {
    size_t size = *sizeptr;
    // Copy-and-wipe growth whatever the caller's buffer is: the text being
    // formatted may be a secret.
    buf = static_cast<char *>(safegrowarray(buf, &size, 1, oldlen, 512, true));
    for (;;) {
        va_list aq;
        va_copy(aq, ap);
        int len = vsnprintf(buf + oldlen, size - oldlen, fmt, aq);
        va_end(aq);
        if (len < 0) {
            // Our C library returns the needed length on truncation, so a
            // negative result is a real formatting error (an unconvertible
            // wide character, say) that more room would never cure. Keep the
            // existing bytes and add nothing rather than grow without end.
            buf[oldlen] = '\0';
            break;
        }
        if (size_t(len) < size - oldlen)
            break;
        buf = static_cast<char *>(safegrowarray(buf, &size, 1, oldlen + 1, size_t(len), true));
    }
    *sizeptr = size;
    return buf;
}

char *dupvprintf(const char *fmt, va_list ap) {
    size_t size = 0;
    return dupvprintf_inner(nullptr, 0, &size, fmt, ap);
}

char *dupprintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *ret = dupvprintf(fmt, ap);
    va_end(ap);
    return ret;
}

std::string str_vprintf(const char *fmt, va_list ap) {
    sfree_ptr<char> text(dupvprintf(fmt, ap));
    return text.get();
}

std::string str_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string ret = str_vprintf(fmt, ap);
    va_end(ap);
    return ret;
}
