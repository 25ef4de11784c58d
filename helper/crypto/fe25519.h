// Arithmetic in GF(2^255 - 19) for X25519 and Ed25519: five 51-bit limbs
// in 64-bit words, products in 128 bits. Every function is straight-line
// code over all limbs, so its time and memory pattern never depend on the
// values. The limb loops are marked for unrolling (GCC at -O2 otherwise
// keeps some as loops over memory). Internal to the crypto folder.
//
// Limb bounds. A "tidy" element has limbs below 2^51 + 2^20 (what mul, sqr,
// sub, carry and the constructors return). add returns limbs below 2^53
// from tidy inputs. mul and sqr accept limbs below 2^54; sub accepts a
// below 2^54 and b below 2^53 - 76; sub_lazy, whose result may only feed
// mul, sqr or mul_small, returns limbs below 2^54 from tidy inputs. Values
// are kept modulo p and are made canonical only by to_words/to_bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/ct.h"

namespace f25519 {

__extension__ typedef unsigned __int128 u128;

constexpr uint64_t MASK51 = (uint64_t(1) << 51) - 1;

struct fe {
    uint64_t v[5];
};

inline fe from_small(uint64_t n) { return fe{{n & MASK51, n >> 51, 0, 0, 0}}; }

// From four little-endian 64-bit words (any 256-bit value; bit 255 is
// kept, as 2^255 = 19 mod p, so the result is the value mod p).
inline fe from_words(const uint64_t w[4]) {
    fe r;
    r.v[0] = w[0] & MASK51;
    r.v[1] = ((w[0] >> 51) | (w[1] << 13)) & MASK51;
    r.v[2] = ((w[1] >> 38) | (w[2] << 26)) & MASK51;
    r.v[3] = ((w[2] >> 25) | (w[3] << 39)) & MASK51;
    r.v[4] = w[3] >> 12; // up to 52 bits: still tidy enough for mul
    return r;
}

// Carries every limb into the next, the top one back into limb 0 times 19.
inline void carry(fe &a) {
    uint64_t c;
    c = a.v[0] >> 51; a.v[0] &= MASK51; a.v[1] += c;
    c = a.v[1] >> 51; a.v[1] &= MASK51; a.v[2] += c;
    c = a.v[2] >> 51; a.v[2] &= MASK51; a.v[3] += c;
    c = a.v[3] >> 51; a.v[3] &= MASK51; a.v[4] += c;
    c = a.v[4] >> 51; a.v[4] &= MASK51; a.v[0] += 19 * c;
    c = a.v[0] >> 51; a.v[0] &= MASK51; a.v[1] += c;
}

inline fe add(const fe &a, const fe &b) {
    fe r;
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        r.v[i] = a.v[i] + b.v[i];
    return r;
}

// a - b + 4p, carried.
inline fe sub(const fe &a, const fe &b) {
    constexpr uint64_t four_p0 = (uint64_t(1) << 53) - 76, four_pi = (uint64_t(1) << 53) - 4;
    fe r;
    r.v[0] = a.v[0] + four_p0 - b.v[0];
#pragma GCC unroll 5
    for (int i = 1; i < 5; i++)
        r.v[i] = a.v[i] + four_pi - b.v[i];
    carry(r);
    return r;
}

// a - b + 4p without the carry: spares a pass where the result is only
// multiplied.
inline fe sub_lazy(const fe &a, const fe &b) {
    constexpr uint64_t four_p0 = (uint64_t(1) << 53) - 76, four_pi = (uint64_t(1) << 53) - 4;
    fe r;
    r.v[0] = a.v[0] + four_p0 - b.v[0];
#pragma GCC unroll 5
    for (int i = 1; i < 5; i++)
        r.v[i] = a.v[i] + four_pi - b.v[i];
    return r;
}

inline fe neg(const fe &a) { return sub(fe{{0, 0, 0, 0, 0}}, a); }

// Folds five 128-bit column sums into a tidy element.
inline fe reduce_columns(u128 t0, u128 t1, u128 t2, u128 t3, u128 t4) {
    fe r;
    t1 += t0 >> 51;
    r.v[0] = uint64_t(t0) & MASK51;
    t2 += t1 >> 51;
    r.v[1] = uint64_t(t1) & MASK51;
    t3 += t2 >> 51;
    r.v[2] = uint64_t(t2) & MASK51;
    t4 += t3 >> 51;
    r.v[3] = uint64_t(t3) & MASK51;
    r.v[4] = uint64_t(t4) & MASK51;
    // The carry out of the top limb is below 2^60 for inputs below 2^54;
    // times 19 it needs the wide type.
    u128 c0 = u128(r.v[0]) + (t4 >> 51) * 19;
    r.v[0] = uint64_t(c0) & MASK51;
    r.v[1] += uint64_t(c0 >> 51);
    return r;
}

// Column k of a·b collects a_i b_j with i + j = k, and 19 a_i b_j with
// i + j = k + 5 (2^255 = 19 mod p). Inlined everywhere: the curve
// formulas keep their operands in registers.
[[gnu::always_inline]] inline fe mul(const fe &a, const fe &b) {
    const uint64_t b1_19 = 19 * b.v[1], b2_19 = 19 * b.v[2], b3_19 = 19 * b.v[3],
                   b4_19 = 19 * b.v[4];
    u128 t0 = u128(a.v[0]) * b.v[0] + u128(a.v[1]) * b4_19 + u128(a.v[2]) * b3_19 +
              u128(a.v[3]) * b2_19 + u128(a.v[4]) * b1_19;
    u128 t1 = u128(a.v[0]) * b.v[1] + u128(a.v[1]) * b.v[0] + u128(a.v[2]) * b4_19 +
              u128(a.v[3]) * b3_19 + u128(a.v[4]) * b2_19;
    u128 t2 = u128(a.v[0]) * b.v[2] + u128(a.v[1]) * b.v[1] + u128(a.v[2]) * b.v[0] +
              u128(a.v[3]) * b4_19 + u128(a.v[4]) * b3_19;
    u128 t3 = u128(a.v[0]) * b.v[3] + u128(a.v[1]) * b.v[2] + u128(a.v[2]) * b.v[1] +
              u128(a.v[3]) * b.v[0] + u128(a.v[4]) * b4_19;
    u128 t4 = u128(a.v[0]) * b.v[4] + u128(a.v[1]) * b.v[3] + u128(a.v[2]) * b.v[2] +
              u128(a.v[3]) * b.v[1] + u128(a.v[4]) * b.v[0];
    return reduce_columns(t0, t1, t2, t3, t4);
}

// The same columns with each cross product counted twice.
[[gnu::always_inline]] inline fe sqr(const fe &a) {
    const uint64_t a0_2 = 2 * a.v[0], a1_2 = 2 * a.v[1], a3_19 = 19 * a.v[3],
                   a4_19 = 19 * a.v[4], a4_38 = 38 * a.v[4];
    u128 t0 = u128(a.v[0]) * a.v[0] + u128(a1_2) * a4_19 + u128(2 * a.v[2]) * a3_19;
    u128 t1 = u128(a0_2) * a.v[1] + u128(a.v[2]) * a4_38 + u128(a.v[3]) * a3_19;
    u128 t2 = u128(a0_2) * a.v[2] + u128(a.v[1]) * a.v[1] + u128(a.v[3]) * a4_38;
    u128 t3 = u128(a0_2) * a.v[3] + u128(a1_2) * a.v[2] + u128(a.v[4]) * a4_19;
    u128 t4 = u128(a0_2) * a.v[4] + u128(a1_2) * a.v[3] + u128(a.v[2]) * a.v[2];
    return reduce_columns(t0, t1, t2, t3, t4);
}

// a·n for a small constant n below 2^20.
inline fe mul_small(const fe &a, uint64_t n) {
    return reduce_columns(u128(a.v[0]) * n, u128(a.v[1]) * n, u128(a.v[2]) * n,
                          u128(a.v[3]) * n, u128(a.v[4]) * n);
}

inline fe sqr_n(fe a, unsigned n) {
    for (unsigned i = 0; i < n; i++)
        a = sqr(a);
    return a;
}

// z^(2^250 - 1) and z^11, the common part of inversion and the square-root
// power, by doubling the run of one bits: 2^5-1, 2^10-1, 2^20-1, ...
inline fe pow_2_250_minus_1(const fe &z, fe *z11_out) {
    fe z2 = sqr(z);
    fe z9 = mul(sqr_n(z2, 2), z);   // z^8 · z
    fe z11 = mul(z9, z2);
    fe e5 = mul(sqr(z11), z9);      // z^22 · z^9 = z^(2^5 - 1)
    fe e10 = mul(sqr_n(e5, 5), e5);
    fe e20 = mul(sqr_n(e10, 10), e10);
    fe e40 = mul(sqr_n(e20, 20), e20);
    fe e50 = mul(sqr_n(e40, 10), e10);
    fe e100 = mul(sqr_n(e50, 50), e50);
    fe e200 = mul(sqr_n(e100, 100), e100);
    fe e250 = mul(sqr_n(e200, 50), e50);
    if (z11_out)
        *z11_out = z11;
    return e250;
}

// z^(p - 2) = z^(2^255 - 21): the inverse of a nonzero z, 0 for 0.
inline fe invert(const fe &z) {
    fe z11;
    fe e250 = pow_2_250_minus_1(z, &z11);
    return mul(sqr_n(e250, 5), z11); // (2^250 - 1)·2^5 + 11
}

// z^((p - 5) / 8) = z^(2^252 - 3).
inline fe pow_p58(const fe &z) { return mul(sqr_n(pow_2_250_minus_1(z, nullptr), 2), z); }

// The canonical value (below p) as four little-endian 64-bit words.
inline void to_words(const fe &a, uint64_t w[4]) {
    fe t = a;
    carry(t);
    carry(t);
    // Now every limb is below 2^51 but limb 1, which may exceed it by a few
    // units: the value is below 2^256.
    u128 acc = u128(t.v[0]) | (u128(t.v[1]) << 51);
    w[0] = uint64_t(acc);
    acc >>= 64;
    acc += u128(t.v[2]) << 38;
    w[1] = uint64_t(acc);
    acc >>= 64;
    acc += u128(t.v[3]) << 25;
    w[2] = uint64_t(acc);
    acc >>= 64;
    acc += u128(t.v[4]) << 12;
    w[3] = uint64_t(acc);
    // Fold bit 255 back in as 19, then subtract p once if the value is
    // still at least p (it is below 2^255 + 19 < 2p).
    uint64_t top = w[3] >> 63;
    w[3] &= ~(uint64_t(1) << 63);
    u128 s = u128(w[0]) + 19 * top;
    w[0] = uint64_t(s);
    for (int i = 1; i < 4; i++) {
        s = u128(w[i]) + uint64_t(s >> 64);
        w[i] = uint64_t(s);
    }
    static constexpr uint64_t p[4] = {~uint64_t(0) - 18, ~uint64_t(0), ~uint64_t(0),
                                      ~uint64_t(0) >> 1};
    uint64_t d[4], borrow = 0;
    for (int i = 0; i < 4; i++) {
        u128 diff = u128(w[i]) - p[i] - borrow;
        d[i] = uint64_t(diff);
        borrow = uint64_t(diff >> 64) & 1;
    }
    // No borrow: w >= p, take the difference.
    uint64_t take = ct::mask_zero(borrow);
    for (int i = 0; i < 4; i++)
        w[i] = ct::select(take, d[i], w[i]);
}

inline void to_bytes(const fe &a, unsigned char out[32]) {
    uint64_t w[4];
    to_words(a, w);
    for (int i = 0; i < 32; i++)
        out[i] = (unsigned char)(w[i / 8] >> (8 * (i % 8)));
}

inline fe from_bytes(const unsigned char in[32]) {
    uint64_t w[4] = {0, 0, 0, 0};
    for (int i = 0; i < 32; i++)
        w[i / 8] |= uint64_t(in[i]) << (8 * (i % 8));
    return from_words(w);
}

// 1 if a = b mod p.
inline unsigned eq(const fe &a, const fe &b) {
    uint64_t x[4], y[4];
    to_words(a, x);
    to_words(b, y);
    uint64_t diff = 0;
    for (int i = 0; i < 4; i++)
        diff |= x[i] ^ y[i];
    return unsigned(ct::is_zero(diff));
}

inline unsigned is_zero(const fe &a) { return eq(a, fe{{0, 0, 0, 0, 0}}); }

// Bit 0 of the canonical value.
inline unsigned parity(const fe &a) {
    uint64_t w[4];
    to_words(a, w);
    return unsigned(w[0] & 1);
}

// dest = src when mask is all-ones.
inline void cmov(fe &dest, const fe &src, uint64_t mask) {
    mask = ct::value_barrier(mask);
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        dest.v[i] ^= (dest.v[i] ^ src.v[i]) & mask;
}

inline void cswap(fe &a, fe &b, uint64_t mask) {
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        ct::cswap(mask, a.v[i], b.v[i]);
}

} // namespace f25519
