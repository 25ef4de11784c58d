// Greatest common divisors, Bezout coefficients and modular inverses, by a
// constant-time binary extended GCD, and inverses modulo powers of two by
// Newton-Hensel lifting.
#include "crypto/ct.h"
#include "crypto/mpint.h"
#include "crypto/mpint_kernels.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

static size_t size_t_max(size_t a, size_t b) { return a > b ? a : b; }

// At least one of a and b must be odd.
void mp_bezout_into(mpint *a_coeff_out, mpint *b_coeff_out, mpint *gcd_out, const mpint *a_in,
                    const mpint *b_in) {
    size_t w = size_t_max(size_t_max(a_in->nw, b_in->nw), 1);
    size_t steps = 2 * BIGNUM_INT_BITS * w;
    mpint_ptr a_held(mp_make_sized(w)), b_held(mp_make_sized(w));
    mpint *a = a_held.get(), *b = b_held.get();
    mp_copy_into(a, a_in);
    mp_copy_into(b, b_in);
    // Two bits per step: both_odd, then swap.
    mpint_ptr record_held(mp_make_sized(4 * w));
    mpint *record = record_held.get();

    // Forward pass: every step makes a even and halves it, keeping b odd.
    for (size_t step = 0; step < steps; step++) {
        unsigned both_odd = unsigned(a->w[0] & b->w[0] & 1);
        unsigned swap = unsigned(ct::select(ct::mask_from_bit(both_odd), mp_cmp_hs(b, a), a->w[0] & 1));
        mp_cond_swap(a, b, swap);
        mp_cond_sub_into(a, a, b, both_odd);
        mp_rshift_fixed_into(a, a, 1);
        mp_set_bit(record, 2 * step, both_odd);
        mp_set_bit(record, 2 * step + 1, swap);
    }

    // a is now 0 and b the gcd.
    if (gcd_out)
        mp_add_into(gcd_out, a, b);

    if (a_coeff_out || b_coeff_out) {
        // Backward pass: rebuild (x, y) = (a/g, b/g) from (0, 1) and carry
        // coefficients (u, v) with v·y - u·x = ±1, the sign flipping on
        // every swap.
        mpint_ptr x_held(mp_make_sized(w + 1)), y_held(mp_make_sized(w + 1));
        mpint_ptr u_held(mp_make_sized(w + 1)), v_held(mp_make_sized(w + 1));
        mpint_ptr tmp_held(mp_make_sized(w + 1));
        mpint *x = x_held.get(), *y = y_held.get(), *u = u_held.get(), *v = v_held.get();
        mpint *tmp = tmp_held.get();
        mp_copy_integer_into(y, 1);
        mp_copy_integer_into(v, 1);
        // The gcd's low bit: 1 for an odd gcd.
        unsigned parity = unsigned(b->w[0] & 1);
        for (size_t step = steps; step-- > 0;) {
            unsigned both_odd = mp_get_bit(record, 2 * step);
            unsigned swap = mp_get_bit(record, 2 * step + 1);
            unsigned u_odd = unsigned(u->w[0] & 1);
            mp_cond_add_into(u, u, y, u_odd);
            mp_cond_add_into(v, v, x, u_odd);
            mp_rshift_fixed_into(u, u, 1);
            mp_cond_add_into(v, v, u, both_odd);
            mp_lshift_fixed_into(x, x, 1);
            mp_cond_add_into(x, x, y, both_odd);
            mp_cond_swap(x, y, swap);
            mp_cond_swap(u, v, swap);
            parity ^= swap;
        }
        // An even number of swaps leaves v·B - u·A = g: negate both modulo
        // the cofactors to get a_coeff·A - b_coeff·B = g.
        mp_sub_into(tmp, y, u);
        mp_select_into(u, u, tmp, parity);
        mp_sub_into(tmp, x, v);
        mp_select_into(v, v, tmp, parity);
        if (a_coeff_out)
            mp_copy_into(a_coeff_out, u);
        if (b_coeff_out)
            mp_copy_into(b_coeff_out, v);
    }
}

void mp_gcd_into(const mpint *a, const mpint *b, mpint *gcd_out, mpint *a_coeff_out,
                 mpint *b_coeff_out) {
    // Common factors of two: k = trailing zeros of (a OR b), found as the
    // bit length of its lowest set bit, minus one.
    size_t nw = size_t_max(a->nw, b->nw);
    mpint_ptr either(mp_make_sized(nw));
    mp_or_into(either.get(), a, b);
    mpint_ptr neg(mp_make_sized(nw));
    mp_sub_into(neg.get(), neg.get(), either.get());
    mp_and_into(either.get(), either.get(), neg.get());
    size_t k = mp_get_nbits(either.get()) - 1;

    mpint_ptr as(mp_make_sized(a->nw)), bs(mp_make_sized(b->nw));
    mp_rshift_safe_into(as.get(), a, k);
    mp_rshift_safe_into(bs.get(), b, k);
    mp_bezout_into(a_coeff_out, b_coeff_out, gcd_out, as.get(), bs.get());
    if (gcd_out)
        mp_lshift_safe_into(gcd_out, gcd_out, k);
}

mpint *mp_gcd(const mpint *a, const mpint *b) {
    mpint *g = mp_make_sized(a->nw < b->nw ? a->nw : b->nw);
    mp_gcd_into(a, b, g, nullptr, nullptr);
    return g;
}

unsigned mp_coprime(const mpint *a, const mpint *b) {
    mpint_ptr g(mp_gcd(a, b));
    return mp_eq_integer(g.get(), 1);
}

mpint *mp_invert(const mpint *x, const mpint *modulus) {
    mpint *r = mp_make_sized(modulus->nw);
    mp_bezout_into(r, nullptr, nullptr, x, modulus);
    return r;
}

mpint *mp_invert_mod_2to(const mpint *x, size_t p) {
    vn_assert(x->nw > 0);
    vn_assert_msg(ct::declassify(x->w[0] & 1), "x->w[0] & 1");
    vn_assert(p > 0);

    size_t pw = (p + BIGNUM_INT_BITS - 1) / BIGNUM_INT_BITS;
    mpint *r = mp_make_sized(pw);

    // Within the first word: r <- r·(2 - x·r) doubles the bits that are right,
    // starting from 1, the inverse modulo 2.
    BignumInt r0 = 1, x0 = x->w[0];
    for (size_t b = 1; b < p && b < BIGNUM_INT_BITS; b *= 2)
        r0 *= 2 - x0 * r0;
    r->w[0] = r0;

    // Whole words: with B = 2^(64·bw) and x = x0 + B·x1 + ..., the inverse
    // modulo B² is r + B·r1 where r1 = -r·(r·x1 + floor(r·x0 / B)) mod B.
    // One scratch area serves every round.
    mpint_ptr scratch(mp_make_sized(12 * pw));
    BignumInt *t = scratch->w, *u = t + 2 * pw, *mulscratch = u + pw;
    size_t mulscratchn = scratch->nw - 3 * pw;
    for (size_t bw = 1; bw < pw; bw *= 2) {
        size_t x1n = x->nw > bw ? (x->nw - bw < bw ? x->nw - bw : bw) : 0;
        size_t x0n = x->nw < bw ? x->nw : bw;
        // floor(r·x0 / B): the top half of the full product.
        mpk::mul_core(t, 2 * bw, r->w, bw, x->w, x0n, mulscratch, mulscratchn);
        // r·x1 mod B, plus that.
        const BignumInt *x1 = x1n ? x->w + bw : x->w;
        mpk::mul_core(u, bw, r->w, bw, x1, x1n, mulscratch, mulscratchn);
        mpk::add(u, bw, u, bw, t + bw, bw);
        // r1 = -(r·u) mod B, truncated to what 2^p still needs.
        size_t r1n = pw - bw < bw ? pw - bw : bw;
        mpk::mul_core(t, r1n, r->w, bw, u, bw, mulscratch, mulscratchn);
        BignumInt zero[1] = {0};
        mpk::sub(r->w + bw, r1n, zero, 1, t, r1n);
    }

    mp_reduce_mod_2to(r, p);
    return r;
}
