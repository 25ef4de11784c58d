// The software AES and GHASH on poisoned key, IV and data. In the memcheck
// build (VENDREL_CT_VALGRIND) valgrind reports any branch or memory address
// that depends on them; in every build the results must still be right.
#include <gtest/gtest.h>

#include "cipher_test_util.h"
#include "crypto/ct.h"
#include "crypto/mac.h"

namespace {

// Marks the bytes in place. Only the contents become secret; the size stays public, so loops
// bounded by it raise no report.
void poison(bytes &b) { ct_poison(b.data(), b.size()); }
// Takes the buffer by value, so only the copy is unpoisoned and the caller's bytes stay secret.
// The SoftwareModes test relies on this when it decrypts buf straight after checking it. Without
// the unpoisoning, the string comparison in EXPECT_EQ would itself branch on secret data.
std::string revealed(bytes b) {
    ct_unpoison(b.data(), b.size());
    return hex(b);
}

const char *const plaintext =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

TEST(AesConstantTime, SoftwareModesOnSecretInputs) {
    // NIST SP 800-38A, F.2.5 and F.5.5 (AES-256).
    bytes key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    bytes cbc_iv = unhex("000102030405060708090a0b0c0d0e0f");
    bytes ctr_iv = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    // Poisoning has to come before keyed(), so that key setup is checked as well as the
    // encryption.
    poison(key);
    poison(cbc_iv);
    poison(ctr_iv);

    bytes buf = unhex(plaintext);
    poison(buf);
    cipher_ptr cbc = keyed(&ssh_aes256_cbc_sw, key, cbc_iv);
    ssh_cipher_encrypt(cbc.get(), buf.data(), 64);
    EXPECT_EQ(revealed(buf), "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                             "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    // The first instance's chaining value has moved past the IV, so decryption starts from a fresh
    // one.
    cipher_ptr cbcd = keyed(&ssh_aes256_cbc_sw, key, cbc_iv);
    ssh_cipher_decrypt(cbcd.get(), buf.data(), 64);
    EXPECT_EQ(revealed(buf), plaintext);

    // The assignment brings in unmarked bytes, so buf has to be poisoned again.
    buf = unhex(plaintext);
    poison(buf);
    cipher_ptr ctr = keyed(&ssh_aes256_sdctr_sw, key, ctr_iv);
    ssh_cipher_encrypt(ctr.get(), buf.data(), 64);
    EXPECT_EQ(revealed(buf), "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                             "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
}

TEST(AesConstantTime, SoftwareGcmOnSecretInputs) {
    // McGrew and Viega's GCM test case 15 (AES-256, no additional data).
    bytes key = unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    bytes iv = unhex("cafebabefacedbaddecaf88800000000");
    bytes buf = unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    poison(key);
    poison(iv);
    poison(buf);
    cipher_ptr c = keyed(&ssh_aes256_gcm_sw, key, iv);
    // The MAC is made from the cipher instance. Locals are destroyed in reverse order, so
    // declaring the cipher first lets it outlive the MAC.
    mac_ptr mac(ssh2_mac_new(&ssh2_aesgcm_mac_sw, c.get()));
    ssh2_mac_setkey(mac.get(), make_ptrlen(nullptr, 0));
    // Zero for both lengths matches a vector without additional data.
    static_cast<const aesgcm_impl_extra *>(mac->vt->extra)->set_prefix_lengths(mac.get(), 0, 0);
    // GCM authenticates ciphertext, so the encryption has to run before the MAC reads buf.
    ssh_cipher_encrypt(c.get(), buf.data(), int32_t(buf.size()));
    ssh2_mac_start(mac.get());
    put_data(mac.get(), buf.data(), buf.size());
    bytes tag(16);
    ssh2_mac_genresult(mac.get(), tag.data());
    EXPECT_EQ(revealed(buf), "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                             "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
    EXPECT_EQ(revealed(tag), "b094dac5d93471bdec1a502270e3cc6c");
}

} // namespace
