// Finite-field Diffie-Hellman: the fixed groups against the primes rebuilt
// from pi, the reply checks, the checks on a server's group, and whole
// exchanges with python3-cryptography as the other side.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "crypto/dh.h"
#include "crypto/random_pool.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

// The bit length serves both as the expected modulus size and as the key for finding the prime the
// oracle printed.
struct fixed_group {
    const dh_extra *extra;
    unsigned bits;
};
const fixed_group kGroups[] = {
    {&extra_group1, 1024},  {&extra_group14, 2048}, {&extra_group15, 3072},
    {&extra_group16, 4096}, {&extra_group17, 6144}, {&extra_group18, 8192},
};

// Descriptors made here differ in nothing but extra, so any difference between two of them comes
// from the group record.
kex_desc method_for(const dh_extra *extra) {
    return kex_desc{"test", nullptr, KEXTYPE_DH, &ssh_sha256, nullptr, extra};
}

using dh_ptr = std::unique_ptr<dh_context, dh_context_deleter>;

// The descriptor lives just for this call, while the returned context goes on to be used by the
// test.
dh_ptr group(const dh_extra *extra) {
    const kex_desc kex = method_for(extra);
    return dh_ptr(dh_setup_group(&kex));
}

// The temporary owner frees the C string at the end of the full expression, after its text has
// been copied into the std::string.
std::string hex_of(const mpint *x) {
    return sfree_ptr<char>(mp_get_hex(x)).get();
}

mpint_ptr from_hex(const std::string &h) { return mpint_ptr(mp_from_hex(h.c_str())); }

// The SSH mpint form has a four-byte length and a leading zero byte when the top bit is set: 0x80
// becomes 00000002 0080. Comparing this form also checks the padding, which a comparison of values
// would miss.
std::string mpint_wire_hex(const mpint *x) {
    strbuf *sb = strbuf_new();
    put_mp_ssh2(sb, x);
    std::string s = tohex(sb->u, sb->len);
    strbuf_free(sb);
    return s;
}

class DhTest : public ::testing::Test {
  protected:
    // Holds a reference on the random pool for the length of each test, because dh_create_e draws
    // a private exponent. The reference is given back in TearDown.
    void SetUp() override { random_ref(); }
    void TearDown() override { random_unref(); }
};

TEST_F(DhTest, FixedGroupsArePublishedPrimesWithGeneratorTwo) {
    std::map<unsigned, std::string> published;
    for (const std::string &line : run_python("kex_oracle.py", "primes")) {
        std::istringstream f(line);
        unsigned bits;
        std::string hex;
        f >> bits >> hex;
        published[bits] = hex;
    }
    // Has to stop the test here: the operator[] lookup below would quietly insert an empty string
    // for a missing size.
    ASSERT_EQ(published.size(), std::size(kGroups));
    for (const fixed_group &fg : kGroups) {
        SCOPED_TRACE(fg.bits);
        dh_ptr ctx = group(fg.extra);
        EXPECT_FALSE(fg.extra->gex);
        EXPECT_EQ(dh_modulus_bit_size(ctx.get()), fg.bits);
        mpint_ptr want = from_hex(published[fg.bits]);
        EXPECT_TRUE(mp_cmp_eq(ctx->p.get(), want.get()));
        EXPECT_TRUE(mp_eq_integer(ctx->g.get(), 2));
        // Rebuilds p as 2q + 1, the form of a safe prime; q = 11 would give 23. The shift leaves
        // the low bit clear, so adding 1 cannot carry.
        mpint_ptr twice_q(mp_lshift_fixed(ctx->q.get(), 1));
        mp_add_integer_into(twice_q.get(), twice_q.get(), 1);
        EXPECT_TRUE(mp_cmp_eq(twice_q.get(), ctx->p.get())) << "q is not (p - 1) / 2";
        // Setting up a group creates no key; x and e stay null until dh_create_e runs.
        EXPECT_EQ(ctx->x.get(), nullptr);
        EXPECT_EQ(ctx->e.get(), nullptr);
    }
    // The group exchange record has no constructor, as its p and g arrive from the server during
    // the exchange.
    EXPECT_TRUE(extra_gex.gex);
    EXPECT_EQ(extra_gex.construct, nullptr);
}

// Every group, a whole exchange with the oracle: our e against its private
// key, its f against ours, and K in the SSH mpint form the exchange hash
// takes.
TEST_F(DhTest, EveryGroupAgreesWithPythonCryptography) {
    for (const fixed_group &fg : kGroups) {
        SCOPED_TRACE(fg.bits);
        dh_ptr ctx = group(fg.extra);
        // The context keeps ownership of e, so it is not freed here, unlike the K returned by
        // dh_find_K.
        const mpint *e = dh_create_e(ctx.get());
        // The request carries p, g and e in hex, and the reply is a single line holding f and the
        // encoded K.
        auto out = run_python("kex_oracle.py", "dh " + hex_of(ctx->p.get()) + " 2 " + hex_of(e));
        ASSERT_EQ(out.size(), 1u);
        std::istringstream f(out[0]);
        std::string f_hex, k_wire;
        f >> f_hex >> k_wire;
        mpint_ptr fv = from_hex(f_hex);
        // Stops the test on a refused f, so that dh_find_K is reached only with a value in range.
        ASSERT_EQ(dh_validate_f(ctx.get(), fv.get()), nullptr);
        mpint_ptr K(dh_find_K(ctx.get(), fv.get()));
        EXPECT_EQ(mpint_wire_hex(K.get()), k_wire);
    }
}

// The exponent is full-size: drawn from [2, q - 2], not a short one.
TEST_F(DhTest, PrivateExponentsAreFullSizeAndFresh) {
    dh_ptr a = group(&extra_group1), b = group(&extra_group1);
    dh_create_e(a.get());
    dh_create_e(b.get());
    for (const dh_ptr *c : {&a, &b}) {
        const dh_context *ctx = c->get();
        EXPECT_TRUE(mp_hs_integer(ctx->x.get(), 2));
        mpint_ptr qm1(mp_copy(ctx->q.get()));
        // x must be below q - 1, which is the same as at most q - 2. For q = 11 the accepted
        // values would be 2 to 9.
        mp_sub_integer_into(qm1.get(), qm1.get(), 1);
        EXPECT_FALSE(mp_cmp_hs(ctx->x.get(), qm1.get()));
        // Fails by chance with probability 2^-32.
        EXPECT_GE(mp_get_nbits(ctx->x.get()), mp_get_nbits(ctx->q.get()) - 32);
        // Recomputes g^x mod p separately, to show that the stored public value belongs to the
        // stored exponent.
        mpint_ptr e(mp_modpow(ctx->g.get(), ctx->x.get(), ctx->p.get()));
        EXPECT_TRUE(mp_cmp_eq(e.get(), ctx->e.get()));
    }
    EXPECT_FALSE(mp_cmp_eq(a->x.get(), b->x.get()));
    EXPECT_FALSE(mp_cmp_eq(a->e.get(), b->e.get()));
    // Each side combines its own x with the other's e. Both reach g^(xy) mod p, so the two results
    // must agree.
    mpint_ptr ka(dh_find_K(a.get(), b->e.get())), kb(dh_find_K(b.get(), a->e.get()));
    EXPECT_TRUE(mp_cmp_eq(ka.get(), kb.get()));
}

// The accepted range is 2 to p - 2 inclusive. The rows step over both ends by one: 1 is refused
// and 2 accepted, p - 2 accepted and p - 1 refused.
TEST_F(DhTest, ReplyOutsideTwoToPMinusTwoIsRefused) {
    dh_ptr ctx = group(&extra_group14);
    const char *small = "f value received is too small";
    const char *large = "f value received is too large";
    struct row {
        int64_t offset_from_p; // the value is p + offset, or the constant below
        bool absolute;
        const char *want;
    };
    const row rows[] = {
        {0, true, small}, {1, true, small}, {2, true, nullptr}, {3, true, nullptr},
        {-2, false, nullptr}, {-1, false, large}, {0, false, large}, {1, false, large},
    };
    for (const row &r : rows) {
        mpint_ptr f;
        if (r.absolute) {
            f.reset(mp_from_integer(uint64_t(r.offset_from_p)));
        } else {
            f.reset(mp_copy(ctx->p.get()));
            // Widens the copy by 64 bits before the offset is applied, so there is room above p
            // for the sum. Ownership passes through mp_resize, and reset takes back the pointer it
            // returns.
            f.reset(mp_resize(f.release(), 2048 + 64));
            // The unsigned helpers need a magnitude, so the sign picks the operation: -2 becomes a
            // subtraction of 2. An offset of 0 goes through the addition and leaves p unchanged.
            if (r.offset_from_p < 0)
                mp_sub_integer_into(f.get(), f.get(), uint64_t(-r.offset_from_p));
            else
                mp_add_integer_into(f.get(), f.get(), uint64_t(r.offset_from_p));
        }
        SCOPED_TRACE(hex_of(f.get()));
        const char *got = dh_validate_f(ctx.get(), f.get());
        if (r.want)
            EXPECT_STREQ(got, r.want);
        else
            EXPECT_EQ(got, nullptr);
    }
    // A value of more words than p, small in value, is judged by value.
    mpint_ptr wide(mp_new(4096));
    mp_copy_integer_into(wide.get(), 5);
    EXPECT_EQ(dh_validate_f(ctx.get(), wide.get()), nullptr);
    // 2^3000 is longer than the 2048-bit modulus in value and not just in storage, so it must be
    // refused.
    mpint_ptr huge(mp_power_2(3000));
    EXPECT_STREQ(dh_validate_f(ctx.get(), huge.get()), large);
}

// A group exchange group is checked before any arithmetic touches it: the
// modular power would stop the program on an even modulus and could run
// for hours on a huge one.
TEST_F(DhTest, ServerGroupsAreCheckedBeforeUse) {
    // The rows below borrow p from this context and the other numbers from their owners, so all of
    // these have to outlive the loop.
    dh_ptr g14 = group(&extra_group14);
    const mpint *p = g14->p.get();
    mpint_ptr pm1(mp_copy(p));
    mp_sub_integer_into(pm1.get(), pm1.get(), 1);
    mpint_ptr pm2(mp_copy(p));
    mp_sub_integer_into(pm2.get(), pm2.get(), 2);
    mpint_ptr zero(mp_from_integer(0)), one(mp_from_integer(1)), two(mp_from_integer(2));
    mpint_ptr big(mp_power_2(8192));
    mp_add_integer_into(big.get(), big.get(), 1); // 8193 bits, odd
    mpint_ptr max_ok(mp_power_2(8191));
    mp_add_integer_into(max_ok.get(), max_ok.get(), 1); // 8192 bits, odd
    // Each refused row is meant to trip one rule, with the expected text naming it. The two rows
    // with a maximum of 16384 show that 8192 bits is a ceiling of its own, whatever the caller
    // allows: 8193 bits is refused and 8192 accepted.
    struct row {
        const char *label;
        const mpint *p, *g;
        unsigned min_bits, max_bits;
        const char *want;
    };
    const row rows[] = {
        {"group 14", p, two.get(), 2048, 8192, nullptr},
        {"g = p - 2", p, pm2.get(), 1024, 8192, nullptr},
        {"even p", pm1.get(), two.get(), 1024, 8192, "group modulus is even"},
        {"zero p", zero.get(), two.get(), 1024, 8192, "group modulus is even"},
        {"below requested minimum", p, two.get(), 3072, 8192,
         "group modulus is smaller than requested"},
        {"above requested maximum", p, two.get(), 1024, 1536,
         "group modulus is larger than requested"},
        {"above 8192 bits", big.get(), two.get(), 1024, 16384,
         "group modulus is larger than requested"},
        {"8192 bits", max_ok.get(), two.get(), 1024, 16384, nullptr},
        {"g = 0", p, zero.get(), 1024, 8192, "group generator is too small"},
        {"g = 1", p, one.get(), 1024, 8192, "group generator is too small"},
        {"g = p - 1", p, pm1.get(), 1024, 8192, "group generator is too large"},
        {"g = p", p, p, 1024, 8192, "group generator is too large"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        const char *got = dh_check_gex_group(r.p, r.g, r.min_bits, r.max_bits);
        if (r.want)
            EXPECT_STREQ(got, r.want);
        else
            EXPECT_EQ(got, nullptr);
    }
}

// Group exchange end to end: a server's group (here group 15 handed over
// as numbers) through dh_setup_gex, with the oracle on the other side.
TEST_F(DhTest, GroupExchangeAgreesWithPythonCryptography) {
    dh_ptr g15 = group(&extra_group15);
    // A generator other than the fixed groups' 2 shows that dh_setup_gex uses the g it is given.
    // The oracle's argument below has to name the same 5.
    mpint_ptr g5(mp_from_integer(5));
    ASSERT_EQ(dh_check_gex_group(g15->p.get(), g5.get(), 2048, 8192), nullptr);
    dh_ptr ctx(dh_setup_gex(g15->p.get(), g5.get()));
    EXPECT_EQ(dh_modulus_bit_size(ctx.get()), 3072u);
    const mpint *e = dh_create_e(ctx.get());
    auto out = run_python("kex_oracle.py", "dh " + hex_of(ctx->p.get()) + " 5 " + hex_of(e));
    ASSERT_EQ(out.size(), 1u);
    std::istringstream f(out[0]);
    std::string f_hex, k_wire;
    f >> f_hex >> k_wire;
    mpint_ptr fv = from_hex(f_hex);
    ASSERT_EQ(dh_validate_f(ctx.get(), fv.get()), nullptr);
    mpint_ptr K(dh_find_K(ctx.get(), fv.get()));
    EXPECT_EQ(mpint_wire_hex(K.get()), k_wire);
}

TEST_F(DhTest, IsGexFollowsTheGroupRecord) {
    const kex_desc fixed = method_for(&extra_group14), gex = method_for(&extra_gex);
    EXPECT_FALSE(dh_is_gex(&fixed));
    EXPECT_TRUE(dh_is_gex(&gex));
}

} // namespace
