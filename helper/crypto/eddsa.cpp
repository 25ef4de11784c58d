// EdDSA (RFC 8032) as SSH uses it: Ed25519 with SHA-512 and Ed448 with
// SHAKE256 and its dom4 prefix. One implementation, two descriptors.
#include "crypto/ct.h"
#include "crypto/ec_common.h"
#include "crypto/hash.h"
#include "crypto/key_components.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// Reads, writes, signs and verifies with Edwards-curve keys whose stored private value is the
// seed, not the scalar. The scalar and the nonce material are derived again from the seed's hash
// at each signature. Imported points pass through eddsa_decode and eddsa_key_from_point, and a
// private import must then satisfy eddsa_take_seed. Numbers are written little-endian at the full
// field length, because the hashes and the fixed-offset parsing depend on exact widths. Signing
// and verifying share eddsa_signing_exponent_from_data, so both hash the same fields in the same
// order.
static void put_le_fixed(BinarySink *bs, const mpint *x, size_t len) {
    for (size_t i = 0; i < len; i++)
        put_byte(bs, (unsigned char)mp_get_byte(x, i));
}

// The encoding is y in little-endian order with its top bit replaced by the parity of x. The bare
// form has no length prefix; it is used inside hashes and where the surrounding length is written
// separately.
void BinarySink_put_epoint(BinarySink *bs, EdwardsPoint *point, const ec_curve *curve,
                           bool bare) {
    vn_assert(curve->fieldBytes >= 2);
    mpint *xr, *yr;
    ecc_edwards_get_affine(point, &xr, &yr);
    mpint_ptr x(xr), y(yr);
    unsigned char buf[64];
    // Guards the fixed buffer; Ed448, the longer of the two encodings, needs 57 bytes.
    vn_assert(curve->fieldBytes <= sizeof(buf));
    for (size_t i = 0; i < curve->fieldBytes; i++)
        buf[i] = (unsigned char)mp_get_byte(y.get(), i);
    // The mask frees the top bit before the parity goes in: a last byte of 0x25 stays 0x25 for
    // even x and becomes 0xA5 for odd x.
    buf[curve->fieldBytes - 1] =
        (unsigned char)((buf[curve->fieldBytes - 1] & 0x7F) | (mp_get_bit(x.get(), 0) << 7));
    if (!bare)
        put_uint32(bs, curve->fieldBytes);
    put_data(bs, buf, curve->fieldBytes);
}

// Undoes BinarySink_put_epoint's bare form. The caller owns the point and must handle null.
EdwardsPoint *eddsa_decode(ptrlen encoded, const ec_curve *curve) {
    vn_assert(curve->type == EC_EDWARDS);
    // The encoding is exactly one field element long (RFC 8032); anything
    // else has no sign bit where it is looked for.
    if (encoded.len != curve->fieldBytes)
        return nullptr;
    mpint_ptr y(mp_from_bytes_le(encoded));
    // The top bit of the last byte: bit 255 for a 32-byte encoding.
    size_t signbit = 8 * curve->fieldBytes - 1;
    unsigned desired_x_parity = mp_get_bit(y.get(), signbit);
    // The bit has to be cleared before the comparison with p, or a point with odd x would look out
    // of range.
    mp_set_bit(y.get(), signbit, 0);
    // A y of p or more would be a second encoding of a reduced value, so it is refused.
    if (mp_cmp_hs(y.get(), curve->p))
        return nullptr;
    return ecc_edwards_point_new_from_y(curve->e.ec, y.get(), desired_x_parity);
}

// The cast is unchecked: k must have been made by eddsa_key_new.
static eddsa_key *eddsa_of(keyobj *k) { return static_cast<eddsa_key *>(k); }
static eddsa_key *eddsa_key_new() { return new eddsa_key(); }

// Deleting as eddsa_key runs the destructors of the owned point and seed; the shared curve stays.
static void eddsa_freekey(keyobj *k) {
    delete eddsa_of(k);
}

using eddsa_key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

// H(seed), hlen bytes into h.
static void eddsa_hash_seed(const ecsign_extra *extra, const ec_curve *curve, const mpint *seed,
                            unsigned char *h) {
    hashobj *hash = ssh_hash_new(extra->hash);
    // The seed is hashed at full length. Dropping its high zero bytes would give a different hash
    // and so a different key.
    put_le_fixed(hash, seed, curve->fieldBytes);
    ssh_hash_final(hash, h);
}

// The secret scalar a from H(seed): the RFC 8032 clamping.
static mpint *eddsa_exponent_from_hash(ptrlen hash, const ec_curve *curve) {
    vn_assert(hash.len >= curve->fieldBytes);
    mpint *a = mp_from_bytes_le(make_ptrlen(hash.ptr, curve->fieldBytes));
    // Set the top bit, cut everything above it, then clear the low bits. For Ed25519 this sets bit
    // 254, clears bit 255 and clears bits 0 to 2.
    mp_set_bit(a, curve->fieldBits - 1, 1);
    mp_reduce_mod_2to(a, curve->fieldBits);
    // The cleared bits make the scalar a multiple of the cofactor, so multiplying by it cancels
    // any small-order part of a point.
    for (unsigned i = 0; i < curve->log2_cofactor; i++)
        mp_set_bit(a, i, 0);
    return a;
}

// private_key is the seed; it is hashed and clamped here in the same way as in eddsa_sign, so both
// arrive at the same scalar. The hash is wiped because half of it is the scalar and the rest feeds
// the nonce.
EdwardsPoint *eddsa_public(const mpint *private_key, const keyalg *alg) {
    const ec_curve *curve = ec_curve_of(alg);
    vn_assert(curve->type == EC_EDWARDS);
    const ecsign_extra *extra = ec_extra(alg);
    unsigned char h[MAX_HASH_LEN];
    eddsa_hash_seed(extra, curve, private_key, h);
    mpint_ptr a(eddsa_exponent_from_hash(make_ptrlen(h, extra->hash->hlen), curve));
    smemclr(h, sizeof(h));
    return ecc_edwards_multiply(curve->e.G, a.get());
}

// Takes ownership of P. Null stands for a failed decode and is passed on.
static keyobj *eddsa_key_from_point(const keyalg *alg, EdwardsPoint *P) {
    if (!P)
        return nullptr;
    eddsa_key *ek = eddsa_key_new();
    ek->vt = alg;
    ek->curve = ec_curve_of(alg);
    ek->publicKey.reset(P);
    return ek;
}

// The blob holds two strings, algorithm name and point; unlike the ECDSA blob it has no curve
// name.
static keyobj *eddsa_new_pub(const keyalg *alg, ptrlen data) {
    BinarySource src[1];
    BinarySource_init(src, data.ptr, data.len);
    get_string(src); // the algorithm name: not compared
    ptrlen point = get_string(src);
    if (get_err(src))
        return nullptr;
    return eddsa_key_from_point(alg, eddsa_decode(point, ec_curve_of(alg)));
}

// A seed must be the field length, and the public point derived from it
// must be the one stored with it; otherwise the key would sign for a
// point nobody holds.
static bool eddsa_take_seed(eddsa_key *ek, ptrlen seed) {
    if (seed.len != ek->curve->fieldBytes)
        return false;
    mpint_ptr s(mp_from_bytes_le(seed));
    epoint_ptr A(eddsa_public(s.get(), ek->vt));
    // Only the outcome of the comparison is released for branching.
    if (!ct::declassify(ecc_edwards_eq(A.get(), ek->publicKey.get())))
        return false;
    // Stored after the match, so a refused seed leaves the key public-only.
    ek->privateKey = std::move(s);
    return true;
}

// The private blob is the seed as one string. k owns the public half meanwhile, so a failure frees
// it.
static keyobj *eddsa_new_priv(const keyalg *alg, ptrlen pub, ptrlen priv) {
    eddsa_key_ptr k(eddsa_new_pub(alg, pub));
    if (!k)
        return nullptr;
    BinarySource src[1];
    BinarySource_init(src, priv.ptr, priv.len);
    ptrlen seed = get_string(src);
    if (get_err(src) || !eddsa_take_seed(eddsa_of(k.get()), seed))
        return nullptr;
    return k.release();
}

// The source holds the public point, then a string made of the seed followed by the point again.
// For Ed25519 that is 32 bytes and then 64.
static keyobj *eddsa_new_priv_openssh(const keyalg *alg, BinarySource *src) {
    const ec_curve *curve = ec_curve_of(alg);
    ptrlen pub = get_string(src);
    ptrlen both = get_string(src);
    // The lengths are settled before the string is cut by pointer arithmetic below.
    if (get_err(src) || pub.len != curve->fieldBytes || both.len != 2 * curve->fieldBytes)
        return nullptr;
    ptrlen seed = make_ptrlen(both.ptr, curve->fieldBytes);
    ptrlen copy = make_ptrlen(static_cast<const char *>(both.ptr) + curve->fieldBytes,
                              curve->fieldBytes);
    // The two copies of the point must agree; either one could otherwise be taken for the key.
    if (!ptrlen_eq_ptrlen(pub, copy))
        return nullptr;
    eddsa_key_ptr k(eddsa_key_from_point(alg, eddsa_decode(pub, curve)));
    if (!k || !eddsa_take_seed(eddsa_of(k.get()), seed))
        return nullptr;
    return k.release();
}

static void eddsa_public_blob(keyobj *k, BinarySink *bs) {
    eddsa_key *ek = eddsa_of(k);
    put_stringz(bs, ek->vt->ssh_id);
    BinarySink_put_epoint(bs, ek->publicKey.get(), ek->curve, false);
}

// Writes the seed with a length prefix, the form eddsa_new_priv reads back.
static void eddsa_private_blob(keyobj *k, BinarySink *bs) {
    eddsa_key *ek = eddsa_of(k);
    vn_assert(ek->privateKey);
    put_uint32(bs, ek->curve->fieldBytes);
    put_le_fixed(bs, ek->privateKey.get(), ek->curve->fieldBytes);
}

// Mirrors eddsa_new_priv_openssh. The second copy of the point is bare because the length written
// before the seed already covers both: 2 × 32 = 64 for Ed25519.
static void eddsa_openssh_blob(keyobj *k, BinarySink *bs) {
    eddsa_key *ek = eddsa_of(k);
    vn_assert(ek->privateKey);
    BinarySink_put_epoint(bs, ek->publicKey.get(), ek->curve, false);
    put_uint32(bs, 2 * ek->curve->fieldBytes);
    put_le_fixed(bs, ek->privateKey.get(), ek->curve->fieldBytes);
    BinarySink_put_epoint(bs, ek->publicKey.get(), ek->curve, true);
}

static bool eddsa_has_private(keyobj *k) { return eddsa_of(k)->privateKey != nullptr; }

// Yields both affine coordinates in hex, separated by a comma, with no curve name. The caller owns
// the string.
static char *eddsa_cache_str(keyobj *k) {
    eddsa_key *ek = eddsa_of(k);
    mpint *xr, *yr;
    ecc_edwards_get_affine(ek->publicKey.get(), &xr, &yr);
    mpint_ptr x(xr), y(yr);
    sfree_ptr<char> xs(mp_get_hex(x.get())), ys(mp_get_hex(y.get()));
    return dupprintf("0x%s,0x%s", xs.get(), ys.get());
}

static key_components *eddsa_components(keyobj *k) {
    eddsa_key *ek = eddsa_of(k);
    mpint *xr, *yr;
    ecc_edwards_get_affine(ek->publicKey.get(), &xr, &yr);
    mpint_ptr x(xr), y(yr);
    return ec_key_components("EdDSA", ek->curve, x.get(), y.get(), ek->privateKey.get());
}

// H(prefix, R, A, M) as a little-endian integer, not reduced.
static mpint *eddsa_signing_exponent_from_data(eddsa_key *ek, const ecsign_extra *extra,
                                               ptrlen r_encoded, ptrlen data) {
    hashobj *h = ssh_hash_new(extra->hash);
    // With a prefix length of 0, as for Ed25519, this adds nothing to the hash.
    put_data(h, extra->hash_prefix, extra->hash_prefix_len);
    put_datapl(h, r_encoded);
    BinarySink_put_epoint(h, ek->publicKey.get(), ek->curve, true);
    put_datapl(h, data);
    unsigned char digest[MAX_HASH_LEN];
    ssh_hash_final(h, digest);
    mpint *k = mp_from_bytes_le(make_ptrlen(digest, extra->hash->hlen));
    smemclr(digest, sizeof(digest));
    return k;
}

// Produces R = r·G and S = r + kk·a modulo the order, without a random source: r depends only on
// the seed and the data. The flags argument is ignored.
static void eddsa_sign(keyobj *k, ptrlen data, unsigned, BinarySink *bs) {
    eddsa_key *ek = eddsa_of(k);
    vn_assert(ek->privateKey);
    const ec_curve *curve = ek->curve;
    const ecsign_extra *extra = ec_extra(ek->vt);
    const mpint *order = curve->e.G_order;
    size_t hlen = extra->hash->hlen;

    unsigned char h[MAX_HASH_LEN];
    // The first fieldBytes of h become the scalar, the remainder feeds the nonce: 32 + 32 bytes
    // for Ed25519, 57 + 57 for Ed448.
    eddsa_hash_seed(extra, curve, ek->privateKey.get(), h);
    mpint_ptr a(eddsa_exponent_from_hash(make_ptrlen(h, hlen), curve));

    // r = H(prefix, second half of H(seed), M) mod the order.
    unsigned char rh[MAX_HASH_LEN];
    hashobj *hash = ssh_hash_new(extra->hash);
    put_data(hash, extra->hash_prefix, extra->hash_prefix_len);
    put_data(hash, h + curve->fieldBytes, hlen - curve->fieldBytes);
    put_datapl(hash, data);
    ssh_hash_final(hash, rh);
    // h is wiped only now, since both of its halves were still needed above.
    smemclr(h, sizeof(h));
    mpint_ptr rfull(mp_from_bytes_le(make_ptrlen(rh, hlen)));
    smemclr(rh, sizeof(rh));
    mpint_ptr r(mp_mod(rfull.get(), order));

    epoint_ptr R(ecc_edwards_multiply(curve->e.G, r.get()));
    // Encoded once, so the hash and the signature contain the same bytes for R.
    strbuf_ptr Renc = strbuf_make();
    BinarySink_put_epoint(Renc.get(), R.get(), curve, true);

    mpint_ptr kk(
        eddsa_signing_exponent_from_data(ek, extra, ptrlen_from_strbuf(Renc.get()), data));
    // With order 13, r = 6, kk = 7 and a = 3: ka = 21 mod 13 = 8 and S = 14 mod 13 = 1.
    mpint_ptr ka(mp_modmul(kk.get(), a.get(), order));
    mpint_ptr S(mp_modadd(r.get(), ka.get(), order));

    put_stringz(bs, ek->vt->ssh_id);
    put_uint32(bs, Renc->len + curve->fieldBytes);
    put_datapl(bs, ptrlen_from_strbuf(Renc.get()));
    // S is padded to the field length, because eddsa_verify cuts R and S at fixed offsets.
    put_le_fixed(bs, S.get(), curve->fieldBytes);
}

static bool eddsa_verify(keyobj *k, ptrlen sig, ptrlen data) {
    eddsa_key *ek = eddsa_of(k);
    const ec_curve *curve = ek->curve;
    BinarySource src[1];
    BinarySource_init(src, sig.ptr, sig.len);
    if (!ptrlen_eq_string(get_string(src), ek->vt->ssh_id))
        return false;
    ptrlen inner = get_string(src);
    if (get_err(src))
        return false;
    BinarySource isrc[1];
    BinarySource_init(isrc, inner.ptr, inner.len);
    ptrlen Rb = get_data(isrc, curve->fieldBytes);
    ptrlen Sb = get_data(isrc, curve->fieldBytes);
    // The inner string must be exactly two field lengths; a short one sets the error, a long one
    // leaves data over.
    if (get_err(isrc) || get_avail(isrc))
        return false;

    epoint_ptr R(eddsa_decode(Rb, curve));
    if (!R)
        return false;
    mpint_ptr S(mp_from_bytes_le(Sb));
    // S plus the order would satisfy the same equation, giving a second signature for the same
    // data, so only the reduced value is accepted.
    if (mp_cmp_hs(S.get(), curve->e.G_order))
        return false;

    mpint_ptr kk(eddsa_signing_exponent_from_data(ek, ec_extra(ek->vt), Rb, data));
    // The curve's group has order 2^log2_cofactor times the base point's,
    // so kk may be taken modulo that product: the same multiple of any
    // point on the curve, at half the length of the unreduced hash.
    mpint_ptr group_order(mp_new(mp_get_nbits(curve->e.G_order) + curve->log2_cofactor));
    // With order 13 and log2_cofactor 3 this gives 13·8 = 104.
    mp_lshift_fixed_into(group_order.get(), curve->e.G_order, curve->log2_cofactor);
    // Reducing by the order alone could change the result for a point with a small-order part. In
    // the example, 120 mod 104 = 16 agrees with 120 modulo 8, but 120 mod 13 = 3 does not.
    mpint_ptr kk_reduced(mp_mod(kk.get(), group_order.get()));
    // S is below the order, so taking it modulo the order only narrows it
    // to the order's size, which the base point's table covers.
    mpint_ptr S_narrow(mp_mod(S.get(), curve->e.G_order));
    // S·G = R + kk·A, checked as S·G - kk·A = R where the curve has the
    // combined (variable-time: all of it is public) multiplication.
    if (epoint_ptr combined{ecc_edwards_verify_combination(ek->publicKey.get(), S_narrow.get(),
                                                           kk_reduced.get())})
        return ecc_edwards_eq(combined.get(), R.get()) != 0;
    // Reached when the combined multiplication returns nothing: both sides of the equation are
    // computed separately and compared.
    epoint_ptr lhs(ecc_edwards_multiply(curve->e.G, S_narrow.get()));
    epoint_ptr kA(ecc_edwards_multiply(ek->publicKey.get(), kk_reduced.get()));
    epoint_ptr rhs(ecc_edwards_add(R.get(), kA.get()));
    return ecc_edwards_eq(lhs.get(), rhs.get()) != 0;
}

static const unsigned char ed25519_prefix[1] = {0}; // empty: no domain separation
static const unsigned char ed448_prefix[] = {'S', 'i', 'g', 'E', 'd', '4', '4', '8', 0x00, 0x00};

// The hash output must be twice the encoding length, as eddsa_sign splits it: 64 bytes here, 114
// for Ed448. The null and 0 mean that no OID is recorded.
static const ecsign_extra sign_extra_ed25519 = {
    ec_ed25519, &ssh_sha512, nullptr, 0, "Ed25519", ed25519_prefix, 0};
static const ecsign_extra sign_extra_ed448 = {
    ec_ed448, &ssh_shake256_114bytes, nullptr, 0, "Ed448", ed448_prefix, sizeof(ed448_prefix)};

// As constinit objects, both descriptors are complete before any dynamic initialiser runs.
constinit const keyalg ssh_ecdsa_ed25519 =
    EC_KEYALG_ROW(eddsa, "ssh-ed25519", "ssh-ed25519", &sign_extra_ed25519);
constinit const keyalg ssh_ecdsa_ed448 =
    EC_KEYALG_ROW(eddsa, "ssh-ed448", "ssh-ed448", &sign_extra_ed448);
