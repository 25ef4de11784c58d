// SHA-512 compression with the message schedule in 128-bit registers. The
// scalar rounds are bound by their own chain of additions, not by the
// processor's width, so the schedule (two words per vector step, which is
// as wide as its two-word dependency allows) is interleaved with them: each
// pair of rounds is followed by the step that makes the words sixteen
// rounds ahead, stored with their round constants for the rounds to load.
// One kernel, built twice: rotations by two shifts and an OR (AVX2), and
// by the rotate instruction (AVX-512VL, same 128-bit registers).
#include <cpuid.h>
#include <immintrin.h>

#include "crypto/selector.h"
#include "crypto/sha512.h"
#include "runtime/memory.h"

namespace {

inline uint64_t ror(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// One round with the working variables named in place; bc carries b ^ c
// from the round before (its a ^ b) for the majority function.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                                    \
    do {                                                                                           \
        uint64_t t = (h + wk[i]) + ((e & f) ^ (~e & g));                                           \
        const uint64_t s1 = ror(e, 14) ^ ror(e, 18) ^ ror(e, 41);                                  \
        d += t;                                                                                    \
        d += s1;                                                                                   \
        t += s1;                                                                                   \
        const uint64_t ab = a ^ b;                                                                 \
        const uint64_t maj = b ^ (ab & bc);                                                        \
        bc = ab;                                                                                   \
        h = t + ((ror(a, 28) ^ ror(a, 34) ^ ror(a, 39)) + maj);                                    \
    } while (0)

// Words T+16+2j and T+17+2j from the ring x of the sixteen before them
// (x[k & 7] holds two consecutive words), plus their round constants.
#define SHA512_STEP(j)                                                                             \
    do {                                                                                           \
        constexpr int q = (j) & 7;                                                                 \
        const __m128i w15 = _mm_alignr_epi8(x[(q + 1) & 7], x[q], 8);                              \
        const __m128i w7 = _mm_alignr_epi8(x[(q + 5) & 7], x[(q + 4) & 7], 8);                     \
        const __m128i w2 = x[(q + 7) & 7];                                                         \
        const __m128i s0 = _mm_xor_si128(_mm_xor_si128(ROR(w15, 1), ROR(w15, 8)),                  \
                                         _mm_srli_epi64(w15, 7));                                  \
        const __m128i s1 = _mm_xor_si128(_mm_xor_si128(ROR(w2, 19), ROR(w2, 61)),                  \
                                         _mm_srli_epi64(w2, 6));                                   \
        x[q] = _mm_add_epi64(_mm_add_epi64(x[q], s0), _mm_add_epi64(w7, s1));                      \
        _mm_store_si128(reinterpret_cast<__m128i *>(wk + T + 16 + 2 * (j)),                        \
                        _mm_add_epi64(x[q], _mm_loadu_si128(reinterpret_cast<const __m128i *>(    \
                                                sha512_round_constants + T + 16 + 2 * (j)))));     \
    } while (0)
#define SHA512_NO_STEP(j) ((void)0)

// Sixteen rounds from round T, each pair followed by STEP.
#define SHA512_SIXTEEN(STEP)                                                                       \
    SHA512_ROUND(a, b, c, d, e, f, g, h, T + 0);                                                   \
    SHA512_ROUND(h, a, b, c, d, e, f, g, T + 1);                                                   \
    STEP(0);                                                                                       \
    SHA512_ROUND(g, h, a, b, c, d, e, f, T + 2);                                                   \
    SHA512_ROUND(f, g, h, a, b, c, d, e, T + 3);                                                   \
    STEP(1);                                                                                       \
    SHA512_ROUND(e, f, g, h, a, b, c, d, T + 4);                                                   \
    SHA512_ROUND(d, e, f, g, h, a, b, c, T + 5);                                                   \
    STEP(2);                                                                                       \
    SHA512_ROUND(c, d, e, f, g, h, a, b, T + 6);                                                   \
    SHA512_ROUND(b, c, d, e, f, g, h, a, T + 7);                                                   \
    STEP(3);                                                                                       \
    SHA512_ROUND(a, b, c, d, e, f, g, h, T + 8);                                                   \
    SHA512_ROUND(h, a, b, c, d, e, f, g, T + 9);                                                   \
    STEP(4);                                                                                       \
    SHA512_ROUND(g, h, a, b, c, d, e, f, T + 10);                                                  \
    SHA512_ROUND(f, g, h, a, b, c, d, e, T + 11);                                                  \
    STEP(5);                                                                                       \
    SHA512_ROUND(e, f, g, h, a, b, c, d, T + 12);                                                  \
    SHA512_ROUND(d, e, f, g, h, a, b, c, T + 13);                                                  \
    STEP(6);                                                                                       \
    SHA512_ROUND(c, d, e, f, g, h, a, b, T + 14);                                                  \
    SHA512_ROUND(b, c, d, e, f, g, h, a, T + 15);                                                  \
    STEP(7)

// The kernel body; ROR(v, n) is defined by each build.
#define SHA512_COMPRESS_BODY                                                                       \
    alignas(16) uint64_t wk[80];                                                                   \
    const __m128i swap = _mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL);               \
    __m128i x[8];                                                                                  \
    for (; nblocks--; p += 128) {                                                                  \
        for (int i = 0; i < 8; i++) {                                                              \
            x[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), \
                                    swap);                                                         \
            _mm_store_si128(reinterpret_cast<__m128i *>(wk + 2 * i),                               \
                            _mm_add_epi64(x[i], _mm_loadu_si128(reinterpret_cast<const __m128i *>( \
                                                    sha512_round_constants + 2 * i))));            \
        }                                                                                          \
        uint64_t a = core[0], b = core[1], c = core[2], d = core[3];                               \
        uint64_t e = core[4], f = core[5], g = core[6], h = core[7];                               \
        uint64_t bc = b ^ c;                                                                       \
        _Pragma("GCC unroll 4") for (int T = 0; T < 64; T += 16) {                                 \
            SHA512_SIXTEEN(SHA512_STEP);                                                           \
        }                                                                                          \
        {                                                                                          \
            constexpr int T = 64;                                                                  \
            SHA512_SIXTEEN(SHA512_NO_STEP);                                                        \
        }                                                                                          \
        core[0] += a;                                                                              \
        core[1] += b;                                                                              \
        core[2] += c;                                                                              \
        core[3] += d;                                                                              \
        core[4] += e;                                                                              \
        core[5] += f;                                                                              \
        core[6] += g;                                                                              \
        core[7] += h;                                                                              \
    }                                                                                              \
    /* The schedule holds message words: wiped once, after the last block. */                      \
    smemclr(x, sizeof(x));                                                                         \
    smemclr(wk, sizeof(wk))

#define AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))
#define AVX512VL_TARGET __attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl")))

AVX2_TARGET inline __m128i ror_shifts(__m128i v, int n) {
    return _mm_or_si128(_mm_srli_epi64(v, n), _mm_slli_epi64(v, 64 - n));
}

bool bmi_cpu_available() {
    unsigned a, b, c, d;
    // BMI1 (bit 3) and BMI2 (bit 8) of leaf 7's EBX.
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && ((b >> 3) & 1) && ((b >> 8) & 1);
}

} // namespace

AVX2_TARGET void sha512_compress_avx2(uint64_t core[8], const unsigned char *p, size_t nblocks) {
#define ROR(v, n) ror_shifts(v, n)
    SHA512_COMPRESS_BODY;
#undef ROR
}

AVX512VL_TARGET void sha512_compress_avx512vl(uint64_t core[8], const unsigned char *p,
                                              size_t nblocks) {
#define ROR(v, n) _mm_ror_epi64(v, n)
    SHA512_COMPRESS_BODY;
#undef ROR
}

bool sha512_avx2_available() {
    static impl_availability bmi;
    return platform_avx2_available() && impl_check(&bmi, bmi_cpu_available);
}

bool sha512_avx512vl_available() { return sha512_avx2_available() && platform_avx512vl_available(); }
