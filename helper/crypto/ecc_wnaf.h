// Signed sliding-window digits of a public scalar, for the variable-time
// double multiplication of signature checks: every digit is 0 or odd with
// magnitude at most max_digit (2^w - 1 for a table of the 2^(w-1) odd
// multiples up to it), and sum digit[i] 2^i is the scalar. Variable time:
// only ever for public values. Internal to the crypto folder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ecc_wnaf {

// The little-endian scalar s of len bytes into 8 len + 1 digits.
inline void digits(const unsigned char *s, size_t len, int max_digit, int *digit) {
    const size_t n = 8 * len + 1;
    for (size_t i = 0; i < 8 * len; i++)
        digit[i] = (s[i / 8] >> (i % 8)) & 1;
    digit[8 * len] = 0;
    for (size_t i = 0; i < n; i++) {
        if (!digit[i])
            continue;
        // Fold the following bits into this digit while it stays in range,
        // adding (or subtracting, with a carry further up) each one.
        // Digits above i are still 0 or 1; past 2 max_digit none can fold.
        for (size_t b = 1; i + b < n && (1 << b) <= 2 * max_digit; b++) {
            if (!digit[i + b])
                continue;
            const int part = 1 << b;
            if (digit[i] + part <= max_digit) {
                digit[i] += part;
                digit[i + b] = 0;
            } else if (digit[i] - part >= -max_digit) {
                digit[i] -= part;
                for (size_t k = i + b; k < n; k++) {
                    if (!digit[k]) {
                        digit[k] = 1;
                        break;
                    }
                    digit[k] = 0;
                }
            } else {
                break;
            }
        }
    }
}

} // namespace ecc_wnaf
