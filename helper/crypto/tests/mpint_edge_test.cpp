// Fixed cases at the edges: zero, one, all-ones, word boundaries, the
// Karatsuba threshold, the wire forms' corner cases and the preconditions
// that stop the program.
#include <gtest/gtest.h>

#include <string>

#include "crypto/mpint.h"
#include "mp_test_util.h"
#include "runtime/strbuf.h"

using namespace mptest;

namespace {

// The string is copied into the result before the temporary sfree_ptr frees the text that
// mp_get_decimal returned, so nothing leaks and nothing dangles.
std::string dec(const mpint *x) {
    return sfree_ptr<char>(mp_get_decimal(x)).get();
}
std::string hex(const mpint *x, bool upper = false) {
    return sfree_ptr<char>(upper ? mp_get_hex_uppercase(x) : mp_get_hex(x)).get();
}
mpint_ptr H(const char *h) { return mpint_ptr(mp_from_hex(h)); }
// H and N return owning pointers. In a call such as f(N(3).get()) the number lives until the end
// of that full expression, so the raw pointer must not be kept for a later statement.
mpint_ptr N(uint64_t n) { return mpint_ptr(mp_from_integer(n)); }

// Each value goes from hex to a number, out as decimal and as hex in both cases, and back in from
// decimal. The expected capacity follows the count of hex digits given, 16 to a word, with leading
// zeros counted: 0...0abc has more than 16 digits and takes two words though its value is 2748.
TEST(MpintEdges, TextForms) {
    struct {
        const char *hexin;
        size_t nw;
        const char *decimal;
        const char *lower, *upper;
    } cases[] = {
        {"0", 1, "0", "0", "0"},
        {"ff", 1, "255", "ff", "FF"},
        {"10000000000000000", 2, "18446744073709551616", "10000000000000000", "10000000000000000"},
        {"ffffffffffffffff", 1, "18446744073709551615", "ffffffffffffffff", "FFFFFFFFFFFFFFFF"},
        {"000000000000000000abc", 2, "2748", "abc", "ABC"},
        {"FfFfFfFfFfFfFfFfFfFfFfFfFfFfFfFf", 2, "340282366920938463463374607431768211455",
         "ffffffffffffffffffffffffffffffff", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    };
    for (const auto &c : cases) {
        mpint_ptr x = H(c.hexin);
        EXPECT_EQ(x->nw, c.nw) << c.hexin;
        EXPECT_EQ(dec(x.get()), c.decimal);
        EXPECT_EQ(hex(x.get()), c.lower);
        EXPECT_EQ(hex(x.get(), true), c.upper);
        // Only the values are compared here, so the number read from decimal may have another
        // capacity than x.
        mpint_ptr back(mp_from_decimal(c.decimal));
        EXPECT_TRUE(mp_cmp_eq(back.get(), x.get())) << c.decimal;
    }
    // A zero of many words is still the text 0.
    mpint_ptr z(mp_make_sized(9));
    EXPECT_EQ(dec(z.get()), "0");
    EXPECT_EQ(hex(z.get()), "0");
    // No bytes at all still make a number of one word, because a number of zero words is not
    // allowed (see the death test at the end).
    mpint_ptr e(mp_from_bytes_be(make_ptrlen("", 0)));
    EXPECT_EQ(e->nw, 1u);
    EXPECT_TRUE(mp_eq_integer(e.get(), 0));
}

// The string is built with an explicit length because the wire form contains zero bytes, which
// would end a C string early.
std::string wire2(const mpint *x) {
    strbuf_ptr sb = strbuf_make();
    put_mp_ssh2(sb.get(), x);
    return std::string(sb->s, sb->len);
}

// The form is a four-byte big-endian length and then the shortest big-endian bytes. Zero has
// length 0 and no bytes. 0x7F fits in one byte, but 0x80 has its top bit set and would read as
// negative, so it gets a zero byte in front and length 2.
TEST(MpintEdges, Ssh2Writer) {
    struct {
        uint64_t v;
        std::string bytes;
    } cases[] = {
        {0, std::string("\0\0\0\0", 4)},
        {0x7F, std::string("\0\0\0\1\x7F", 5)},
        {0x80, std::string("\0\0\0\2\0\x80", 6)},
        {0x1234, std::string("\0\0\0\2\x12\x34", 6)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wire2(N(c.v).get()), c.bytes) << c.v;
    // A top bit set in the top byte of the top word: the zero byte reads
    // beyond the capacity.
    EXPECT_EQ(wire2(N(~uint64_t(0)).get()), std::string("\0\0\0\x09\0", 5) + std::string(8, '\xFF'));
}

// The reader accepts only the shortest non-negative form. A lone zero byte, a first byte of 0x80
// (negative) and a needless zero before 0x7F are BSE_INVALID, while 00 80 is needed and gives 128.
// A length of 3 with two bytes left, or a cut-off length field, is BSE_OUT_OF_DATA.
TEST(MpintEdges, Ssh2Reader) {
    struct {
        std::string bytes;
        BinarySourceError err;
        uint64_t value;
    } cases[] = {
        {std::string("\0\0\0\0", 4), BSE_NO_ERROR, 0},
        {std::string("\0\0\0\1\0", 5), BSE_INVALID, 0},
        {std::string("\0\0\0\1\x80", 5), BSE_INVALID, 0},
        {std::string("\0\0\0\2\0\x7F", 6), BSE_INVALID, 0},
        {std::string("\0\0\0\2\0\x80", 6), BSE_NO_ERROR, 128},
        {std::string("\0\0\0\3\0\x80", 6), BSE_OUT_OF_DATA, 0},
        {std::string("\0\0", 2), BSE_OUT_OF_DATA, 0},
    };
    for (const auto &c : cases) {
        BinarySource src(c.bytes.data(), c.bytes.size());
        mpint_ptr x(get_mp_ssh2(&src));
        EXPECT_EQ(src.err, c.err) << testing::PrintToString(c.bytes);
        // A failed read still returns a number, a zero of exactly one word, which the caller must
        // free like any other. For a successful read this line demands nothing of the capacity.
        EXPECT_EQ(x->nw, c.err ? 1u : x->nw);
        EXPECT_TRUE(mp_eq_integer(x.get(), c.value));
        // The error stays, and later reads yield zero.
        if (c.err) {
            mpint_ptr again(get_mp_ssh2(&src));
            EXPECT_EQ(src.err, c.err);
            EXPECT_TRUE(mp_eq_integer(again.get(), 0));
        }
    }
}

// The form is a two-byte bit count and then that many bits rounded up to whole bytes: 9 bits take
// two bytes, 01 00, giving 256. A count larger than needed is accepted (16 bits for the value 1),
// but FF under a count of 7 is invalid, and 17 bits need a third byte that is not there.
TEST(MpintEdges, Ssh1Reader) {
    struct {
        std::string bytes;
        BinarySourceError err;
        uint64_t value;
    } cases[] = {
        {std::string("\0\x09\x01\x00", 4), BSE_NO_ERROR, 256},
        {std::string("\0\x10\x00\x01", 4), BSE_NO_ERROR, 1},
        {std::string("\0\x07\xFF", 3), BSE_INVALID, 0},
        {std::string("\0\0", 2), BSE_NO_ERROR, 0},
        {std::string("\0\x11\x01\x00", 4), BSE_OUT_OF_DATA, 0},
    };
    for (const auto &c : cases) {
        BinarySource src(c.bytes.data(), c.bytes.size());
        mpint_ptr x(get_mp_ssh1(&src));
        EXPECT_EQ(src.err, c.err) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(mp_eq_integer(x.get(), c.value));
    }
    // Zero is written as a bit count of 0 with no bytes after it.
    strbuf_ptr sb = strbuf_make();
    put_mp_ssh1(sb.get(), N(0).get());
    EXPECT_EQ(std::string(sb->s, sb->len), std::string("\0\0", 2));
}

TEST(MpintEdges, ArithmeticCorners) {
    mpint_ptr big = N(~uint64_t(0));
    // The sum gets one word more than its operands, so the carry out of the top word is kept.
    mpint_ptr s(mp_add(big.get(), big.get()));
    EXPECT_EQ(s->nw, 2u);
    EXPECT_EQ(hex(s.get()), "1fffffffffffffffe");
    // The difference stays at one word and wraps modulo 2^64, so 1 - 2 gives all ones.
    mpint_ptr d(mp_sub(N(1).get(), N(2).get()));
    EXPECT_EQ(d->nw, 1u);
    EXPECT_EQ(d->w[0], ~uint64_t(0));

    mpint_ptr two64 = H("10000000000000000");
    EXPECT_EQ(mp_get_nbits(N(1).get()), 1u);
    EXPECT_EQ(mp_get_nbits(two64.get()), 65u);
    EXPECT_EQ(mp_get_nbits(mpint_ptr(mp_make_sized(5)).get()), 0u);

    // Beyond the capacity reads as zero.
    EXPECT_EQ(mp_get_byte(big.get(), 8), 0u);
    EXPECT_EQ(mp_get_bit(big.get(), 64), 0u);

    mpint_ptr x = H("123456789abcdef0fedcba9876543210");
    // x has 128 bits, so 128 is the first amount here that must clear it. The huge amounts would
    // show a shift that looked only at the low bits of the amount: 2^40 has all its low bits zero
    // and would then leave x unchanged.
    for (size_t amount : {size_t(0), size_t(128), size_t(129), size_t(1) << 40, ~size_t(0)}) {
        mpint_ptr r(mp_rshift_safe(x.get(), amount));
        if (amount == 0)
            EXPECT_TRUE(mp_cmp_eq(r.get(), x.get()));
        else
            EXPECT_TRUE(mp_eq_integer(r.get(), 0)) << amount;
        mpint_ptr l(mp_make_sized(2));
        mp_lshift_safe_into(l.get(), x.get(), amount);
        if (amount == 0)
            EXPECT_TRUE(mp_cmp_eq(l.get(), x.get()));
        else
            EXPECT_TRUE(mp_eq_integer(l.get(), 0)) << amount;
    }
}

// Products around the Karatsuba threshold agree with schoolbook: the
// reference is GMP, the operands all-ones (every carry chain at its longest).
TEST(MpintEdges, KaratsubaThresholdAllOnes) {
    // The lengths lie around 24 and its double 48, so halving the larger operands gives pieces of
    // about 24 words again.
    for (size_t n : {22, 23, 24, 25, 47, 48, 49, 97}) {
        mpint_ptr a(mp_make_sized(n)), b(mp_make_sized(n));
        for (size_t i = 0; i < n; i++)
            a->w[i] = b->w[i] = ~uint64_t(0);
        mpint_ptr p(mp_mul(a.get(), b.get()));
        // Both operands hold the same value, so one GMP number squared is the reference.
        Z za(a.get()), want;
        mpz_mul(want, za, za);
        EXPECT_TRUE(equals(p.get(), want)) << n;
        // These results are too short for the full 2n words, and the product must then be cut to
        // its low rn words, that is, reduced modulo 2^(64·rn).
        for (size_t rn : {n, n + 1, 2 * n - 1}) {
            mpint_ptr r(mp_make_sized(rn));
            mp_mul_into(r.get(), a.get(), b.get());
            Z t;
            mpz_fdiv_r_2exp(t, want, 64 * rn);
            EXPECT_TRUE(equals(r.get(), t)) << n << " into " << rn;
        }
    }
}

TEST(MpintEdges, DivisionCorners) {
    mpint_ptr d = H("fedcba9876543210fedcba9876543210abcdef");
    mpint_ptr q(mp_make_sized(3)), r(mp_make_sized(3));
    mp_divmod_into(N(0).get(), d.get(), q.get(), r.get());
    EXPECT_TRUE(mp_eq_integer(q.get(), 0) && mp_eq_integer(r.get(), 0));
    // One less than the divisor is the largest dividend whose quotient is still zero. The
    // subtraction also runs in place, with the same number as source and result.
    mpint_ptr dm1(mp_copy(d.get()));
    mp_sub_integer_into(dm1.get(), dm1.get(), 1);
    mp_divmod_into(dm1.get(), d.get(), q.get(), r.get());
    EXPECT_TRUE(mp_eq_integer(q.get(), 0));
    EXPECT_TRUE(mp_cmp_eq(r.get(), dm1.get()));
    // The divisor now has four words with bit 250 set, against a dividend of one word and outputs
    // of three words, so operand lengths may differ freely as long as the results fit.
    mpint_ptr d4(mp_make_sized(4));
    mp_copy_into(d4.get(), d.get());
    mp_set_bit(d4.get(), 250, 1);
    mp_divmod_into(N(12345).get(), d4.get(), q.get(), r.get());
    EXPECT_TRUE(mp_eq_integer(q.get(), 0));
    EXPECT_TRUE(mp_eq_integer(r.get(), 12345));

    // 3 - 5 wraps to 5 modulo 7, equal operands give 0 and not the modulus, and 12 shows an
    // operand above the modulus: 12 - 3 = 9, which is 2.
    struct {
        uint64_t x, y, m, want;
    } modsub[] = {{3, 5, 7, 5}, {5, 5, 7, 0}, {12, 3, 7, 2}};
    for (const auto &c : modsub) {
        mpint_ptr v(mp_modsub(N(c.x).get(), N(c.y).get(), N(c.m).get()));
        EXPECT_TRUE(mp_eq_integer(v.get(), c.want)) << c.x << "-" << c.y;
    }
}

TEST(MpintEdges, NumberTheoryCorners) {
    EXPECT_TRUE(mp_eq_integer(mpint_ptr(mp_invert(N(3).get(), N(7).get())).get(), 5));
    mpint_ptr g(mp_make_sized(1)), ac(mp_make_sized(1)), bc(mp_make_sized(1));
    // The coefficients come out non-negative, the second one to be subtracted: 2·12 - 1·18 = 6.
    mp_gcd_into(N(12).get(), N(18).get(), g.get(), ac.get(), bc.get());
    EXPECT_TRUE(mp_eq_integer(g.get(), 6));
    EXPECT_TRUE(mp_eq_integer(ac.get(), 2));
    EXPECT_TRUE(mp_eq_integer(bc.get(), 1));
    EXPECT_EQ(mp_coprime(N(12).get(), N(18).get()), 0u);
    EXPECT_EQ(mp_coprime(N(35).get(), N(18).get()), 1u);

    // 3 · 0xAAAAAAAAAAAAAAAB = 2^65 + 1, which is 1 modulo 2^64. With a single bit the modulus is
    // 2 and the inverse is cut down to 1.
    mpint_ptr inv(mp_invert_mod_2to(N(3).get(), 64));
    EXPECT_EQ(inv->w[0], 0xAAAAAAAAAAAAAAABULL);
    EXPECT_TRUE(mp_eq_integer(mpint_ptr(mp_invert_mod_2to(N(3).get(), 1)).get(), 1));

    // The root is rounded down and rem is y - root^n. For y = 2^64 - 1 the square root is 2^32 -
    // 1, its square is 2^64 - 2^33 + 1, and 2^33 - 2 = 0x1FFFFFFFE remains, which is more than the
    // root itself.
    struct {
        uint64_t y;
        unsigned n;
        uint64_t root, rem;
    } roots[] = {{1000, 3, 10, 0}, {1001, 3, 10, 1}, {0, 3, 0, 0}, {~uint64_t(0), 2, 0xFFFFFFFF, 0x1FFFFFFFE}};
    for (const auto &c : roots) {
        mpint_ptr rem(mp_make_sized(2));
        mpint_ptr root(mp_nthroot(N(c.y).get(), c.n, rem.get()));
        EXPECT_TRUE(mp_eq_integer(root.get(), c.root)) << c.y;
        EXPECT_TRUE(mp_eq_integer(rem.get(), c.rem)) << c.y;
    }
}

TEST(MpintEdges, RandomSourcesAndRanges) {
    // The upper bound of the range is excluded, so from 2 up to 3 only 2 can come out. Many draws
    // are made because a single one could meet the bounds by luck.
    for (int i = 0; i < 200; i++) {
        EXPECT_TRUE(mp_hs_integer(mpint_ptr(mp_random_bits_fn(1, test_random_read)).get(), 2) == 0);
        EXPECT_TRUE(mp_eq_integer(
            mpint_ptr(mp_random_in_range_fn(N(2).get(), N(3).get(), test_random_read)).get(), 2));
    }
    // 9 bits: the first byte drawn keeps only its low bit.
    static unsigned char fixed[2] = {0xFF, 0xAB};
    // The buffer is static, so the lambda needs no capture. It holds two bytes, so gen must not be
    // asked for more.
    auto gen = [](void *buf, size_t len) { memcpy(buf, fixed, len); };
    // Nine bits take two bytes, most significant first: 0xFF is masked to 1 and 0xAB follows,
    // giving 0x1AB.
    mpint_ptr r(mp_random_bits_fn(9, gen));
    EXPECT_TRUE(mp_eq_integer(r.get(), 0x1AB));
    EXPECT_TRUE(mp_eq_integer(mpint_ptr(mp_random_bits_fn(0, gen)).get(), 0));
}

TEST(MpintEdges, MontgomeryCorners) {
    // 2^10 = 1024 leaves 23. The next lines cover a base above the modulus (1005 leaves 4) and a
    // zero exponent, which gives 1 even for base 0.
    EXPECT_TRUE(mp_eq_integer(mpint_ptr(mp_modpow(N(2).get(), N(10).get(), N(1001).get())).get(), 23));
    EXPECT_TRUE(mp_eq_integer(mpint_ptr(mp_modpow(N(1005).get(), N(1).get(), N(1001).get())).get(), 4));
    EXPECT_TRUE(mp_eq_integer(mpint_ptr(mp_modpow(N(0).get(), N(0).get(), N(1001).get())).get(), 1));
    EXPECT_TRUE(mp_eq_integer(mpint_ptr(mp_modpow(N(77).get(), N(0).get(), N(1001).get())).get(), 1));
    // Leading zero words of the exponent change nothing.
    mpint_ptr e5(mp_make_sized(5));
    mp_copy_integer_into(e5.get(), 12345);
    mpint_ptr a(mp_modpow(N(7).get(), N(12345).get(), N(1000003).get()));
    mpint_ptr b(mp_modpow(N(7).get(), e5.get(), N(1000003).get()));
    EXPECT_TRUE(mp_cmp_eq(a.get(), b.get()));

    monty_ptr mc(monty_new(N(7).get()));
    mpint_ptr three(monty_import(mc.get(), N(3).get()));
    // The inverse is itself in Montgomery form and has to be exported before comparing: 3 · 5 = 15
    // is 1 modulo 7.
    mpint_ptr inv(monty_invert(mc.get(), three.get()));
    EXPECT_TRUE(mp_eq_integer(mpint_ptr(monty_export(mc.get(), inv.get())).get(), 5));

    // The result takes the capacity of the modulus, not of its value: a small modulus in 70 words
    // gives 70 words.
    for (size_t nw : {1, 70}) {
        mpint_ptr m(mp_make_sized(nw));
        mp_copy_integer_into(m.get(), 1000003);
        mpint_ptr r(mp_modpow(N(3).get(), N(5).get(), m.get()));
        EXPECT_EQ(r->nw, nw);
        EXPECT_TRUE(mp_eq_integer(r.get(), 243));
    }

    // The second argument must be a non-square modulo the prime; the squares modulo 13 are 0, 1,
    // 3, 4, 9, 10 and 12. So 10 has the roots 6 and 7, either of which is accepted, 0 counts as a
    // square, and 5 must clear ok.
    ModsqrtContext *sc = modsqrt_new(N(13).get(), N(2).get());
    // The starting value 9 is neither of the expected answers, so the check fails if ok is not
    // written.
    unsigned ok = 9;
    mpint_ptr r(mp_modsqrt(sc, N(10).get(), &ok));
    EXPECT_EQ(ok, 1u);
    EXPECT_TRUE(mp_eq_integer(r.get(), 6) || mp_eq_integer(r.get(), 7));
    r.reset(mp_modsqrt(sc, N(0).get(), &ok));
    EXPECT_EQ(ok, 1u);
    EXPECT_TRUE(mp_eq_integer(r.get(), 0));
    r.reset(mp_modsqrt(sc, N(5).get(), &ok));
    EXPECT_EQ(ok, 0u);
    modsqrt_free(sc);
}

// EXPECT_DEATH matches its pattern against the error output, and the patterns here are the text of
// the failed conditions. Renaming a variable in such a condition therefore breaks this test;
// brackets are escaped because the pattern is a regular expression.
TEST(MpintEdgesDeathTest, PreconditionsStopTheProgram) {
    EXPECT_DEATH(mp_make_sized(0), "nw");
    EXPECT_DEATH(mp_new(0), "nw");
    EXPECT_DEATH(
        {
            mpint_ptr r(mp_make_sized(1));
            mp_mul_integer_into(r.get(), N(~uint64_t(0)).get(), 2);
        },
        "!carry");
    EXPECT_DEATH(
        {
            mpint_ptr x(mp_make_sized(1));
            mp_set_bit(x.get(), 64, 1);
        },
        "word < x->nw");
    EXPECT_DEATH(
        {
            mpint_ptr a(mp_make_sized(1));
            mpint_ptr b(mp_make_sized(2));
            mp_cond_swap(a.get(), b.get(), 1);
        },
        "x0->nw == x1->nw");
    EXPECT_DEATH(mpint_ptr(mp_div(N(5).get(), N(0).get())), "!mp_eq_integer\\(d, 0\\)");
    EXPECT_DEATH(mpint_ptr(mp_invert_mod_2to(N(4).get(), 10)), "x->w\\[0\\] & 1");
    // An even modulus stops here with the same text as mp_invert_mod_2to above, while mp_modpow
    // reports a condition on its own parameter.
    EXPECT_DEATH(monty_new(N(1000).get()), "x->w\\[0\\] & 1");
    EXPECT_DEATH(mpint_ptr(mp_modpow(N(2).get(), N(3).get(), N(10).get())), "modulus->w\\[0\\] & 1");
    // 40 looks harmless, but its binomial coefficients pass 0x10000: 40 over 4 is already 91390.
    EXPECT_DEATH(mpint_ptr(mp_nthroot(N(5).get(), 40, nullptr)), "binom_mul < 0x10000");
    EXPECT_DEATH(mpint_ptr(mp_nthroot(N(5).get(), 0, nullptr)), "n > 0");
    // Bit 65536 makes a number of 65537 bits, too many for the two-byte bit count; 1025 words are
    // the fewest that can hold that bit.
    mpint_ptr big(mp_make_sized(1025));
    mp_set_bit(big.get(), 65536, 1);
    EXPECT_DEATH(
        {
            strbuf_ptr sb = strbuf_make();
            put_mp_ssh1(sb.get(), big.get());
        },
        "bits < 0x10000");
}

} // namespace
