// Prime search, progress and key generation of the key helper.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "crypto/ecdsa.h"
#include "crypto/random_pool.h"
#include "crypto/rsa.h"
#include "keygen/keygen.h"

namespace {

// Fixed tables of known answers pin down the deterministic parts, while code that draws random
// numbers is sampled repeatedly and its results are checked for the properties they must have.
// Tests of the second kind use this fixture, which takes a reference on the random pool before the
// test body and gives it back afterwards. Progress is watched through ProgressLog, which appends
// the percentages it is sent to a vector, so that both values and order can be compared.
// Miller-Rabin states and candidate sources are raw pointers that the tests free themselves.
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
    // Strictly rising order rules out repeats, and pcs_ready depends on it, since it stops at the
    // first prime that is not below its bound.
    for (size_t i = 1; i < NSMALLPRIMES; i++)
        ASSERT_LT(t[i - 1], t[i]);
}

// The limits in the table are exclusive, so the rows probe their edges: 149 bits takes 27 rounds,
// while 150 falls through to the next entry and takes 18. From 1300 bits on no entry matches and
// the count is 2.
TEST(MillerRabin, RoundsBySize) {
    const struct {
        unsigned bits, rounds;
    } rows[] = {{64, 27},  {149, 27}, {150, 18}, {199, 18}, {200, 15}, {250, 12}, {300, 9},
                {350, 8},  {400, 7},  {449, 7},  {450, 6},  {549, 6},  {550, 5},  {650, 4},
                {849, 4},  {850, 3},  {1024, 3}, {1299, 3}, {1300, 2}, {2048, 2}, {8192, 2}};
    for (auto r : rows)
        EXPECT_EQ(miller_rabin_checks_needed(r.bits), r.rounds) << r.bits;
}

// 2047 passes with witness 2 because 2046 = 2 * 1023, 2^11 is 1 modulo 2047 and 11 divides 1023,
// so the check at i = s sees 1. 561 fails with the same witness: 560 = 2^4 * 35, 2^35 leaves 263,
// and squaring gives 166, 67 and then 1, without -1 ever appearing.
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

// LOW_BITS is 64, so s = 63 is the largest value that still takes the windowed power and s = 64
// the first that walks p - 1 bit by bit from its top. An error at that border would show in one of
// these two rows and not in the other.
TEST(MillerRabin, WitnessesOfLargeNumbers) {
    // Many-word moduli, outcomes computed with Python's pow: primes k 2^s + 1
    // for s = 1, 40, 7, 63, 64 and 100 (the bits below and above the
    // windowed part of the power), products p (2p - 1) with a strong liar
    // and a witness each, and a composite with s = 70.
    const struct {
        const char *n, *witness;
        bool passes;
    } rows[] = {
        {"ae10182b2d4afd62751adbd0fdd05a4e58e553fc8b29c0e47b",
         "6f939b1c2daeafa032a55561c0917c3ce93835c49d3b02ffc8", true},
        {"93548eae1dc3d534148056d0c0c611de64026556ee4ac904d426ff0000000001",
         "463669e77067c79829027206460591dca7f6be1e0b04ecf57698a171eeea4950", true},
        {"be64990cf12d5844ab64c7089007fc4896d21c1032bf12adc1ca8583fef90d6c960f41ed40b2584b0e211c13dfa2593961153da4dcd7b3b5fca6b774effefcf0f6d37db99dac33beb6de09b2a238ec03656c15ee1c760c2b2ead2d75f43246cd3c25dff0b2d3937b207ace4a7a32db171ae2acb2a3b2fa75fd54227f01048181",
         "64de3a4204bbabeca3a875c287b3ca8b032b6d8e089e1af533cf829baaee20c5a4b820de99924cf599017b08ae89dc59f1b7dd695bf51d575df49f5f4d156b384b7c92197262ed948e3e214cee649b348f7564eaa45e9161731d7daf5214c586ca374a599f558f2b7737c68870067cd29bfe61f529a0d2690df3250b831aeb46", true},
        {"80794e6dffb212929221b6d4468e0a903f0a57f77c02c266d7927a1a75790926eafabcb42b63775da43fce82bc893e3d7edc8cef57826faf1a732d28693d14fec811ad78d34dc7e4a3356dd8290da1521adcc22d407a88a27476be7109c8dd9442622a2f790e8627f0c8ca9d2e03ac0155b9b28b1fbf77728000000000000001",
         "18b453cdd0fd0a585cffcdfcf45a40dd984d680ba30597b9818e37ecb9709e60bddf843674b53b05c30ba57f28c756a637b4a151e54c058212e0585c8efa917578526bd7d504d2d41622d3282edb9d1ab94f512ed02d75d052ab0d36fb8a608cab5824a9e3160014e30584cb88d58e679eac7fd365a74c51fdbe9993037f5fad", true},
        {"95d0ffcf5c3d56027b2794b5480594d3a1c950c1fa2ec8996e07ad44cbde9b2b703c6487b1af3183c4feadd7b5dff0e4edb68f6728b80b8526edea0468d491697ccc0f52fed366e328c02a43c14dbde3b64b4913cdd06c0ecad54564c43ed70edd21ec9727bfd3ce24f1db3991551ff08a670d2c2c0c08f74a9914e657db7e850f10000000000000001",
         "68493d55da86385df0c09e532dcb4e33806b0819960381201f056bec7e008b1708dc91aac473aaa6b9d031673307d1016397723067ea3646a782426e98c063424297dcbf33a933783677fd22a2612997d53547ed3a53a40d24dab69473ffa0d3d11271715a88f55cc857e5f0e9b49b73d93e304449e308436f19e83253810f85633c61e685431987f32", true},
        {"a929f06badbc2967ec37488d99389123b315fcbdaadd188d534f36b03c104035e32e99f470690eb48703302248cdb8ebec389166e9b8295a4903e32f6816e50284acce2e92e78f6de009d90000000000000000000000001",
         "4d9202d373dc190d05027eb3e04c89402b18198786ed5471fad7405267de59216f703d73312400cbf9b3f1fff2c6c2f9afb6a586a2b69ea0cce790f5709d7c2de1bc410b2196ab2d3c931495ce80f77136725435802cf7", true},
        {"1146d78956869239f8e648f9a02104ce8dcfac8f5e9d58ca0401d6bab545c5338a5a30a91c29c6413",
         "680d1941e187dce9a23d620f6acf47e573cd0f7c3a17cdc0de4fd83b4223379a93bd444d04f55378", true},
        {"1146d78956869239f8e648f9a02104ce8dcfac8f5e9d58ca0401d6bab545c5338a5a30a91c29c6413",
         "f003c400e8467fb9f3cc38bd2d509ba61a5a6ff689c2f4273321a54bddb9ccd0d1f55f7529e74a7e", false},
        {"b8dc9931e4a8bdd6e6cf9918f1033256aa0065d1da02ae684333d5032515bfaf8b00b369078ad3e976456153df3850026a4c780d6b304ab13c578e8299203571fcc0b8661cf0c244d3bb7a3d8feeaecdaf918c483d9619bb3ecb875ad33db7e6302875d384427bc2d576f97893f6dcfc29138add5334d338b3c6344caeef1e611263",
         "1c1a64b5e21aa17664c91b2646cda7af528847d6373e6cc465cdbec7c466b3c5bb655903f197e16c24d972ebbfd1046e21284029e8263376a1aad99388b05a70d57d9bf4a130b0927fe3c2b8668663cd9ef6b6fd7814b57797a339c07c55637da6db2bac11c97123b01da135d64eb47937be677cc3fad04289d855800d0bfcff7678", true},
        {"b8dc9931e4a8bdd6e6cf9918f1033256aa0065d1da02ae684333d5032515bfaf8b00b369078ad3e976456153df3850026a4c780d6b304ab13c578e8299203571fcc0b8661cf0c244d3bb7a3d8feeaecdaf918c483d9619bb3ecb875ad33db7e6302875d384427bc2d576f97893f6dcfc29138add5334d338b3c6344caeef1e611263",
         "5af794af8a375cc7309cbc0d7cc81c34362a1d9cf970c539d697fba0b3c27552ab6e537b5b901d624aee7095651934d93aded47665b4bbbc8808e26ff16abd948cdc1dc8269f9321fa15b8af50e3d7437c84f00337aa5576ac0299e8ee72812840f1d8f04d6dc448f6071a357779e746e38f63a866c8cc2e1c5545f99d03c9797ef4", false},
        {"16072e3541e6602ff17d727216235abf82f1deb72e5b9fd763e2469270c3e5f1f1cc2d12d4f400000000000000001",
         "7e74986f7521c3b2b027d5627c34c9a62d32e04a99e86af58b285494f9c07d11ea08bf257fec68cc03be7a0600ba", false},
    };
    for (auto r : rows) {
        mpint_ptr n(mp_from_hex(r.n)), w(mp_from_hex(r.witness));
        MillerRabin *mr = miller_rabin_new(n.get());
        EXPECT_EQ(miller_rabin_test_witness(mr, w.get()), r.passes) << r.n;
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
    // For an odd composite above 9 at most a quarter of the witnesses pass, which alone would
    // allow about 16 of 64. The tighter limit relies on the share being far smaller for this
    // number.
    EXPECT_LT(composite_passes, 4);
    miller_rabin_free(prime);
    miller_rabin_free(composite);
}

TEST_F(RandomPool, CandidatesHaveTheirShapeAndNoSmallFactor) {
    const uint16_t *primes = smallprimes();
    // Sizes of one and of many words: the sieve reduces k in 32-bit steps.
    const struct {
        unsigned bits, first;
    } cases[] = {{96, 4096}, {96, 5000}, {96, 8191}, {1024, 6000}, {1025, 4097}};
    for (auto [bits, first] : cases) {
        PrimeCandidateSource *pcs = pcs_new_with_firstbits(bits, first, 13);
        pcs_avoid_residue_small(pcs, 65537, 1);
        pcs_ready(pcs);
        for (int i = 0; i < 30; i++) {
            mpint_ptr x(pcs_generate(pcs));
            // Adding 2k must not carry into the leading bits. k stays below 2^(bits - 14), so 2k +
            // 1 stays below 2^(bits - 13) and the 13 bits above it are exactly first.
            ASSERT_EQ(mp_get_nbits(x.get()), bits);
            mpint_ptr top(mp_rshift_fixed(x.get(), bits - 13));
            EXPECT_EQ(mp_get_integer(top.get()), first);
            // This includes 2, which pcs_ready leaves out of the sieve: the factor is 2, so every
            // candidate has the parity of the addend, whose lowest bit is set.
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
    // The addend is 4097 * 8 + 1 = 32777 and k is below 4, which leaves 32777, 32779, 32781 and
    // 32783. The first is 73 * 449 and the third a multiple of 3, so one of the primes 32779 and
    // 32783 comes back. With a sieve of all primes below 65536 these two would be rejected as
    // well, and pcs_generate would loop forever.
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
    // The order hangs on a single random bit, so 200 draws miss one of the two orders with a
    // chance of only 2 in 2^200.
    EXPECT_EQ(orders.size(), 2u); // both primes get the larger top bits
}

// kg_progress takes a plain function pointer, which cannot capture anything, so the log travels as
// ctx and has to outlive the receiver.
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
    // The attempt fraction stops at 0.99, and 0.99 of half the weight is 0.495, cut down to 49.
    EXPECT_EQ(log.sent.back(), 49u);
    prog.report_phase_complete();
    EXPECT_EQ(log.sent.back(), 50u);

    prog.start_phase(q);
    prog.report_attempt();
    prog.report_phase_complete();
    // All the weight is complete here, but the overall share is capped at 0.99, so 100 is not
    // sent.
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
    // The step from 2 to 50 shows that completion counts the phase's whole weight, however few
    // attempts it took.
    EXPECT_EQ(log.sent, (std::vector<unsigned>{1, 2, 50}));
}

TEST(Progress, LinearPhasesAndNothingWithoutPhases) {
    ProgressLog log;
    kg_progress empty(ProgressLog::send, &log);
    // These calls must return before phases_[current_] is read, because current_ is 0 and the
    // vector is empty.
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
    // The fall from 12 to 0 is expected: send_with drops a percentage equal to the last one, not
    // one below it. The final report gives (1 + 3 * 1.0) / 4 = 1, which the cap turns into 99.
    EXPECT_EQ(log.sent, (std::vector<unsigned>{12, 0, 25, 99}));
}

TEST_F(RandomPool, RsaKeyStructure) {
    // The even size gives two 512-bit primes, which may have to be swapped to make p the larger.
    // The odd one gives p 513 bits and q 512, so their lengths settle the order.
    for (unsigned bits : {1024u, 1025u}) {
        ProgressLog log;
        kg_progress prog(ProgressLog::send, &log);
        rsa_key *key = rsa_key_new();
        PrimeGenerationContext *pgc = primegen_probabilistic.new_context(&primegen_probabilistic);
        rsa_generate(key, bits, pgc, &prog);
        primegen_probabilistic.free_context(pgc);
        EXPECT_EQ(unsigned(key->bits), bits);
        EXPECT_EQ(mp_get_nbits(key->modulus.get()), bits);
        EXPECT_EQ(mp_get_nbits(key->p.get()), bits - bits / 2);
        EXPECT_EQ(mp_get_nbits(key->q.get()), bits / 2);
        EXPECT_FALSE(mp_cmp_hs(key->q.get(), key->p.get()));
        mpint_ptr n(mp_mul(key->p.get(), key->q.get()));
        EXPECT_TRUE(mp_cmp_eq(n.get(), key->modulus.get()));
        // This fails if the inverse was taken before p and q reached their final order.
        mpint_ptr check(mp_modmul(key->inverse_q_mod_p.get(), key->q.get(), key->p.get()));
        EXPECT_TRUE(mp_eq_integer(check.get(), 1));
        EXPECT_TRUE(mp_eq_integer(key->exponent.get(), 65537));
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
        EXPECT_FALSE(mp_eq_integer(k.privateKey.get(), 0));
        EXPECT_FALSE(mp_cmp_hs(k.privateKey.get(), k.curve->w.G_order));
        // k is a local variable, so its contents move into a heap object before ssh_key_free gets
        // a pointer to it.
        keyobj *owned = new ecdsa_key(std::move(k));
        ssh_key_free(owned);
    }
    // An unsupported size is reported through the return value and not by an assertion, so a
    // caller can answer with a failure.
    ecdsa_key bad;
    EXPECT_FALSE(ecdsa_generate(&bad, 255));

    // 255 and 256 are both accepted and lead to the same limit of 255 bits for the secret.
    const struct {
        unsigned bits;
        size_t secret_bits;
    } ed[] = {{255, 255}, {256, 255}, {448, 448}};
    for (auto r : ed) {
        auto *k = new eddsa_key();
        ASSERT_TRUE(eddsa_generate(k, r.bits));
        EXPECT_LE(mp_get_nbits(k->privateKey.get()), r.secret_bits);
        ssh_key_free(k);
    }
    eddsa_key none;
    EXPECT_FALSE(eddsa_generate(&none, 25519));
}

} // namespace
