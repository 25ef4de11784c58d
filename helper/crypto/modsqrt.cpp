// Square roots modulo an odd prime by a constant-time Tonelli-Shanks: every
// round runs whatever the input, and the choices are masked selections.
#include <memory>

#include "crypto/ct.h"
#include "crypto/mpint.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

struct ModsqrtContext {
    mpint_ptr p;
    monty_ptr mc;
    size_t e = 0;    // 2^e exactly divides p - 1
    mpint_ptr k;     // (p - 1) / 2^e, odd
    mpint_ptr km1o2; // (k - 1) / 2
    mpint_ptr z;     // the non-residue, in Montgomery form
    mpint_ptr zk;    // z^k in Montgomery form, made on first use
};

ModsqrtContext *modsqrt_new(const mpint *p, const mpint *any_nonsquare_mod_p) {
    auto sc = std::make_unique<ModsqrtContext>();
    sc->p.reset(mp_copy(p));
    sc->mc.reset(monty_new(sc->p.get()));
    sc->z.reset(monty_import(sc->mc.get(), any_nonsquare_mod_p));
    // p is public, so this scan may branch on it.
    sc->e = 1;
    while (sc->e < mp_max_bits(p) && !mp_get_bit(p, sc->e))
        sc->e++;
    sc->k.reset(mp_rshift_fixed(p, sc->e));
    sc->km1o2.reset(mp_rshift_fixed(sc->k.get(), 1));
    return sc.release();
}

// The numbers free themselves.
void modsqrt_free(ModsqrtContext *sc) { delete sc; }

mpint *monty_modsqrt(ModsqrtContext *sc, const mpint *x, unsigned *success) {
    MontyContext *mc = sc->mc.get();
    if (!sc->zk)
        sc->zk.reset(monty_pow(mc, sc->z.get(), sc->k.get()));

    // toret = x^((k+1)/2) and t = x^k, so that toret² = x·t throughout.
    mpint *toret = monty_pow(mc, x, sc->km1o2.get());
    mpint_ptr tp(mp_copy(toret));
    mpint *t = tp.get();
    monty_mul_into(mc, toret, toret, x);
    monty_mul_into(mc, t, t, toret);
    mpint_ptr cp(mp_copy(sc->zk.get()));
    mpint *c = cp.get();

    mpint_ptr powerp(mp_copy(t)), prodp(mp_copy(t));
    mpint *power = powerp.get(), *prod = prodp.get();
    for (size_t i = 0; i < sc->e; i++) {
        // e_ok: t^(2^(e-1-i)) is 1, i.e. t already has small enough order.
        mp_copy_into(power, t);
        for (size_t j = 0; j + 1 + i < sc->e; j++)
            monty_mul_into(mc, power, power, power);
        unsigned e_ok = mp_cmp_eq(power, monty_identity(mc));

        if (i == 0) {
            // Euler's criterion: x is a square, or zero.
            *success = e_ok | mp_eq_integer(x, 0);
        } else {
            monty_mul_into(mc, prod, toret, c);
            mp_select_into(toret, prod, toret, e_ok);
            monty_mul_into(mc, c, c, c);
            monty_mul_into(mc, prod, t, c);
            mp_select_into(t, prod, t, e_ok);
        }
    }
    return toret;
}

mpint *mp_modsqrt(ModsqrtContext *sc, const mpint *x, unsigned *success) {
    mpint_ptr mx(monty_import(sc->mc.get(), x));
    mpint_ptr mroot(monty_modsqrt(sc, mx.get(), success));
    mpint *root = mp_make_sized(sc->p->nw);
    monty_export_into(sc->mc.get(), root, mroot.get());
    return root;
}
