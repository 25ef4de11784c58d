#include "crypto/crc32.h"

namespace {

constexpr uint32_t POLY = 0xEDB88320;

// The multiple of the polynomial that four bits shifted out bring in, for
// each of the four bits alone; a nibble's multiple is the XOR of those its
// bits select.
constexpr uint32_t nibble_term(int bit) {
    uint32_t c = uint32_t(1) << bit;
    for (int i = 0; i < 4; i++)
        c = (c >> 1) ^ (POLY & (0 - (c & 1)));
    return c;
}
constexpr uint32_t T0 = nibble_term(0), T1 = nibble_term(1), T2 = nibble_term(2),
                   T3 = nibble_term(3);

inline uint32_t nibble_step(uint32_t crc) {
    const uint32_t n = crc & 15;
    return (crc >> 4) ^ ((n & 1) * T0) ^ (((n >> 1) & 1) * T1) ^ (((n >> 2) & 1) * T2) ^
           ((n >> 3) * T3);
}

} // namespace

uint32_t crc32_update(uint32_t crc, const void *vdata, size_t len) {
    const unsigned char *p = static_cast<const unsigned char *>(vdata);
    for (size_t i = 0; i < len; i++) {
        crc ^= p[i];
        crc = nibble_step(nibble_step(crc));
    }
    return crc;
}

uint32_t crc32_ssh1(const void *data, size_t len) { return crc32_update(0, data, len); }

uint32_t crc32_rfc1662(const void *data, size_t len) {
    return ~crc32_update(0xFFFFFFFF, data, len);
}
