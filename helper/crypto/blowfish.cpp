// Blowfish and its SSH modes: SSH-1 CBC with little-endian words, SSH-2 CBC
// and SDCTR with big-endian words. Its lookups depend on the key by nature.
#include "crypto/blowfish.h"

#include <cstring>

#include "crypto/cipher.h"
#include "runtime/memory.h"

namespace {

#include "crypto/blowfish_pi.inc"

// x is split into four bytes, one index for each table, the highest into S0. The additions wrap at
// 32 bits, and the XOR must stay between them, since the order changes the result.
inline uint32_t F(const blowfish_ctx *c, uint32_t x) {
    return ((c->S0[x >> 24] + c->S1[(x >> 16) & 255]) ^ c->S2[(x >> 8) & 255]) + c->S3[x & 255];
}

inline uint32_t get_be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint32_t get_le32(const uint8_t *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline void put_le32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The CBC cores for either word order.
struct be_words {
    static uint32_t get(const uint8_t *p) { return get_be32(p); }
    static void put(uint8_t *p, uint32_t v) { put_be32(p, v); }
};
struct le_words {
    static uint32_t get(const uint8_t *p) { return get_le32(p); }
    static void put(uint8_t *p, uint32_t v) { put_le32(p, v); }
};

template <typename W> void cbc_encrypt(uint8_t *blk, int len, blowfish_ctx *ctx) {
    uint32_t out[2], iv0 = ctx->iv0, iv1 = ctx->iv1;
    for (; len > 0; len -= 8, blk += 8) {
        blowfish_encrypt(W::get(blk) ^ iv0, W::get(blk + 4) ^ iv1, out, ctx);
        // The new ciphertext chains into the next block and, through ctx, into the next call, so a
        // stream can be split at any block boundary.
        iv0 = out[0];
        iv1 = out[1];
        W::put(blk, iv0);
        W::put(blk + 4, iv1);
    }
    ctx->iv0 = iv0;
    ctx->iv1 = iv1;
}
template <typename W> void cbc_decrypt(uint8_t *blk, int len, blowfish_ctx *ctx) {
    uint32_t out[2], iv0 = ctx->iv0, iv1 = ctx->iv1;
    for (; len > 0; len -= 8, blk += 8) {
        // Saved first because the block is overwritten in place, and the next block needs this
        // one's ciphertext, not its plaintext.
        const uint32_t c0 = W::get(blk), c1 = W::get(blk + 4);
        blowfish_decrypt(c0, c1, out, ctx);
        W::put(blk, out[0] ^ iv0);
        W::put(blk + 4, out[1] ^ iv1);
        iv0 = c0;
        iv1 = c1;
    }
    ctx->iv0 = iv0;
    ctx->iv1 = iv1;
}

void blowfish_lsb_encrypt_cbc(uint8_t *blk, int len, blowfish_ctx *ctx) {
    // The loops take 8 bytes at a time while len is above 0, so a length of 12 would touch 16
    // bytes.
    vn_assert((len & 7) == 0);
    cbc_encrypt<le_words>(blk, len, ctx);
}
void blowfish_lsb_decrypt_cbc(uint8_t *blk, int len, blowfish_ctx *ctx) {
    vn_assert((len & 7) == 0);
    cbc_decrypt<le_words>(blk, len, ctx);
}
void blowfish_msb_encrypt_cbc(uint8_t *blk, int len, blowfish_ctx *ctx) {
    vn_assert((len & 7) == 0);
    cbc_encrypt<be_words>(blk, len, ctx);
}
void blowfish_msb_decrypt_cbc(uint8_t *blk, int len, blowfish_ctx *ctx) {
    vn_assert((len & 7) == 0);
    cbc_decrypt<be_words>(blk, len, ctx);
}
void blowfish_msb_sdctr(uint8_t *blk, int len, blowfish_ctx *ctx) {
    vn_assert((len & 7) == 0);
    uint32_t b[2], iv0 = ctx->iv0, iv1 = ctx->iv1;
    for (; len > 0; len -= 8, blk += 8) {
        // The counter is encrypted, not the data, so this same routine also decrypts. No leftover
        // keystream is kept, which is why calls must cover whole blocks.
        blowfish_encrypt(iv0, iv1, b, ctx);
        put_be32(blk, get_be32(blk) ^ b[0]);
        put_be32(blk + 4, get_be32(blk + 4) ^ b[1]);
        // iv0 and iv1 form one 64-bit counter with iv1 low: after ffffffff, iv1 becomes 0 and
        // carries into iv0.
        if (++iv1 == 0)
            iv0++;
    }
    ctx->iv0 = iv0;
    ctx->iv1 = iv1;
    smemclr(b, sizeof(b));
}

struct blowfish_inst {
    blowfish_ctx context;
    cipher_inst ciph;
};

// Only valid for a pointer from blowfish_new, which hands out the ciph member inside the instance
// rather than its start.
blowfish_ctx *bf_of(cipher_inst *c) {
    return &reinterpret_cast<blowfish_inst *>(reinterpret_cast<char *>(c) -
                                              offsetof(blowfish_inst, ciph))
                ->context;
}
uint8_t *bytes(void *p) { return static_cast<uint8_t *>(p); }

cipher_inst *blowfish_new(const cipher_desc *alg) {
    blowfish_inst *inst = snew<blowfish_inst>();
    memset(inst, 0, sizeof(*inst));
    inst->ciph.vt = alg;
    return &inst->ciph;
}
void blowfish_free(cipher_inst *c) {
    blowfish_inst *inst =
        reinterpret_cast<blowfish_inst *>(reinterpret_cast<char *>(c) - offsetof(blowfish_inst, ciph));
    smemclr(inst, sizeof(*inst));
    safefree(inst);
}
void blowfish_ssh_setkey(cipher_inst *c, const void *key) {
    blowfish_ctx *ctx = bf_of(c);
    // Restores the starting tables first, since expansion builds on what is there and would
    // otherwise mix in the previous key. The IV is left alone.
    blowfish_initkey(ctx);
    blowfish_expandkey(ctx, key, short(c->vt->key_bytes), nullptr, 0);
}
void blowfish_ssh1_setiv(cipher_inst *c, const void *iv) {
    bf_of(c)->iv0 = get_le32(static_cast<const uint8_t *>(iv));
    bf_of(c)->iv1 = get_le32(static_cast<const uint8_t *>(iv) + 4);
}
void blowfish_ssh2_setiv(cipher_inst *c, const void *iv) {
    bf_of(c)->iv0 = get_be32(static_cast<const uint8_t *>(iv));
    bf_of(c)->iv1 = get_be32(static_cast<const uint8_t *>(iv) + 4);
}
void blowfish_ssh1_encrypt_blk(cipher_inst *c, void *blk, int32_t len) {
    if (len > 0)
        blowfish_lsb_encrypt_cbc(bytes(blk), len, bf_of(c));
}
void blowfish_ssh1_decrypt_blk(cipher_inst *c, void *blk, int32_t len) {
    if (len > 0)
        blowfish_lsb_decrypt_cbc(bytes(blk), len, bf_of(c));
}
void blowfish_ssh2_encrypt_blk(cipher_inst *c, void *blk, int32_t len) {
    if (len > 0)
        blowfish_msb_encrypt_cbc(bytes(blk), len, bf_of(c));
}
void blowfish_ssh2_decrypt_blk(cipher_inst *c, void *blk, int32_t len) {
    if (len > 0)
        blowfish_msb_decrypt_cbc(bytes(blk), len, bf_of(c));
}
void blowfish_ssh2_sdctr(cipher_inst *c, void *blk, int32_t len) {
    if (len > 0)
        blowfish_msb_sdctr(bytes(blk), len, bf_of(c));
}

} // namespace

void blowfish_encrypt(uint32_t xL, uint32_t xR, uint32_t *output, const blowfish_ctx *ctx) {
    // Each pass does two rounds, with the halves changing roles instead of being swapped; the
    // outputs are therefore crossed at the end. The inputs are taken by value, so output may be
    // where they came from, as blowfish_expandkey does with str.
    for (int i = 0; i < 16; i += 2) {
        xL ^= ctx->P[i];
        xR ^= F(ctx, xL);
        xR ^= ctx->P[i + 1];
        xL ^= F(ctx, xR);
    }
    output[0] = xR ^ ctx->P[17];
    output[1] = xL ^ ctx->P[16];
}

void blowfish_decrypt(uint32_t xL, uint32_t xR, uint32_t *output, const blowfish_ctx *ctx) {
    // The same rounds with P taken from 17 down to 0 undo encryption; F needs no inverse, since
    // its result is only XORed in.
    for (int i = 17; i > 1; i -= 2) {
        xL ^= ctx->P[i];
        xR ^= F(ctx, xL);
        xR ^= ctx->P[i - 1];
        xL ^= F(ctx, xR);
    }
    output[0] = xR ^ ctx->P[0];
    output[1] = xL ^ ctx->P[1];
}

void blowfish_lsb_encrypt_ecb(void *vblk, int len, blowfish_ctx *ctx) {
    vn_assert((len & 7) == 0);
    uint8_t *blk = static_cast<uint8_t *>(vblk);
    uint32_t out[2];
    for (; len > 0; len -= 8, blk += 8) {
        blowfish_encrypt(get_le32(blk), get_le32(blk + 4), out, ctx);
        put_le32(blk, out[0]);
        put_le32(blk + 4, out[1]);
    }
}

blowfish_ctx *blowfish_make_context() { return snew<blowfish_ctx>(); }

void blowfish_free_context(blowfish_ctx *ctx) {
    smemclr(ctx, sizeof(*ctx));
    safefree(ctx);
}

void blowfish_initkey(blowfish_ctx *ctx) {
    // Must come before the first expansion, which XORs into P and encrypts with all five tables.
    memcpy(ctx->P, blowfish_initial_P, sizeof(ctx->P));
    memcpy(ctx->S0, blowfish_initial_S[0], sizeof(ctx->S0));
    memcpy(ctx->S1, blowfish_initial_S[1], sizeof(ctx->S1));
    memcpy(ctx->S2, blowfish_initial_S[2], sizeof(ctx->S2));
    memcpy(ctx->S3, blowfish_initial_S[3], sizeof(ctx->S3));
}

void blowfish_expandkey(blowfish_ctx *ctx, const void *vkey, short keybytes, const void *vsalt,
                        short saltbytes) {
    const uint8_t *key = static_cast<const uint8_t *>(vkey);
    static const uint8_t zero_salt[1] = {0};
    const uint8_t *salt = static_cast<const uint8_t *>(vsalt);
    // Without a salt, a single zero byte takes its place, so the XORs in fill change nothing and
    // this is the ordinary Blowfish key schedule.
    if (!salt) {
        salt = zero_salt;
        saltbytes = 1;
    }
    // The 18 words take 72 key bytes, going back to the start as needed: a 16-byte key is used
    // four and a half times, and one of 64 bytes gives its first 8 twice.
    for (int i = 0, k = 0; i < 18; i++) {
        uint32_t w = 0;
        for (int j = 0; j < 4; j++, k = (k + 1) % keybytes)
            w = (w << 8) | key[k];
        ctx->P[i] ^= w;
    }
    // Shared by all the fill calls, so the salt is read on from P into the S tables rather than
    // restarting.
    int s = 0;
    auto salt_word = [&] {
        uint32_t w = 0;
        for (int j = 0; j < 4; j++, s = (s + 1) % saltbytes)
            w = (w << 8) | salt[s];
        return w;
    };
    uint32_t str[2] = {0, 0};
    auto fill = [&](uint32_t *arr, int n) {
        for (int i = 0; i < n; i += 2) {
            str[0] ^= salt_word();
            str[1] ^= salt_word();
            blowfish_encrypt(str[0], str[1], str, ctx);
            arr[i] = str[0];
            arr[i + 1] = str[1];
        }
    };
    // str carries on through all five calls, and each encryption uses the entries already
    // replaced, so the order is part of the result. One expansion costs 9 + 4 * 128 = 521
    // encryptions.
    fill(ctx->P, 18);
    fill(ctx->S0, 256);
    fill(ctx->S1, 256);
    fill(ctx->S2, 256);
    fill(ctx->S3, 256);
    smemclr(str, sizeof(str));
}

#define BLOWFISH_ROW(desc, name, bits, kbytes, flags, text, setiv, enc, dec)                       \
    const cipher_desc desc = plain_cipher_row(blowfish_new, blowfish_free, setiv,                 \
                                              blowfish_ssh_setkey, enc, dec, name, 8, bits,       \
                                              kbytes, flags, text);
// The key size column sets how much blowfish_ssh_setkey reads: 32 bytes here and for CTR, 16 for
// SSH-2 CBC.
BLOWFISH_ROW(ssh_blowfish_ssh1, nullptr, 128, 32, CIPHER_FLAG_CBC, "Blowfish-256 CBC",
             blowfish_ssh1_setiv, blowfish_ssh1_encrypt_blk, blowfish_ssh1_decrypt_blk)
BLOWFISH_ROW(ssh_blowfish_ssh2, "blowfish-cbc", 128, 16, CIPHER_FLAG_CBC, "Blowfish-128 CBC",
             blowfish_ssh2_setiv, blowfish_ssh2_encrypt_blk, blowfish_ssh2_decrypt_blk)
BLOWFISH_ROW(ssh_blowfish_ssh2_ctr, "blowfish-ctr", 256, 32, 0, "Blowfish-256 SDCTR",
             blowfish_ssh2_setiv, blowfish_ssh2_sdctr, blowfish_ssh2_sdctr)
#undef BLOWFISH_ROW
