// SHA-512 compression with the message schedule worked out for several
// blocks at once in vector registers: each 128-bit lane holds two
// consecutive words of one block, so a 256-bit register carries two blocks
// (AVX2) and a 512-bit register four (AVX-512). The scalar rounds of the
// first block run interleaved with the schedule, which stores W + K of
// every lane for the rounds to load; the other blocks' rounds then run from
// the stored words with no vector work. The rounds are bound by their two
// dependency chains and by the integer units, so the schedule's share per
// block shrinks with the width. Loops of sixteen rounds rather than a full
// unrolling keep the code small enough for the decoded-instruction cache.
#include <cpuid.h>
#include <immintrin.h>

#include "crypto/ct.h"
#include "crypto/selector.h"
#include "crypto/sha512.h"
#include "runtime/memory.h"

// GCC 12 takes the undefined pass-through operand inside its 512-bit
// intrinsics for an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

inline uint64_t ror(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// One round with the working variables named in place; bc carries b ^ c
// (the round before's a ^ b). Each chain is four operations deep:
//   e' = ((d + h + W+K) + Ch(e, f, g)) + Sigma1(e)
//   a' = ((e' + (b & c) - d) + (a & (b ^ c))) + Sigma0(a)
// using Maj(a, b, c) = (a & (b ^ c)) + (b & c), whose two terms never share
// a bit, and T1 = e' - d. The barriers keep the compiler from regrouping
// the sums, which would put Sigma1 and Sigma0 further from the result.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, wkv)                                                  \
    do {                                                                                           \
        const uint64_t hk = h + (wkv);                                                             \
        uint64_t m = (b & c) - d;                                                                  \
        const uint64_t x = ct::value_barrier(d + hk + ((e & f) ^ (~e & g)));                       \
        d = x + (ror(e, 14) ^ ror(e, 18) ^ ror(e, 41));                                            \
        m = ct::value_barrier(m + d);                                                              \
        m = ct::value_barrier(m + (a & bc));                                                       \
        h = m + (ror(a, 28) ^ ror(a, 34) ^ ror(a, 39));                                            \
        bc = a ^ b;                                                                                \
    } while (0)

// Sixteen rounds; W + K of round 2i + r of this block is at w[2 * L * i + r]
// (L lanes of two words per schedule step). STEP(j) runs after rounds
// 2j and 2j + 1.
#define SHA512_SIXTEEN(w, L, STEP)                                                                 \
    SHA512_ROUND(a, b, c, d, e, f, g, h, w[0]);                                                    \
    SHA512_ROUND(h, a, b, c, d, e, f, g, w[1]);                                                    \
    STEP(0);                                                                                       \
    SHA512_ROUND(g, h, a, b, c, d, e, f, w[2 * L]);                                                \
    SHA512_ROUND(f, g, h, a, b, c, d, e, w[2 * L + 1]);                                            \
    STEP(1);                                                                                       \
    SHA512_ROUND(e, f, g, h, a, b, c, d, w[4 * L]);                                                \
    SHA512_ROUND(d, e, f, g, h, a, b, c, w[4 * L + 1]);                                            \
    STEP(2);                                                                                       \
    SHA512_ROUND(c, d, e, f, g, h, a, b, w[6 * L]);                                                \
    SHA512_ROUND(b, c, d, e, f, g, h, a, w[6 * L + 1]);                                            \
    STEP(3);                                                                                       \
    SHA512_ROUND(a, b, c, d, e, f, g, h, w[8 * L]);                                                \
    SHA512_ROUND(h, a, b, c, d, e, f, g, w[8 * L + 1]);                                            \
    STEP(4);                                                                                       \
    SHA512_ROUND(g, h, a, b, c, d, e, f, w[10 * L]);                                               \
    SHA512_ROUND(f, g, h, a, b, c, d, e, w[10 * L + 1]);                                           \
    STEP(5);                                                                                       \
    SHA512_ROUND(e, f, g, h, a, b, c, d, w[12 * L]);                                               \
    SHA512_ROUND(d, e, f, g, h, a, b, c, w[12 * L + 1]);                                           \
    STEP(6);                                                                                       \
    SHA512_ROUND(c, d, e, f, g, h, a, b, w[14 * L]);                                               \
    SHA512_ROUND(b, c, d, e, f, g, h, a, w[14 * L + 1]);                                           \
    STEP(7)

#define SHA512_NO_STEP(j) ((void)0)

// Words 16 + 2j and 17 + 2j past the ring's start, in every lane, from the
// ring x of the sixteen before them (x[k & 7] holds two consecutive words),
// stored with their round constants sixteen rounds ahead of w; the sum is
// built one term at a time, which keeps fewer temporaries live. Each build
// supplies the vector type V and ALIGNR, ROR, SRL, XOR, ADD, KEYS (the two
// constants at a pointer in every lane) and STORE.
#define SHA512_STEP(j)                                                                             \
    do {                                                                                           \
        constexpr int q = (j) & 7;                                                                 \
        const V w15 = ALIGNR(x[(q + 1) & 7], x[q]);                                                \
        x[q] = ADD(x[q], ALIGNR(x[(q + 5) & 7], x[(q + 4) & 7]));                                  \
        x[q] = ADD(x[q], XOR(XOR(ROR(w15, 1), ROR(w15, 8)), SRL(w15, 7)));                         \
        const V w2 = x[(q + 7) & 7];                                                               \
        x[q] = ADD(x[q], XOR(XOR(ROR(w2, 19), ROR(w2, 61)), SRL(w2, 6)));                          \
        STORE(w + 16 * LANES + 2 * LANES * (j), ADD(x[q], KEYS(kp + 2 * (j))));                    \
    } while (0)

// The kernel body for LANES blocks at a time (fewer at the end: the spare
// lanes repeat the first block and are not used). LOAD(i) gives x[i], words
// 2i and 2i + 1 of the blocks at lane[0..LANES-1].
#define SHA512_COMPRESS_BODY                                                                       \
    alignas(64) uint64_t wk[80 * LANES];                                                           \
    V x[8];                                                                                        \
    while (nblocks) {                                                                              \
        const size_t nb = nblocks < LANES ? nblocks : LANES;                                       \
        const unsigned char *lane[LANES];                                                          \
        for (size_t k = 0; k < LANES; k++)                                                         \
            lane[k] = p + 128 * (k < nb ? k : 0);                                                  \
        for (int i = 0; i < 8; i++) {                                                              \
            x[i] = LOAD(i);                                                                        \
            STORE(wk + 2 * LANES * i, ADD(x[i], KEYS(sha512_round_constants + 2 * i)));            \
        }                                                                                          \
        uint64_t a = core[0], b = core[1], c = core[2], d = core[3];                               \
        uint64_t e = core[4], f = core[5], g = core[6], h = core[7];                               \
        uint64_t bc = b ^ c;                                                                       \
        /* Loads through a pointer the compiler cannot follow, so it reads */                      \
        /* the stored words rather than extracting them from registers. */                         \
        uint64_t *w = reinterpret_cast<uint64_t *>(                                                \
            ct::value_barrier(reinterpret_cast<uintptr_t>(wk)));                                   \
        const uint64_t *kp = sha512_round_constants + 16;                                          \
        _Pragma("GCC unroll 1") for (int t = 0; t < 4; t++) {                                      \
            SHA512_SIXTEEN(w, LANES, SHA512_STEP);                                                 \
            w += 16 * LANES;                                                                       \
            kp += 16;                                                                              \
        }                                                                                          \
        SHA512_SIXTEEN(w, LANES, SHA512_NO_STEP);                                                  \
        for (size_t k = 1;; k++) {                                                                 \
            a = core[0] += a;                                                                      \
            b = core[1] += b;                                                                      \
            c = core[2] += c;                                                                      \
            d = core[3] += d;                                                                      \
            e = core[4] += e;                                                                      \
            f = core[5] += f;                                                                      \
            g = core[6] += g;                                                                      \
            h = core[7] += h;                                                                      \
            if (k == nb)                                                                           \
                break;                                                                             \
            bc = b ^ c;                                                                            \
            const uint64_t *r = reinterpret_cast<const uint64_t *>(                                \
                ct::value_barrier(reinterpret_cast<uintptr_t>(wk + 2 * k)));                       \
            _Pragma("GCC unroll 1") for (int t = 0; t < 5; t++) {                                  \
                SHA512_SIXTEEN(r, LANES, SHA512_NO_STEP);                                          \
                r += 16 * LANES;                                                                   \
            }                                                                                      \
        }                                                                                          \
        nblocks -= nb;                                                                             \
        p += 128 * nb;                                                                             \
    }                                                                                              \
    /* The schedule holds message words: wiped once, after the last blocks. */                     \
    smemclr(x, sizeof(x));                                                                         \
    smemclr(wk, sizeof(wk))

#define AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))
#define AVX512_TARGET __attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl,avx512bw")))

AVX2_TARGET inline __m256i ror_shifts(__m256i v, int n) {
    return _mm256_or_si256(_mm256_srli_epi64(v, n), _mm256_slli_epi64(v, 64 - n));
}

// Leaf 7's EBX: BMI1 (bit 3), BMI2 (bit 8) and AVX512BW (bit 30).
bool leaf7_ebx_bits(unsigned mask) {
    unsigned a, b, c, d;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & mask) == mask;
}
bool bmi_cpu_available() { return leaf7_ebx_bits((1u << 3) | (1u << 8)); }
bool avx512bw_cpu_available() { return leaf7_ebx_bits(1u << 30); }

} // namespace

#define LOAD16(k, i) _mm_loadu_si128(reinterpret_cast<const __m128i *>(lane[k] + 16 * (i)))

AVX2_TARGET void sha512_compress_avx2(uint64_t core[8], const unsigned char *p, size_t nblocks) {
    constexpr size_t LANES = 2;
    using V = __m256i;
    const __m256i swap = _mm256_broadcastsi128_si256(
        _mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL));
    // A rotation by whole bytes is one shuffle.
    const __m256i rot8 = _mm256_broadcastsi128_si256(
        _mm_set_epi8(8, 15, 14, 13, 12, 11, 10, 9, 0, 7, 6, 5, 4, 3, 2, 1));
#define ALIGNR(hi, lo) _mm256_alignr_epi8(hi, lo, 8)
#define ROR(v, n) ((n) == 8 ? _mm256_shuffle_epi8(v, rot8) : ror_shifts(v, n))
#define SRL(v, n) _mm256_srli_epi64(v, n)
#define XOR(u, v) _mm256_xor_si256(u, v)
#define ADD(u, v) _mm256_add_epi64(u, v)
#define KEYS(ptr) _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ptr)))
#define STORE(ptr, v) _mm256_store_si256(reinterpret_cast<__m256i *>(ptr), v)
#define LOAD(i)                                                                                    \
    _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(LOAD16(0, i)), LOAD16(1, i), 1), \
                        swap)
    SHA512_COMPRESS_BODY;
#undef ALIGNR
#undef ROR
#undef SRL
#undef XOR
#undef ADD
#undef KEYS
#undef STORE
#undef LOAD
}

AVX512_TARGET void sha512_compress_avx512(uint64_t core[8], const unsigned char *p,
                                          size_t nblocks) {
    constexpr size_t LANES = 4;
    using V = __m512i;
    const __m512i swap =
        _mm512_broadcast_i32x4(_mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL));
#define ALIGNR(hi, lo) _mm512_alignr_epi8(hi, lo, 8)
#define ROR(v, n) _mm512_ror_epi64(v, n)
#define SRL(v, n) _mm512_srli_epi64(v, n)
#define XOR(u, v) _mm512_xor_si512(u, v)
#define ADD(u, v) _mm512_add_epi64(u, v)
#define KEYS(ptr) _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ptr)))
#define STORE(ptr, v) _mm512_store_si512(reinterpret_cast<void *>(ptr), v)
#define LOAD(i)                                                                                    \
    _mm512_shuffle_epi8(                                                                           \
        _mm512_inserti32x4(                                                                        \
            _mm512_inserti32x4(                                                                    \
                _mm512_inserti32x4(_mm512_castsi128_si512(LOAD16(0, i)), LOAD16(1, i), 1),         \
                LOAD16(2, i), 2),                                                                  \
            LOAD16(3, i), 3),                                                                      \
        swap)
    SHA512_COMPRESS_BODY;
#undef ALIGNR
#undef ROR
#undef SRL
#undef XOR
#undef ADD
#undef KEYS
#undef STORE
#undef LOAD
}

bool sha512_avx2_available() {
    static impl_availability bmi;
    return platform_avx2_available() && impl_check(&bmi, bmi_cpu_available);
}

bool sha512_avx512_available() {
    static impl_availability bw;
    return sha512_avx2_available() && platform_avx512vl_available() &&
           impl_check(&bw, avx512bw_cpu_available);
}
