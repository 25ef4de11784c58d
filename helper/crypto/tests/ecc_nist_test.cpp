// The dedicated NIST-curve code against its twins: the field operations
// against the mpint Montgomery code, scalar multiples and the ECDSA
// equations against the general fixed-size code and the mpint formulas,
// on edge values (0, 1, p - 1, n - 1, n, wider than n) and random ones.
#include <gtest/gtest.h>

#include <random>

#include "crypto/ecc_fixed.h"
#include "crypto/ecc_nist.h"
#include "crypto/ecc_nist_field.h"
#include "crypto/ecc_nist_inverse.h"
#include "crypto/ecdsa.h"

namespace {

std::mt19937_64 rng(20261220);

// A value below m: random words, or one of the edge values by index.
mpint_ptr value_below(const mpint *m, int which) {
    mpint_ptr one(mp_from_integer(1));
    switch (which) {
    case 0: return mpint_ptr(mp_from_integer(0));
    case 1: return mpint_ptr(mp_from_integer(1));
    case 2: return mpint_ptr(mp_sub(m, one.get()));
    case 3: {
        mpint_ptr two(mp_from_integer(2));
        return mpint_ptr(mp_sub(m, two.get()));
    }
    case 4: return mpint_ptr(mp_rshift_fixed(m, 1));
    default: {
        mpint_ptr r(mp_make_sized(m->nw));
        for (size_t i = 0; i < r->nw; i++)
            r->w[i] = rng();
        return mpint_ptr(mp_mod(r.get(), m));
    }
    }
}

std::vector<ec_curve *(*)()> nist_curves = {ec_p256, ec_p384, ec_p521};

template <class F> void check_field(ec_curve *c) {
    MontyContext *mc = c->w.wc->mc.get();
    auto in = [&](const mpint *xm) {
        std::vector<eccnist::u64> w(F::MW);
        for (size_t i = 0; i < F::MW; i++)
            w[i] = i < xm->nw ? xm->w[i] : 0;
        return F::from_mont(w.data());
    };
    auto out = [&](const typename F::fe &a) {
        std::vector<eccnist::u64> w(F::MW);
        F::to_mont(a, w.data());
        mpint_ptr r(mp_make_sized(c->p->nw));
        for (size_t i = 0; i < r->nw; i++)
            r->w[i] = w[i];
        return r;
    };
    for (int i = 0; i < 60; i++) {
        for (int j = 0; j < 6; j++) {
            mpint_ptr x(monty_import(mc, value_below(c->p, i).get()));
            mpint_ptr y(monty_import(mc, value_below(c->p, j == 5 ? 5 + i : j).get()));
            typename F::fe fx = in(x.get()), fy = in(y.get());
            mpint_ptr want_mul(monty_mul(mc, x.get(), y.get()));
            mpint_ptr want_sqr(monty_mul(mc, x.get(), x.get()));
            mpint_ptr want_add(monty_add(mc, x.get(), y.get()));
            mpint_ptr want_sub(monty_sub(mc, x.get(), y.get()));
            EXPECT_TRUE(mp_cmp_eq(out(F::mul(fx, fy)).get(), want_mul.get())) << i << " " << j;
            EXPECT_TRUE(mp_cmp_eq(out(F::sqr(fx)).get(), want_sqr.get())) << i;
            EXPECT_TRUE(mp_cmp_eq(out(F::add(fx, fy)).get(), want_add.get())) << i << " " << j;
            EXPECT_TRUE(mp_cmp_eq(out(F::sub(fx, fy)).get(), want_sub.get())) << i << " " << j;
            // A chain of operations keeps the loose forms in range.
            typename F::fe t = F::sub(F::add(F::mul(fx, fy), F::sub(fy, fx)), F::sqr(fy));
            mpint_ptr wt(monty_sub(mc,
                                   mpint_ptr(monty_add(mc, want_mul.get(),
                                                       mpint_ptr(monty_sub(mc, y.get(), x.get()))
                                                           .get()))
                                       .get(),
                                   mpint_ptr(monty_mul(mc, y.get(), y.get())).get()));
            EXPECT_TRUE(mp_cmp_eq(out(t).get(), wt.get())) << i << " " << j;
            // Small multiples in one step, against repeated addition.
            if constexpr (requires { F::mul_small(fx, eccnist::u64(3)); }) {
                mpint_ptr sum(mp_copy(x.get()));
                for (eccnist::u64 m = 2; m <= 8; m++) {
                    sum.reset(monty_add(mc, sum.get(), x.get()));
                    EXPECT_TRUE(mp_cmp_eq(out(F::mul_small(fx, m)).get(), sum.get()))
                        << i << " times " << m;
                }
            }
            EXPECT_EQ(F::is_zero(F::sub(fx, fx)), ~eccnist::u64(0));
            EXPECT_EQ(F::is_zero(fx) != 0, mp_eq_integer(x.get(), 0) != 0) << i;
        }
        // Inversion, 0 included.
        mpint_ptr x(monty_import(mc, value_below(c->p, i).get()));
        mpint_ptr inv(eccnist::field_invert(c->w.wc, x.get()));
        mpint_ptr twin(eccfix::field_invert(c->p, mc, x.get()));
        EXPECT_TRUE(mp_cmp_eq(inv.get(), twin.get())) << i;
    }
}

TEST(NistFieldTest, OperationsMatchTheMpintMontgomeryCode) {
    SCOPED_TRACE("P-256");
    check_field<eccnist::P256Field>(ec_p256());
    SCOPED_TRACE("P-384");
    check_field<eccnist::P384Field>(ec_p384());
    SCOPED_TRACE("P-521");
    check_field<eccnist::P521Field>(ec_p521());
}

// x on exactly nw words (x fits them).
mpint_ptr on_words(const mpint *x, size_t nw) {
    mpint_ptr r(mp_make_sized(nw));
    mp_copy_into(r.get(), x);
    return r;
}

// The carry primitives the field code is built on against their portable
// twins, on the words where carries and borrows happen or just fail to.
TEST(NistFieldTest, CarryPrimitivesMatchThePortableForms) {
    using eccnist::u64;
    std::vector<u64> words = {0, 1, 2, ~u64(0), ~u64(0) - 1, u64(1) << 63, (u64(1) << 63) - 1,
                              0xffffffff00000001ULL, 0x00000000ffffffffULL};
    for (int i = 0; i < 40; i++)
        words.push_back(rng());
    for (u64 a : words)
        for (u64 b : words)
            for (u64 cin : {u64(0), u64(1)}) {
                u64 c1 = cin, c2 = cin, b1 = cin, b2 = cin;
                EXPECT_EQ(eccnist::adc(a, b, c1), eccnist::portable::adc(a, b, c2));
                EXPECT_EQ(c1, c2);
                EXPECT_EQ(eccnist::sbb(a, b, b1), eccnist::portable::sbb(a, b, b2));
                EXPECT_EQ(b1, b2);
            }
}

// Import into Montgomery form against the general code, for values below
// p, p itself, just above it and up to 2^(64 words) - 1; P-521 and wider
// inputs have no dedicated import and say so.
TEST(NistFieldTest, ImportMatchesTheGeneralCode) {
    for (auto make : {ec_p256, ec_p384}) {
        ec_curve *c = make();
        SCOPED_TRACE(c->name);
        mpint_ptr one(mp_from_integer(1));
        mpint_ptr p1(mp_add(c->p, one.get()));
        std::vector<mpint_ptr> xs;
        for (int i = 0; i < 30; i++)
            xs.push_back(value_below(c->p, i));
        xs.emplace_back(mp_copy(c->p));
        xs.push_back(on_words(p1.get(), c->p->nw));
        mpint_ptr top(mp_make_sized(c->p->nw));
        for (size_t i = 0; i < top->nw; i++)
            top->w[i] = ~eccnist::u64(0);
        xs.push_back(std::move(top));
        mpint_ptr small(mp_from_integer(12345)); // fewer words than the field
        xs.push_back(std::move(small));
        for (size_t i = 0; i < xs.size(); i++) {
            mpint_ptr fast(eccnist::field_import(c->w.wc, xs[i].get()));
            ASSERT_TRUE(fast) << i;
            mpint_ptr want(monty_import(c->w.wc->mc.get(), xs[i].get()));
            EXPECT_TRUE(mp_cmp_eq(fast.get(), want.get())) << i;
        }
        mpint_ptr wide(mp_make_sized(c->p->nw + 1));
        EXPECT_FALSE(mpint_ptr(eccnist::field_import(c->w.wc, wide.get())));
    }
    mpint_ptr x(mp_from_integer(5));
    EXPECT_FALSE(mpint_ptr(eccnist::field_import(ec_p521()->w.wc, x.get())));
}

// The safegcd inversion against the mpint code's, modulo the P-256 prime
// and order: edge values, inputs at or above the modulus (below 2^256),
// small ones and many random ones.
TEST(NistOrderTest, SafegcdInversionMatchesTheMpintCode) {
    for (const mpint *m : {ec_p256()->p, ec_p256()->w.G_order}) {
        eccnist::u64 mw[4];
        for (size_t i = 0; i < 4; i++)
            mw[i] = m->w[i];
        const auto M = eccnist::safegcd::make_modulus(mw);
        mpint_ptr one(mp_from_integer(1));
        std::vector<mpint_ptr> xs;
        for (int i = 0; i < 5; i++)
            xs.push_back(on_words(value_below(m, i).get(), 4));
        xs.push_back(on_words(m, 4));
        mpint_ptr m1(mp_add(m, one.get()));
        xs.push_back(on_words(m1.get(), 4));
        mpint_ptr top(mp_make_sized(4));
        for (size_t i = 0; i < 4; i++)
            top->w[i] = ~eccnist::u64(0);
        xs.push_back(std::move(top));
        for (int v : {2, 3, 7, 1 << 20})
            xs.push_back(on_words(mpint_ptr(mp_from_integer(v)).get(), 4));
        for (int i = 0; i < 2000; i++)
            xs.push_back(on_words(value_below(m, 5 + i).get(), 4));
        for (size_t i = 0; i < xs.size(); i++) {
            eccnist::u64 x[4], inv[4];
            for (size_t j = 0; j < 4; j++)
                x[j] = xs[i]->w[j];
            eccnist::safegcd::invert(x, inv, M);
            mpint_ptr got(mp_make_sized(4));
            for (size_t j = 0; j < 4; j++)
                got->w[j] = inv[j];
            mpint_ptr xr(mp_mod(xs[i].get(), m));
            mpint_ptr want(mp_eq_integer(xr.get(), 0) ? mp_from_integer(0)
                                                      : mp_invert(xr.get(), m));
            ASSERT_TRUE(mp_cmp_eq(got.get(), want.get())) << i;
        }
    }
}

// The one-subtraction reduction against a division, at and around the
// order and for inputs wider than it (which take the division).
TEST(NistOrderTest, ReductionMatchesTheDivision) {
    for (auto make : nist_curves) {
        ec_curve *c = make();
        SCOPED_TRACE(c->name);
        const mpint *n = c->w.G_order;
        mpint_ptr one(mp_from_integer(1));
        std::vector<mpint_ptr> xs;
        for (int i = 0; i < 12; i++)
            xs.push_back(value_below(n, i));
        xs.emplace_back(mp_copy(n));
        mpint_ptr n1(mp_add(n, one.get()));
        xs.push_back(on_words(n1.get(), n->nw));
        mpint_ptr top(mp_make_sized(n->nw));
        for (size_t i = 0; i < top->nw; i++)
            top->w[i] = ~eccnist::u64(0);
        mp_reduce_mod_2to(top.get(), mp_get_nbits(n)); // 2^bits - 1
        xs.push_back(std::move(top));
        mpint_ptr wide(mp_make_sized(n->nw + 2));
        for (size_t i = 0; i < wide->nw; i++)
            wide->w[i] = rng();
        xs.push_back(std::move(wide));
        for (size_t i = 0; i < xs.size(); i++) {
            mpint_ptr fast(eccfix::reduce_mod(xs[i].get(), n));
            mpint_ptr want(mp_mod(xs[i].get(), n));
            EXPECT_TRUE(mp_cmp_eq(fast.get(), want.get())) << i;
        }
    }
}

bool same_point(WeierstrassPoint *P, WeierstrassPoint *Q) {
    if (ecc_weierstrass_is_identity(P) || ecc_weierstrass_is_identity(Q))
        return ecc_weierstrass_is_identity(P) && ecc_weierstrass_is_identity(Q);
    mpint *px, *py, *qx, *qy;
    ecc_weierstrass_get_affine(P, &px, &py);
    ecc_weierstrass_get_affine(Q, &qx, &qy);
    bool eq = mp_cmp_eq(px, qx) && mp_cmp_eq(py, qy);
    mp_free(px);
    mp_free(py);
    mp_free(qx);
    mp_free(qy);
    return eq;
}

// The scalars: the edge values below n, n itself, n + 1 and 2 n + 5 (wider
// than n), then random ones of the field's width.
mpint_ptr scalar(const mpint *n, int which) {
    if (which < 5)
        return value_below(n, which);
    mpint_ptr one(mp_from_integer(1)), five(mp_from_integer(5));
    switch (which) {
    case 5: return mpint_ptr(mp_copy(n));
    case 6: return mpint_ptr(mp_add(n, one.get()));
    case 7: {
        mpint_ptr n2(mp_add(n, n));
        return mpint_ptr(mp_add(n2.get(), five.get()));
    }
    default: {
        mpint_ptr r(mp_make_sized(n->nw));
        for (size_t i = 0; i < r->nw; i++)
            r->w[i] = rng();
        mp_reduce_mod_2to(r.get(), mp_get_nbits(n));
        return r;
    }
    }
}

// Both the constant-time and the variable-time (verification) methods.
TEST(NistMultiplyTest, MatchesTheGeneralCodeOnBaseAndOtherPoints) {
    for (auto make : nist_curves) {
        ec_curve *c = make();
        SCOPED_TRACE(c->name);
        const mpint *n = c->w.G_order;
        // Another point, with a Z other than 1, and the identity.
        mpint_ptr seven(mp_from_integer(7));
        wpoint_ptr Q(ecc_weierstrass_multiply(c->w.G, seven.get()));
        wpoint_ptr Q2(ecc_weierstrass_double(Q.get()));
        wpoint_ptr id(ecc_weierstrass_point_new_identity(c->w.wc));
        const WeierstrassPoint *points[] = {c->w.G, Q2.get(), id.get()};
        for (int i = 0; i < 24; i++) {
            mpint_ptr k = scalar(n, i);
            for (const WeierstrassPoint *P : points) {
                wpoint_ptr fast(eccnist::multiply(P, k.get()));
                ASSERT_TRUE(fast);
                wpoint_ptr pub(eccnist::multiply_public(P, k.get()));
                EXPECT_TRUE(same_point(fast.get(), pub.get())) << "public, scalar " << i;
                eccnist::set_enabled(false);
                wpoint_ptr twin(ecc_weierstrass_multiply(P, k.get()));
                eccnist::set_enabled(true);
                EXPECT_TRUE(same_point(fast.get(), twin.get())) << "scalar " << i;
                if (ecc_weierstrass_is_identity(fast.get()))
                    EXPECT_TRUE(mp_eq_integer(fast->X.get(), 0) && mp_eq_integer(fast->Y.get(), 0));
                else
                    EXPECT_TRUE(ecc_weierstrass_point_valid(fast.get()));
            }
        }
        // k = n - 2 j: the scalars whose last signed window could meet a
        // doubling (see ecc_nist.cpp), and small ones, on G and another point.
        for (int j = 1; j <= 16; j++) {
            mpint_ptr twoj(mp_from_integer(2 * j));
            mpint_ptr ks[] = {mpint_ptr(mp_sub(n, twoj.get())), mpint_ptr(mp_copy(twoj.get()))};
            for (const mpint_ptr &k : ks)
                for (WeierstrassPoint *P : {c->w.G, Q2.get()}) {
                    wpoint_ptr fast(eccnist::multiply(P, k.get()));
                    eccnist::set_enabled(false);
                    wpoint_ptr twin(ecc_weierstrass_multiply(P, k.get()));
                    eccnist::set_enabled(true);
                    EXPECT_TRUE(same_point(fast.get(), twin.get())) << "2 j or n - 2 j, j = " << j;
                }
        }
        // a G + b P, the signature check's sum, against the twin's two
        // multiples and general addition; with P = G also the sums that
        // meet the doubling (b = a) and the identity (b = n - a).
        for (int i = 0; i < 24; i++) {
            mpint_ptr a = scalar(n, i), b = scalar(n, (5 * i + 3) % 24);
            mpint_ptr ar(mp_mod(a.get(), n));
            mpint_ptr neg(mp_sub(n, ar.get()));
            struct Case {
                const WeierstrassPoint *P;
                const mpint *b;
            } cases[] = {{Q2.get(), b.get()}, {id.get(), b.get()}, {c->w.G, b.get()},
                         {c->w.G, ar.get()}, {c->w.G, neg.get()}};
            for (const Case &cs : cases) {
                wpoint_ptr sum(eccnist::multiply_sum_public(cs.P, a.get(), cs.b));
                ASSERT_TRUE(sum);
                eccnist::set_enabled(false);
                wpoint_ptr A(ecc_weierstrass_multiply(c->w.G, a.get()));
                wpoint_ptr B(ecc_weierstrass_multiply(cs.P, cs.b));
                wpoint_ptr twin(ecc_weierstrass_add_general(A.get(), B.get()));
                eccnist::set_enabled(true);
                EXPECT_TRUE(same_point(sum.get(), twin.get())) << "sum, scalar " << i;
                if (ecc_weierstrass_is_identity(sum.get())) {
                    EXPECT_TRUE(mp_eq_integer(sum->X.get(), 0) && mp_eq_integer(sum->Y.get(), 0));
                }
            }
        }
        // k G and k (the point) are the identity exactly for k = 0 mod n.
        mpint_ptr k0 = scalar(n, 5);
        wpoint_ptr z(eccnist::multiply(c->w.G, k0.get()));
        EXPECT_TRUE(ecc_weierstrass_is_identity(z.get()));
    }
}

TEST(NistOrderTest, EcdsaEquationsMatchTheMpintFormulas) {
    for (auto make : nist_curves) {
        ec_curve *c = make();
        SCOPED_TRACE(c->name);
        const mpint *n = c->w.G_order;
        for (int i = 0; i < 30; i++) {
            mpint_ptr k = value_below(n, i == 0 ? 1 : 5 + i), r = value_below(n, 5 + i),
                      d = value_below(n, i % 5 == 0 ? 2 : 5 + i);
            // z as wide as the order's words allow (below 2^(64 words)).
            mpint_ptr z(mp_make_sized(n->nw));
            for (size_t j = 0; j < z->nw; j++)
                z->w[j] = rng();
            if (i == 1)
                mp_clear(z.get());
            mpint_ptr s(eccnist::ecdsa_sign_s(c->w.wc, k.get(), r.get(), d.get(), z.get()));
            ASSERT_TRUE(s);
            mpint_ptr kinv(mp_invert(k.get(), n));
            mpint_ptr rd(mp_modmul(r.get(), d.get(), n));
            mpint_ptr sum(mp_modadd(z.get(), rd.get(), n));
            mpint_ptr want(mp_modmul(sum.get(), kinv.get(), n));
            EXPECT_TRUE(mp_cmp_eq(s.get(), want.get())) << i;

            mpint *u1, *u2;
            ASSERT_TRUE(eccnist::ecdsa_verify_u(c->w.wc, k.get(), z.get(), r.get(), &u1, &u2));
            mpint_ptr u1p(u1), u2p(u2);
            mpint_ptr w1(mp_modmul(z.get(), kinv.get(), n)), w2(mp_modmul(r.get(), kinv.get(), n));
            EXPECT_TRUE(mp_cmp_eq(u1, w1.get())) << i;
            EXPECT_TRUE(mp_cmp_eq(u2, w2.get())) << i;
        }
    }
}

} // namespace
