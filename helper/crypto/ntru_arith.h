// Reduction modulo the small public moduli of NTRU Prime (3, 1531, 4591)
// by multiply-shift with one masked correction: no division instruction,
// whose timing could depend on the secret dividend.
#pragma once

#include <cstdint>

struct ntru_modulus {
    uint32_t q;
    uint64_t recip; // floor(2^32 / q)
};

inline ntru_modulus ntru_modulus_make(unsigned q) {
    return ntru_modulus{q, (uint64_t(1) << 32) / q};
}

// x mod q for every 32-bit x (q from 2 to 2^16).
inline uint32_t ntru_reduce(uint32_t x, const ntru_modulus &m) {
    uint32_t quot = uint32_t((uint64_t(x) * m.recip) >> 32);
    uint32_t r = x - quot * m.q; // the estimate is low by at most one
    uint32_t ge = 1 ^ ((r - m.q) >> 31);
    return r - (m.q & (0 - ge));
}

// base^exp mod q; the exponent is public.
inline uint32_t ntru_modpow(uint32_t base, uint32_t exp, const ntru_modulus &m) {
    uint32_t result = 1;
    base = ntru_reduce(base, m);
    for (int bit = 31; bit >= 0; bit--) {
        result = ntru_reduce(result * result, m);
        if ((exp >> bit) & 1)
            result = ntru_reduce(result * base, m);
    }
    return result;
}
