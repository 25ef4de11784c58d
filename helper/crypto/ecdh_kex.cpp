// ECDH key agreement for SSH: X25519/X448 (RFC 7748 with RFC 8731's form of
// the secret) and ECDH on the NIST curves (RFC 5656).
#include "crypto/ecdh.h"

#include "crypto/ecc_25519.h"
#include "crypto/ecdsa.h"
#include "crypto/random_pool.h"
#include "runtime/defs.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

const ecdh_extra kex_extra_curve25519 = {ec_curve25519};
const ecdh_extra kex_extra_curve448 = {ec_curve448};
const ecdh_extra kex_extra_nistp256 = {ec_p256};
const ecdh_extra kex_extra_nistp384 = {ec_p384};
const ecdh_extra kex_extra_nistp521 = {ec_p521};

namespace {

// Room for the longest Montgomery coordinate (Curve448's 56 bytes).
constexpr size_t MAX_EC_FIELD_BYTES = 56;

ec_curve *curve_of(const kex_desc *kex) {
    return static_cast<const ecdh_extra *>(kex->extra)->curve();
}

// Writes the low nbytes bytes of x, most significant first.
void put_be(BinarySink *bs, const mpint *x, size_t nbytes) {
    for (size_t i = nbytes; i-- > 0;)
        put_byte(bs, static_cast<unsigned char>(mp_get_byte(x, i)));
}

// --- Montgomery curves -------------------------------------------------------

// RFC 7748's clamping of fieldBytes little-endian bytes: below
// 2^fieldBits, top bit set, a multiple of the cofactor.
mpint *montgomery_clamp(const ec_curve *curve, ptrlen bytes) {
    mpint *k = mp_from_bytes_le(bytes);
    mp_reduce_mod_2to(k, curve->fieldBits);
    mp_set_bit(k, curve->fieldBits - 1, 1);
    for (unsigned bit = 0; bit < curve->log2_cofactor; bit++)
        mp_set_bit(k, bit, 0);
    return k;
}

// k times the point with x coordinate u (fieldBytes little-endian bytes, top
// bits beyond fieldBits ignored), as fieldBytes little-endian bytes in out;
// false for the all-zero result a point of small order gives.
bool montgomery_multiply(const ec_curve *curve, const mpint *k, ptrlen u, unsigned char *out) {
    if (curve->m.mc->fast25519)
        return c25519::x25519(k, static_cast<const unsigned char *>(u.ptr), out);
    mpint_ptr u_int(mp_from_bytes_le(u));
    mp_reduce_mod_2to(u_int.get(), curve->fieldBits);
    mpoint_ptr P(ecc_montgomery_point_new(curve->m.mc, u_int.get()));
    mpoint_ptr shared(ecc_montgomery_multiply(P.get(), k));
    // Public by design: the exchange is abandoned.
    if (ecc_montgomery_is_identity(shared.get()))
        return false;
    mpint *xr;
    ecc_montgomery_get_affine(shared.get(), &xr);
    mpint_ptr x(xr);
    for (size_t i = 0; i < curve->fieldBytes; i++)
        out[i] = static_cast<unsigned char>(mp_get_byte(x.get(), i));
    return true;
}

// The kex layer's handle is the base, as for the Weierstrass form below;
// the private scalar wipes itself.
struct ecdh_key_m : ecdh_key {
    const ecdh_extra *extra = nullptr;
    ec_curve *curve = nullptr;
    mpint_ptr private_key;
    unsigned char public_key[MAX_EC_FIELD_BYTES] = {}; // fieldBytes, little-endian
};

ecdh_key *ssh_ecdhkex_m_new(const kex_desc *kex, bool /*is_server*/) {
    ec_curve *curve = curve_of(kex);
    vn_assert(curve->type == EC_MONTGOMERY);
    ecdh_key_m *dh = new ecdh_key_m;
    dh->extra = static_cast<const ecdh_extra *>(kex->extra);
    dh->curve = curve;
    dh->vt = &ssh_ecdhkex_m_alg;

    {
        strbuf_ptr bytes = strbuf_make_nm();
        random_read(strbuf_append(bytes.get(), curve->fieldBytes), curve->fieldBytes);
        dh->private_key.reset(montgomery_clamp(curve, ptrlen_from_strbuf(bytes.get())));
    }
    if (curve->m.mc->fast25519) {
        c25519::x25519_base(dh->private_key.get(), dh->public_key);
    } else {
        mpoint_ptr P(ecc_montgomery_multiply(curve->m.G, dh->private_key.get()));
        mpint *xr;
        ecc_montgomery_get_affine(P.get(), &xr);
        mpint_ptr x(xr);
        for (size_t i = 0; i < curve->fieldBytes; i++)
            dh->public_key[i] = static_cast<unsigned char>(mp_get_byte(x.get(), i));
    }
    return dh;
}

ecdh_key_m *m_container(ecdh_key *key) { return static_cast<ecdh_key_m *>(key); }

// The factory's release: the private scalar wipes itself.
void ssh_ecdhkex_m_free(ecdh_key *key) { delete m_container(key); }

void ssh_ecdhkex_m_getpublic(ecdh_key *key, BinarySink *bs) {
    ecdh_key_m *dh = m_container(key);
    put_data(bs, dh->public_key, dh->curve->fieldBytes);
}

bool ssh_ecdhkex_m_getkey(ecdh_key *key, ptrlen remote, BinarySink *bs) {
    ecdh_key_m *dh = m_container(key);
    ec_curve *curve = dh->curve;
    // Anything but the curve's exact length is a malformed value.
    if (remote.len != curve->fieldBytes)
        return false;
    unsigned char out[MAX_EC_FIELD_BYTES];
    const bool ok = montgomery_multiply(curve, dh->private_key.get(), remote, out);
    if (ok) {
        // K is the little-endian output string read as a big-endian number.
        mpint_ptr K(mp_from_bytes_be(make_ptrlen(out, curve->fieldBytes)));
        put_mp_ssh2(bs, K.get());
    }
    smemclr(out, sizeof(out));
    return ok;
}

// --- Weierstrass curves ------------------------------------------------------

// The kex layer's handle is the base; the members own what they hold.
struct ecdh_key_w : ecdh_key {
    const ecdh_extra *extra = nullptr;
    ec_curve *curve = nullptr;
    mpint_ptr private_key;
    wpoint_ptr public_key;
};

ecdh_key_w *w_container(ecdh_key *key) { return static_cast<ecdh_key_w *>(key); }

ecdh_key *ssh_ecdhkex_w_new(const kex_desc *kex, bool /*is_server*/) {
    ec_curve *curve = curve_of(kex);
    vn_assert(curve->type == EC_WEIERSTRASS);
    ecdh_key_w *dh = new ecdh_key_w;
    dh->extra = static_cast<const ecdh_extra *>(kex->extra);
    dh->curve = curve;
    dh->vt = &ssh_ecdhkex_w_alg;
    mpint_ptr one(mp_from_integer(1));
    dh->private_key.reset(mp_random_in_range(one.get(), curve->w.G_order));
    dh->public_key.reset(ecc_weierstrass_multiply(curve->w.G, dh->private_key.get()));
    return dh;
}

// The factory's release: the members free (and the mpint wipes) themselves.
void ssh_ecdhkex_w_free(ecdh_key *key) { delete w_container(key); }

void ssh_ecdhkex_w_getpublic(ecdh_key *key, BinarySink *bs) {
    ecdh_key_w *dh = w_container(key);
    mpint *xr, *yr;
    ecc_weierstrass_get_affine(dh->public_key.get(), &xr, &yr);
    mpint_ptr x(xr), y(yr);
    put_byte(bs, 0x04);
    put_be(bs, x.get(), dh->curve->fieldBytes);
    put_be(bs, y.get(), dh->curve->fieldBytes);
}

// The peer's point in the uncompressed form, the only one RFC 5656 allows
// in key exchange; null unless it lies on the curve.
WeierstrassPoint *decode_uncompressed(ptrlen remote, const ec_curve *curve) {
    const size_t n = curve->fieldBytes;
    if (remote.len != 1 + 2 * n || static_cast<const unsigned char *>(remote.ptr)[0] != 0x04)
        return nullptr;
    const unsigned char *b = static_cast<const unsigned char *>(remote.ptr);
    mpint_ptr x(mp_from_bytes_be(make_ptrlen(b + 1, n)));
    mpint_ptr y(mp_from_bytes_be(make_ptrlen(b + 1 + n, n)));
    // Coordinates must be reduced, or two encodings would name one point.
    if (mp_cmp_hs(x.get(), curve->p) || mp_cmp_hs(y.get(), curve->p))
        return nullptr;
    wpoint_ptr P(ecc_weierstrass_point_new(curve->w.wc, x.get(), y.get()));
    if (!ecc_weierstrass_point_valid(P.get()))
        return nullptr;
    return P.release();
}

bool ssh_ecdhkex_w_getkey(ecdh_key *key, ptrlen remote, BinarySink *bs) {
    ecdh_key_w *dh = w_container(key);
    wpoint_ptr remote_p(decode_uncompressed(remote, dh->curve));
    if (!remote_p)
        return false;
    wpoint_ptr shared(ecc_weierstrass_multiply(remote_p.get(), dh->private_key.get()));
    if (ecc_weierstrass_is_identity(shared.get()))
        return false;
    mpint *xr;
    ecc_weierstrass_get_affine(shared.get(), &xr, nullptr);
    mpint_ptr x(xr);
    put_mp_ssh2(bs, x.get());
    return true;
}

} // namespace

bool ecdh_montgomery_function(const ec_curve *curve, ptrlen k, ptrlen u, unsigned char *out) {
    vn_assert(k.len == curve->fieldBytes && u.len == curve->fieldBytes);
    mpint_ptr scalar(montgomery_clamp(curve, k));
    return montgomery_multiply(curve, scalar.get(), u, out);
}

sfree_ptr<char> ssh_ecdhkex_description(const kex_desc *kex) {
    return sfree_ptr<char>(dupprintf("ECDH key exchange with curve %s", curve_of(kex)->textname));
}

const ecdhkex_desc ssh_ecdhkex_m_alg = {
    ssh_ecdhkex_m_new,       ssh_ecdhkex_m_free,      ssh_ecdhkex_m_getpublic,
    ssh_ecdhkex_m_getkey,    ssh_ecdhkex_description, 3,
};
const ecdhkex_desc ssh_ecdhkex_w_alg = {
    ssh_ecdhkex_w_new,       ssh_ecdhkex_w_free,      ssh_ecdhkex_w_getpublic,
    ssh_ecdhkex_w_getkey,    ssh_ecdhkex_description, 3,
};
