// The cipher interface: a constant descriptor per cipher variant and a keyed
// instance. Descriptors are catalogue rows that other code lists, orders and
// compares by address; the SSH key exchange offers them family by family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include "runtime/memory.h"

struct cipher_desc;
struct mac_desc;

// The keyed cipher. Each implementation embeds one at a fixed place of its
// own state record and recovers the record from its address.
struct cipher_inst {
    const cipher_desc *vt;
};

constexpr uint32_t CIPHER_FLAG_CBC = 1;
// The cipher treats the packet-length field itself (encrypt_length and
// decrypt_length).
constexpr uint32_t CIPHER_FLAG_SEPARATE_LENGTH = 2;

struct cipher_desc {
    // A selector has only new_; a hardware implementation's new_ returns
    // null on a processor that cannot run it.
    cipher_inst *(*new_)(const cipher_desc *alg);
    void (*free)(cipher_inst *c); // wipes everything, then releases
    void (*setiv)(cipher_inst *c, const void *iv);
    void (*setkey)(cipher_inst *c, const void *key);
    // In place; len is a multiple of blksize; len <= 0 does nothing.
    void (*encrypt)(cipher_inst *c, void *blk, int32_t len);
    void (*decrypt)(cipher_inst *c, void *blk, int32_t len);
    // Only with CIPHER_FLAG_SEPARATE_LENGTH: the 4-byte length field.
    void (*encrypt_length)(cipher_inst *c, void *blk, int32_t len, unsigned long seq);
    void (*decrypt_length)(cipher_inst *c, void *blk, int32_t len, unsigned long seq);
    // Called once after every packet.
    void (*next_message)(cipher_inst *c);

    const char *ssh2_name; // null for variants never negotiated in SSH-2
    int32_t blksize;
    int32_t real_key_bits;
    int32_t key_bytes;
    uint32_t flags;
    const char *description;
    const mac_desc *required_mac; // the AEAD ciphers' own MAC, else null
    // Implementation data: an aes_impl_extra for concrete AES rows, the
    // null-terminated implementation list for selectors.
    const void *extra;
};

// The unit in which the key exchange offers ciphers, in list order.
struct cipher_family {
    int32_t n;
    const cipher_desc *const *list;
};

inline cipher_inst *ssh_cipher_new(const cipher_desc *alg) { return alg->new_(alg); }
inline void ssh_cipher_free(cipher_inst *c) { c->vt->free(c); }
inline void ssh_cipher_setiv(cipher_inst *c, const void *iv) { c->vt->setiv(c, iv); }
inline void ssh_cipher_setkey(cipher_inst *c, const void *key) { c->vt->setkey(c, key); }
inline void ssh_cipher_encrypt(cipher_inst *c, void *blk, int32_t len) {
    c->vt->encrypt(c, blk, len);
}
inline void ssh_cipher_decrypt(cipher_inst *c, void *blk, int32_t len) {
    c->vt->decrypt(c, blk, len);
}
inline void ssh_cipher_encrypt_length(cipher_inst *c, void *blk, int32_t len, unsigned long seq) {
    c->vt->encrypt_length(c, blk, len, seq);
}
inline void ssh_cipher_decrypt_length(cipher_inst *c, void *blk, int32_t len, unsigned long seq) {
    c->vt->decrypt_length(c, blk, len, seq);
}
inline void ssh_cipher_next_message(cipher_inst *c) { c->vt->next_message(c); }
inline const cipher_desc *ssh_cipher_alg(const cipher_inst *c) { return c->vt; }

using cipher_inst_deleter = free_with<ssh_cipher_free>;
using cipher_ptr = std::unique_ptr<cipher_inst, cipher_inst_deleter>;
inline cipher_ptr ssh_cipher_make(const cipher_desc *alg) { return cipher_ptr(ssh_cipher_new(alg)); }

// The shared next_message of every cipher without per-packet state.
void nullcipher_next_message(cipher_inst *c);

// A row of a cipher that is its own implementation, with no length
// operations, no per-packet state, no required MAC and no extra data.
constexpr cipher_desc plain_cipher_row(cipher_inst *(*new_)(const cipher_desc *),
                                       void (*free)(cipher_inst *),
                                       void (*setiv)(cipher_inst *, const void *),
                                       void (*setkey)(cipher_inst *, const void *),
                                       void (*encrypt)(cipher_inst *, void *, int32_t),
                                       void (*decrypt)(cipher_inst *, void *, int32_t),
                                       const char *ssh2_name, int32_t blksize, int32_t bits,
                                       int32_t key_bytes, uint32_t flags, const char *text) {
    return {new_,      free,    setiv,     setkey,    encrypt, decrypt, nullptr, nullptr,
            nullcipher_next_message, ssh2_name, blksize, bits, key_bytes, flags, text, nullptr,
            nullptr};
}

// AES selectors: each picks AES-NI when the processor has it, else the
// constant-time software implementation.
extern const cipher_desc ssh_aes128_cbc, ssh_aes192_cbc, ssh_aes256_cbc, ssh_aes256_cbc_rijndael;
extern const cipher_desc ssh_aes128_sdctr, ssh_aes192_sdctr, ssh_aes256_sdctr;
extern const cipher_desc ssh_aes128_gcm, ssh_aes192_gcm, ssh_aes256_gcm;

// The concrete AES implementations.
extern const cipher_desc ssh_aes128_cbc_sw, ssh_aes192_cbc_sw, ssh_aes256_cbc_sw;
extern const cipher_desc ssh_aes128_sdctr_sw, ssh_aes192_sdctr_sw, ssh_aes256_sdctr_sw;
extern const cipher_desc ssh_aes128_gcm_sw, ssh_aes192_gcm_sw, ssh_aes256_gcm_sw;
extern const cipher_desc ssh_aes128_cbc_ni, ssh_aes192_cbc_ni, ssh_aes256_cbc_ni;
extern const cipher_desc ssh_aes128_sdctr_ni, ssh_aes192_sdctr_ni, ssh_aes256_sdctr_ni;
extern const cipher_desc ssh_aes128_gcm_ni, ssh_aes192_gcm_ni, ssh_aes256_gcm_ni;

// The AES-GCM MAC: the required_mac of every AES-GCM cipher, bound to the
// cipher instance of the same direction.
extern const mac_desc ssh2_aesgcm_mac, ssh2_aesgcm_mac_sw, ssh2_aesgcm_mac_clmul;

// ChaCha20-Poly1305 and its MAC, which works on the cipher's own record.
extern const cipher_desc ssh2_chacha20_poly1305;
extern const mac_desc ssh2_poly1305;

// The older ciphers. The two SSH-1 variants have no SSH-2 name and belong
// to no family; SSH-1 sessions and key files use them (and ssh_des).
extern const cipher_desc ssh_3des_ssh2, ssh_3des_ssh2_ctr, ssh_3des_ssh1;
extern const cipher_desc ssh_des, ssh_des_corvex_ssh2;
extern const cipher_desc ssh_blowfish_ssh1, ssh_blowfish_ssh2, ssh_blowfish_ssh2_ctr;
extern const cipher_desc ssh_arcfour128_ssh2, ssh_arcfour256_ssh2;

// Families offered in key exchange. AES-192-GCM belongs to none: it is
// never offered.
extern const cipher_family ssh2_aes, ssh2_aesgcm, ssh2_ccp, ssh2_3des, ssh2_des, ssh2_blowfish,
    ssh2_arcfour;
