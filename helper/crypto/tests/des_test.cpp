// DES and triple DES: the NIST known answers through every DES row, the
// relations between the variants, the SDCTR counter wrap, the XDM key
// spreading, and random cases against python3-pycryptodome.
#include <gtest/gtest.h>

#include "crypto/des.h"
#include "legacy_test_util.h"

namespace {

// ECB through a CBC row: a fresh zero IV for every block.
byte_vec ecb_via_cbc(const cipher_desc *alg, const byte_vec &key, byte_vec data, bool enc) {
    // Chaining is cancelled by resetting the IV to zero before each block: encryption gives E(P ^
    // 0) = E(P), and decryption gives D(C) ^ 0 = D(C). The data comes in by value and is worked on
    // in place, so the caller's copy is untouched. Its length has to be a multiple of 8.
    cipher_ptr c = keyed_cipher(alg, key, byte_vec(8, 0));
    for (size_t i = 0; i < data.size(); i += 8) {
        ssh_cipher_setiv(c.get(), byte_vec(8, 0).data());
        if (enc)
            ssh_cipher_encrypt(c.get(), data.data() + i, 8);
        else
            ssh_cipher_decrypt(c.get(), data.data() + i, 8);
    }
    return data;
}

// ECB through the SDCTR row: the keystream for counter value P is E(P).
byte_vec ecb_via_ctr(const byte_vec &key, const byte_vec &pt) {
    // The plaintext block is loaded as the starting counter and a block of zeros is encrypted.
    // Since 0 ^ E(P) = E(P), the output is the plain block encryption. A new instance per block
    // keeps the counter from running on, and the input length has to be a multiple of 8.
    byte_vec out;
    for (size_t i = 0; i < pt.size(); i += 8) {
        byte_vec blk(8, 0);
        cipher_ptr c = keyed_cipher(&ssh_3des_ssh2_ctr, key, byte_vec(pt.begin() + i, pt.begin() + i + 8));
        ssh_cipher_encrypt(c.get(), blk.data(), 8);
        out.insert(out.end(), blk.begin(), blk.end());
    }
    return out;
}

TEST(Des, NistKnownAnswersThroughEveryRow) {
    // Counts the records so that the check after the loop fails on a short or empty vector file,
    // which would otherwise pass with nothing tested.
    int n = 0;
    for (const VectorRecord &r : read_vectors("des_vectors.txt")) {
        const byte_vec key = unhex(r.get("key")), pt = unhex(r.get("pt"));
        const std::string ct = r.get("ct");
        std::vector<const cipher_desc *> rows;
        if (r.get("alg") == "des") {
            rows = {&ssh_des, &ssh_des_corvex_ssh2};
        } else {
            // The SSH-1 inner-CBC form equals EDE3 on a first block.
            rows = {&ssh_3des_ssh2, &ssh_3des_ssh1};
            EXPECT_EQ(tohex(ecb_via_ctr(key, pt)), ct) << "line " << r.line;
        }
        for (const cipher_desc *alg : rows) {
            EXPECT_EQ(tohex(ecb_via_cbc(alg, key, pt, true)), ct) << alg->description << " line " << r.line;
            // The reverse direction starts from the published ciphertext, not from our own output,
            // so matching errors in both directions cannot cancel out.
            EXPECT_EQ(tohex(ecb_via_cbc(alg, key, unhex(ct), false)), tohex(pt)) << r.line;
        }
        r.check_all_used();
        n++;
    }
    EXPECT_GE(n, 100);
}

TEST(Des, ParityBitsAreIgnored) {
    std::mt19937_64 rng(46);
    for (int t = 0; t < 30; t++) {
        const byte_vec key = random_vec(rng, 24), data = random_vec(rng, 32), iv = random_vec(rng, 8);
        byte_vec flipped = key;
        // The low bit of each DES key byte is the parity bit and takes no part in the key
        // schedule, so 0x10 and 0x11 are the same key byte.
        for (auto &b : flipped)
            b ^= 1;
        for (const cipher_desc *alg : {&ssh_des, &ssh_3des_ssh2, &ssh_3des_ssh1, &ssh_3des_ssh2_ctr}) {
            // One 24-byte random key serves every row; each takes as many leading bytes as its
            // descriptor asks for.
            const byte_vec k1(key.begin(), key.begin() + alg->key_bytes);
            const byte_vec k2(flipped.begin(), flipped.begin() + alg->key_bytes);
            EXPECT_EQ(tohex(crypt_in_pieces(alg, k1, iv, data, true, rng)),
                      tohex(crypt_in_pieces(alg, k2, iv, data, true, rng)));
        }
    }
}

// Triple DES encrypts, decrypts, then encrypts. With one key throughout, the middle step undoes
// the first and a single encryption is left. That also holds for the inner-CBC form, where the
// whole second CBC pass undoes the first pass under the same IV.
TEST(Des, TripleWithThreeEqualKeysIsSingle) {
    std::mt19937_64 rng(67);
    for (int t = 0; t < 20; t++) {
        const byte_vec k = random_vec(rng, 8), iv = random_vec(rng, 8), data = random_vec(rng, 64);
        byte_vec k3 = k;
        k3.insert(k3.end(), k.begin(), k.end());
        k3.insert(k3.end(), k.begin(), k.end());
        const std::string single = tohex(crypt_in_pieces(&ssh_des, k, iv, data, true, rng));
        EXPECT_EQ(tohex(crypt_in_pieces(&ssh_3des_ssh2, k3, iv, data, true, rng)), single);
        EXPECT_EQ(tohex(crypt_in_pieces(&ssh_3des_ssh1, k3, iv, data, true, rng)), single);
    }
}

// On the first block the inner form's middle pass XORs the IV in and the last pass XORs it out
// again, leaving E3(D2(E1(P ^ IV))), the same as outer CBC. From the second block on, each inner
// pass chains on its own previous block, so the results part.
TEST(Des, InnerCbcDiffersFromOuterAfterTheFirstBlock) {
    std::mt19937_64 rng(3);
    const byte_vec key = random_vec(rng, 24), iv = random_vec(rng, 8), data = random_vec(rng, 24);
    const byte_vec outer = crypt_in_pieces(&ssh_3des_ssh2, key, iv, data, true, rng);
    const byte_vec inner = crypt_in_pieces(&ssh_3des_ssh1, key, iv, data, true, rng);
    EXPECT_EQ(tohex(byte_vec(outer.begin(), outer.begin() + 8)), tohex(byte_vec(inner.begin(), inner.begin() + 8)));
    EXPECT_NE(tohex(byte_vec(outer.begin() + 8, outer.end())), tohex(byte_vec(inner.begin() + 8, inner.end())));
}

TEST(Des, SdctrCounterWrapsToZero) {
    std::mt19937_64 rng(4);
    const byte_vec key = random_vec(rng, 24);
    byte_vec two(16, 0);
    // The first block uses counter 2^64 - 1 and the second must use 0. Encrypting zeros exposes
    // the keystream, so the second block can be compared with the first block of an instance
    // started at zero.
    cipher_ptr c = keyed_cipher(&ssh_3des_ssh2_ctr, key, byte_vec(8, 0xFF));
    ssh_cipher_encrypt(c.get(), two.data(), 16);
    byte_vec zero_ctr(8, 0);
    cipher_ptr z = keyed_cipher(&ssh_3des_ssh2_ctr, key, byte_vec(8, 0));
    ssh_cipher_encrypt(z.get(), zero_ctr.data(), 8);
    EXPECT_EQ(tohex(byte_vec(two.begin() + 8, two.end())), tohex(zero_ctr));
    // And the low half carries into the high half.
    byte_vec carry_iv = {0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF}, next_iv = {0, 0, 0, 6, 0, 0, 0, 0};
    byte_vec a(16, 0), b(8, 0);
    cipher_ptr ca = keyed_cipher(&ssh_3des_ssh2_ctr, key, carry_iv);
    ssh_cipher_encrypt(ca.get(), a.data(), 16);
    cipher_ptr cb = keyed_cipher(&ssh_3des_ssh2_ctr, key, next_iv);
    ssh_cipher_encrypt(cb.get(), b.data(), 8);
    EXPECT_EQ(tohex(byte_vec(a.begin() + 8, a.end())), tohex(b));
}

// Seven key bytes are cut into eight groups of 7 bits, each placed in the upper bits of a byte
// with the low bit left 0. In 0123456789abcd the first seven bits are 0000000, giving 00, and the
// next seven are 1001000, giving 90. The XDM routines must then match DES-CBC with a zero IV under
// the spread key.
TEST(Des, XdmKeySpreadsSevenBitsPerByte) {
    struct {
        const char *key7, *key8;
    } cases[] = {{"00000000000000", "0000000000000000"},
                 {"ffffffffffffff", "fefefefefefefefe"},
                 {"80000000000001", "8000000000000002"},
                 {"0123456789abcd", "0090d0ac784cae9a"}};
    std::mt19937_64 rng(5);
    for (const auto &c : cases) {
        const byte_vec data = random_vec(rng, 48);
        byte_vec buf = data;
        des_encrypt_xdmauth(unhex(c.key7).data(), buf.data(), int(buf.size()));
        EXPECT_EQ(tohex(buf), tohex(crypt_in_pieces(&ssh_des, unhex(c.key8), byte_vec(8, 0), data, true, rng)))
            << c.key7;
        des_decrypt_xdmauth(unhex(c.key7).data(), buf.data(), int(buf.size()));
        EXPECT_EQ(tohex(buf), tohex(data));
    }
}

TEST(Des, AgreesWithPycryptodome) {
    // The SSH-1 form has its own oracle label, since its output departs from ordinary 3DES-CBC
    // after the first block.
    check_against_oracle({{"des-cbc", &ssh_des}, {"3des-cbc", &ssh_3des_ssh2}, {"3des-ctr", &ssh_3des_ssh2_ctr}, {"3des-cbc3", &ssh_3des_ssh1}}, 184);
}

} // namespace
