// RSA key record, key check, the private and public operations, and the
// SSH-1 forms, encryption and fingerprint.
#include "crypto/rsa.h"

#include "crypto/ct.h"
#include "crypto/hash.h"
#include "crypto/key_components.h"
#include "crypto/mpint.h"
#include "crypto/random_pool.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// A Montgomery context with R^2 and R^3 mod m at hand, so that moving a
// number into Montgomery form, or reducing one of up to twice the modulus
// size, costs a Montgomery multiplication instead of a long division.
struct rsa_monty {
    std::unique_ptr<MontyContext, free_with<monty_free>> mc;
    mpint_ptr r2, r3;
};

struct rsa_key_cache {
    rsa_monty mont_n;         // public operation
    mpint_ptr dp, dq;         // d mod (p-1), d mod (q-1)
    rsa_monty mont_p, mont_q; // private operation
    mpint_ptr iqmp_monty;     // q^-1 mod p, in Montgomery form mod p
};

static void rsa_monty_init(rsa_monty *rm, const mpint *m) {
    rm->mc.reset(monty_new(m));
    rm->r2.reset(monty_import(rm->mc.get(), monty_identity(rm->mc.get())));
    rm->r3.reset(monty_import(rm->mc.get(), rm->r2.get()));
}

// x*R^k mod m for any x: k = 0 reduces, k = 1 gives the Montgomery form.
static mpint *rsa_monty_reduce(rsa_monty *rm, const mpint *x, int k) {
    const mpint *m = monty_modulus(rm->mc.get());
    mpint_ptr reduced;
    if (x->nw > 2 * m->nw) { // only from outside input longer than any key
        reduced.reset(mp_mod(x, m));
        x = reduced.get();
    }
    mpint_ptr t(monty_export(rm->mc.get(), x)); // x / R
    return monty_mul(rm->mc.get(), t.get(), k ? rm->r3.get() : rm->r2.get());
}

rsa_key *rsa_key_new() { return new rsa_key(); }

void rsa_key_free(rsa_key *key) { delete key; }

static void rsa_drop_private_cache(rsa_key_cache *c) {
    c->dp.reset();
    c->dq.reset();
    c->iqmp_monty.reset();
    c->mont_p = rsa_monty{};
    c->mont_q = rsa_monty{};
}

void rsa_key_cache_deleter::operator()(rsa_key_cache *c) const { delete c; }

void rsa_drop_cache(rsa_key *key) { key->cache.reset(); }

static rsa_key_cache *rsa_cache(rsa_key *key) {
    if (!key->cache)
        key->cache.reset(new rsa_key_cache{});
    return key->cache.get();
}

void freersapriv(rsa_key *key) {
    if (key->cache)
        rsa_drop_private_cache(key->cache.get());
    key->private_exponent.reset();
    key->p.reset();
    key->q.reset();
    key->inverse_q_mod_p.reset();
}

void freersakey(rsa_key *key) {
    freersapriv(key);
    rsa_drop_cache(key);
    key->modulus.reset();
    key->exponent.reset();
    key->comment.reset();
}

void duprsakey(rsa_key *dst, const rsa_key *src) {
    auto dup = [](const mpint_ptr &x) { return mpint_ptr(x ? mp_copy(x.get()) : nullptr); };
    dst->vt = src->vt;
    dst->bits = src->bits;
    dst->bytes = src->bytes;
    dst->modulus = dup(src->modulus);
    dst->exponent = dup(src->exponent);
    dst->private_exponent = dup(src->private_exponent);
    dst->p = dup(src->p);
    dst->q = dup(src->q);
    dst->inverse_q_mod_p = dup(src->inverse_q_mod_p);
    dst->comment.reset(src->comment ? dupstr(src->comment.get()) : nullptr);
    dst->cache = nullptr;
}

bool rsa_public_numbers_ok(const mpint *n, const mpint *e) {
    // These are public values, so plain branches are fine. An even modulus
    // would stop the Montgomery arithmetic, so it never gets that far.
    if (!n || !e)
        return false;
    if (!(mp_get_bit(n, 0) && mp_hs_integer(n, 3)))
        return false;
    if (mp_get_nbits(n) > RSA_MAX_MODULUS_BITS)
        return false;
    return mp_hs_integer(e, 3) && !mp_cmp_hs(e, n);
}

// p and q usable as Montgomery moduli. Their parity is only a validity
// fact about the key (always true for a real one), so it may steer control.
static bool rsa_primes_usable(const rsa_key *key) {
    return key->p && key->q && key->private_exponent && key->inverse_q_mod_p &&
           ct::declassify(mp_get_bit(key->p.get(), 0) & mp_get_bit(key->q.get(), 0) &
                          mp_hs_integer(key->p.get(), 3) & mp_hs_integer(key->q.get(), 3));
}

mpint *rsa_pubkey_op(mpint *input, rsa_key *key) {
    vn_assert(rsa_public_numbers_ok(key->modulus.get(), key->exponent.get()));
    rsa_key_cache *c = rsa_cache(key);
    if (!c->mont_n.mc)
        rsa_monty_init(&c->mont_n, key->modulus.get());
    rsa_monty *rm = &c->mont_n;

    // The exponent is public, so plain square-and-multiply over its actual
    // bits: 17 multiplications for 65537, where the fixed-window power
    // would spend over a hundred on a whole word of exponent.
    mpint_ptr base(rsa_monty_reduce(rm, input, 1));
    mpint_ptr acc(mp_copy(base.get()));
    for (size_t i = mp_get_nbits(key->exponent.get()) - 1; i-- > 0;) {
        monty_mul_into(rm->mc.get(), acc.get(), acc.get(), acc.get());
        if (mp_get_bit(key->exponent.get(), i))
            monty_mul_into(rm->mc.get(), acc.get(), acc.get(), base.get());
    }
    return monty_export(rm->mc.get(), acc.get());
}

mpint *rsa_privkey_op(mpint *input, rsa_key *key) {
    // A key that never passed rsa_verify may hold numbers that the
    // arithmetic cannot take; it yields zero rather than stopping.
    if (!key->modulus || !rsa_primes_usable(key))
        return mp_new(key->modulus ? mp_max_bits(key->modulus.get()) : 1);

    rsa_key_cache *c = rsa_cache(key);
    if (!c->mont_p.mc) {
        mpint_ptr pm1(mp_copy(key->p.get())), qm1(mp_copy(key->q.get()));
        mp_sub_integer_into(pm1.get(), pm1.get(), 1);
        mp_sub_integer_into(qm1.get(), qm1.get(), 1);
        c->dp.reset(mp_mod(key->private_exponent.get(), pm1.get()));
        c->dq.reset(mp_mod(key->private_exponent.get(), qm1.get()));
        rsa_monty_init(&c->mont_p, key->p.get());
        rsa_monty_init(&c->mont_q, key->q.get());
        c->iqmp_monty.reset(rsa_monty_reduce(&c->mont_p, key->inverse_q_mod_p.get(), 1));
    }

    // Both halves' powers at once: their products interleave.
    mpint_ptr bp(rsa_monty_reduce(&c->mont_p, input, 1)), bq(rsa_monty_reduce(&c->mont_q, input, 1));
    mpint *mp_out, *mq_out;
    monty_pow_pair(c->mont_p.mc.get(), bp.get(), c->dp.get(), c->mont_q.mc.get(), bq.get(),
                   c->dq.get(), &mp_out, &mq_out);
    mpint_ptr mp_held(mp_out), mq_held(mq_out);
    mpint_ptr cp(monty_export(c->mont_p.mc.get(), mp_out));
    mpint_ptr cq(monty_export(c->mont_q.mc.get(), mq_out));

    // Garner's recombination: m = cq + q * ((cp - cq) * q^-1 mod p).
    mpint_ptr cq_mod_p(rsa_monty_reduce(&c->mont_p, cq.get(), 0));
    mpint_ptr t(mp_make_sized(key->p->nw));
    unsigned borrow = 1 ^ mp_cmp_hs(cp.get(), cq_mod_p.get());
    mp_sub_into(t.get(), cp.get(), cq_mod_p.get());
    mp_cond_add_into(t.get(), t.get(), key->p.get(), borrow); // wraps back into [0, p)
    mpint_ptr h(monty_mul(c->mont_p.mc.get(), t.get(), c->iqmp_monty.get()));
    mpint_ptr hq(mp_mul(h.get(), key->q.get()));
    mpint *out = mp_make_sized(key->modulus->nw);
    mp_add_into(out, hq.get(), cq.get());
    return out;
}

bool rsa_verify(rsa_key *key) {
    rsa_drop_cache(key);
    if (!key->p || !key->q || !key->modulus || !key->exponent || !key->private_exponent)
        return false;
    // Even or tiny primes cannot be Montgomery moduli, and p = q cannot be
    // a real key; neither is secret information worth hiding.
    if (!ct::declassify(mp_hs_integer(key->p.get(), 3) & mp_hs_integer(key->q.get(), 3) &
                        mp_get_bit(key->p.get(), 0) & mp_get_bit(key->q.get(), 0)))
        return false;
    if (ct::declassify(mp_cmp_eq(key->p.get(), key->q.get())))
        return false;

    unsigned ok = 1;
    mpint_ptr n(mp_mul(key->p.get(), key->q.get()));
    ok &= mp_cmp_eq(n.get(), key->modulus.get());

    mpint_ptr ed(mp_mul(key->exponent.get(), key->private_exponent.get()));
    for (mpint *prime : {key->p.get(), key->q.get()}) {
        mpint_ptr pm1(mp_copy(prime));
        mp_sub_integer_into(pm1.get(), pm1.get(), 1);
        mpint_ptr r(mp_mod(ed.get(), pm1.get()));
        ok &= mp_eq_integer(r.get(), 1);
    }

    // Canonical form: p > q, and the inverse recomputed to match.
    mpint_ptr pmax(mp_max(key->p.get(), key->q.get()));
    mpint_ptr qmin(mp_min(key->p.get(), key->q.get()));
    key->p = std::move(pmax);
    key->q = std::move(qmin);
    key->inverse_q_mod_p.reset(mp_invert(key->q.get(), key->p.get()));

    return ct::declassify(ok);
}

// --- SSH-1 forms ------------------------------------------------------------

void BinarySource_get_rsa_ssh1_pub(BinarySource *src, rsa_key *key, RsaSsh1Order order) {
    unsigned long bits = get_uint32(src);
    mpint_ptr first(get_mp_ssh1(src));
    mpint_ptr second(get_mp_ssh1(src));
    mpint_ptr &e = order == RSA_SSH1_EXPONENT_FIRST ? first : second;
    mpint_ptr &n = order == RSA_SSH1_EXPONENT_FIRST ? second : first;
    if (!get_err(src) && !rsa_public_numbers_ok(n.get(), e.get()))
        src->err = BSE_INVALID;
    if (key) {
        key->bits = int32_t(bits);
        key->bytes = int32_t((mp_get_nbits(n.get()) + 7) / 8);
        key->modulus = std::move(n);
        key->exponent = std::move(e);
        rsa_drop_cache(key);
    }
}

void BinarySource_get_rsa_ssh1_priv(BinarySource *src, rsa_key *key) {
    key->private_exponent.reset(get_mp_ssh1(src));
    rsa_drop_cache(key);
}

rsa_key *BinarySource_get_rsa_ssh1_priv_agent(BinarySource *src) {
    rsa_key *key = rsa_key_new();
    key->bits = int32_t(get_uint32(src));
    key->modulus.reset(get_mp_ssh1(src));
    key->exponent.reset(get_mp_ssh1(src));
    key->private_exponent.reset(get_mp_ssh1(src));
    key->inverse_q_mod_p.reset(get_mp_ssh1(src));
    key->q.reset(get_mp_ssh1(src));
    key->p.reset(get_mp_ssh1(src));
    key->bytes = int32_t((mp_get_nbits(key->modulus.get()) + 7) / 8);
    if (!get_err(src) && !rsa_public_numbers_ok(key->modulus.get(), key->exponent.get()))
        src->err = BSE_INVALID;
    return key;
}

void rsa_ssh1_private_blob_agent(BinarySink *bs, rsa_key *key) {
    put_uint32(bs, mp_get_nbits(key->modulus.get()));
    put_mp_ssh1(bs, key->modulus.get());
    put_mp_ssh1(bs, key->exponent.get());
    put_mp_ssh1(bs, key->private_exponent.get());
    put_mp_ssh1(bs, key->inverse_q_mod_p.get());
    put_mp_ssh1(bs, key->q.get());
    put_mp_ssh1(bs, key->p.get());
}

void rsa_ssh1_public_blob(BinarySink *bs, rsa_key *key, RsaSsh1Order order) {
    put_uint32(bs, mp_get_nbits(key->modulus.get()));
    if (order == RSA_SSH1_EXPONENT_FIRST) {
        put_mp_ssh1(bs, key->exponent.get());
        put_mp_ssh1(bs, key->modulus.get());
    } else {
        put_mp_ssh1(bs, key->modulus.get());
        put_mp_ssh1(bs, key->exponent.get());
    }
}

ptrdiff_t rsa_ssh1_public_blob_len(ptrlen data) {
    BinarySource src(data);
    get_uint32(&src);
    mpint_ptr first(get_mp_ssh1(&src)), second(get_mp_ssh1(&src)); // only their lengths
    if (get_err(&src))
        return -1;
    return ptrdiff_t(src.pos);
}

bool rsa_ssh1_encrypt(unsigned char *data, int length, rsa_key *key) {
    if (length < 0 || key->bytes < length + 4)
        return false;
    if (!rsa_public_numbers_ok(key->modulus.get(), key->exponent.get()))
        return false;
    const size_t k = size_t(key->bytes), len = size_t(length);

    memmove(data + k - len, data, len);
    data[0] = 0;
    data[1] = 2;
    data[k - len - 1] = 0;

    // Nonzero padding bytes, uniform over 1..255, drawn as base-255 digits
    // of one random fraction so that no byte is ever rejected and redrawn.
    const size_t b = 8 * (k - len);
    {
        // mp_resize takes the draw over.
        mpint_ptr r(mp_resize(mp_random_bits_fn(b + 104, random_read), b + 112));
        for (size_t i = 2; i < k - len - 1; i++) {
            mp_mul_integer_into(r.get(), r.get(), 255);
            unsigned byte = mp_get_byte(r.get(), (b + 104) / 8);
            vn_assert(ct::declassify(byte != 255));
            data[i] = (unsigned char)(byte + 1);
            mp_reduce_mod_2to(r.get(), b + 104);
        }
    }

    mpint_ptr m(mp_from_bytes_be(make_ptrlen(data, k)));
    mpint_ptr c(rsa_pubkey_op(m.get(), key));
    for (size_t i = 0; i < k; i++)
        data[i] = (unsigned char)mp_get_byte(c.get(), k - 1 - i);
    return true;
}

mpint *rsa_ssh1_decrypt(mpint *input, rsa_key *key) { return rsa_privkey_op(input, key); }

bool rsa_ssh1_decrypt_pkcs1(mpint *input, rsa_key *key, strbuf *outbuf) {
    size_t k = (mp_get_nbits(key->modulus.get()) + 7) / 8;
    strbuf_ptr held = strbuf_make_nm();
    strbuf *data = held.get();
    {
        mpint_ptr m(rsa_privkey_op(input, key));
        for (size_t i = k; i-- > 0;)
            put_byte(data, (unsigned char)mp_get_byte(m.get(), i));
    }

    bool ok = false;
    if (data->len >= 2 && data->u[0] == 0 && data->u[1] == 2) {
        size_t i = 2;
        while (i < data->len && data->u[i] != 0)
            i++;
        if (i < data->len) {
            put_data(outbuf, data->u + i + 1, data->len - i - 1);
            ok = true;
        }
    }
    return ok;
}

char *rsastr_fmt(rsa_key *key) {
    sfree_ptr<char> e(mp_get_hex(key->exponent.get())), n(mp_get_hex(key->modulus.get()));
    return dupprintf("0x%s,0x%s", e.get(), n.get());
}

static void put_mp_bytes(BinarySink *bs, const mpint *x) {
    for (size_t i = (mp_get_nbits(x) + 7) / 8; i-- > 0;)
        put_byte(bs, (unsigned char)mp_get_byte(x, i));
}

char *rsa_ssh1_fingerprint(rsa_key *key) {
    hash_ptr h = ssh_hash_make(&ssh_md5);
    put_mp_bytes(h.get(), key->modulus.get());
    put_mp_bytes(h.get(), key->exponent.get());
    unsigned char digest[16];
    ssh_hash_digest(h.get(), digest);

    strbuf *out = strbuf_new();
    put_fmt(out, "%zu ", mp_get_nbits(key->modulus.get()));
    for (size_t i = 0; i < sizeof(digest); i++)
        put_fmt(out, "%s%02x", i ? ":" : "", digest[i]);
    if (key->comment)
        put_fmt(out, " %s", key->comment.get());
    return strbuf_to_str(out);
}

char **rsa_ssh1_fake_all_fingerprints(rsa_key *key) {
    char **fps = snewn<char *>(SSH_N_FPTYPES);
    for (int i = 0; i < SSH_N_FPTYPES; i++)
        fps[i] = nullptr;
    fps[FINGERPRINT_MD5] = rsa_ssh1_fingerprint(key);
    return fps;
}

key_components *rsa_components(rsa_key *key) {
    key_components *kc = key_components_new();
    key_components_add_text(kc, "key_type", "RSA");
    key_components_add_mp(kc, "public_modulus", key->modulus.get());
    key_components_add_mp(kc, "public_exponent", key->exponent.get());
    if (key->private_exponent) {
        key_components_add_mp(kc, "private_exponent", key->private_exponent.get());
        key_components_add_mp(kc, "private_p", key->p.get());
        key_components_add_mp(kc, "private_q", key->q.get());
        key_components_add_mp(kc, "private_inverse_q_mod_p", key->inverse_q_mod_p.get());
    }
    return kc;
}
