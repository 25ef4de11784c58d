// Blowfish: the designer's published vectors through blowfish_encrypt after
// the unsalted schedule, the SSH-1 and SSH-2 word orders, the SDCTR carry,
// the salted schedule's cyclic salt, and random cases against
// python3-pycryptodome.
#include <gtest/gtest.h>

#include "crypto/blowfish.h"
#include "legacy_test_util.h"

namespace {

// Reads four bytes most significant first, so 01 02 03 04 gives 0x01020304. The casts come before
// the shifts because a byte promoted to int and shifted left by 24 could reach the sign bit.
// Nothing checks bounds: i + 4 must not exceed v.size().
uint32_t be32(const byte_vec &v, size_t i) {
    return uint32_t(v[i]) << 24 | uint32_t(v[i + 1]) << 16 | uint32_t(v[i + 2]) << 8 | v[i + 3];
}

using ctx_ptr = blowfish_ctx_ptr;

// The expansion mixes the key into the tables that blowfish_initkey sets up, so the two calls must
// stay in this order. Leaving out the salt gives the plain schedule that the published vectors
// need. The key length is narrowed to short.
ctx_ptr keyed_context(const byte_vec &key, const void *salt = nullptr, short saltlen = 0) {
    ctx_ptr ctx(blowfish_make_context());
    blowfish_initkey(ctx.get());
    blowfish_expandkey(ctx.get(), key.data(), short(key.size()), salt, saltlen);
    return ctx;
}

TEST(Blowfish, PublishedVectors) {
    int n = 0;
    for (const VectorRecord &r : read_vectors("blowfish_vectors.txt")) {
        const byte_vec key = unhex(r.get("key")), pt = unhex(r.get("pt")), ct = unhex(r.get("ct"));
        ctx_ptr ctx = keyed_context(key);
        uint32_t out[2], back[2];
        blowfish_encrypt(be32(pt, 0), be32(pt, 4), out, ctx.get());
        EXPECT_EQ(out[0], be32(ct, 0)) << "line " << r.line;
        EXPECT_EQ(out[1], be32(ct, 4)) << "line " << r.line;
        // Decrypts the computed words, not those of the record, so this checks that the two
        // directions are inverses.
        blowfish_decrypt(out[0], out[1], back, ctx.get());
        EXPECT_EQ(back[0], be32(pt, 0));
        EXPECT_EQ(back[1], be32(pt, 4));
        r.check_all_used();
        n++;
    }
    // A floor on the record count, so that an empty or cut-off vector file cannot pass by never
    // entering the loop.
    EXPECT_GE(n, 50);
}

TEST(Blowfish, OneZeroByteOfSaltIsTheUnsaltedSchedule) {
    std::mt19937_64 rng(1);
    const byte_vec key = random_vec(rng, 16);
    const unsigned char zero[1] = {0}, zeros4[4] = {0, 0, 0, 0};
    ctx_ptr a = keyed_context(key), b = keyed_context(key, zero, 1), c = keyed_context(key, zeros4, 4);
    // Only the bytes before iv0 are compared, since keyed_context sets no IV. XOR with a zero salt
    // changes nothing, whatever its length.
    EXPECT_EQ(0, memcmp(a.get(), b.get(), offsetof(blowfish_ctx, iv0)));
    EXPECT_EQ(0, memcmp(a.get(), c.get(), offsetof(blowfish_ctx, iv0)));
    // The salt is taken cyclically: 4 bytes repeated equal 8 bytes.
    const unsigned char s4[4] = {1, 2, 3, 4}, s8[8] = {1, 2, 3, 4, 1, 2, 3, 4};
    ctx_ptr d = keyed_context(key, s4, 4), e = keyed_context(key, s8, 8);
    EXPECT_EQ(0, memcmp(d.get(), e.get(), offsetof(blowfish_ctx, iv0)));
    // Without this, a schedule that ignored its salt would pass all the comparisons above.
    EXPECT_NE(0, memcmp(a.get(), d.get(), offsetof(blowfish_ctx, iv0)));
}

TEST(Blowfish, LsbEcbTakesLittleEndianWords) {
    for (const VectorRecord &r : read_vectors("blowfish_vectors.txt")) {
        byte_vec pt = unhex(r.get("pt"));
        const byte_vec ct = unhex(r.get("ct"));
        ctx_ptr ctx = keyed_context(unhex(r.get("key")));
        // Each word byte-reversed in and out.
        byte_vec le = {pt[3], pt[2], pt[1], pt[0], pt[7], pt[6], pt[5], pt[4]};
        blowfish_lsb_encrypt_ecb(le.data(), 8, ctx.get());
        EXPECT_EQ(tohex(le), tohex(byte_vec{ct[3], ct[2], ct[1], ct[0], ct[7], ct[6], ct[5], ct[4]}));
        r.used.insert("ct");
        // One record is enough to show the byte order, so the loop ends after its first pass.
        break;
    }
}

TEST(Blowfish, Ssh1AndSsh2WordOrdersDifferAndRoundTrip) {
    std::mt19937_64 rng(2);
    const byte_vec key = random_vec(rng, 32), iv = random_vec(rng, 8), data = random_vec(rng, 64);
    // The same 32 key bytes for both: the SSH-2 CBC row takes only 16.
    const byte_vec c1 = crypt_in_pieces(&ssh_blowfish_ssh1, key, iv, data, true, rng);
    const byte_vec c2 = crypt_in_pieces(&ssh_blowfish_ssh2_ctr, key, iv, data, true, rng);
    const byte_vec c3 = crypt_in_pieces(&ssh_blowfish_ssh2, key, iv, data, true, rng);
    EXPECT_NE(tohex(c1), tohex(c3));
    EXPECT_NE(tohex(c1), tohex(c2));
    // Each ciphertext goes back through its own cipher with the same key and IV. A round trip
    // shows only that both directions agree; the oracle test below compares actual values.
    EXPECT_EQ(tohex(crypt_in_pieces(&ssh_blowfish_ssh1, key, iv, c1, false, rng)), tohex(data));
    EXPECT_EQ(tohex(crypt_in_pieces(&ssh_blowfish_ssh2, key, iv, c3, false, rng)), tohex(data));
    EXPECT_EQ(tohex(crypt_in_pieces(&ssh_blowfish_ssh2_ctr, key, iv, c2, false, rng)), tohex(data));
}

TEST(Blowfish, SdctrLowWordCarriesIntoHighWord) {
    std::mt19937_64 rng(3);
    const byte_vec key = random_vec(rng, 32);
    struct {
        // iv is the starting counter and next the value expected one block later. In the first
        // case the low word wraps to 0 and the carry turns 7 into 8; in the second all 64 bits
        // wrap to zero.
        byte_vec iv, next;
    } cases[] = {{{0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 8, 0, 0, 0, 0}},
                 {byte_vec(8, 0xFF), byte_vec(8, 0)}};
    for (const auto &c : cases) {
        // Zero plaintext makes the output the bare keystream, so block two from iv must equal
        // block one from next.
        byte_vec two(16, 0), one(8, 0);
        cipher_ptr a = keyed_cipher(&ssh_blowfish_ssh2_ctr, key, c.iv);
        ssh_cipher_encrypt(a.get(), two.data(), 16);
        cipher_ptr b = keyed_cipher(&ssh_blowfish_ssh2_ctr, key, c.next);
        ssh_cipher_encrypt(b.get(), one.data(), 8);
        EXPECT_EQ(tohex(byte_vec(two.begin() + 8, two.end())), tohex(one));
    }
}

TEST(BlowfishDeathTest, LengthsMustBeWholeBlocks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::mt19937_64 rng(4);
    const byte_vec key = random_vec(rng, 32);
    for (const cipher_desc *alg : {&ssh_blowfish_ssh1, &ssh_blowfish_ssh2, &ssh_blowfish_ssh2_ctr}) {
        cipher_ptr c = keyed_cipher(alg, key, byte_vec(8, 0));
        byte_vec buf(12, 0);
        // 12 & 7 is 4, so the assertion fires. The pattern is a regular expression matched against
        // its message, hence the escaped parentheses.
        EXPECT_DEATH(ssh_cipher_encrypt(c.get(), buf.data(), 12), "\\(len & 7\\) == 0");
        EXPECT_DEATH(ssh_cipher_decrypt(c.get(), buf.data(), 12), "\\(len & 7\\) == 0");
    }
}

TEST(Blowfish, AgreesWithPycryptodome) {
    check_against_oracle({{"bf-cbc", &ssh_blowfish_ssh2}, {"bf1-cbc", &ssh_blowfish_ssh1}, {"bf-ctr", &ssh_blowfish_ssh2_ctr}}, 185);
}

} // namespace
