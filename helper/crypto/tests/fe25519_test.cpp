// The GF(2^255 - 19) field code and the curve operations on it against
// Python integers (fe25519_oracle.py): every operation at the field's edges
// (0, p - 1, p, 2^255 - 1, non-canonical forms) and with limbs at the
// documented bounds, where the carries are tightest; edwards25519
// multiples of points with and without a torsion part, for scalars around
// the group order and wider than 256 bits; decoding; X25519 on random,
// twist, low-order and non-canonical u.
#include <sstream>

#include <gtest/gtest.h>

#include "crypto/ecc_25519.h"
#include "crypto/ecdh.h"
#include "crypto/ecdsa.h"
#include "vectors.h"

namespace {

using f25519::fe;

std::string hex_of(const unsigned char *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string fe_hex(const fe &a) {
    unsigned char b[32];
    f25519::to_bytes(a, b);
    return hex_of(b, 32);
}

fe read_limbs(std::istringstream &in) {
    fe a;
    for (auto &v : a.v) {
        std::string h;
        in >> h;
        v = std::stoull(h, nullptr, 16);
    }
    return a;
}

TEST(Fe25519, OperationsAtTheEdgesAgreeWithPython) {
    std::vector<std::string> lines = run_python("fe25519_oracle.py", "field 7");
    ASSERT_GT(lines.size(), 1000u);
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string op, want;
        in >> op;
        fe a = read_limbs(in), b = read_limbs(in);
        in >> want;
        fe r;
        if (op == "mul")
            r = f25519::mul(a, b);
        else if (op == "sqr")
            r = f25519::sqr(a);
        else if (op == "mul121666")
            r = f25519::mul_small(a, 121666);
        else if (op == "words")
            r = a;
        else if (op == "add")
            r = f25519::add(a, b);
        else if (op == "inv")
            r = f25519::invert(a);
        else if (op == "p58")
            r = f25519::pow_p58(a);
        else if (op == "sub")
            r = f25519::sub(a, b);
        else if (op == "neg")
            r = f25519::neg(a);
        else
            FAIL() << op;
        ASSERT_EQ(fe_hex(r), want) << line;
        // Results of mul, sqr and sub are tidy: they feed sub's second
        // operand and further products unreduced.
        if (op != "add" && op != "words") {
            for (uint64_t v : r.v)
                ASSERT_LT(v, (uint64_t(1) << 51) + (uint64_t(1) << 20)) << line;
        }
    }
}

mpint_ptr mp_le(const std::string &hex) {
    std::vector<unsigned char> b = unhex(hex);
    return mpint_ptr(mp_from_bytes_le(make_ptrlen(b.data(), b.size())));
}

std::string mp_le_hex(const mpint *x) {
    unsigned char b[32];
    for (size_t i = 0; i < 32; i++)
        b[i] = (unsigned char)mp_get_byte(x, i);
    return hex_of(b, 32);
}

TEST(Fe25519, CurveOperationsAgreeWithPython) {
    std::vector<std::string> lines = run_python("fe25519_oracle.py", "curves 11");
    ASSERT_GT(lines.size(), 100u);
    EdwardsCurve *ec = ec_ed25519()->e.ec;
    ASSERT_TRUE(ec->fast25519);
    ASSERT_TRUE(ec_curve25519()->m.mc->fast25519);
    size_t eds = 0, decs = 0, xs = 0;
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        SCOPED_TRACE(line);
        if (kind == "ed") {
            std::string x, y, n, rx, ry;
            in >> x >> y >> n >> rx >> ry;
            epoint_ptr P(ecc_edwards_point_new(ec, mp_le(x).get(), mp_le(y).get()));
            mpint_ptr k(mp_from_hex(n.c_str()));
            epoint_ptr R(ecc_edwards_multiply(P.get(), k.get()));
            mpint *gx, *gy;
            ecc_edwards_get_affine(R.get(), &gx, &gy);
            EXPECT_EQ(mp_le_hex(gx), rx);
            EXPECT_EQ(mp_le_hex(gy), ry);
            mp_free(gx);
            mp_free(gy);
            eds++;
        } else if (kind == "dec") {
            std::string y, x;
            unsigned parity;
            in >> y >> parity >> x;
            epoint_ptr P(ecc_edwards_point_new_from_y(ec, mp_le(y).get(), parity));
            ASSERT_EQ(P != nullptr, x != "-");
            if (P) {
                mpint *gx;
                ecc_edwards_get_affine(P.get(), &gx, nullptr);
                EXPECT_EQ(mp_le_hex(gx), x);
                mp_free(gx);
            }
            decs++;
        } else if (kind == "x25519") {
            std::string k, u, r;
            in >> k >> u >> r;
            std::vector<unsigned char> kb = unhex(k), ub = unhex(u);
            unsigned char out[32];
            bool ok = ecdh_montgomery_function(ec_curve25519(), make_ptrlen(kb.data(), 32),
                                               make_ptrlen(ub.data(), 32), out);
            ASSERT_EQ(ok, r != "-");
            if (ok) {
                EXPECT_EQ(hex_of(out, 32), r);
            }
            xs++;
        }
    }
    EXPECT_GT(eds, 0u);
    EXPECT_GT(decs, 0u);
    EXPECT_GT(xs, 0u);
}

// The fixed-base table and the windowed method give the same multiples of
// the base point (they share no table and no digit schedule).
TEST(Fe25519, FixedBaseAgreesWithTheWindowedMethod) {
    unsigned char s[32];
    for (int round = 0; round < 20; round++) {
        for (int i = 0; i < 32; i++)
            s[i] = (unsigned char)(round * 37 + i * 101 + (round * i) % 7);
        s[31] &= 0x0F; // below 2^252, under the group order
        fe x1, y1, x2, y2;
        c25519::ge_affine(c25519::ge_scalarmult_base(s), x1, y1);
        c25519::ge_affine(c25519::ge_scalarmult(c25519::ge_base(), s), x2, y2);
        EXPECT_EQ(fe_hex(x1), fe_hex(x2)) << round;
        EXPECT_EQ(fe_hex(y1), fe_hex(y2)) << round;
    }
}

// The combined check S·G - k·A agrees with the two constant-time
// multiplications it stands in for, on points with and without a torsion
// part and for scalars at the ends of their ranges.
TEST(Fe25519, VerifyCombinationAgreesWithSeparateMultiplications) {
    ec_curve *c = ec_ed25519();
    EdwardsCurve *ec = c->e.ec;
    mpint_ptr one(mp_from_integer(1)), zero(mp_from_integer(0));
    mpint_ptr groupOrder(mp_new(mp_get_nbits(c->e.G_order) + c->log2_cofactor));
    mp_lshift_fixed_into(groupOrder.get(), c->e.G_order, c->log2_cofactor);
    mpint_ptr orderMinus1(mp_sub(c->e.G_order, one.get()));
    mpint_ptr groupMinus1(mp_sub(groupOrder.get(), one.get()));
    mpint_ptr a(mp_from_hex("123456789abcdef0fedcba9876543210aa55aa55"));
    epoint_ptr A(ecc_edwards_multiply(c->e.G, a.get()));
    // A point of small order, from decoding y = 0 (x^2 = -1 / -1 or 1 / -1
    // lands on the torsion part for one of the two curves; y = -1 for the
    // other).
    mpint_ptr y0(mp_from_integer(0));
    epoint_ptr T(ecc_edwards_point_new_from_y(ec, y0.get(), 0));
    mpint_ptr pm1(mp_sub(c->p, one.get()));
    if (!T)
        T.reset(ecc_edwards_point_new_from_y(ec, pm1.get(), 0));
    ASSERT_TRUE(T);
    epoint_ptr AT(ecc_edwards_add(A.get(), T.get()));
    epoint_ptr id(ecc_edwards_point_new_identity(ec));
    const EdwardsPoint *points[] = {A.get(), AT.get(), T.get(), id.get(), c->e.G};
    mpint_ptr s1(mp_from_hex("0fedcba987654321"));
    mpint_ptr k1(mp_from_hex("1111222233334444555566667777888899990000aaaabbbbccccddddeeeeffff"));
    const mpint *Ss[] = {zero.get(), one.get(), orderMinus1.get(), s1.get()};
    const mpint *ks[] = {zero.get(), one.get(), groupMinus1.get(), k1.get(), orderMinus1.get()};
    for (size_t pi = 0; pi < std::size(points); pi++) {
        const EdwardsPoint *P = points[pi];
        for (size_t si = 0; si < std::size(Ss); si++) {
            const mpint *S = Ss[si];
            for (size_t ki = 0; ki < std::size(ks); ki++) {
                const mpint *k = ks[ki];
                SCOPED_TRACE(testing::Message() << "point " << pi << " S " << si << " k " << ki);
                epoint_ptr combined(ecc_edwards_verify_combination(P, S, k));
                ASSERT_TRUE(combined);
                epoint_ptr kP(ecc_edwards_multiply(P, k));
                epoint_ptr back(ecc_edwards_add(combined.get(), kP.get()));
                epoint_ptr SG(ecc_edwards_multiply(c->e.G, S));
                EXPECT_TRUE(ecc_edwards_eq(back.get(), SG.get()));
            }
        }
    }
}

// The key exchange's public key comes from edwards25519's fixed-base
// table and u = (Z + Y) / (Z - Y); the shared-secret function runs the
// ladder. Both must give k·9 alike: scalars around the group order L (the
// table reduces by it, u = 9 has order L), 0, 1, all ones and clamped
// random ones.
TEST(Fe25519, X25519PublicKeyAgreesWithTheLadder) {
    const char *hex[] = {
        "0", "1", "2", "8",
        "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ec", // L - 1
        "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed", // L
        "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ee", // L + 1
        "80000000000000000000000000000000a6f7cef517bce6b2c09318d2e7ae9f68", // 8 L
        "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "4000000000000000000000000000000000000000000000000000000000000000",
    };
    std::vector<mpint_ptr> scalars;
    for (const char *h : hex)
        scalars.emplace_back(mp_from_hex(h));
    uint64_t state = 0x243F6A8885A308D3ULL;
    for (int i = 0; i < 40; i++) {
        std::vector<unsigned char> b(32);
        for (auto &byte : b) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = (unsigned char)(state >> 56);
        }
        b[0] &= 248;
        b[31] = (unsigned char)((b[31] & 127) | 64);
        scalars.emplace_back(mp_from_bytes_le(make_ptrlen(b.data(), b.size())));
    }
    const unsigned char nine[32] = {9};
    for (const mpint_ptr &k : scalars) {
        unsigned char via_table[32], via_ladder[32];
        c25519::x25519_base(k.get(), via_table);
        bool nonzero = c25519::x25519(k.get(), nine, via_ladder);
        ASSERT_EQ(hex_of(via_table, 32), hex_of(via_ladder, 32)) << mp_le_hex(k.get());
        EXPECT_EQ(nonzero, hex_of(via_ladder, 32) != std::string(64, '0'));
    }
}

} // namespace
