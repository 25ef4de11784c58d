// DSA keys and signatures for "ssh-dss". Every parameter comes from outside
// (a server's host key, a key file), so each is checked before any modular
// arithmetic sees it: an even modulus or q = 1 must be refused, not stop or
// hang the program.
#include "crypto/dsa.h"

#include "crypto/ct.h"
#include "crypto/hash.h"
#include "crypto/key_components.h"
#include "crypto/rfc6979.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// The "ssh-dss" signature holds r and s as 20 bytes each.
static constexpr size_t DSA_Q_MAX_BITS = 160;
static constexpr size_t DSA_P_MAX_BITS = 8192;

// The 160-bit cap on q is what lets put_be20 write r and s, both below q, without losing high
// bytes; the cap on p bounds the cost of each mp_modpow.
bool dsa_params_usable(const mpint *p, const mpint *q) {
    return mp_get_bit(p, 0) && mp_get_bit(q, 0) && mp_hs_integer(q, 2) &&
           mp_get_nbits(q) <= DSA_Q_MAX_BITS && mp_get_nbits(p) <= DSA_P_MAX_BITS;
}

static dsa_key *dsa_of(keyobj *k) { return static_cast<dsa_key *>(k); }
static dsa_key *dsa_key_new() { return new dsa_key(); }

// The numbers free (and wipe) themselves.
static void dsa_freekey(keyobj *k) { delete dsa_of(k); }

using dsa_key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

// Takes the four numbers over; null when they are unusable.
static keyobj *dsa_key_from(mpint *p, mpint *q, mpint *g, mpint *y) {
    dsa_key *dk = dsa_key_new();
    // The owner is in place before the numbers are handed over, so a refusal below frees all four
    // along with the key. Callers must not free them in either case.
    dsa_key_ptr k(dk);
    dk->vt = &ssh_dsa;
    dk->p.reset(p);
    dk->q.reset(q);
    dk->g.reset(g);
    dk->y.reset(y);
    if (!dsa_params_usable(p, q))
        return nullptr;
    return k.release();
}

static keyobj *dsa_new_pub(const keyalg *, ptrlen data) {
    BinarySource src[1];
    BinarySource_init(src, data.ptr, data.len);
    if (!ptrlen_eq_string(get_string(src), "ssh-dss"))
        return nullptr;
    // Separate declarators are evaluated in order, so the numbers are read as p, q, g, y; as
    // arguments of one call the reads could happen in any order.
    mpint *p = get_mp_ssh2(src), *q = get_mp_ssh2(src), *g = get_mp_ssh2(src),
          *y = get_mp_ssh2(src);
    dsa_key_ptr k(dsa_key_from(p, q, g, y));
    // Tested only after the key has been given the numbers, so those read from a truncated blob
    // are freed too.
    if (get_err(src))
        return nullptr;
    return k.release();
}

// x must be a valid private key for these parameters (0 < x < q, which also
// bounds the cost of the check) and match y.
static bool dsa_take_private(dsa_key *dk, mpint_ptr x) {
    // mp_cmp_hs is true for x >= q, so with q = 11 the accepted keys are 1 to 10.
    bool ok = !mp_eq_integer(x.get(), 0) && !mp_cmp_hs(x.get(), dk->q.get());
    if (ok) {
        // g must generate the subgroup of order q (g != 1, g^q = 1 mod p);
        // with any other g the key's signatures would never verify.
        mpint_ptr gq(mp_modpow(dk->g.get(), dk->q.get(), dk->p.get()));
        // g = 1 passes g^q = 1 as well, hence the separate test.
        ok = !mp_eq_integer(dk->g.get(), 1) && mp_eq_integer(gq.get(), 1);
    }
    if (ok) {
        mpint_ptr gx(mp_modpow(dk->g.get(), x.get(), dk->p.get()));
        ok = ct::declassify(mp_cmp_eq(gx.get(), dk->y.get()));
    }
    if (!ok)
        return false;
    dk->x = std::move(x);
    return true;
}

static keyobj *dsa_new_priv(const keyalg *alg, ptrlen pub, ptrlen priv) {
    dsa_key_ptr k(dsa_new_pub(alg, pub));
    if (!k)
        return nullptr;
    dsa_key *dk = dsa_of(k.get());
    BinarySource src[1];
    BinarySource_init(src, priv.ptr, priv.len);
    mpint_ptr x(get_mp_ssh2(src));
    if (get_err(src))
        return nullptr;
    // An optional check value: SHA-1 of p, q and g.
    ptrlen hash = get_string(src);
    // The string is read after the last get_err test, so failing to read it does not refuse the
    // key by itself; any length but 20 skips the comparison. The digest runs over the SSH
    // encodings of p, q and g in this order.
    if (hash.len == 20) {
        hashobj *h = ssh_hash_new(&ssh_sha1);
        put_mp_ssh2(h, dk->p.get());
        put_mp_ssh2(h, dk->q.get());
        put_mp_ssh2(h, dk->g.get());
        unsigned char digest[20];
        ssh_hash_final(h, digest);
        if (!ct::bytes_eq(digest, hash.ptr, 20))
            return nullptr;
    }
    if (!dsa_take_private(dk, std::move(x)))
        return nullptr;
    return k.release();
}

static keyobj *dsa_new_priv_openssh(const keyalg *, BinarySource *src) {
    mpint *p = get_mp_ssh2(src), *q = get_mp_ssh2(src), *g = get_mp_ssh2(src),
          *y = get_mp_ssh2(src);
    mpint_ptr x(get_mp_ssh2(src));
    // Built before the error test so that p, q, g and y have an owner on every path; x already has
    // its own.
    dsa_key_ptr k(dsa_key_from(p, q, g, y));
    if (!k || get_err(src))
        return nullptr;
    if (!dsa_take_private(dsa_of(k.get()), std::move(x)))
        return nullptr;
    return k.release();
}

static char *dsa_invalid(keyobj *, unsigned) { return nullptr; }

static void dsa_public_blob(keyobj *k, BinarySink *bs) {
    dsa_key *dk = dsa_of(k);
    put_stringz(bs, "ssh-dss");
    put_mp_ssh2(bs, dk->p.get());
    put_mp_ssh2(bs, dk->q.get());
    put_mp_ssh2(bs, dk->g.get());
    put_mp_ssh2(bs, dk->y.get());
}

static void dsa_private_blob(keyobj *k, BinarySink *bs) {
    put_mp_ssh2(bs, dsa_of(k)->x.get());
}

static void dsa_openssh_blob(keyobj *k, BinarySink *bs) {
    dsa_key *dk = dsa_of(k);
    // The order must stay the one dsa_new_priv_openssh reads: p, q, g, y, x.
    for (const mpint *v : {dk->p.get(), dk->q.get(), dk->g.get(), dk->y.get(), dk->x.get()})
        put_mp_ssh2(bs, v);
}

static bool dsa_has_private(keyobj *k) { return dsa_of(k)->x != nullptr; }

static char *dsa_cache_str(keyobj *k) {
    dsa_key *dk = dsa_of(k);
    if (!dk->p)
        return nullptr;
    strbuf *sb = strbuf_new();
    const char *sep = "";
    // Gives 0xP,0xQ,0xG,0xY, the separator being empty before the first number. x is left out, so
    // the public and private forms of a key give the same string.
    for (const mpint *v : {dk->p.get(), dk->q.get(), dk->g.get(), dk->y.get()}) {
        secret_str hex(mp_get_hex(v));
        put_fmt(sb, "%s0x%s", sep, hex.get());
        sep = ",";
    }
    return strbuf_to_str(sb);
}

static key_components *dsa_components(keyobj *k) {
    dsa_key *dk = dsa_of(k);
    vn_assert(dk->p);
    key_components *kc = key_components_new();
    key_components_add_text(kc, "key_type", "DSA");
    key_components_add_mp(kc, "p", dk->p.get());
    key_components_add_mp(kc, "q", dk->q.get());
    key_components_add_mp(kc, "g", dk->g.get());
    key_components_add_mp(kc, "public_y", dk->y.get());
    if (dk->x)
        key_components_add_mp(kc, "private_x", dk->x.get());
    return kc;
}

static mpint *dsa_message_hash(ptrlen data) {
    unsigned char digest[20];
    hash_simple(&ssh_sha1, data, digest);
    return mp_from_bytes_be(make_ptrlen(digest, 20));
}

static void put_be20(BinarySink *bs, const mpint *v) {
    // Highest byte first, with i running from 19 down to 0. The value 258 becomes eighteen zero
    // bytes, then 1 and 2.
    for (size_t i = 20; i-- > 0;)
        put_byte(bs, (unsigned char)mp_get_byte(v, i));
}

static void dsa_sign(keyobj *key, ptrlen data, unsigned, BinarySink *bs) {
    dsa_key *dk = dsa_of(key);
    vn_assert(dk->x);
    mpint_ptr h(dsa_message_hash(data));
    // The nonce comes from q, x and the data, so signing the same data twice gives the same
    // signature. It must stay secret: whoever knows k can work out x from s.
    mpint_ptr k(rfc6979(&ssh_sha1, dk->q.get(), dk->x.get(), data));
    mpint_ptr gk(mp_modpow(dk->g.get(), k.get(), dk->p.get()));
    mpint_ptr r(mp_mod(gk.get(), dk->q.get()));
    mpint_ptr kinv(mp_invert(k.get(), dk->q.get()));
    mpint_ptr xr(mp_modmul(dk->x.get(), r.get(), dk->q.get()));
    mpint_ptr sum(mp_modadd(h.get(), xr.get(), dk->q.get()));
    // s = (h + x r) / k mod q. With p = 23, q = 11, g = 4, x = 3, h = 7 and k = 5: g^k mod p = 12,
    // r = 1, 1/k = 9 and s = 9 * 10 mod 11 = 2.
    mpint_ptr s(mp_modmul(kinv.get(), sum.get(), dk->q.get()));

    put_stringz(bs, "ssh-dss");
    // The length of the string that follows, r and s at 20 bytes each; the whole signature takes 4
    // + 7 + 4 + 40 = 55 bytes.
    put_uint32(bs, 40);
    put_be20(bs, r.get());
    put_be20(bs, s.get());
}

static bool dsa_verify(keyobj *key, ptrlen sig, ptrlen data) {
    dsa_key *dk = dsa_of(key);
    if (!dk->p)
        return false;
    ptrlen body = sig;
    // A bare 40-byte pair of r and s is accepted as well as the full blob, which is 55 bytes long,
    // so the length tells them apart.
    if (sig.len != 40) {
        BinarySource src[1];
        BinarySource_init(src, sig.ptr, sig.len);
        if (!ptrlen_eq_string(get_string(src), "ssh-dss"))
            return false;
        body = get_string(src);
        if (get_err(src) || body.len != 40)
            return false;
    }
    const char *b = static_cast<const char *>(body.ptr);
    mpint_ptr r(mp_from_bytes_be(make_ptrlen(b, 20)));
    mpint_ptr s(mp_from_bytes_be(make_ptrlen(b + 20, 20)));
    const mpint *q = dk->q.get();
    // These are refused before any arithmetic: s = 0 has no inverse for mp_invert, and r is
    // compared below with a value already reduced mod q.
    if (mp_eq_integer(r.get(), 0) || mp_eq_integer(s.get(), 0) || mp_cmp_hs(r.get(), q) ||
        mp_cmp_hs(s.get(), q))
        return false;

    mpint_ptr h(dsa_message_hash(data));
    mpint_ptr w(mp_invert(s.get(), dk->q.get()));
    mpint_ptr u1(mp_modmul(h.get(), w.get(), dk->q.get()));
    mpint_ptr u2(mp_modmul(r.get(), w.get(), dk->q.get()));
    mpint_ptr gu1(mp_modpow(dk->g.get(), u1.get(), dk->p.get()));
    mpint_ptr yu2(mp_modpow(dk->y.get(), u2.get(), dk->p.get()));
    mpint_ptr prod(mp_modmul(gu1.get(), yu2.get(), dk->p.get()));
    // The product is g^(h/s) y^(r/s), which equals the signer's g^k. In the example at dsa_sign, y
    // = 18, w = 6, u1 = 9 and u2 = 6 give 13 * 8 mod 23 = 12, and 12 mod 11 = 1 = r.
    mpint_ptr v(mp_mod(prod.get(), dk->q.get()));
    return mp_cmp_eq(v.get(), r.get()) != 0;
}

// The size is that of p; a blob that dsa_new_pub refuses, for its form or its parameters, gives
// -1.
static int dsa_pubkey_bits(const keyalg *self, ptrlen blob) {
    dsa_key_ptr k(dsa_new_pub(self, blob));
    if (!k)
        return -1;
    return int(mp_get_nbits(dsa_of(k.get())->p.get()));
}

static char *dsa_alg_desc(const keyalg *) { return dupstr("DSA"); }

// The slots are filled by position, so this list must follow the field order of keyalg exactly, as
// EC_KEYALG_ROW does for the curves.
constinit const keyalg ssh_dsa = {
    dsa_new_pub,       dsa_new_priv,    dsa_new_priv_openssh,
    dsa_freekey,       dsa_invalid,     dsa_sign,
    dsa_verify,        dsa_public_blob, dsa_private_blob,
    dsa_openssh_blob,  dsa_has_private, dsa_cache_str,
    dsa_components,    nullkey_base_key, nullptr,
    nullptr,           nullptr,         nullptr,
    dsa_pubkey_bits,   nullkey_supported_flags, nullkey_alternate_ssh_id,
    dsa_alg_desc,      nullkey_variable_size_yes, nullptr,
    "ssh-dss",         "dss",           nullptr,
    false,             nullptr};
