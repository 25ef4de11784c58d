/*
 * Validates in one forward pass, without decoding code points. The lead byte sets how many bytes
 * follow and may narrow the range of the second one, which is enough to refuse overlong forms,
 * surrogates and values that are too large.
 */
#include "core/secrets/utf8_check.h"

namespace vendrel {

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        unsigned lo = 0x80, hi = 0xBF; // the range of the second byte
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            if (b0 == 0xE0)
                lo = 0xA0; // overlong
            else if (b0 == 0xED)
                hi = 0x9F; // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            if (b0 == 0xF0)
                lo = 0x90; // overlong
            else if (b0 == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // Refuses a cut-off sequence before bytes[i + k] could run past the end: E2 82 at the end
        // leaves 2 bytes, and extra is 2.
        if (n - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < (k == 1 ? lo : 0x80u) || b > (k == 1 ? hi : 0xBFu))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace vendrel
