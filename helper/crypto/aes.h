// What the AES implementations, their selectors and the GCM MAC share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/cipher.h"
#include "crypto/selector.h"
#include "runtime/marshal.h"

struct mac_inst;

// The SSH-2 names, shared by each selector and its implementations.
inline constexpr const char *aes128_cbc_name = "aes128-cbc";
inline constexpr const char *aes192_cbc_name = "aes192-cbc";
inline constexpr const char *aes256_cbc_name = "aes256-cbc";
inline constexpr const char *aes256_cbc_rijndael_name = "rijndael-cbc@lysator.liu.se";
inline constexpr const char *aes128_sdctr_name = "aes128-ctr";
inline constexpr const char *aes192_sdctr_name = "aes192-ctr";
inline constexpr const char *aes256_sdctr_name = "aes256-ctr";
inline constexpr const char *aes128_gcm_name = "aes128-gcm@openssh.com";
inline constexpr const char *aes192_gcm_name = nullptr; // never negotiated
inline constexpr const char *aes256_gcm_name = "aes256-gcm@openssh.com";

// A concrete AES implementation's extra record.
struct aes_impl_extra {
    bool (*check_available)();
    impl_availability *mut;
    // Encrypts one block in place under the instance's key, without
    // touching its IV, counter or keystream cache.
    void (*encrypt_ecb_block)(cipher_inst *c, void *blk);
};

// A concrete GCM MAC implementation's extra record.
struct aesgcm_impl_extra {
    bool (*check_available)();
    impl_availability *mut;
    void (*set_prefix_lengths)(mac_inst *mac, size_t skip, size_t aad);
};

// One availability cache per implementation kind, shared by all its
// variants.
extern impl_availability aes_sw_extra_mut, aes_ni_extra_mut;
extern impl_availability aesgcm_sw_extra_mut, aesgcm_clmul_extra_mut;
// The AES-NI GCM keystream's two-blocks-per-instruction path (VAES with
// AVX2); tests record it as unavailable to run the 128-bit path alone.
extern impl_availability aes_ni_vaes_mut;
// The CLMUL GHASH's two-blocks-per-instruction path (VPCLMULQDQ with AVX2),
// recorded as unavailable by the same tests.
extern impl_availability aesgcm_vpclmul_mut;

// The processor tests read CPUID leaf 1; these judge its ECX word.
bool aes_ni_ecx_usable(uint32_t ecx);     // AES and SSE4.1
bool aesgcm_clmul_ecx_usable(uint32_t ecx); // PCLMULQDQ

bool aes_sw_available();
bool aes_ni_available();
bool aesgcm_sw_available();
bool aesgcm_clmul_available();

extern const aes_impl_extra aes128_sw_extra, aes192_sw_extra, aes256_sw_extra;
extern const aes_impl_extra aes128_ni_extra, aes192_ni_extra, aes256_ni_extra;
extern const aesgcm_impl_extra aesgcm_sw_extra, aesgcm_clmul_extra;

// FIPS 197's Rcon values.
extern const uint8_t aes_key_setup_round_constants[10];

// Makes an instance of the first available implementation on a selector's
// list.
cipher_inst *aes_select(const cipher_desc *alg);

// The GCM length slots: the length field travels in the clear as
// additional data.
void aesgcm_cipher_crypt_length(cipher_inst *c, void *blk, int32_t len, unsigned long seq);

// The GCM counter block shared by every implementation: fixed field,
// invocation counter, block counter (all big-endian).
inline void aes_gcm_counter_block(uint8_t out[16], uint32_t fixed, uint64_t invocation,
                                  uint32_t block) {
    for (int i = 0; i < 4; i++)
        out[i] = uint8_t(fixed >> (24 - 8 * i));
    for (int i = 0; i < 8; i++)
        out[4 + i] = uint8_t(invocation >> (56 - 8 * i));
    for (int i = 0; i < 4; i++)
        out[12 + i] = uint8_t(block >> (24 - 8 * i));
}

// Tests only: moves a GCM instance's block counter (and drops any cached
// keystream), to reach its 2^32 wrap without 64 GiB of data.
void aes_sw_gcm_set_block_counter_for_testing(cipher_inst *c, uint32_t block_counter);
void aes_ni_gcm_set_block_counter_for_testing(cipher_inst *c, uint32_t block_counter);

// The implementation record that embeds a cipher_inst (or mac_inst) as its
// member M.
template <typename T, typename B> T *container_of_inst(B *base, size_t offset) {
    return reinterpret_cast<T *>(reinterpret_cast<char *>(base) - offset);
}
