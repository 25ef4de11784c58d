// Scalar multiplication on the NIST curves over their dedicated fields
// (ecc_nist_field.h).
//
// Why the incomplete addition formulas never meet equal or opposite
// inputs: the scalar k is reduced below the group order n, P has order n,
// and k's c-bit windows d_w are unsigned (c = 4, and 5 for the base point
// of P-256 and P-384).
// - Base point, windows from the bottom: before window w the sum is
//   L G with L = k mod 2^(c w), and it is added to d_w 2^(c w) G. Equal or
//   opposite points would need d_w 2^(c w) - L or d_w 2^(c w) + L to be a
//   multiple of n. Both are positive and at most k mod 2^(c (w + 1)) + 2^(c w)
//   resp. k mod 2^(c (w+1)) <= k < n; the first is below n too, since
//   d_w 2^(c w) - L = n would make k >= d_w 2^(c w) >= n.
// - Base point of P-256 and P-384, signed 5-bit windows from the bottom
//   (digits in -16..16): before window w the sum is L G with
//   L = (k mod 2^(5 w)) - b 2^(5 w), b the bit below the window, so
//   |L| < 2^(5 w) <= |d_w| 2^(5 w): L -+ d_w 2^(5 w) is never 0 and below
//   17 2^(5 w) < n up to the top window. There (P-256: d in 0..2 at bit
//   255; P-384: d <= 16 at bit 380) L = -d 2^(5 w) means k = 0, and
//   L = d 2^(5 w) means k = d 2^(5 w + 1) mod n, which has a different top
//   digit (or a smaller k) in every case.
// - Any point, windows from the top: the sum 16 t P (t the bits above the
//   window, nonzero once the sum is no longer the identity) meets d_w P
//   only if 16 t = +-d_w (mod n), and 0 < 16 t - d_w < 16 t + d_w <= k < n.
// - Any point on P-256 and P-384, signed 5-bit windows from the top
//   (digits d_w in -16..16, the top one nonnegative): the sum is t P with
//   t = 32 t' + d (the windows above), t >= 1 once it is not the identity,
//   and it meets d_w P only if 32 t = +-d_w (mod n). Both 32 t +- d_w are
//   positive; above the last window they are at most k / 32 + 48 < n; in
//   the last one 32 t + d_0 = k < n, and 32 t - d_0 = k - 2 d_0 = n only
//   for k = n - 2 j with d_0 = -j, which needs j = n mod 32 in 1..16: 17
//   for P-256 and 19 for P-384 (P-521's 9 keeps unsigned windows).
// The identity as the running sum (before the first nonzero window) and a
// zero window are handled by masks kept beside the point.
#include "crypto/ecc_nist.h"

#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <mutex>
#include <vector>

#include "crypto/ecc_internal.h"
#include "crypto/ecc_nist_field.h"
#include "crypto/ecc_nist_inverse.h"
#include "crypto/ecc_wnaf.h"
#include "runtime/memory.h"

namespace eccnist {

enum Kind { NONE, NIST256, NIST384, NIST521 };

// Montgomery arithmetic modulo the group order n (a runtime modulus of N
// words), product scanning as the P-256 field: for the ECDSA equations.
template <size_t N> struct OrderField {
    using fe = std::array<u64, N>;
    fe m{}, r2{}, one{}, e{}; // n, R^2 mod n, R mod n, n - 2
    u64 minv = 0;             // -n^-1 mod 2^64
    safegcd::Modulus sg{};    // n for the 256-bit inversion

    void init(const mpint *order) {
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            m[i] = i < order->nw ? order->w[i] : 0;
        u64 inv = m[0];
        for (int i = 0; i < 5; i++)
            inv *= 2 - m[0] * inv;
        minv = 0 - inv;
        mpint_ptr R(mp_power_2(64 * N));
        mpint_ptr Rm(mp_mod(R.get(), order));
        mpint_ptr R2(mp_modmul(Rm.get(), Rm.get(), order));
        mpint_ptr two(mp_from_integer(2));
        mpint_ptr nm2(mp_sub(order, two.get()));
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; i++) {
            one[i] = i < Rm->nw ? Rm->w[i] : 0;
            r2[i] = i < R2->nw ? R2->w[i] : 0;
            e[i] = i < nm2->nw ? nm2->w[i] : 0;
        }
        if constexpr (N == 4)
            sg = safegcd::make_modulus(m.data());
    }
    ECCNIST_INLINE void reduce_once(fe &r, u64 top) const {
        fe d;
        u64 borrow = 0;
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            d[i] = sbb(r[i], m[i], borrow);
        cmov_words(r, d, ~ct::mask_from_bit(borrow & (top ^ 1)));
    }
    // Montgomery reduction by columns; col(k, acc) adds column k's products.
    template <class Col> ECCNIST_INLINE fe montgomery(Col col) const {
        Acc3 acc;
        u64 q[N];
        fe r;
#pragma GCC unroll 16
        for (size_t k = 0; k < 2 * N - 1; k++) {
            col(k, acc);
#pragma GCC unroll 16
            for (size_t j = (k < N ? 0 : k - N + 1); j < (k < N ? k : N); j++)
                acc.mac(q[j], m[k - j]);
            if (k < N) {
                q[k] = u64(acc.lo) * minv;
                acc.mac(q[k], m[0]);
                acc.take();
            } else {
                r[k - N] = acc.take();
            }
        }
        r[N - 1] = acc.take();
        reduce_once(r, u64(acc.lo));
        return r;
    }
    // a b R^-1 mod n for a b < n R.
    ECCNIST_INLINE fe mul(const fe &a, const fe &b) const {
        return montgomery([&](size_t k, Acc3 &acc) {
#pragma GCC unroll 16
            for (size_t i = (k < N ? 0 : k - N + 1); i <= (k < N ? k : N - 1); i++)
                acc.mac(a[i], b[k - i]);
        });
    }
    ECCNIST_INLINE fe sqr(const fe &a) const {
        return montgomery([&](size_t k, Acc3 &acc) {
            Acc3 cross;
#pragma GCC unroll 16
            for (size_t i = (k < N ? 0 : k - N + 1); 2 * i < k; i++)
                cross.mac(a[i], a[k - i]);
            acc.add(cross.lo);
            acc.add(cross.lo);
            acc.hi += 2 * cross.hi;
            if (k % 2 == 0)
                acc.mac(a[k / 2], a[k / 2]);
        });
    }
    ECCNIST_INLINE fe add(const fe &a, const fe &b) const {
        fe r;
        u64 c = 0;
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            r[i] = adc(a[i], b[i], c);
        reduce_once(r, c);
        return r;
    }
    // x R for any x below R.
    fe to_mont(const mpint *x) const {
        fe v;
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            v[i] = i < x->nw ? x->w[i] : 0;
        return mul(v, r2);
    }
    mpint *from_mont(const fe &x) const {
        fe unit{};
        unit[0] = 1;
        fe v = mul(x, unit);
        mpint *r = mp_make_sized(N);
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            r->w[i] = v[i];
        return r;
    }
    // x^-1 R for a plain x below R: for a 256-bit order (above 2^255) by
    // safegcd, otherwise by the power below.
    fe invert_to_mont(const mpint *x) const {
        if constexpr (N == 4) {
            fe v, inv;
            for (size_t i = 0; i < N; i++)
                v[i] = i < x->nw ? x->w[i] : 0;
            safegcd::invert(v.data(), inv.data(), sg);
            fe r = mul(inv, r2);
            smemclr(&v, sizeof(v));
            smemclr(&inv, sizeof(inv));
            return r;
        } else {
            return invert(to_mont(x));
        }
    }
    // x^-1 (x in Montgomery form): x^(n-2) by sliding 5-bit windows over
    // the public exponent (the branches and indices follow it alone).
    fe invert(const fe &x) const {
        fe odd[16]; // x^(2 i + 1)
        odd[0] = x;
        fe x2 = sqr(x);
        for (size_t i = 1; i < 16; i++)
            odd[i] = mul(odd[i - 1], x2);
        auto bit = [&](size_t b) { return unsigned(e[b / 64] >> (b % 64)) & 1; };
        size_t b = 64 * N;
        while (b > 0 && !bit(b - 1))
            b--;
        fe r = one;
        bool started = false;
        while (b > 0) {
            if (!bit(b - 1)) {
                r = sqr(r);
                b--;
                continue;
            }
            // The longest window of at most 5 bits from b - 1 down that
            // ends in a one.
            size_t len = b < 5 ? b : 5;
            while (!bit(b - len))
                len--;
            unsigned v = 0;
            for (size_t i = 0; i < len; i++)
                v = (v << 1) | bit(b - 1 - i);
            if (started)
                for (size_t i = 0; i < len; i++)
                    r = sqr(r);
            r = started ? mul(r, odd[v / 2]) : odd[v / 2];
            started = true;
            b -= len;
        }
        smemclr(odd, sizeof(odd));
        smemclr(&x2, sizeof(x2));
        return r;
    }
};

struct CurveTables {
    std::once_flag kind_once, table_once, order_once, odd_once;
    Kind kind = NONE;
    std::vector<u64> words; // the base point's affine multiples
    std::vector<u64> odd;   // G, 3G, ..., 127G, affine (signature checks)
    OrderField<4> n4;
    OrderField<6> n6;
    OrderField<9> n9;
};

CurveTables *curve_tables_new() { return new CurveTables; }

void curve_tables_free(CurveTables *t) {
    if (!t)
        return;
    if (!t->words.empty())
        smemclr(t->words.data(), t->words.size() * sizeof(u64));
    delete t;
}

namespace {

std::atomic<bool> enabled{true};

template <class F> struct Jac {
    typename F::fe X, Y, Z;
};
template <class F> struct Aff {
    typename F::fe x, y;
};

template <class F> inline typename F::fe twice(const typename F::fe &a) { return F::add(a, a); }
// c a for c = 3, 4, 8: in one step where the field has one.
template <class F, unsigned c> inline typename F::fe times(const typename F::fe &a) {
    if constexpr (requires { F::mul_small(a, u64(c)); }) {
        return F::mul_small(a, c);
    } else if constexpr (c == 3) {
        return F::add(twice<F>(a), a);
    } else if constexpr (c == 4) {
        return twice<F>(twice<F>(a));
    } else {
        static_assert(c == 8);
        return twice<F>(twice<F>(twice<F>(a)));
    }
}

// 2P for a = -3 (Bernstein-Lange dbl-2001-b, 3M + 5S); Z = 0 stays 0.
template <class F> __attribute__((noinline)) Jac<F> dbl(const Jac<F> &P) {
    auto delta = F::sqr(P.Z), gamma = F::sqr(P.Y);
    auto beta = F::mul(P.X, gamma);
    auto t = F::mul(F::sub(P.X, delta), F::add(P.X, delta));
    auto alpha = times<F, 3>(t);
    auto beta4 = times<F, 4>(beta);
    Jac<F> R;
    R.X = F::sub(F::sqr(alpha), twice<F>(beta4));
    R.Z = F::sub(F::sub(F::sqr(F::add(P.Y, P.Z)), gamma), delta);
    auto g8 = times<F, 8>(F::sqr(gamma));
    R.Y = F::sub(F::mul(alpha, F::sub(beta4, R.X)), g8);
    return R;
}

// The end of madd-2007-bl, from Z1^2, H = U2 - X1 and r = 2 (S2 - Y1).
template <class F>
inline Jac<F> madd_finish(const Jac<F> &P, const typename F::fe &Z1Z1, const typename F::fe &H,
                          const typename F::fe &r) {
    auto HH = F::sqr(H);
    auto I = twice<F>(twice<F>(HH));
    auto J = F::mul(H, I);
    auto V = F::mul(P.X, I);
    Jac<F> R;
    R.X = F::sub(F::sub(F::sqr(r), J), twice<F>(V));
    R.Y = F::sub(F::mul(r, F::sub(V, R.X)), twice<F>(F::mul(P.Y, J)));
    R.Z = F::sub(F::sub(F::sqr(F::add(P.Z, H)), Z1Z1), HH);
    return R;
}

// P + Q for an affine Q (madd-2007-bl, 7M + 4S); neither the identity,
// P != +-Q.
template <class F> __attribute__((noinline)) Jac<F> madd(const Jac<F> &P, const Aff<F> &Q) {
    auto Z1Z1 = F::sqr(P.Z);
    auto U2 = F::mul(Q.x, Z1Z1);
    auto S2 = F::mul(Q.y, F::mul(P.Z, Z1Z1));
    return madd_finish(P, Z1Z1, F::sub(U2, P.X), twice<F>(F::sub(S2, P.Y)));
}

// P + Q (add-2007-bl, 11M + 5S), under the same conditions.
template <class F> __attribute__((noinline)) Jac<F> add(const Jac<F> &P, const Jac<F> &Q) {
    auto Z1Z1 = F::sqr(P.Z), Z2Z2 = F::sqr(Q.Z);
    auto U1 = F::mul(P.X, Z2Z2), U2 = F::mul(Q.X, Z1Z1);
    auto S1 = F::mul(P.Y, F::mul(Q.Z, Z2Z2)), S2 = F::mul(Q.Y, F::mul(P.Z, Z1Z1));
    auto H = F::sub(U2, U1);
    auto I = F::sqr(twice<F>(H));
    auto J = F::mul(H, I);
    auto r = twice<F>(F::sub(S2, S1));
    auto V = F::mul(U1, I);
    Jac<F> R;
    R.X = F::sub(F::sub(F::sqr(r), J), twice<F>(V));
    R.Y = F::sub(F::mul(r, F::sub(V, R.X)), twice<F>(F::mul(S1, J)));
    R.Z = F::mul(F::sub(F::sub(F::sqr(F::add(P.Z, Q.Z)), Z1Z1), Z2Z2), H);
    return R;
}

template <class F> void cmov(Jac<F> &d, const Jac<F> &s, u64 mask) {
    F::cmov(d.X, s.X, mask);
    F::cmov(d.Y, s.Y, mask);
    F::cmov(d.Z, s.Z, mask);
}

// x^(p-2) = x^-1 (0 for 0): fixed 4-bit windows over the public exponent.
template <class F> typename F::fe invert(const typename F::fe &x) {
    using fe = typename F::fe;
    fe t[16];
    t[0] = F::one();
    t[1] = x;
    for (size_t i = 2; i < 16; i++)
        t[i] = F::mul(t[i - 1], x);
    const u64 *e = F::pminus2();
    size_t w = 16 * F::MW;
    while (w > 0 && ((e[(w - 1) / 16] >> (4 * ((w - 1) % 16))) & 15) == 0)
        w--; // leading zero windows of the public exponent
    fe r = F::one();
    bool first = true;
    while (w-- > 0) {
        if (!first)
            for (int k = 0; k < 4; k++)
                r = F::sqr(r);
        first = false;
        r = F::mul(r, t[(e[w / 16] >> (4 * (w % 16))) & 15]);
    }
    return r;
}

// P-256: p - 2 = 2^256 - 2^224 + 2^192 + 2^96 - 3, by runs of ones
// (x_k = x^(2^k - 1)): 255 squarings and 13 multiplications.
template <> P256Field::fe invert<P256Field>(const P256Field::fe &x) {
    using F = P256Field;
    auto sqrn = [](F::fe a, int n) {
        for (int i = 0; i < n; i++)
            a = F::sqr(a);
        return a;
    };
    F::fe x2 = F::mul(F::sqr(x), x);
    F::fe x3 = F::mul(F::sqr(x2), x);
    F::fe x6 = F::mul(sqrn(x3, 3), x3);
    F::fe x12 = F::mul(sqrn(x6, 6), x6);
    F::fe x15 = F::mul(sqrn(x12, 3), x3);
    F::fe x30 = F::mul(sqrn(x15, 15), x15);
    F::fe x32 = F::mul(sqrn(x30, 2), x2);
    F::fe r = F::mul(sqrn(x32, 32), x);   // ffffffff 00000001
    r = sqrn(r, 96);                       // three zero words
    r = F::mul(sqrn(r, 32), x32);          // ffffffff
    r = F::mul(sqrn(r, 32), x32);          // ffffffff
    r = F::mul(sqrn(r, 30), x30);          // 30 ones ...
    return F::mul(sqrn(r, 2), x);          // ... then 01
}

template <class F> typename F::fe load(const mpint *x) {
    u64 w[F::MW];
    for (size_t i = 0; i < F::MW; i++)
        w[i] = i < x->nw ? x->w[i] : 0;
    return F::from_mont(w);
}

template <class F> void store(mpint *dest, const typename F::fe &a) {
    u64 w[F::MW];
    F::to_mont(a, w);
    for (size_t i = 0; i < dest->nw; i++)
        dest->w[i] = i < F::MW ? w[i] : 0;
}

// The scalar reduced below the order, as words: one conditional
// subtraction when it is no wider than the order, a division otherwise.
template <class F> struct Scalar {
    u64 w[F::MW] = {};
    size_t windows = 0, obits = 0;
    Scalar(const mpint *k, const mpint *order) {
        obits = mp_get_nbits(order);
        windows = (obits + 3) / 4;
        mpint_ptr r;
        if (mp_max_bits(k) <= obits) {
            r.reset(mp_make_sized(order->nw));
            mp_copy_into(r.get(), k);
            mp_cond_sub_into(r.get(), r.get(), order, mp_cmp_hs(r.get(), order));
        } else {
            r.reset(mp_mod(k, order));
        }
        for (size_t i = 0; i < F::MW; i++)
            w[i] = i < r->nw ? r->w[i] : 0;
    }
    ~Scalar() { smemclr(w, sizeof(w)); }
    u64 window(size_t i) const { return (w[i / 16] >> (4 * (i % 16))) & 15; }
    // Window i of the signed (Booth) recoding in c-bit windows: bits
    // c i - 1 .. c i + c - 1 read as a digit in -2^(c-1) .. 2^(c-1), given
    // as its magnitude and a sign mask, without a branch on the bits.
    void booth(size_t i, unsigned c, u64 &mag, u64 &neg) const {
        u64 in = i == 0 ? (window_bits(0, c) << 1) : bits_at(c * i - 1, c + 1);
        u64 s = ct::mask_from_bit(in >> c);
        u64 d = ((u64(2) << c) - in - 1) & s;
        d |= in & ~s;
        mag = (d >> 1) + (d & 1);
        neg = s;
    }
    u64 bits_at(size_t bit, unsigned c) const {
        size_t j = bit / 64, sh = bit % 64;
        u128 two = j < F::MW ? w[j] : 0;
        if (j + 1 < F::MW)
            two |= u128(w[j + 1]) << 64;
        return u64(two >> sh) & ((u64(1) << c) - 1);
    }
    // The c-bit window at bit c i (c <= 8; the positions are public).
    u64 window_bits(size_t i, unsigned c) const {
        size_t bit = c * i, j = bit / 64, sh = bit % 64;
        u128 two = w[j];
        if (j + 1 < F::MW)
            two |= u128(w[j + 1]) << 64;
        return u64(two >> sh) & ((u64(1) << c) - 1);
    }
};

// Entry d (1..size) of a table by a scan of all of it; zeros for 0. The
// entries are plain words (points of word arrays), masked and merged as
// one run of words, which the compiler does in vector registers.
template <class T> T lookup(const T *table, u64 d, u64 size = 15) {
    static_assert(sizeof(T) % sizeof(u64) == 0 && std::is_trivially_copyable_v<T>);
    constexpr size_t W = sizeof(T) / sizeof(u64);
    u64 acc[W] = {};
    for (u64 i = 1; i <= size; i++) {
        const u64 mask = ct::mask_zero(i ^ d);
        const u64 *s = reinterpret_cast<const u64 *>(&table[i - 1]);
#pragma GCC unroll 16
        for (size_t j = 0; j < W; j++)
            acc[j] |= s[j] & mask;
    }
    T r;
    std::memcpy(&r, acc, sizeof(r));
    smemclr(acc, sizeof(acc));
    return r;
}

// The base point table's window width: wider where the table stays small.
template <class F> constexpr unsigned base_window() { return F::N * 64 <= 384 ? 5 : 4; }

// Signed windows for any point where the last addition provably never
// doubles (see the top of this file): not P-521, whose order makes
// k = n - 18 add -9 P to -9 P in the last window.
template <class F> constexpr bool booth_windows() { return F::N * 64 <= 384; }

// The affine multiples j 2^(c w) G (j = 1 .. 2^c - 1) for every window w:
// built in Jacobian form, then made affine with one inversion
// (Montgomery's trick).
// The base point table's entries per window: 1..16 for signed windows,
// 1..2^c - 1 otherwise; and the windows a scalar below the order needs.
template <class F> constexpr size_t base_per() {
    return booth_windows<F>() ? 16 : (size_t(1) << base_window<F>()) - 1;
}
template <class F> size_t base_windows(size_t obits) {
    constexpr unsigned c = base_window<F>();
    return (obits + (booth_windows<F>() ? c : c - 1)) / c;
}

template <class F> void build_table(CurveTables *t, const WeierstrassPoint *G, size_t windows) {
    constexpr size_t per = base_per<F>();
    std::vector<Jac<F>> pts(per * windows);
    Jac<F> base{load<F>(G->X.get()), load<F>(G->Y.get()), load<F>(G->Z.get())};
    for (size_t w = 0; w < windows; w++) {
        Jac<F> *row = &pts[per * w];
        row[0] = base;
        row[1] = dbl(base);
        for (size_t j = 2; j < per; j++)
            row[j] = add(row[j - 1], base);
        base = dbl(row[(size_t(1) << (base_window<F>() - 1)) - 1]); // 2^c base
    }
    std::vector<typename F::fe> prefix(pts.size());
    typename F::fe acc = F::one();
    for (size_t i = 0; i < pts.size(); i++) {
        prefix[i] = acc;
        acc = F::mul(acc, pts[i].Z);
    }
    typename F::fe inv = invert<F>(acc);
    static_assert(sizeof(Aff<F>) % sizeof(u64) == 0);
    t->words.assign(pts.size() * sizeof(Aff<F>) / sizeof(u64), 0);
    Aff<F> *out = reinterpret_cast<Aff<F> *>(t->words.data());
    for (size_t i = pts.size(); i-- > 0;) {
        typename F::fe zi = F::mul(inv, prefix[i]);
        inv = F::mul(inv, pts[i].Z);
        typename F::fe zi2 = F::sqr(zi);
        out[i].x = F::mul(pts[i].X, zi2);
        out[i].y = F::mul(pts[i].Y, F::mul(zi2, zi));
    }
}

// One window's step: acc + S where the window's entry is Q and the sum is
// S, taking Q alone while acc is still the identity and keeping acc when
// the window's digit d is zero, all by masks.
template <class F>
inline void take_window(Jac<F> &acc, u64 &acc_id, Jac<F> S, const Jac<F> &Q, u64 d) {
    cmov(S, Q, acc_id);
    u64 dz = ct::mask_zero(d);
    cmov(S, acc, dz);
    acc = S;
    acc_id &= dz;
}

template <class F>
WeierstrassPoint *multiply_with(const WeierstrassPoint *P, const mpint *n, CurveTables *t) {
    WeierstrassCurve *wc = P->wc;
    const Scalar<F> k(n, wc->order);
    const typename F::fe one = F::one();
    Jac<F> acc{one, one, typename F::fe{}};
    u64 acc_id = ~u64(0);
    if (P == wc->G) {
        constexpr unsigned c = base_window<F>();
        constexpr size_t per = base_per<F>();
        const size_t windows = base_windows<F>(k.obits);
        std::call_once(t->table_once, [&] { build_table<F>(t, P, windows); });
        const Aff<F> *rows = reinterpret_cast<const Aff<F> *>(t->words.data());
        for (size_t w = 0; w < windows; w++) {
            u64 d, neg = 0;
            if constexpr (booth_windows<F>())
                k.booth(w, c, d, neg);
            else
                d = k.window_bits(w, c);
            Aff<F> T = lookup(rows + per * w, d, per);
            F::cmov(T.y, F::sub(typename F::fe{}, T.y), neg);
            take_window(acc, acc_id, madd(acc, T), Jac<F>{T.x, T.y, one}, d);
        }
    } else if constexpr (booth_windows<F>()) {
        // Signed 5-bit windows from the top over P, 2P, ..., 16P; a digit's
        // sign negates the entry's Y.
        Jac<F> T[16];
        T[0] = Jac<F>{load<F>(P->X.get()), load<F>(P->Y.get()), load<F>(P->Z.get())};
        for (size_t j = 1; j < 16; j++)
            T[j] = j % 2 ? dbl(T[j / 2]) : add(T[j - 1], T[0]);
        const size_t windows = (k.obits + 1 + 4) / 5;
        for (size_t w = windows; w-- > 0;) {
            if (w + 1 < windows)
                for (int i = 0; i < 5; i++)
                    acc = dbl(acc);
            u64 d, neg;
            k.booth(w, 5, d, neg);
            Jac<F> Q = lookup(T, d, 16);
            F::cmov(Q.Y, F::sub(typename F::fe{}, Q.Y), neg);
            take_window(acc, acc_id, add(acc, Q), Q, d);
        }
        acc_id |= F::is_zero(T[0].Z);
        smemclr(T, sizeof(T));
    } else {
        Jac<F> T[15];
        T[0] = Jac<F>{load<F>(P->X.get()), load<F>(P->Y.get()), load<F>(P->Z.get())};
        T[1] = dbl(T[0]);
        for (size_t j = 2; j < 15; j++)
            T[j] = add(T[j - 1], T[0]);
        for (size_t w = k.windows; w-- > 0;) {
            if (w + 1 < k.windows)
                for (int i = 0; i < 4; i++)
                    acc = dbl(acc);
            u64 d = k.window(w);
            Jac<F> Q = lookup(T, d);
            take_window(acc, acc_id, add(acc, Q), Q, d);
        }
        acc_id |= F::is_zero(T[0].Z);
        smemclr(T, sizeof(T));
    }
    // Every identity this returns is all zero, as the general code's.
    cmov(acc, Jac<F>{}, acc_id);
    WeierstrassPoint *out = ecc_weierstrass_point_new_identity(wc);
    store<F>(out->X.get(), acc.X);
    store<F>(out->Y.get(), acc.Y);
    store<F>(out->Z.get(), acc.Z);
    smemclr(&acc, sizeof(acc));
    return out;
}

// n P for public n and P (signature verification): width-5 NAF digits
// over the odd multiples P, 3P, ..., 15P, with branches on the data and
// the special cases of the addition met explicitly.
template <class F> bool is_id(const Jac<F> &P) { return F::is_zero(P.Z) != 0; }

template <class F> Jac<F> add_any(const Jac<F> &P, const Jac<F> &Q) {
    if (is_id(P))
        return Q;
    if (is_id(Q))
        return P;
    auto Z1Z1 = F::sqr(P.Z), Z2Z2 = F::sqr(Q.Z);
    auto U1 = F::mul(P.X, Z2Z2), U2 = F::mul(Q.X, Z1Z1);
    auto S1 = F::mul(P.Y, F::mul(Q.Z, Z2Z2)), S2 = F::mul(Q.Y, F::mul(P.Z, Z1Z1));
    auto H = F::sub(U2, U1);
    auto r = twice<F>(F::sub(S2, S1));
    if (F::is_zero(H))
        return F::is_zero(r) ? dbl(P) : Jac<F>{};
    auto I = F::sqr(twice<F>(H));
    auto J = F::mul(H, I);
    auto V = F::mul(U1, I);
    Jac<F> R;
    R.X = F::sub(F::sub(F::sqr(r), J), twice<F>(V));
    R.Y = F::sub(F::mul(r, F::sub(V, R.X)), twice<F>(F::mul(S1, J)));
    R.Z = F::mul(F::sub(F::sub(F::sqr(F::add(P.Z, Q.Z)), Z1Z1), Z2Z2), H);
    return R;
}

template <class F> Jac<F> public_jac(const WeierstrassPoint *P, const mpint *n) {
    WeierstrassCurve *wc = P->wc;
    const Scalar<F> k(n, wc->order);
    // Digits: odd, |d| < 16, each followed by at least four zeros.
    std::vector<int> digits;
    u64 w[F::MW + 1];
    for (size_t i = 0; i < F::MW; i++)
        w[i] = k.w[i];
    w[F::MW] = 0;
    size_t bits = 64 * (F::MW + 1);
    auto bit_at = [&](size_t b) { return int((w[b / 64] >> (b % 64)) & 1); };
    auto add_at = [&](size_t b, int v) { // w += v 2^b, v in -15..15
        u64 c = 0;
        if (v >= 0) {
            size_t i = b / 64;
            u128 t = u128(w[i]) + (u128(u64(v)) << (b % 64));
            w[i] = u64(t);
            c = u64(t >> 64);
            for (i++; c && i <= F::MW; i++) {
                u128 t2 = u128(w[i]) + c;
                w[i] = u64(t2);
                c = u64(t2 >> 64);
            }
        } else {
            size_t i = b / 64;
            u128 sub = u128(u64(-v)) << (b % 64);
            u128 t = u128(w[i]) - u64(sub);
            w[i] = u64(t);
            u64 borrow = u64(t >> 64) ? 1 : 0;
            borrow += u64(sub >> 64);
            for (i++; borrow && i <= F::MW; i++) {
                u64 old = w[i];
                w[i] -= borrow;
                borrow = old < borrow;
            }
        }
    };
    size_t top = 0;
    digits.assign(bits, 0);
    for (size_t b = 0; b + 5 <= bits; b++) {
        if (!bit_at(b))
            continue;
        int v = 0;
        for (int j = 0; j < 5; j++)
            v |= bit_at(b + j) << j;
        if (v >= 16)
            v -= 32;
        digits[b] = v;
        add_at(b, -v); // clears bits b .. b+4
        top = b;
    }
    Jac<F> T[8];
    T[0] = Jac<F>{load<F>(P->X.get()), load<F>(P->Y.get()), load<F>(P->Z.get())};
    Jac<F> acc{};
    if (!is_id(T[0])) {
        Jac<F> P2 = dbl(T[0]);
        for (size_t j = 1; j < 8; j++)
            T[j] = add_any(T[j - 1], P2);
        for (size_t b = top + 1; b-- > 0;) {
            acc = is_id(acc) ? acc : dbl(acc);
            int d = digits[b];
            if (d > 0) {
                acc = add_any(acc, T[d / 2]);
            } else if (d < 0) {
                Jac<F> N = T[-d / 2];
                N.Y = F::sub(typename F::fe{}, N.Y);
                acc = add_any(acc, N);
            }
        }
    }
    return acc;
}

template <class F> WeierstrassPoint *public_out(WeierstrassCurve *wc, Jac<F> acc) {
    if (is_id(acc))
        acc = Jac<F>{};
    WeierstrassPoint *out = ecc_weierstrass_point_new_identity(wc);
    store<F>(out->X.get(), acc.X);
    store<F>(out->Y.get(), acc.Y);
    store<F>(out->Z.get(), acc.Z);
    return out;
}

template <class F>
WeierstrassPoint *multiply_public_with(const WeierstrassPoint *P, const mpint *n) {
    return public_out<F>(P->wc, public_jac<F>(P, n));
}

// P + Q for an affine Q, any inputs (variable time).
template <class F> Jac<F> madd_any(const Jac<F> &P, const Aff<F> &Q) {
    if (is_id(P))
        return Jac<F>{Q.x, Q.y, F::one()};
    auto Z1Z1 = F::sqr(P.Z);
    auto U2 = F::mul(Q.x, Z1Z1);
    auto S2 = F::mul(Q.y, F::mul(P.Z, Z1Z1));
    auto H = F::sub(U2, P.X);
    auto r = twice<F>(F::sub(S2, P.Y));
    if (F::is_zero(H))
        return F::is_zero(r) ? dbl(P) : Jac<F>{};
    return madd_finish(P, Z1Z1, H, r);
}

// G, 3G, ..., 127G in affine form, for the signed digits of a G.
template <class F> void build_odd_table(CurveTables *t, const WeierstrassPoint *G) {
    constexpr size_t count = 64;
    std::vector<Jac<F>> pts(count);
    pts[0] = Jac<F>{load<F>(G->X.get()), load<F>(G->Y.get()), load<F>(G->Z.get())};
    Jac<F> G2 = dbl(pts[0]);
    for (size_t i = 1; i < count; i++)
        pts[i] = add(pts[i - 1], G2);
    std::vector<typename F::fe> prefix(count);
    typename F::fe acc = F::one();
    for (size_t i = 0; i < count; i++) {
        prefix[i] = acc;
        acc = F::mul(acc, pts[i].Z);
    }
    typename F::fe inv = invert<F>(acc);
    t->odd.assign(count * sizeof(Aff<F>) / sizeof(u64), 0);
    Aff<F> *out = reinterpret_cast<Aff<F> *>(t->odd.data());
    for (size_t i = count; i-- > 0;) {
        typename F::fe zi = F::mul(inv, prefix[i]);
        inv = F::mul(inv, pts[i].Z);
        typename F::fe zi2 = F::sqr(zi);
        out[i].x = F::mul(pts[i].X, zi2);
        out[i].y = F::mul(pts[i].Y, F::mul(zi2, zi));
    }
}

// Signed digits (0 or odd, |d| <= max_digit) of a reduced scalar.
template <class F> std::vector<int> public_digits(const Scalar<F> &k, int max_digit) {
    unsigned char bytes[8 * F::MW];
    for (size_t i = 0; i < sizeof(bytes); i++)
        bytes[i] = (unsigned char)(k.w[i / 8] >> (8 * (i % 8)));
    std::vector<int> d(8 * sizeof(bytes) + 1);
    ecc_wnaf::digits(bytes, sizeof(bytes), max_digit, d.data());
    return d;
}

// a G + b Q for public a, b and Q (Straus): one chain of doublings shared
// by a's digits over the affine odd multiples of G (up to 127G, mixed
// additions) and b's over Q, 3Q, ..., 15Q; every addition handles its
// special cases.
template <class F>
WeierstrassPoint *sum_public_with(const WeierstrassPoint *Q, const mpint *a, const mpint *b,
                                  CurveTables *t) {
    WeierstrassCurve *wc = Q->wc;
    const WeierstrassPoint *G = wc->G;
    std::call_once(t->odd_once, [&] { build_odd_table<F>(t, G); });
    const Aff<F> *godd = reinterpret_cast<const Aff<F> *>(t->odd.data());
    const Scalar<F> ka(a, wc->order), kb(b, wc->order);
    std::vector<int> da = public_digits(ka, 127), db = public_digits(kb, 15);
    Jac<F> T[8];
    T[0] = Jac<F>{load<F>(Q->X.get()), load<F>(Q->Y.get()), load<F>(Q->Z.get())};
    const bool q_id = is_id(T[0]);
    if (!q_id) {
        Jac<F> Q2 = dbl(T[0]);
        for (size_t j = 1; j < 8; j++)
            T[j] = add_any(T[j - 1], Q2);
    }
    size_t top = da.size();
    while (top > 0 && !da[top - 1] && (q_id || !db[top - 1]))
        top--;
    Jac<F> acc{};
    for (size_t i = top; i-- > 0;) {
        if (!is_id(acc))
            acc = dbl(acc);
        if (int d = da[i]) {
            Aff<F> A = godd[(d < 0 ? -d : d) / 2];
            if (d < 0)
                A.y = F::sub(typename F::fe{}, A.y);
            acc = madd_any(acc, A);
        }
        if (int d = q_id ? 0 : db[i]) {
            Jac<F> B = T[(d < 0 ? -d : d) / 2];
            if (d < 0)
                B.Y = F::sub(typename F::fe{}, B.Y);
            acc = add_any(acc, B);
        }
    }
    return public_out<F>(wc, acc);
}

bool words_are(const mpint *x, const u64 *w, size_t n) {
    if (x->nw != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (x->w[i] != w[i])
            return false;
    return true;
}

// Which dedicated field serves the curve: by its prime, with a = -3 and a
// known group order (the curve's constants are public).
Kind kind_of(const WeierstrassCurve *wc) {
    CurveTables *t = wc->ntab.get();
    if (!t || !wc->order)
        return NONE;
    std::call_once(t->kind_once, [&] {
        using namespace ecc_field;
        mpint_ptr m3 = neg(wc->mc.get(), from_int(wc->mc.get(), 3).get());
        if (!ct::declassify(mp_cmp_eq(m3.get(), wc->a.get())))
            return;
        static const u64 p521[9] = {~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL,
                                    ~0ULL, ~0ULL, ~0ULL, 0x1ff};
        if (words_are(wc->p.get(), P256Params::m, 4))
            t->kind = NIST256;
        else if (words_are(wc->p.get(), P384Params::m, 6))
            t->kind = NIST384;
        else if (words_are(wc->p.get(), p521, 9))
            t->kind = NIST521;
    });
    return enabled.load(std::memory_order_relaxed) ? t->kind : NONE;
}

template <class F> mpint *invert_with(const WeierstrassCurve *wc, const mpint *x) {
    mpint *r = mp_make_sized(wc->p->nw);
    typename F::fe v = invert<F>(load<F>(x));
    store<F>(r, v);
    smemclr(&v, sizeof(v));
    return r;
}

// P-256: (x R)^-1 by safegcd on the words themselves, then the Montgomery
// product with R^3 (R^2 squared, in Montgomery form) makes it x^-1 R.
template <> mpint *invert_with<P256Field>(const WeierstrassCurve *wc, const mpint *x) {
    using F = P256Field;
    static const safegcd::Modulus sg = safegcd::make_modulus(P256Params::m);
    static const F::fe r3 = [] {
        F::fe r2 = F::one();
        for (size_t i = 0; i < 256; i++)
            r2 = F::add(r2, r2);
        return F::mul(r2, r2);
    }();
    F::fe v = load<F>(x), inv;
    safegcd::invert(v.data(), inv.data(), sg);
    F::fe out = F::mul(inv, r3);
    mpint *r = mp_make_sized(wc->p->nw);
    store<F>(r, out);
    smemclr(&v, sizeof(v));
    smemclr(&inv, sizeof(inv));
    smemclr(&out, sizeof(out));
    return r;
}

// x R = x R^2 R^-1: one multiplication, by R^2 mod p made once by
// doubling R (public constants). For x < 2^(64 N) and R^2 mod p < p the
// Montgomery product stays below 2p before its last subtraction.
template <class F> mpint *import_with(const WeierstrassCurve *wc, const mpint *x) {
    if (x->nw > F::N)
        return nullptr;
    static const typename F::fe r2 = [] {
        typename F::fe r = F::one();
        for (size_t i = 0; i < 64 * F::N; i++)
            r = F::add(r, r);
        return r;
    }();
    typename F::fe v{};
    for (size_t i = 0; i < x->nw; i++)
        v[i] = x->w[i];
    mpint *r = mp_make_sized(wc->p->nw);
    store<F>(r, F::mul(v, r2));
    smemclr(&v, sizeof(v));
    return r;
}

} // namespace

mpint *field_import(const WeierstrassCurve *wc, const mpint *x) {
    switch (kind_of(wc)) {
    case NIST256: return import_with<P256Field>(wc, x);
    case NIST384: return import_with<P384Field>(wc, x);
    default: return nullptr;
    }
}

WeierstrassPoint *multiply(const WeierstrassPoint *P, const mpint *n) {
    CurveTables *t = P->wc->ntab.get();
    switch (kind_of(P->wc)) {
    case NIST256: return multiply_with<P256Field>(P, n, t);
    case NIST384: return multiply_with<P384Field>(P, n, t);
    case NIST521: return multiply_with<P521Field>(P, n, t);
    default: return nullptr;
    }
}

WeierstrassPoint *multiply_public(const WeierstrassPoint *P, const mpint *n) {
    switch (kind_of(P->wc)) {
    case NIST256: return multiply_public_with<P256Field>(P, n);
    case NIST384: return multiply_public_with<P384Field>(P, n);
    case NIST521: return multiply_public_with<P521Field>(P, n);
    default: return nullptr;
    }
}

WeierstrassPoint *multiply_sum_public(const WeierstrassPoint *Q, const mpint *a, const mpint *b) {
    CurveTables *t = Q->wc->ntab.get();
    if (!Q->wc->G)
        return nullptr;
    switch (kind_of(Q->wc)) {
    case NIST256: return sum_public_with<P256Field>(Q, a, b, t);
    case NIST384: return sum_public_with<P384Field>(Q, a, b, t);
    case NIST521: return sum_public_with<P521Field>(Q, a, b, t);
    default: return nullptr;
    }
}

mpint *field_invert(const WeierstrassCurve *wc, const mpint *x) {
    switch (kind_of(wc)) {
    case NIST256: return invert_with<P256Field>(wc, x);
    case NIST384: return invert_with<P384Field>(wc, x);
    case NIST521: return invert_with<P521Field>(wc, x);
    default: return nullptr;
    }
}

namespace {

template <size_t N> OrderField<N> &order_field(CurveTables *t);
template <> OrderField<4> &order_field<4>(CurveTables *t) { return t->n4; }
template <> OrderField<6> &order_field<6>(CurveTables *t) { return t->n6; }
template <> OrderField<9> &order_field<9>(CurveTables *t) { return t->n9; }

template <size_t N> const OrderField<N> *order_of(const WeierstrassCurve *wc,
                                                 std::initializer_list<const mpint *> args) {
    // Wider mpints (an SSH-wire value with a leading zero byte, say) are
    // fine when their upper words are zero; that a value below the order
    // fits N words is public, so the check may branch.
    for (const mpint *x : args) {
        u64 high = 0;
        for (size_t i = N; i < x->nw; i++)
            high |= x->w[i];
        if (ct::declassify(high != 0))
            return nullptr;
    }
    CurveTables *t = wc->ntab.get();
    OrderField<N> &f = order_field<N>(t);
    std::call_once(t->order_once, [&] { f.init(wc->order); });
    return &f;
}

template <size_t N>
mpint *sign_s_with(const WeierstrassCurve *wc, const mpint *k, const mpint *r, const mpint *d,
                   const mpint *z) {
    const OrderField<N> *f = order_of<N>(wc, {k, r, d, z});
    if (!f)
        return nullptr;
    auto kinv = f->invert_to_mont(k);
    auto rd = f->mul(f->to_mont(r), f->to_mont(d));
    auto s = f->mul(f->add(f->to_mont(z), rd), kinv);
    mpint *out = f->from_mont(s);
    smemclr(&kinv, sizeof(kinv));
    smemclr(&rd, sizeof(rd));
    smemclr(&s, sizeof(s));
    return out;
}

template <size_t N>
bool verify_u_with(const WeierstrassCurve *wc, const mpint *s, const mpint *z, const mpint *r,
                   mpint **u1, mpint **u2) {
    const OrderField<N> *f = order_of<N>(wc, {s, z, r});
    if (!f)
        return false;
    auto w = f->invert(f->to_mont(s));
    *u1 = f->from_mont(f->mul(f->to_mont(z), w));
    *u2 = f->from_mont(f->mul(f->to_mont(r), w));
    return true;
}

} // namespace

mpint *ecdsa_sign_s(const WeierstrassCurve *wc, const mpint *k, const mpint *r, const mpint *d,
                    const mpint *z) {
    switch (kind_of(wc)) {
    case NIST256: return sign_s_with<4>(wc, k, r, d, z);
    case NIST384: return sign_s_with<6>(wc, k, r, d, z);
    case NIST521: return sign_s_with<9>(wc, k, r, d, z);
    default: return nullptr;
    }
}

bool ecdsa_verify_u(const WeierstrassCurve *wc, const mpint *s, const mpint *z, const mpint *r,
                    mpint **u1, mpint **u2) {
    switch (kind_of(wc)) {
    case NIST256: return verify_u_with<4>(wc, s, z, r, u1, u2);
    case NIST384: return verify_u_with<6>(wc, s, z, r, u1, u2);
    case NIST521: return verify_u_with<9>(wc, s, z, r, u1, u2);
    default: return false;
    }
}

void set_enabled(bool on) { enabled.store(on, std::memory_order_relaxed); }

} // namespace eccnist
