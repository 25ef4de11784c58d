// Constant-time check of the scalar ladders and the signing paths, run under
// valgrind's memcheck: secret scalars and seeds are marked undefined, so a
// branch or memory index that depends on them fails the run.
#include <cstring>

#include "crypto/ct.h"
#include "crypto/ecc_25519.h"
#include "crypto/ecc_fixed.h"
#include "crypto/ecc_nist.h"
#include "crypto/ecc_nist_inverse.h"
#include "crypto/ecdsa.h"
#include "crypto/fe25519.h"
#include "crypto/fe448.h"
#include "crypto/hash.h"
#include "crypto/rfc6979.h"
#include "runtime/strbuf.h"

namespace {

mpint_ptr secret_scalar(size_t bits, uint64_t salt) {
    mpint_ptr k(mp_new(bits));
    for (size_t i = 0; i < k->nw; i++)
        k->w[i] = 0x9E3779B97F4A7C15ULL * (i + 1) ^ salt;
    mp_reduce_mod_2to(k.get(), bits - 1);
    ct_poison(k->w, k->nw * sizeof(BignumInt));
    return k;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && !strcmp(argv[1], "--self-test")) {
        // A deliberate leak: branch on a secret scalar's bit.
        auto k = secret_scalar(256, 9);
        volatile int sink = 0;
        if (mp_get_bit(k.get(), 3))
            sink = 1;
        return sink;
    }
    for (ec_curve *c : {ec_p256(), ec_p384(), ec_p521()}) {
        auto k = secret_scalar(c->fieldBits, 1);
        wpoint_ptr P(ecc_weierstrass_multiply(c->w.G, k.get()));
        auto zero = secret_scalar(c->fieldBits, 0);
        mp_clear(zero.get());
        ct_poison(zero->w, zero->nw * sizeof(BignumInt));
        wpoint_ptr Z(ecc_weierstrass_multiply(c->w.G, zero.get()));
        // Another point (the windowed method rather than the base-point
        // table), the affine form of a secret multiple (the field
        // inversion) and the inversion modulo the group order.
        wpoint_ptr Q(ecc_weierstrass_double(c->w.G));
        wpoint_ptr R(ecc_weierstrass_multiply(Q.get(), k.get()));
        mpint *rx = nullptr;
        ecc_weierstrass_get_affine(R.get(), &rx, nullptr);
        mp_free(rx);
        mp_free(eccfix::invert_mod_prime(k.get(), c->w.G_order));
        // The general fixed-size code, which the dedicated code replaces
        // for these curves, stays constant time too.
        wpoint_ptr T(eccfix::weierstrass_multiply(c->w.G, k.get()));
        wpoint_ptr U(eccfix::weierstrass_multiply(Q.get(), k.get()));
        // The ECDSA equation modulo the order with a secret nonce and key.
        auto d = secret_scalar(c->fieldBits - 8, 6);
        auto z = secret_scalar(c->fieldBits - 8, 7);
        ct_unpoison(z->w, z->nw * sizeof(BignumInt));
        mpint_ptr r(mp_from_integer(12345));
        mp_free(eccnist::ecdsa_sign_s(c->w.wc, k.get(), r.get(), d.get(), z.get()));
    }
    for (ec_curve *c : {ec_ed25519(), ec_ed448()}) {
        auto k = secret_scalar(c->fieldBits, 2);
        epoint_ptr P(ecc_edwards_multiply(c->e.G, k.get()));
        // Another point (for edwards25519 the windowed method rather than
        // the base-point table), and a scalar wider than the group.
        epoint_ptr Q(ecc_edwards_add(c->e.G, c->e.G));
        epoint_ptr R(ecc_edwards_multiply(Q.get(), k.get()));
        auto wide = secret_scalar(512, 5);
        epoint_ptr S(ecc_edwards_multiply(Q.get(), wide.get()));
        epoint_ptr T(ecc_edwards_multiply(c->e.G, wide.get()));
    }
    for (ec_curve *c : {ec_curve25519(), ec_curve448()}) {
        auto k = secret_scalar(c->fieldBits, 3);
        mpoint_ptr P(ecc_montgomery_multiply(c->m.G, k.get()));
        // A point other than the base goes through the ladder itself.
        mpoint_ptr Q(ecc_montgomery_double(c->m.G));
        mpoint_ptr R(ecc_montgomery_multiply(Q.get(), k.get()));
        if (c == ec_curve25519()) {
            // The key exchange's byte-level X25519: the ladder with its
            // inversion and zero check, and the public key through the
            // Edwards table.
            unsigned char u[32] = {9, 1, 2, 3}, out[32], pub[32];
            c25519::x25519(k.get(), u, out);
            c25519::x25519_base(k.get(), pub);
            ct_unpoison(out, sizeof(out));
            ct_unpoison(pub, sizeof(pub));
        }
    }
    {
        // The same for the 448 field.
        f448::fe a = f448::from_small(12345);
        a = f448::mul(a, a);
        ct_poison(a.v, sizeof(a.v));
        f448::fe b = f448::mul(f448::invert(a), f448::pow_p34(a));
        b = f448::sub(b, f448::mul_small(f448::add(a, f448::sqr(b)), 39082));
        unsigned char out[56];
        f448::to_bytes(b, out);
        uint64_t w[7];
        f448::to_words(a, w);
        unsigned e = f448::eq(a, b) | f448::parity(b);
        f448::cswap(a, b, ct::mask_from_bit(e));
        ct_unpoison(out, sizeof(out));
        ct_unpoison(w, sizeof(w));
    }
    {
        // The field operations on secret values, including the canonical
        // reduction and the square-root power.
        f25519::fe a = f25519::from_small(12345);
        a = f25519::mul(a, a);
        ct_poison(a.v, sizeof(a.v));
        f25519::fe b = f25519::mul(f25519::invert(a), f25519::pow_p58(a));
        b = f25519::sub(b, f25519::mul_small(f25519::add(a, b), 121666));
        unsigned char out[32];
        f25519::to_bytes(b, out);
        unsigned e = f25519::eq(a, b) | f25519::parity(b);
        f25519::cswap(a, b, ct::mask_from_bit(e));
        ct_unpoison(out, sizeof(out));
    }

    // The P-256 safegcd inversion on its own, modulo the prime and the
    // order, for a secret below the modulus and one above it.
    for (const mpint *m : {ec_p256()->p, ec_p256()->w.G_order}) {
        uint64_t mw[4], x[4], inv[4];
        for (size_t i = 0; i < 4; i++)
            mw[i] = m->w[i];
        const auto M = eccnist::safegcd::make_modulus(mw);
        for (uint64_t top : {uint64_t(0x0123456789abcdefULL), ~uint64_t(0)}) {
            for (size_t i = 0; i < 4; i++)
                x[i] = 0x9E3779B97F4A7C15ULL * (i + 3);
            x[3] = top;
            ct_poison(x, sizeof(x));
            eccnist::safegcd::invert(x, inv, M);
            ct_unpoison(inv, sizeof(inv));
        }
    }

    // The nonce generator with a secret key.
    auto x = secret_scalar(256, 4);
    mpint_ptr q(mp_copy(ec_p256()->w.G_order));
    mp_reduce_mod_2to(x.get(), 250);
    mpint_ptr k(rfc6979(&ssh_sha256, q.get(), x.get(), ptrlen_from_asciz("message")));

    // Whole signatures: the public key is made in the clear, then the
    // private half is poisoned before signing.
    for (const keyalg *alg : {&ssh_ecdsa_nistp256, &ssh_ecdsa_nistp384, &ssh_ecdsa_nistp521}) {
        strbuf *pub = strbuf_new(), *priv = strbuf_new();
        mpint_ptr d(mp_from_hex("1234567890abcdef1234567890abcdef1234567890abcdef"));
        wpoint_ptr Q(ecdsa_public(d.get(), alg));
        put_stringz(pub, alg->ssh_id);
        put_stringz(pub, static_cast<const ecsign_extra *>(alg->extra)->curve()->name);
        BinarySink_put_wpoint(pub, Q.get(), static_cast<const ecsign_extra *>(alg->extra)->curve(),
                              false);
        put_mp_ssh2(priv, d.get());
        keyobj *key = ssh_key_new_priv(alg, ptrlen_from_strbuf(pub), ptrlen_from_strbuf(priv));
        if (!key)
            return 3;
        mpint *sk = static_cast<ecdsa_key *>(key)->privateKey.get();
        ct_poison(sk->w, sk->nw * sizeof(BignumInt));
        strbuf *sig = strbuf_new();
        ssh_key_sign(key, ptrlen_from_asciz("message"), 0, sig);
        ct_unpoison(sig->u, sig->len);
        ssh_key_free(key);
        strbuf_free(sig);
        strbuf_free(pub);
        strbuf_free(priv);
    }
    for (const keyalg *alg : {&ssh_ecdsa_ed25519, &ssh_ecdsa_ed448}) {
        const ec_curve *curve = static_cast<const ecsign_extra *>(alg->extra)->curve();
        const size_t n = curve->fieldBytes;
        unsigned char seed[57];
        for (size_t i = 0; i < n; i++)
            seed[i] = (unsigned char)(i * 13 + 1);
        strbuf *pub = strbuf_new(), *priv = strbuf_new();
        mpint_ptr s(mp_from_bytes_le(make_ptrlen(seed, n)));
        epoint_ptr A(eddsa_public(s.get(), alg));
        put_stringz(pub, alg->ssh_id);
        BinarySink_put_epoint(pub, A.get(), curve, false);
        put_string(priv, seed, n);
        keyobj *key = ssh_key_new_priv(alg, ptrlen_from_strbuf(pub), ptrlen_from_strbuf(priv));
        if (!key)
            return 2;
        mpint *sk = static_cast<eddsa_key *>(key)->privateKey.get();
        ct_poison(sk->w, sk->nw * sizeof(BignumInt));
        strbuf *sig = strbuf_new();
        ssh_key_sign(key, ptrlen_from_asciz("message"), 0, sig);
        // The signature is public by design.
        ct_unpoison(sig->u, sig->len);
        ssh_key_free(key);
        strbuf_free(sig);
        strbuf_free(pub);
        strbuf_free(priv);
    }
    return 0;
}
