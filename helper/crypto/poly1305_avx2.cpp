// Poly1305 four blocks at a time in AVX2 registers. The accumulator is
// split into four lanes, each a 130-bit number in five 26-bit limbs held in
// the low halves of 64-bit lanes (one register per limb), so that
// _mm256_mul_epu32 makes four 52-bit products at once. Each lane takes
// every fourth block and is multiplied by r^4 per step; at the end the
// lanes are multiplied by r^4, r^3, r^2 and r^1 (the power the block in that
// lane still owes) and summed, which is the same polynomial as one block at
// a time. No table and no branch on the key or data; the caller's final
// reduction stays as it is.
#include <immintrin.h>

#include <cstring>

#include "crypto/chacha20_poly1305.h"
#include "crypto/selector.h"
#include "runtime/memory.h"

#define AVX2_FN __attribute__((target("avx2")))

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr uint64_t M26 = (uint64_t(1) << 26) - 1;

// 130-bit numbers in radix 2^26, limbs a little over 2^26 allowed.
struct limbs {
    uint64_t w[5];
};

limbs to_limbs(uint64_t lo, uint64_t hi, uint64_t top) {
    return {{lo & M26, (lo >> 26) & M26, ((lo >> 52) | (hi << 12)) & M26, (hi >> 14) & M26,
             (hi >> 40) | (top << 24)}};
}

// a * b modulo 2^130 - 5, limbs carried back below 2^26 (limb 1 a little
// over). Used for the powers of r only.
limbs mul_mod(const limbs &a, const limbs &b) {
    const uint64_t *x = a.w, *y = b.w;
    const uint64_t s1 = 5 * y[1], s2 = 5 * y[2], s3 = 5 * y[3], s4 = 5 * y[4];
    uint64_t d[5] = {
        x[0] * y[0] + x[1] * s4 + x[2] * s3 + x[3] * s2 + x[4] * s1,
        x[0] * y[1] + x[1] * y[0] + x[2] * s4 + x[3] * s3 + x[4] * s2,
        x[0] * y[2] + x[1] * y[1] + x[2] * y[0] + x[3] * s4 + x[4] * s3,
        x[0] * y[3] + x[1] * y[2] + x[2] * y[1] + x[3] * y[0] + x[4] * s4,
        x[0] * y[4] + x[1] * y[3] + x[2] * y[2] + x[3] * y[1] + x[4] * y[0],
    };
    for (int i = 0; i < 4; i++) {
        d[i + 1] += d[i] >> 26;
        d[i] &= M26;
    }
    d[0] += 5 * (d[4] >> 26);
    d[4] &= M26;
    d[1] += d[0] >> 26;
    d[0] &= M26;
    return {{d[0], d[1], d[2], d[3], d[4]}};
}

// The same carry chain on four lanes, in two interleaved runs to shorten
// the dependency chain.
AVX2_FN inline void carry(__m256i &d0, __m256i &d1, __m256i &d2, __m256i &d3, __m256i &d4) {
    const __m256i m = _mm256_set1_epi64x(int64_t(M26));
    __m256i c = _mm256_srli_epi64(d0, 26), e = _mm256_srli_epi64(d3, 26);
    d0 = _mm256_and_si256(d0, m);
    d3 = _mm256_and_si256(d3, m);
    d1 = _mm256_add_epi64(d1, c);
    d4 = _mm256_add_epi64(d4, e);
    c = _mm256_srli_epi64(d1, 26);
    e = _mm256_srli_epi64(d4, 26);
    d1 = _mm256_and_si256(d1, m);
    d4 = _mm256_and_si256(d4, m);
    d2 = _mm256_add_epi64(d2, c);
    d0 = _mm256_add_epi64(d0, _mm256_add_epi64(e, _mm256_slli_epi64(e, 2)));
    c = _mm256_srli_epi64(d2, 26);
    e = _mm256_srli_epi64(d0, 26);
    d2 = _mm256_and_si256(d2, m);
    d0 = _mm256_and_si256(d0, m);
    d3 = _mm256_add_epi64(d3, c);
    d1 = _mm256_add_epi64(d1, e);
    c = _mm256_srli_epi64(d3, 26);
    d3 = _mm256_and_si256(d3, m);
    d4 = _mm256_add_epi64(d4, c);
}

// h[0..4] = h * r, lane by lane; r[i] are the limbs of the multiplier and
// s[i] = 5 r[i] (s[0] unused).
AVX2_FN inline void mul4(__m256i h[5], const __m256i r[5], const __m256i s[5]) {
    const __m256i h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4];
#define MUL _mm256_mul_epu32
#define ADD _mm256_add_epi64
    __m256i d0 = ADD(ADD(MUL(h0, r[0]), MUL(h1, s[4])),
                     ADD(ADD(MUL(h2, s[3]), MUL(h3, s[2])), MUL(h4, s[1])));
    __m256i d1 = ADD(ADD(MUL(h0, r[1]), MUL(h1, r[0])),
                     ADD(ADD(MUL(h2, s[4]), MUL(h3, s[3])), MUL(h4, s[2])));
    __m256i d2 = ADD(ADD(MUL(h0, r[2]), MUL(h1, r[1])),
                     ADD(ADD(MUL(h2, r[0]), MUL(h3, s[4])), MUL(h4, s[3])));
    __m256i d3 = ADD(ADD(MUL(h0, r[3]), MUL(h1, r[2])),
                     ADD(ADD(MUL(h2, r[1]), MUL(h3, r[0])), MUL(h4, s[4])));
    __m256i d4 = ADD(ADD(MUL(h0, r[4]), MUL(h1, r[3])),
                     ADD(ADD(MUL(h2, r[2]), MUL(h3, r[1])), MUL(h4, r[0])));
#undef MUL
#undef ADD
    carry(d0, d1, d2, d3, d4);
    h[0] = d0;
    h[1] = d1;
    h[2] = d2;
    h[3] = d3;
    h[4] = d4;
}

// Four 16-byte blocks as limbs, with the 1 bit above each. The unpacking
// leaves the blocks in lane order 0, 2, 1, 3.
AVX2_FN inline void load4(const uint8_t *p, __m256i m[5]) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i lo = _mm256_unpacklo_epi64(a, b), hi = _mm256_unpackhi_epi64(a, b);
    const __m256i mask = _mm256_set1_epi64x(int64_t(M26));
    m[0] = _mm256_and_si256(lo, mask);
    m[1] = _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask);
    m[2] = _mm256_and_si256(
        _mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask);
    m[3] = _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask);
    m[4] = _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(int64_t(1) << 24));
}

AVX2_FN void blocks_avx2(uint64_t hw[3], const uint64_t rw[2], const uint8_t *p, size_t ngroups) {
    limbs pw[4]; // r^1 to r^4
    pw[0] = to_limbs(rw[0], rw[1], 0);
    pw[1] = mul_mod(pw[0], pw[0]);
    pw[2] = mul_mod(pw[1], pw[0]);
    pw[3] = mul_mod(pw[1], pw[1]);
    const limbs &r1 = pw[0], &r2 = pw[1], &r3 = pw[2], &r4 = pw[3];
    limbs h = to_limbs(hw[0], hw[1], hw[2]);

    __m256i r4v[5], s4v[5], rlast[5], slast[5], acc[5], m[5];
    for (int i = 0; i < 5; i++) {
        r4v[i] = _mm256_set1_epi64x(int64_t(r4.w[i]));
        s4v[i] = _mm256_set1_epi64x(int64_t(5 * r4.w[i]));
        // The lanes hold blocks 0, 2, 1, 3 of each group.
        rlast[i] = _mm256_setr_epi64x(int64_t(r4.w[i]), int64_t(r2.w[i]), int64_t(r3.w[i]),
                                      int64_t(r1.w[i]));
        slast[i] = _mm256_add_epi64(rlast[i], _mm256_slli_epi64(rlast[i], 2));
    }

    load4(p, m);
    for (int i = 0; i < 5; i++)
        acc[i] = _mm256_add_epi64(m[i], _mm256_setr_epi64x(int64_t(h.w[i]), 0, 0, 0));
    for (size_t g = 1; g < ngroups; g++) {
        p += 64;
        mul4(acc, r4v, s4v);
        load4(p, m);
        for (int i = 0; i < 5; i++)
            acc[i] = _mm256_add_epi64(acc[i], m[i]);
    }
    mul4(acc, rlast, slast);

    // Sum of the lanes; each limb stays below 2^29.
    uint64_t l[5];
    for (int i = 0; i < 5; i++) {
        const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(acc[i]),
                                          _mm256_extracti128_si256(acc[i], 1));
        l[i] = uint64_t(_mm_cvtsi128_si64(_mm_add_epi64(two, _mm_unpackhi_epi64(two, two))));
    }
    // Back to 64-bit words, the bits from 130 up folded in times 5 so that
    // the top word stays a few bits wide as the portable code expects.
    u128 t = u128(l[0]) + (u128(l[1]) << 26) + (u128(l[2]) << 52);
    uint64_t h0 = uint64_t(t);
    t = (t >> 64) + (u128(l[3]) << 14) + (u128(l[4]) << 40);
    uint64_t h1 = uint64_t(t), h2 = uint64_t(t >> 64);
    const uint64_t c = (h2 >> 2) * 5;
    h2 &= 3;
    t = u128(h0) + c;
    h0 = uint64_t(t);
    t = u128(h1) + uint64_t(t >> 64);
    hw[0] = h0;
    hw[1] = uint64_t(t);
    hw[2] = h2 + uint64_t(t >> 64);
    smemclr(pw, sizeof(pw));
    smemclr(&h, sizeof(h));
    smemclr(l, sizeof(l));
}

} // namespace

void poly1305_blocks_avx2(uint64_t h[3], const uint64_t r[2], const uint8_t *p, size_t ngroups) {
    if (ngroups)
        blocks_avx2(h, r, p, ngroups);
}

bool poly1305_avx2_available() { return platform_avx2_available(); }
