// The AES selectors and the cipher families offered in key exchange. A
// selector's rows equal its implementations' except the description; its
// extra is the implementation list in preference order, software last.
#include "crypto/aes.h"
#include "crypto/mac.h"

#include <iterator>

void nullcipher_next_message(cipher_inst *) {}

void aesgcm_cipher_crypt_length(cipher_inst *, void *, int32_t, unsigned long) {}

cipher_inst *aes_select(const cipher_desc *alg) {
    for (const cipher_desc *const *impl = static_cast<const cipher_desc *const *>(alg->extra);
         *impl; impl++) {
        const aes_impl_extra *x = static_cast<const aes_impl_extra *>((*impl)->extra);
        if (impl_check(x->mut, x->check_available))
            return (*impl)->new_(*impl);
    }
    vn_unreachable("aes_select ran off the end of its list");
}

namespace {

#define AES_IMPL_LIST(mode, bits)                                                                  \
    const cipher_desc *const ssh_aes##bits##_##mode##_impls[] = {                                  \
        &ssh_aes##bits##_##mode##_ni, &ssh_aes##bits##_##mode##_sw, nullptr};
AES_IMPL_LIST(cbc, 128)
AES_IMPL_LIST(cbc, 192)
AES_IMPL_LIST(cbc, 256)
AES_IMPL_LIST(sdctr, 128)
AES_IMPL_LIST(sdctr, 192)
AES_IMPL_LIST(sdctr, 256)
AES_IMPL_LIST(gcm, 128)
AES_IMPL_LIST(gcm, 192)
AES_IMPL_LIST(gcm, 256)
#undef AES_IMPL_LIST

} // namespace

#define AES_SELECTOR(desc, mode, bits, name, flags, modetext, mac)                                 \
    const cipher_desc desc = {aes_select, nullptr, nullptr, nullptr, nullptr, nullptr,             \
                              nullptr,    nullptr, nullptr, name,    16,      bits,                \
                              bits / 8,   flags,                                                   \
                              "AES-" #bits " " modetext " (dummy selector vtable)",                \
                              mac,        ssh_aes##bits##_##mode##_impls};
AES_SELECTOR(ssh_aes128_cbc, cbc, 128, aes128_cbc_name, CIPHER_FLAG_CBC, "CBC", nullptr)
AES_SELECTOR(ssh_aes192_cbc, cbc, 192, aes192_cbc_name, CIPHER_FLAG_CBC, "CBC", nullptr)
AES_SELECTOR(ssh_aes256_cbc, cbc, 256, aes256_cbc_name, CIPHER_FLAG_CBC, "CBC", nullptr)
// The university's older name for AES-256 CBC; its implementations carry
// the ordinary name.
AES_SELECTOR(ssh_aes256_cbc_rijndael, cbc, 256, aes256_cbc_rijndael_name, CIPHER_FLAG_CBC,
             "CBC", nullptr)
AES_SELECTOR(ssh_aes128_sdctr, sdctr, 128, aes128_sdctr_name, 0, "SDCTR", nullptr)
AES_SELECTOR(ssh_aes192_sdctr, sdctr, 192, aes192_sdctr_name, 0, "SDCTR", nullptr)
AES_SELECTOR(ssh_aes256_sdctr, sdctr, 256, aes256_sdctr_name, 0, "SDCTR", nullptr)
AES_SELECTOR(ssh_aes128_gcm, gcm, 128, aes128_gcm_name, CIPHER_FLAG_SEPARATE_LENGTH, "GCM",
             &ssh2_aesgcm_mac)
AES_SELECTOR(ssh_aes256_gcm, gcm, 256, aes256_gcm_name, CIPHER_FLAG_SEPARATE_LENGTH, "GCM",
             &ssh2_aesgcm_mac)
AES_SELECTOR(ssh_aes192_gcm, gcm, 192, aes192_gcm_name, CIPHER_FLAG_SEPARATE_LENGTH, "GCM",
             &ssh2_aesgcm_mac)
#undef AES_SELECTOR

// Families, members in offer order. ChaCha20-Poly1305, triple DES, DES,
// Blowfish and Arcfour join here as their ciphers land.
namespace {
const cipher_desc *const aes_list[] = {&ssh_aes256_sdctr, &ssh_aes256_cbc,
                                       &ssh_aes256_cbc_rijndael, &ssh_aes192_sdctr,
                                       &ssh_aes192_cbc, &ssh_aes128_sdctr, &ssh_aes128_cbc};
const cipher_desc *const aesgcm_list[] = {&ssh_aes128_gcm, &ssh_aes256_gcm};
} // namespace

const cipher_family ssh2_aes = {int32_t(std::size(aes_list)), aes_list};
const cipher_family ssh2_aesgcm = {int32_t(std::size(aesgcm_list)), aesgcm_list};
