// Word-array kernels under mpint: constant-time loops over plain arrays of
// 64-bit words, least significant first. Lengths are public; values are not.
// Internal to the crypto folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/ct.h"
#include "crypto/mpint.h"

__extension__ typedef unsigned __int128 BignumDblInt;

namespace mpk {

// Word i of an array of n words, zero beyond it (i and n are public).
inline BignumInt word(const BignumInt *a, size_t n, size_t i) { return i < n ? a[i] : 0; }

// floor(log2(w)) for nonzero w, by a branch-free binary search.
inline size_t word_log2(BignumInt w) {
    size_t r = 0;
    for (unsigned shift = 32; shift; shift >>= 1) {
        BignumInt m = ct::mask_nonzero(w >> shift);
        w = ct::select(m, w >> shift, w);
        r += shift & m;
    }
    return r;
}

// r = a + ((b AND b_and) XOR b_xor) + carry over rn words, with absent
// input words read as zero; returns the carry out of the top word. This one
// loop gives addition, subtraction (b_xor all-ones, carry 1) and their
// conditional forms. r may be a or b.
inline BignumInt add_general(BignumInt *r, size_t rn, const BignumInt *a, size_t an,
                             const BignumInt *b, size_t bn, BignumInt b_and, BignumInt b_xor,
                             BignumInt carry) {
    b_and = ct::value_barrier(b_and);
    b_xor = ct::value_barrier(b_xor);
    for (size_t i = 0; i < rn; i++) {
        BignumInt bw = (word(b, bn, i) & b_and) ^ b_xor;
        BignumDblInt s = BignumDblInt(word(a, an, i)) + bw + carry;
        r[i] = BignumInt(s);
        carry = BignumInt(s >> 64);
    }
    return carry;
}

inline BignumInt add(BignumInt *r, size_t rn, const BignumInt *a, size_t an, const BignumInt *b,
                     size_t bn) {
    return add_general(r, rn, a, an, b, bn, ~BignumInt(0), 0, 0);
}

// Returns 1 when there was no borrow (a >= b within rn words).
inline BignumInt sub(BignumInt *r, size_t rn, const BignumInt *a, size_t an, const BignumInt *b,
                     size_t bn) {
    return add_general(r, rn, a, an, b, bn, ~BignumInt(0), ~BignumInt(0), 1);
}

// One column step: returns the low word of a·b + r + carry and leaves the
// high word in carry (the sum never exceeds 128 bits). Written with plain
// 64-bit adds and compares so the compiler keeps it in registers as
// add/adc pairs.
inline BignumInt mac_word(BignumInt a, BignumInt b, BignumInt r, BignumInt &carry) {
    BignumDblInt p = BignumDblInt(a) * b;
    BignumInt lo = BignumInt(p), hi = BignumInt(p >> 64);
    lo += carry;
    hi += lo < carry;
    lo += r;
    hi += lo < r;
    carry = hi;
    return lo;
}

// r[0..n) += a[0..n)·b; returns the carry word.
inline BignumInt addmul_1(BignumInt *r, const BignumInt *a, size_t n, BignumInt b) {
    BignumInt carry = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        r[i] = mac_word(a[i], b, r[i], carry);
        r[i + 1] = mac_word(a[i + 1], b, r[i + 1], carry);
        r[i + 2] = mac_word(a[i + 2], b, r[i + 2], carry);
        r[i + 3] = mac_word(a[i + 3], b, r[i + 3], carry);
    }
    for (; i < n; i++)
        r[i] = mac_word(a[i], b, r[i], carry);
    return carry;
}

// Adds the word c into r[0..n) with full carry propagation; returns the carry.
inline BignumInt add_word(BignumInt *r, size_t n, BignumInt c) {
    for (size_t i = 0; i < n; i++) {
        BignumDblInt s = BignumDblInt(r[i]) + c;
        r[i] = BignumInt(s);
        c = BignumInt(s >> 64);
    }
    return c;
}

// dest = mask ? src1 : src0 over n words (inputs of n words).
inline void select(BignumInt *dest, const BignumInt *src0, const BignumInt *src1, size_t n,
                   BignumInt mask) {
    mask = ct::value_barrier(mask);
    for (size_t i = 0; i < n; i++)
        dest[i] = src0[i] ^ ((src0[i] ^ src1[i]) & mask);
}

// 1 if a >= b, both read over n words (shorter ones zero-extended).
inline BignumInt cmp_hs(const BignumInt *a, size_t an, const BignumInt *b, size_t bn) {
    size_t n = an > bn ? an : bn;
    BignumInt carry = 1;
    for (size_t i = 0; i < n; i++) {
        BignumDblInt s = BignumDblInt(word(a, an, i)) + BignumInt(~word(b, bn, i)) + carry;
        carry = BignumInt(s >> 64);
    }
    return carry;
}

// Column (product-scanning) accumulation: a 192-bit running sum held as a
// 128-bit low part and a third word, so each product costs one multiply
// and an add/adc/adc chain.
struct Acc {
    BignumDblInt lo = 0;
    BignumInt hi = 0;
    void add(BignumDblInt v) { hi += __builtin_add_overflow(lo, v, &lo); }
    void mac(BignumInt a, BignumInt b) { add(BignumDblInt(a) * b); }
    // A single word, added in 64-bit pieces so the carries stay flags
    // rather than branches.
    void add_word(BignumInt v) {
        BignumInt l = BignumInt(lo), h = BignumInt(lo >> 64);
        BignumInt c = __builtin_add_overflow(l, v, &l);
        hi += __builtin_add_overflow(h, c, &h);
        lo = (BignumDblInt(h) << 64) | l;
    }
    BignumInt low() const { return BignumInt(lo); }
    // Drops the low word: the sum moves down one column.
    void shift() {
        lo = (lo >> 64) | (BignumDblInt(hi) << 64);
        hi = 0;
    }
};

// Montgomery multiplication with the reduction woven into the columns
// (finely integrated product scanning): r[0..n) = a b 2^(-64 n) mod m for
// a, b below m, all of n words; minv = -m^-1 mod 2^64, q n words of
// scratch. r may be a or b.
__attribute__((always_inline)) inline void mont_mul(BignumInt *r, const BignumInt *a,
                                                    const BignumInt *b, const BignumInt *m,
                                                    BignumInt minv, size_t n, BignumInt *q) {
    Acc acc;
#pragma GCC unroll 16
    for (size_t i = 0; i < n; i++) {
#pragma GCC unroll 8
        for (size_t j = 0; j < i; j++) {
            acc.mac(a[j], b[i - j]);
            acc.mac(q[j], m[i - j]);
        }
        acc.mac(a[i], b[0]);
        BignumInt qi = acc.low() * minv;
        q[i] = qi;
        acc.mac(qi, m[0]);
        acc.shift();
    }
#pragma GCC unroll 16
    for (size_t i = n; i < 2 * n - 1; i++) {
#pragma GCC unroll 8
        for (size_t j = i - n + 1; j < n; j++) {
            acc.mac(a[j], b[i - j]);
            acc.mac(q[j], m[i - j]);
        }
        r[i - n] = acc.low();
        acc.shift();
    }
    r[n - 1] = acc.low();
    BignumInt top = BignumInt(acc.lo >> 64);
    // r + top 2^(64 n) is below 2m: subtract m once when it is at least m.
    BignumInt no_borrow = sub(q, n, r, n, m, n);
    select(r, r, q, n, ct::mask_from_bit(top | no_borrow));
}

// Montgomery reduction in columns: r[0..n) = t 2^(-64 n) mod m for t of tn
// words (n < tn <= 2 n + 1) below m 2^(64 n); q n words of scratch. r must
// not overlap t.
inline void mont_redc(BignumInt *r, const BignumInt *t, size_t tn, const BignumInt *m,
                      BignumInt minv, size_t n, BignumInt *q) {
    Acc acc;
    for (size_t i = 0; i < n; i++) {
        acc.add_word(t[i]);
        for (size_t j = 0; j < i; j++)
            acc.mac(q[j], m[i - j]);
        BignumInt qi = acc.low() * minv;
        q[i] = qi;
        acc.mac(qi, m[0]);
        acc.shift();
    }
    for (size_t i = n; i < 2 * n; i++) {
        acc.add_word(word(t, tn, i));
        for (size_t j = i - n + 1; j < n; j++)
            acc.mac(q[j], m[i - j]);
        r[i - n] = acc.low();
        acc.shift();
    }
    BignumInt top = acc.low() + word(t, tn, 2 * n);
    BignumInt no_borrow = sub(q, n, r, n, m, n);
    select(r, r, q, n, ct::mask_from_bit(top | no_borrow));
}

// The number of words of scratch a multiplication of n-word size needs.
inline size_t mul_scratchspace_unary(size_t n) { return 6 * n; }

// Karatsuba threshold: products of this many words or more split in halves.
constexpr size_t KARATSUBA_THRESHOLD = 24;

// r[0..rn) = a·b truncated to rn words (schoolbook). r must not overlap a or b.
void mul_schoolbook(BignumInt *r, size_t rn, const BignumInt *a, size_t an, const BignumInt *b,
                    size_t bn);
// r[0..2n) = a², r must not overlap a.
void sqr_schoolbook(BignumInt *r, const BignumInt *a, size_t n);
// r[0..rn) = a·b truncated, Karatsuba above the threshold, with scratch of at
// least mul_scratchspace_unary(min(rn, max(an, bn))) words.
void mul_core(BignumInt *r, size_t rn, const BignumInt *a, size_t an, const BignumInt *b,
              size_t bn, BignumInt *scratch, size_t scratchn);
// r[0..2n) = a², Karatsuba above the threshold, with scratch of at least
// mul_scratchspace_unary(n) words. r must not overlap a.
void sqr_core(BignumInt *r, const BignumInt *a, size_t n, BignumInt *scratch, size_t scratchn);

} // namespace mpk
