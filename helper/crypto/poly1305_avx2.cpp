// Poly1305 four blocks at a time in AVX2 registers. The accumulator is
// split into four lanes, each a 130-bit number in five 26-bit limbs held in
// the low halves of 64-bit lanes (one register per limb), so that
// _mm256_mul_epu32 makes four 52-bit products at once. Each lane takes
// every fourth block and is multiplied by r^4 per group of four; two groups
// are taken a step as acc r^8 + g0 r^4 + g1 with one carry chain. At the
// end the lanes are multiplied by r^4, r^3, r^2 and r^1 (the power the
// block in that lane still owes) and summed, which is the same polynomial
// as one block at a time. Everything is inlined into one loop so that the
// lanes stay in registers. No table and no branch on the key or data; the
// caller's final reduction stays as it is. Where the processor has
// AVX-512, an eight-lane form in 512-bit registers takes the pairs of groups.
#include <immintrin.h>

#include <cstring>

#include "crypto/chacha20_poly1305.h"
#include "crypto/selector.h"
#include "runtime/memory.h"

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

// Back to 64-bit words from limb sums below 2^30, the bits from 130 up
// folded in times 5 so that the top word stays a few bits wide as the
// portable code expects.
void from_limb_sums(uint64_t hw[3], const uint64_t l[5]) {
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
}

#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Four lanes of a 130-bit number, one register per 26-bit limb.
struct lanes {
    __m256i l0, l1, l2, l3, l4;
};

// A multiplier for four lanes: its limbs and 5 times limbs 1-4.
struct multiplier {
    __m256i r0, r1, r2, r3, r4, s1, s2, s3, s4;
};

AVX2_INLINE __m256i times5(__m256i v) { return _mm256_add_epi64(v, _mm256_slli_epi64(v, 2)); }

AVX2_INLINE multiplier make_multiplier(__m256i r0, __m256i r1, __m256i r2, __m256i r3,
                                       __m256i r4) {
    return {r0, r1, r2, r3, r4, times5(r1), times5(r2), times5(r3), times5(r4)};
}

AVX2_INLINE multiplier broadcast(const limbs &x) {
    return make_multiplier(_mm256_set1_epi64x(int64_t(x.w[0])), _mm256_set1_epi64x(int64_t(x.w[1])),
                           _mm256_set1_epi64x(int64_t(x.w[2])), _mm256_set1_epi64x(int64_t(x.w[3])),
                           _mm256_set1_epi64x(int64_t(x.w[4])));
}

// h * r lane by lane, the 64-bit column sums left uncarried (each below
// 2^58 for limbs below 2^27).
AVX2_INLINE lanes products(const lanes &h, const multiplier &r) {
#define MUL _mm256_mul_epu32
#define ADD _mm256_add_epi64
    return {
        ADD(ADD(MUL(h.l0, r.r0), MUL(h.l1, r.s4)),
            ADD(ADD(MUL(h.l2, r.s3), MUL(h.l3, r.s2)), MUL(h.l4, r.s1))),
        ADD(ADD(MUL(h.l0, r.r1), MUL(h.l1, r.r0)),
            ADD(ADD(MUL(h.l2, r.s4), MUL(h.l3, r.s3)), MUL(h.l4, r.s2))),
        ADD(ADD(MUL(h.l0, r.r2), MUL(h.l1, r.r1)),
            ADD(ADD(MUL(h.l2, r.r0), MUL(h.l3, r.s4)), MUL(h.l4, r.s3))),
        ADD(ADD(MUL(h.l0, r.r3), MUL(h.l1, r.r2)),
            ADD(ADD(MUL(h.l2, r.r1), MUL(h.l3, r.r0)), MUL(h.l4, r.s4))),
        ADD(ADD(MUL(h.l0, r.r4), MUL(h.l1, r.r3)),
            ADD(ADD(MUL(h.l2, r.r2), MUL(h.l3, r.r1)), MUL(h.l4, r.r0))),
    };
#undef MUL
#undef ADD
}

AVX2_INLINE lanes add(const lanes &a, const lanes &b) {
    return {_mm256_add_epi64(a.l0, b.l0), _mm256_add_epi64(a.l1, b.l1),
            _mm256_add_epi64(a.l2, b.l2), _mm256_add_epi64(a.l3, b.l3),
            _mm256_add_epi64(a.l4, b.l4)};
}

// The carry chain of mul_mod on four lanes, in two interleaved runs to
// shorten the dependency chain; limbs end below 2^26 (1 and 4 a little
// over).
AVX2_INLINE lanes carry(lanes d) {
    const __m256i m = _mm256_set1_epi64x(int64_t(M26));
    __m256i c = _mm256_srli_epi64(d.l0, 26), e = _mm256_srli_epi64(d.l3, 26);
    d.l0 = _mm256_and_si256(d.l0, m);
    d.l3 = _mm256_and_si256(d.l3, m);
    d.l1 = _mm256_add_epi64(d.l1, c);
    d.l4 = _mm256_add_epi64(d.l4, e);
    c = _mm256_srli_epi64(d.l1, 26);
    e = _mm256_srli_epi64(d.l4, 26);
    d.l1 = _mm256_and_si256(d.l1, m);
    d.l4 = _mm256_and_si256(d.l4, m);
    d.l2 = _mm256_add_epi64(d.l2, c);
    d.l0 = _mm256_add_epi64(d.l0, _mm256_add_epi64(e, _mm256_slli_epi64(e, 2)));
    c = _mm256_srli_epi64(d.l2, 26);
    e = _mm256_srli_epi64(d.l0, 26);
    d.l2 = _mm256_and_si256(d.l2, m);
    d.l0 = _mm256_and_si256(d.l0, m);
    d.l3 = _mm256_add_epi64(d.l3, c);
    d.l1 = _mm256_add_epi64(d.l1, e);
    c = _mm256_srli_epi64(d.l3, 26);
    d.l3 = _mm256_and_si256(d.l3, m);
    d.l4 = _mm256_add_epi64(d.l4, c);
    return d;
}

// Four 16-byte blocks as limbs, with the 1 bit above each. The unpacking
// leaves the blocks in lane order 0, 2, 1, 3.
AVX2_INLINE lanes load4(const uint8_t *p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i lo = _mm256_unpacklo_epi64(a, b), hi = _mm256_unpackhi_epi64(a, b);
    const __m256i mask = _mm256_set1_epi64x(int64_t(M26));
    return {
        _mm256_and_si256(lo, mask),
        _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask),
        _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)),
                         mask),
        _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask),
        _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(int64_t(1) << 24)),
    };
}

AVX2_INLINE uint64_t lane_sum(__m256i v) {
    const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return uint64_t(_mm_cvtsi128_si64(_mm_add_epi64(two, _mm_unpackhi_epi64(two, two))));
}

// Limb i of r^4, r^2, r^3, r^1 (pw holds r^1 to r^4).
AVX2_INLINE __m256i last_powers(const limbs pw[], int i) {
    return _mm256_setr_epi64x(int64_t(pw[3].w[i]), int64_t(pw[1].w[i]), int64_t(pw[2].w[i]),
                              int64_t(pw[0].w[i]));
}

__attribute__((target("avx2"))) void blocks_avx2(uint64_t hw[3], const uint64_t rw[2],
                                                 const uint8_t *p, size_t ngroups) {
    limbs pw[5]; // r^1 to r^4 and r^8
    pw[0] = to_limbs(rw[0], rw[1], 0);
    pw[1] = mul_mod(pw[0], pw[0]);
    pw[2] = mul_mod(pw[1], pw[0]);
    pw[3] = mul_mod(pw[1], pw[1]);
    pw[4] = mul_mod(pw[3], pw[3]);
    limbs h = to_limbs(hw[0], hw[1], hw[2]);
    const multiplier r4 = broadcast(pw[3]), r8 = broadcast(pw[4]);
    // The lanes hold blocks 0, 2, 1, 3 of each group, which still owe r^4,
    // r^2, r^3 and r^1 at the end.
    const multiplier rlast = make_multiplier(last_powers(pw, 0), last_powers(pw, 1),
                                             last_powers(pw, 2), last_powers(pw, 3),
                                             last_powers(pw, 4));

    lanes acc = add(load4(p), {_mm256_setr_epi64x(int64_t(h.w[0]), 0, 0, 0),
                               _mm256_setr_epi64x(int64_t(h.w[1]), 0, 0, 0),
                               _mm256_setr_epi64x(int64_t(h.w[2]), 0, 0, 0),
                               _mm256_setr_epi64x(int64_t(h.w[3]), 0, 0, 0),
                               _mm256_setr_epi64x(int64_t(h.w[4]), 0, 0, 0)});
    p += 64;
    ngroups--;
    // Two groups a step: acc r^8 + g0 r^4 + g1, one carry chain for both.
    for (; ngroups >= 2; ngroups -= 2, p += 128)
        acc = add(carry(add(products(acc, r8), products(load4(p), r4))), load4(p + 64));
    if (ngroups)
        acc = add(carry(products(acc, r4)), load4(p));
    acc = carry(products(acc, rlast));

    // Sum of the lanes; each limb stays below 2^29.
    uint64_t l[5] = {lane_sum(acc.l0), lane_sum(acc.l1), lane_sum(acc.l2), lane_sum(acc.l3),
                     lane_sum(acc.l4)};
    from_limb_sums(hw, l);
    smemclr(pw, sizeof(pw));
    smemclr(&h, sizeof(h));
    smemclr(l, sizeof(l));
}


// The same in 512-bit registers (AVX-512F): eight lanes, each taking every
// eighth block and multiplied by r^8 per group of eight, two groups a step
// with r^16. The unpacking leaves the blocks in lane order 0, 4, 1, 5, 2,
// 6, 3, 7, which still owe r^8, r^4, r^7, r^3, r^6, r^2, r^5 and r^1.
// GCC 12 takes the undefined pass-through operand inside its 512-bit
// intrinsics for an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define AVX512_TARGET __attribute__((target("avx2,avx512f")))
#define AVX512_INLINE __attribute__((target("avx2,avx512f"), always_inline)) inline

struct lanes8 {
    __m512i l0, l1, l2, l3, l4;
};

struct multiplier8 {
    __m512i r0, r1, r2, r3, r4, s1, s2, s3, s4;
};

AVX512_INLINE __m512i times5(__m512i v) { return _mm512_add_epi64(v, _mm512_slli_epi64(v, 2)); }

AVX512_INLINE multiplier8 make_multiplier8(__m512i r0, __m512i r1, __m512i r2, __m512i r3,
                                           __m512i r4) {
    return {r0, r1, r2, r3, r4, times5(r1), times5(r2), times5(r3), times5(r4)};
}

AVX512_INLINE multiplier8 broadcast8(const limbs &x) {
    return make_multiplier8(_mm512_set1_epi64(int64_t(x.w[0])), _mm512_set1_epi64(int64_t(x.w[1])),
                            _mm512_set1_epi64(int64_t(x.w[2])), _mm512_set1_epi64(int64_t(x.w[3])),
                            _mm512_set1_epi64(int64_t(x.w[4])));
}

AVX512_INLINE lanes8 products(const lanes8 &h, const multiplier8 &r) {
#define MUL _mm512_mul_epu32
#define ADD _mm512_add_epi64
    return {
        ADD(ADD(MUL(h.l0, r.r0), MUL(h.l1, r.s4)),
            ADD(ADD(MUL(h.l2, r.s3), MUL(h.l3, r.s2)), MUL(h.l4, r.s1))),
        ADD(ADD(MUL(h.l0, r.r1), MUL(h.l1, r.r0)),
            ADD(ADD(MUL(h.l2, r.s4), MUL(h.l3, r.s3)), MUL(h.l4, r.s2))),
        ADD(ADD(MUL(h.l0, r.r2), MUL(h.l1, r.r1)),
            ADD(ADD(MUL(h.l2, r.r0), MUL(h.l3, r.s4)), MUL(h.l4, r.s3))),
        ADD(ADD(MUL(h.l0, r.r3), MUL(h.l1, r.r2)),
            ADD(ADD(MUL(h.l2, r.r1), MUL(h.l3, r.r0)), MUL(h.l4, r.s4))),
        ADD(ADD(MUL(h.l0, r.r4), MUL(h.l1, r.r3)),
            ADD(ADD(MUL(h.l2, r.r2), MUL(h.l3, r.r1)), MUL(h.l4, r.r0))),
    };
#undef MUL
#undef ADD
}

AVX512_INLINE lanes8 add(const lanes8 &a, const lanes8 &b) {
    return {_mm512_add_epi64(a.l0, b.l0), _mm512_add_epi64(a.l1, b.l1),
            _mm512_add_epi64(a.l2, b.l2), _mm512_add_epi64(a.l3, b.l3),
            _mm512_add_epi64(a.l4, b.l4)};
}

AVX512_INLINE lanes8 carry(lanes8 d) {
    const __m512i m = _mm512_set1_epi64(int64_t(M26));
    __m512i c = _mm512_srli_epi64(d.l0, 26), e = _mm512_srli_epi64(d.l3, 26);
    d.l0 = _mm512_and_si512(d.l0, m);
    d.l3 = _mm512_and_si512(d.l3, m);
    d.l1 = _mm512_add_epi64(d.l1, c);
    d.l4 = _mm512_add_epi64(d.l4, e);
    c = _mm512_srli_epi64(d.l1, 26);
    e = _mm512_srli_epi64(d.l4, 26);
    d.l1 = _mm512_and_si512(d.l1, m);
    d.l4 = _mm512_and_si512(d.l4, m);
    d.l2 = _mm512_add_epi64(d.l2, c);
    d.l0 = _mm512_add_epi64(d.l0, _mm512_add_epi64(e, _mm512_slli_epi64(e, 2)));
    c = _mm512_srli_epi64(d.l2, 26);
    e = _mm512_srli_epi64(d.l0, 26);
    d.l2 = _mm512_and_si512(d.l2, m);
    d.l0 = _mm512_and_si512(d.l0, m);
    d.l3 = _mm512_add_epi64(d.l3, c);
    d.l1 = _mm512_add_epi64(d.l1, e);
    c = _mm512_srli_epi64(d.l3, 26);
    d.l3 = _mm512_and_si512(d.l3, m);
    d.l4 = _mm512_add_epi64(d.l4, c);
    return d;
}

AVX512_INLINE lanes8 load8(const uint8_t *p) {
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    const __m512i lo = _mm512_unpacklo_epi64(a, b), hi = _mm512_unpackhi_epi64(a, b);
    const __m512i mask = _mm512_set1_epi64(int64_t(M26));
    return {
        _mm512_and_si512(lo, mask),
        _mm512_and_si512(_mm512_srli_epi64(lo, 26), mask),
        _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 52), _mm512_slli_epi64(hi, 12)),
                         mask),
        _mm512_and_si512(_mm512_srli_epi64(hi, 14), mask),
        _mm512_or_si512(_mm512_srli_epi64(hi, 40), _mm512_set1_epi64(int64_t(1) << 24)),
    };
}

// Limb i of the powers the lanes owe (pw holds r^1 to r^8).
AVX512_INLINE __m512i last_powers8(const limbs pw[], int i) {
    return _mm512_setr_epi64(int64_t(pw[7].w[i]), int64_t(pw[3].w[i]), int64_t(pw[6].w[i]),
                             int64_t(pw[2].w[i]), int64_t(pw[5].w[i]), int64_t(pw[1].w[i]),
                             int64_t(pw[4].w[i]), int64_t(pw[0].w[i]));
}

AVX512_INLINE __m512i first_lane(uint64_t v) { return _mm512_maskz_set1_epi64(1, int64_t(v)); }

// ngroups runs of eight blocks (128 bytes each).
AVX512_TARGET void blocks_avx512(uint64_t hw[3], const uint64_t rw[2], const uint8_t *p,
                                 size_t ngroups) {
    limbs pw[9]; // r^1 to r^8 and r^16
    pw[0] = to_limbs(rw[0], rw[1], 0);
    pw[1] = mul_mod(pw[0], pw[0]);
    pw[2] = mul_mod(pw[1], pw[0]);
    pw[3] = mul_mod(pw[1], pw[1]);
    for (int i = 4; i < 8; i++)
        pw[i] = mul_mod(pw[3], pw[i - 4]);
    pw[8] = mul_mod(pw[7], pw[7]);
    limbs h = to_limbs(hw[0], hw[1], hw[2]);
    const multiplier8 r8 = broadcast8(pw[7]), r16 = broadcast8(pw[8]);
    const multiplier8 rlast = make_multiplier8(last_powers8(pw, 0), last_powers8(pw, 1),
                                               last_powers8(pw, 2), last_powers8(pw, 3),
                                               last_powers8(pw, 4));

    lanes8 acc = add(load8(p), {first_lane(h.w[0]), first_lane(h.w[1]), first_lane(h.w[2]),
                                first_lane(h.w[3]), first_lane(h.w[4])});
    p += 128;
    ngroups--;
    for (; ngroups >= 2; ngroups -= 2, p += 256)
        acc = add(carry(add(products(acc, r16), products(load8(p), r8))), load8(p + 128));
    if (ngroups)
        acc = add(carry(products(acc, r8)), load8(p));
    acc = carry(products(acc, rlast));

    // Sum of the lanes; each limb stays below 2^30.
    uint64_t l[5] = {uint64_t(_mm512_reduce_add_epi64(acc.l0)),
                     uint64_t(_mm512_reduce_add_epi64(acc.l1)),
                     uint64_t(_mm512_reduce_add_epi64(acc.l2)),
                     uint64_t(_mm512_reduce_add_epi64(acc.l3)),
                     uint64_t(_mm512_reduce_add_epi64(acc.l4))};
    from_limb_sums(hw, l);
    smemclr(pw, sizeof(pw));
    smemclr(&h, sizeof(h));
    smemclr(l, sizeof(l));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

void poly1305_blocks_avx2(uint64_t h[3], const uint64_t r[2], const uint8_t *p, size_t ngroups) {
    if (ngroups)
        blocks_avx2(h, r, p, ngroups);
}

bool poly1305_avx2_available() { return platform_avx2_available(); }

void poly1305_blocks_avx512(uint64_t h[3], const uint64_t r[2], const uint8_t *p,
                            size_t ngroups) {
    if (ngroups >= 2)
        blocks_avx512(h, r, p, ngroups / 2);
    if (ngroups % 2)
        blocks_avx2(h, r, p + 128 * (ngroups / 2), 1);
}

bool poly1305_avx512_available() { return platform_avx512vl_available(); }
