// With the hardware kinds recorded as unavailable before any selection, as
// on a processor without AES-NI or PCLMULQDQ, the selectors fall back to the
// software implementations, which still meet the vectors.
#include <gtest/gtest.h>

#include "cipher_test_util.h"
#include "crypto/mac.h"

namespace {

class ForcedSoftware : public ::testing::Environment {
  public:
    void SetUp() override {
        aes_ni_extra_mut = {true, false};
        aesgcm_clmul_extra_mut = {true, false};
    }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new ForcedSoftware);

TEST(ForcedSoftware, SelectorsMakeSoftwareInstances) {
    cipher_ptr c = ssh_cipher_make(&ssh_aes256_sdctr);
    EXPECT_STREQ(c->vt->description, "AES-256 SDCTR (unaccelerated)");
    // The hardware rows refuse to make instances.
    EXPECT_EQ(ssh_cipher_new(&ssh_aes256_sdctr_ni), nullptr);
    EXPECT_EQ(ssh2_mac_new(&ssh2_aesgcm_mac_clmul, c.get()), nullptr);
}

TEST(ForcedSoftware, GcmRunsInSoftwareAndMeetsItsVector) {
    // McGrew and Viega's GCM test case 3 (AES-128, no additional data).
    const bytes key = unhex("feffe9928665731c6d6a8f9467308308");
    bytes iv = unhex("cafebabefacedbaddecaf888");
    iv.resize(16);
    cipher_ptr c = keyed(&ssh_aes128_gcm, key, iv);
    EXPECT_STREQ(c->vt->description, "AES-128 GCM (unaccelerated)");
    mac_ptr mac(ssh2_mac_new(c->vt->required_mac, c.get()));
    EXPECT_STREQ(ssh2_mac_text_name(mac.get()), "AES-GCM (unaccelerated)");
    ssh2_mac_setkey(mac.get(), make_ptrlen(nullptr, 0));
    static_cast<const aesgcm_impl_extra *>(mac->vt->extra)->set_prefix_lengths(mac.get(), 0, 0);
    bytes buf = unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    ssh_cipher_encrypt(c.get(), buf.data(), int32_t(buf.size()));
    ssh2_mac_start(mac.get());
    put_data(mac.get(), buf.data(), buf.size());
    bytes tag(16);
    ssh2_mac_genresult(mac.get(), tag.data());
    EXPECT_EQ(hex(buf), "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
                        "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985");
    EXPECT_EQ(hex(tag), "4d5c2af327cd64a62cf35abd2ba6fab4");
}

} // namespace
