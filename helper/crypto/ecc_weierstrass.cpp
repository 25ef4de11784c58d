// Short Weierstrass curves in Jacobian coordinates. Addition and doubling
// share one "slope" epilogue: each computes the slope of its line as a
// numerator and denominator, and the epilogue turns that into the point.
#include "crypto/ecc_fixed.h"
#include "crypto/ecc_internal.h"
#include "crypto/ecc_nist.h"
#include "runtime/memory.h"

using namespace ecc_field;

// Holds curve contexts and does the group arithmetic on their points, with field values in
// Montgomery form. A point (X, Y, Z) stands for x = X/Z^2, y = Y/Z^3, and Z = 0 marks the
// identity. Points refer to their curve without owning it, so the curve must outlive them;
// functions that return a point hand the caller a new one to free. Multiplication tries the
// dedicated routines first and falls back to a ladder built from the addition and doubling here.
WeierstrassCurve *ecc_weierstrass_curve(const mpint *p, const mpint *a, const mpint *b,
                                        const mpint *nonsquare_mod_p) {
    auto *wc = new WeierstrassCurve();
    wc->p.reset(mp_copy(p));
    wc->mc.reset(monty_new(wc->p.get()));
    // The context must exist before this: a and b are stored in Montgomery form so the point
    // formulas can use them directly.
    wc->a.reset(monty_import(wc->mc.get(), a));
    wc->b.reset(monty_import(wc->mc.get(), b));
    // Without a non-square, sc stays empty and only the recovery of a point from its x coordinate
    // is unavailable.
    if (nonsquare_mod_p)
        wc->sc.reset(modsqrt_new(p, nonsquare_mod_p));
    wc->gtable.reset(eccfix::base_table_new());
    wc->ntab.reset(eccnist::curve_tables_new());
    return wc;
}

void ecc_weierstrass_curve_free(WeierstrassCurve *wc) { delete wc; }

// Takes ownership of the three coordinates but merely records the curve.
static WeierstrassPoint *wpoint_take(WeierstrassCurve *wc, mpint *X, mpint *Y, mpint *Z) {
    return new WeierstrassPoint{mpint_ptr(X), mpint_ptr(Y), mpint_ptr(Z), wc};
}

// Into Montgomery form by the curve's dedicated field where it has one
// (a multiplication rather than the general code's division).
static mpint *wimport(WeierstrassCurve *wc, const mpint *x) {
    if (mpint *r = eccnist::field_import(wc, x))
        return r;
    return monty_import(wc->mc.get(), x);
}

// Z is one, so X and Y are the affine coordinates themselves. Nothing here checks the curve
// equation: for coordinates from outside, call ecc_weierstrass_point_valid afterwards.
WeierstrassPoint *ecc_weierstrass_point_new(WeierstrassCurve *wc, const mpint *x, const mpint *y) {
    return wpoint_take(wc, wimport(wc, x), wimport(wc, y), mp_copy(monty_identity(wc->mc.get())));
}

WeierstrassPoint *ecc_weierstrass_point_new_identity(WeierstrassCurve *wc) {
    size_t nw = wc->p->nw;
    return wpoint_take(wc, mp_make_sized(nw), mp_make_sized(nw), mp_make_sized(nw));
}

// Solves the curve equation for y and picks the root of the wanted parity; null when x has no
// point on the curve. The curve must have been made with a non-square.
WeierstrassPoint *ecc_weierstrass_point_new_from_x(WeierstrassCurve *wc, const mpint *xin,
                                                   unsigned desired_y_parity) {
    vn_assert(wc->sc);
    MontyContext *mc = wc->mc.get();
    mpint_ptr x = import(mc, xin);
    // x^3 + a x + b = x (x^2 + a) + b
    mpint_ptr rhs =
        add(mc, mul(mc, x.get(), add(mc, sqr(mc, x.get()).get(), wc->a.get()).get()).get(),
            wc->b.get());
    unsigned success;
    mpint_ptr y(monty_modsqrt(wc->sc.get(), rhs.get(), &success));
    // Parity belongs to the plain value, not the Montgomery form, hence the export. As p is odd,
    // the roots y and p - y differ in parity: with p = 23, root 7 and wanted parity 0, flip is 1
    // and 16 is taken.
    mpint_ptr ynormal(monty_export(mc, y.get()));
    unsigned flip = (mp_get_bit(ynormal.get(), 0) ^ desired_y_parity) & 1;
    mpint_ptr yneg = neg(mc, y.get());
    mp_select_into(y.get(), y.get(), yneg.get(), flip);
    // Whether a root exists is public: the point is on the curve or not.
    if (!ct::declassify(success))
        return nullptr;
    return wpoint_take(wc, x.release(), y.release(), mp_copy(monty_identity(mc)));
}

WeierstrassPoint *ecc_weierstrass_point_copy(const WeierstrassPoint *P) {
    return wpoint_take(P->wc, mp_copy(P->X.get()), mp_copy(P->Y.get()), mp_copy(P->Z.get()));
}

// Overwrites the coordinates in place. Both points must share a curve, since Montgomery values
// mean nothing under another modulus.
void ecc_weierstrass_point_copy_into(WeierstrassPoint *dest, const WeierstrassPoint *src) {
    vn_assert(dest->wc == src->wc);
    mp_copy_into(dest->X.get(), src->X.get());
    mp_copy_into(dest->Y.get(), src->Y.get());
    mp_copy_into(dest->Z.get(), src->Z.get());
}

// The coordinates wipe themselves as they go.
void ecc_weierstrass_point_free(WeierstrassPoint *P) { delete P; }

// Scales to (X d^2, Y d^3, Z d), which is the same point in another representation. The plain
// value din must be nonzero mod p, or Z becomes 0 and the result reads as the identity.
WeierstrassPoint *ecc_weierstrass_point_change_denominator(const WeierstrassPoint *P,
                                                           const mpint *din) {
    MontyContext *mc = P->wc->mc.get();
    mpint_ptr d = import(mc, din);
    mpint_ptr d2 = sqr(mc, d.get());
    mpint_ptr d3 = mul(mc, d2.get(), d.get());
    return wpoint_take(P->wc, monty_mul(mc, P->X.get(), d2.get()),
                       monty_mul(mc, P->Y.get(), d3.get()), monty_mul(mc, P->Z.get(), d.get()));
}

namespace {

// Both inputs brought to the common denominator Zp = Z1 Z2: U1 and U2 are their X values, S1 the
// first one's Y, and n / d the chord's slope up to a factor Zp.
struct Prologue {
    mpint_ptr U1, U2, S1, Zp, n, d;
};

Prologue add_prologue(const WeierstrassPoint *P, const WeierstrassPoint *Q) {
    MontyContext *mc = P->wc->mc.get();
    mpint_ptr Z1sq = sqr(mc, P->Z.get()), Z2sq = sqr(mc, Q->Z.get());
    Prologue r;
    r.U1 = mul(mc, P->X.get(), Z2sq.get());
    r.S1 = mul(mc, mul(mc, P->Y.get(), Z2sq.get()).get(), Q->Z.get());
    r.U2 = mul(mc, Q->X.get(), Z1sq.get());
    mpint_ptr S2 = mul(mc, mul(mc, Q->Y.get(), Z1sq.get()).get(), P->Z.get());
    r.Zp = mul(mc, P->Z.get(), Q->Z.get());
    r.n = sub(mc, S2.get(), r.S1.get());
    r.d = sub(mc, r.U2.get(), r.U1.get());
    return r;
}

// Tangent slope at (X, Y, Z): n = 3 X^2 + a Z^4, d = 2 Y.
void tangent(const WeierstrassCurve *wc, const mpint *X, const mpint *Y, const mpint *Z,
             mpint_ptr &n, mpint_ptr &d) {
    // The affine slope (3x^2 + a) / 2y becomes n / (d Z) in these coordinates; the remaining Z
    // enters through the epilogue's Zp.
    MontyContext *mc = wc->mc.get();
    mpint_ptr X2 = sqr(mc, X);
    mpint_ptr X2x3 = add(mc, add(mc, X2.get(), X2.get()).get(), X2.get());
    mpint_ptr aZ4 = mul(mc, sqr(mc, sqr(mc, Z).get()).get(), wc->a.get());
    n = add(mc, X2x3.get(), aZ4.get());
    d = add(mc, Y, Y);
}

// Computes X3 = n^2 - d^2 (U1 + U2), Y3 = n (d^2 U1 - X3) - d^3 S1 and Z3 = Zp d, with no
// inversion. On y^2 = x^3 + 1, adding (0, 1) and (2, 3) has n = d = 2, giving (-4, 0, 2), that is
// the point (-1, 0). When d = 0, Z3 is 0: the identity.
WeierstrassPoint *epilogue(WeierstrassCurve *wc, const mpint *U1, const mpint *U2,
                           const mpint *S1, const mpint *Zp, const mpint *n, const mpint *d) {
    MontyContext *mc = wc->mc.get();
    mpint_ptr d2 = sqr(mc, d);
    mpint_ptr d2U1 = mul(mc, d2.get(), U1);
    mpint_ptr d3S1 = mul(mc, mul(mc, d2.get(), d).get(), S1);
    mpint_ptr X3 = sub(mc, sqr(mc, n).get(), mul(mc, d2.get(), add(mc, U1, U2).get()).get());
    mpint_ptr Y3 =
        sub(mc, mul(mc, n, sub(mc, d2U1.get(), X3.get()).get()).get(), d3S1.get());
    return wpoint_take(wc, X3.release(), Y3.release(), monty_mul(mc, Zp, d));
}

} // namespace

// Requires two different points, neither the identity. Equal inputs give n = d = 0, and an
// identity input gives Zp = 0, so both would wrongly come out as the identity. P + (-P) is fine: d
// = 0 there is the right answer.
WeierstrassPoint *ecc_weierstrass_add(const WeierstrassPoint *P, const WeierstrassPoint *Q) {
    WeierstrassCurve *wc = P->wc;
    vn_assert(Q->wc == wc);
    Prologue r = add_prologue(P, Q);
    return epilogue(wc, r.U1.get(), r.U2.get(), r.S1.get(), r.Zp.get(), r.n.get(), r.d.get());
}

// Works for every point: the identity keeps Z = 0, and a point with Y = 0 has d = 0, so its double
// is the identity.
WeierstrassPoint *ecc_weierstrass_double(const WeierstrassPoint *P) {
    mpint_ptr n, d;
    tangent(P->wc, P->X.get(), P->Y.get(), P->Z.get(), n, d);
    return epilogue(P->wc, P->X.get(), P->X.get(), P->Y.get(), P->Z.get(), n.get(), d.get());
}

WeierstrassPoint *ecc_weierstrass_add_general(const WeierstrassPoint *P,
                                              const WeierstrassPoint *Q) {
    WeierstrassCurve *wc = P->wc;
    vn_assert(Q->wc == wc);
    Prologue r = add_prologue(P, Q);
    // Equal inputs leave the chord undefined (0/0): take the tangent of P,
    // rescaled to the common denominator Zp, instead.
    mpint_ptr tn, td;
    // Computed whether needed or not, so the work does not reveal if the inputs were equal.
    tangent(wc, r.U1.get(), r.S1.get(), r.Zp.get(), tn, td);
    // Both must be zero: for P + (-P) only d is, and the chord must stay to yield the identity.
    unsigned same = mp_eq_integer(r.n.get(), 0) & mp_eq_integer(r.d.get(), 0);
    mp_select_into(r.n.get(), r.n.get(), tn.get(), same);
    mp_select_into(r.d.get(), r.d.get(), td.get(), same);
    WeierstrassPoint *S =
        epilogue(wc, r.U1.get(), r.U2.get(), r.S1.get(), r.Zp.get(), r.n.get(), r.d.get());

    // With an identity input S has Z = 0, so the other operand replaces it. If both are
    // identities, either choice is right.
    unsigned p_id = ecc_weierstrass_is_identity(P), q_id = ecc_weierstrass_is_identity(Q);
    mp_select_into(S->X.get(), S->X.get(), Q->X.get(), p_id);
    mp_select_into(S->Y.get(), S->Y.get(), Q->Y.get(), p_id);
    mp_select_into(S->Z.get(), S->Z.get(), Q->Z.get(), p_id);
    mp_select_into(S->X.get(), S->X.get(), P->X.get(), q_id);
    mp_select_into(S->Y.get(), S->Y.get(), P->Y.get(), q_id);
    mp_select_into(S->Z.get(), S->Z.get(), P->Z.get(), q_id);
    // Every identity this returns is all-zero.
    unsigned s_id = ecc_weierstrass_is_identity(S);
    // P + (-P) leaves X = n^2 beside Z = 0, so X and Y need clearing.
    mp_cond_clear(S->X.get(), s_id);
    mp_cond_clear(S->Y.get(), s_id);
    return S;
}

namespace {
// The operations ecc_ladder needs, expressed on this point type.
struct WShape {
    using Point = WeierstrassPoint;
    static Point *copy(const Point *P) { return ecc_weierstrass_point_copy(P); }
    static void free(Point *P) { ecc_weierstrass_point_free(P); }
    static Point *twice(const Point *P) { return ecc_weierstrass_double(P); }
    // R - L = B, never the identity, so the restricted addition is enough.
    static Point *step(const Point *L, const Point *R, const Point *) {
        return ecc_weierstrass_add(L, R);
    }
    // Swaps contents under a mask; exchanging pointers would make later memory addresses depend on
    // the swap bit.
    static void cond_swap(Point *P, Point *Q, unsigned swap) {
        mp_cond_swap(P->X.get(), Q->X.get(), swap);
        mp_cond_swap(P->Y.get(), Q->Y.get(), swap);
        mp_cond_swap(P->Z.get(), Q->Z.get(), swap);
    }
    static void select_into(Point *dest, const Point *s0, const Point *s1, unsigned choose1) {
        mp_select_into(dest->X.get(), s0->X.get(), s1->X.get(), choose1);
        mp_select_into(dest->Y.get(), s0->Y.get(), s1->Y.get(), choose1);
        mp_select_into(dest->Z.get(), s0->Z.get(), s1->Z.get(), choose1);
    }
    static Point *identity(const Point *like) { return ecc_weierstrass_point_new_identity(like->wc); }
};
} // namespace

// A null from either dedicated routine means it does not handle this case, and the next one is
// tried.
WeierstrassPoint *ecc_weierstrass_multiply(const WeierstrassPoint *P, const mpint *n) {
    if (WeierstrassPoint *R = eccnist::multiply(P, n))
        return R;
    if (WeierstrassPoint *R = eccfix::weierstrass_multiply(P, n))
        return R;
    return ecc_ladder<WShape>(P, n);
}

unsigned ecc_weierstrass_is_identity(const WeierstrassPoint *P) {
    return mp_eq_integer(P->Z.get(), 0);
}

// Rescales P itself to Z = 1, then exports plain x and y, each owned by the caller and skipped if
// its pointer is null. Rule out the identity first, since Z = 0 has no inverse.
void ecc_weierstrass_get_affine(WeierstrassPoint *P, mpint **x, mpint **y) {
    MontyContext *mc = P->wc->mc.get();
    mpint *fast_inv = eccnist::field_invert(P->wc, P->Z.get());
    if (!fast_inv)
        fast_inv = eccfix::field_invert(P->wc->p.get(), mc, P->Z.get());
    mpint_ptr zinv(fast_inv ? fast_inv : monty_invert(mc, P->Z.get()));
    mpint_ptr zinv2 = sqr(mc, zinv.get());
    mpint_ptr zinv3 = mul(mc, zinv2.get(), zinv.get());
    replace(P->X, mul(mc, P->X.get(), zinv2.get()));
    replace(P->Y, mul(mc, P->Y.get(), zinv3.get()));
    // X and Y are now affine, so Z must become one for P to remain the same point.
    mp_copy_into(P->Z.get(), monty_identity(mc));
    if (x)
        *x = monty_export(mc, P->X.get());
    if (y)
        *y = monty_export(mc, P->Y.get());
}

// Tests the curve equation multiplied through by Z^6, avoiding an inversion. The all-zero identity
// passes, as both sides are 0, so callers that must refuse it need ecc_weierstrass_is_identity
// too.
unsigned ecc_weierstrass_point_valid(const WeierstrassPoint *P) {
    MontyContext *mc = P->wc->mc.get();
    mpint_ptr Z2 = sqr(mc, P->Z.get());
    mpint_ptr Z4 = sqr(mc, Z2.get());
    mpint_ptr Z6 = mul(mc, Z2.get(), Z4.get());
    mpint_ptr lhs = sqr(mc, P->Y.get());
    // X (X^2 + a Z^4) + b Z^6
    mpint_ptr inner = add(mc, sqr(mc, P->X.get()).get(), mul(mc, P->wc->a.get(), Z4.get()).get());
    mpint_ptr rhs =
        add(mc, mul(mc, P->X.get(), inner.get()).get(), mul(mc, P->wc->b.get(), Z6.get()).get());
    return mp_cmp_eq(lhs.get(), rhs.get());
}
