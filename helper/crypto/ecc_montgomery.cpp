// Montgomery curves with x-only projective coordinates (X : Z): doubling and
// differential addition, which is all a ladder needs.
#include "crypto/ecc_25519.h"
#include "crypto/ecc_448.h"
#include "crypto/ecc_fixed.h"
#include "crypto/ecc_internal.h"
#include "runtime/memory.h"

using namespace ecc_field;

// Sets up p, its Montgomery context and the constants the formulas reuse. The context is made from
// the curve's own copy of p, so the caller keeps its argument; a, b and a24 are all held in
// Montgomery form.
MontgomeryCurve *ecc_montgomery_curve(const mpint *p, const mpint *a, const mpint *b) {
    auto *mc = new MontgomeryCurve();
    mc->p.reset(mp_copy(p));
    mc->mc.reset(monty_new(mc->p.get()));
    MontyContext *m = mc->mc.get();
    mc->a.reset(monty_import(m, a));
    mc->b.reset(monty_import(m, b));
    mpint_ptr four = from_int(m, 4);
    mpint_ptr inv4(monty_invert(m, four.get()));
    mpint_ptr two = from_int(m, 2);
    mpint_ptr aplus2 = add(m, mc->a.get(), two.get());
    // a24 = (a + 2) / 4 mod p, used by doubling: a = 6 gives 2. Multiplying by the inverse of 4
    // also works when a + 2 is no multiple of 4.
    mc->a24.reset(monty_mul(m, aplus2.get(), inv4.get()));
    mc->fast25519 = c25519::is_curve25519(p, a);
    mc->fast448 = c448::is_curve448(p, a);
    return mc;
}

void ecc_montgomery_curve_free(MontgomeryCurve *mc) { delete mc; }

// Takes ownership of X and Z, which must already be in Montgomery form; the curve is only pointed
// to and has to outlive the point.
static MontgomeryPoint *mpoint_take(MontgomeryCurve *mc, mpint *X, mpint *Z) {
    return new MontgomeryPoint{mpint_ptr(X), mpint_ptr(Z), mc};
}

// Starts from (x : 1), the 1 being R mod p in this form.
MontgomeryPoint *ecc_montgomery_point_new(MontgomeryCurve *mc, const mpint *x) {
    MontyContext *m = mc->mc.get();
    return mpoint_take(mc, monty_import(m, x), mp_copy(monty_identity(m)));
}

MontgomeryPoint *ecc_montgomery_point_copy(const MontgomeryPoint *P) {
    return mpoint_take(P->mc, mp_copy(P->X.get()), mp_copy(P->Z.get()));
}

void ecc_montgomery_point_copy_into(MontgomeryPoint *dest, const MontgomeryPoint *src) {
    // Compares curve pointers, so two curves built from equal parameters still count as different.
    vn_assert(dest->mc == src->mc);
    mp_copy_into(dest->X.get(), src->X.get());
    mp_copy_into(dest->Z.get(), src->Z.get());
}

// The coordinates wipe themselves as they go.
void ecc_montgomery_point_free(MontgomeryPoint *P) { delete P; }

// With s and t as below, s + t = 2 (Xp Xq - Zp Zq) and s - t = 2 (Xp Zq - Zp Xq). The difference
// point enters crosswise, its Z into X and its X into Z. P - Q and Q - P serve equally, since they
// share x.
MontgomeryPoint *ecc_montgomery_diff_add(const MontgomeryPoint *P, const MontgomeryPoint *Q,
                                         const MontgomeryPoint *PminusQ) {
    MontgomeryCurve *mc = P->mc;
    vn_assert(Q->mc == mc);
    vn_assert(PminusQ->mc == mc);
    MontyContext *m = mc->mc.get();
    mpint_ptr s =
        mul(m, sub(m, P->X.get(), P->Z.get()).get(), add(m, Q->X.get(), Q->Z.get()).get());
    mpint_ptr t =
        mul(m, add(m, P->X.get(), P->Z.get()).get(), sub(m, Q->X.get(), Q->Z.get()).get());
    mpint_ptr X = mul(m, sqr(m, add(m, s.get(), t.get()).get()).get(), PminusQ->Z.get());
    mpint_ptr Z = mul(m, sqr(m, sub(m, s.get(), t.get()).get()).get(), PminusQ->X.get());
    return mpoint_take(mc, X.release(), Z.release());
}

MontgomeryPoint *ecc_montgomery_double(const MontgomeryPoint *P) {
    MontgomeryCurve *mc = P->mc;
    MontyContext *m = mc->mc.get();
    mpint_ptr A = sqr(m, sub(m, P->X.get(), P->Z.get()).get());
    mpint_ptr B = sqr(m, add(m, P->X.get(), P->Z.get()).get());
    mpint_ptr C = sub(m, B.get(), A.get()); // 4 X Z
    mpint_ptr X = mul(m, A.get(), B.get());
    // A + a24 C equals X^2 + a X Z + Z^2. For a = 6 and (2 : 1): A = 1, B = 9, C = 8, giving (9 :
    // 8 (1 + 2 * 8)) = (9 : 136).
    mpint_ptr Z = mul(m, C.get(), add(m, A.get(), mul(m, mc->a24.get(), C.get()).get()).get());
    return mpoint_take(mc, X.release(), Z.release());
}

namespace {
struct MShape {
    using Point = MontgomeryPoint;
    static Point *copy(const Point *P) { return ecc_montgomery_point_copy(P); }
    static void free(Point *P) { ecc_montgomery_point_free(P); }
    static Point *twice(const Point *P) { return ecc_montgomery_double(P); }
    static Point *step(const Point *L, const Point *R, const Point *B) {
        return ecc_montgomery_diff_add(R, L, B);
    }
    static void cond_swap(Point *P, Point *Q, unsigned swap) {
        mp_cond_swap(P->X.get(), Q->X.get(), swap);
        mp_cond_swap(P->Z.get(), Q->Z.get(), swap);
    }
    // dest may be s0 itself, as the ladder passes L and R both ways.
    static void select_into(Point *dest, const Point *s0, const Point *s1, unsigned choose1) {
        mp_select_into(dest->X.get(), s0->X.get(), s1->X.get(), choose1);
        mp_select_into(dest->Z.get(), s0->Z.get(), s1->Z.get(), choose1);
    }
    // (1 : 0), the point at infinity.
    static Point *identity(const Point *like) {
        return mpoint_take(like->mc, mp_copy(monty_identity(like->mc->mc.get())),
                           mp_make_sized(like->mc->p->nw));
    }
};
} // namespace

// The flags set at curve creation pick the dedicated code first; a null from the fixed-size code
// means no instance for this field size, and only then does the allocating ladder run.
MontgomeryPoint *ecc_montgomery_multiply(const MontgomeryPoint *P, const mpint *n) {
    if (P->mc->fast25519)
        return c25519::montgomery_multiply(P, n);
    if (P->mc->fast448)
        return c448::montgomery_multiply(P, n);
    if (MontgomeryPoint *R = eccfix::montgomery_multiply(P, n))
        return R;
    return ecc_ladder<MShape>(P, n);
}

// Zero is the same in Montgomery form, so Z needs no conversion.
unsigned ecc_montgomery_is_identity(const MontgomeryPoint *P) {
    return mp_eq_integer(P->Z.get(), 0);
}

// Rescales P in place, so the caller's point changes though its value does not.
void ecc_montgomery_get_affine(MontgomeryPoint *P, mpint **x) {
    if (P->mc->fast25519)
        return c25519::montgomery_get_affine(P, x);
    if (P->mc->fast448)
        return c448::montgomery_get_affine(P, x);
    MontyContext *m = P->mc->mc.get();
    mpint_ptr zinv(monty_invert(m, P->Z.get()));
    replace(P->X, mul(m, P->X.get(), zinv.get()));
    // Z has to become 1 along with the scaled X, or a second call would divide by the old Z again.
    mp_copy_into(P->Z.get(), monty_identity(m));
    if (x)
        *x = monty_export(m, P->X.get());
}
