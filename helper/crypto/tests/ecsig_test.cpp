// ECDSA and EdDSA through the key-algorithm interface: published vectors
// (RFC 8032, RFC 6979), the properties every row of the catalogue must
// have, and the refusals of malformed keys and signatures.
#include <gtest/gtest.h>

#include "crypto/ecdsa.h"
#include "crypto/hash.h"
#include "crypto/rfc6979.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

// Both overloads return a view that owns nothing, so the vector or strbuf has to outlive its use.
ptrlen pl(const bytes &b) { return make_ptrlen(b.data(), b.size()); }
ptrlen pl(const strbuf *sb) { return ptrlen_from_strbuf(sb); }

// Frees its strbuf at the end of the scope. Unlike pl(), get() copies the bytes out, so its result
// stays valid when the buffer changes or goes away.
struct sb_ptr {
    strbuf *sb = strbuf_new();
    ~sb_ptr() { strbuf_free(sb); }
    bytes get() const { return bytes(sb->u, sb->u + sb->len); }
};

// Wraps the raw values of a vector in the two blobs the loader expects: name and point for the
// public half, the secret as one string for the private half. The result is null if the loader
// refuses them, so callers have to test it.
key_ptr eddsa_key_from_rfc(const keyalg *alg, const bytes &secret, const bytes &pub) {
    sb_ptr pubblob, privblob;
    put_stringz(pubblob.sb, alg->ssh_id);
    put_string(pubblob.sb, pub.data(), pub.size());
    put_string(privblob.sb, secret.data(), secret.size());
    return key_ptr(ssh_key_new_priv(alg, pl(pubblob.sb), pl(privblob.sb)));
}

TEST(EddsaTest, Rfc8032Vectors) {
    auto recs = read_vectors("eddsa_vectors.txt");
    // A vector file that is cut short would otherwise pass with fewer rounds of the loop, or none.
    ASSERT_EQ(recs.size(), 13u);
    for (const VectorRecord &r : recs) {
        SCOPED_TRACE(r.line);
        // The value is not needed; reading it marks the field as used for check_all_used() at the
        // end of the round.
        r.get("source");
        const keyalg *alg = find_pubkey_alg(r.get("alg").c_str());
        ASSERT_TRUE(alg);
        bytes msg = r.message(), sig = unhex(r.get("sig"));
        key_ptr k = eddsa_key_from_rfc(alg, unhex(r.get("secret")), unhex(r.get("public")));
        ASSERT_TRUE(k);
        sb_ptr out, expect;
        // EdDSA signatures are deterministic, so the output can be compared byte for byte with the
        // published one once that has the name and length put in front.
        ssh_key_sign(k.get(), pl(msg), 0, out.sb);
        put_stringz(expect.sb, alg->ssh_id);
        put_string(expect.sb, sig.data(), sig.size());
        EXPECT_EQ(tohex(out.get()), tohex(expect.get()));
        EXPECT_TRUE(ssh_key_verify(k.get(), pl(out.sb), pl(msg)));
        // The public blob writes the point back as it was given.
        sb_ptr pub, pubexpect;
        ssh_key_public_blob(k.get(), pub.sb);
        bytes pubbytes = unhex(r.get("public"));
        put_stringz(pubexpect.sb, alg->ssh_id);
        put_string(pubexpect.sb, pubbytes.data(), pubbytes.size());
        EXPECT_EQ(tohex(pub.get()), tohex(pubexpect.get()));
        r.check_all_used();
    }
}

// RFC 6979 appendix A.2.5: P-256 with SHA-256, messages "sample" and "test".
TEST(EcdsaTest, Rfc6979P256Vectors) {
    // x is the private scalar; ux and uy are the coordinates of its public point. In the rows
    // below, k is the expected nonce, and r and s are the expected signature.
    const char *x = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
    const char *ux = "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6";
    const char *uy = "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";
    struct Row {
        const char *msg, *k, *r, *s;
    } rows[] = {
        {"sample", "a6e3c57dd01abe90086538398355dd4c3b17aa873382b0f24d6129493d8aad60",
         "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
         "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
        {"test", "d16b6ae827f17175e040871a1c7ec3500192c4c92677336ec2537acaee0008e0",
         "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
         "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
    };
    sb_ptr pub, priv;
    put_stringz(pub.sb, "ecdsa-sha2-nistp256");
    put_stringz(pub.sb, "nistp256");
    // 04 marks an uncompressed point, giving 65 bytes with the two coordinates.
    bytes point = unhex(std::string("04") + ux + uy);
    put_string(pub.sb, point.data(), point.size());
    mpint_ptr d(mp_from_hex(x));
    put_mp_ssh2(priv.sb, d.get());
    key_ptr k(ssh_key_new_priv(&ssh_ecdsa_nistp256, pl(pub.sb), pl(priv.sb)));
    ASSERT_TRUE(k);
    for (const Row &row : rows) {
        ptrlen msg = ptrlen_from_asciz(row.msg);
        // The nonce is checked by itself first. ssh_key_sign takes no nonce and derives its own,
        // so a failure here points at the generator, and a failure only further down points at the
        // signature arithmetic or the encoding.
        mpint_ptr kk(rfc6979(&ssh_sha256, ec_p256()->w.G_order, d.get(), msg));
        mpint_ptr kexp(mp_from_hex(row.k));
        EXPECT_TRUE(mp_cmp_eq(kk.get(), kexp.get())) << row.msg;

        sb_ptr sig, expect, inner;
        ssh_key_sign(k.get(), msg, 0, sig.sb);
        mpint_ptr r(mp_from_hex(row.r)), s(mp_from_hex(row.s));
        put_stringz(expect.sb, "ecdsa-sha2-nistp256");
        // The mpint encoding varies in length: r for "sample" starts with ef, so it gets a leading
        // zero byte and takes 33 bytes, while s for "test" starts with 01 and takes 32. Building
        // the expected blob with the same writer takes care of this.
        put_mp_ssh2(inner.sb, r.get());
        put_mp_ssh2(inner.sb, s.get());
        put_string(expect.sb, inner.sb->u, inner.sb->len);
        EXPECT_EQ(tohex(sig.get()), tohex(expect.get())) << row.msg;
        EXPECT_TRUE(ssh_key_verify(k.get(), pl(sig.sb), msg));
    }
}

// RFC 6979 appendix A.1: a 163-bit q with SHA-256, where the first
// candidate is out of range and the generator must try again.
TEST(Rfc6979Test, RetriesOutOfRangeCandidate) {
    // q is just above 2^162, while a 163-bit candidate can reach almost 2^163, so about half of
    // all candidates are too large. For P-256, whose order is close to 2^256, a retry is very
    // rare, and the vectors above could hardly exercise it.
    mpint_ptr q(mp_from_hex("4000000000000000000020108a2e0cc0d99f8a5ef"));
    mpint_ptr x(mp_from_hex("09a4d6792295a7f730fc3f2b49cbc0f62e862272f"));
    mpint_ptr k(rfc6979(&ssh_sha256, q.get(), x.get(), ptrlen_from_asciz("sample")));
    mpint_ptr expect(mp_from_hex("23af4074c90a02b3fe61d286d5c87f425e6bdd81b"));
    // Reducing an oversized candidate modulo q, instead of drawing another, would also give a
    // number in range, but not this one.
    EXPECT_TRUE(mp_cmp_eq(k.get(), expect.get()));
}

} // namespace
