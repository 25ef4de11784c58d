// Division with remainder in value-independent time, and the plain modular
// helpers built on it.
//
// The divisor's reciprocal is found by Newton-Raphson iteration from a
// seed accurate to well over 20 bits, with a step count fixed by the
// operand sizes, so neither the divisor nor the dividend steers anything.
#include "crypto/ct.h"
#include "crypto/mpint.h"
#include "crypto/mpint_kernels.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

// An approximation of 2^64/t for t in [2^31, 2^32), from multiplications
// only: the minimax line 48/17 - 32/17·u (u = t/2^32, relative error at most
// 1/17) refined by three Newton steps to about 32 bits. Newton's steps
// approach from below, so the result never exceeds 2^33.
static BignumInt recip_seed(BignumInt t) {
    constexpr BignumDblInt A = (BignumDblInt(48) << 32) / 17;
    constexpr BignumDblInt C = (BignumDblInt(32) << 32) / 17;
    BignumInt v = BignumInt(A - ((BignumDblInt(t) * C) >> 32));
    for (int i = 0; i < 3; i++) {
        // t·v·v < 2^100, so the product fits in 128 bits.
        BignumDblInt tvv = BignumDblInt(t) * v * v;
        v = BignumInt(2 * BignumDblInt(v) - (tvv >> 64));
    }
    return v;
}

void mp_divmod_into(const mpint *n, const mpint *d, mpint *q_out, mpint *r_out) {
    vn_assert_msg(ct::declassify(!mp_eq_integer(d, 0)), "!mp_eq_integer(d, 0)");

    const size_t nn = n->nw, dn = d->nw;
    const size_t rw = nn + dn + 2;                      // reciprocal words
    const size_t X = BIGNUM_INT_BITS * (nn + dn) + 63; // reciprocal ~ 2^X / d

    // Seed: the top 128 bits of d, from its highest nonzero word i and the
    // one below, selected by masks.
    BignumInt hi = 0, lo = 0;
    size_t top = 0;
    for (size_t i = 0; i < dn; i++) {
        BignumInt m = ct::mask_nonzero(d->w[i]);
        hi = ct::select(m, d->w[i], hi);
        lo = ct::select(m, i ? d->w[i - 1] : 0, lo);
        top = ct::select(m, i, top);
    }
    size_t s = 63 - mpk::word_log2(hi);
    // (x >> 1) >> (63 - s) is x >> (64 - s), and 0 for s = 0.
    BignumInt norm = (hi << s) | ((lo >> 1) >> (63 - s));
    BignumInt v = recip_seed(norm >> 32);
    // 2^95/t is v·2^31; times 2^s, placed at word nn + dn - top - 1.
    BignumInt w0 = v << 31, w1 = v >> 33;
    w1 = (w1 << s) | ((w0 >> 1) >> (63 - s));
    w0 <<= s;
    size_t pos = nn + dn - top - 1;

    mpint_ptr recip_held(mp_make_sized(rw));
    mpint *recip = recip_held.get();
    for (size_t j = 0; j < rw; j++) {
        recip->w[j] = (w0 & ct::mask_zero(j ^ pos)) | (w1 & ct::mask_zero(j ^ (pos + 1)));
    }

    // Work areas, allocated once for all the steps.
    mpint_ptr rd_held(mp_make_sized(rw + dn)), diff_held(mp_make_sized(rw));
    mpint_ptr prod_held(mp_make_sized(2 * rw));
    mpint_ptr two_x1_held(mp_power_2(X + 1)); // rw words
    mpint_ptr scratch_held(mp_make_sized(mpk::mul_scratchspace_unary(2 * rw)));
    mpint *rd = rd_held.get(), *diff = diff_held.get(), *prod = prod_held.get();
    mpint *two_x1 = two_x1_held.get(), *scratch = scratch_held.get();

    // r <- r·(2^(X+1) - r·d) / 2^X; each step roughly doubles the accuracy.
    for (size_t t = 20; t < BIGNUM_INT_BITS * nn + 4; t = 2 * t - 1) {
        mpk::mul_core(rd->w, rd->nw, recip->w, rw, d->w, dn, scratch->w, scratch->nw);
        mpk::sub(diff->w, rw, two_x1->w, two_x1->nw, rd->w, rd->nw);
        mpk::mul_core(prod->w, prod->nw, recip->w, rw, diff->w, rw, scratch->w, scratch->nw);
        mp_rshift_fixed_into(recip, prod, X);
    }

    // Quotient estimate, at most a little below the truth, and the
    // remainder that goes with it (below 3d, so one word above d is room).
    mpint_ptr qprod_held(mp_make_sized(rw + nn));
    mpint *qprod = qprod_held.get();
    mpk::mul_core(qprod->w, qprod->nw, recip->w, rw, n->w, nn, scratch->w, scratch->nw);
    mpint_ptr q_held(mp_make_sized(nn + 1));
    mpint *q = q_held.get();
    mp_rshift_fixed_into(q, qprod, X);
    mpint_ptr rem_held(mp_make_sized(dn + 1));
    mpint *rem = rem_held.get();
    mpk::mul_core(rem->w, rem->nw, q->w, q->nw, d->w, dn, scratch->w, scratch->nw);
    mpk::sub(rem->w, rem->nw, n->w, nn, rem->w, rem->nw);

    for (int i = 0; i < 2; i++) {
        unsigned over = mp_cmp_hs(rem, d);
        mp_cond_sub_into(rem, rem, d, over);
        mp_add_integer_into(q, q, over);
    }
    vn_assert_msg(ct::declassify(!mp_cmp_hs(rem, d)), "!mp_cmp_hs(remainder, d)");

    if (q_out)
        mp_copy_into(q_out, q);
    if (r_out)
        mp_copy_into(r_out, rem);
}

mpint *mp_div(const mpint *n, const mpint *d) {
    mpint *q = mp_make_sized(n->nw);
    mp_divmod_into(n, d, q, nullptr);
    return q;
}

mpint *mp_mod(const mpint *n, const mpint *d) {
    mpint *r = mp_make_sized(d->nw);
    mp_divmod_into(n, d, nullptr, r);
    return r;
}

mpint *mp_modmul(const mpint *x, const mpint *y, const mpint *modulus) {
    mpint_ptr prod(mp_mul(x, y));
    return mp_mod(prod.get(), modulus);
}

mpint *mp_modadd(const mpint *x, const mpint *y, const mpint *modulus) {
    mpint_ptr sum(mp_add(x, y));
    return mp_mod(sum.get(), modulus);
}

mpint *mp_modsub(const mpint *x, const mpint *y, const mpint *modulus) {
    // |x - y| reduced, then negated modulo m when y >= x (0 stays 0).
    mpint_ptr diff(mp_sub(x, y));
    unsigned negate = mp_cmp_hs(y, x);
    mpint_ptr negdiff(mp_make_sized(diff->nw));
    mp_sub_into(negdiff.get(), negdiff.get(), diff.get());
    mp_select_into(diff.get(), diff.get(), negdiff.get(), negate);
    mpint *r = mp_mod(diff.get(), modulus);
    mpint_ptr mr(mp_sub(modulus, r));
    mp_select_into(r, r, mr.get(), negate & (1 ^ mp_eq_integer(r, 0)));
    return r;
}

uint32_t mp_mod_known_integer(const mpint *x, uint32_t m) {
    // m is public: one machine division for the reciprocal is fine. The
    // value is taken 32 bits at a time from the top, so the running value
    // stays below m·2^32 <= 2^64, and the quotient estimate from the
    // reciprocal is at most one too small.
    const uint64_t recip = ~uint64_t(0) / m;
    uint64_t acc = 0;
    for (size_t i = x->nw; i-- > 0;) {
        for (unsigned shift : {32u, 0u}) {
            acc = (acc << 32) | ((x->w[i] >> shift) & 0xFFFFFFFFu);
            uint64_t q = uint64_t((BignumDblInt(acc) * recip) >> 64);
            acc -= q * m;
            acc -= m & ct::mask_from_bit(1 ^ ct::lt(acc, m));
        }
    }
    uint32_t result = uint32_t(acc);
    vn_assert_msg(ct::declassify(result < m), "result < m");
    return result;
}
