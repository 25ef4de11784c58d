// Wildcard matching for host names and version strings: "*", "?", "[...]"
// classes with ranges and "^" inversion, and backslash escapes.
#include <cstring>

#include "runtime/misc.h"

namespace {

enum {
    WC_TRAILINGBACKSLASH = 1,
    WC_UNCLOSEDCLASS,
    WC_INVALIDRANGE,
};

// Matches one fragment (the wildcard up to the next "*" or its end) against
// the target at *target. On a match both pointers are advanced past what was
// consumed. Errors are only found where the matcher actually gets to.
int wc_match_fragment(const char **fragment, const char **target, const char *target_end) {
    const char *f = *fragment;
    const char *t = *target;

    while (*f && *f != '*') {
        if (t >= target_end)
            return 0;
        unsigned char tc = static_cast<unsigned char>(*t);

        if (*f == '\\') {
            if (!f[1])
                return -WC_TRAILINGBACKSLASH;
            if (static_cast<unsigned char>(f[1]) != tc)
                return 0;
            f += 2;
        } else if (*f == '?') {
            f++;
        } else if (*f == '[') {
            bool invert = false, found = false;
            f++;
            if (*f == '^') {
                invert = true;
                f++;
            }
            while (*f != ']') {
                if (*f == '\\')
                    f++;
                if (!*f)
                    return -WC_UNCLOSEDCLASS;
                unsigned char lower = static_cast<unsigned char>(*f++);
                unsigned char upper = lower;
                if (*f == '-') {
                    f++;
                    if (*f == ']')
                        return -WC_INVALIDRANGE;
                    if (*f == '\\')
                        f++;
                    if (!*f)
                        return -WC_UNCLOSEDCLASS;
                    upper = static_cast<unsigned char>(*f++);
                    if (upper < lower) {
                        unsigned char tmp = lower;
                        lower = upper;
                        upper = tmp;
                    }
                }
                if (tc >= lower && tc <= upper)
                    found = true;
            }
            f++; // the closing bracket
            if (found == invert)
                return 0;
        } else {
            if (static_cast<unsigned char>(*f) != tc)
                return 0;
            f++;
        }
        t++;
    }

    *fragment = f;
    *target = t;
    return 1;
}

} // namespace

int wc_match_pl(const char *wildcard, ptrlen target) {
    const char *t = static_cast<const char *>(target.ptr);
    const char *target_end = t + target.len;
    int ret;

    if (*wildcard != '*') {
        ret = wc_match_fragment(&wildcard, &t, target_end);
        if (ret <= 0)
            return ret;
    }

    while (*wildcard) {
        while (*wildcard == '*')
            wildcard++;
        if (!*wildcard)
            return 1; // trailing asterisks swallow the rest

        // Slide the fragment along the target until it fits.
        ret = 0;
        while (t < target_end) {
            const char *w = wildcard;
            const char *tt = t;
            ret = wc_match_fragment(&w, &tt, target_end);
            if (ret < 0)
                return ret;
            if (ret > 0) {
                if (!*w && tt != target_end) {
                    // The last fragment must sit at the very end of the
                    // target, so "*a" matches "parka": a fragment's match
                    // always consumes the same number of characters.
                    tt = target_end - (tt - t);
                    w = wildcard;
                    return wc_match_fragment(&w, &tt, target_end);
                }
                wildcard = w;
                t = tt;
                break;
            }
            t++;
        }
        if (ret == 0)
            return 0;
    }

    return t == target_end ? 1 : 0;
}

int wc_match(const char *wildcard, const char *target) {
    return wc_match_pl(wildcard, ptrlen_from_asciz(target));
}

const char *wc_error(int value) {
    switch (value) {
    case WC_TRAILINGBACKSLASH:
    case -WC_TRAILINGBACKSLASH:
        return "'' occurred at end of string (expected another character)";
    case WC_UNCLOSEDCLASS:
    case -WC_UNCLOSEDCLASS:
        return "expected ']' to close character class";
    case WC_INVALIDRANGE:
    case -WC_INVALIDRANGE:
        return "character range was not terminated (']' just after '-')";
    default:
        return "INTERNAL ERROR: unrecognised wildcard error number";
    }
}

bool wc_unescape(char *output, const char *wildcard) {
    while (*wildcard) {
        if (*wildcard == '\\') {
            wildcard++;
            if (!*wildcard)
                break; // a lone trailing backslash is dropped
            if (output)
                *output++ = *wildcard;
            wildcard++;
        } else if (strchr("*?[]", *wildcard)) {
            return false;
        } else {
            if (output)
                *output++ = *wildcard;
            wildcard++;
        }
    }
    if (output)
        *output = '\0';
    return true;
}
