// The GCM MAC framing shared by both implementations, and the selector.
#include "crypto/aesgcm.h"

#include <cstring>

#include "runtime/memory.h"

// Cuts a message that arrives in pieces of any size into 16-byte GHASH blocks and finishes it into
// a tag, leaving the arithmetic to virtual calls. setkey obtains the hash key and first mask from
// the cipher, and next_message fetches the mask for each later message. write sorts bytes by
// position into skipped, additional and ciphertext parts, and absorb keeps an incomplete block in
// partblk until more data or padding fills it. The selector at the end builds the first
// implementation that is available.
aesgcm_common::aesgcm_common(const mac_desc *alg, cipher_inst *c)
    : mac_inst(alg), cipher(c), partblk{}, skiplen(4), aadlen(4), ciphertext_len(0), skipgot(0),
      aadgot(0), partlen(0) {}

void aesgcm_common::absorb(const uint8_t *p, size_t n) {
    // Top up a pending block first. With 10 bytes held and 30 arriving, 6 complete it, 16 are
    // hashed straight from the input and 8 are kept.
    if (partlen) {
        const size_t fill = n < 16 - partlen ? n : 16 - partlen;
        memcpy(partblk + partlen, p, fill);
        partlen += fill;
        p += fill;
        n -= fill;
        if (partlen < 16)
            return;
        coeff(partblk, 1);
        partlen = 0;
    }
    if (n >= 16) {
        coeff(p, n / 16);
        p += n & ~size_t(15);
        n &= 15;
    }
    if (n) {
        memcpy(partblk, p, n);
        partlen = n;
    }
}

void aesgcm_common::write(const void *vdata, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(vdata);
    // With the default lengths, a single 40-byte write drops 4 bytes, hashes 4 as additional data
    // padded with 12 zeros, and takes 32 as ciphertext. The counters persist, so the same bytes in
    // smaller writes give the same result.
    if (skipgot < skiplen) {
        const size_t take = len < skiplen - skipgot ? len : skiplen - skipgot;
        skipgot += take;
        p += take;
        len -= take;
    }
    if (aadgot < aadlen && len) {
        const size_t take = len < aadlen - aadgot ? len : aadlen - aadgot;
        absorb(p, take);
        aadgot += take;
        p += take;
        len -= take;
        if (aadgot == aadlen && partlen) {
            // The additional data ends mid-block: pad it before the
            // ciphertext starts.
            memset(partblk + partlen, 0, 16 - partlen);
            coeff(partblk, 1);
            partlen = 0;
        }
    }
    if (len) {
        ciphertext_len += len;
        absorb(p, len);
    }
}

// The cipher must already have its key and IV, because both the hash key and the first mask are
// computed with it here.
void aesgcm_common::setkey() {
    uint8_t blk[16] = {};
    const aes_impl_extra *x = static_cast<const aes_impl_extra *>(cipher->vt->extra);
    x->encrypt_ecb_block(cipher, blk);
    set_hash_key(blk);
    smemclr(blk, sizeof(blk));
    next_message();
}

void aesgcm_common::next_message() {
    // Consumes counter block 1 of the cipher's current message.
    uint8_t blk[16] = {};
    // Encrypting zeros yields the bare keystream block. The cipher must have moved to the new
    // message first, or the mask would come from the old one's keystream.
    ssh_cipher_encrypt(cipher, blk, 16);
    set_mask(blk);
    smemclr(blk, sizeof(blk));
}

// Resets the framing only; the accumulator is cleared by set_mask and output_tag.
void aesgcm_common::start() {
    ciphertext_len = 0;
    skipgot = 0;
    aadgot = 0;
    partlen = 0;
}

void aesgcm_common::genresult(unsigned char *out) {
    if (partlen) {
        memset(partblk + partlen, 0, 16 - partlen);
        coeff(partblk, 1);
        partlen = 0;
    }
    uint8_t lengths[16];
    // The final block holds both lengths in bits, big-endian: 4 additional bytes and 32 of
    // ciphertext give 32 and 256.
    const uint64_t bits[2] = {uint64_t(aadlen) * 8, uint64_t(ciphertext_len) * 8};
    for (int h = 0; h < 2; h++)
        for (int i = 0; i < 8; i++)
            lengths[8 * h + i] = uint8_t(bits[h] >> (56 - 8 * i));
    coeff(lengths, 1);
    output_tag(out);
    smemclr(lengths, sizeof(lengths));
    smemclr(partblk, sizeof(partblk));
}

void aesgcm_common::set_prefix_lengths(size_t skip, size_t aad) {
    skiplen = skip;
    aadlen = aad;
}

void aesgcm_mac_setkey(mac_inst *mac, ptrlen) { aesgcm_from_mac(mac)->setkey(); }
void aesgcm_mac_start(mac_inst *mac) { aesgcm_from_mac(mac)->start(); }
void aesgcm_mac_genresult(mac_inst *mac, unsigned char *out) {
    aesgcm_from_mac(mac)->genresult(out);
}
void aesgcm_mac_next_message(mac_inst *mac) { aesgcm_from_mac(mac)->next_message(); }
void aesgcm_set_prefix_lengths(mac_inst *mac, size_t skip, size_t aad) {
    aesgcm_from_mac(mac)->set_prefix_lengths(skip, aad);
}

void *aesgcm_alloc_aligned(size_t size, void **pointer_to_free) {
    void *mem = safemalloc(1, size + 15, 0);
    memset(mem, 0, size + 15);
    *pointer_to_free = mem;
    // Rounds up to a multiple of 16; the 15 spare bytes cover the largest shift. Release must use
    // *pointer_to_free, as the returned address may differ.
    return reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(mem) + 15) & ~uintptr_t(15));
}

namespace {

mac_inst *aesgcm_mac_selector_new(const mac_desc *alg, cipher_inst *cipher) {
    for (const mac_desc *const *impl = static_cast<const mac_desc *const *>(alg->extra); *impl;
         impl++) {
        const aesgcm_impl_extra *x = static_cast<const aesgcm_impl_extra *>((*impl)->extra);
        // Passes the chosen implementation's own descriptor, since the selector's has null in its
        // other function slots.
        if (impl_check(x->mut, x->check_available))
            return (*impl)->new_(*impl, cipher);
    }
    vn_unreachable("aesgcm_select ran off the end of its list");
}

// Order is preference: the accelerated version is tried first.
const mac_desc *const aesgcm_mac_impls[] = {&ssh2_aesgcm_mac_clmul, &ssh2_aesgcm_mac_sw, nullptr};

} // namespace

const mac_desc ssh2_aesgcm_mac = {aesgcm_mac_selector_new, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, "", "", 16, 0, aesgcm_mac_impls};
