// Point arithmetic on the three curve shapes: the identities the group law
// must satisfy, the square-root constructors, and the ladder against the
// RFC 7748 X25519/X448 vectors.
#include <gtest/gtest.h>

#include "rfc7748_vectors.h"

#include "crypto/ecdsa.h"
#include "vectors.h"

namespace {

// Owns both coordinates, so helpers can return them without the caller freeing anything.
struct Affine {
    mpint_ptr x, y;
};
Affine waffine(WeierstrassPoint *P) {
    mpint *x, *y;
    ecc_weierstrass_get_affine(P, &x, &y);
    return {mpint_ptr(x), mpint_ptr(y)};
}
// One point has many projective forms, differing by a common scale, so the comparison is made on
// affine x and y and not on the stored X, Y and Z.
bool wsame(WeierstrassPoint *P, WeierstrassPoint *Q) {
    Affine a = waffine(P), b = waffine(Q);
    return mp_cmp_eq(a.x.get(), b.x.get()) && mp_cmp_eq(a.y.get(), b.y.get());
}
// The negative of (x, y) is (x, p - y). Reading affine coordinates needs a non-const point, so a
// copy is used and P is left as it was.
wpoint_ptr wneg(const WeierstrassPoint *P) {
    mpint *x, *y;
    wpoint_ptr c(ecc_weierstrass_point_copy(P));
    ecc_weierstrass_get_affine(c.get(), &x, &y);
    mpint_ptr ny(mp_sub(P->wc->p.get(), y));
    wpoint_ptr r(ecc_weierstrass_point_new(P->wc, x, ny.get()));
    mp_free(x);
    mp_free(y);
    return r;
}

// Functions and not curve pointers, so a curve is fetched only when a test asks for it.
std::vector<ec_curve *(*)()> nist_curves = {ec_p256, ec_p384, ec_p521};

TEST(WeierstrassTest, GroupLawOnEveryNistCurve) {
    for (auto make : nist_curves) {
        ec_curve *c = make();
        SCOPED_TRACE(c->name);
        WeierstrassPoint *G = c->w.G;
        EXPECT_TRUE(ecc_weierstrass_point_valid(G));
        wpoint_ptr G2(ecc_weierstrass_double(G));
        // The general addition has to cope with equal inputs, which it must treat as a doubling,
        // as well as with opposite points and the identity, both tried below.
        wpoint_ptr G2g(ecc_weierstrass_add_general(G, G));
        EXPECT_TRUE(wsame(G2.get(), G2g.get()));
        EXPECT_TRUE(ecc_weierstrass_point_valid(G2.get()));

        // P + (-P): the all-zero identity.
        wpoint_ptr nG = wneg(G);
        wpoint_ptr zero(ecc_weierstrass_add_general(G, nG.get()));
        EXPECT_TRUE(ecc_weierstrass_is_identity(zero.get()));
        EXPECT_TRUE(mp_eq_integer(zero->X.get(), 0) && mp_eq_integer(zero->Y.get(), 0));

        // The identity on either side.
        wpoint_ptr id(ecc_weierstrass_point_new_identity(c->w.wc));
        EXPECT_TRUE(ecc_weierstrass_point_valid(id.get()));
        wpoint_ptr a(ecc_weierstrass_add_general(id.get(), G2.get()));
        wpoint_ptr b(ecc_weierstrass_add_general(G2.get(), id.get()));
        EXPECT_TRUE(wsame(a.get(), G2.get()));
        EXPECT_TRUE(wsame(b.get(), G2.get()));

        // 3G three ways: G + 2G, 2G + G (general), and the ladder.
        wpoint_ptr G3(ecc_weierstrass_add(G, G2.get()));
        wpoint_ptr G3g(ecc_weierstrass_add_general(G2.get(), G));
        mpint_ptr three(mp_from_integer(3));
        wpoint_ptr G3m(ecc_weierstrass_multiply(G, three.get()));
        EXPECT_TRUE(wsame(G3.get(), G3g.get()));
        EXPECT_TRUE(wsame(G3.get(), G3m.get()));

        // A changed denominator names the same point.
        mpint_ptr d(mp_from_integer(0x1234567));
        // X, Y and Z are rescaled together, so Z must change while the affine point stays the
        // same. This also shows that wsame does not depend on the scale.
        wpoint_ptr G3d(ecc_weierstrass_point_change_denominator(G3.get(), d.get()));
        EXPECT_FALSE(mp_cmp_eq(G3d->Z.get(), G3->Z.get()));
        EXPECT_TRUE(ecc_weierstrass_point_valid(G3d.get()));
        EXPECT_TRUE(wsame(G3d.get(), G3.get()));

        // Off the curve: y + 1.
        Affine g = waffine(G);
        // For a given x just y and p - y lie on the curve. y + 1 could match only if y were (p -
        // 1) / 2, which is not so for these base points.
        mpint_ptr y1(mp_copy(g.y.get()));
        mp_add_integer_into(y1.get(), y1.get(), 1);
        wpoint_ptr off(ecc_weierstrass_point_new(c->w.wc, g.x.get(), y1.get()));
        EXPECT_FALSE(ecc_weierstrass_point_valid(off.get()));
    }
}

TEST(WeierstrassTest, LadderEdgeScalars) {
    // Pairs each of the three curves with both multiplication paths, six cases in all, so every
    // edge scalar runs through each path.
    std::vector<std::pair<ec_curve *(*)(), bool>> cases;
    for (auto make : nist_curves)
        for (bool viaTable : {true, false})
            cases.emplace_back(make, viaTable);
    for (auto [make, viaTable] : cases) {
        ec_curve *c = make();
        SCOPED_TRACE(c->name);
        SCOPED_TRACE(viaTable ? "base point's table" : "windowed method");
        // The curve's own base point takes its table; a copy of it is just
        // another point to the multiplication.
        wpoint_ptr Gother(ecc_weierstrass_point_copy(c->w.G));
        WeierstrassPoint *G = viaTable ? c->w.G : Gother.get();
        // Multiplying by the order n has to land exactly on the identity, so the last steps of the
        // multiplication meet a sum of opposite points or an equivalent edge.
        wpoint_ptr nG(ecc_weierstrass_multiply(G, c->w.G_order));
        EXPECT_TRUE(ecc_weierstrass_is_identity(nG.get()));

        mpint_ptr one(mp_from_integer(1));
        wpoint_ptr oneG(ecc_weierstrass_multiply(G, one.get()));
        wpoint_ptr Gc(ecc_weierstrass_point_copy(G));
        EXPECT_TRUE(wsame(oneG.get(), Gc.get()));

        // A zero scalar gives the identity, not G.
        mpint_ptr zero(mp_new(256));
        wpoint_ptr zG(ecc_weierstrass_multiply(G, zero.get()));
        EXPECT_TRUE(ecc_weierstrass_is_identity(zG.get()));

        // (n - 1) G = -G.
        mpint_ptr nm1(mp_copy(c->w.G_order));
        mp_sub_integer_into(nm1.get(), nm1.get(), 1);
        wpoint_ptr m(ecc_weierstrass_multiply(G, nm1.get()));
        wpoint_ptr negG = wneg(G);
        EXPECT_TRUE(wsame(m.get(), negG.get()));

        // The same value in a much wider number gives the same point.
        mpint_ptr k(mp_from_hex("c0ffee1234567890abcdef"));
        // 1200 bits is more than twice the longest order here, so the extra leading zeros must not
        // alter the result.
        mpint_ptr kwide(mp_new(1200));
        mp_copy_into(kwide.get(), k.get());
        wpoint_ptr a(ecc_weierstrass_multiply(G, k.get()));
        wpoint_ptr b(ecc_weierstrass_multiply(G, kwide.get()));
        EXPECT_TRUE(wsame(a.get(), b.get()));

        // (a + b) G = a G + b G with a, b near the order.
        mpint_ptr a1(mp_copy(nm1.get())), b1(mp_from_hex("fedcba9876543210"));
        mpint_ptr sum(mp_modadd(a1.get(), b1.get(), c->w.G_order));
        wpoint_ptr A(ecc_weierstrass_multiply(G, a1.get()));
        wpoint_ptr B(ecc_weierstrass_multiply(G, b1.get()));
        wpoint_ptr S(ecc_weierstrass_multiply(G, sum.get()));
        wpoint_ptr AB(ecc_weierstrass_add_general(A.get(), B.get()));
        EXPECT_TRUE(wsame(S.get(), AB.get()));
    }
}

// Each x on the curve has the two roots y and p - y. As p is odd, one is even and the other odd,
// so the low bit picks exactly one: with p = 23, a root of 5 pairs with 18.
TEST(WeierstrassTest, PointFromXHonoursParity) {
    for (auto make : nist_curves) {
        ec_curve *c = make();
        SCOPED_TRACE(c->name);
        Affine g = waffine(c->w.G);
        for (unsigned parity : {0u, 1u}) {
            wpoint_ptr P(ecc_weierstrass_point_new_from_x(c->w.wc, g.x.get(), parity));
            ASSERT_TRUE(P);
            Affine a = waffine(P.get());
            EXPECT_EQ(mp_get_bit(a.y.get(), 0), parity);
            EXPECT_TRUE(mp_cmp_eq(a.x.get(), g.x.get()));
            EXPECT_TRUE(ecc_weierstrass_point_valid(P.get()));
        }
        // Some small x has no point; find one by scanning (half do not).
        bool found_none = false;
        for (unsigned x = 1; x < 40 && !found_none; x++) {
            mpint_ptr xv(mp_from_integer(x));
            wpoint_ptr P(ecc_weierstrass_point_new_from_x(c->w.wc, xv.get(), 0));
            if (!P)
                found_none = true;
            else
                EXPECT_TRUE(ecc_weierstrass_point_valid(P.get()));
        }
        EXPECT_TRUE(found_none);
    }
}

TEST(WeierstrassDeathTest, MixedCurvesStop) {
    // The statement runs in a child process that must die, and the pattern is matched against what
    // the child writes to standard error. Rewording the assertion in the addition would therefore
    // break this test.
    EXPECT_DEATH(
        {
            wpoint_ptr r(ecc_weierstrass_add(ec_p256()->w.G, ec_p384()->w.G));
        },
        "Q->wc == wc");
}

bool esame(EdwardsPoint *P, EdwardsPoint *Q) { return ecc_edwards_eq(P, Q) != 0; }

std::vector<ec_curve *(*)()> ed_curves = {ec_ed25519, ec_ed448};

TEST(EdwardsTest, GroupLawAndEquality) {
    for (auto make : ed_curves) {
        ec_curve *c = make();
        SCOPED_TRACE(c->textname);
        EdwardsPoint *G = c->e.G;
        // The same addition serves for equal inputs here and for the identity further down; there
        // is no separate general form as on the Weierstrass curves.
        epoint_ptr G2(ecc_edwards_add(G, G));
        epoint_ptr G3(ecc_edwards_add(G2.get(), G));
        mpint_ptr three(mp_from_integer(3));
        epoint_ptr G3m(ecc_edwards_multiply(G, three.get()));
        EXPECT_TRUE(esame(G3.get(), G3m.get()));
        EXPECT_FALSE(esame(G3.get(), G2.get()));
        // The ladder's result has Z != 1; after normalising it is still equal.
        EXPECT_FALSE(mp_cmp_eq(G3m->Z.get(), monty_identity(c->e.ec->mc.get())));
        // Only the copy is normalised. G3m keeps its old Z, so the last comparison is between two
        // different representations of one point.
        epoint_ptr copy(ecc_edwards_point_copy(G3m.get()));
        mpint *x, *y;
        ecc_edwards_get_affine(copy.get(), &x, &y);
        mp_free(x);
        mp_free(y);
        EXPECT_TRUE(esame(copy.get(), G3m.get()));

        epoint_ptr nG(ecc_edwards_multiply(G, c->e.G_order));
        epoint_ptr id(ecc_edwards_point_new_identity(c->e.ec));
        EXPECT_TRUE(esame(nG.get(), id.get()));
        // The same through the windowed method (a copy is not the base
        // point, so its table is not used), and (n + 1) G = G both ways.
        epoint_ptr Gother(ecc_edwards_point_copy(G));
        epoint_ptr nGw(ecc_edwards_multiply(Gother.get(), c->e.G_order));
        EXPECT_TRUE(esame(nGw.get(), id.get()));
        // A scalar one above the order must wrap round to G, which shows that scalars need not be
        // reduced beforehand.
        mpint_ptr np1(mp_copy(c->e.G_order));
        mp_add_integer_into(np1.get(), np1.get(), 1);
        epoint_ptr n1G(ecc_edwards_multiply(G, np1.get()));
        epoint_ptr n1Gw(ecc_edwards_multiply(Gother.get(), np1.get()));
        EXPECT_TRUE(esame(n1G.get(), G));
        EXPECT_TRUE(esame(n1Gw.get(), G));
        mpint_ptr zero(mp_new(512));
        epoint_ptr zG(ecc_edwards_multiply(G, zero.get()));
        EXPECT_TRUE(esame(zG.get(), id.get()));
        epoint_ptr Gid(ecc_edwards_add(G, id.get()));
        EXPECT_TRUE(esame(Gid.get(), G));
    }
}

// Here y is given and x recovered, the reverse of the Weierstrass case. The parity bit chooses
// between x and p - x, which differ in their low bit because p is odd.
TEST(EdwardsTest, PointFromYHonoursParity) {
    for (auto make : ed_curves) {
        ec_curve *c = make();
        SCOPED_TRACE(c->textname);
        // Works on a copy, so reading the affine coordinates does not touch the curve's shared
        // base point.
        epoint_ptr G(ecc_edwards_point_copy(c->e.G));
        mpint *gx, *gy;
        ecc_edwards_get_affine(G.get(), &gx, &gy);
        mpint_ptr x(gx), y(gy);
        for (unsigned parity : {0u, 1u}) {
            epoint_ptr P(ecc_edwards_point_new_from_y(c->e.ec, y.get(), parity));
            ASSERT_TRUE(P);
            mpint *px;
            ecc_edwards_get_affine(P.get(), &px, nullptr);
            EXPECT_EQ(mp_get_bit(px, 0), parity);
            // G's own x has one of the two parities, so the comparison applies in one pass; the
            // other pass yields p - x.
            if (parity == mp_get_bit(x.get(), 0)) {
                EXPECT_TRUE(mp_cmp_eq(px, x.get()));
            }
            mp_free(px);
        }
        bool found_none = false;
        // Starts at 2 because y = 1 belongs to the identity (0, 1) and so does have a point.
        for (unsigned v = 2; v < 40 && !found_none; v++) {
            mpint_ptr yv(mp_from_integer(v));
            epoint_ptr P(ecc_edwards_point_new_from_y(c->e.ec, yv.get(), 0));
            found_none = !P;
        }
        EXPECT_TRUE(found_none);
    }
}

// RFC 7748 section 5: decode the scalar with clamping and u little-endian,
// run the x-only ladder, encode u.
std::string xdh(ec_curve *c, const std::string &scalar_hex, const std::string &u_hex) {
    std::vector<unsigned char> k = unhex(scalar_hex), u = unhex(u_hex);
    size_t bytes = c->fieldBytes;
    if (c->fieldBits == 255) {
        // Clearing the low three bits makes the scalar a multiple of 8, the cofactor of this
        // curve.
        k[0] &= 248;
        // Clears bit 255 and sets bit 254, so the scalar has a fixed length: a top byte of ff
        // becomes 7f, and 00 becomes 40.
        k[31] = (unsigned char)((k[31] & 127) | 64);
        // u has 255 bits, so the spare top bit of its last byte is ignored.
        u[31] &= 127;
    } else {
        // The cofactor is 4 here, so two low bits are cleared, and bit 447 is set to fix the
        // length. All 448 bits of u are in use, so u needs no mask.
        k[0] &= 252;
        k[55] |= 128;
    }
    mpint_ptr kn(mp_from_bytes_le(make_ptrlen(k.data(), k.size())));
    mpint_ptr un(mp_from_bytes_le(make_ptrlen(u.data(), u.size())));
    mpoint_ptr P(ecc_montgomery_point_new(c->m.mc, un.get()));
    mpoint_ptr R(ecc_montgomery_multiply(P.get(), kn.get()));
    mpint *x;
    ecc_montgomery_get_affine(R.get(), &x);
    // Sized by the field and not by the value, so high zero bytes stay in the output and it
    // matches the fixed-length vector.
    std::vector<unsigned char> out(bytes);
    for (size_t i = 0; i < bytes; i++)
        out[i] = (unsigned char)mp_get_byte(x, i);
    mp_free(x);
    return tohex(out);
}

TEST(MontgomeryTest, Rfc7748Vectors) {
    for (const x_vector &v : kRfc7748)
        EXPECT_EQ(xdh(v.curve(), v.k, v.u), v.out);
}

TEST(MontgomeryTest, DoubleAndDiffAddAgree) {
    for (auto make : {ec_curve25519, ec_curve448}) {
        ec_curve *c = make();
        MontgomeryPoint *G = c->m.G;
        mpoint_ptr G2(ecc_montgomery_double(G));
        // Differential addition needs the difference of its two inputs as well: for 2G + G that is
        // 2G - G = G, hence the third argument.
        mpoint_ptr G3(ecc_montgomery_diff_add(G2.get(), G, G));
        mpint_ptr three(mp_from_integer(3)), zero(mp_new(64));
        mpoint_ptr G3m(ecc_montgomery_multiply(G, three.get()));
        mpint *a, *b;
        // Just x is compared, as these points carry no y; a point and its negative look the same
        // here.
        ecc_montgomery_get_affine(G3.get(), &a);
        ecc_montgomery_get_affine(G3m.get(), &b);
        EXPECT_TRUE(mp_cmp_eq(a, b));
        mp_free(a);
        mp_free(b);
        // A zero scalar must end on the identity, and the nonzero 3G beside it shows that the
        // identity test can also answer no.
        mpoint_ptr z(ecc_montgomery_multiply(G, zero.get()));
        EXPECT_TRUE(ecc_montgomery_is_identity(z.get()));
        EXPECT_FALSE(ecc_montgomery_is_identity(G3m.get()));
    }
}

} // namespace
