// ECDSA on the NIST curves, as SSH uses it (RFC 5656), with deterministic
// nonces. One implementation; the three descriptors differ only in their
// curve, hash and OID.
#include "crypto/ct.h"
#include "crypto/ec_common.h"
#include "crypto/ecc_fixed.h"
#include "crypto/ecc_nist.h"
#include "crypto/hash.h"
#include "crypto/key_components.h"
#include "crypto/rfc6979.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// Reads, writes, signs and verifies with keys on short Weierstrass curves. Received points pass
// through ecdsa_decode and then ecdsa_key_from_point, so a finished record holds a valid point
// other than the identity; a private scalar is attached afterwards by ecdsa_take_private, which
// compares it with that point. Signing and verifying share one digest-to-integer step, and both
// try the fixed-size arithmetic first, falling back to general mpint code when it returns nothing.
// The functions that use the scalar assert that it is present. The tables at the end tie each
// descriptor to its curve, hash and OID.
static void put_be_fixed(BinarySink *bs, const mpint *x, size_t len) {
    for (size_t i = len; i-- > 0;)
        put_byte(bs, (unsigned char)mp_get_byte(x, i));
}

// The identity becomes one zero byte; other points become 0x04, X, Y. With 32-byte coordinates
// that is 1 + 32 + 32 = 65 bytes. With bare set the length prefix is left out.
void BinarySink_put_wpoint(BinarySink *bs, WeierstrassPoint *point, const ec_curve *curve,
                           bool bare) {
    strbuf_ptr sb = strbuf_make();
    if (ecc_weierstrass_is_identity(point)) {
        put_byte(sb.get(), 0);
    } else {
        mpint *xr, *yr;
        ecc_weierstrass_get_affine(point, &xr, &yr);
        mpint_ptr x(xr), y(yr);
        put_byte(sb.get(), 0x04);
        // Both coordinates keep their leading zeros: ecdsa_decode finds Y by cutting the remainder
        // in half, so a shortened X would shift the cut.
        put_be_fixed(sb.get(), x.get(), curve->fieldBytes);
        put_be_fixed(sb.get(), y.get(), curve->fieldBytes);
    }
    if (bare)
        put_datapl(bs, ptrlen_from_strbuf(sb.get()));
    else
        put_stringpl(bs, ptrlen_from_strbuf(sb.get()));
}

// A coordinate as received; null unless it is below p (a longer or
// non-reduced encoding would name the same point twice).
static mpint *ecdsa_coordinate(ptrlen bytes, const ec_curve *curve) {
    mpint_ptr v(mp_from_bytes_be(bytes));
    if (mp_cmp_hs(v.get(), curve->p))
        return nullptr;
    return v.release();
}

// The first byte selects the form. The caller owns the returned point; null means the encoding was
// refused.
WeierstrassPoint *ecdsa_decode(ptrlen encoded, const ec_curve *curve) {
    vn_assert(curve->type == EC_WEIERSTRASS);
    // Must come before b[0] is read and before encoded.len - 1, which would wrap round for an
    // empty string.
    if (encoded.len == 0)
        return nullptr;
    const unsigned char *b = static_cast<const unsigned char *>(encoded.ptr);
    ptrlen rest = make_ptrlen(b + 1, encoded.len - 1);
    wpoint_ptr P;
    switch (b[0]) {
    case 0x00:
        // The identity is a legal encoding here; ecdsa_key_from_point is what refuses it as a key.
        P.reset(ecc_weierstrass_point_new_identity(curve->w.wc));
        break;
    case 0x02:
    case 0x03: {
        mpint_ptr x(ecdsa_coordinate(rest, curve));
        // The low bit of the tag is the wanted parity of Y: 0x02 gives 0, 0x03 gives 1. A refused
        // x leaves P empty, and the function then returns null.
        if (x)
            P.reset(ecc_weierstrass_point_new_from_x(curve->w.wc, x.get(), b[0] & 1));
        break;
    }
    case 0x04: {
        // X and Y have equal length, so 64 remaining bytes split into 32 and 32, while 65 cannot
        // be split.
        if (rest.len % 2)
            return nullptr;
        size_t half = rest.len / 2;
        const unsigned char *r = static_cast<const unsigned char *>(rest.ptr);
        mpint_ptr x(ecdsa_coordinate(make_ptrlen(r, half), curve));
        mpint_ptr y(ecdsa_coordinate(make_ptrlen(r + half, half), curve));
        if (x && y)
            P.reset(ecc_weierstrass_point_new(curve->w.wc, x.get(), y.get()));
        break;
    }
    default:
        return nullptr;
    }
    // The uncompressed form supplies x and y independently, so the pair need not satisfy the curve
    // equation. Arithmetic on such a point would take place outside the intended group.
    if (P && !ecc_weierstrass_point_valid(P.get()))
        return nullptr;
    return P.release();
}

// The cast is unchecked: k must have been made by ecdsa_key_new.
static ecdsa_key *ecdsa_of(keyobj *k) { return static_cast<ecdsa_key *>(k); }
static ecdsa_key *ecdsa_key_new() { return new ecdsa_key(); }

// Works from a bare scalar, without a key record. The scalar is reduced first, so n + 5 gives the
// same point as 5. The caller owns the result.
WeierstrassPoint *ecdsa_public(const mpint *private_key, const keyalg *alg) {
    const ec_curve *curve = ec_curve_of(alg);
    vn_assert(curve->type == EC_WEIERSTRASS);
    mpint_ptr d(mp_mod(private_key, curve->w.G_order));
    return ecc_weierstrass_multiply(curve->w.G, d.get());
}

// Deleting as ecdsa_key runs the destructors of the owned point and scalar. The curve is shared
// and stays.
static void ecdsa_freekey(keyobj *k) {
    delete ecdsa_of(k);
}

using ecdsa_key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

// The identity is no public key: every signature would verify against it
// for the right r, and it has no affine coordinates to show.
static keyobj *ecdsa_key_from_point(const keyalg *alg, wpoint_ptr P) {
    // Callers pass the result of ecdsa_decode straight in, so a null P here means a failed decode.
    if (!P || ecc_weierstrass_is_identity(P.get()))
        return nullptr;
    ecdsa_key *ek = ecdsa_key_new();
    ek->vt = alg;
    ek->curve = ec_curve_of(alg);
    ek->publicKey = std::move(P);
    return ek;
}

// The blob holds three strings: algorithm name, curve name, point. One error check after the last
// read covers them all, and the curve name must be the one belonging to this descriptor.
static keyobj *ecdsa_new_pub(const keyalg *alg, ptrlen data) {
    const ec_curve *curve = ec_curve_of(alg);
    BinarySource src[1];
    BinarySource_init(src, data.ptr, data.len);
    get_string(src); // the algorithm name: not compared
    ptrlen curvename = get_string(src);
    ptrlen point = get_string(src);
    if (get_err(src) || !ptrlen_eq_string(curvename, curve->name))
        return nullptr;
    return ecdsa_key_from_point(alg, wpoint_ptr(ecdsa_decode(point, curve)));
}

// An imported private scalar must be in range and belong to the public
// point it came with; otherwise the key would sign for some other point.
static bool ecdsa_take_private(ecdsa_key *ek, mpint_ptr d) {
    const ec_curve *curve = ek->curve;
    // Joined with & instead of &&, so that no branch depends on the secret scalar. For d equal to
    // the order, mp_cmp_hs gives 1, the XOR turns it into 0, and ok is 0.
    unsigned ok = (1 ^ mp_eq_integer(d.get(), 0)) & (1 ^ mp_cmp_hs(d.get(), curve->w.G_order));
    wpoint_ptr Q(ecc_weierstrass_multiply(curve->w.G, d.get()));
    mpint *qxr, *qyr, *pxr, *pyr;
    ecc_weierstrass_get_affine(Q.get(), &qxr, &qyr);
    ecc_weierstrass_get_affine(ek->publicKey.get(), &pxr, &pyr);
    mpint_ptr qx(qxr), qy(qyr), px(pxr), py(pyr);
    ok &= mp_cmp_eq(qx.get(), px.get()) & mp_cmp_eq(qy.get(), py.get());
    // The combined verdict is the first thing branched on; which of the tests failed is not
    // revealed.
    if (!ct::declassify(ok))
        return false;
    // Kept on the order's words (it is below the order): the signing code
    // then reduces it with no division.
    if (d->nw != curve->w.G_order->nw) {
        mpint_ptr dn(mp_make_sized(curve->w.G_order->nw));
        mp_copy_into(dn.get(), d.get());
        d = std::move(dn);
    }
    // Reached only after every test has passed, so a refused import leaves the record without a
    // private half.
    ek->privateKey = std::move(d);
    return true;
}

// The public half is built first and held by k, so each later early return also frees the partly
// built record.
static keyobj *ecdsa_new_priv(const keyalg *alg, ptrlen pub, ptrlen priv) {
    ecdsa_key_ptr k(ecdsa_new_pub(alg, pub));
    if (!k)
        return nullptr;
    BinarySource src[1];
    BinarySource_init(src, priv.ptr, priv.len);
    mpint_ptr d(get_mp_ssh2(src));
    if (get_err(src))
        return nullptr;
    if (!ecdsa_take_private(ecdsa_of(k.get()), std::move(d)))
        return nullptr;
    return k.release();
}

// Reads from the caller's source and leaves it positioned after the scalar. All three fields are
// consumed before the error check, and the point then takes the same route as in ecdsa_new_pub.
static keyobj *ecdsa_new_priv_openssh(const keyalg *alg, BinarySource *src) {
    const ec_curve *curve = ec_curve_of(alg);
    get_string(src); // the curve name: the descriptor already fixes it
    ptrlen point = get_string(src);
    mpint_ptr d(get_mp_ssh2(src));
    if (get_err(src))
        return nullptr;
    ecdsa_key_ptr k(ecdsa_key_from_point(alg, wpoint_ptr(ecdsa_decode(point, curve))));
    if (!k)
        return nullptr;
    if (!ecdsa_take_private(ecdsa_of(k.get()), std::move(d)))
        return nullptr;
    return k.release();
}

// Writes the fields in the order ecdsa_new_pub reads them.
static void ecdsa_public_blob(keyobj *k, BinarySink *bs) {
    ecdsa_key *ek = ecdsa_of(k);
    put_stringz(bs, ek->vt->ssh_id);
    put_stringz(bs, ek->curve->name);
    BinarySink_put_wpoint(bs, ek->publicKey.get(), ek->curve, false);
}

static void ecdsa_private_blob(keyobj *k, BinarySink *bs) {
    ecdsa_key *ek = ecdsa_of(k);
    vn_assert(ek->privateKey);
    put_mp_ssh2(bs, ek->privateKey.get());
}

// Mirrors ecdsa_new_priv_openssh: curve name, point, scalar, with no algorithm name in front.
static void ecdsa_openssh_blob(keyobj *k, BinarySink *bs) {
    ecdsa_key *ek = ecdsa_of(k);
    vn_assert(ek->privateKey);
    put_stringz(bs, ek->curve->name);
    BinarySink_put_wpoint(bs, ek->publicKey.get(), ek->curve, false);
    put_mp_ssh2(bs, ek->privateKey.get());
}

static bool ecdsa_has_private(keyobj *k) { return ecdsa_of(k)->privateKey != nullptr; }

// Yields the curve name and both coordinates in hex, as in name,0x1a,0x2b. Affine coordinates
// exist because a key's point is not the identity. The caller owns the string.
static char *ecdsa_cache_str(keyobj *k) {
    ecdsa_key *ek = ecdsa_of(k);
    mpint *xr, *yr;
    ecc_weierstrass_get_affine(ek->publicKey.get(), &xr, &yr);
    mpint_ptr x(xr), y(yr);
    sfree_ptr<char> xs(mp_get_hex(x.get())), ys(mp_get_hex(y.get()));
    strbuf_ptr sb = strbuf_make();
    put_fmt(sb.get(), "%s,", ek->curve->name);
    put_fmt(sb.get(), "0x%s,0x%s", xs.get(), ys.get());
    return strbuf_to_str(sb.release());
}

static key_components *ecdsa_components(keyobj *k) {
    ecdsa_key *ek = ecdsa_of(k);
    mpint *xr, *yr;
    ecc_weierstrass_get_affine(ek->publicKey.get(), &xr, &yr);
    mpint_ptr x(xr), y(yr);
    // A key without a private half passes null as the last argument.
    return ec_key_components("ECDSA", ek->curve, x.get(), y.get(), ek->privateKey.get());
}

// z: the digest as a big-endian integer, cut to the order's bit length.
static mpint *ecdsa_signing_exponent_from_data(const ec_curve *curve, const ecsign_extra *extra,
                                               ptrlen data) {
    unsigned char digest[MAX_HASH_LEN];
    hash_simple(extra->hash, data, digest);
    mpint *z = mp_from_bytes_be(make_ptrlen(digest, extra->hash->hlen));
    // zbits is the digest's full length, leading zero bits included; measuring z itself would
    // shift by a varying amount. SHA-512 with the 521-bit order gives 512 against 521, so nothing
    // is cut; a 512-bit digest with a 256-bit order would lose its low 256 bits.
    size_t zbits = 8 * extra->hash->hlen, nbits = mp_get_nbits(curve->w.G_order);
    if (zbits > nbits)
        mp_rshift_fixed_into(z, z, zbits - nbits);
    smemclr(digest, sizeof(digest));
    return z;
}

// x^-1 mod the group order (prime), by the fixed-size code where it has
// an instance for the order's size.
static mpint *order_invert(const mpint *x, const mpint *n) {
    if (mpint *r = eccfix::invert_mod_prime(x, n))
        return r;
    return mp_invert(x, n);
}

// Computes r as the x coordinate of kk·G modulo n, and s as (z + r·d)/kk modulo n, d being the
// private scalar. The nonce comes from the key and the data, so signing the same data twice gives
// the same signature. The flags argument is ignored.
static void ecdsa_sign(keyobj *k, ptrlen data, unsigned, BinarySink *bs) {
    ecdsa_key *ek = ecdsa_of(k);
    vn_assert(ek->privateKey);
    const ec_curve *curve = ek->curve;
    const ecsign_extra *extra = ec_extra(ek->vt);
    const mpint *n = curve->w.G_order;

    mpint_ptr z(ecdsa_signing_exponent_from_data(curve, extra, data));
    mpint_ptr kk(rfc6979(extra->hash, n, ek->privateKey.get(), data));
    wpoint_ptr R(ecc_weierstrass_multiply(curve->w.G, kk.get()));
    mpint *x;
    ecc_weierstrass_get_affine(R.get(), &x, nullptr);
    mpint_ptr xp(x);
    // x is a field element and may exceed the order, so it is reduced: with n = 13, x = 17 gives r
    // = 4.
    mpint_ptr r(eccfix::reduce_mod(x, n));
    mpint_ptr s(
        eccnist::ecdsa_sign_s(curve->w.wc, kk.get(), r.get(), ek->privateKey.get(), z.get()));
    // General route to the same s. With n = 13, kk = 2, r = 4, private scalar 3 and z = 5: kinv =
    // 7, rd = 12, sum = 17 mod 13 = 4, s = 28 mod 13 = 2.
    if (!s) {
        mpint_ptr kinv(order_invert(kk.get(), n));
        mpint_ptr rd(mp_modmul(r.get(), ek->privateKey.get(), n));
        mpint_ptr sum(mp_modadd(z.get(), rd.get(), n));
        s.reset(mp_modmul(sum.get(), kinv.get(), n));
    }

    // The signature is public: its encoding may follow the values' lengths.
    ct_unpoison(r->w, r->nw * sizeof(BignumInt));
    ct_unpoison(s->w, s->nw * sizeof(BignumInt));
    put_stringz(bs, ek->vt->ssh_id);
    // r and s are nested as two mpints inside a single string, which ecdsa_verify unpacks with its
    // second source.
    strbuf *sub = strbuf_new();
    put_mp_ssh2(sub, r.get());
    put_mp_ssh2(sub, s.get());
    put_stringsb(bs, sub);
}

static bool ecdsa_verify(keyobj *k, ptrlen sig, ptrlen data) {
    ecdsa_key *ek = ecdsa_of(k);
    const ec_curve *curve = ek->curve;
    const mpint *n = curve->w.G_order;
    BinarySource src[1];
    BinarySource_init(src, sig.ptr, sig.len);
    // The signature names its algorithm, which must be the key's own.
    if (!ptrlen_eq_string(get_string(src), ek->vt->ssh_id))
        return false;
    ptrlen inner = get_string(src);
    if (get_err(src))
        return false;
    BinarySource isrc[1];
    BinarySource_init(isrc, inner.ptr, inner.len);
    // Declarators are initialised left to right, so r is read before s, as it was written.
    mpint_ptr r(get_mp_ssh2(isrc)), s(get_mp_ssh2(isrc));
    if (get_err(isrc))
        return false;
    // Everything here is public. Values wider than the order are out of
    // range anyway, and stopping at once keeps a huge mpint from costing
    // an inversion of its own size.
    size_t nbits = mp_get_nbits(n);
    if (mp_get_nbits(r.get()) > nbits || mp_get_nbits(s.get()) > nbits)
        return false;
    // Both values must lie in 1 to n - 1. The width test alone is not enough: with n = 13, 14 and
    // 15 also have four bits and are caught here. The result is kept in bad and applied in the
    // final return.
    unsigned bad = mp_eq_integer(r.get(), 0) | mp_eq_integer(s.get(), 0) |
                   mp_cmp_hs(r.get(), n) | mp_cmp_hs(s.get(), n);

    mpint_ptr z(ecdsa_signing_exponent_from_data(curve, ec_extra(ek->vt), data));
    mpint_ptr u1, u2;
    mpint *u1p, *u2p;
    // u1p and u2p are taken over only on success; otherwise they hold nothing usable.
    if (eccnist::ecdsa_verify_u(curve->w.wc, s.get(), z.get(), r.get(), &u1p, &u2p)) {
        u1.reset(u1p);
        u2.reset(u2p);
    } else {
        // u1 = z/s and u2 = r/s. Continuing the numbers in ecdsa_sign: w = 7, u1 = 35 mod 13 = 9,
        // u2 = 28 mod 13 = 2, and 9 + 2·3 = 15 mod 13 = 2, the nonce again.
        mpint_ptr w(order_invert(s.get(), n));
        u1.reset(mp_modmul(z.get(), w.get(), n));
        u2.reset(mp_modmul(r.get(), w.get(), n));
    }
    // u1, u2 and the key are public: the variable-time method serves.
    wpoint_ptr P(eccnist::multiply_sum_public(ek->publicKey.get(), u1.get(), u2.get()));
    // General route for u1·G + u2·Q, Q being the public key. The two products depend on the
    // signature and may coincide or cancel, hence the general addition.
    if (!P) {
        wpoint_ptr A(ecc_weierstrass_multiply(curve->w.G, u1.get()));
        wpoint_ptr B(ecc_weierstrass_multiply(ek->publicKey.get(), u2.get()));
        P.reset(ecc_weierstrass_add_general(A.get(), B.get()));
    }
    // An identity sum has no x coordinate; it never verifies.
    if (ecc_weierstrass_is_identity(P.get()))
        return false;
    mpint *x;
    ecc_weierstrass_get_affine(P.get(), &x, nullptr);
    mpint_ptr xp(x);
    // r was reduced modulo the order when signing, so x needs the same reduction before the two
    // can be equal.
    mpint_ptr v(mp_mod(x, n));
    return (mp_cmp_eq(v.get(), r.get()) & (1 ^ bad)) != 0;
}

static const unsigned char nistp256_oid[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
static const unsigned char nistp384_oid[] = {0x2b, 0x81, 0x04, 0x00, 0x22};
static const unsigned char nistp521_oid[] = {0x2b, 0x81, 0x04, 0x00, 0x23};

// The curve is given as a function, so filling in this table does not build it. The last two
// fields, the hash prefix, are not read by the ECDSA code.
static const ecsign_extra sign_extra_nistp256 = {
    ec_p256, &ssh_sha256, nistp256_oid, sizeof(nistp256_oid), "NIST p256", nullptr, 0};
static const ecsign_extra sign_extra_nistp384 = {
    ec_p384, &ssh_sha384, nistp384_oid, sizeof(nistp384_oid), "NIST p384", nullptr, 0};
static const ecsign_extra sign_extra_nistp521 = {
    ec_p521, &ssh_sha512, nistp521_oid, sizeof(nistp521_oid), "NIST p521", nullptr, 0};

// constinit demands initialisation at compile time, so the descriptors are ready before any
// dynamic initialiser runs.
constinit const keyalg ssh_ecdsa_nistp256 = EC_KEYALG_ROW(
    ecdsa, "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256", &sign_extra_nistp256);
constinit const keyalg ssh_ecdsa_nistp384 = EC_KEYALG_ROW(
    ecdsa, "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp384", &sign_extra_nistp384);
constinit const keyalg ssh_ecdsa_nistp521 = EC_KEYALG_ROW(
    ecdsa, "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp521", &sign_extra_nistp521);
