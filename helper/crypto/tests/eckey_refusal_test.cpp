// Keys and signatures that must be refused: the identity as a public key,
// private halves that do not belong to their public halves, malformed
// signatures, and DSA parameters the arithmetic cannot work with.
#include <gtest/gtest.h>

#include "crypto/dsa.h"
#include "crypto/ecdsa.h"
#include "crypto/hash.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

// Owns one strbuf for the length of a scope, so a failed ASSERT that leaves the test early still
// frees it. pl() is a pointer and length into that buffer, not a copy: take it after the last put,
// and use it while the Blob is alive.
struct Blob {
    strbuf *sb = strbuf_new();
    ~Blob() { strbuf_free(sb); }
    ptrlen pl() const { return ptrlen_from_strbuf(sb); }
};

// Writes the three strings of an ECDSA public blob: algorithm name, curve name, encoded point. The
// algorithm name is fixed, while curve can be set to contradict it. Nothing is checked here, so a
// test can write a bad point as easily as a good one.
void put_p256_pub(Blob &b, const bytes &point, const char *curve = "nistp256") {
    put_stringz(b.sb, "ecdsa-sha2-nistp256");
    put_stringz(b.sb, curve);
    put_string(b.sb, point.data(), point.size());
}

// The RFC 6979 P-256 key.
const char *d_hex = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// Uncompressed form, 65 bytes: the prefix 04, then 32 bytes of x and 32 bytes of y. The tests
// below rely on this layout when they cut out x or change the last byte of y.
const char *q_hex = "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
                    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";

// Each refused blob differs from the accepted one in a single respect. The temporary key_ptr frees
// a key that is accepted against expectation, so a failing check does not leak it.
TEST(EcdsaRefusalTest, PublicBlobs) {
    Blob id, good, compressed, wrongcurve, offcurve;
    // A single zero byte is the standard encoding of the identity, which has no affine coordinates
    // to write out.
    put_p256_pub(id, {0x00});
    EXPECT_FALSE(key_ptr(ssh_key_new_pub(&ssh_ecdsa_nistp256, id.pl())));
    bytes q = unhex(q_hex);
    put_p256_pub(good, q);
    EXPECT_TRUE(key_ptr(ssh_key_new_pub(&ssh_ecdsa_nistp256, good.pl())));
    put_p256_pub(wrongcurve, q, "nistp384");
    EXPECT_FALSE(key_ptr(ssh_key_new_pub(&ssh_ecdsa_nistp256, wrongcurve.pl())));
    bytes off = q;
    // Turns the last byte of y from 99 into 98. With x unchanged only y and p - y satisfy the
    // curve equation, and the new value is neither.
    off.back() ^= 1;
    put_p256_pub(offcurve, off);
    EXPECT_FALSE(key_ptr(ssh_key_new_pub(&ssh_ecdsa_nistp256, offcurve.pl())));

    // Compressed form parses and is written back uncompressed.
    bytes c(q.begin(), q.begin() + 33);
    // The prefix carries the parity of y: q ends in 99, which is odd, so it becomes 03. With the
    // 32 bytes of x that makes 33 bytes, from which the loader has to recover the same y.
    c[0] = (unsigned char)(0x02 | (q.back() & 1));
    put_p256_pub(compressed, c);
    key_ptr k(ssh_key_new_pub(&ssh_ecdsa_nistp256, compressed.pl()));
    ASSERT_TRUE(k);
    Blob out;
    ssh_key_public_blob(k.get(), out.sb);
    EXPECT_TRUE(ptrlen_eq_ptrlen(out.pl(), good.pl()));
    sfree_ptr<char> cs(ssh_key_cache_str(k.get()));
    // rfind with position 0 matches at the start only, so this is a prefix test: the cache string
    // opens with the curve name, a comma and a hex number.
    EXPECT_EQ(std::string(cs.get()).rfind("nistp256,0x", 0), 0u);
}

// The public blob stays the same and only the scalar changes, so each refusal comes from the
// private half.
TEST(EcdsaRefusalTest, PrivateScalarMustMatch) {
    Blob pub;
    put_p256_pub(pub, unhex(q_hex));
    mpint_ptr d(mp_from_hex(d_hex));
    mpint_ptr d1(mp_copy(d.get()));
    mp_add_integer_into(d1.get(), d1.get(), 1);
    // Since n G is the identity, (d + n) G equals d G. Comparing public points cannot tell the two
    // scalars apart; only a check that the scalar is below n refuses this one.
    mpint_ptr dn(mp_add(d.get(), ec_p256()->w.G_order)); // same point, out of range
    mpint_ptr zero(mp_from_integer(0));
    struct Row {
        const mpint *d;
        bool ok;
    } rows[] = {{d.get(), true}, {d1.get(), false}, {dn.get(), false}, {zero.get(), false}};
    for (const Row &r : rows) {
        Blob priv;
        put_mp_ssh2(priv.sb, r.d);
        EXPECT_EQ(bool(key_ptr(ssh_key_new_priv(&ssh_ecdsa_nistp256, pub.pl(), priv.pl()))),
                  r.ok);
    }
}

// ECDSA wants r and s both between 1 and n - 1. Each row puts one of them outside that range, at
// 0, at n or far above it, and keeps the other at 1, which is allowed.
TEST(EcdsaRefusalTest, SignatureRanges) {
    Blob pub, priv;
    put_p256_pub(pub, unhex(q_hex));
    mpint_ptr d(mp_from_hex(d_hex));
    put_mp_ssh2(priv.sb, d.get());
    key_ptr k(ssh_key_new_priv(&ssh_ecdsa_nistp256, pub.pl(), priv.pl()));
    ASSERT_TRUE(k);
    const mpint *n = ec_p256()->w.G_order;
    mpint_ptr one(mp_from_integer(1)), zero(mp_from_integer(0));
    mpint_ptr big(mp_power_2(4000)); // wide: refused before any arithmetic
    std::pair<const mpint *, const mpint *> rows[] = {
        {zero.get(), one.get()}, {one.get(), zero.get()}, {n, one.get()},
        {one.get(), n}, {big.get(), one.get()}};
    // The signature blob is nested: the algorithm name, then one string whose content is r and s
    // as two mpints. That is why inner is filled first and then copied into sig as a whole.
    for (auto [r, s] : rows) {
        Blob sig, inner;
        put_stringz(sig.sb, "ecdsa-sha2-nistp256");
        put_mp_ssh2(inner.sb, r);
        put_mp_ssh2(inner.sb, s);
        put_string(sig.sb, inner.sb->u, inner.sb->len);
        EXPECT_FALSE(ssh_key_verify(k.get(), sig.pl(), ptrlen_from_asciz("sample")));
    }
}

// A signature whose check sums to the identity: with s = 1 the sum is
// (z + r d) G, so r = -z / d mod n makes it vanish. The identity has no x
// coordinate to compare with r; the signature must simply fail.
TEST(EcdsaRefusalTest, SignatureWhoseSumIsTheIdentity) {
    Blob pub;
    put_p256_pub(pub, unhex(q_hex));
    key_ptr k(ssh_key_new_pub(&ssh_ecdsa_nistp256, pub.pl()));
    ASSERT_TRUE(k);
    const mpint *n = ec_p256()->w.G_order;
    ptrlen msg = ptrlen_from_asciz("sample");
    unsigned char digest[32];
    // This must hash the same message that goes to ssh_key_verify below, or the sum would not
    // vanish. The order n has 256 bits, so the whole SHA-256 digest counts as z and nothing is cut
    // off.
    hash_simple(&ssh_sha256, msg, digest);
    mpint_ptr z(mp_from_bytes_be(make_ptrlen(digest, sizeof(digest))));
    // A 256-bit digest can be n or more, so it is reduced before the modular steps.
    mpint_ptr zn(mp_mod(z.get(), n));
    mpint_ptr d(mp_from_hex(d_hex));
    // The inverse exists because n is prime and d lies between 1 and n - 1.
    mpint_ptr dinv(mp_invert(d.get(), n));
    mpint_ptr zero(mp_from_integer(0)), one(mp_from_integer(1));
    mpint_ptr minus_z(mp_modsub(zero.get(), zn.get(), n));
    mpint_ptr r(mp_modmul(minus_z.get(), dinv.get(), n));
    Blob sig, inner;
    put_stringz(sig.sb, "ecdsa-sha2-nistp256");
    put_mp_ssh2(inner.sb, r.get());
    put_mp_ssh2(inner.sb, one.get());
    put_string(sig.sb, inner.sb->u, inner.sb->len);
    // Here r is a nonzero residue below n and s is 1, so the range checks have nothing to object
    // to and the verifier gets as far as the sum.
    EXPECT_FALSE(ssh_key_verify(k.get(), sig.pl(), msg));
}

TEST(EddsaRefusalTest, SeedAndSignatureShapes) {
    const keyalg *alg = &ssh_ecdsa_ed25519;
    bytes seed = unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    bytes point = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    Blob pub;
    put_stringz(pub.sb, alg->ssh_id);
    put_string(pub.sb, point.data(), point.size());
    // The expected size is 255 even for four bytes that are no key blob, so the answer has to come
    // from the algorithm and not from the data.
    EXPECT_EQ(ssh_key_public_bits(alg, make_ptrlen("junk", 4)), 255);

    bytes other = seed;
    // A seed is hashed to get the scalar, so one changed bit (9d becomes 9c) leads to an unrelated
    // public point that no longer matches pub.
    other[0] ^= 1;
    bytes shorter(seed.begin(), seed.end() - 1);
    struct Row {
        const bytes *s;
        bool ok;
    } rows[] = {{&seed, true}, {&other, false}, {&shorter, false}};
    for (const Row &r : rows) {
        Blob priv;
        put_string(priv.sb, r.s->data(), r.s->size());
        EXPECT_EQ(bool(key_ptr(ssh_key_new_priv(alg, pub.pl(), priv.pl()))), r.ok);
    }
    // OpenSSH form with a differing embedded public copy.
    Blob ossh;
    // Layout of this form: the public point as a string, then a 64-byte string of seed followed by
    // the public point again. The first copy and the seed stay correct; only the last byte of the
    // second copy changes, from 1a to 1b.
    put_string(ossh.sb, point.data(), point.size());
    bytes both = seed;
    both.insert(both.end(), point.begin(), point.end());
    both.back() ^= 1;
    put_string(ossh.sb, both.data(), both.size());
    BinarySource src[1];
    BinarySource_init(src, ossh.sb->u, ossh.sb->len);
    EXPECT_FALSE(key_ptr(ssh_key_new_priv_openssh(alg, src)));

    Blob priv;
    put_string(priv.sb, seed.data(), seed.size());
    key_ptr k(ssh_key_new_priv(alg, pub.pl(), priv.pl()));
    ASSERT_TRUE(k);
    Blob sig;
    ptrlen msg = ptrlen_from_asciz("m");
    ssh_key_sign(k.get(), msg, 0, sig.sb);
    // Skips the framing: a 4-byte length, the 11 characters of "ssh-ed25519" and another 4-byte
    // length, 19 bytes in all. What remains is R and S, 32 bytes each.
    bytes raw(sig.sb->u + 4 + 11 + 4, sig.sb->u + sig.sb->len);
    ASSERT_EQ(raw.size(), 64u);
    // Puts the name and a correct length around any body and verifies the result, so a refusal is
    // due to the body and not to the framing. The unchanged body is tried first to show that this
    // framing is accepted.
    auto wrap = [&](const bytes &body) {
        Blob b;
        put_stringz(b.sb, alg->ssh_id);
        put_string(b.sb, body.data(), body.size());
        return ssh_key_verify(k.get(), b.pl(), msg);
    };
    EXPECT_TRUE(wrap(raw));
    EXPECT_FALSE(wrap(bytes(raw.begin(), raw.end() - 1)));
    bytes longer = raw;
    longer.push_back(0);
    EXPECT_FALSE(wrap(longer));
    // S + order: the same residue, but not below the order.
    mpint_ptr S(mp_from_bytes_le(make_ptrlen(raw.data() + 32, 32)));
    // The order times the base point is the identity, so the verification equation still holds for
    // this S; only a range check refuses it. Both S and the order are below 2^253, so the sum fits
    // the 32 bytes written back below.
    mpint_ptr S2(mp_add(S.get(), ec_ed25519()->e.G_order));
    bytes big = raw;
    for (size_t i = 0; i < 32; i++)
        big[32 + i] = (unsigned char)mp_get_byte(S2.get(), i);
    EXPECT_FALSE(wrap(big));
}

// Small DSA groups: the loader's checks depend only on the shapes of p and q.
void put_dsa_pub(Blob &b, const mpint *p, const mpint *q, const mpint *g, const mpint *y) {
    // Wire order is the name, then p, q, g and y. The loader tells them apart by position alone.
    put_stringz(b.sb, "ssh-dss");
    for (const mpint *v : {p, q, g, y})
        put_mp_ssh2(b.sb, v);
}

TEST(DsaRefusalTest, UnusableParametersNeverReachTheArithmetic) {
    mpint_ptr p(mp_from_integer(2 * 1019 * 3 + 1)); // 6115 is odd; primality is not required
    mpint_ptr q(mp_from_integer(1019));
    mpint_ptr g(mp_from_integer(4)), y(mp_from_integer(9));
    mpint_ptr even(mp_from_integer(1018)), one(mp_from_integer(1)), zero(mp_from_integer(0));
    // 2^170 and 2^8200 get 1 added below to make them odd, so evenness cannot be the reason they
    // are refused. A q of 171 bits is also wider than the 20 bytes a DSA signature has for each
    // number.
    mpint_ptr wideq(mp_power_2(170)), widep(mp_power_2(8200));
    mp_add_integer_into(wideq.get(), wideq.get(), 1);
    mp_add_integer_into(widep.get(), widep.get(), 1);
    struct Row {
        const mpint *p, *q;
        bool ok;
    } rows[] = {{p.get(), q.get(), true},      {even.get(), q.get(), false},
                {p.get(), even.get(), false},  {p.get(), one.get(), false},
                {p.get(), zero.get(), false},  {zero.get(), q.get(), false},
                {p.get(), wideq.get(), false}, {widep.get(), q.get(), false}};
    for (const Row &r : rows) {
        Blob b;
        put_dsa_pub(b, r.p, r.q, g.get(), y.get());
        key_ptr k(ssh_key_new_pub(&ssh_dsa, b.pl()));
        EXPECT_EQ(bool(k), r.ok);
        if (k) {
            // A verify on it runs to a plain answer.
            bytes sig(40, 1);
            // The 40 bytes give r and s of 20 bytes each, all 01, which is far above q = 1019.
            EXPECT_FALSE(ssh_key_verify(k.get(), make_ptrlen(sig.data(), 40),
                                        ptrlen_from_asciz("x")));
        }
        // The OpenSSH form with x = 1 is refused the same way, and for the
        // good parameters because y != g^x.
        Blob o;
        // No name comes first here: the order is p, q, g, y, x. With x = 1, g^x is 4 while y is 9.
        // The casts give all five pointers one type, which the braced list needs.
        for (const mpint *v : {r.p, r.q, (const mpint *)g.get(), (const mpint *)y.get(), (const mpint *)one.get()})
            put_mp_ssh2(o.sb, v);
        BinarySource src[1];
        BinarySource_init(src, o.sb->u, o.sb->len);
        EXPECT_FALSE(key_ptr(ssh_key_new_priv_openssh(&ssh_dsa, src)));
    }
}

// p - 1 is 2 * 1019, and g = 4 is a square other than 1, so its order is exactly 1019.
TEST(DsaRefusalTest, SignatureWrapping) {
    // p = 2039 (prime), q = 1019 (prime, divides p - 1), g = 4 of order q.
    mpint_ptr p(mp_from_integer(2039)), q(mp_from_integer(1019)), g(mp_from_integer(4));
    mpint_ptr x(mp_from_integer(777));
    mpint_ptr y(mp_modpow(g.get(), x.get(), p.get()));
    Blob pub, priv;
    put_dsa_pub(pub, p.get(), q.get(), g.get(), y.get());
    put_mp_ssh2(priv.sb, x.get());
    key_ptr k(ssh_key_new_priv(&ssh_dsa, pub.pl(), priv.pl()));
    ASSERT_TRUE(k);
    Blob wrong;
    put_mp_ssh2(wrong.sb, x.get());
    // The hash after x is optional: priv leaves it out and loads. When present it has to match,
    // even though x itself is right.
    put_string(wrong.sb, "01234567890123456789", 20); // not SHA-1 of p, q, g
    EXPECT_FALSE(key_ptr(ssh_key_new_priv(&ssh_dsa, pub.pl(), wrong.pl())));

    ptrlen msg = ptrlen_from_asciz("hello");
    Blob sig, sig2;
    ssh_key_sign(k.get(), msg, 0, sig.sb);
    ssh_key_sign(k.get(), msg, 0, sig2.sb);
    // Equal signatures for equal input mean that the nonce follows from the key and the message,
    // with no fresh randomness.
    EXPECT_TRUE(ptrlen_eq_ptrlen(sig.pl(), sig2.pl()));
    EXPECT_TRUE(ssh_key_verify(k.get(), sig.pl(), msg));
    // The last 40 bytes are r and s at 20 bytes each. The verifier takes them without the name and
    // length in front.
    ptrlen bare = make_ptrlen(sig.sb->u + sig.sb->len - 40, 40);
    EXPECT_TRUE(ssh_key_verify(k.get(), bare, msg));
    // resize either drops the last byte of s or appends a zero. The string length written around
    // the body agrees with it, so only the size of the body is wrong.
    for (size_t len : {39u, 41u}) {
        Blob w;
        put_stringz(w.sb, "ssh-dss");
        bytes body(sig.sb->u + sig.sb->len - 40, sig.sb->u + sig.sb->len);
        body.resize(len);
        put_string(w.sb, body.data(), body.size());
        EXPECT_FALSE(ssh_key_verify(k.get(), w.pl(), msg));
    }
}

} // namespace
