// Streamlined NTRU Prime: ring arithmetic against a schoolbook model, key
// consistency, encryption round trips, and the KEM's acceptance and
// rejection rules.
#include <gtest/gtest.h>
#include <random>

#include "crypto/kem.h"
#include "crypto/ntru.h"
#include "pq_test_util.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

using poly = std::vector<uint16_t>;
using bytes = std::vector<unsigned char>;

// The product modulo x^p - x - 1 and q, the obvious way.
poly model_multiply(const poly &a, const poly &b, unsigned q) {
    size_t p = a.size();
    // No reduction happens until the end, so the sums need 64 bits: with p = 761 and q = 4591 one
    // coefficient can reach 761 * 4590 * 4590, about 1.6e10.
    std::vector<int64_t> c(2 * p - 1, 0);
    for (size_t i = 0; i < p; i++)
        for (size_t j = 0; j < p; j++)
            c[i + j] += int64_t(a[i]) * b[j];
    // One pass is enough, because the highest index 2p - 2 folds into p - 2 and p - 1, both
    // already below p. With p = 5, x^8 becomes x^3 + x^4. With p = 1 the product has a single term
    // and the loop does not run.
    for (size_t k = 2 * p - 2; k >= p; k--) { // x^k = x^(k-p) (x + 1)
        c[k - p] += c[k];
        c[k - p + 1] += c[k];
    }
    poly out(p);
    for (size_t k = 0; k < p; k++)
        out[k] = uint16_t(c[k] % q);
    return out;
}

// Coefficients are residues from 0 to q - 1. The callers seed rng with a constant, so a failing
// case comes back on the next run.
poly random_poly(std::mt19937 &rng, unsigned q, size_t p = NTRU_P) {
    poly a(p);
    for (uint16_t &x : a)
        x = uint16_t(rng() % q);
    return a;
}

poly one(size_t p = NTRU_P) {
    poly a(p, 0);
    a[0] = 1;
    return a;
}

// Counts non-zero residues whatever their sign, so a coefficient of 2 (-1 modulo 3) adds one, just
// as 1 does.
unsigned weight(const poly &a) {
    unsigned n = 0;
    for (uint16_t x : a)
        n += x != 0;
    return n;
}

// Generates a fresh key pair as it is constructed, so tests declare it in the body of a
// TEST_F(Ntru, ...), where the fixture already holds the random pool.
struct KeyPairOwner {
    ntru_keypair_ptr kp = ntru_keygen(NTRU_P, NTRU_Q, NTRU_W);
    poly h() const { return poly(kp->h.begin(), kp->h.end()); }
};

class Ntru : public ::testing::Test {
  protected:
    // A member rather than a local: it is built before the test body and destroyed after it, so
    // key pairs and buffers in the body are gone before the pool is released.
    ScopedRandomPool pool_;
};

TEST(NtruRing, MultiplyMatchesTheSchoolbookModel) {
    std::mt19937 rng(1);
    // Both moduli at full size, then the smallest lengths, where the model folds no term (p = 1)
    // or just one (p = 2), and a small ring that is easy to work through by hand.
    struct Case {
        unsigned q;
        size_t p;
    } cases[] = {{NTRU_Q, NTRU_P}, {3, NTRU_P}, {NTRU_Q, 1}, {NTRU_Q, 2}, {7, 5}};
    for (const Case &c : cases) {
        for (int t = 0; t < 3; t++) {
            poly a = random_poly(rng, c.q, c.p), b = random_poly(rng, c.q, c.p);
            if (t == 2) // every coefficient at its maximum: the largest sums
                a.assign(c.p, uint16_t(c.q - 1)), b.assign(c.p, uint16_t(c.q - 1));
            poly out(c.p);
            ntru_ring_multiply(out.data(), a.data(), b.data(), unsigned(c.p), c.q);
            EXPECT_EQ(out, model_multiply(a, b, c.q)) << "q " << c.q << " p " << c.p << " t " << t;
        }
    }
}

TEST(NtruRing, InverseTimesInputIsOne) {
    std::mt19937 rng(2);
    int inverted3 = 0;
    for (int t = 0; t < 6; t++) {
        for (unsigned q : {3u, NTRU_Q}) {
            poly a = random_poly(rng, q), inv(NTRU_P, 0xFFFF);
            bool ok = ntru_ring_invert(inv.data(), a.data(), NTRU_P, q);
            if (q == NTRU_Q) {
                ASSERT_TRUE(ok) << "the ring modulo 4591 is a field";
            }
            // Modulo 3 a random polynomial may have no inverse, so a refusal is skipped here; the
            // count checked after the loops makes sure that at least one of the six attempts was
            // really tested.
            if (!ok)
                continue;
            inverted3 += q == 3;
            // Multiplies with the model, so a mistake in ntru_ring_multiply cannot hide one in the
            // inversion.
            EXPECT_EQ(model_multiply(a, inv, q), one()) << "q " << q << " t " << t;
        }
    }
    EXPECT_GT(inverted3, 0);
}

TEST(NtruRing, InversionEdgeCases) {
    poly inv(NTRU_P);
    for (unsigned q : {3u, NTRU_Q}) {
        // Zero has no inverse for either modulus. The temporary vectors here and below last until
        // the end of the full expression, so their data() pointers stay valid during the call.
        EXPECT_FALSE(ntru_ring_invert(inv.data(), poly(NTRU_P, 0).data(), NTRU_P, q)) << q;
        ASSERT_TRUE(ntru_ring_invert(inv.data(), one().data(), NTRU_P, q)) << q;
        EXPECT_EQ(inv, one()) << q;
        // x has inverse x^(p-1) - 1, since x^p - x = 1.
        poly x(NTRU_P, 0), expect(NTRU_P, 0);
        x[1] = 1;
        expect[NTRU_P - 1] = 1;
        // This is -1 as a residue: 2 for q = 3 and 4590 for q = 4591.
        expect[0] = uint16_t(q - 1);
        ASSERT_TRUE(ntru_ring_invert(inv.data(), x.data(), NTRU_P, q)) << q;
        EXPECT_EQ(inv, expect) << q;
    }
}

TEST(NtruRing, Mod3AndRound3OfCentredValues) {
    // residue, centred value modulo 3 (as 0, 1, 2), nearest multiple of 3
    struct Case {
        // Residues up to 2295 stand for themselves and larger ones for x - 4591. So 2297 means
        // -2294, which is one more than -2295: its residue modulo 3 is 1, and it rounds to -2295,
        // stored as 4591 - 2295 = 2296.
        uint16_t x, mod3, round3;
    } cases[] = {
        {0, 0, 0},
        {1, 1, 0},
        {2, 2, 3},
        {3, 0, 3},
        {4, 1, 3},
        {2294, 2, 2295},
        {2295, 0, 2295},
        {2296, 0, 2296},              // -2295
        {2297, 1, 2296},              // -2294 rounds to -2295
        {NTRU_Q - 1, 2, 0},           // -1
        {NTRU_Q - 2, 1, NTRU_Q - 3},  // -2 rounds to -3
        {NTRU_Q - 3, 0, NTRU_Q - 3},  // -3
    };
    for (const Case &c : cases) {
        uint16_t m, r;
        ntru_mod3(&m, &c.x, 1, NTRU_Q);
        ntru_round3(&r, &c.x, 1, NTRU_Q);
        EXPECT_EQ(m, c.mod3) << c.x;
        EXPECT_EQ(r, c.round3) << c.x;
    }
}

TEST_F(Ntru, ShortPolynomialsHaveExactlyTheWeight) {
    // Totals over all draws: 30 * 286 = 8580 non-zero coefficients, about 4290 of each sign. The
    // bounds below ask for more than 2860 of each, far enough from the mean that chance does not
    // matter.
    unsigned plus = 0, minus = 0;
    std::vector<unsigned> hits(NTRU_P, 0);
    for (int t = 0; t < 30; t++) {
        // The filler 0xFFFF fails the range check below, so a coefficient that ntru_gen_short left
        // unwritten would be noticed.
        poly r(NTRU_P, 0xFFFF);
        ntru_gen_short(r.data(), NTRU_P, NTRU_W);
        EXPECT_EQ(weight(r), NTRU_W);
        for (size_t i = 0; i < NTRU_P; i++) {
            ASSERT_LE(r[i], 2);
            plus += r[i] == 1;
            minus += r[i] == 2;
            hits[i] += r[i] != 0;
        }
    }
    // Both signs, and no position stuck at zero or at non-zero (each is
    // non-zero with probability 286/761 per draw; 30 draws).
    EXPECT_GT(plus, 30 * NTRU_W / 3);
    EXPECT_GT(minus, 30 * NTRU_W / 3);
    // A sound generator leaves a given position at zero in all 30 draws with chance (475/761)^30,
    // less than one in a million.
    EXPECT_GT(hits.front(), 0u);
    EXPECT_LT(hits.front(), 30u);
    EXPECT_GT(hits.back(), 0u);
    EXPECT_LT(hits.back(), 30u);
}

// h * 3f = g, a polynomial with coefficients 0, +1, -1, and 1/g modulo 3
// is the stored inverse.
TEST_F(Ntru, KeyPairIsConsistent) {
    KeyPairOwner key;
    const ntru_keypair *kp = key.kp.get();
    EXPECT_EQ(ntru_keypair_p(kp), NTRU_P);
    // Compares pointers, not contents: ntru_pubkey hands out the key pair's own array, which is
    // valid only as long as the key pair.
    EXPECT_EQ(ntru_pubkey(kp), kp->h.data());
    poly f3(kp->f3.begin(), kp->f3.end()), ginv(kp->ginv.begin(), kp->ginv.end()),
        rho(kp->rho.begin(), kp->rho.end());
    unsigned f3weight = 0;
    for (uint16_t x : f3) {
        // f has coefficients 0, 1 and -1, so 3f modulo q has 0, 3 and q - 3, and its weight is
        // that of f.
        ASSERT_TRUE(x == 0 || x == 3 || x == NTRU_Q - 3) << x;
        f3weight += x != 0;
    }
    EXPECT_EQ(f3weight, NTRU_W);
    EXPECT_EQ(weight(rho), NTRU_W);

    poly g = model_multiply(key.h(), f3, NTRU_Q);
    poly g3(NTRU_P);
    for (size_t i = 0; i < NTRU_P; i++) {
        ASSERT_TRUE(g[i] == 0 || g[i] == 1 || g[i] == NTRU_Q - 1) << g[i];
        // Moves g from residues modulo q to residues modulo 3 by meaning. Taking g[i] % 3 would be
        // wrong, since -1 is stored as 4590, a multiple of 3, and would turn into 0 instead of 2.
        g3[i] = g[i] == NTRU_Q - 1 ? 2 : g[i];
    }
    EXPECT_EQ(model_multiply(g3, ginv, 3), one());
}

TEST_F(Ntru, DecryptionInvertsEncryption) {
    KeyPairOwner key;
    for (int t = 0; t < 8; t++) {
        poly r(NTRU_P), c(NTRU_P), back(NTRU_P);
        ntru_gen_short(r.data(), NTRU_P, NTRU_W);
        ntru_encrypt(c.data(), r.data(), key.kp->h.data(), NTRU_P, NTRU_Q);
        for (uint16_t x : c) {
            ASSERT_LT(x, NTRU_Q);
            // Takes the distance from zero of the centred value; the sign does not affect
            // divisibility. NTRU_Q / 2 + 1 is 2296, the first residue that stands for a negative
            // number, so 4588 is checked as 3.
            ASSERT_EQ((x < NTRU_Q / 2 + 1 ? x : NTRU_Q - x) % 3, 0) << "rounded to multiples of 3";
        }
        ntru_decrypt(back.data(), c.data(), key.kp.get());
        EXPECT_EQ(back, r);
    }
}

TEST_F(Ntru, WrongWeightDecryptsToTheFixedPolynomial) {
    KeyPairOwner key;
    poly fixed(NTRU_P, 0);
    std::fill(fixed.begin(), fixed.begin() + NTRU_W, 1);
    poly zero(NTRU_P, 0), out(NTRU_P);
    // A zero ciphertext gives a zero product, whose weight is 0 and not w, so the fixed polynomial
    // (w ones, then zeros) comes out.
    ntru_decrypt(out.data(), zero.data(), key.kp.get());
    EXPECT_EQ(out, fixed);
    // The encryption of a polynomial of weight w + 1 decrypts to the same.
    poly heavy(NTRU_P, 0), c(NTRU_P);
    // Sets 287 coefficients to -1, starting at 100 so that the input shares little of the fixed
    // polynomial's shape and cannot be mistaken for it.
    std::fill(heavy.begin() + 100, heavy.begin() + 100 + NTRU_W + 1, 2);
    ntru_encrypt(c.data(), heavy.data(), key.kp->h.data(), NTRU_P, NTRU_Q);
    ntru_decrypt(out.data(), c.data(), key.kp.get());
    EXPECT_EQ(out, fixed);
}

struct KemRun {
    bool ok;
    bytes out;
};

// Returns the flag together with whatever was written to the output, so that callers can also
// check that a refusal writes nothing. The bytes are copied out before the strbuf is freed.
KemRun decaps(kem_dk *dk, const bytes &c) {
    strbuf_ptr k = strbuf_make_nm();
    bool ok = kem_decaps(dk, k.get(), make_ptrlen(c.data(), c.size()));
    return {ok, bytes_of(k.get())};
}

TEST_F(Ntru, KemAgreesAndRejectsTampering) {
    EXPECT_STREQ(ssh_ntru.description, "NTRU Prime");
    EXPECT_EQ(ssh_ntru.params, nullptr);
    EXPECT_EQ(ssh_ntru.ek_len, 1158u);
    EXPECT_EQ(ssh_ntru.c_len, 1039u);

    strbuf_ptr ek = strbuf_make();
    kem_dk_ptr dk(kem_keygen(&ssh_ntru, ek.get()));
    ASSERT_EQ(ek->len, NTRU_PUBKEY_LEN);
    strbuf_ptr c = strbuf_make(), k = strbuf_make_nm();
    ASSERT_TRUE(kem_encaps(&ssh_ntru, c.get(), k.get(), ptrlen_from_strbuf(ek.get())));
    ASSERT_EQ(c->len, 1039u);
    ASSERT_EQ(k->len, KEM_SECRET_LEN);
    bytes cb = bytes_of(c.get()), secret = bytes_of(k.get());

    KemRun honest = decaps(dk.get(), cb);
    ASSERT_TRUE(honest.ok);
    EXPECT_EQ(tohex(honest.out), tohex(secret));

    // Tampered ciphertexts of the right length: accepted, with a secret that
    // differs from the honest one and from each other's, and is the same
    // every time for the same ciphertext.
    std::vector<std::string> seen = {tohex(secret)};
    // The positions cover both ends of the message and both sides of the border at
    // NTRU_CIPHERTEXT_LEN, after which further bytes follow up to 1039.
    for (size_t pos : {size_t(0), size_t(500), NTRU_CIPHERTEXT_LEN - 1,
                       NTRU_CIPHERTEXT_LEN, size_t(1038)}) {
        bytes bad = cb;
        bad[pos] ^= 0x01;
        KemRun r1 = decaps(dk.get(), bad), r2 = decaps(dk.get(), bad);
        // Success here says only that the length was right. A caller learns of a damaged
        // ciphertext when the two sides' secrets turn out to differ.
        ASSERT_TRUE(r1.ok) << pos;
        ASSERT_EQ(r1.out.size(), KEM_SECRET_LEN) << pos;
        EXPECT_EQ(r1.out, r2.out) << pos;
        // seen starts with the honest secret and grows by one each round, so in the end all six
        // secrets have been compared pairwise.
        for (const std::string &s : seen)
            EXPECT_NE(tohex(r1.out), s) << pos;
        seen.push_back(tohex(r1.out));
    }

    // One byte short, one byte long, and empty. The contents are otherwise the honest ciphertext,
    // so length is the only reason to refuse.
    for (size_t len : {size_t(1038), size_t(1040), size_t(0)}) {
        bytes wrong = cb;
        wrong.resize(len, 0);
        KemRun r = decaps(dk.get(), wrong);
        EXPECT_FALSE(r.ok) << len;
        EXPECT_TRUE(r.out.empty()) << len;
    }
}

TEST_F(Ntru, EncapsulationRefusesKeysOfTheWrongLength) {
    strbuf_ptr ek = strbuf_make();
    kem_dk_ptr dk(kem_keygen(&ssh_ntru, ek.get()));
    bytes ekb = bytes_of(ek.get());
    for (size_t len : {size_t(1157), size_t(1159)}) {
        bytes wrong = ekb;
        wrong.resize(len, 0);
        strbuf_ptr c = strbuf_make(), k = strbuf_make_nm();
        EXPECT_FALSE(kem_encaps(&ssh_ntru, c.get(), k.get(), make_ptrlen(wrong.data(), len)));
        // The lengths are unsigned, so a zero sum means that both buffers are empty: a refusal
        // leaves neither a ciphertext nor a secret behind.
        EXPECT_EQ(c->len + k->len, 0u) << len;
    }
    // Any key of the right length is usable, even one that is all 0xFF.
    bytes junk(NTRU_PUBKEY_LEN, 0xFF);
    strbuf_ptr c = strbuf_make(), k = strbuf_make_nm();
    EXPECT_TRUE(kem_encaps(&ssh_ntru, c.get(), k.get(), make_ptrlen(junk.data(), junk.size())));
    EXPECT_EQ(c->len, 1039u);
}

} // namespace
