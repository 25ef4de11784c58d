// Wildcards come from settings and from servers' version strings: the
// matcher must survive any pattern against any target. The input is the
// wildcard, a NUL, then the target (which may itself contain NULs).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/misc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *nul = memchr(bytes, 0, size);
    size_t wlen = nul ? size_t(static_cast<const char *>(nul) - bytes) : size;

    // Copies of exactly the right size, so the sanitizers see any overrun.
    std::string wildcard(bytes, wlen);
    size_t tlen = nul ? size - wlen - 1 : 0;
    char *target = new char[tlen ? tlen : 1];
    memcpy(target, bytes + wlen + (nul ? 1 : 0), tlen);

    int ret = wc_match_pl(wildcard.c_str(), make_ptrlen(target, tlen));
    if (ret < -3 || ret > 1)
        __builtin_trap();
    if (ret < 0 && strncmp(wc_error(ret), "INTERNAL", 8) == 0)
        __builtin_trap();

    char *out = new char[wlen + 1];
    size_t trailing_backslashes = 0;
    while (trailing_backslashes < wlen && wildcard[wlen - 1 - trailing_backslashes] == '\\')
        trailing_backslashes++;
    if (wc_unescape(out, wildcard.c_str()) && trailing_backslashes % 2 == 0) {
        // A wildcard with nothing special in it matches its own unescaped
        // text. (A dangling final backslash never matches anything: the
        // target always runs out first.)
        if (wc_match(wildcard.c_str(), out) != 1)
            __builtin_trap();
    }
    if (wc_unescape(nullptr, wildcard.c_str()) != wc_unescape(out, wildcard.c_str()))
        __builtin_trap();

    delete[] out;
    delete[] target;
    return 0;
}
