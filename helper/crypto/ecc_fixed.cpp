// Fixed-size Montgomery arithmetic and the three curve shapes' ladders on
// it. Multiplication interleaves each row of the product with one step of
// the reduction (coarsely integrated operand scanning), so the running
// value never exceeds N + 2 words; every result is fully reduced below m,
// as the mpint Montgomery code returns it.
#include "crypto/ecc_fixed.h"

#include <array>

#include "crypto/ct.h"
#include "crypto/mpint_kernels.h"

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
        BignumInt no_borrow = mpk::sub(d.data(), N, r.data(), N, m.data(), N);
        mpk::select(r.data(), r.data(), d.data(), N, ct::mask_from_bit(top | no_borrow));
    }

    elem<N> mul(const elem<N> &a, const elem<N> &b) const {
        BignumInt t[N + 2] = {};
#pragma GCC unroll 9
        for (size_t i = 0; i < N; i++) {
            BignumInt c = 0;
#pragma GCC unroll 9
            for (size_t j = 0; j < N; j++)
                t[j] = mpk::mac_word(a[j], b[i], t[j], c);
            BignumDblInt s = BignumDblInt(t[N]) + c;
            t[N] = BignumInt(s);
            t[N + 1] = BignumInt(s >> 64);
            // Add q m with q chosen to clear t[0], and shift down a word.
            BignumInt q = t[0] * minv;
            c = 0;
            (void)mpk::mac_word(m[0], q, t[0], c);
#pragma GCC unroll 9
            for (size_t j = 1; j < N; j++)
                t[j - 1] = mpk::mac_word(m[j], q, t[j], c);
            s = BignumDblInt(t[N]) + c;
            t[N - 1] = BignumInt(s);
            t[N] = t[N + 1] + BignumInt(s >> 64);
        }
        elem<N> r;
        for (size_t j = 0; j < N; j++)
            r[j] = t[j];
        reduce_once(r, t[N]);
        return r;
    }

    elem<N> add(const elem<N> &a, const elem<N> &b) const {
        elem<N> r;
        BignumInt carry = mpk::add(r.data(), N, a.data(), N, b.data(), N);
        reduce_once(r, carry);
        return r;
    }

    elem<N> sub(const elem<N> &a, const elem<N> &b) const {
        elem<N> r, s;
        BignumInt no_borrow = mpk::sub(r.data(), N, a.data(), N, b.data(), N);
        mpk::add(s.data(), N, r.data(), N, m.data(), N);
        mpk::select(r.data(), s.data(), r.data(), N, ct::mask_from_bit(no_borrow));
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

template <size_t N> WeierstrassPoint *wmul(const WeierstrassPoint *P, const mpint *n) {
    const Field<N> F(P->wc->p);
    const WShape<N> sh{F, words_of<N>(P->wc->a)};
    typename WShape<N>::Point B{words_of<N>(P->X), words_of<N>(P->Y), words_of<N>(P->Z)};
    typename WShape<N>::Point R = fixed_ladder(sh, B, n, typename WShape<N>::Point{});
    WeierstrassPoint *out = ecc_weierstrass_point_copy(P);
    store(out->X, R.X);
    store(out->Y, R.Y);
    store(out->Z, R.Z);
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
    const Field<N> F(P->mc->p);
    const MShape<N> sh{F, words_of<N>(P->mc->a24)};
    typename MShape<N>::Point B{words_of<N>(P->X), words_of<N>(P->Z)};
    // (1 : 0), with 1 in Montgomery form.
    typename MShape<N>::Point id{words_of<N>(monty_identity(P->mc->mc)), elem<N>{}};
    typename MShape<N>::Point R = fixed_ladder(sh, B, n, id);
    MontgomeryPoint *out = ecc_montgomery_point_copy(P);
    store(out->X, R.X);
    store(out->Z, R.Z);
    return out;
}

// --- twisted Edwards, extended coordinates --------------------------------

template <size_t N> struct EShape {
    struct Point {
        elem<N> X, Y, Z, T;
    };
    const Field<N> &F;
    elem<N> d, a;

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
    const Field<N> F(P->ec->p);
    const EShape<N> sh{F, words_of<N>(P->ec->d), words_of<N>(P->ec->a)};
    using Pt = typename EShape<N>::Point;
    Pt B{words_of<N>(P->X), words_of<N>(P->Y), words_of<N>(P->Z), words_of<N>(P->T)};
    epoint_ptr idp(ecc_edwards_point_new_identity(P->ec));
    Pt id{words_of<N>(idp->X), words_of<N>(idp->Y), words_of<N>(idp->Z), words_of<N>(idp->T)};
    Pt R = fixed_ladder(sh, B, n, id);
    EdwardsPoint *out = ecc_edwards_point_copy(P);
    store(out->X, R.X);
    store(out->Y, R.Y);
    store(out->Z, R.Z);
    store(out->T, R.T);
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

MontgomeryPoint *montgomery_multiply(const MontgomeryPoint *P, const mpint *n) {
    ECCFIX_DISPATCH(mmul, P->mc->p->nw, P, n)
}

EdwardsPoint *edwards_multiply(const EdwardsPoint *P, const mpint *n) {
    ECCFIX_DISPATCH(emul, P->ec->p->nw, P, n)
}

} // namespace eccfix
