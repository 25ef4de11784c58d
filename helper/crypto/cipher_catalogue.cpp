// The AES selectors and the cipher families offered in key exchange. A
// selector's rows equal its implementations' except the description; its
// extra is the implementation list in preference order, software last.
#include "crypto/aes.h"
#include "crypto/mac.h"

#include <iterator>

// Ties each AES mode and key size to its implementations and groups the ciphers into the families
// that are offered. Creating a cipher through a selector row lands in aes_select, which walks the
// null-terminated list in the row's extra and hands over to the first implementation whose
// availability check passes. Rows, lists and families are constant tables built by macros, so
// offering another cipher takes both a row and a place in a family list.
void nullcipher_next_message(cipher_inst *) {}

// SSH's AES-GCM sends the packet length in the clear and only authenticates it, so the length
// bytes are left as they are.
void aesgcm_cipher_crypt_length(cipher_inst *, void *, int32_t, unsigned long) {}

// Passes the chosen row to new_, so the constructor sees the implementation's description and not
// the selector's. The walk stops at the first success and later entries are not probed. At least
// one entry must pass its check on every machine, or the loop falls through to vn_unreachable.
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

// The closing null is what ends the walk in aes_select; without it the loop would read past the
// array.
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

// The eight null pointers are operations that a selector does not have, so only new_ may be called
// through it. Key bytes follow from the bits, for example 192 / 8 = 24, and 16 is the AES block
// size.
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

// Families, members in offer order.
namespace {
const cipher_desc *const aes_list[] = {&ssh_aes256_sdctr, &ssh_aes256_cbc,
                                       &ssh_aes256_cbc_rijndael, &ssh_aes192_sdctr,
                                       &ssh_aes192_cbc, &ssh_aes128_sdctr, &ssh_aes128_cbc};
// ssh_aes192_gcm has a selector but no place here, so this family does not offer it.
const cipher_desc *const aesgcm_list[] = {&ssh_aes128_gcm, &ssh_aes256_gcm};
const cipher_desc *const ccp_list[] = {&ssh2_chacha20_poly1305};
const cipher_desc *const des3_list[] = {&ssh_3des_ssh2_ctr, &ssh_3des_ssh2};
const cipher_desc *const des_list[] = {&ssh_des, &ssh_des_corvex_ssh2};
const cipher_desc *const blowfish_list[] = {&ssh_blowfish_ssh2_ctr, &ssh_blowfish_ssh2};
const cipher_desc *const arcfour_list[] = {&ssh_arcfour256_ssh2, &ssh_arcfour128_ssh2};
} // namespace

// std::size counts the array itself, giving 7 for aes_list, so a list can change without a
// separate count to keep in step.
#define FAMILY(name, list) const cipher_family name = {int32_t(std::size(list)), list};
FAMILY(ssh2_aes, aes_list)
FAMILY(ssh2_aesgcm, aesgcm_list)
FAMILY(ssh2_ccp, ccp_list)
FAMILY(ssh2_3des, des3_list)
FAMILY(ssh2_des, des_list)
FAMILY(ssh2_blowfish, blowfish_list)
FAMILY(ssh2_arcfour, arcfour_list)
#undef FAMILY
