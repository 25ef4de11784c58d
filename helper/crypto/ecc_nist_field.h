// The field code of the NIST primes, each a struct of static functions on
// its own element type `fe` (see ecc_nist.h):
//   mul, sqr, add, sub   results ready to be fed on (P-521: loosely reduced)
//   is_zero              an all-ones mask for zero (any representation)
//   cmov                 dest = src under a mask
//   from_mont, to_mont   the mpint Montgomery form's words, in and out
//   one                  1
//   pminus2              the inversion exponent's words, least first
// Everything runs in time independent of the values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/ct.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace eccnist {

#define ECCNIST_INLINE __attribute__((always_inline)) inline

using u64 = uint64_t;
__extension__ typedef unsigned __int128 u128;

// a + b + c and a - b - c with the carry or borrow (0 or 1) passed on.
// The portable form is the one other targets use; on x86-64 the carry
// intrinsics give the compiler one adc / sbb chain through the words
// (every x86-64 processor has them, so the choice is made at build time;
// the unit test holds the two forms to the same results).
namespace portable {
ECCNIST_INLINE u64 adc(u64 a, u64 b, u64 &c) {
    u64 r;
    u64 c1 = __builtin_add_overflow(a, b, &r);
    u64 c2 = __builtin_add_overflow(r, c, &r);
    c = c1 | c2;
    return r;
}
ECCNIST_INLINE u64 sbb(u64 a, u64 b, u64 &c) {
    u64 r;
    u64 c1 = __builtin_sub_overflow(a, b, &r);
    u64 c2 = __builtin_sub_overflow(r, c, &r);
    c = c1 | c2;
    return r;
}
} // namespace portable

#if defined(__x86_64__)
ECCNIST_INLINE u64 adc(u64 a, u64 b, u64 &c) {
    unsigned long long r;
    c = _addcarry_u64(static_cast<unsigned char>(c), a, b, &r);
    return r;
}
ECCNIST_INLINE u64 sbb(u64 a, u64 b, u64 &c) {
    unsigned long long r;
    c = _subborrow_u64(static_cast<unsigned char>(c), a, b, &r);
    return r;
}
#else
using portable::adc;
using portable::sbb;
#endif

template <size_t N> ECCNIST_INLINE void cmov_words(std::array<u64, N> &d, const std::array<u64, N> &s,
                                           u64 mask) {
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; i++)
        d[i] ^= (d[i] ^ s[i]) & mask;
}

// Montgomery multiplication (R = 2^(64 N)) for a prime whose words are
// compile-time constants; elements are fully reduced below p, exactly the
// words the mpint Montgomery code holds. CIOS: the product and the
// reduction are interleaved word by word, the running sum staying below 2p.
template <class P> struct MontField {
    static constexpr size_t N = P::N;
    static constexpr size_t MW = N; // words of the mpint form
    using fe = std::array<u64, N>;

    // r - p when that does not borrow or top is set (r + top 2^(64 N) < 2p).
    static ECCNIST_INLINE void reduce_once(fe &r, u64 top) {
        fe d;
        u64 borrow = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            d[i] = sbb(r[i], P::m[i], borrow);
        cmov_words(r, d, ~ct::mask_from_bit(borrow & (top ^ 1)));
    }

    static ECCNIST_INLINE fe mul(const fe &a, const fe &b) {
        u64 t[N + 2] = {};
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++) {
            u64 c = 0;
#pragma GCC unroll 16
            for (size_t j = 0; j < N; j++) {
                u128 acc = u128(a[j]) * b[i] + t[j] + c;
                t[j] = u64(acc);
                c = u64(acc >> 64);
            }
            u128 acc = u128(t[N]) + c;
            t[N] = u64(acc);
            t[N + 1] = u64(acc >> 64);
            P::reduce_step(t);
        }
        fe r;
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            r[i] = t[i];
        reduce_once(r, t[N]);
        return r;
    }
    static ECCNIST_INLINE fe sqr(const fe &a) { return mul(a, a); }

    static ECCNIST_INLINE fe add(const fe &a, const fe &b) {
        fe r;
        u64 c = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            r[i] = adc(a[i], b[i], c);
        reduce_once(r, c);
        return r;
    }
    static ECCNIST_INLINE fe sub(const fe &a, const fe &b) {
        fe r;
        u64 borrow = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            r[i] = sbb(a[i], b[i], borrow);
        u64 mask = ct::mask_from_bit(borrow), c = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            r[i] = adc(r[i], P::m[i] & mask, c);
        return r;
    }
    static ECCNIST_INLINE u64 is_zero(const fe &a) {
        u64 any = 0;
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            any |= a[i];
        return ct::mask_zero(any);
    }
    static ECCNIST_INLINE void cmov(fe &d, const fe &s, u64 mask) { cmov_words(d, s, mask); }
    static ECCNIST_INLINE fe from_mont(const u64 *w) {
        fe r;
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            r[i] = w[i];
        return r;
    }
    static ECCNIST_INLINE void to_mont(const fe &a, u64 *w) {
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            w[i] = a[i];
    }
    static fe one() { return P::r_mod_p; }
    static constexpr const u64 *pminus2() { return P::pm2; }
};

// One reduction step of CIOS for a general odd prime: t + q p is divisible
// by 2^64 for q = t0 (-p^-1); shift it down a word.
template <class P, size_t N> ECCNIST_INLINE void generic_reduce_step(u64 *t) {
    u64 q = t[0] * P::minv;
    u128 acc = u128(q) * P::m[0] + t[0];
    u64 c = u64(acc >> 64);
    #pragma GCC unroll 16
    for (size_t j = 1; j < N; j++) {
        acc = u128(q) * P::m[j] + t[j] + c;
        t[j - 1] = u64(acc);
        c = u64(acc >> 64);
    }
    acc = u128(t[N]) + c;
    t[N - 1] = u64(acc);
    t[N] = t[N + 1] + u64(acc >> 64);
}

// p = 2^256 - 2^224 + 2^192 + 2^96 - 1 (its additions and subtractions
// come from MontField; the multiplication is P256Field's own).
struct P256Params {
    static constexpr size_t N = 4;
    static constexpr u64 m[4] = {0xffffffffffffffffULL, 0x00000000ffffffffULL, 0,
                                 0xffffffff00000001ULL};
    static constexpr u64 pm2[4] = {0xfffffffffffffffdULL, 0x00000000ffffffffULL, 0,
                                   0xffffffff00000001ULL};
    static constexpr std::array<u64, 4> r_mod_p = {1, 0xffffffff00000000ULL,
                                                   0xffffffffffffffffULL, 0x00000000fffffffeULL};
};

// A 192-bit column accumulator for product scanning.
struct Acc3 {
    u128 lo = 0;
    u64 hi = 0;
    ECCNIST_INLINE void add(u128 x) { hi += __builtin_add_overflow(lo, x, &lo); }
    ECCNIST_INLINE void mac(u64 a, u64 b) { add(u128(a) * b); }
    // The low word, the rest moved down a word.
    ECCNIST_INLINE u64 take() {
        u64 w = u64(lo);
        lo = (lo >> 64) | (u128(hi) << 64);
        hi = 0;
        return w;
    }
};

// P-256: the product column by column, each column also taking the
// reduction terms of the quotient digits before it. p0 = 2^64 - 1 makes
// the digit q_k the column's low word itself, and q_k (p0 + 2^64 p1) =
// q_k 2^96 - q_k cancels that word and adds q_k 2^32 to the next column;
// p2 = 0, and q_k p3 joins column k + 3. The elements are the mpint
// Montgomery form's words (R = 2^256), fully reduced.
struct P256Field {
    static constexpr size_t N = 4;
    static constexpr size_t MW = 4;
    using fe = std::array<u64, 4>;
    static constexpr u64 P3 = 0xffffffff00000001ULL;

    // col(k, acc) adds column k's products to acc.
    template <class Col> static ECCNIST_INLINE fe montgomery(Col col) {
        Acc3 acc;
        u64 q[4];
        fe r;
#pragma GCC unroll 8
        for (size_t k = 0; k < 8; k++) {
            col(k, acc);
            if (k >= 1 && k - 1 < 4)
                acc.add(u128(q[k - 1]) << 32);
            if (k >= 3 && k - 3 < 4)
                acc.add(u128(q[k - 3]) * P3);
            if (k < 4) {
                q[k] = acc.take();
            } else {
                r[k - 4] = acc.take();
            }
        }
        MontField<P256Params>::reduce_once(r, u64(acc.lo));
        return r;
    }

    static ECCNIST_INLINE fe mul(const fe &a, const fe &b) {
        return montgomery([&](size_t k, Acc3 &acc) {
#pragma GCC unroll 4
            for (size_t i = (k < 4 ? 0 : k - 3); i <= (k < 4 ? k : 3); i++)
                acc.mac(a[i], b[k - i]);
        });
    }
    // The square in full first: the six cross products once, doubled by
    // a shift, the four squares added in one carry chain; then four
    // reduction steps (the digit is the low word, as above), each adding
    // q 2^32 at the next word and q p3 three words up, its carry passed up.
    static ECCNIST_INLINE fe sqr(const fe &a) {
        u64 t[8];
        u128 m = u128(a[0]) * a[1];
        t[1] = u64(m);
        m = u128(a[0]) * a[2] + u64(m >> 64);
        t[2] = u64(m);
        m = u128(a[0]) * a[3] + u64(m >> 64);
        t[3] = u64(m);
        t[4] = u64(m >> 64);
        m = u128(a[1]) * a[2] + t[3];
        t[3] = u64(m);
        m = u128(a[1]) * a[3] + t[4] + u64(m >> 64);
        t[4] = u64(m);
        t[5] = u64(m >> 64);
        m = u128(a[2]) * a[3] + t[5];
        t[5] = u64(m);
        t[6] = u64(m >> 64);
        t[7] = t[6] >> 63;
#pragma GCC unroll 8
        for (size_t i = 6; i > 1; i--)
            t[i] = (t[i] << 1) | (t[i - 1] >> 63);
        t[1] <<= 1;
        u64 c = 0;
        u128 d = u128(a[0]) * a[0];
        t[0] = u64(d);
        t[1] = adc(t[1], u64(d >> 64), c);
#pragma GCC unroll 4
        for (size_t i = 1; i < 4; i++) {
            d = u128(a[i]) * a[i];
            t[2 * i] = adc(t[2 * i], u64(d), c);
            t[2 * i + 1] = adc(t[2 * i + 1], u64(d >> 64), c);
        }
        u64 top = 0;
#pragma GCC unroll 4
        for (size_t k = 0; k < 4; k++) {
            const u64 q = t[k];
            const u128 pq = u128(q) * P3;
            c = 0;
            t[k + 1] = adc(t[k + 1], q << 32, c);
            t[k + 2] = adc(t[k + 2], q >> 32, c);
            t[k + 3] = adc(t[k + 3], u64(pq), c);
            t[k + 4] = adc(t[k + 4], u64(pq >> 64), c);
#pragma GCC unroll 4
            for (size_t j = k + 5; j < 8; j++)
                t[j] = adc(t[j], 0, c);
            top += c;
        }
        fe r{t[4], t[5], t[6], t[7]};
        MontField<P256Params>::reduce_once(r, top);
        return r;
    }
    // c a for a small c (2..8): the product's top word t folds back as
    // t (2^256 - p) < 2^227, so one conditional subtraction reduces it.
    static ECCNIST_INLINE fe mul_small(const fe &a, u64 c) {
        fe r;
        u128 acc = 0;
#pragma GCC unroll 4
        for (size_t i = 0; i < 4; i++) {
            acc += u128(a[i]) * c;
            r[i] = u64(acc);
            acc >>= 64;
        }
        const u64 t = u64(acc);
        u128 f = 0; // t (2^256 - p), word by word
        u64 carry = 0;
#pragma GCC unroll 4
        for (size_t i = 0; i < 4; i++) {
            f += u128(t) * P256Params::r_mod_p[i];
            r[i] = adc(r[i], u64(f), carry);
            f >>= 64;
        }
        MontField<P256Params>::reduce_once(r, carry);
        return r;
    }
    static ECCNIST_INLINE fe add(const fe &a, const fe &b) { return MontField<P256Params>::add(a, b); }
    static ECCNIST_INLINE fe sub(const fe &a, const fe &b) { return MontField<P256Params>::sub(a, b); }
    static ECCNIST_INLINE u64 is_zero(const fe &a) { return MontField<P256Params>::is_zero(a); }
    static ECCNIST_INLINE void cmov(fe &d, const fe &s, u64 mask) { cmov_words(d, s, mask); }
    static fe from_mont(const u64 *w) { return fe{w[0], w[1], w[2], w[3]}; }
    static void to_mont(const fe &a, u64 *w) {
        for (size_t i = 0; i < 4; i++)
            w[i] = a[i];
    }
    static fe one() { return P256Params::r_mod_p; }
    static constexpr const u64 *pminus2() { return P256Params::pm2; }
};

// p = 2^384 - 2^128 - 2^96 + 2^32 - 1.
struct P384Params {
    static constexpr size_t N = 6;
    static constexpr u64 m[6] = {0x00000000ffffffffULL, 0xffffffff00000000ULL,
                                 0xfffffffffffffffeULL, 0xffffffffffffffffULL,
                                 0xffffffffffffffffULL, 0xffffffffffffffffULL};
    static constexpr u64 pm2[6] = {0x00000000fffffffdULL, 0xffffffff00000000ULL,
                                   0xfffffffffffffffeULL, 0xffffffffffffffffULL,
                                   0xffffffffffffffffULL, 0xffffffffffffffffULL};
    // -p^-1 mod 2^64
    static constexpr u64 minv = 0x0000000100000001ULL;
    static constexpr std::array<u64, 6> r_mod_p = {0xffffffff00000001ULL, 0x00000000ffffffffULL,
                                                   1, 0, 0, 0};
    static ECCNIST_INLINE void reduce_step(u64 *t) { generic_reduce_step<P384Params, 6>(t); }
};
using P384Field = MontField<P384Params>;

// p = 2^521 - 1 on nine limbs of 58 bits (the top one 57 for a reduced
// value): 2^522 = 2 mod p, so the upper half of a product folds back
// doubled, and 2^521 = 1 folds the top limb's overflow into limb 0.
// Elements are loosely reduced: limbs below 2^59, the value below 2^522.
struct P521Field {
    static constexpr size_t N = 9;
    static constexpr size_t MW = 9;
    using fe = std::array<u64, 9>;
    static constexpr u64 M58 = (u64(1) << 58) - 1, M57 = (u64(1) << 57) - 1;

    static ECCNIST_INLINE void carry(fe &r) {
        #pragma GCC unroll 16
        for (size_t i = 0; i < 8; i++) {
            r[i + 1] += r[i] >> 58;
            r[i] &= M58;
        }
        r[0] += r[8] >> 57;
        r[8] &= M57;
        r[1] += r[0] >> 58;
        r[0] &= M58;
    }

    static ECCNIST_INLINE fe mul(const fe &a, const fe &b) {
        // Twice the upper limbs of b, so column k gathers a_i b_j for
        // i + j = k and 2 a_i b_j for i + j = k + 9 in one pass.
        fe b2;
        #pragma GCC unroll 16
        for (size_t i = 0; i < 9; i++)
            b2[i] = b[i] << 1;
        u128 c[9];
        #pragma GCC unroll 16
        for (size_t k = 0; k < 9; k++) {
            u128 s = 0;
            #pragma GCC unroll 16
            for (size_t i = 0; i <= k; i++)
                s += u128(a[i]) * b[k - i];
            #pragma GCC unroll 16
            for (size_t i = k + 1; i < 9; i++)
                s += u128(a[i]) * b2[k + 9 - i];
            c[k] = s;
        }
        fe r;
        #pragma GCC unroll 16
        for (size_t k = 0; k < 8; k++) {
            r[k] = u64(c[k]) & M58;
            c[k + 1] += c[k] >> 58;
        }
        r[8] = u64(c[8]) & M57;
        u128 top = c[8] >> 57;
        u128 t0 = u128(r[0]) + top;
        r[0] = u64(t0) & M58;
        r[1] += u64(t0 >> 58);
        return r;
    }
    static ECCNIST_INLINE fe sqr(const fe &a) { return mul(a, a); }
    static ECCNIST_INLINE fe add(const fe &a, const fe &b) {
        fe r;
        #pragma GCC unroll 16
        for (size_t i = 0; i < 9; i++)
            r[i] = a[i] + b[i];
        carry(r);
        return r;
    }
    // a - b + 4p, limb by limb (4p's limbs exceed any loose limb of b).
    static ECCNIST_INLINE fe sub(const fe &a, const fe &b) {
        fe r;
        #pragma GCC unroll 16
        for (size_t i = 0; i < 8; i++)
            r[i] = a[i] + (M58 << 2) - b[i];
        r[8] = a[8] + (M57 << 2) - b[8];
        carry(r);
        return r;
    }
    // The value below p, from a carried one below 2^521 + 2^59.
    static ECCNIST_INLINE fe canonical(const fe &a) {
        fe r = a;
        carry(r);
        carry(r);
        // r < 2^521 + small: subtract p when r + 1 reaches 2^521.
        fe s = r;
        s[0] += 1;
        #pragma GCC unroll 16
        for (size_t i = 0; i < 8; i++) {
            s[i + 1] += s[i] >> 58;
            s[i] &= M58;
        }
        u64 ge = ct::mask_from_bit(s[8] >> 57);
        s[8] &= M57;
        cmov(r, s, ge);
        return r;
    }
    static ECCNIST_INLINE u64 is_zero(const fe &a) {
        fe r = canonical(a);
        u64 any = 0;
        #pragma GCC unroll 16
        for (size_t i = 0; i < 9; i++)
            any |= r[i];
        return ct::mask_zero(any);
    }
    static ECCNIST_INLINE void cmov(fe &d, const fe &s, u64 mask) { cmov_words(d, s, mask); }

    static fe from_words(const u64 *w) {
        fe r;
        #pragma GCC unroll 16
        for (size_t i = 0; i < 9; i++) {
            size_t bit = 58 * i, wi = bit / 64, sh = bit % 64;
            u64 v = w[wi] >> sh;
            if (sh > 6 && wi + 1 < 9)
                v |= w[wi + 1] << (64 - sh);
            r[i] = v & M58;
        }
        return r;
    }
    static void to_words(const fe &a, u64 *w) {
        fe r = canonical(a);
        #pragma GCC unroll 16
        for (size_t i = 0; i < 9; i++)
            w[i] = 0;
        #pragma GCC unroll 16
        for (size_t i = 0; i < 9; i++) {
            size_t bit = 58 * i, wi = bit / 64, sh = bit % 64;
            w[wi] |= r[i] << sh;
            if (sh > 6 && wi + 1 < 9)
                w[wi + 1] |= r[i] >> (64 - sh);
        }
    }
    // The mpint form is x 2^576 = x 2^55 mod p: multiply by 2^-55 = 2^466
    // (limb 8 holds 2^(466 - 464)) coming in, by 2^55 going out.
    static fe from_mont(const u64 *w) {
        fe k{};
        k[8] = 4;
        return mul(from_words(w), k);
    }
    static void to_mont(const fe &a, u64 *w) {
        fe k{};
        k[0] = u64(1) << 55;
        to_words(mul(a, k), w);
    }
    static fe one() {
        fe r{};
        r[0] = 1;
        return r;
    }
    static const u64 *pminus2() {
        static const u64 e[9] = {0xfffffffffffffffdULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL,
                                 ~0ULL, ~0ULL, ~0ULL, 0x1ff};
        return e;
    }
};

} // namespace eccnist
