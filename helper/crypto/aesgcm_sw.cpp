// Portable constant-time GHASH: multiplication by the hash key sums masked
// entries of a 128-entry table of H times powers of x, reading every entry
// every time.
#include <new>

#include "crypto/aesgcm.h"
#include "crypto/ct.h"
#include "runtime/memory.h"

namespace {

// Computes GHASH on 128-bit values held as two big-endian 64-bit halves. set_hash_key builds the
// table once per key, set_mask starts a message, coeff folds blocks into the accumulator through
// mul_h, and output_tag produces the tag and clears the message state. The shared base class
// decides when each is called.
inline uint64_t get_be64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return v;
}

struct aesgcm_sw_ctx final : aesgcm_common {
    // The high half holds the first 8 bytes of a block read big-endian.
    uint64_t acc_hi = 0, acc_lo = 0;
    uint64_t mask_hi = 0, mask_lo = 0;
    // Entry i is H * x^(127-i).
    uint64_t table[128][2] = {};

    aesgcm_sw_ctx(const mac_desc *alg, cipher_inst *c) : aesgcm_common(alg, c) {}

    // Replaces the accumulator with its product by H. Bit 0 of acc_lo is the coefficient of x^127
    // and selects entry 0, while bit 63 of acc_hi is the constant term and selects entry 127,
    // which is H itself.
    void mul_h() {
        uint64_t r_hi = 0, r_lo = 0;
        for (int i = 0; i < 64; i++) {
            // The mask keeps or cancels an entry, so the memory read is the same whatever the
            // accumulator holds.
            const uint64_t m = ct::mask_from_bit(acc_lo >> i);
            r_hi ^= table[i][0] & m;
            r_lo ^= table[i][1] & m;
        }
        for (int i = 0; i < 64; i++) {
            const uint64_t m = ct::mask_from_bit(acc_hi >> i);
            r_hi ^= table[64 + i][0] & m;
            r_lo ^= table[64 + i][1] & m;
        }
        // Stored only now, because the loops above still read the old accumulator.
        acc_hi = r_hi;
        acc_lo = r_lo;
    }

    void coeff(const uint8_t *blocks, size_t n) override {
        for (; n > 0; n--, blocks += 16) {
            acc_hi ^= get_be64(blocks);
            acc_lo ^= get_be64(blocks + 8);
            mul_h();
        }
    }

    void set_hash_key(const uint8_t h[16]) override {
        uint64_t hi = get_be64(h), lo = get_be64(h + 8);
        // Runs downwards because entry 127 is H and each lower entry is the one above it times x.
        for (int i = 127; i >= 0; i--) {
            table[i][0] = hi;
            table[i][1] = lo;
            // Times x: a right shift in GCM's bit order, reducing by
            // x^128 = x^7 + x^2 + x + 1 when a bit falls off.
            const uint64_t carry = ct::mask_from_bit(lo);
            // The order matters: carry is taken before lo is shifted, and lo receives hi's lowest
            // bit before hi loses it. In the constant, the top byte 0xE1 sets the coefficients of
            // 1, x, x^2 and x^7.
            lo = (lo >> 1) | (hi << 63);
            hi = (hi >> 1) ^ (0xE100000000000000ULL & carry);
        }
        smemclr(&hi, sizeof(hi));
        smemclr(&lo, sizeof(lo));
    }

    void set_mask(const uint8_t mask[16]) override {
        mask_hi = get_be64(mask);
        mask_lo = get_be64(mask + 8);
        // Each message must start from a zero accumulator; the table stays, as it depends only on
        // the key.
        acc_hi = acc_lo = 0;
    }

    void output_tag(unsigned char *out) override {
        const uint64_t t[2] = {acc_hi ^ mask_hi, acc_lo ^ mask_lo};
        for (int h = 0; h < 2; h++)
            for (int i = 0; i < 8; i++)
                out[8 * h + i] = uint8_t(t[h] >> (56 - 8 * i));
        acc_hi = acc_lo = mask_hi = mask_lo = 0;
    }
};

mac_inst *aesgcm_sw_mac_new(const mac_desc *alg, cipher_inst *cipher) {
    if (!impl_check(&aesgcm_sw_extra_mut, aesgcm_sw_available))
        return nullptr;
    void *mem = safemalloc(1, sizeof(aesgcm_sw_ctx), 0);
    memset(mem, 0, sizeof(aesgcm_sw_ctx));
    return new (mem) aesgcm_sw_ctx(alg, cipher);
}

void aesgcm_sw_mac_free(mac_inst *mac) {
    aesgcm_sw_ctx *ctx = static_cast<aesgcm_sw_ctx *>(aesgcm_from_mac(mac));
    ctx->~aesgcm_sw_ctx();
    // Clears the hash key table along with any message state before the memory is released.
    smemclr(ctx, sizeof(*ctx));
    safefree(ctx);
}

const char *aesgcm_sw_mac_text_name(mac_inst *) { return "AES-GCM (unaccelerated)"; }

} // namespace

impl_availability aesgcm_sw_extra_mut;
// Needs no processor feature, so it can serve as the last entry in the selector's list.
bool aesgcm_sw_available() { return true; }

const aesgcm_impl_extra aesgcm_sw_extra = {aesgcm_sw_available, &aesgcm_sw_extra_mut,
                                           aesgcm_set_prefix_lengths};

const mac_desc ssh2_aesgcm_mac_sw = {aesgcm_sw_mac_new,    aesgcm_sw_mac_free,
                                     aesgcm_mac_setkey,    aesgcm_mac_start,
                                     aesgcm_mac_genresult, aesgcm_mac_next_message,
                                     aesgcm_sw_mac_text_name, "", "", 16, 0, &aesgcm_sw_extra};
