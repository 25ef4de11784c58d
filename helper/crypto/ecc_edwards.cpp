// Twisted Edwards curves in extended coordinates, with the unified addition
// that is complete for these curves (a square, d not), so doubling and
// identity inputs need no special case.
#include "crypto/ecc_25519.h"
#include "crypto/ecc_448.h"
#include "crypto/ecc_fixed.h"
#include "crypto/ecc_internal.h"
#include "runtime/memory.h"

using namespace ecc_field;

// p, d and a arrive as ordinary residues, and d and a are kept in Montgomery form for the point
// arithmetic. The flags set here decide later which implementation each operation on the curve's
// points is sent to.
EdwardsCurve *ecc_edwards_curve(const mpint *p, const mpint *d, const mpint *a,
                                const mpint *nonsquare_mod_p) {
    auto *ec = new EdwardsCurve();
    ec->p.reset(mp_copy(p));
    ec->mc.reset(monty_new(ec->p.get()));
    ec->d.reset(monty_import(ec->mc.get(), d));
    ec->a.reset(monty_import(ec->mc.get(), a));
    // Without a nonsquare there is no square-root context, and ecc_edwards_point_new_from_y
    // asserts on such a curve.
    if (nonsquare_mod_p)
        ec->sc.reset(modsqrt_new(p, nonsquare_mod_p));
    ec->fast25519 = c25519::is_edwards25519(p, d, a);
    ec->fast448 = c448::is_edwards448(p, d, a);
    // Euler's criterion on the public constants: a^((p-1)/2) = 1 and
    // d^((p-1)/2) = p - 1.
    mpint_ptr pm1(mp_copy(p));
    // For p = 13, pm1 is 12 and half is 6. With a = 12, 12^6 = 1 mod 13, so a is a square; with d
    // = 2, 2^6 = 64 = 12 mod 13, so d is not, and complete becomes true.
    mp_sub_integer_into(pm1.get(), pm1.get(), 1);
    mpint_ptr half(mp_rshift_fixed(pm1.get(), 1));
    mpint_ptr ea(mp_modpow(a, half.get(), p)), ed(mp_modpow(d, half.get(), p));
    // eccfix::edwards_multiply reads this flag: windowed multiplication relies on an addition with
    // no exceptional inputs, so other curves take the ladder there.
    ec->complete = ct::declassify(mp_eq_integer(ea.get(), 1) & mp_cmp_eq(ed.get(), pm1.get()));
    // The table starts empty and is filled by the first multiplication that uses it. That needs
    // the very object ec->G, compared by pointer; a copy of it takes the windowed method.
    ec->gtable.reset(eccfix::base_table_new());
    return ec;
}

void ecc_edwards_curve_free(EdwardsCurve *ec) { delete ec; }

// Takes ownership of the four mpints but only borrows ec, so the curve must outlive its points.
static EdwardsPoint *epoint_take(EdwardsCurve *ec, mpint *X, mpint *Y, mpint *Z, mpint *T) {
    return new EdwardsPoint{mpint_ptr(X), mpint_ptr(Y), mpint_ptr(Z), mpint_ptr(T), ec};
}

// (x, y, 1, x y) from Montgomery-form x and y, taking them over.
static EdwardsPoint *epoint_affine(EdwardsCurve *ec, mpint_ptr x, mpint_ptr y) {
    // T has to be computed before the release() calls below, which leave x and y null.
    mpint *T = monty_mul(ec->mc.get(), x.get(), y.get());
    return epoint_take(ec, x.release(), y.release(), mp_copy(monty_identity(ec->mc.get())), T);
}

EdwardsPoint *ecc_edwards_point_new(EdwardsCurve *ec, const mpint *x, const mpint *y) {
    return epoint_affine(ec, import(ec->mc.get(), x), import(ec->mc.get(), y));
}

// The identity is (0, 1), stored as (0 : 1 : 1 : 0). Zero is the same in Montgomery form, but the
// ones must be the Montgomery identity.
EdwardsPoint *ecc_edwards_point_new_identity(EdwardsCurve *ec) {
    size_t nw = ec->p->nw;
    return epoint_take(ec, mp_make_sized(nw), mp_copy(monty_identity(ec->mc.get())),
                       mp_copy(monty_identity(ec->mc.get())), mp_make_sized(nw));
}

EdwardsPoint *ecc_edwards_point_new_from_y(EdwardsCurve *ec, const mpint *yin,
                                           unsigned desired_x_parity) {
    vn_assert(ec->sc);
    // This tests the word count, not the value, so a small y held in a wider mpint takes the
    // general path.
    if (ec->fast25519 && yin->nw <= 4)
        return c25519::edwards_from_y(ec, yin, desired_x_parity);
    if (ec->fast448 && c448::fits(yin))
        return c448::edwards_from_y(ec, yin, desired_x_parity);
    MontyContext *mc = ec->mc.get();
    mpint_ptr y = import(mc, yin);
    // x^2 = (y^2 - 1) / (d y^2 - a); the denominator is never zero, as a/d
    // is not a square.
    mpint_ptr y2 = sqr(mc, y.get());
    // Solving a x^2 + y^2 = 1 + d x^2 y^2 for x^2 gives this quotient, with both signs turned
    // round.
    mpint_ptr num = sub(mc, y2.get(), monty_identity(mc));
    mpint_ptr den = sub(mc, mul(mc, ec->d.get(), y2.get()).get(), ec->a.get());
    // field_invert returns null for a field size it has no instance for, and monty_invert then
    // does the work.
    mpint *fast_inv = eccfix::field_invert(ec->p.get(), mc, den.get());
    mpint_ptr deninv(fast_inv ? fast_inv : monty_invert(mc, den.get()));
    mpint_ptr x2 = mul(mc, num.get(), deninv.get());
    unsigned success;
    mpint_ptr x(monty_modsqrt(ec->sc.get(), x2.get(), &success));
    // Parity belongs to the ordinary residue; the low bit of the Montgomery form says nothing
    // about it.
    mpint_ptr xnormal(monty_export(mc, x.get()));
    // As p is odd, a nonzero x and p - x have opposite parity. With p = 13, x = 4 and desired
    // parity 1, flip is 1 and x becomes 9.
    unsigned flip = (mp_get_bit(xnormal.get(), 0) ^ desired_x_parity) & 1;
    mpint_ptr xneg = neg(mc, x.get());
    mp_select_into(x.get(), x.get(), xneg.get(), flip);
    if (!ct::declassify(success))
        return nullptr;
    return epoint_affine(ec, std::move(x), std::move(y));
}

EdwardsPoint *ecc_edwards_point_copy(const EdwardsPoint *P) {
    return epoint_take(P->ec, mp_copy(P->X.get()), mp_copy(P->Y.get()), mp_copy(P->Z.get()),
                       mp_copy(P->T.get()));
}

void ecc_edwards_point_copy_into(EdwardsPoint *dest, const EdwardsPoint *src) {
    vn_assert(dest->ec == src->ec);
    mp_copy_into(dest->X.get(), src->X.get());
    mp_copy_into(dest->Y.get(), src->Y.get());
    mp_copy_into(dest->Z.get(), src->Z.get());
    mp_copy_into(dest->T.get(), src->T.get());
}

// The coordinates wipe themselves as they go.
void ecc_edwards_point_free(EdwardsPoint *P) { delete P; }

EdwardsPoint *ecc_edwards_add(const EdwardsPoint *P, const EdwardsPoint *Q) {
    EdwardsCurve *ec = P->ec;
    vn_assert(Q->ec == ec);
    if (ec->fast25519)
        return c25519::edwards_add(P, Q);
    if (ec->fast448)
        return c448::edwards_add(P, Q);
    MontyContext *mc = ec->mc.get();
    mpint_ptr A = mul(mc, P->X.get(), Q->X.get());
    mpint_ptr B = mul(mc, P->Y.get(), Q->Y.get());
    mpint_ptr dC = mul(mc, ec->d.get(), mul(mc, P->T.get(), Q->T.get()).get());
    mpint_ptr D = mul(mc, P->Z.get(), Q->Z.get());
    mpint_ptr PXY = add(mc, P->X.get(), P->Y.get()), QXY = add(mc, Q->X.get(), Q->Y.get());
    // This equals X1 Y2 + Y1 X2 for one multiplication instead of two. For (2, 3) and (4, 5): 5·9
    // - 8 - 15 = 22 = 10 + 12.
    mpint_ptr E = sub(mc, sub(mc, mul(mc, PXY.get(), QXY.get()).get(), A.get()).get(), B.get());
    mpint_ptr F = sub(mc, D.get(), dC.get());
    mpint_ptr G = add(mc, D.get(), dC.get());
    mpint_ptr H = sub(mc, B.get(), mul(mc, ec->a.get(), A.get()).get());
    // The affine result is x = E/G and y = H/F; over the common denominator F G that gives these
    // products, and T = H E keeps T/Z = x y.
    return epoint_take(ec, monty_mul(mc, E.get(), F.get()), monty_mul(mc, G.get(), H.get()),
                       monty_mul(mc, F.get(), G.get()), monty_mul(mc, H.get(), E.get()));
}

namespace {
// Adapts Edwards points to the generic ecc_ladder. Step ignores its third argument, the difference
// of the two points, because this addition needs only its operands.
struct EShape {
    using Point = EdwardsPoint;
    static Point *copy(const Point *P) { return ecc_edwards_point_copy(P); }
    static void free(Point *P) { ecc_edwards_point_free(P); }
    static Point *twice(const Point *P) { return ecc_edwards_add(P, P); }
    static Point *step(const Point *L, const Point *R, const Point *) {
        return ecc_edwards_add(L, R);
    }
    // All four coordinates must move together, or T would no longer match X, Y and Z.
    static void cond_swap(Point *P, Point *Q, unsigned swap) {
        mp_cond_swap(P->X.get(), Q->X.get(), swap);
        mp_cond_swap(P->Y.get(), Q->Y.get(), swap);
        mp_cond_swap(P->Z.get(), Q->Z.get(), swap);
        mp_cond_swap(P->T.get(), Q->T.get(), swap);
    }
    static void select_into(Point *dest, const Point *s0, const Point *s1, unsigned choose1) {
        mp_select_into(dest->X.get(), s0->X.get(), s1->X.get(), choose1);
        mp_select_into(dest->Y.get(), s0->Y.get(), s1->Y.get(), choose1);
        mp_select_into(dest->Z.get(), s0->Z.get(), s1->Z.get(), choose1);
        mp_select_into(dest->T.get(), s0->T.get(), s1->T.get(), choose1);
    }
    static Point *identity(const Point *like) { return ecc_edwards_point_new_identity(like->ec); }
};
} // namespace

EdwardsPoint *ecc_edwards_multiply(const EdwardsPoint *P, const mpint *n) {
    if (P->ec->fast25519)
        return c25519::edwards_multiply(P, n);
    if (P->ec->fast448)
        return c448::edwards_multiply(P, n);
    // A null result means the field's word count has no fixed-size version, and the mpint ladder
    // takes over.
    if (EdwardsPoint *R = eccfix::edwards_multiply(P, n))
        return R;
    return ecc_ladder<EShape>(P, n);
}

EdwardsPoint *ecc_edwards_verify_combination(const EdwardsPoint *A, const mpint *S,
                                             const mpint *k) {
    if (A->ec->fast25519)
        return c25519::edwards_verify_combination(A, S, k);
    if (A->ec->fast448)
        return c448::edwards_verify_combination(A, S, k);
    // Null here means that no combined method exists for this curve, not that a verification
    // failed; the caller must compute the combination another way.
    return nullptr;
}

// Cross-multiplying compares X1/Z1 with X2/Z2 without an inversion: X = 2, Z = 1 and X = 6, Z = 3
// match because 2·3 = 6·1. T needs no check, since x and y determine it.
unsigned ecc_edwards_eq(const EdwardsPoint *P, const EdwardsPoint *Q) {
    MontyContext *mc = P->ec->mc.get();
    vn_assert(Q->ec == P->ec);
    unsigned xeq =
        mp_cmp_eq(mul(mc, P->X.get(), Q->Z.get()).get(), mul(mc, Q->X.get(), P->Z.get()).get());
    unsigned yeq =
        mp_cmp_eq(mul(mc, P->Y.get(), Q->Z.get()).get(), mul(mc, Q->Y.get(), P->Z.get()).get());
    return xeq & yeq;
}

// Rescales P itself to Z = 1, so the point changes representation but not value. Either output
// pointer may be null; the caller owns what is returned.
void ecc_edwards_get_affine(EdwardsPoint *P, mpint **x, mpint **y) {
    if (P->ec->fast25519)
        return c25519::edwards_get_affine(P, x, y);
    if (P->ec->fast448)
        return c448::edwards_get_affine(P, x, y);
    MontyContext *mc = P->ec->mc.get();
    mpint *fast_inv = eccfix::field_invert(P->ec->p.get(), mc, P->Z.get());
    mpint_ptr zinv(fast_inv ? fast_inv : monty_invert(mc, P->Z.get()));
    replace(P->X, mul(mc, P->X.get(), zinv.get()));
    replace(P->Y, mul(mc, P->Y.get(), zinv.get()));
    mp_copy_into(P->Z.get(), monty_identity(mc));
    // T is rebuilt from the already scaled X and Y, which is right only because Z is now 1.
    replace(P->T, mul(mc, P->X.get(), P->Y.get()));
    if (x)
        *x = monty_export(mc, P->X.get());
    if (y)
        *y = monty_export(mc, P->Y.get());
}
