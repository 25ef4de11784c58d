// The catalogue rows of ChaCha20-Poly1305 and the older ciphers: each row's
// data, and the generic properties on every row (round trip, calls cut
// anywhere on block boundaries equal one call, lengths of zero or less do
// nothing, setiv restarts the chain or counter); the families in offer
// order.
#include <gtest/gtest.h>

#include "legacy_test_util.h"

namespace {

// Puts a table of cipher descriptors through the same parameterised tests. The reference result
// comes from run, which keys a fresh instance, has prepare set a packet nonce where the row needs
// one, then works through the data in one call or in cuts. Tests that keep an instance of their
// own compare it with run, so both sides need the same key, IV and preparation, in that order. The
// last test stands apart from the table and reads the family lists.
struct row {
    const cipher_desc *alg;
    const char *ssh2_name; // null: none
    int blk, bits, key_bytes;
    uint32_t flags;
    const char *description;
    bool has_iv; // setiv matters
};

// Key bits and key bytes are compared separately, as DES stores parity bits that do not count:
// single DES has 56 bits in 8 bytes, triple DES 168 in 24.
const row rows[] = {
    {&ssh2_chacha20_poly1305, "chacha20-poly1305@openssh.com", 1, 512, 64,
     CIPHER_FLAG_SEPARATE_LENGTH, "ChaCha20", false},
    {&ssh_3des_ssh2, "3des-cbc", 8, 168, 24, CIPHER_FLAG_CBC, "triple-DES CBC", true},
    {&ssh_3des_ssh2_ctr, "3des-ctr", 8, 168, 24, 0, "triple-DES SDCTR", true},
    {&ssh_3des_ssh1, nullptr, 8, 168, 24, CIPHER_FLAG_CBC, "triple-DES inner-CBC", true},
    {&ssh_des, "des-cbc", 8, 56, 8, CIPHER_FLAG_CBC, "single-DES CBC", true},
    {&ssh_des_corvex_ssh2, "des-cbc@ssh.com", 8, 56, 8, CIPHER_FLAG_CBC, "single-DES CBC", true},
    {&ssh_blowfish_ssh1, nullptr, 8, 128, 32, CIPHER_FLAG_CBC, "Blowfish-256 CBC", true},
    {&ssh_blowfish_ssh2, "blowfish-cbc", 8, 128, 16, CIPHER_FLAG_CBC, "Blowfish-128 CBC", true},
    {&ssh_blowfish_ssh2_ctr, "blowfish-ctr", 8, 256, 32, 0, "Blowfish-256 SDCTR", true},
    {&ssh_arcfour128_ssh2, "arcfour128", 1, 128, 16, 0, "Arcfour-128", false},
    {&ssh_arcfour256_ssh2, "arcfour256", 1, 256, 32, 0, "Arcfour-256", false},
};

class LegacyRow : public ::testing::TestWithParam<row> {};

// ChaCha20-Poly1305 needs its per-packet nonce before the payload.
void prepare(const row &r, cipher_inst *c) {
    if (r.alg->encrypt_length) {
        // The sequence number is fixed at 77 so that separate instances get the same nonce and can
        // be compared. The encrypted length itself is thrown away.
        uint8_t len[4] = {};
        ssh_cipher_encrypt_length(c, len, 4, 77);
    }
}

// data is a copy and is crypted in place, so the caller's vector stays as it was for later
// comparison. A null cut means one call.
byte_vec run(const row &r, const byte_vec &key, const byte_vec &iv, byte_vec data, bool enc,
             std::mt19937_64 *cut) {
    cipher_ptr c = keyed_cipher(r.alg, key, iv);
    prepare(r, c.get());
    for (size_t pos = 0; pos < data.size();) {
        // A cut is 0 to 8 blocks, so empty calls fall between the others and must not disturb the
        // stream.
        size_t n = cut ? size_t(r.blk) * ((*cut)() % 9) : data.size();
        // The tests pass whole blocks, so the clamped last piece is whole blocks too: a draw of 64
        // with 40 bytes left gives 40.
        n = std::min(n, data.size() - pos);
        if (enc)
            ssh_cipher_encrypt(c.get(), data.data() + pos, int32_t(n));
        else
            ssh_cipher_decrypt(c.get(), data.data() + pos, int32_t(n));
        pos += n;
    }
    return data;
}

TEST_P(LegacyRow, HasItsNameSizesFlagsAndText) {
    const row &r = GetParam();
    const cipher_desc *d = r.alg;
    if (r.ssh2_name) {
        EXPECT_STREQ(d->ssh2_name, r.ssh2_name);
    } else {
        EXPECT_EQ(d->ssh2_name, nullptr);
    }
    EXPECT_EQ(d->blksize, r.blk);
    EXPECT_EQ(d->real_key_bits, r.bits);
    EXPECT_EQ(d->key_bytes, r.key_bytes);
    EXPECT_EQ(d->flags, r.flags);
    EXPECT_STREQ(d->description, r.description);
    EXPECT_EQ(d->extra, nullptr);
    EXPECT_EQ(d->next_message, nullcipher_next_message);
    // One flag decides three members: both length calls and the required MAC are present together
    // or absent together.
    const bool separate = r.flags & CIPHER_FLAG_SEPARATE_LENGTH;
    EXPECT_EQ(d->encrypt_length != nullptr, separate);
    EXPECT_EQ(d->decrypt_length != nullptr, separate);
    EXPECT_EQ(d->required_mac != nullptr, separate);
    cipher_ptr c = ssh_cipher_make(d);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ssh_cipher_alg(c.get()), d);
}

TEST_P(LegacyRow, RoundTripsAndAnyCutEqualsOneCall) {
    const row &r = GetParam();
    std::mt19937_64 rng(uintptr_t(r.alg) & 0xFFFF);
    for (int t = 0; t < 20; t++) {
        const byte_vec key = random_vec(rng, size_t(r.key_bytes)), iv = random_vec(rng, 8);
        // 0 to 69 blocks, so empty data can come up, and 8-byte rows reach 552 bytes.
        const byte_vec data = random_vec(rng, size_t(r.blk) * (rng() % 70));
        const byte_vec whole = run(r, key, iv, data, true, nullptr);
        EXPECT_EQ(tohex(run(r, key, iv, data, true, &rng)), tohex(whole));
        EXPECT_EQ(tohex(run(r, key, iv, whole, false, &rng)), tohex(data));
        // Very short output can equal its input by chance, one time in 256 for a single stream
        // cipher byte.
        if (data.size() >= 16) {
            EXPECT_NE(tohex(whole), tohex(data));
        }
    }
}

TEST_P(LegacyRow, NonPositiveLengthsDoNothing) {
    const row &r = GetParam();
    std::mt19937_64 rng(9);
    const byte_vec key = random_vec(rng, size_t(r.key_bytes)), iv = random_vec(rng, 8);
    const byte_vec data = random_vec(rng, 64);
    cipher_ptr c = keyed_cipher(r.alg, key, iv);
    prepare(r, c.get());
    byte_vec buf = data;
    ssh_cipher_encrypt(c.get(), buf.data(), 0);
    // -8 is a multiple of the block size and would read as 4294967288 if unsigned, so the length
    // has to be tested as signed.
    ssh_cipher_encrypt(c.get(), buf.data(), -8);
    ssh_cipher_decrypt(c.get(), buf.data(), -1);
    EXPECT_EQ(tohex(buf), tohex(data));
    // And the stream is where it was: the next call equals a fresh one.
    ssh_cipher_encrypt(c.get(), buf.data(), 64);
    EXPECT_EQ(tohex(buf), tohex(run(r, key, iv, data, true, nullptr)));
}

TEST_P(LegacyRow, SetivRestarts) {
    const row &r = GetParam();
    if (!r.has_iv)
        GTEST_SKIP() << "no IV";
    std::mt19937_64 rng(10);
    const byte_vec key = random_vec(rng, size_t(r.key_bytes)), iv = random_vec(rng, 8);
    const byte_vec data = random_vec(rng, 32);
    cipher_ptr c = keyed_cipher(r.alg, key, iv);
    // Three blocks move the chain or counter away from the IV. The key is not set again, so setiv
    // alone must bring the instance back.
    byte_vec junk(24, 0);
    ssh_cipher_encrypt(c.get(), junk.data(), 24);
    ssh_cipher_setiv(c.get(), iv.data());
    byte_vec buf = data;
    ssh_cipher_encrypt(c.get(), buf.data(), 32);
    EXPECT_EQ(tohex(buf), tohex(run(r, key, iv, data, true, nullptr)));
    // A different IV gives a different result.
    byte_vec iv2 = iv;
    iv2[7] ^= 1;
    EXPECT_NE(tohex(run(r, key, iv2, data, true, nullptr)), tohex(buf));
}

INSTANTIATE_TEST_SUITE_P(Rows, LegacyRow, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<row> &info) {
                             // gtest wants unique names of letters, digits and underscores. Two
                             // rows share a description, so the index tells them apart:
                             // single_DES_CBC_4 and single_DES_CBC_5.
                             std::string s = info.param.description;
                             for (char &ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s + "_" + std::to_string(info.index);
                         });

TEST(LegacyFamilies, MembersInOfferOrder) {
    struct {
        const cipher_family *fam;
        std::vector<const cipher_desc *> members;
    } fams[] = {
        {&ssh2_ccp, {&ssh2_chacha20_poly1305}},
        {&ssh2_3des, {&ssh_3des_ssh2_ctr, &ssh_3des_ssh2}},
        {&ssh2_des, {&ssh_des, &ssh_des_corvex_ssh2}},
        {&ssh2_blowfish, {&ssh_blowfish_ssh2_ctr, &ssh_blowfish_ssh2}},
        {&ssh2_arcfour, {&ssh_arcfour256_ssh2, &ssh_arcfour128_ssh2}},
    };
    for (const auto &f : fams) {
        // Fatal on a mismatch, since the loop below would otherwise index past the end of a
        // shorter list.
        ASSERT_EQ(f.fam->n, int32_t(f.members.size()));
        for (size_t i = 0; i < f.members.size(); i++)
            EXPECT_EQ(f.fam->list[i], f.members[i]) << f.members[i]->description;
    }
}

} // namespace
