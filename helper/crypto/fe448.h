// Arithmetic in GF(2^448 - 2^224 - 1) for Ed448 and X448: eight 56-bit
// limbs in 64-bit words, products in 128 bits. With phi = 2^224, p =
// phi^2 - phi - 1, so phi^2 = phi + 1 and a product of two halves-split
// values folds with three half-size products (the "golden" Karatsuba).
// Every function is straight-line code over all limbs, so its time and
// memory pattern never depend on the values. Internal to the crypto folder.
//
// Limb bounds. A "tidy" element has limbs below 2^56 + 2^12 (what mul, sqr,
// sub, carry and the constructors return). add returns limbs below 2^58
// from tidy inputs. mul and sqr accept limbs below 2^58; sub accepts a
// below 2^60 and b below 2^58 - 8. Values are kept modulo p and are made
// canonical only by to_bytes/to_words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/ct.h"

namespace f448 {

__extension__ typedef unsigned __int128 u128;

// The loops run over a handful of limbs; unrolled, their values stay in
// registers.
#define F448_UNROLL _Pragma("GCC unroll 8")

constexpr uint64_t MASK56 = (uint64_t(1) << 56) - 1;

struct fe {
    uint64_t v[8];
};

inline fe from_small(uint64_t n) { return fe{{n & MASK56, n >> 56, 0, 0, 0, 0, 0, 0}}; }

// From 56 little-endian bytes (any 448-bit value, so the result is the
// value mod p).
inline fe from_bytes(const unsigned char in[56]) {
    fe r;
    F448_UNROLL for (int i = 0; i < 8; i++) {
        uint64_t l = 0;
        F448_UNROLL for (int j = 0; j < 7; j++)
            l |= uint64_t(in[7 * i + j]) << (8 * j);
        r.v[i] = l;
    }
    return r;
}

// From seven little-endian 64-bit words.
inline fe from_words(const uint64_t w[7]) {
    fe r;
    r.v[0] = w[0] & MASK56;
    F448_UNROLL for (int i = 1; i < 7; i++)
        r.v[i] = ((w[i - 1] >> (64 - 8 * i)) | (w[i] << (8 * i))) & MASK56;
    r.v[7] = w[6] >> 8;
    return r;
}

// Carries every limb into the next; the carry out of the top one is
// 2^448 = 2^224 + 1, into limbs 0 and 4.
inline void carry(fe &a) {
    F448_UNROLL for (int i = 0; i < 7; i++) {
        a.v[i + 1] += a.v[i] >> 56;
        a.v[i] &= MASK56;
    }
    uint64_t c = a.v[7] >> 56;
    a.v[7] &= MASK56;
    a.v[0] += c;
    a.v[4] += c;
}

inline fe add(const fe &a, const fe &b) {
    fe r;
    F448_UNROLL for (int i = 0; i < 8; i++)
        r.v[i] = a.v[i] + b.v[i];
    return r;
}

// a - b + 4p, carried.
inline fe sub(const fe &a, const fe &b) {
    constexpr uint64_t four_pi = (uint64_t(1) << 58) - 4, four_p4 = (uint64_t(1) << 58) - 8;
    fe r;
    F448_UNROLL for (int i = 0; i < 8; i++)
        r.v[i] = a.v[i] + (i == 4 ? four_p4 : four_pi) - b.v[i];
    carry(r);
    return r;
}

inline fe neg(const fe &a) { return sub(fe{{0, 0, 0, 0, 0, 0, 0, 0}}, a); }

// The seven columns of a product of two four-limb halves.
struct cols7 {
    u128 c[7];
};

[[gnu::always_inline]] inline cols7 mul4(const uint64_t *a, const uint64_t *b) {
    cols7 r;
    r.c[0] = u128(a[0]) * b[0];
    r.c[1] = u128(a[0]) * b[1] + u128(a[1]) * b[0];
    r.c[2] = u128(a[0]) * b[2] + u128(a[1]) * b[1] + u128(a[2]) * b[0];
    r.c[3] = u128(a[0]) * b[3] + u128(a[1]) * b[2] + u128(a[2]) * b[1] + u128(a[3]) * b[0];
    r.c[4] = u128(a[1]) * b[3] + u128(a[2]) * b[2] + u128(a[3]) * b[1];
    r.c[5] = u128(a[2]) * b[3] + u128(a[3]) * b[2];
    r.c[6] = u128(a[3]) * b[3];
    return r;
}

[[gnu::always_inline]] inline cols7 sqr4(const uint64_t *a) {
    const uint64_t a0_2 = 2 * a[0], a1_2 = 2 * a[1], a2_2 = 2 * a[2];
    cols7 r;
    r.c[0] = u128(a[0]) * a[0];
    r.c[1] = u128(a0_2) * a[1];
    r.c[2] = u128(a0_2) * a[2] + u128(a[1]) * a[1];
    r.c[3] = u128(a0_2) * a[3] + u128(a1_2) * a[2];
    r.c[4] = u128(a1_2) * a[3] + u128(a[2]) * a[2];
    r.c[5] = u128(a2_2) * a[3];
    r.c[6] = u128(a[3]) * a[3];
    return r;
}

// With a = a_lo + a_hi phi and likewise b, L = a_lo b_lo, H = a_hi b_hi and
// M = (a_lo + a_hi)(b_lo + b_hi): a b = (L + H) + (M - L) phi mod p. The
// phi part's columns 4 to 6 land at 2^448 and above and fold once more
// into columns 0-2 and 4-6. M's columns hold L's terms, so M - L never
// goes below zero.
[[gnu::always_inline]] inline fe combine(const cols7 &L, const cols7 &H, const cols7 &M) {
    u128 q[7];
    F448_UNROLL for (int k = 0; k < 7; k++)
        q[k] = M.c[k] - L.c[k];
    u128 r[8];
    F448_UNROLL for (int j = 0; j < 4; j++) {
        r[j] = L.c[j] + H.c[j];
        r[4 + j] = q[j];
    }
    F448_UNROLL for (int j = 0; j < 3; j++) {
        r[j] += q[4 + j];
        r[4 + j] += L.c[4 + j] + H.c[4 + j] + q[4 + j];
    }
    F448_UNROLL for (int i = 0; i < 7; i++) {
        r[i + 1] += r[i] >> 56;
        r[i] &= MASK56;
    }
    u128 c = r[7] >> 56;
    r[7] &= MASK56;
    r[0] += c;
    r[4] += c;
    r[1] += r[0] >> 56;
    r[0] &= MASK56;
    r[5] += r[4] >> 56;
    r[4] &= MASK56;
    fe out;
    F448_UNROLL for (int i = 0; i < 8; i++)
        out.v[i] = uint64_t(r[i]);
    return out;
}

inline fe mul(const fe &a, const fe &b) {
    uint64_t as[4], bs[4];
    F448_UNROLL for (int i = 0; i < 4; i++) {
        as[i] = a.v[i] + a.v[i + 4];
        bs[i] = b.v[i] + b.v[i + 4];
    }
    return combine(mul4(a.v, b.v), mul4(a.v + 4, b.v + 4), mul4(as, bs));
}

inline fe sqr(const fe &a) {
    uint64_t as[4];
    F448_UNROLL for (int i = 0; i < 4; i++)
        as[i] = a.v[i] + a.v[i + 4];
    return combine(sqr4(a.v), sqr4(a.v + 4), sqr4(as));
}

// a·n for a small constant n below 2^20.
inline fe mul_small(const fe &a, uint64_t n) {
    u128 r[8];
    F448_UNROLL for (int i = 0; i < 8; i++)
        r[i] = u128(a.v[i]) * n;
    F448_UNROLL for (int i = 0; i < 7; i++) {
        r[i + 1] += r[i] >> 56;
        r[i] &= MASK56;
    }
    u128 c = r[7] >> 56;
    r[7] &= MASK56;
    r[0] += c;
    r[4] += c;
    r[1] += r[0] >> 56;
    r[0] &= MASK56;
    r[5] += r[4] >> 56;
    r[4] &= MASK56;
    fe out;
    F448_UNROLL for (int i = 0; i < 8; i++)
        out.v[i] = uint64_t(r[i]);
    return out;
}

inline fe sqr_n(fe a, unsigned n) {
    for (unsigned i = 0; i < n; i++)
        a = sqr(a);
    return a;
}

// z^(2^222 - 1) and z^(2^223 - 1), the common part of inversion and the
// square-root power, by doubling runs of one bits.
inline void pow_runs(const fe &z, fe &e222, fe &e223) {
    fe e1 = z;
    fe e2 = mul(sqr(e1), e1);
    fe e3 = mul(sqr(e2), e1);
    fe e6 = mul(sqr_n(e3, 3), e3);
    fe e12 = mul(sqr_n(e6, 6), e6);
    fe e24 = mul(sqr_n(e12, 12), e12);
    fe e48 = mul(sqr_n(e24, 24), e24);
    fe e96 = mul(sqr_n(e48, 48), e48);
    fe e192 = mul(sqr_n(e96, 96), e96);
    fe e216 = mul(sqr_n(e192, 24), e24);
    fe e219 = mul(sqr_n(e216, 3), e3);
    e222 = mul(sqr_n(e219, 3), e3);
    e223 = mul(sqr(e222), e1);
}

// z^(p - 2) = z^((2^224 - 2)·2^224 + 2^224 - 3): the inverse of a nonzero
// z, 0 for 0.
inline fe invert(const fe &z) {
    fe e222, e223;
    pow_runs(z, e222, e223);
    fe t = sqr_n(sqr(e223), 224);
    return mul(t, mul(sqr_n(e222, 2), z));
}

// z^((p - 3) / 4) = z^((2^224 - 2)·2^222 + 2^222 - 1).
inline fe pow_p34(const fe &z) {
    fe e222, e223;
    pow_runs(z, e222, e223);
    return mul(sqr_n(sqr(e223), 222), e222);
}

// The canonical value (below p), limbs below 2^56.
inline fe canonical(const fe &a) {
    fe t = a;
    carry(t);
    carry(t);
    // Limbs are below 2^56 but 0 and 4, which may exceed it by a unit: the
    // value is below 2p. Subtract p; when that borrows, add it back.
    static constexpr uint64_t p[8] = {MASK56, MASK56, MASK56, MASK56,
                                      MASK56 - 1, MASK56, MASK56, MASK56};
    int64_t s = 0;
    F448_UNROLL for (int i = 0; i < 8; i++) {
        s += int64_t(t.v[i]) - int64_t(p[i]);
        t.v[i] = uint64_t(s) & MASK56;
        s >>= 56;
    }
    uint64_t addback = uint64_t(s); // 0 or all ones
    uint64_t c = 0;
    F448_UNROLL for (int i = 0; i < 8; i++) {
        c += t.v[i] + (p[i] & addback);
        t.v[i] = c & MASK56;
        c >>= 56;
    }
    return t;
}

inline void to_bytes(const fe &a, unsigned char out[56]) {
    fe t = canonical(a);
    F448_UNROLL for (int i = 0; i < 8; i++)
        F448_UNROLL for (int j = 0; j < 7; j++)
            out[7 * i + j] = (unsigned char)(t.v[i] >> (8 * j));
}

// The canonical value as seven little-endian 64-bit words.
inline void to_words(const fe &a, uint64_t w[7]) {
    unsigned char b[56];
    to_bytes(a, b);
    F448_UNROLL for (int i = 0; i < 7; i++) {
        w[i] = 0;
        F448_UNROLL for (int j = 0; j < 8; j++)
            w[i] |= uint64_t(b[8 * i + j]) << (8 * j);
    }
}

// 1 if a = b mod p.
inline unsigned eq(const fe &a, const fe &b) {
    fe x = canonical(a), y = canonical(b);
    uint64_t diff = 0;
    F448_UNROLL for (int i = 0; i < 8; i++)
        diff |= x.v[i] ^ y.v[i];
    return unsigned(ct::is_zero(diff));
}

inline unsigned is_zero(const fe &a) { return eq(a, fe{{0, 0, 0, 0, 0, 0, 0, 0}}); }

// Bit 0 of the canonical value.
inline unsigned parity(const fe &a) { return unsigned(canonical(a).v[0] & 1); }

// dest = src when mask is all-ones.
inline void cmov(fe &dest, const fe &src, uint64_t mask) {
    mask = ct::value_barrier(mask);
    F448_UNROLL for (int i = 0; i < 8; i++)
        dest.v[i] ^= (dest.v[i] ^ src.v[i]) & mask;
}

inline void cswap(fe &a, fe &b, uint64_t mask) {
    F448_UNROLL for (int i = 0; i < 8; i++)
        ct::cswap(mask, a.v[i], b.v[i]);
}

} // namespace f448
