// Elliptic-curve key agreement: RFC 7748's vectors for X25519 and X448,
// python3-cryptography as the peer on every curve, and the peer values that
// must be refused.
#include <gtest/gtest.h>

#include "rfc7748_vectors.h"

#include <sstream>

#include "crypto/ecdh.h"
#include "crypto/ecdsa.h"
#include "crypto/random_pool.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;

struct ecdh_key_deleter {
    void operator()(ecdh_key *k) const { ecdh_key_free(k); }
};
using ecdh_ptr = std::unique_ptr<ecdh_key, ecdh_key_deleter>;

bytes public_of(ecdh_key *k) {
    strbuf_ptr sb = strbuf_make();
    ecdh_key_getpublic(k, sb.get());
    return bytes(sb->u, sb->u + sb->len);
}

// The shared secret as written to the sink, or "refused".
std::string key_with(ecdh_key *k, const bytes &peer) {
    strbuf_ptr sb = strbuf_make();
    if (!ecdh_key_getkey(k, make_ptrlen(peer.data(), peer.size()), sb.get())) {
        EXPECT_EQ(sb->len, 0u) << "a refused value still wrote to the sink";
        return "refused";
    }
    return tohex(sb->u, sb->len);
}

class EcdhTest : public ::testing::Test {
  protected:
    void SetUp() override { random_ref(); }
    void TearDown() override { random_unref(); }
};

// --- RFC 7748 ---------------------------------------------------------------


std::string x_function(ec_curve *curve, const bytes &k, const bytes &u) {
    unsigned char out[56];
    if (!ecdh_montgomery_function(curve, make_ptrlen(k.data(), k.size()),
                                  make_ptrlen(u.data(), u.size()), out))
        return "refused";
    return tohex(out, curve->fieldBytes);
}

TEST_F(EcdhTest, Rfc7748Vectors) {
    for (const x_vector &v : kRfc7748) {
        SCOPED_TRACE(v.out);
        EXPECT_EQ(x_function(v.curve(), unhex(v.k), unhex(v.u)), v.out);
    }
}

// RFC 7748 section 5.2's iterated test: k and u start as the base point's
// encoding; each round u becomes the old k and k the output. One and 1000
// rounds (the million-round figure is too slow for every CI run).
TEST_F(EcdhTest, Rfc7748IteratedVectors) {
    struct row {
        ec_curve *(*curve)();
        unsigned char base;
        int rounds;
        const char *want;
    };
    const row rows[] = {
        {ec_curve25519, 9, 1, "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079"},
        {ec_curve25519, 9, 1000, "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"},
        {ec_curve448, 5, 1,
         "3f482c8a9f19b01e6c46ee9711d9dc14fd4bf67af30765c2ae2b846a4d23a8cd0db897086239492caf350b51f833868b9bc2b3bca9cf4113"},
#if !defined(VENDREL_MPINT_FEW_CASES) // some 20 s under the sanitizers
        {ec_curve448, 5, 1000,
         "aa3b4749d55b9daf1e5b00288826c467274ce3ebbdd5c17b975e09d4af6c67cf10d087202db88286e2b79fceea3ec353ef54faa26e219f38"},
#endif
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.want);
        ec_curve *curve = r.curve();
        bytes k(curve->fieldBytes, 0), u(curve->fieldBytes, 0);
        k[0] = u[0] = r.base;
        for (int i = 0; i < r.rounds; i++) {
            bytes out(curve->fieldBytes);
            ASSERT_TRUE(ecdh_montgomery_function(curve, make_ptrlen(k.data(), k.size()),
                                                 make_ptrlen(u.data(), u.size()), out.data()));
            u = k;
            k = out;
        }
        EXPECT_EQ(tohex(k), r.want);
    }
}

// --- every curve against python3-cryptography ----------------------------------

struct curve_row {
    const kex_desc *kex;
    const char *oracle_name;
    size_t public_len;
    const char *textname;
};
const curve_row kCurves[] = {
    {&ssh_ec_kex_curve25519, "x25519", 32, "Curve25519"},
    {&ssh_ec_kex_curve25519_libssh, "x25519", 32, "Curve25519"},
    {&ssh_ec_kex_curve448, "x448", 56, "Curve448"},
    {&ssh_ec_kex_nistp256, "p256", 65, "nistp256"},
    {&ssh_ec_kex_nistp384, "p384", 97, "nistp384"},
    {&ssh_ec_kex_nistp521, "p521", 133, "nistp521"},
};

// Several rounds per curve, so that secrets with a leading zero byte or a
// set top bit (a shorter or a padded mpint) turn up among them.
TEST_F(EcdhTest, EveryCurveAgreesWithPythonCryptography) {
    for (const curve_row &c : kCurves) {
        SCOPED_TRACE(c.kex->name);
        for (int round = 0; round < 4; round++) {
            for (bool is_server : {false, true}) {
                ecdh_ptr k(ecdh_key_new(c.kex, is_server));
                const bytes pub = public_of(k.get());
                ASSERT_EQ(pub.size(), c.public_len);
                EXPECT_EQ(public_of(k.get()), pub) << "getpublic is not repeatable";
                auto out = run_python("kex_oracle.py", std::string(c.oracle_name) + " " + tohex(pub));
                ASSERT_EQ(out.size(), 1u);
                std::istringstream f(out[0]);
                std::string peer, k_wire;
                f >> peer >> k_wire;
                EXPECT_EQ(key_with(k.get(), unhex(peer)), k_wire);
            }
        }
    }
}

TEST_F(EcdhTest, DescriptionsNameTheCurve) {
    for (const curve_row &c : kCurves) {
        sfree_ptr<char> d = ecdh_key_description(c.kex);
        EXPECT_EQ(std::string(d.get()), std::string("ECDH key exchange with curve ") + c.textname);
    }
}

// --- peer values that must be refused ----------------------------------------

// The points of small order on Curve25519 (and their encodings plus p), which
// all give the all-zero output.
TEST_F(EcdhTest, X25519RefusesSmallOrderAndWrongLengthValues) {
    const char *small_order[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p - 1
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p + 1
    };
    ecdh_ptr k(ecdh_key_new(&ssh_ec_kex_curve25519, false));
    for (const char *v : small_order)
        EXPECT_EQ(key_with(k.get(), unhex(v)), "refused") << v;
    ecdh_ptr other(ecdh_key_new(&ssh_ec_kex_curve25519, false));
    bytes good = public_of(other.get());
    for (size_t len : {0, 31, 33, 64}) {
        bytes v = good;
        v.resize(len, 0);
        EXPECT_EQ(key_with(k.get(), v), "refused") << len;
    }
    // The top bit of the last byte is ignored, as RFC 7748 says.
    bytes high = good;
    high[31] |= 0x80;
    EXPECT_EQ(key_with(k.get(), high), key_with(k.get(), good));
}

TEST_F(EcdhTest, X448RefusesSmallOrderAndWrongLengthValues) {
    ecdh_ptr k(ecdh_key_new(&ssh_ec_kex_curve448, false));
    bytes zero(56, 0), one(56, 0);
    one[0] = 1;
    EXPECT_EQ(key_with(k.get(), zero), "refused");
    EXPECT_EQ(key_with(k.get(), one), "refused");
    ecdh_ptr other(ecdh_key_new(&ssh_ec_kex_curve448, false));
    bytes good = public_of(other.get());
    for (size_t len : {32, 55, 57}) {
        bytes v = good;
        v.resize(len, 0);
        EXPECT_EQ(key_with(k.get(), v), "refused") << len;
    }
}

// NIST points: only the uncompressed form, on the curve, with reduced
// coordinates, as RFC 5656 has it for key exchange.
TEST_F(EcdhTest, NistCurvesRefuseAllButUncompressedPointsOnTheCurve) {
    for (const curve_row &c : kCurves) {
        if (c.kex->ecdh_vt != &ssh_ecdhkex_w_alg)
            continue;
        SCOPED_TRACE(c.kex->name);
        ecdh_ptr k(ecdh_key_new(c.kex, false));
        ecdh_ptr other(ecdh_key_new(c.kex, false));
        const bytes good = public_of(other.get());
        const size_t n = (good.size() - 1) / 2;
        ASSERT_NE(key_with(k.get(), good), "refused");

        bytes off_curve = good;
        off_curve[2 * n] ^= 1;
        bytes prefix05 = good;
        prefix05[0] = 0x05;
        bytes compressed{static_cast<unsigned char>(0x02 | (good[2 * n] & 1))};
        compressed.insert(compressed.end(), good.begin() + 1, good.begin() + 1 + long(n));
        bytes truncated(good.begin(), good.end() - 1);
        std::vector<bytes> cases = {{0x00}, off_curve, prefix05, compressed, truncated, {}};
        // x + p names the same point but is not a reduced coordinate; it
        // fits the field's bytes on P-521 (and by chance elsewhere).
        ec_curve *curve = static_cast<const ecdh_extra *>(c.kex->extra)->curve();
        mpint_ptr x(mp_from_bytes_be(make_ptrlen(good.data() + 1, n)));
        mpint_ptr alias(mp_resize(x.release(), n * 8 + 64));
        mp_add_into(alias.get(), alias.get(), curve->p);
        if (mp_get_nbits(alias.get()) <= n * 8) {
            bytes unreduced = good;
            for (size_t i = 0; i < n; i++)
                unreduced[1 + i] = static_cast<unsigned char>(mp_get_byte(alias.get(), n - 1 - i));
            cases.push_back(unreduced);
        }
        for (const bytes &v : cases)
            EXPECT_EQ(key_with(k.get(), v), "refused") << tohex(v);
    }
}

} // namespace
