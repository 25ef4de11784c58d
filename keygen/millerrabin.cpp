// Miller-Rabin rounds. The power is taken over every bit of p - 1 from
// the top, in Montgomery form, and the checks against 1 and -1 are folded
// into masks, so a round's time does not depend on the witness.
//
// The checks only look at the powers w^((p - 1) >> i) for i up to s, where
// p - 1 = 2^s d. When s is below LOW_BITS (every candidate but about one
// in 2^64) the bits above LOW_BITS go through the fixed-window power, which
// needs one multiplication per window instead of one per bit, and only
// the low bits are taken one at a time with their checks.
#include "crypto/ct.h"
#include "keygen/keygen.h"
#include "runtime/defs.h"

static constexpr size_t LOW_BITS = 64;

struct MillerRabin {
    mpint_ptr pm1;      // p - 1
    mpint_ptr pm1_high; // (p - 1) >> LOW_BITS
    size_t lowbit = 0;  // p - 1 = 2^lowbit * odd
    mpint_ptr two;
    monty_ptr mc;
    mpint_ptr m_pm1; // -1 in Montgomery form
};

MillerRabin *miller_rabin_new(const mpint *p) {
    vn_assert_msg(mp_get_bit(p, 0) == 1 && mp_hs_integer(p, 2), "odd modulus p >= 2");
    auto *mr = new MillerRabin();
    mr->pm1.reset(mp_copy(p));
    mp_sub_integer_into(mr->pm1.get(), mr->pm1.get(), 1);
    // Lowest set bit of p - 1: how many times 2 divides it.
    size_t bits = mp_max_bits(mr->pm1.get());
    size_t low = bits;
    for (size_t i = bits; i-- > 0;) {
        unsigned b = mp_get_bit(mr->pm1.get(), i);
        low = size_t(ct::select(ct::mask_from_bit(b), i, low));
    }
    mr->lowbit = low;
    mr->two.reset(mp_from_integer(2));
    mr->mc.reset(monty_new(p));
    mr->m_pm1.reset(monty_import(mr->mc.get(), mr->pm1.get()));
    mr->pm1_high.reset(mp_rshift_fixed(mr->pm1.get(), LOW_BITS));
    return mr;
}

void miller_rabin_free(MillerRabin *mr) { delete mr; }

bool miller_rabin_test_witness(MillerRabin *mr, const mpint *w) {
    MontyContext *mc = mr->mc.get();
    mpint_ptr mw(monty_import(mc, w));
    const mpint *one = monty_identity(mc);
    const size_t s = mr->lowbit;
    size_t top = mp_max_bits(mr->pm1.get());
    mpint_ptr acc;
    // Whether s reaches LOW_BITS is the only thing about p the choice
    // reveals, and it almost never does.
    if (ct::declassify(ct::lt(s, LOW_BITS)) && top > LOW_BITS) {
        acc.reset(monty_pow(mc, mw.get(), mr->pm1_high.get()));
        top = LOW_BITS;
    } else {
        acc.reset(mp_copy(one));
    }
    mpint_ptr prod(mp_copy(acc.get()));
    unsigned passed = 0;
    for (size_t i = top; i-- > 0;) {
        monty_mul_into(mc, acc.get(), acc.get(), acc.get());
        monty_mul_into(mc, prod.get(), acc.get(), mw.get());
        mp_select_into(acc.get(), acc.get(), prod.get(), mp_get_bit(mr->pm1.get(), i));
        // Now acc = w^((p - 1) >> i). At i = s that is w^d, which may be 1 or
        // -1; for 1 <= i < s it is w^(2^(s - i) d), which may be -1.
        unsigned is_one = mp_cmp_eq(acc.get(), one);
        unsigned is_minus_one = mp_cmp_eq(acc.get(), mr->m_pm1.get());
        unsigned at_s = unsigned(ct::is_zero(i ^ s));
        unsigned below_s = unsigned(ct::lt(i, s) & ct::is_nonzero(i));
        passed |= (at_s & (is_one | is_minus_one)) | (below_s & is_minus_one);
    }
    return ct::declassify(passed);
}

bool miller_rabin_test_random(MillerRabin *mr) {
    // Uniform in [2, p - 1), that is 2 <= w <= p - 2.
    mpint_ptr w(mp_random_in_range(mr->two.get(), mr->pm1.get()));
    return miller_rabin_test_witness(mr, w.get());
}

unsigned miller_rabin_checks_needed(unsigned bits) {
    static const struct {
        unsigned below;
        unsigned rounds;
    } table[] = {
        {150, 27}, {200, 18}, {250, 15}, {300, 12}, {350, 9}, {400, 8},
        {450, 7},  {550, 6},  {650, 5},  {850, 4},  {1300, 3},
    };
    for (auto &row : table)
        if (bits < row.below)
            return row.rounds;
    return 2;
}
