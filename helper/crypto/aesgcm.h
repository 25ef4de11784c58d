// What the two GCM MAC implementations share: the framing of the MAC input
// (skipped sequence number, additional data padded to a block, then the
// ciphertext) and the flow of keying, masks and tags. The implementations
// supply the GHASH arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/aes.h"
#include "crypto/mac.h"

struct aesgcm_common : mac_inst {
    cipher_inst *cipher; // not owned
    uint8_t partblk[16];
    size_t skiplen, aadlen, ciphertext_len;
    size_t skipgot, aadgot, partlen;

    // The input routine of the sink.
    void write(const void *data, size_t len) override;

    void setkey();
    void start();
    void genresult(unsigned char *out);
    void next_message();
    void set_prefix_lengths(size_t skip, size_t aad);

  protected:
    aesgcm_common(const mac_desc *alg, cipher_inst *c);
    ~aesgcm_common() = default;

    // GHASH: XOR each of n 16-byte blocks into the accumulator and multiply
    // by the hash key.
    virtual void coeff(const uint8_t *blocks, size_t n) = 0;
    // Takes the hash key (the encryption of a zero block).
    virtual void set_hash_key(const uint8_t h[16]) = 0;
    // Takes the message's mask and clears the accumulator.
    virtual void set_mask(const uint8_t mask[16]) = 0;
    // Writes accumulator XOR mask, then wipes both.
    virtual void output_tag(unsigned char *out) = 0;

  private:
    void absorb(const uint8_t *p, size_t n);
};

inline aesgcm_common *aesgcm_from_mac(mac_inst *m) { return static_cast<aesgcm_common *>(m); }

// The mac_desc slots every implementation shares.
void aesgcm_mac_setkey(mac_inst *mac, ptrlen key);
void aesgcm_mac_start(mac_inst *mac);
void aesgcm_mac_genresult(mac_inst *mac, unsigned char *out);
void aesgcm_mac_next_message(mac_inst *mac);
void aesgcm_set_prefix_lengths(mac_inst *mac, size_t skip, size_t aad);

// Aligned, zeroed storage for an implementation record that holds vector
// fields; the record keeps the pointer to release.
void *aesgcm_alloc_aligned(size_t size, void **pointer_to_free);
