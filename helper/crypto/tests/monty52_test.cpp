// The modular power's kernels against GMP and against each other: the
// radix-2^64 power, the radix-2^52 power on its portable kernel, and on
// the IFMA kernel where the processor has it, each over every modulus
// length the radix-2^52 power takes (every limb count modulo eight, so
// both full and partly filled top vectors), alone and as interleaved pairs,
// and the power of two by doublings.
#include <gtest/gtest.h>

#include "crypto/monty52.h"
#include "crypto/mpint.h"
#include "mp_test_util.h"

using namespace mptest;

namespace {

struct KernelCase {
    mp52::Kernel kernel;
    const char *name;
};
const KernelCase kKernels[] = {{mp52::Kernel::Radix64, "radix 2^64"},
                               {mp52::Kernel::Portable, "radix 2^52 portable"},
                               {mp52::Kernel::Ifma, "radix 2^52 IFMA"}};

class Monty52 : public ::testing::Test {
  protected:
    void TearDown() override { mp52::set_kernel_for_testing(mp52::Kernel::Auto); }
    static bool usable(const KernelCase &k) {
        return k.kernel != mp52::Kernel::Ifma || mp52::ifma_available();
    }
};

#if defined(VENDREL_MPINT_FEW_CASES)
constexpr size_t kStep = 5;
#else
constexpr size_t kStep = 1;
#endif

// A modulus of n words: full length, or short inside its capacity.
mpint_ptr modulus(Rng &rng, size_t n, bool full) {
    mpint_ptr m(random_mp(rng, n));
    for (size_t i = 0; i < n; i++)
        m->w[i] = rng.next();
    if (full)
        m->w[n - 1] |= BignumInt(1) << 63;
    else
        mp_reduce_mod_2to(m.get(), 64 * n - 1 - size_t(rng.below(64 * n - 2)));
    m->w[0] |= 1;
    if (mp_eq_integer(m.get(), 1))
        m->w[0] = 3;
    return m;
}

TEST_F(Monty52, PowerMatchesGmpOnEveryKernelAndSize) {
    for (const auto &k : kKernels) {
        if (!usable(k))
            continue;
        mp52::set_kernel_for_testing(k.kernel);
        Rng rng(52);
        for (size_t n = 1; n <= mp52::MAX_WORDS; n += kStep) {
            for (int kind = 0; kind < 4; kind++) {
                auto m = modulus(rng, n, kind != 3);
                mpint_ptr base(random_mp(rng, n));
                if (kind == 1)
                    mp_sub_integer_into(base.get(), m.get(), 1); // -1: dense powers
                if (kind == 2)
                    for (size_t i = 0; i < n; i++)
                        base->w[i] = ~BignumInt(0);
                mpint_ptr e(random_mp(rng, 1 + rng.below(3)));
                if (kind == 1)
                    for (size_t i = 0; i < e->nw; i++)
                        e->w[i] = ~BignumInt(0);
                Z zm(m.get()), zb(base.get()), ze(e.get()), want;
                mpz_powm(want, zb, ze, zm);
                mpint_ptr r(mp_modpow(base.get(), e.get(), m.get()));
                ASSERT_TRUE(equals(r.get(), want))
                    << k.name << ", " << n << " words, case " << kind << ": got "
                    << hex_of(r.get()) << " want " << want.hex();
            }
        }
    }
}

// 2^e, the Diffie-Hellman generator's power by doublings.
TEST_F(Monty52, PowerOfTwoMatchesGmp) {
    for (const auto &k : kKernels) {
        if (!usable(k))
            continue;
        mp52::set_kernel_for_testing(k.kernel);
        Rng rng(55);
        for (size_t n = 1; n <= mp52::MAX_WORDS; n += 2 * kStep) {
            auto m = modulus(rng, n, rng.chance(2));
            mpint_ptr e(random_mp(rng, 1 + rng.below(n < 8 ? n : 8)));
            if (rng.chance(3))
                for (size_t i = 0; i < e->nw; i++)
                    e->w[i] = ~BignumInt(0);
            Z zm(m.get()), ze(e.get()), two(2), want;
            mpz_powm(want, two, ze, zm);
            mpint_ptr r(mp_modpow_2(e.get(), m.get()));
            ASSERT_TRUE(equals(r.get(), want)) << k.name << ", " << n << " words";
        }
    }
}

// Interleaved pairs, including pairs that cannot interleave (different
// limb counts or exponent capacities) and so run one after the other.
TEST_F(Monty52, PairMatchesGmp) {
    for (const auto &k : kKernels) {
        if (!usable(k))
            continue;
        mp52::set_kernel_for_testing(k.kernel);
        Rng rng(53);
        for (size_t n = 1; n <= 70; n += kStep) {
            for (size_t n1 : {n, n + 1}) {
                auto m0 = modulus(rng, n, true), m1 = modulus(rng, n1, rng.chance(2));
                monty_ptr mc0(monty_new(m0.get())), mc1(monty_new(m1.get()));
                mpint_ptr x0(random_mp(rng, n)), x1(random_mp(rng, n1));
                mpint_ptr b0(monty_import(mc0.get(), x0.get())),
                    b1(monty_import(mc1.get(), x1.get()));
                size_t en = 1 + rng.below(17);
                mpint_ptr e0(random_mp(rng, en)), e1(random_mp(rng, rng.chance(4) ? en + 1 : en));
                mpint *o0, *o1;
                monty_pow_pair(mc0.get(), b0.get(), e0.get(), mc1.get(), b1.get(), e1.get(), &o0,
                               &o1);
                mpint_ptr r0(monty_export(mc0.get(), o0)), r1(monty_export(mc1.get(), o1));
                mp_free(o0);
                mp_free(o1);
                Z want0, want1, zx0(x0.get()), zx1(x1.get()), ze0(e0.get()), ze1(e1.get()),
                    zm0(m0.get()), zm1(m1.get());
                mpz_powm(want0, zx0, ze0, zm0);
                mpz_powm(want1, zx1, ze1, zm1);
                ASSERT_TRUE(equals(r0.get(), want0)) << k.name << ", " << n << "/" << n1;
                ASSERT_TRUE(equals(r1.get(), want1)) << k.name << ", " << n << "/" << n1;
            }
        }
    }
}

// The accelerated kernel and its portable twin give the same Montgomery
// form result word for word (as monty_pow hands it to its callers, below
// the modulus).
TEST_F(Monty52, IfmaMatchesPortableTwin) {
    if (!mp52::ifma_available())
        GTEST_SKIP() << "no AVX-512 IFMA on this processor";
    Rng rng(54);
    for (size_t n = 1; n <= mp52::MAX_WORDS; n += 3 * kStep) {
        auto m = modulus(rng, n, rng.chance(2));
        monty_ptr mc(monty_new(m.get()));
        mpint_ptr x(random_mp(rng, n)), e(random_mp(rng, 2));
        mpint_ptr b(monty_import(mc.get(), x.get()));
        mp52::set_kernel_for_testing(mp52::Kernel::Ifma);
        mpint_ptr fast(monty_pow(mc.get(), b.get(), e.get()));
        mp52::set_kernel_for_testing(mp52::Kernel::Portable);
        mpint_ptr twin(monty_pow(mc.get(), b.get(), e.get()));
        ASSERT_TRUE(mp_cmp_eq(fast.get(), twin.get())) << n << " words";
        ASSERT_FALSE(mp_cmp_hs(fast.get(), m.get())) << n << " words";
    }
}

} // namespace
