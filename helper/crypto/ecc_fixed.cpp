// Fixed-size Montgomery arithmetic and the three curve shapes' ladders on
// it. Multiplication sums the product and the reduction column by column
// (the word-array kernel mpk::mont_mul); every result is fully reduced
// below m, as the mpint Montgomery code returns it.
#include "crypto/ecc_fixed.h"

#include <array>
#include <mutex>
#include <vector>

#include "crypto/ct.h"
#include "crypto/mpint_kernels.h"
#include "runtime/memory.h"

namespace eccfix {

namespace {

template <size_t N> using elem = std::array<BignumInt, N>;

template <size_t N> elem<N> words_of(const mpint *x) {
    elem<N> r;
    for (size_t i = 0; i < N; i++)
        r[i] = mpk::word(x->w, x->nw, i);
    return r;
}

template <size_t N> void store(mpint *dest, const elem<N> &x) {
    for (size_t i = 0; i < dest->nw; i++)
        dest->w[i] = i < N ? x[i] : 0;
}

template <size_t N> struct Field {
    elem<N> m;
    BignumInt minv; // -m^-1 mod 2^64

    explicit Field(const mpint *modulus) : m(words_of<N>(modulus)) {
        // Newton's iteration doubles the correct low bits of m^-1 each
        // time, from the 3 bits m0 itself gives (m0 m0 = 1 mod 8).
        BignumInt inv = m[0];
        for (int i = 0; i < 5; i++)
            inv *= 2 - m[0] * inv;
        minv = 0 - inv;
    }

    // r = r - m if that does not borrow or top is set; r below 2m.
    void reduce_once(elem<N> &r, BignumInt top) const {
        elem<N> d;
        BignumInt borrow = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++) {
            BignumInt t = r[i] - m[i];
            BignumInt b1 = r[i] < m[i];
            d[i] = t - borrow;
            borrow = b1 | (t < borrow);
        }
        BignumInt keep = ct::mask_from_bit(borrow & (top ^ 1));
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++)
            r[i] = d[i] ^ ((d[i] ^ r[i]) & keep);
    }

    elem<N> mul(const elem<N> &a, const elem<N> &b) const {
        elem<N> r;
        BignumInt q[N];
        mpk::mont_mul(r.data(), a.data(), b.data(), m.data(), minv, N, q);
        return r;
    }

    // x^e for a public exponent e of en words (fixed 4-bit windows; the
    // branches and table indices follow e alone).
    elem<N> pow_public(const elem<N> &x, const BignumInt *e, size_t en, const elem<N> &one) const {
        elem<N> t[16];
        t[0] = one;
        for (size_t i = 1; i < 16; i++)
            t[i] = mul(t[i - 1], x);
        elem<N> r = one;
        for (size_t w = 16 * en; w-- > 0;) {
            for (int k = 0; k < 4; k++)
                r = mul(r, r);
            r = mul(r, t[(e[w / 16] >> (4 * (w % 16))) & 15]);
        }
        return r;
    }

    // x^-1 for a prime modulus (Fermat), 0 for 0; x and the result in
    // Montgomery form.
    elem<N> invert(const elem<N> &x, const elem<N> &one) const {
        elem<N> e;
        BignumInt two[1] = {2};
        mpk::sub(e.data(), N, m.data(), N, two, 1);
        return pow_public(x, e.data(), N, one);
    }

    elem<N> add(const elem<N> &a, const elem<N> &b) const {
        elem<N> r;
        BignumInt carry = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++) {
            BignumDblInt t = BignumDblInt(a[i]) + b[i] + carry;
            r[i] = BignumInt(t);
            carry = BignumInt(t >> 64);
        }
        reduce_once(r, carry);
        return r;
    }

    elem<N> sub(const elem<N> &a, const elem<N> &b) const {
        elem<N> r;
        BignumInt borrow = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++) {
            BignumInt t = a[i] - b[i];
            BignumInt b1 = a[i] < b[i];
            r[i] = t - borrow;
            borrow = b1 | (t < borrow);
        }
        // Add m back when it borrowed.
        BignumInt mask = ct::mask_from_bit(borrow), carry = 0;
#pragma GCC unroll 16
        for (size_t i = 0; i < N; i++) {
            BignumDblInt t = BignumDblInt(r[i]) + (m[i] & mask) + carry;
            r[i] = BignumInt(t);
            carry = BignumInt(t >> 64);
        }
        return r;
    }
};

template <size_t N> void cswap(elem<N> &a, elem<N> &b, BignumInt mask) {
    for (size_t i = 0; i < N; i++)
        ct::cswap(mask, a[i], b[i]);
}

template <size_t N> void cmov(elem<N> &dest, const elem<N> &src, BignumInt mask) {
    mpk::select(dest.data(), dest.data(), src.data(), N, mask);
}

// The general ladder's schedule (see ecc_ladder) over value points. Shape
// supplies Point, twice, step, cswap, cmov; the identity is given.
template <class Shape>
typename Shape::Point fixed_ladder(const Shape &sh, const typename Shape::Point &B,
                                   const mpint *n, const typename Shape::Point &identity) {
    using Point = typename Shape::Point;
    const Point B2 = sh.twice(B);
    Point L = B, R = B2;
    BignumInt not_started = ct::mask_from_bit(1);
    for (size_t i = mp_max_bits(n); i-- > 0;) {
        BignumInt bit = ct::mask_from_bit(mp_get_bit(n, i));
        Point S = sh.step(L, R, B);
        Shape::cswap(L, R, bit);
        L = sh.twice(L);
        R = S;
        Shape::cswap(L, R, bit);
        Shape::cmov(L, B, not_started);
        Shape::cmov(R, B2, not_started);
        not_started &= ~bit;
    }
    Shape::cmov(L, identity, ct::mask_from_bit(mp_eq_integer(n, 0)));
    return L;
}

// --- short Weierstrass, Jacobian coordinates ------------------------------

template <size_t N> struct WShape {
    struct Point {
        elem<N> X, Y, Z;
    };
    const Field<N> &F;
    elem<N> a;

    // The chord-and-tangent tail: from U1, U2, S1, the common denominator
    // Zp and the slope n/d.
    Point epilogue(const elem<N> &U1, const elem<N> &U2, const elem<N> &S1, const elem<N> &Zp,
                   const elem<N> &n, const elem<N> &d) const {
        elem<N> d2 = F.mul(d, d);
        elem<N> d2U1 = F.mul(d2, U1);
        elem<N> d3S1 = F.mul(F.mul(d2, d), S1);
        elem<N> X3 = F.sub(F.mul(n, n), F.mul(d2, F.add(U1, U2)));
        elem<N> Y3 = F.sub(F.mul(n, F.sub(d2U1, X3)), d3S1);
        return Point{X3, Y3, F.mul(Zp, d)};
    }
    Point step(const Point &P, const Point &Q, const Point &) const {
        elem<N> Z1sq = F.mul(P.Z, P.Z), Z2sq = F.mul(Q.Z, Q.Z);
        elem<N> U1 = F.mul(P.X, Z2sq);
        elem<N> S1 = F.mul(F.mul(P.Y, Z2sq), Q.Z);
        elem<N> U2 = F.mul(Q.X, Z1sq);
        elem<N> S2 = F.mul(F.mul(Q.Y, Z1sq), P.Z);
        elem<N> Zp = F.mul(P.Z, Q.Z);
        return epilogue(U1, U2, S1, Zp, F.sub(S2, S1), F.sub(U2, U1));
    }
    Point twice(const Point &P) const {
        elem<N> X2 = F.mul(P.X, P.X);
        elem<N> X2x3 = F.add(F.add(X2, X2), X2);
        elem<N> Z2 = F.mul(P.Z, P.Z);
        elem<N> aZ4 = F.mul(F.mul(Z2, Z2), a);
        return epilogue(P.X, P.X, P.Y, P.Z, F.add(X2x3, aZ4), F.add(P.Y, P.Y));
    }
    static void cswap(Point &P, Point &Q, BignumInt m) {
        eccfix::cswap(P.X, Q.X, m);
        eccfix::cswap(P.Y, Q.Y, m);
        eccfix::cswap(P.Z, Q.Z, m);
    }
    static void cmov(Point &P, const Point &Q, BignumInt m) {
        eccfix::cmov(P.X, Q.X, m);
        eccfix::cmov(P.Y, Q.Y, m);
        eccfix::cmov(P.Z, Q.Z, m);
    }
};

// --- short Weierstrass with a = -3, projective, complete formulas ---------
//
// (X : Y : Z) for the affine (X/Z, Y/Z), the identity (0 : 1 : 0). The
// addition and doubling of Renes, Costello and Batina ("Complete addition
// formulas for prime order elliptic curves", algorithms 4 and 6) are right
// for every pair of inputs, the identity and equal points included, so a
// fixed-window scalar multiplication needs no special case: each window
// costs four doublings and one addition of a table entry fetched by a scan
// of the whole table.

template <size_t N> struct PShape {
    struct Point {
        elem<N> X, Y, Z;
    };
    const Field<N> &F;
    elem<N> b, one;

    Point identity() const { return Point{elem<N>{}, one, elem<N>{}}; }

    Point add(const Point &P, const Point &Q) const {
        elem<N> t0 = F.mul(P.X, Q.X), t1 = F.mul(P.Y, Q.Y), t2 = F.mul(P.Z, Q.Z);
        elem<N> t3 = F.mul(F.add(P.X, P.Y), F.add(Q.X, Q.Y));
        t3 = F.sub(t3, F.add(t0, t1));
        elem<N> t4 = F.mul(F.add(P.Y, P.Z), F.add(Q.Y, Q.Z));
        t4 = F.sub(t4, F.add(t1, t2));
        elem<N> X3 = F.mul(F.add(P.X, P.Z), F.add(Q.X, Q.Z));
        elem<N> Y3 = F.sub(X3, F.add(t0, t2));
        elem<N> Z3 = F.mul(b, t2);
        X3 = F.sub(Y3, Z3);
        X3 = F.add(X3, F.add(X3, X3));
        Z3 = F.sub(t1, X3);
        X3 = F.add(t1, X3);
        Y3 = F.mul(b, Y3);
        t2 = F.add(t2, F.add(t2, t2));
        Y3 = F.sub(F.sub(Y3, t2), t0);
        Y3 = F.add(Y3, F.add(Y3, Y3));
        t0 = F.sub(F.add(t0, F.add(t0, t0)), t2);
        t1 = F.mul(t4, Y3);
        t2 = F.mul(t0, Y3);
        Y3 = F.add(F.mul(X3, Z3), t2);
        X3 = F.sub(F.mul(t3, X3), t1);
        Z3 = F.add(F.mul(t4, Z3), F.mul(t3, t0));
        return Point{X3, Y3, Z3};
    }

    Point twice(const Point &P) const {
        elem<N> t0 = F.mul(P.X, P.X), t1 = F.mul(P.Y, P.Y), t2 = F.mul(P.Z, P.Z);
        elem<N> t3 = F.mul(P.X, P.Y);
        t3 = F.add(t3, t3);
        elem<N> Z3 = F.mul(P.X, P.Z);
        Z3 = F.add(Z3, Z3);
        elem<N> Y3 = F.sub(F.mul(b, t2), Z3);
        Y3 = F.add(Y3, F.add(Y3, Y3));
        elem<N> X3 = F.sub(t1, Y3);
        Y3 = F.mul(X3, F.add(t1, Y3));
        X3 = F.mul(X3, t3);
        t2 = F.add(t2, F.add(t2, t2));
        Z3 = F.sub(F.sub(F.mul(b, Z3), t2), t0);
        Z3 = F.add(Z3, F.add(Z3, Z3));
        t0 = F.sub(F.add(t0, F.add(t0, t0)), t2);
        Y3 = F.add(Y3, F.mul(t0, Z3));
        t0 = F.mul(P.Y, P.Z);
        t0 = F.add(t0, t0);
        X3 = F.sub(X3, F.mul(t0, Z3));
        Z3 = F.mul(t0, t1);
        Z3 = F.add(Z3, Z3);
        Z3 = F.add(Z3, Z3);
        return Point{X3, Y3, Z3};
    }

    Point dbl(const Point &P) const { return twice(P); }

    static void cmov(Point &P, const Point &Q, BignumInt m) {
        eccfix::cmov(P.X, Q.X, m);
        eccfix::cmov(P.Y, Q.Y, m);
        eccfix::cmov(P.Z, Q.Z, m);
    }

    // Jacobian (X, Y, Z) to projective (X Z, Y, Z^3); Z = 0 to (0 : 1 : 0).
    Point from_jacobian(const WeierstrassPoint *P) const {
        elem<N> X = words_of<N>(P->X.get()), Y = words_of<N>(P->Y.get()),
                Z = words_of<N>(P->Z.get());
        Point r{F.mul(X, Z), Y, F.mul(F.mul(Z, Z), Z)};
        BignumInt any = 0;
        for (size_t i = 0; i < N; i++)
            any |= Z[i];
        cmov(r, identity(), ct::mask_zero(any));
        return r;
    }

    // Projective to Jacobian (X Z, Y Z^2, Z): the identity becomes all zero.
    void to_jacobian(WeierstrassPoint *out, const Point &P) const {
        store(out->X.get(), F.mul(P.X, P.Z));
        store(out->Y.get(), F.mul(P.Y, F.mul(P.Z, P.Z)));
        store(out->Z.get(), P.Z);
    }
};

// The 4-bit window of a scalar starting at bit 4w (bits past the capacity
// read as zero).
inline BignumInt window4(const mpint *n, size_t w) {
    BignumInt idx = 0;
    for (unsigned b = 0; b < 4; b++) {
        size_t bit = 4 * w + b;
        if (bit < BIGNUM_INT_BITS * n->nw)
            idx |= BignumInt(mp_get_bit(n, bit)) << b;
    }
    return idx;
}

// Entry idx of a 16-entry table, read by scanning every entry.
template <class Sh> typename Sh::Point lookup(const typename Sh::Point *table, BignumInt idx) {
    typename Sh::Point r = table[0];
    for (BignumInt i = 1; i < 16; i++)
        Sh::cmov(r, table[i], ct::mask_zero(i ^ idx));
    return r;
}

// n B for any point B of a shape whose addition is complete: 4-bit fixed
// windows from the top, four doublings and one table addition each.
template <class Sh>
typename Sh::Point window_multiply(const Sh &sh, const typename Sh::Point &B, const mpint *n) {
    using Pt = typename Sh::Point;
    Pt table[16];
    table[0] = sh.identity();
    table[1] = B;
    for (size_t j = 2; j < 16; j++)
        table[j] = (j & 1) ? sh.add(table[j - 1], B) : sh.dbl(table[j / 2]);
    const size_t windows = (BIGNUM_INT_BITS * n->nw + 3) / 4;
    Pt R = sh.identity();
    for (size_t w = windows; w-- > 0;) {
        if (w + 1 < windows)
            for (int k = 0; k < 4; k++)
                R = sh.dbl(R);
        R = sh.add(R, lookup<Sh>(table, window4(n, w)));
    }
    return R;
}

} // namespace

// A base point's table: entry 16 w + j is j 16^w B, in the shape's own
// point form, for every window w of a scalar as wide as the field.
struct BaseTable {
    std::once_flag once;
    std::vector<BignumInt> words;
};

namespace {

// n B from B's table (built on first use), one table addition per window
// and no doublings; false, leaving out alone, when n is wider than the
// table (the caller then takes the windowed method).
template <class Sh>
bool base_multiply(const Sh &sh, BaseTable *bt, const typename Sh::Point &B, const mpint *n,
                   size_t field_words, typename Sh::Point &out) {
    using Pt = typename Sh::Point;
    const size_t full_windows = BIGNUM_INT_BITS * field_words / 4;
    const size_t windows = (BIGNUM_INT_BITS * n->nw + 3) / 4;
    if (!bt || windows > full_windows)
        return false;
    static_assert(sizeof(Pt) % sizeof(BignumInt) == 0);
    std::call_once(bt->once, [&] {
        bt->words.resize(full_windows * 16 * sizeof(Pt) / sizeof(BignumInt));
        Pt *rows = reinterpret_cast<Pt *>(bt->words.data());
        Pt base = B;
        for (size_t w = 0; w < full_windows; w++) {
            Pt *row = rows + 16 * w;
            row[0] = sh.identity();
            row[1] = base;
            for (size_t j = 2; j < 16; j++)
                row[j] = sh.add(row[j - 1], base);
            base = sh.add(row[15], base);
        }
    });
    const Pt *rows = reinterpret_cast<const Pt *>(bt->words.data());
    Pt R = sh.identity();
    for (size_t w = 0; w < windows; w++)
        R = sh.add(R, lookup<Sh>(rows + 16 * w, window4(n, w)));
    out = R;
    return true;
}

template <size_t N> bool is_minus_3(const Field<N> &F, const elem<N> &a, const elem<N> &one) {
    elem<N> three = F.add(F.add(one, one), one);
    elem<N> m3 = F.sub(elem<N>{}, three);
    // The curve's constants are public.
    return ct::declassify(ct::bytes_eq(m3.data(), a.data(), sizeof(m3)));
}

template <size_t N> WeierstrassPoint *wmul(const WeierstrassPoint *P, const mpint *n) {
    WeierstrassCurve *wc = P->wc;
    const Field<N> F(wc->p.get());
    const elem<N> one = words_of<N>(monty_identity(wc->mc.get()));
    const elem<N> a = words_of<N>(wc->a.get());
    if (!is_minus_3(F, a, one)) {
        // Any other a: the general ladder's schedule.
        const WShape<N> sh{F, a};
        typename WShape<N>::Point B{words_of<N>(P->X.get()), words_of<N>(P->Y.get()),
                                    words_of<N>(P->Z.get())};
        typename WShape<N>::Point R = fixed_ladder(sh, B, n, typename WShape<N>::Point{});
        WeierstrassPoint *out = ecc_weierstrass_point_copy(P);
        store(out->X.get(), R.X);
        store(out->Y.get(), R.Y);
        store(out->Z.get(), R.Z);
        return out;
    }

    using Sh = PShape<N>;
    const Sh sh{F, words_of<N>(wc->b.get()), one};
    const typename Sh::Point B = sh.from_jacobian(P);
    typename Sh::Point R;
    if (P != wc->G || !base_multiply(sh, wc->gtable.get(), B, n, N, R))
        R = window_multiply(sh, B, n);
    WeierstrassPoint *out = ecc_weierstrass_point_copy(P);
    sh.to_jacobian(out, R);
    return out;
}

template <size_t N> mpint *finvert(const mpint *p, MontyContext *mc, const mpint *x) {
    const Field<N> F(p);
    mpint *r = mp_make_sized(p->nw);
    store(r, F.invert(words_of<N>(x), words_of<N>(monty_identity(mc))));
    return r;
}

template <size_t N> mpint *pinvert(const mpint *x, const mpint *m) {
    const Field<N> F(m);
    // Into Montgomery form and back: x R = x R^2 R^-1, x^-1 = (x^-1 R) 1 R^-1.
    mpint_ptr r(mp_power_2(BIGNUM_INT_BITS * N));
    mpint_ptr rm(mp_mod(r.get(), m));
    mpint_ptr r2(mp_modmul(rm.get(), rm.get(), m));
    mpint_ptr xr(mp_mod(x, m));
    elem<N> xm = F.mul(words_of<N>(xr.get()), words_of<N>(r2.get()));
    elem<N> inv = F.invert(xm, words_of<N>(rm.get()));
    elem<N> unit{};
    unit[0] = 1;
    mpint *out = mp_make_sized(m->nw);
    store(out, F.mul(inv, unit));
    return out;
}

// --- Montgomery x-only ----------------------------------------------------

template <size_t N> struct MShape {
    struct Point {
        elem<N> X, Z;
    };
    const Field<N> &F;
    elem<N> a24;

    Point twice(const Point &P) const {
        elem<N> d = F.sub(P.X, P.Z), s = F.add(P.X, P.Z);
        elem<N> A = F.mul(d, d), B = F.mul(s, s);
        elem<N> C = F.sub(B, A);
        return Point{F.mul(A, B), F.mul(C, F.add(A, F.mul(a24, C)))};
    }
    // R + L from R, L and their difference B, as the general code's
    // differential addition with P = R, Q = L.
    Point step(const Point &L, const Point &R, const Point &B) const {
        elem<N> s = F.mul(F.sub(R.X, R.Z), F.add(L.X, L.Z));
        elem<N> t = F.mul(F.add(R.X, R.Z), F.sub(L.X, L.Z));
        elem<N> u = F.add(s, t), v = F.sub(s, t);
        return Point{F.mul(F.mul(u, u), B.Z), F.mul(F.mul(v, v), B.X)};
    }
    static void cswap(Point &P, Point &Q, BignumInt m) {
        eccfix::cswap(P.X, Q.X, m);
        eccfix::cswap(P.Z, Q.Z, m);
    }
    static void cmov(Point &P, const Point &Q, BignumInt m) {
        eccfix::cmov(P.X, Q.X, m);
        eccfix::cmov(P.Z, Q.Z, m);
    }
};

template <size_t N> MontgomeryPoint *mmul(const MontgomeryPoint *P, const mpint *n) {
    const Field<N> F(P->mc->p.get());
    const MShape<N> sh{F, words_of<N>(P->mc->a24.get())};
    typename MShape<N>::Point B{words_of<N>(P->X.get()), words_of<N>(P->Z.get())};
    // (1 : 0), with 1 in Montgomery form.
    typename MShape<N>::Point id{words_of<N>(monty_identity(P->mc->mc.get())), elem<N>{}};
    typename MShape<N>::Point R = fixed_ladder(sh, B, n, id);
    MontgomeryPoint *out = ecc_montgomery_point_copy(P);
    store(out->X.get(), R.X);
    store(out->Z.get(), R.Z);
    return out;
}

// --- twisted Edwards, extended coordinates --------------------------------

template <size_t N> struct EShape {
    struct Point {
        elem<N> X, Y, Z, T;
    };
    const Field<N> &F;
    elem<N> d, a, one;

    Point step(const Point &P, const Point &Q, const Point &) const {
        elem<N> A = F.mul(P.X, Q.X);
        elem<N> B = F.mul(P.Y, Q.Y);
        elem<N> dC = F.mul(d, F.mul(P.T, Q.T));
        elem<N> D = F.mul(P.Z, Q.Z);
        elem<N> E = F.sub(F.sub(F.mul(F.add(P.X, P.Y), F.add(Q.X, Q.Y)), A), B);
        elem<N> Fv = F.sub(D, dC);
        elem<N> G = F.add(D, dC);
        elem<N> H = F.sub(B, F.mul(a, A));
        return Point{F.mul(E, Fv), F.mul(G, H), F.mul(Fv, G), F.mul(H, E)};
    }
    Point twice(const Point &P) const { return step(P, P, P); }
    // Doubling through the curve equation (4M + 4S), for the windowed
    // method on complete curves.
    Point dbl(const Point &P) const {
        elem<N> A = F.mul(P.X, P.X), B = F.mul(P.Y, P.Y), C = F.mul(P.Z, P.Z);
        C = F.add(C, C);
        elem<N> D = F.mul(a, A);
        elem<N> XY = F.add(P.X, P.Y);
        elem<N> E = F.sub(F.sub(F.mul(XY, XY), A), B);
        elem<N> G = F.add(D, B), Fv = F.sub(G, C), H = F.sub(D, B);
        return Point{F.mul(E, Fv), F.mul(G, H), F.mul(Fv, G), F.mul(E, H)};
    }
    // The unified addition is complete when a is a square and d is not.
    Point add(const Point &P, const Point &Q) const { return step(P, Q, P); }
    Point identity() const { return Point{elem<N>{}, one, one, elem<N>{}}; }
    static void cswap(Point &P, Point &Q, BignumInt m) {
        eccfix::cswap(P.X, Q.X, m);
        eccfix::cswap(P.Y, Q.Y, m);
        eccfix::cswap(P.Z, Q.Z, m);
        eccfix::cswap(P.T, Q.T, m);
    }
    static void cmov(Point &P, const Point &Q, BignumInt m) {
        eccfix::cmov(P.X, Q.X, m);
        eccfix::cmov(P.Y, Q.Y, m);
        eccfix::cmov(P.Z, Q.Z, m);
        eccfix::cmov(P.T, Q.T, m);
    }
};

template <size_t N> EdwardsPoint *emul(const EdwardsPoint *P, const mpint *n) {
    EdwardsCurve *ec = P->ec;
    const Field<N> F(ec->p.get());
    const EShape<N> sh{F, words_of<N>(ec->d.get()), words_of<N>(ec->a.get()),
                       words_of<N>(monty_identity(ec->mc.get()))};
    using Pt = typename EShape<N>::Point;
    Pt B{words_of<N>(P->X.get()), words_of<N>(P->Y.get()), words_of<N>(P->Z.get()),
         words_of<N>(P->T.get())};
    Pt R;
    if (ec->complete) {
        if (P != ec->G || !base_multiply(sh, ec->gtable.get(), B, n, N, R))
            R = window_multiply(sh, B, n);
    } else {
        R = fixed_ladder(sh, B, n, sh.identity());
    }
    EdwardsPoint *out = ecc_edwards_point_copy(P);
    store(out->X.get(), R.X);
    store(out->Y.get(), R.Y);
    store(out->Z.get(), R.Z);
    store(out->T.get(), R.T);
    return out;
}

} // namespace

// The field sizes of the curves in use: 4 words (P-256), 6 (P-384), 7
// (Curve448, edwards448) and 9 (P-521).
#define ECCFIX_DISPATCH(fn, nw, ...)                                                               \
    switch (nw) {                                                                              \
    case 4: return fn<4>(__VA_ARGS__);                                                         \
    case 6: return fn<6>(__VA_ARGS__);                                                         \
    case 7: return fn<7>(__VA_ARGS__);                                                         \
    case 9: return fn<9>(__VA_ARGS__);                                                         \
    default: return nullptr;                                                                   \
    }

WeierstrassPoint *weierstrass_multiply(const WeierstrassPoint *P, const mpint *n) {
    ECCFIX_DISPATCH(wmul, P->wc->p->nw, P, n)
}

mpint *field_invert(const mpint *p, MontyContext *mc, const mpint *x) {
    ECCFIX_DISPATCH(finvert, p->nw, p, mc, x)
}

mpint *invert_mod_prime(const mpint *x, const mpint *m) {
    ECCFIX_DISPATCH(pinvert, m->nw, x, m)
}

mpint *reduce_mod(const mpint *x, const mpint *m) {
    if (mp_max_bits(x) > mp_get_nbits(m))
        return mp_mod(x, m);
    mpint *r = mp_make_sized(m->nw);
    mp_copy_into(r, x);
    mp_cond_sub_into(r, r, m, mp_cmp_hs(r, m));
    return r;
}

BaseTable *base_table_new() { return new BaseTable; }

void base_table_free(BaseTable *t) {
    if (!t)
        return;
    if (!t->words.empty())
        smemclr(t->words.data(), t->words.size() * sizeof(BignumInt));
    delete t;
}

MontgomeryPoint *montgomery_multiply(const MontgomeryPoint *P, const mpint *n) {
    ECCFIX_DISPATCH(mmul, P->mc->p->nw, P, n)
}

EdwardsPoint *edwards_multiply(const EdwardsPoint *P, const mpint *n) {
    ECCFIX_DISPATCH(emul, P->ec->p->nw, P, n)
}

} // namespace eccfix
