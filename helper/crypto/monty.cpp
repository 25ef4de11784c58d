// Montgomery arithmetic modulo one odd modulus, and the constant-time
// modular power on top of it.
//
// Numbers in Montgomery form are rw-word mpints holding x·R mod m with
// R = 2^(64·rw). Multiplication reduces word by word (REDC) in the context's
// scratch, so the hot loops of a power allocate nothing.
#include "crypto/ct.h"
#include "crypto/mpint.h"
#include "crypto/mpint_kernels.h"
#include "crypto/monty52.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

struct MontyContext {
    mpint_ptr m;
    size_t rbits;
    size_t rw;
    size_t pw; // product size, 2·rw + 1
    mpint_ptr minus_minv_mod_r;
    mpint_ptr powers_of_r_mod_m[3]; // R, R², R³ mod m; the last two made on first use
    mpint_ptr scratch;              // 11·rw + 1 words
    mp52::ContextPtr pow52;         // the radix-2^52 power's constants, made on first use
};

// Scratch layout: the product area, an rw-word result, then the
// multiplication kernels' own scratch.
static BignumInt *monty_product_area(MontyContext *mc) { return mc->scratch->w; }
static BignumInt *monty_result_area(MontyContext *mc) { return mc->scratch->w + mc->pw; }
static BignumInt *monty_mul_scratch(MontyContext *mc, size_t *len) {
    size_t used = mc->pw + mc->rw;
    *len = mc->scratch->nw - used;
    return mc->scratch->w + used;
}

// out (rw words) = t·R^-1 mod m for t below m·R, held in the product area.
// out must not overlap t.
static void monty_reduce(MontyContext *mc, BignumInt *out, BignumInt *t) {
    const size_t rw = mc->rw;
    size_t sn;
    BignumInt *q = monty_mul_scratch(mc, &sn);
    mpk::mont_redc(out, t, mc->pw, mc->m->w, mc->minus_minv_mod_r->w[0], rw, q);
    smemclr(q, rw * sizeof(BignumInt));
}

// out (rw words) = x·y·R^-1 mod m; out may be x or y.
static void monty_mul_words(MontyContext *mc, BignumInt *out, const BignumInt *x, size_t xn,
                            const BignumInt *y, size_t yn) {
    const size_t rw = mc->rw;
    BignumInt *t = monty_product_area(mc);
    size_t sn;
    BignumInt *s = monty_mul_scratch(mc, &sn);
    if (xn == rw && yn == rw && !(x == y && rw >= mpk::KARATSUBA_THRESHOLD) &&
        rw < 2 * mpk::KARATSUBA_THRESHOLD) {
        // Small enough that the fused columns beat a separate product.
        mpk::mont_mul(out, x, y, mc->m->w, mc->minus_minv_mod_r->w[0], rw, s);
        smemclr(s, rw * sizeof(BignumInt));
        return;
    }
    if (x == y && xn == rw && yn == rw)
        mpk::sqr_core(t, x, rw, s, sn);
    else
        mpk::mul_core(t, 2 * rw, x, xn, y, yn, s, sn);
    t[2 * rw] = 0;
    monty_reduce(mc, out, t);
    smemclr(t, mc->pw * sizeof(BignumInt));
}

MontyContext *monty_new(const mpint *m) {
    MontyContext *mc = new MontyContext();
    mc->rw = m->nw;
    mc->rbits = BIGNUM_INT_BITS * mc->rw;
    mc->pw = 2 * mc->rw + 1;
    mc->m.reset(mp_copy(m));

    // Asserts that m is odd.
    mpint_ptr minv(mp_invert_mod_2to(m, mc->rbits));
    mc->minus_minv_mod_r.reset(mp_make_sized(mc->rw));
    mp_sub_into(mc->minus_minv_mod_r.get(), mc->minus_minv_mod_r.get(), minv.get());

    mpint_ptr r(mp_power_2(mc->rbits));
    mpint_ptr *pr = mc->powers_of_r_mod_m;
    pr[0].reset(mp_mod(r.get(), m));

    mc->scratch.reset(mp_make_sized(11 * mc->rw + 1));
    return mc;
}

void monty_free(MontyContext *mc) { delete mc; }

const mpint *monty_modulus(MontyContext *mc) { return mc->m.get(); }
const mpint *monty_identity(MontyContext *mc) { return mc->powers_of_r_mod_m[0].get(); }

void monty_import_into(MontyContext *mc, mpint *r, const mpint *x) {
    mpint_ptr imported(mp_modmul(x, mc->powers_of_r_mod_m[0].get(), mc->m.get()));
    mp_copy_into(r, imported.get());
}

mpint *monty_import(MontyContext *mc, const mpint *x) {
    mpint *r = mp_make_sized(mc->rw);
    monty_import_into(mc, r, x);
    return r;
}

void monty_export_into(MontyContext *mc, mpint *r, const mpint *x) {
    vn_assert(x->nw <= 2 * mc->rw);
    BignumInt *t = monty_product_area(mc), *out = monty_result_area(mc);
    for (size_t i = 0; i < mc->pw; i++)
        t[i] = mpk::word(x->w, x->nw, i);
    monty_reduce(mc, out, t);
    for (size_t i = 0; i < r->nw; i++)
        r->w[i] = mpk::word(out, mc->rw, i);
    smemclr(mc->scratch->w, (mc->pw + mc->rw) * sizeof(BignumInt));
}

mpint *monty_export(MontyContext *mc, const mpint *x) {
    mpint *r = mp_make_sized(mc->rw);
    monty_export_into(mc, r, x);
    return r;
}

void monty_mul_into(MontyContext *mc, mpint *r, const mpint *x, const mpint *y) {
    vn_assert(x->nw <= mc->rw);
    vn_assert(y->nw <= mc->rw);
    BignumInt *out = monty_result_area(mc);
    monty_mul_words(mc, out, x->w, x->nw, y->w, y->nw);
    for (size_t i = 0; i < r->nw; i++)
        r->w[i] = mpk::word(out, mc->rw, i);
    smemclr(out, mc->rw * sizeof(BignumInt));
}

mpint *monty_mul(MontyContext *mc, const mpint *x, const mpint *y) {
    mpint *r = mp_make_sized(mc->rw);
    monty_mul_into(mc, r, x, y);
    return r;
}

mpint *monty_add(MontyContext *mc, const mpint *x, const mpint *y) {
    const size_t rw = mc->rw;
    mpint *r = mp_make_sized(rw);
    mpint_ptr reduced(mp_make_sized(rw));
    BignumInt carry = mpk::add(r->w, rw, x->w, x->nw, y->w, y->nw);
    BignumInt no_borrow = mpk::sub(reduced->w, rw, r->w, rw, mc->m->w, rw);
    mpk::select(r->w, r->w, reduced->w, rw, ct::mask_from_bit(carry | no_borrow));
    return r;
}

mpint *monty_sub(MontyContext *mc, const mpint *x, const mpint *y) {
    mpint *r = mp_make_sized(mc->rw);
    BignumInt no_borrow = mpk::sub(r->w, r->nw, x->w, x->nw, y->w, y->nw);
    mp_cond_add_into(r, r, mc->m.get(), unsigned(1 ^ no_borrow));
    return r;
}

mpint *monty_invert(MontyContext *mc, const mpint *x) {
    // The plain inverse of x·R is x^-1·R^-1; times R³ in Montgomery form
    // that becomes x^-1·R.
    mpint_ptr inv(mp_make_sized(mc->rw));
    mp_bezout_into(inv.get(), nullptr, nullptr, x, mc->m.get());
    mpint_ptr *pr = mc->powers_of_r_mod_m;
    if (!pr[2]) {
        pr[1].reset(mp_modmul(pr[0].get(), pr[0].get(), mc->m.get()));
        pr[2].reset(mp_modmul(pr[0].get(), pr[1].get(), mc->m.get()));
    }
    return monty_mul(mc, inv.get(), pr[2].get());
}

// The radix-2^52 power's constants when that power serves this modulus.
static const mp52::Context *monty_pow52(MontyContext *mc) {
    if (!mp52::chosen_for(mc->rw))
        return nullptr;
    if (!mc->pow52)
        mc->pow52 = mp52::context_new(mc->m.get(), mc->minus_minv_mod_r->w[0],
                                      mc->powers_of_r_mod_m[0].get());
    return mc->pow52.get();
}

// Fixed windows of this many exponent bits: the table has 2^WINDOW entries.
static constexpr unsigned MONTY_POW_WINDOW = 5;

mpint *monty_pow(MontyContext *mc, const mpint *base, const mpint *exponent) {
    const size_t rw = mc->rw;
    constexpr size_t entries = size_t(1) << MONTY_POW_WINDOW;
    vn_assert(base->nw <= rw);

    if (const mp52::Context *c52 = monty_pow52(mc)) {
        mpint *result = mp_make_sized(rw);
        mp52::pow(c52, result->w, base, exponent);
        return result;
    }

    mpint_ptr tablep(mp_make_sized(entries * rw));
    mpint *table = tablep.get();
    mp_copy_into(table, mc->powers_of_r_mod_m[0].get()); // entry 0: the identity
    for (size_t i = 1; i < entries; i++)
        monty_mul_words(mc, table->w + i * rw, table->w + (i - 1) * rw, rw, base->w, base->nw);

    mpint *result = mp_make_sized(rw);
    mpint_ptr entryp(mp_make_sized(rw));
    mpint *entry = entryp.get();
    // Every bit of the capacity is read, never just the value's length.
    size_t ebits = BIGNUM_INT_BITS * exponent->nw;
    bool first = true;
    for (size_t start = (ebits - 1) / MONTY_POW_WINDOW * MONTY_POW_WINDOW;;
         start -= MONTY_POW_WINDOW) {
        BignumInt index = 0;
        for (unsigned b = 0; b < MONTY_POW_WINDOW; b++)
            index |= BignumInt(mp_get_bit(exponent, start + b)) << b;

        // Fetch the entry by scanning the whole table.
        for (size_t j = 0; j < rw; j++)
            entry->w[j] = 0;
        for (size_t i = 0; i < entries; i++) {
            BignumInt mask = ct::mask_zero(i ^ index);
            const BignumInt *e = table->w + i * rw;
            for (size_t j = 0; j < rw; j++)
                entry->w[j] |= e[j] & mask;
        }

        if (first)
            mp_copy_into(result, entry);
        else
            monty_mul_words(mc, result->w, result->w, rw, entry->w, rw);
        first = false;

        if (start == 0)
            break;
        for (unsigned k = 0; k < MONTY_POW_WINDOW; k++)
            monty_mul_words(mc, result->w, result->w, rw, result->w, rw);
    }

    return result;
}

void monty_pow_pair(MontyContext *mc0, const mpint *base0, const mpint *exponent0,
                    MontyContext *mc1, const mpint *base1, const mpint *exponent1, mpint **out0,
                    mpint **out1) {
    const mp52::Context *c0 = monty_pow52(mc0), *c1 = monty_pow52(mc1);
    if (c0 && c1 && mp52::pair_fits(c0, c1, exponent0, exponent1)) {
        vn_assert(base0->nw <= mc0->rw && base1->nw <= mc1->rw);
        *out0 = mp_make_sized(mc0->rw);
        *out1 = mp_make_sized(mc1->rw);
        mp52::pow_pair(c0, (*out0)->w, base0, exponent0, c1, (*out1)->w, base1, exponent1);
        return;
    }
    *out0 = monty_pow(mc0, base0, exponent0);
    *out1 = monty_pow(mc1, base1, exponent1);
}

mpint *mp_modpow_2(const mpint *exponent, const mpint *modulus) {
    vn_assert(modulus->nw > 0);
    vn_assert_msg(ct::declassify(modulus->w[0] & 1), "modulus->w[0] & 1");
    monty_ptr mc(monty_new(modulus));
    const mp52::Context *c52 = monty_pow52(mc.get());
    if (!c52) {
        mpint_ptr two(mp_from_integer(2));
        return mp_modpow(two.get(), exponent, modulus);
    }
    mpint_ptr m_out(mp_make_sized(mc->rw));
    mp52::pow_2(c52, m_out->w, exponent);
    mpint *out = mp_make_sized(modulus->nw);
    monty_export_into(mc.get(), out, m_out.get());
    return out;
}

mpint *mp_modpow(const mpint *base, const mpint *exponent, const mpint *modulus) {
    vn_assert(modulus->nw > 0);
    vn_assert_msg(ct::declassify(modulus->w[0] & 1), "modulus->w[0] & 1");

    monty_ptr mc(monty_new(modulus));
    mpint_ptr m_base(monty_import(mc.get(), base));
    mpint_ptr m_out(monty_pow(mc.get(), m_base.get(), exponent));
    mpint *out = mp_make_sized(modulus->nw);
    monty_export_into(mc.get(), out, m_out.get());
    return out;
}
