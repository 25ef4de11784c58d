// Prime search, progress and key generation of the key helper.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "crypto/ecdsa.h"
#include "crypto/random_pool.h"
#include "crypto/rsa.h"
#include "keygen/keygen.h"

namespace {

struct RandomPool : ::testing::Test {
    void SetUp() override { random_ref(); }
    void TearDown() override { random_unref(); }
};

mpint_ptr mp(uint64_t v) { return mpint_ptr(mp_from_integer(v)); }

TEST(SmallPrimes, TableOfThePrimesBelow65536) {
    const uint16_t *t = smallprimes();
    EXPECT_EQ(t[0], 2);
    EXPECT_EQ(t[1], 3);
    EXPECT_EQ(t[99], 541); // the 100th prime
    EXPECT_EQ(t[NSMALLPRIMES - 1], 65521);
    for (size_t i = 1; i < NSMALLPRIMES; i++)
        ASSERT_LT(t[i - 1], t[i]);
}

TEST(MillerRabin, RoundsBySize) {
    const struct {
        unsigned bits, rounds;
    } rows[] = {{64, 27},  {149, 27}, {150, 18}, {199, 18}, {200, 15}, {250, 12}, {300, 9},
                {350, 8},  {400, 7},  {449, 7},  {450, 6},  {549, 6},  {550, 5},  {650, 4},
                {849, 4},  {850, 3},  {1024, 3}, {1299, 3}, {1300, 2}, {2048, 2}, {8192, 2}};
    for (auto r : rows)
        EXPECT_EQ(miller_rabin_checks_needed(r.bits), r.rounds) << r.bits;
}

TEST(MillerRabin, WitnessesOfKnownNumbers) {
    // Strong pseudoprimes: 2047 and the Fermat number 2^32 + 1 to base 2,
    // 25326001 to bases 2, 3 and 5, 3215031751 to bases 2 to 7 (not 11), 91
    // to base 10; Carmichael numbers fool Fermat's test, not this one.
    const struct {
        uint64_t n, witness;
        bool passes;
    } rows[] = {
        {2047, 2, true},        {2047, 3, false},       {3215031751, 2, true},
        {3215031751, 7, true},  {3215031751, 11, false}, {561, 2, false},
        {41041, 2, false},      {65537, 3, true},       {65537, 65535, true},
        {4294967291, 2, true},  {4294967291, 12345, true}, {4294967297, 2, true},
        {4294967297, 3, false}, {25326001, 5, true},    {25326001, 7, false},
        {97, 96, true},         {97, 2, true},          {91, 10, true},
        {91, 2, false},
    };
    for (auto r : rows) {
        MillerRabin *mr = miller_rabin_new(mp(r.n).get());
        EXPECT_EQ(miller_rabin_test_witness(mr, mp(r.witness).get()), r.passes)
            << r.n << " witness " << r.witness;
        miller_rabin_free(mr);
    }
}

TEST_F(RandomPool, RandomRoundsOnPrimesAndComposites) {
    // A prime passes every round; a product of two large primes fails
    // almost every random witness.
    MillerRabin *prime = miller_rabin_new(mp(18446744073709551557u).get());
    mpint_ptr semiprime(mp_from_decimal("79228162422030616971593122087"));
    MillerRabin *composite = miller_rabin_new(semiprime.get());
    int composite_passes = 0;
    for (int i = 0; i < 64; i++) {
        EXPECT_TRUE(miller_rabin_test_random(prime));
        composite_passes += miller_rabin_test_random(composite);
    }
    EXPECT_LT(composite_passes, 4);
    miller_rabin_free(prime);
    miller_rabin_free(composite);
}

TEST_F(RandomPool, CandidatesHaveTheirShapeAndNoSmallFactor) {
    const uint16_t *primes = smallprimes();
    for (unsigned first : {4096u, 5000u, 8191u}) {
        PrimeCandidateSource *pcs = pcs_new_with_firstbits(96, first, 13);
        pcs_avoid_residue_small(pcs, 65537, 1);
        pcs_ready(pcs);
        for (int i = 0; i < 50; i++) {
            mpint_ptr x(pcs_generate(pcs));
            ASSERT_EQ(mp_get_nbits(x.get()), 96u);
            mpint_ptr top(mp_rshift_fixed(x.get(), 96 - 13));
            EXPECT_EQ(mp_get_integer(top.get()), first);
            for (size_t j = 0; j < NSMALLPRIMES; j++)
                ASSERT_NE(mp_mod_known_integer(x.get(), primes[j]), 0u) << primes[j];
            EXPECT_NE(mp_mod_known_integer(x.get(), 65537), 1u);
        }
        pcs_free(pcs);
    }
}

TEST_F(RandomPool, SmallCandidatesMayBeSmallPrimes) {
    // Below 65536 the sieve stops at the addend, so the prime itself is not
    // sieved away: 17-bit numbers with top bits 4097 are 65552 + k*2.
    PrimeCandidateSource *pcs = pcs_new_with_firstbits(16, 4097, 13);
    pcs_ready(pcs);
    mpint_ptr x(pcs_generate(pcs));
    uint64_t v = mp_get_integer(x.get());
    EXPECT_EQ(v >> 3, 4097u);
    EXPECT_EQ(v & 1, 1u);
    pcs_free(pcs);
}

TEST_F(RandomPool, FirstBitsPairs) {
    std::set<bool> orders;
    for (int i = 0; i < 200; i++) {
        unsigned a, b;
        invent_firstbits(&a, &b, 2);
        unsigned lo = std::min(a, b), hi = std::max(a, b);
        ASSERT_GE(lo, 4096u);
        ASSERT_LT(hi, 8192u);
        ASSERT_GE(uint64_t(a) * b, uint64_t(1) << 25);
        ASSERT_GE(hi, lo + 2);
        orders.insert(a > b);
    }
    EXPECT_EQ(orders.size(), 2u); // both primes get the larger top bits
}

struct ProgressLog {
    std::vector<unsigned> sent;
    static void send(void *ctx, unsigned percent) {
        static_cast<ProgressLog *>(ctx)->sent.push_back(percent);
    }
};

TEST(Progress, TwoEqualPrimeSearches) {
    ProgressLog log;
    kg_progress prog(ProgressLog::send, &log);
    unsigned p = primegen_probabilistic.add_progress_phase(&primegen_probabilistic, &prog, 1024);
    unsigned q = primegen_probabilistic.add_progress_phase(&primegen_probabilistic, &prog, 1024);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(q, 1u);

    prog.start_phase(p);
    EXPECT_TRUE(log.sent.empty()); // starting sends nothing
    // Far more attempts than expected: p's share caps at 49.
    for (int i = 0; i < 2000; i++)
        prog.report_attempt();
    EXPECT_EQ(log.sent.back(), 49u);
    prog.report_phase_complete();
    EXPECT_EQ(log.sent.back(), 50u);

    prog.start_phase(q);
    prog.report_attempt();
    prog.report_phase_complete();
    EXPECT_EQ(log.sent.back(), 99u);
    for (size_t i = 1; i < log.sent.size(); i++)
        EXPECT_LT(log.sent[i - 1], log.sent[i]);
}

TEST(Progress, FirstAttemptAndPhaseFractions) {
    // 1024 bits: p = 19.76 / (ln 2 * 1024), so 1 / p is about 35.9 attempts.
    ProgressLog log;
    kg_progress prog(ProgressLog::send, &log);
    primegen_probabilistic.add_progress_phase(&primegen_probabilistic, &prog, 1024);
    primegen_probabilistic.add_progress_phase(&primegen_probabilistic, &prog, 1024);
    prog.start_phase(0);
    prog.report_attempt(); // 1 / 35.9 of half: 1 percent
    prog.report_attempt(); // 2.7 percent: 2
    prog.report_phase_complete();
    EXPECT_EQ(log.sent, (std::vector<unsigned>{1, 2, 50}));
}

TEST(Progress, LinearPhasesAndNothingWithoutPhases) {
    ProgressLog log;
    kg_progress empty(ProgressLog::send, &log);
    empty.report_attempt();
    empty.report(0.5);
    empty.report_phase_complete();
    EXPECT_TRUE(log.sent.empty());

    kg_progress prog(ProgressLog::send, &log);
    EXPECT_EQ(prog.add_linear(1), 0u);
    EXPECT_EQ(prog.add_linear(3), 1u);
    prog.start_phase(7); // out of range: the first phase
    prog.report(0.5);    // 0.5 / 4
    prog.report(0.5);    // same value: not sent again
    prog.report_attempt(); // a linear phase has no attempt fraction: 0
    prog.report_phase_complete(); // 1 / 4
    prog.start_phase(1);
    prog.report(1.0); // capped at 99
    EXPECT_EQ(log.sent, (std::vector<unsigned>{12, 0, 25, 99}));
}

TEST_F(RandomPool, RsaKeyStructure) {
    for (unsigned bits : {1024u, 1025u}) {
        ProgressLog log;
        kg_progress prog(ProgressLog::send, &log);
        rsa_key *key = rsa_key_new();
        PrimeGenerationContext *pgc = primegen_probabilistic.new_context(&primegen_probabilistic);
        rsa_generate(key, bits, pgc, &prog);
        primegen_probabilistic.free_context(pgc);
        EXPECT_EQ(unsigned(key->bits), bits);
        EXPECT_EQ(mp_get_nbits(key->modulus), bits);
        EXPECT_EQ(mp_get_nbits(key->p), bits - bits / 2);
        EXPECT_EQ(mp_get_nbits(key->q), bits / 2);
        EXPECT_FALSE(mp_cmp_hs(key->q, key->p));
        mpint_ptr n(mp_mul(key->p, key->q));
        EXPECT_TRUE(mp_cmp_eq(n.get(), key->modulus));
        mpint_ptr check(mp_modmul(key->inverse_q_mod_p, key->q, key->p));
        EXPECT_TRUE(mp_eq_integer(check.get(), 1));
        EXPECT_TRUE(mp_eq_integer(key->exponent, 65537));
        // The key's own check: signing round trip through the CRT values.
        EXPECT_TRUE(rsa_verify(key));
        EXPECT_FALSE(log.sent.empty());
        rsa_key_free(key);
    }
}

TEST_F(RandomPool, EllipticKeys) {
    for (unsigned bits : {256u, 384u, 521u}) {
        ecdsa_key k;
        ASSERT_TRUE(ecdsa_generate(&k, bits));
        EXPECT_FALSE(mp_eq_integer(k.privateKey, 0));
        EXPECT_FALSE(mp_cmp_hs(k.privateKey, k.curve->w.G_order));
        keyobj *owned = new ecdsa_key(k);
        ssh_key_free(owned);
    }
    ecdsa_key bad;
    EXPECT_FALSE(ecdsa_generate(&bad, 255));

    const struct {
        unsigned bits;
        size_t secret_bits;
    } ed[] = {{255, 255}, {256, 255}, {448, 448}};
    for (auto r : ed) {
        auto *k = new eddsa_key();
        ASSERT_TRUE(eddsa_generate(k, r.bits));
        EXPECT_LE(mp_get_nbits(k->privateKey), r.secret_bits);
        ssh_key_free(k);
    }
    eddsa_key none;
    EXPECT_FALSE(eddsa_generate(&none, 25519));
}

} // namespace
