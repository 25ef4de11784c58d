// Differential tests of mpint against GMP: every operation over random
// awkward values in every size class, each result compared with GMP's.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/mpint.h"
#include "mp_test_util.h"

using namespace mptest;

namespace {

// Wraps the raw pointer from random_mp in an owning mpint_ptr, so a test can leave a round early
// without freeing anything. Tests use it for destinations as well as inputs: a destination that
// starts out full of random words exposes a high word that an operation forgets to write.
mpint_ptr rnd(Rng &rng, size_t nw) { return mpint_ptr(random_mp(rng, nw)); }

// z mod 2^(64·nw)
void trunc(mpz_ptr z, size_t nw) { mpz_fdiv_r_2exp(z, z, 64 * nw); }

// With a null buffer mpz_get_str allocates through GMP's current allocator, so the string has to
// go back through the matching free function, which also wants the allocated size: the text length
// plus one for the terminator.
std::string hexz(mpz_srcptr z) {
    char *s = mpz_get_str(nullptr, 16, z);
    std::string r(s);
    void (*freefn)(void *, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefn);
    freefn(s, r.size() + 1);
    return r;
}

// A macro, so that a failure is reported at the line of the calling test. The last argument is
// pasted without parentheses after <<, which lets callers pass a whole stream chain such as "mod "
// << m. The first two arguments can be evaluated more than once, so they must have no side
// effects.
#define EXPECT_MP(x, z, what)                                                                      \
    EXPECT_TRUE(equals((x), (z))) << what << ": got " << hex_of(x) << " want " << hexz(z)

// The widths of a, b and r are drawn independently, so r may be narrower or wider than the exact
// result. Each _into form is therefore compared modulo 2^(64·r->nw), while the allocating forms
// have their result width checked as well.
TEST(MpintGmp, AddSubAndAliasing) {
    Rng rng(1);
    for (int i = 0; i < kCases; i++) {
        auto a = rnd(rng, pick_words(rng, 128)), b = rnd(rng, pick_words(rng, 128));
        auto r = rnd(rng, pick_words(rng, 128));
        Z za(a.get()), zb(b.get()), want;

        mp_add_into(r.get(), a.get(), b.get());
        mpz_add(want, za, zb);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "add_into");

        mp_sub_into(r.get(), a.get(), b.get());
        mpz_sub(want, za, zb);
        // The difference is negative when b > a. The floor remainder turns it into the wrapped
        // value that fixed-width subtraction gives: 1 - 2 in one word becomes 2^64 - 1.
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "sub_into");

        mpint_ptr s(mp_add(a.get(), b.get()));
        mpz_add(want, za, zb);
        // The extra word holds the carry: two one-word values of 2^64 - 1 add up to 2^65 - 2. The
        // sum is therefore compared whole, without trunc.
        EXPECT_EQ(s->nw, std::max(a->nw, b->nw) + 1);
        EXPECT_MP(s.get(), want, "add");

        mpint_ptr d(mp_sub(a.get(), b.get()));
        mpz_sub(want, za, zb);
        // A subtraction result has no room for a sign, so a negative difference is expected in
        // wrapped form at the wider operand's width.
        trunc(want, d->nw);
        EXPECT_EQ(d->nw, std::max(a->nw, b->nw));
        EXPECT_MP(d.get(), want, "sub");

        // Destination the same object as an input.
        mpint_ptr c(mp_copy(a.get()));
        // c has a's width, so the result is cut to a->nw words even when b is wider.
        mp_sub_into(c.get(), c.get(), b.get());
        mpz_sub(want, za, zb);
        trunc(want, a->nw);
        EXPECT_MP(c.get(), want, "sub aliased");
        // Now the destination is the second operand, and it still holds the wrapped a - b from the
        // step above. The expected value repeats both steps with a cut after each, and ends up at
        // a again modulo 2^(64·a->nw).
        mp_add_into(c.get(), b.get(), c.get());
        Z check;
        mpz_sub(check, za, zb);
        trunc(check, a->nw);
        mpz_add(check, check, zb);
        trunc(check, a->nw);
        EXPECT_MP(c.get(), check, "add aliased");

        // Conditional forms: only bit 0 of the flag counts.
        unsigned flag = unsigned(rng.below(4));
        // The flag runs over 0 to 3, so 2 has to behave like 0 and 3 like 1. With bit 0 clear, r
        // must still receive a, cut to r's width, rather than keep its old contents.
        mp_cond_add_into(r.get(), a.get(), b.get(), flag);
        if (flag & 1)
            mpz_add(want, za, zb);
        else
            mpz_set(want, za);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "cond_add");
        mp_cond_sub_into(r.get(), a.get(), b.get(), flag);
        if (flag & 1)
            mpz_sub(want, za, zb);
        else
            mpz_set(want, za);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "cond_sub");
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, Multiplication) {
    Rng rng(2);
    for (int i = 0; i < kCases; i++) {
        auto a = rnd(rng, pick_words(rng, 128)), b = rnd(rng, pick_words(rng, 128));
        // Destinations both full and truncated, so both Karatsuba forms run.
        size_t rn = rng.chance(2) ? a->nw + b->nw + rng.below(3) : pick_words(rng, a->nw + b->nw);
        // When rn is larger than the product needs, the surplus high words of r begin as random
        // data and must come out as zero.
        auto r = rnd(rng, rn);
        Z za(a.get()), zb(b.get()), want;
        mpz_mul(want, za, zb);
        mpint_ptr full(mp_mul(a.get(), b.get()));
        EXPECT_EQ(full->nw, a->nw + b->nw);
        EXPECT_MP(full.get(), want, "mul");
        mp_mul_into(r.get(), a.get(), b.get());
        // The cut waits until here because the mp_mul check above needs the complete product.
        trunc(want, rn);
        EXPECT_MP(r.get(), want, "mul_into " << a->nw << "x" << b->nw << "->" << rn);
        if (HasFailure())
            break;
    }
}

// Each round draws one pair and runs it through the bitwise operations, the comparisons, min and
// max, and the flag-driven selection. Independent random operands would rarely be equal, so some
// rounds force b to follow a.
TEST(MpintGmp, BitwiseCompareSelect) {
    Rng rng(3);
    for (int i = 0; i < kCases; i++) {
        auto a = rnd(rng, pick_words(rng, 70)), b = rnd(rng, pick_words(rng, 70));
        if (rng.chance(4))
            b.reset(mp_copy(a.get())); // equal values, often different sizes
        // Copies a into a number whose width is drawn separately, so that comparisons also meet
        // operands of different lengths.
        if (rng.chance(8)) {
            b.reset(mp_make_sized(pick_words(rng, 70)));
            mp_copy_into(b.get(), a.get());
        }
        auto r = rnd(rng, pick_words(rng, 70));
        Z za(a.get()), zb(b.get()), want;

        mp_and_into(r.get(), a.get(), b.get());
        mpz_and(want, za, zb);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "and");
        mp_or_into(r.get(), a.get(), b.get());
        mpz_ior(want, za, zb);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "or");
        mp_xor_into(r.get(), a.get(), b.get());
        mpz_xor(want, za, zb);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "xor");
        mp_bic_into(r.get(), a.get(), b.get());
        Z nb;
        // GMP integers have no fixed width, so the complement of b is the negative number -b - 1,
        // which acts as if it had endless leading ones. The AND then clears just the bits set in
        // b: for a = 6 and b = 3, 6 & -4 = 4.
        mpz_com(nb, zb);
        mpz_and(want, za, nb);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "bic");

        // The sign of this one comparison also decides which operand min and max are expected to
        // return.
        int c = mpz_cmp(za, zb);
        EXPECT_EQ(mp_cmp_hs(a.get(), b.get()), c >= 0 ? 1u : 0u);
        EXPECT_EQ(mp_cmp_eq(a.get(), b.get()), c == 0 ? 1u : 0u);
        // The first choice lands on a's low word or one either side of it, wrapping at the ends of
        // the range. For a one-word a this tests just below, equal and just above; for a longer a
        // the higher words must still count, as 2^64 + 5 is not equal to 5.
        uint64_t n = rng.chance(2) ? a->w[0] + rng.below(3) - 1 : awkward_word(rng);
        EXPECT_EQ(mp_hs_integer(a.get(), n), mpz_cmp_ui(za, n) >= 0 ? 1u : 0u);
        EXPECT_EQ(mp_eq_integer(a.get(), n), mpz_cmp_ui(za, n) == 0 ? 1u : 0u);

        mpint_ptr mn(mp_min(a.get(), b.get())), mx(mp_max(a.get(), b.get()));
        EXPECT_EQ(mn->nw, std::min(a->nw, b->nw));
        EXPECT_EQ(mx->nw, std::max(a->nw, b->nw));
        mpz_set(want, c <= 0 ? za : zb);
        // The smaller value cannot exceed the value of the narrower operand, so it fits in the
        // smaller of the two widths and this cut drops nothing.
        trunc(want, mn->nw);
        EXPECT_MP(mn.get(), want, "min");
        EXPECT_MP(mx.get(), c >= 0 ? za : zb, "max");

        unsigned flag = unsigned(rng.below(4));
        mp_select_into(r.get(), a.get(), b.get(), flag);
        // A set bit picks the second operand, a clear one the first.
        mpz_set(want, (flag & 1) ? zb : za);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "select");

        // Both numbers get the same width, so that either one can hold the other's value after the
        // swap.
        auto x0 = rnd(rng, a->nw), x1 = rnd(rng, a->nw);
        Z z0(x0.get()), z1(x1.get());
        mp_cond_swap(x0.get(), x1.get(), flag);
        EXPECT_MP(x0.get(), (flag & 1) ? z1 : z0, "swap 0");
        EXPECT_MP(x1.get(), (flag & 1) ? z0 : z1, "swap 1");
        // The flag is the same one the swap used. If bit 0 was clear, no swap took place, so x0
        // must still hold its first value z0; if it was set, x0 must become zero whatever was
        // swapped into it.
        mp_cond_clear(x0.get(), flag);
        if (flag & 1)
            EXPECT_TRUE(mp_eq_integer(x0.get(), 0)) << "cond_clear";
        else
            EXPECT_MP(x0.get(), z0, "cond_clear kept");
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, MachineIntegers) {
    Rng rng(4);
    for (int i = 0; i < kCases; i++) {
        auto a = rnd(rng, pick_words(rng, 33));
        auto r = rnd(rng, pick_words(rng, 33));
        Z za(a.get()), want;
        uint64_t n = awkward_word(rng);
        Z zn;
        // mpz_import takes the 64-bit word whole, so the expected value does not depend on how
        // wide unsigned long is.
        mpz_import(zn, 1, -1, 8, 0, 0, &n);

        mp_add_integer_into(r.get(), a.get(), n);
        mpz_add(want, za, zn);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "add_integer");
        mp_sub_integer_into(r.get(), a.get(), n);
        mpz_sub(want, za, zn);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "sub_integer");

        uint16_t k = uint16_t(rng.next());
        // A 16-bit factor lengthens the product by at most 16 bits, so one extra word holds it and
        // the comparison needs no cut.
        mpint_ptr big(mp_make_sized(a->nw + 1));
        mp_mul_integer_into(big.get(), a.get(), k);
        mpz_mul_ui(want, za, k);
        EXPECT_MP(big.get(), want, "mul_integer");

        // Adding 1 rules out a zero modulus. The draws cover 1 to 0x7FFFFFFF, small moduli from 1
        // to 1000, and moduli with the top bit set, where a 32-bit intermediate would overflow
        // most easily.
        uint32_t m = uint32_t(rng.below(0x7FFFFFFF)) + 1;
        if (rng.chance(2))
            m = uint32_t(rng.below(1000)) + 1;
        else if (rng.chance(2))
            m = uint32_t(rng.next()) | 0x80000000u; // the top of the range
        EXPECT_EQ(mp_mod_known_integer(a.get(), m), mpz_fdiv_ui(za, m)) << "mod " << m;

        // Only the lowest word is returned, however long a is.
        EXPECT_EQ(mp_get_integer(a.get()), a->w[0]);
        // r still holds the subtraction result, so this also checks that the words above the first
        // are cleared.
        mp_copy_integer_into(r.get(), n);
        EXPECT_MP(r.get(), zn, "copy_integer_into");
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, Shifts) {
    Rng rng(5);
    for (int i = 0; i < kCases; i++) {
        auto a = rnd(rng, pick_words(rng, 70));
        auto r = rnd(rng, rng.chance(2) ? a->nw : pick_words(rng, 70));
        // The count can pass the end of a by up to 129 bits, so shifts that push out the whole
        // number are tested too.
        size_t bits = size_t(rng.below(64 * a->nw + 130));
        // Whole-word counts, including 0, are a special case for shift code: joining two
        // neighbouring words takes a shift by 64 - bits % 64, which would be 64 here, and C++
        // leaves a 64-bit shift of a 64-bit word undefined.
        if (rng.chance(8))
            bits = 64 * rng.below(a->nw + 2);
        Z za(a.get()), want;

        mp_lshift_fixed_into(r.get(), a.get(), bits);
        mpz_mul_2exp(want, za, bits);
        trunc(want, r->nw);
        EXPECT_MP(r.get(), want, "lshift_fixed_into " << bits);
        // The safe form has to give the same result as the fixed form, so want is reused as it
        // stands.
        mp_lshift_safe_into(r.get(), a.get(), bits);
        EXPECT_MP(r.get(), want, "lshift_safe_into " << bits);
        mpint_ptr l(mp_lshift_fixed(a.get(), bits));
        // The result grows by the count rounded up to whole words, so no bit is lost: one word
        // shifted by 65 gives 1 + (65 + 63) / 64 = 3 words. The product is computed afresh because
        // the earlier one was cut to r's width.
        EXPECT_EQ(l->nw, a->nw + (bits + 63) / 64);
        mpz_mul_2exp(want, za, bits);
        EXPECT_MP(l.get(), want, "lshift_fixed");

        mpz_fdiv_q_2exp(want, za, bits);
        mpint_ptr rs(mp_rshift_fixed(a.get(), bits));
        // Whole words shifted out are dropped from the width, but at least one word remains. With
        // a->nw = 3, a count of 130 leaves 3 - 2 = 1 word, and a count of 200 also gives one word,
        // holding zero.
        EXPECT_EQ(rs->nw, bits / 64 < a->nw ? a->nw - bits / 64 : 1);
        EXPECT_MP(rs.get(), want, "rshift_fixed");
        mpint_ptr rsafe(mp_rshift_safe(a.get(), bits));
        // Unlike the fixed form, the result keeps a's width whatever the count is.
        EXPECT_EQ(rsafe->nw, a->nw);
        EXPECT_MP(rsafe.get(), want, "rshift_safe " << bits);
        // want is cut only after the two allocating forms have been checked against the full
        // quotient.
        trunc(want, r->nw);
        mp_rshift_fixed_into(r.get(), a.get(), bits);
        EXPECT_MP(r.get(), want, "rshift_fixed_into");
        // rshift_safe_into truncates first, then shifts.
        mp_rshift_safe_into(r.get(), a.get(), bits);
        // The order shows when r is narrower than a. With a = 2^64, a one-word r and a count of 1,
        // rshift_fixed_into gives 2^63, but cutting first leaves 0 to shift.
        Z t;
        mpz_set(t, za);
        trunc(t, r->nw);
        mpz_fdiv_q_2exp(want, t, bits);
        EXPECT_MP(r.get(), want, "rshift_safe_into");

        // In place.
        mpint_ptr c(mp_copy(a.get()));
        mp_rshift_fixed_into(c.get(), c.get(), bits);
        mpz_fdiv_q_2exp(want, za, bits);
        EXPECT_MP(c.get(), want, "rshift in place");
        // Restores the operand that the right shift overwrote. c has a's width, so the left shift
        // after it loses whatever passes the top word.
        mp_copy_into(c.get(), a.get());
        mp_lshift_fixed_into(c.get(), c.get(), bits);
        mpz_mul_2exp(want, za, bits);
        trunc(want, a->nw);
        EXPECT_MP(c.get(), want, "lshift in place");

        mp_copy_into(c.get(), a.get());
        // A count of 0 has to give zero, and a count beyond a's width has to leave the value as it
        // was.
        mp_reduce_mod_2to(c.get(), bits);
        mpz_fdiv_r_2exp(want, za, bits);
        EXPECT_MP(c.get(), want, "reduce_mod_2to");
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, BitsAndBytes) {
    Rng rng(6);
    for (int i = 0; i < kCases; i++) {
        auto a = rnd(rng, pick_words(rng, 70));
        Z za(a.get());
        // mpz_sizeinbase reports 1 for zero, whereas mp_get_nbits is expected to give 0, so zero
        // is handled apart.
        EXPECT_EQ(mp_get_nbits(a.get()), mpz_sgn(za) ? mpz_sizeinbase(za, 2) : 0);
        // The index may lie up to 69 bits past the end of a; reads there must give 0.
        size_t bit = size_t(rng.below(64 * a->nw + 70));
        EXPECT_EQ(mp_get_bit(a.get(), bit), unsigned(mpz_tstbit(za, bit)));
        size_t byte = bit / 8;
        Z t;
        mpz_fdiv_q_2exp(t, za, 8 * byte);
        EXPECT_EQ(mp_get_byte(a.get(), byte), mpz_get_ui(t) & 0xFF);
        // Writing, unlike reading, is tried only inside the number's width. The same change is
        // made to za, because the conversions below work on the updated a.
        if (bit < 64 * a->nw) {
            unsigned v = unsigned(rng.below(4));
            mp_set_bit(a.get(), bit, v);
            if (v & 1)
                mpz_setbit(za, bit);
            else
                mpz_clrbit(za, bit);
            EXPECT_MP(a.get(), za, "set_bit");
        }

        // Leaving off up to 7 leading bytes gives lengths that are not whole words. The dropped
        // bytes are a's highest, so the expected value is a modulo 2^(8·size).
        std::vector<unsigned char> be(mp_max_bytes(a.get()) - rng.below(8));
        for (size_t j = 0; j < be.size(); j++)
            be[j] = (unsigned char)mp_get_byte(a.get(), be.size() - 1 - j);
        mpint_ptr fb(mp_from_bytes_be(make_ptrlen(be.data(), be.size())));
        // The byte count is rounded up to whole words: 9 bytes need (9 + 7) / 8 = 2.
        EXPECT_EQ(fb->nw, std::max<size_t>(1, (be.size() + 7) / 8));
        mpz_fdiv_r_2exp(t, za, 8 * be.size());
        EXPECT_MP(fb.get(), t, "from_bytes_be");
        // Reversing the same bytes gives the little-endian form of the same number, so t serves
        // both parsers.
        std::reverse(be.begin(), be.end());
        mpint_ptr fl(mp_from_bytes_le(make_ptrlen(be.data(), be.size())));
        EXPECT_MP(fl.get(), t, "from_bytes_le");

        size_t p = size_t(rng.below(64 * 70));
        mpint_ptr p2(mp_power_2(p));
        // Bit p lies in word p / 64, counted from 0, so p = 64 needs two words.
        EXPECT_EQ(p2->nw, p / 64 + 1);
        mpz_set_ui(t, 0);
        mpz_setbit(t, p);
        EXPECT_MP(p2.get(), t, "power_2");
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, TextRoundTrips) {
    Rng rng(7);
    for (int i = 0; i < kCases; i++) {
        size_t nw = i % 64 == 0 ? pick_words(rng, 128) : pick_words(rng, 9);
        auto a = rnd(rng, nw);
        Z za(a.get());
        sfree_ptr<char> dec(mp_get_decimal(a.get()));
        char *want = mpz_get_str(nullptr, 10, za);
        EXPECT_STREQ(dec.get(), want);
        mpint_ptr back(mp_from_decimal(dec.get()));
        // 196/59 is about 3.32203, just above log2(10) at about 3.32193, so the width estimate
        // does not fall short. For 20 digits, 196·20/59 = 66 bits, and 66/64 + 1 = 2 words.
        EXPECT_EQ(back->nw, 196 * strlen(dec.get()) / 59 / 64 + 1);
        EXPECT_MP(back.get(), za, "from_decimal");
        sfree_ptr<char> hex(mp_get_hex(a.get())), hexu(mp_get_hex_uppercase(a.get()));
        char *wanth = mpz_get_str(nullptr, 16, za);
        EXPECT_STREQ(hex.get(), wanth);
        for (char *p = wanth; *p; p++)
            *p = char(toupper(*p));
        EXPECT_STREQ(hexu.get(), wanth);
        mpint_ptr hb(mp_from_hex(rng.chance(2) ? hex.get() : hexu.get()));
        // Each hex digit is 4 bits, rounded up to words: 17 digits give (68 + 63) / 64 = 2. Zero
        // prints as the single digit 0 and still takes one word.
        EXPECT_EQ(hb->nw, std::max<size_t>(1, (4 * strlen(hex.get()) + 63) / 64));
        EXPECT_MP(hb.get(), za, "from_hex");
        void (*freefn)(void *, size_t);
        mp_get_memory_functions(nullptr, nullptr, &freefn);
        // want and wanth came from GMP's allocator and go back through it, while dec, hex and hexu
        // belong to sfree_ptr. Changing the case kept the length, so strlen still gives the
        // allocated size.
        freefn(want, strlen(want) + 1);
        freefn(wanth, strlen(wanth) + 1);
        if (HasFailure())
            break;
    }
}

// The SSH-2 form as GMP's bytes give it: minimal big-endian, with a zero
// byte in front when the top bit is set.
std::string ssh2_expected(mpz_srcptr z) {
    std::string body;
    // Zero has an empty body, so its whole encoding is four zero length bytes.
    if (mpz_sgn(z)) {
        size_t n = (mpz_sizeinbase(z, 2) + 7) / 8;
        body.resize(n);
        mpz_export(&body[0], nullptr, 1, 1, 1, 0, z);
        // The format is two's complement, so without the zero byte a leading 0x80 would read as
        // negative. The number 0x80 becomes 00 00 00 02 00 80.
        if ((unsigned char)body[0] & 0x80)
            body.insert(body.begin(), '\0');
    }
    std::string out(4, '\0');
    // Taken after the insertion, because the length field counts the zero byte too.
    PUT_32BIT_MSB_FIRST(&out[0], uint32_t(body.size()));
    return out + body;
}

TEST(MpintGmp, WireRoundTrips) {
    Rng rng(8);
    for (int i = 0; i < kCases; i++) {
        auto a = rnd(rng, pick_words(rng, 65));
        Z za(a.get());
        strbuf_ptr sb = strbuf_make();
        put_mp_ssh2(sb.get(), a.get());
        EXPECT_EQ(std::string(sb->s, sb->len), ssh2_expected(za));
        BinarySource src(sb->u, sb->len);
        mpint_ptr back(get_mp_ssh2(&src));
        EXPECT_EQ(src.err, BSE_NO_ERROR);
        // Nothing may be left over, which shows that the reader consumed just the bytes the writer
        // produced.
        EXPECT_EQ(get_avail(&src), 0u);
        EXPECT_MP(back.get(), za, "ssh2 round trip");

        strbuf_ptr sb1 = strbuf_make();
        put_mp_ssh1(sb1.get(), a.get());
        size_t bits = mpz_sgn(za) ? mpz_sizeinbase(za, 2) : 0;
        // The SSH-1 form is a 16-bit count of bits followed by the bytes they need: 9 bits give 2
        // + 2 = 4 bytes, zero gives only the 2-byte count. The test stops here on a mismatch
        // because the next line reads those two bytes.
        ASSERT_EQ(sb1->len, 2 + (bits + 7) / 8);
        EXPECT_EQ(GET_16BIT_MSB_FIRST(sb1->u), bits);
        BinarySource src1(sb1->u, sb1->len);
        mpint_ptr back1(get_mp_ssh1(&src1));
        EXPECT_EQ(src1.err, BSE_NO_ERROR);
        EXPECT_MP(back1.get(), za, "ssh1 round trip");
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, DivisionAndModularHelpers) {
    Rng rng(9);
    for (int i = 0; i < kCases; i++) {
        size_t cap = i % 50 == 0 ? 128 : 17;
        auto n = rnd(rng, pick_words(rng, cap)), d = rnd(rng, pick_words(rng, cap));
        // A zero divisor is replaced by 1 to 5, since d is also the divisor and modulus for all
        // the GMP calls below.
        if (mp_eq_integer(d.get(), 0))
            mp_copy_integer_into(d.get(), 1 + rng.below(5));
        // If n is wide enough for d, it becomes d or d - 1. These sit on the two sides of a step:
        // d/d is 1 remainder 0, and (d - 1)/d is 0 remainder d - 1.
        if (rng.chance(8)) // quotients near a word boundary of d
            mp_sub_integer_into(n.get(), d.get(), rng.below(2));
        Z zn(n.get()), zd(d.get()), zq, zr;
        mpz_fdiv_qr(zq, zr, zn, zd);
        auto q = rnd(rng, rng.chance(4) ? pick_words(rng, cap) : n->nw);
        auto r = rnd(rng, rng.chance(4) ? pick_words(rng, cap) : d->nw);
        mp_divmod_into(n.get(), d.get(), q.get(), r.get());
        // q and r may each be narrower than the true result, so each is compared modulo its own
        // width.
        trunc(zq, q->nw);
        trunc(zr, r->nw);
        EXPECT_MP(q.get(), zq, "quotient " << n->nw << "/" << d->nw);
        EXPECT_MP(r.get(), zr, "remainder");
        if (rng.chance(4)) {
            mpint_ptr qq(mp_div(n.get(), d.get())), rr(mp_mod(n.get(), d.get()));
            // Computed again because zq and zr were cut for the checks above, while the allocating
            // forms return widths that hold the full results.
            mpz_fdiv_qr(zq, zr, zn, zd);
            EXPECT_EQ(qq->nw, n->nw);
            EXPECT_EQ(rr->nw, d->nw);
            EXPECT_MP(qq.get(), zq, "div");
            EXPECT_MP(rr.get(), zr, "mod");
        }

        // Modular helpers with inputs of any size, not necessarily reduced.
        auto x = rnd(rng, pick_words(rng, cap)), y = rnd(rng, pick_words(rng, cap));
        Z zx(x.get()), zy(y.get()), want;
        mpint_ptr mm(mp_modmul(x.get(), y.get(), d.get()));
        mpz_mul(want, zx, zy);
        mpz_fdiv_r(want, want, zd);
        EXPECT_EQ(mm->nw, d->nw);
        EXPECT_MP(mm.get(), want, "modmul");
        mpint_ptr ma(mp_modadd(x.get(), y.get(), d.get()));
        mpz_add(want, zx, zy);
        mpz_fdiv_r(want, want, zd);
        EXPECT_MP(ma.get(), want, "modadd");
        mpint_ptr ms(mp_modsub(x.get(), y.get(), d.get()));
        mpz_sub(want, zx, zy);
        // The floor remainder lies in 0 to d - 1 even for a negative difference: with x = 2, y = 5
        // and d = 7, -3 becomes 4.
        mpz_fdiv_r(want, want, zd);
        EXPECT_MP(ms.get(), want, "modsub");
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, GcdBezoutInverse) {
    Rng rng(10);
    for (int i = 0; i < kCases; i++) {
        size_t cap = i % 500 == 0 ? 33 : 4;
        auto a = rnd(rng, pick_words(rng, cap)), b = rnd(rng, pick_words(rng, cap));
        // Shifting both numbers by the same k gives them a common factor of 2^k. The width stays
        // fixed, so high bits can fall off and a number can even become zero, which is why the
        // zero test comes afterwards.
        if (rng.chance(2)) { // common factors of two
            size_t k = size_t(rng.below(70));
            mp_lshift_fixed_into(a.get(), a.get(), k);
            mp_lshift_fixed_into(b.get(), b.get(), k);
        }
        if (mp_eq_integer(a.get(), 0) || mp_eq_integer(b.get(), 0)) {
            mp_add_integer_into(a.get(), a.get(), 3);
            mp_add_integer_into(b.get(), b.get(), 5);
        }
        // The additions can themselves wrap to zero, for instance when a one-word a held 2^64 - 3,
        // so the test is repeated and such a round is skipped.
        if (mp_eq_integer(a.get(), 0) || mp_eq_integer(b.get(), 0))
            continue;
        Z za(a.get()), zb(b.get()), zg;
        mpz_gcd(zg, za, zb);
        size_t w = std::max(a->nw, b->nw);
        mpint_ptr g(mp_make_sized(w)), ac(mp_make_sized(w)), bc(mp_make_sized(w));
        mp_gcd_into(a.get(), b.get(), g.get(), ac.get(), bc.get());
        EXPECT_MP(g.get(), zg, "gcd_into");
        // a_coeff·a - b_coeff·b = gcd, 0 <= a_coeff < b/g, 0 <= b_coeff < a/g.
        Z zac(ac.get()), zbc(bc.get()), lhs, t, bound;
        // Both coefficients are non-negative, so the relation is a difference. For a = 6 and b =
        // 4, 1·6 - 1·4 = 2, with 1 < 4/2 and 1 < 6/2.
        mpz_mul(lhs, zac, za);
        mpz_mul(t, zbc, zb);
        mpz_sub(lhs, lhs, t);
        EXPECT_EQ(mpz_cmp(lhs, zg), 0) << "Bezout relation for " << hex_of(a.get()) << ", "
                                       << hex_of(b.get());
        // (A cofactor of 1 forces a coefficient of 1: a = g gives b_coeff·b
        // = (a_coeff - 1)·g with a_coeff = 1 the only choice.)
        mpz_divexact(bound, zb, zg);
        EXPECT_TRUE(mpz_cmp(zac, bound) < 0 || mpz_cmp_ui(bound, 1) == 0);
        mpz_divexact(bound, za, zg);
        EXPECT_TRUE(mpz_cmp(zbc, bound) < 0 || mpz_cmp_ui(bound, 1) == 0);

        if (i % 4)
            continue; // the wrappers below share the core just checked
        mpint_ptr g2(mp_gcd(a.get(), b.get()));
        // The gcd divides both numbers, so the narrower width is enough to hold it.
        EXPECT_EQ(g2->nw, std::min(a->nw, b->nw));
        EXPECT_MP(g2.get(), zg, "gcd");
        EXPECT_EQ(mp_coprime(a.get(), b.get()), mpz_cmp_ui(zg, 1) == 0 ? 1u : 0u);

        // Inverse modulo an odd modulus.
        mpint_ptr m(mp_copy(b.get()));
        m->w[0] |= 1;
        Z zm(m.get()), zinv;
        // mpz_invert returns zero when a and m share a factor, and those rounds are passed over.
        // Its result lies in 0 to m - 1, so the comparison also checks that mp_invert reduces
        // fully.
        if (mpz_cmp_ui(zm, 1) > 0 && mpz_invert(zinv, za, zm)) {
            mpint_ptr inv(mp_invert(a.get(), m.get()));
            EXPECT_EQ(inv->nw, m->nw);
            EXPECT_MP(inv.get(), zinv, "invert");
        }
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, InverseModPowerOfTwo) {
    Rng rng(11);
    for (int i = 0; i < kCases; i++) {
        auto x = rnd(rng, pick_words(rng, i % 50 ? 9 : 70));
        // Only odd numbers have an inverse modulo a power of two.
        x->w[0] |= 1;
        // p reaches two words beyond x, so the result may be shorter or longer than its input.
        size_t p = 1 + size_t(rng.below(64 * (x->nw + 2)));
        mpint_ptr r(mp_invert_mod_2to(x.get(), p));
        EXPECT_EQ(r->nw, (p + 63) / 64);
        Z zx(x.get()), mod, want;
        mpz_setbit(mod, p);
        ASSERT_TRUE(mpz_invert(want, zx, mod) || mpz_cmp_ui(mod, 2) == 0);
        // Modulo 2 each odd number is its own inverse, so 1 is set directly and does not depend on
        // what mpz_invert reports for that modulus.
        if (p == 1)
            mpz_set_ui(want, 1);
        EXPECT_MP(r.get(), want, "invert_mod_2to p=" << p);
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, NthRoot) {
    Rng rng(12);
    for (int i = 0; i < kCases; i++) {
        auto y = rnd(rng, pick_words(rng, i % 100 ? 2 : 9));
        unsigned n = 1 + unsigned(rng.below(i % 10 ? 4 : 16));
        if (64 * y->nw < n)
            continue;
        Z zy(y.get()), root, rem;
        // GMP returns the rounded-down root and what is left over: for y = 30 and n = 3 that is 3,
        // with 30 - 27 = 3 remaining.
        mpz_rootrem(root, rem, zy, n);
        mpint_ptr r(mp_make_sized(y->nw + 1));
        mpint_ptr x(mp_nthroot(y.get(), n, r.get()));
        // A root has about 1/n of the bits of y, rounded up to words: three words with n = 2 give
        // 96 bits and so 2 words.
        EXPECT_EQ(x->nw, std::max<size_t>(1, ((64 * y->nw / n) + 63) / 64));
        EXPECT_MP(x.get(), root, "nthroot n=" << n << " of " << hex_of(y.get()));
        EXPECT_MP(r.get(), rem, "remainder");
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, ModPow) {
    Rng rng(13);
    for (int i = 0; i < kCases; i++) {
        size_t cap = i % 2000 == 0 ? 70 : (i % 100 == 0 ? 25 : 4);
        auto m = rnd(rng, pick_words(rng, cap));
        m->w[0] |= 1;
        // The base may be about twice as long as the modulus cap and is passed unreduced, so
        // mp_modpow has to reduce it first.
        auto base = rnd(rng, pick_words(rng, cap * 2 > 70 ? 70 : cap * 2));
        auto e = rnd(rng, pick_words(rng, cap));
        Z zm(m.get()), zb(base.get()), ze(e.get()), want;
        mpz_powm(want, zb, ze, zm);
        mpint_ptr r(mp_modpow(base.get(), e.get(), m.get()));
        EXPECT_EQ(r->nw, m->nw);
        EXPECT_MP(r.get(), want, "modpow");
        if (HasFailure())
            break;
    }
}

// Every modulus length across the squaring's split sizes up to 8704 bits,
// with random, all-ones and m - 1 bases (long carry chains).
TEST(MpintGmp, ModPowAcrossSquaringSizes) {
    Rng rng(15);
    for (size_t n = 20; n <= 136; n++) {
        auto m = rnd(rng, n);
        m->w[0] |= 1;
        // Setting the top bit makes the modulus really fill n words; otherwise leading zero words
        // could hide the size under test.
        m->w[n - 1] |= BignumInt(1) << 63;
        auto e = rnd(rng, 2);
        for (int kind = 0; kind < 3; kind++) {
            auto base = rnd(rng, n);
            // The test on kind sits in the loop condition, so the fill runs only for the all-ones
            // base.
            for (size_t i = 0; kind == 1 && i < n; i++)
                base->w[i] = ~BignumInt(0);
            if (kind == 2)
                mp_sub_integer_into(base.get(), m.get(), 1); // -1: dense powers
            Z zm(m.get()), zb(base.get()), ze(e.get()), want;
            mpz_powm(want, zb, ze, zm);
            mpint_ptr r(mp_modpow(base.get(), e.get(), m.get()));
            EXPECT_MP(r.get(), want, "modpow at " << n << " words, base " << kind);
        }
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, MontgomeryOperations) {
    Rng rng(14);
    for (int i = 0; i < kCases; i++) {
        auto m = rnd(rng, pick_words(rng, i % 500 ? 5 : 70));
        // R is a power of two, so the modulus must be odd for R to have the inverse computed
        // below.
        m->w[0] |= 1;
        if (mp_eq_integer(m.get(), 1))
            continue;
        monty_ptr mc(monty_new(m.get()));
        Z zm(m.get()), zR, zRinv, want;
        mpz_setbit(zR, 64 * m->nw);
        ASSERT_TRUE(mpz_invert(zRinv, zR, zm));
        // R mod m is the Montgomery form of 1, so monty_identity can be checked without using any
        // other Montgomery function.
        mpz_fdiv_r(want, zR, zm);
        EXPECT_MP(monty_identity(mc.get()), want, "identity");
        EXPECT_MP(monty_modulus(mc.get()), zm, "modulus");

        auto x = rnd(rng, pick_words(rng, 2 * m->nw)), y = rnd(rng, m->nw);
        Z zx(x.get()), zy(y.get());
        // The arithmetic below is checked on reduced operands, so y is reduced and then rebuilt at
        // m's width. x stays unreduced and up to twice as long, as input for monty_import.
        mpz_fdiv_r(zy, zy, zm);
        mpint_ptr yr(from_mpz(zy, m->nw));
        mpint_ptr xm(monty_import(mc.get(), x.get()));
        mpz_mul(want, zx, zR);
        mpz_fdiv_r(want, want, zm);
        EXPECT_MP(xm.get(), want, "import");
        mpint_ptr xe(monty_export(mc.get(), xm.get()));
        // Importing and exporting gives back x mod m, not x itself.
        mpz_fdiv_r(want, zx, zm);
        EXPECT_MP(xe.get(), want, "export(import)");

        // x·y·R^-1 for reduced operands, squaring included.
        mpint_ptr p(monty_mul(mc.get(), xm.get(), yr.get()));
        Z zxm(xm.get());
        mpz_mul(want, zxm, zy);
        mpz_mul(want, want, zRinv);
        mpz_fdiv_r(want, want, zm);
        EXPECT_MP(p.get(), want, "mul");
        mpint_ptr sq(mp_copy(xm.get()));
        // Destination and both operands are one object here, so the product must not overwrite
        // words it still has to read.
        monty_mul_into(mc.get(), sq.get(), sq.get(), sq.get());
        mpz_mul(want, zxm, zxm);
        mpz_mul(want, want, zRinv);
        mpz_fdiv_r(want, want, zm);
        EXPECT_MP(sq.get(), want, "square");

        mpint_ptr s(monty_add(mc.get(), xm.get(), yr.get())), d(monty_sub(mc.get(), xm.get(), yr.get()));
        // Sums need no factor of R^-1, because x·R + y·R is already (x + y)·R.
        mpz_add(want, zxm, zy);
        mpz_fdiv_r(want, want, zm);
        EXPECT_MP(s.get(), want, "add");
        mpz_sub(want, zxm, zy);
        mpz_fdiv_r(want, want, zm);
        EXPECT_MP(d.get(), want, "sub");

        Z zinv;
        if (m->nw <= 9 && mpz_invert(zinv, zx, zm)) {
            mpint_ptr inv(monty_invert(mc.get(), xm.get()));
            // The inverse comes back in Montgomery form, so it is exported before it is compared
            // with the plain inverse of x.
            mpint_ptr plain(monty_export(mc.get(), inv.get()));
            EXPECT_MP(plain.get(), zinv, "invert");
        }
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, ModularSquareRoots) {
    Rng rng(15);
    int primes = kCases / 400 + 1;
    for (int pi = 0; pi < primes; pi++) {
        // p = 2^s·k + 1 so that the Tonelli-Shanks rounds vary.
        size_t bits = 12 + size_t(rng.below(pi % 10 ? 120 : 500));
        unsigned s = 1 + unsigned(rng.below(pi % 3 ? 4 : 40));
        // Leaves at least 10 bits for k: with bits = 12 and s = 4, s drops to 2.
        if (s + 10 > bits)
            s = unsigned(bits - 10);
        Z zp, zk, zz;
        // Builds k from 64-bit chunks, cuts it to bits - s bits and makes it odd, so that s is the
        // exact power of two in p - 1. A fresh k is drawn until p passes the primality test.
        do {
            mpz_set_ui(zk, 0);
            for (size_t b = 0; b + s < bits; b += 64) {
                mpz_mul_2exp(zk, zk, 64);
                mpz_add_ui(zk, zk, rng.next());
            }
            mpz_fdiv_r_2exp(zk, zk, bits - s);
            mpz_setbit(zk, 0);
            mpz_mul_2exp(zp, zk, s);
            mpz_add_ui(zp, zp, 1);
        } while (mpz_cmp_ui(zp, 3) < 0 || !mpz_probab_prime_p(zp, 30));
        // Searches upwards for the smallest non-residue, which Tonelli-Shanks needs. Modulo 17,
        // for example, 2 is the square of 6, so the search would move on to 3.
        mpz_set_ui(zz, 2);
        while (mpz_legendre(zz, zp) != -1)
            mpz_add_ui(zz, zz, 1);
        // Sometimes adds a spare word, so that moduli with a zero top word are tested too.
        size_t nw = (mpz_sizeinbase(zp, 2) + 63) / 64 + rng.below(2);
        mpint_ptr p(from_mpz(zp, nw)), z(from_mpz(zz, nw));
        // One context serves all the roots for this prime and is a raw pointer. The loop below
        // uses only EXPECT checks and break, so control still reaches modsqrt_free; an ASSERT
        // there would return past it.
        ModsqrtContext *sc = modsqrt_new(p.get(), z.get());
        int roots = bits > 140 ? 20 : 500;
        for (int j = 0; j < roots; j++) {
            auto x = rnd(rng, nw);
            Z zx(x.get());
            mpz_fdiv_r(zx, zx, zp);
            if (j % 3 == 0) { // make most of them squares
                mpz_mul(zx, zx, zx);
                mpz_fdiv_r(zx, zx, zp);
            }
            mpint_ptr xr(from_mpz(zx, nw));
            // Starts as neither 0 nor 1, so a flag that was left unwritten fails the comparison.
            unsigned ok = 7;
            mpint_ptr r(mp_modsqrt(sc, xr.get(), &ok));
            EXPECT_EQ(r->nw, nw);
            int leg = mpz_legendre(zx, zp);
            EXPECT_EQ(ok, leg >= 0 ? 1u : 0u);
            // Zero has Legendre symbol 0 and counts as a square. The root is checked by squaring,
            // since r and p - r are equally valid; for a non-square only the width and the flag
            // are checked.
            if (leg >= 0) {
                Z zr(r.get()), sqr;
                mpz_mul(sqr, zr, zr);
                mpz_fdiv_r(sqr, sqr, zp);
                EXPECT_EQ(mpz_cmp(sqr, zx), 0) << "root of " << Z(xr.get()).hex() << " mod "
                                               << Z(p.get()).hex();
            }
            if (HasFailure())
                break;
        }
        modsqrt_free(sc);
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, RandomNumbersStayInRange) {
    Rng rng(16);
    for (int i = 0; i < kCases; i++) {
        size_t bits = size_t(rng.below(300));
        mpint_ptr r(mp_random_bits_fn(bits, test_random_read));
        // For 0 bits the result still has one word, and the bound on the next line then forces its
        // value to zero.
        EXPECT_EQ(r->nw, std::max<size_t>(1, (bits + 63) / 64));
        EXPECT_LE(mp_get_nbits(r.get()), bits);

        auto lo = rnd(rng, pick_words(rng, 4)), width = rnd(rng, pick_words(rng, 4));
        // Makes the width non-zero, except that an all-ones value wraps to 0. That would mean an
        // empty range, so the round is skipped.
        mp_add_integer_into(width.get(), width.get(), 1);
        if (mp_eq_integer(width.get(), 0))
            continue;
        // mp_add has a word for the carry, so hi cannot wrap and stays above lo. The range is half
        // open: lo may be returned, hi may not.
        mpint_ptr hi(mp_add(lo.get(), width.get()));
        mpint_ptr v(mp_random_in_range_fn(lo.get(), hi.get(), test_random_read));
        EXPECT_EQ(v->nw, hi->nw);
        EXPECT_TRUE(mp_cmp_hs(v.get(), lo.get()) && !mp_cmp_hs(v.get(), hi.get()));
        mpint_ptr u(mp_random_upto_fn(width.get(), test_random_read));
        EXPECT_EQ(u->nw, width->nw);
        EXPECT_FALSE(mp_cmp_hs(u.get(), width.get()));
        if (HasFailure())
            break;
    }
}

TEST(MpintGmp, RandomUptoCoversEveryValue) {
    // A small bound: every value turns up and none dominates.
    mpint_ptr limit(mp_from_integer(37));
    int counts[37] = {};
    for (int i = 0; i < 37 * 400; i++) {
        mpint_ptr v(mp_random_upto_fn(limit.get(), test_random_read));
        // Stops the test before an out-of-range value could index past the end of counts.
        ASSERT_LT(v->w[0], 37u);
        counts[v->w[0]]++;
    }
    for (int c : counts) {
        // Each value is expected 400 times with a standard deviation of about 20, so both limits
        // lie more than 7 deviations away and a uniform source should not fail by chance.
        EXPECT_GT(c, 250);
        EXPECT_LT(c, 550);
    }
}

} // namespace
