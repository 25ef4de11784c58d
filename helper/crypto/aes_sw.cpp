// AES in CBC, SDCTR and the GCM counter mode over the bit-sliced core. Every
// mode that has independent blocks runs them four at a time.
#include <cstddef>
#include <cstring>

#include "crypto/aes.h"
#include "crypto/aes_sliced.h"
#include "crypto/ct.h"
#include "runtime/memory.h"

namespace {

// Implements AES contexts for CBC, SDCTR and GCM on top of the bit-sliced core and publishes them
// through cipher_desc tables. aes_sw_new hands out the address of the embedded ciph, and later
// calls get from it back to the whole context through sw_ctx. A context serves the one mode its
// descriptor names, so the modes' state can share a union. Key and IV must both be set before data
// is processed, because aes_sw_new fills in only vt. CBC chains through prevblk, while the counter
// modes consume a 64-byte keystream cache that is refilled four blocks at a time.
struct aes_sw_ctx {
    aes_sliced_schedule sk;
    union {
        struct {
            uint8_t prevblk[16];
        } cbc;
        struct {
            // One 128-bit big-endian counter in two halves, naming the next block to be generated.
            // It can run ahead of the data by the blocks still in the cache.
            uint64_t counter_lo, counter_hi;
            uint8_t keystream[64];
            // Next unused keystream byte. The value keystream + 64 means the cache is empty and
            // forces a refill.
            uint8_t *keystream_pos;
        } sdctr;
        struct {
            uint64_t invocation;
            // fixed_iv and invocation stay the same throughout a message; only block_counter
            // changes from block to block.
            uint32_t fixed_iv, block_counter;
            uint8_t keystream[64];
            uint8_t *keystream_pos;
        } gcm;
    } iv;
    cipher_inst ciph;
};

aes_sw_ctx *sw_ctx(cipher_inst *ci) {
    return container_of_inst<aes_sw_ctx>(ci, offsetof(aes_sw_ctx, ciph));
}

inline uint64_t get_be64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return v;
}
inline void put_be64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; i++)
        p[i] = uint8_t(v >> (56 - 8 * i));
}

cipher_inst *aes_sw_new(const cipher_desc *alg) {
    aes_sw_ctx *ctx = snew<aes_sw_ctx>();
    ctx->ciph.vt = alg;
    return &ctx->ciph;
}

void aes_sw_free(cipher_inst *ci) {
    aes_sw_ctx *ctx = sw_ctx(ci);
    // Wipes the whole context, since it holds the key schedule as well as chaining state or unused
    // keystream. The pointer freed must be ctx, because ci points into the middle of the
    // allocation.
    smemclr(ctx, sizeof(*ctx));
    safefree(ctx);
}

void aes_sw_setkey(cipher_inst *ci, const void *key) {
    // The descriptor's real_key_bits picks the key size, so the caller must supply that many bits
    // at key.
    aes_sliced_key_setup(&sw_ctx(ci)->sk, key, ci->vt->real_key_bits);
}

void aes_sw_setiv_cbc(cipher_inst *ci, const void *iv) {
    memcpy(sw_ctx(ci)->iv.cbc.prevblk, iv, 16);
}

void aes_sw_setiv_sdctr(cipher_inst *ci, const void *viv) {
    aes_sw_ctx *ctx = sw_ctx(ci);
    const uint8_t *iv = static_cast<const uint8_t *>(viv);
    ctx->iv.sdctr.counter_hi = get_be64(iv);
    ctx->iv.sdctr.counter_lo = get_be64(iv + 8);
    // Marks the cache empty, so that the next block uses the new counter and not keystream left
    // from the old one.
    ctx->iv.sdctr.keystream_pos = ctx->iv.sdctr.keystream + sizeof(ctx->iv.sdctr.keystream);
}

// Reads 12 bytes: 4 for fixed_iv, then 8 for the invocation count. The block counter starts at 1,
// and the MAC takes that first block as its tag mask, so message data begins at counter 2.
void aes_sw_setiv_gcm(cipher_inst *ci, const void *viv) {
    aes_sw_ctx *ctx = sw_ctx(ci);
    const uint8_t *iv = static_cast<const uint8_t *>(viv);
    ctx->iv.gcm.fixed_iv = GET_32BIT_MSB_FIRST(iv);
    ctx->iv.gcm.invocation = get_be64(iv + 4);
    ctx->iv.gcm.block_counter = 1;
    ctx->iv.gcm.keystream_pos = ctx->iv.gcm.keystream + sizeof(ctx->iv.gcm.keystream);
}

void aes_sw_next_message_gcm(cipher_inst *ci) {
    aes_sw_ctx *ctx = sw_ctx(ci);
    ctx->iv.gcm.invocation++;
    ctx->iv.gcm.block_counter = 1;
    // Drops leftover keystream, which belongs to the previous invocation. For example, a mask and
    // two data blocks use three of the four cached blocks, and the fourth must not reach the next
    // message.
    ctx->iv.gcm.keystream_pos = ctx->iv.gcm.keystream + sizeof(ctx->iv.gcm.keystream);
}

// Runs one block at a time because each block's input depends on the previous ciphertext. prevblk
// doubles as the work buffer and ends up holding the last ciphertext block, so a later call
// continues the chain. Trailing bytes short of a full block are left untouched.
void aes_cbc_sw_encrypt(cipher_inst *ci, void *vblk, int32_t len) {
    aes_sw_ctx *ctx = sw_ctx(ci);
    uint8_t *blk = static_cast<uint8_t *>(vblk);
    for (int32_t done = 0; done + 16 <= len; done += 16, blk += 16) {
        memxor(ctx->iv.cbc.prevblk, ctx->iv.cbc.prevblk, blk, 16);
        aes_sliced_e_serial(ctx->iv.cbc.prevblk, &ctx->sk);
        memcpy(blk, ctx->iv.cbc.prevblk, 16);
    }
}

// Decryption can run in parallel because each block needs only its own and the preceding
// ciphertext, both known beforehand. With len 96, the six blocks are taken as a group of four and
// a group of two.
void aes_cbc_sw_decrypt(cipher_inst *ci, void *vblk, int32_t len) {
    aes_sw_ctx *ctx = sw_ctx(ci);
    uint8_t *blk = static_cast<uint8_t *>(vblk);
    uint8_t data[64];
    int32_t blocks = len > 0 ? len / 16 : 0;
    while (blocks > 0) {
        const int group = blocks < 4 ? blocks : 4;
        memcpy(data, blk, size_t(16 * group));
        // The core works on all four blocks even for a short group; the loop below uses only the
        // first group results.
        aes_sliced_d_parallel(data, &ctx->sk);
        for (int i = 0; i < group; i++, blk += 16) {
            uint8_t ciphertext[16];
            // Save the ciphertext before the plaintext overwrites it in place, as it is the
            // chaining value for the next block.
            memcpy(ciphertext, blk, 16);
            memxor(blk, data + 16 * i, ctx->iv.cbc.prevblk, 16);
            memcpy(ctx->iv.cbc.prevblk, ciphertext, 16);
        }
        blocks -= group;
    }
    smemclr(data, sizeof(data));
}

// Shared by SDCTR and GCM: XOR keystream from the four-block cache into the
// data, refilling it with fill() when it runs out.
template <typename Fill>
void xor_keystream(uint8_t *blk, int32_t len, uint8_t *keystream, uint8_t *&pos, Fill fill) {
    // Only whole blocks are processed, so pos moves in steps of 16 and meets the end of the cache
    // exactly. As pos is a reference to the context's field, unused keystream carries over to the
    // next call.
    for (int32_t done = 0; done + 16 <= len; done += 16, blk += 16) {
        if (pos == keystream + 64) {
            fill();
            pos = keystream;
        }
        memxor(blk, blk, pos, 16);
        pos += 16;
    }
}

// Serves both directions, since XOR with the same keystream undoes itself.
void aes_sdctr_sw(cipher_inst *ci, void *vblk, int32_t len) {
    aes_sw_ctx *ctx = sw_ctx(ci);
    auto &st = ctx->iv.sdctr;
    xor_keystream(static_cast<uint8_t *>(vblk), len, st.keystream, st.keystream_pos, [&] {
        for (int i = 0; i < 4; i++) {
            put_be64(st.keystream + 16 * i, st.counter_hi);
            put_be64(st.keystream + 16 * i + 8, st.counter_lo);
            st.counter_lo++;
            // Carries into the high half without a branch: when counter_lo goes from all ones to
            // 0, is_zero adds 1 to counter_hi, and otherwise it adds 0.
            st.counter_hi += ct::is_zero(st.counter_lo);
        }
        aes_sliced_e_parallel(st.keystream, &ctx->sk);
    });
}

void aes_gcm_sw(cipher_inst *ci, void *vblk, int32_t len) {
    aes_sw_ctx *ctx = sw_ctx(ci);
    auto &st = ctx->iv.gcm;
    xor_keystream(static_cast<uint8_t *>(vblk), len, st.keystream, st.keystream_pos, [&] {
        // The first refill of a message makes counter blocks 1, 2, 3 and 4. block_counter is 32
        // bits wide and wraps to 0 without carrying into the invocation.
        for (int i = 0; i < 4; i++)
            aes_gcm_counter_block(st.keystream + 16 * i, st.fixed_iv, st.invocation,
                                  st.block_counter++);
        aes_sliced_e_parallel(st.keystream, &ctx->sk);
    });
}

// Encrypts directly under the key schedule and leaves the IV state alone, so the GCM MAC can
// derive its hash key without using up keystream.
void aes_sw_encrypt_ecb_block(cipher_inst *ci, void *blk) {
    aes_sliced_e_serial(static_cast<uint8_t *>(blk), &sw_ctx(ci)->sk);
}

} // namespace

void aes_sw_gcm_set_block_counter_for_testing(cipher_inst *ci, uint32_t block_counter) {
    aes_sw_ctx *ctx = sw_ctx(ci);
    ctx->iv.gcm.block_counter = block_counter;
    // Without emptying the cache, blocks made from the old counter would be used before the new
    // value took effect.
    ctx->iv.gcm.keystream_pos = ctx->iv.gcm.keystream + sizeof(ctx->iv.gcm.keystream);
}

impl_availability aes_sw_extra_mut;
bool aes_sw_available() { return true; }

// The per-size entry points share the cores: the round count lives in the
// key schedule.
#define AES_SW_SIZE(bits)                                                                          \
    static void aes##bits##_sw_cbc_encrypt(cipher_inst *c, void *b, int32_t l) {                   \
        aes_cbc_sw_encrypt(c, b, l);                                                               \
    }                                                                                              \
    static void aes##bits##_sw_cbc_decrypt(cipher_inst *c, void *b, int32_t l) {                   \
        aes_cbc_sw_decrypt(c, b, l);                                                               \
    }                                                                                              \
    static void aes##bits##_sw_sdctr(cipher_inst *c, void *b, int32_t l) {                         \
        aes_sdctr_sw(c, b, l);                                                                     \
    }                                                                                              \
    static void aes##bits##_sw_gcm(cipher_inst *c, void *b, int32_t l) { aes_gcm_sw(c, b, l); }    \
    static void aes##bits##_sw_encrypt_ecb_block(cipher_inst *c, void *b) {                        \
        aes_sw_encrypt_ecb_block(c, b);                                                            \
    }                                                                                              \
    const aes_impl_extra aes##bits##_sw_extra = {aes_sw_available, &aes_sw_extra_mut,              \
                                                 aes##bits##_sw_encrypt_ecb_block};
// Key size matters only in the descriptors and in aes_sw_setkey; these expansions give each size
// its own entry points with identical bodies.
AES_SW_SIZE(128)
AES_SW_SIZE(192)
AES_SW_SIZE(256)
#undef AES_SW_SIZE

#define AES_SW_CBC(bits)                                                                           \
    const cipher_desc ssh_aes##bits##_cbc_sw = {                                                   \
        aes_sw_new, aes_sw_free, aes_sw_setiv_cbc, aes_sw_setkey,                                  \
        aes##bits##_sw_cbc_encrypt, aes##bits##_sw_cbc_decrypt, nullptr, nullptr,                  \
        nullcipher_next_message, aes##bits##_cbc_name, 16, bits, bits / 8, CIPHER_FLAG_CBC,        \
        "AES-" #bits " CBC (unaccelerated)", nullptr, &aes##bits##_sw_extra};
#define AES_SW_SDCTR(bits)                                                                         \
    const cipher_desc ssh_aes##bits##_sdctr_sw = {                                                 \
        aes_sw_new, aes_sw_free, aes_sw_setiv_sdctr, aes_sw_setkey,                                \
        aes##bits##_sw_sdctr, aes##bits##_sw_sdctr, nullptr, nullptr,                              \
        nullcipher_next_message, aes##bits##_sdctr_name, 16, bits, bits / 8, 0,                    \
        "AES-" #bits " SDCTR (unaccelerated)", nullptr, &aes##bits##_sw_extra};
#define AES_SW_GCM(bits)                                                                           \
    const cipher_desc ssh_aes##bits##_gcm_sw = {                                                   \
        aes_sw_new, aes_sw_free, aes_sw_setiv_gcm, aes_sw_setkey,                                  \
        aes##bits##_sw_gcm, aes##bits##_sw_gcm, aesgcm_cipher_crypt_length,                        \
        aesgcm_cipher_crypt_length, aes_sw_next_message_gcm, aes##bits##_gcm_name, 16, bits, bits / 8, \
        CIPHER_FLAG_SEPARATE_LENGTH, "AES-" #bits " GCM (unaccelerated)",                          \
        &ssh2_aesgcm_mac, &aes##bits##_sw_extra};

AES_SW_CBC(128)
AES_SW_CBC(192)
AES_SW_CBC(256)
AES_SW_SDCTR(128)
AES_SW_SDCTR(192)
AES_SW_SDCTR(256)
AES_SW_GCM(128)
AES_SW_GCM(192)
AES_SW_GCM(256)
