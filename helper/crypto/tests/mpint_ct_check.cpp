// Constant-time check, run under valgrind's memcheck: every secret input is
// marked undefined, so any branch or memory index that depends on it is
// reported as a use of uninitialised data and fails the run. Results are
// not checked here (the other tests do that); only the absence of reports.
//
// With the argument "--self-test" it branches on a secret on purpose, to
// show that the check does catch a leak.
#include <cstdio>
#include <cstring>

#include "crypto/ct.h"
#include "crypto/monty52.h"
#include "crypto/mpint.h"
#include "runtime/memory.h"

namespace {

uint64_t seed = 0x243F6A8885A308D3ULL;
uint64_t next_word() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

// A random number of nw words, marked secret.
mpint_ptr secret(size_t nw, bool odd = false) {
    mpint_ptr x(mp_make_sized(nw));
    for (size_t i = 0; i < nw; i++)
        x->w[i] = next_word();
    if (odd)
        x->w[0] |= 1;
    ct_poison(x->w, nw * sizeof(BignumInt));
    return x;
}

void secret_random_read(void *buf, size_t len) {
    unsigned char *p = static_cast<unsigned char *>(buf);
    for (size_t i = 0; i < len; i++)
        p[i] = (unsigned char)next_word();
    ct_poison(buf, len);
}

void check_value_type() {
    for (size_t nw : {1, 3, 25}) {
        auto a = secret(nw), b = secret(nw + 1), r = secret(nw);
        mpint_ptr big(mp_make_sized(2 * nw + 1));
        mp_add_into(r.get(), a.get(), b.get());
        mp_sub_into(r.get(), a.get(), b.get());
        mp_mul_into(big.get(), a.get(), b.get());
        mp_mul_into(r.get(), a.get(), b.get()); // truncated Karatsuba
        mp_add_integer_into(r.get(), a.get(), 77);
        mp_sub_integer_into(r.get(), a.get(), 77);
        mp_and_into(r.get(), a.get(), b.get());
        mp_xor_into(r.get(), a.get(), b.get());
        unsigned flag = mp_cmp_hs(a.get(), b.get());
        flag ^= mp_cmp_eq(a.get(), b.get()) ^ mp_hs_integer(a.get(), 5) ^ mp_eq_integer(a.get(), 5);
        mp_cond_add_into(r.get(), a.get(), b.get(), flag);
        mp_cond_sub_into(r.get(), a.get(), b.get(), flag);
        mp_select_into(r.get(), a.get(), b.get(), flag);
        auto c = secret(nw);
        mp_cond_swap(a.get(), c.get(), flag);
        mp_cond_clear(c.get(), flag);
        mp_min_into(r.get(), a.get(), b.get());
        mp_max_into(r.get(), a.get(), b.get());
        // Secret shift amounts, of any size.
        size_t amount = mp_get_nbits(a.get()) + size_t(next_word() % 300);
        ct_poison(&amount, sizeof(amount));
        mp_rshift_safe_into(r.get(), b.get(), amount);
        mp_lshift_safe_into(r.get(), b.get(), amount);
        mp_lshift_fixed_into(r.get(), a.get(), 67);
        mp_rshift_fixed_into(r.get(), a.get(), 67);
        mp_reduce_mod_2to(r.get(), 70);
        (void)mp_get_byte(a.get(), 3);
        (void)mp_get_bit(a.get(), 3);
        mp_set_bit(r.get(), 5, flag);
        // Text: every digit is generated whatever the value.
        sfree_ptr<char> dec(mp_get_decimal(a.get())), hex(mp_get_hex(a.get()));
        mpint_ptr from(mp_from_bytes_be(make_ptrlen(a->w, nw * 8)));
    }
}

void check_number_theory() {
    auto n = secret(5), d = secret(3), q = secret(5), r = secret(3);
    mp_divmod_into(n.get(), d.get(), q.get(), r.get());
    auto x = secret(3), y = secret(4);
    mpint_ptr(mp_modmul(x.get(), y.get(), d.get()));
    mpint_ptr(mp_modadd(x.get(), y.get(), d.get()));
    mpint_ptr(mp_modsub(x.get(), y.get(), d.get()));
    (void)mp_mod_known_integer(n.get(), 65521);

    auto a = secret(2), m = secret(2, true);
    mpint_ptr g(mp_make_sized(2)), ac(mp_make_sized(2)), bc(mp_make_sized(2));
    mp_bezout_into(ac.get(), bc.get(), g.get(), a.get(), m.get());
    mp_gcd_into(a.get(), x.get(), g.get(), ac.get(), bc.get());
    (void)mp_coprime(a.get(), m.get());
    mpint_ptr(mp_invert(a.get(), m.get()));
    mpint_ptr(mp_invert_mod_2to(m.get(), 200));

    auto y3 = secret(2);
    mpint_ptr rem(mp_make_sized(3));
    mpint_ptr(mp_nthroot(y3.get(), 3, rem.get()));

    mpint_ptr(mp_random_bits_fn(130, secret_random_read));
    mpint_ptr(mp_random_upto_fn(m.get(), secret_random_read));
}

void check_montgomery() {
    // A secret modulus, as for RSA's primes.
    auto m = secret(4, true), base = secret(6), e = secret(4);
    mpint_ptr(mp_modpow(base.get(), e.get(), m.get()));

    // Each kernel of the power and of the power of two (valgrind cannot run AVX-512, so the
    // radix-2^52 power runs on its portable twin, the same steps lane for
    // lane), alone and as an interleaved pair, at sizes with full and with
    // partly filled top vectors.
    for (mp52::Kernel k : {mp52::Kernel::Radix64, mp52::Kernel::Portable}) {
        mp52::set_kernel_for_testing(k);
        for (size_t nw : {4, 16, 13}) {
            auto pm = secret(nw, true), pb = secret(nw), pe = secret(nw);
            auto qm = secret(nw, true), qb = secret(nw), qe = secret(nw);
            mpint_ptr(mp_modpow(pb.get(), pe.get(), pm.get()));
            mpint_ptr(mp_modpow_2(pe.get(), pm.get()));
            monty_ptr pc(monty_new(pm.get())), qc(monty_new(qm.get()));
            mp_reduce_mod_2to(pb.get(), 64 * nw - 2);
            mp_reduce_mod_2to(qb.get(), 64 * nw - 2);
            mpint_ptr px(monty_import(pc.get(), pb.get())), qx(monty_import(qc.get(), qb.get()));
            mpint *o0, *o1;
            monty_pow_pair(pc.get(), px.get(), pe.get(), qc.get(), qx.get(), qe.get(), &o0, &o1);
            mp_free(o0);
            mp_free(o1);
        }
    }
    mp52::set_kernel_for_testing(mp52::Kernel::Auto);

    monty_ptr mc(monty_new(m.get()));
    mpint_ptr xm(monty_import(mc.get(), base.get()));
    mpint_ptr ym(monty_import(mc.get(), e.get()));
    mpint_ptr(monty_mul(mc.get(), xm.get(), ym.get()));
    mpint_ptr(monty_add(mc.get(), xm.get(), ym.get()));
    mpint_ptr(monty_sub(mc.get(), xm.get(), ym.get()));
    mpint_ptr(monty_invert(mc.get(), xm.get()));
    mpint_ptr(monty_export(mc.get(), xm.get()));

    // Square roots modulo a public prime (2^127 - 1 has s = 1; 2^64 - 2^32 + 1
    // has s = 32, so every Tonelli-Shanks round runs), of secret values.
    struct {
        const char *p, *nonsquare;
    } primes[] = {{"7fffffffffffffffffffffffffffffff", "7"}, {"ffffffff00000001", "7"}};
    for (const auto &pr : primes) {
        mpint_ptr p(mp_from_hex(pr.p)), z(mp_from_hex(pr.nonsquare));
        ModsqrtContext *sc = modsqrt_new(p.get(), z.get());
        auto x = secret(p->nw);
        mp_reduce_mod_2to(x.get(), 60);
        unsigned ok;
        mpint_ptr(mp_modsqrt(sc, x.get(), &ok));
        modsqrt_free(sc);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && !strcmp(argv[1], "--self-test")) {
        auto a = secret(1);
        // Deliberately leaky: memcheck must report this branch.
        if (a->w[0] & 1)
            puts("odd");
        return 0;
    }
    check_value_type();
    check_number_theory();
    check_montgomery();
    puts("constant-time check done");
    return 0;
}
