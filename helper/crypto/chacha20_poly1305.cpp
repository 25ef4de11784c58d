// The SSH ChaCha20-Poly1305 cipher: the length cipher (second key half)
// encrypts the 4-byte packet length under block 0, the main cipher (first
// key half) the rest of the packet from block 1, and the main cipher's
// block 0 keys Poly1305 over the packet as sent. The sequence number is the
// nonce of both. The cipher and its MAC are two faces of one record, which
// whichever face is freed last wipes and releases.
#include <cstring>
#include <new>

#include "crypto/chacha20_poly1305.h"
#include "crypto/cipher.h"
#include "crypto/mac.h"
#include "runtime/memory.h"

namespace {

struct ccp_ctx;

struct ccp_cipher_face : cipher_inst {
    ccp_ctx *ctx;
};

// The MAC face is its own sink: bytes written to it reach Poly1305.
struct ccp_mac_face final : mac_inst {
    explicit ccp_mac_face(const mac_desc *alg, ccp_ctx *c) : mac_inst(alg), ctx(c) {}
    void write(const void *data, size_t len) override;
    ccp_ctx *ctx;
};

struct ccp_ctx {
    chacha20_state a_cipher; // the length cipher
    chacha20_state b_cipher; // the main cipher
    int32_t mac_initialised; // 0-4 nonce bytes in, 5 once keyed
    uint8_t mac_iv[8];
    poly1305_state mac;
    ccp_cipher_face cipher;
    ccp_mac_face mac_if;
    bool cipher_allocated;
    bool mac_allocated;
};

ccp_ctx *ctx_of(cipher_inst *c) { return static_cast<ccp_cipher_face *>(c)->ctx; }
ccp_ctx *ctx_of(mac_inst *m) { return static_cast<ccp_mac_face *>(m)->ctx; }

void ccp_release(ccp_ctx *ctx) {
    smemclr(ctx, sizeof(*ctx));
    safefree(ctx);
}

void poly_BinarySink_write(ccp_ctx *ctx, const void *vdata, size_t len) {
    const uint8_t *data = static_cast<const uint8_t *>(vdata);
    while (ctx->mac_initialised < 4 && len) {
        ctx->mac_iv[4 + ctx->mac_initialised] = *data++;
        ctx->mac_initialised++;
        len--;
    }
    if (ctx->mac_initialised == 4) {
        // The sequence number is in: block 0 of the main cipher is the
        // one-time key.
        chacha20_iv(&ctx->b_cipher, 0, ctx->mac_iv);
        chacha20_round(&ctx->b_cipher);
        poly1305_key(&ctx->mac, ctx->b_cipher.current);
        smemclr(ctx->b_cipher.current, sizeof(ctx->b_cipher.current));
        ctx->b_cipher.currentIndex = 64;
        ctx->mac_initialised = 5;
    }
    if (len)
        poly1305_feed(&ctx->mac, data, len);
}

void ccp_mac_face::write(const void *data, size_t len) { poly_BinarySink_write(ctx, data, len); }

cipher_inst *ccp_new(const cipher_desc *alg) {
    void *mem = safemalloc(1, sizeof(ccp_ctx), 0);
    memset(mem, 0, sizeof(ccp_ctx));
    ccp_ctx *ctx = new (mem) ccp_ctx{{}, {}, 0, {}, {}, {}, ccp_mac_face(alg->required_mac, nullptr),
                                     true, false};
    ctx->cipher.vt = alg;
    ctx->cipher.ctx = ctx;
    ctx->mac_if.ctx = ctx;
    return &ctx->cipher;
}

void ccp_free(cipher_inst *c) {
    ccp_ctx *ctx = ctx_of(c);
    ctx->cipher_allocated = false;
    if (!ctx->mac_allocated)
        ccp_release(ctx);
}

void ccp_iv(cipher_inst *, const void *) {}

void ccp_key(cipher_inst *c, const void *vkey) {
    ccp_ctx *ctx = ctx_of(c);
    const uint8_t *key = static_cast<const uint8_t *>(vkey);
    chacha20_key(&ctx->b_cipher, key);
    chacha20_key(&ctx->a_cipher, key + 32);
}

void xor_keystream(chacha20_state *st, uint8_t *p, size_t len) {
    while (len && st->currentIndex < 64) {
        *p++ ^= st->current[st->currentIndex++];
        len--;
    }
    if (len >= 64) {
        chacha20_xor_blocks(st, p, len / 64);
        p += len & ~size_t(63);
        len &= 63;
    }
    if (len) {
        chacha20_round(st);
        for (size_t i = 0; i < len; i++)
            p[i] ^= st->current[st->currentIndex++];
    }
}

void ccp_encrypt(cipher_inst *c, void *blk, int32_t len) {
    if (len > 0)
        xor_keystream(&ctx_of(c)->b_cipher, static_cast<uint8_t *>(blk), size_t(len));
}
void ccp_decrypt(cipher_inst *c, void *blk, int32_t len) { ccp_encrypt(c, blk, len); }

void ccp_encrypt_length(cipher_inst *c, void *blk, int32_t len, unsigned long seq) {
    ccp_ctx *ctx = ctx_of(c);
    uint8_t nonce[8] = {0, 0, 0, 0, uint8_t(seq >> 24), uint8_t(seq >> 16), uint8_t(seq >> 8),
                        uint8_t(seq)};
    chacha20_iv(&ctx->a_cipher, 0, nonce);
    chacha20_iv(&ctx->b_cipher, 1, nonce);
    if (len > 0)
        xor_keystream(&ctx->a_cipher, static_cast<uint8_t *>(blk), size_t(len));
}
void ccp_decrypt_length(cipher_inst *c, void *blk, int32_t len, unsigned long seq) {
    ccp_encrypt_length(c, blk, len, seq);
}

mac_inst *poly_ssh2_new(const mac_desc *alg, cipher_inst *c) {
    ccp_ctx *ctx = ctx_of(c);
    new (&ctx->mac_if) ccp_mac_face(alg, ctx);
    ctx->mac_allocated = true;
    return &ctx->mac_if;
}

void poly_ssh2_free(mac_inst *m) {
    ccp_ctx *ctx = ctx_of(m);
    ctx->mac_allocated = false;
    if (!ctx->cipher_allocated)
        ccp_release(ctx);
}

void poly_setkey(mac_inst *, ptrlen) {}

void poly_start(mac_inst *m) {
    ccp_ctx *ctx = ctx_of(m);
    ctx->mac_initialised = 0;
    memset(ctx->mac_iv, 0, sizeof(ctx->mac_iv));
    memset(ctx->mac.s, 0, sizeof(ctx->mac.s));
    ctx->mac.h[0] = ctx->mac.h[1] = ctx->mac.h[2] = 0;
    ctx->mac.bufferIndex = 0;
}

void poly_genresult(mac_inst *m, unsigned char *out) { poly1305_finish(&ctx_of(m)->mac, out); }

const char *poly_text_name(mac_inst *) { return "Poly1305"; }

} // namespace

const mac_desc ssh2_poly1305 = {poly_ssh2_new, poly_ssh2_free, poly_setkey,
                                poly_start,    poly_genresult, nullmac_next_message,
                                poly_text_name, "",            "",
                                16,            0,              nullptr};

const cipher_desc ssh2_chacha20_poly1305 = {
    ccp_new,
    ccp_free,
    ccp_iv,
    ccp_key,
    ccp_encrypt,
    ccp_decrypt,
    ccp_encrypt_length,
    ccp_decrypt_length,
    nullcipher_next_message,
    "chacha20-poly1305@openssh.com",
    1,
    512,
    64,
    CIPHER_FLAG_SEPARATE_LENGTH,
    "ChaCha20",
    &ssh2_poly1305,
    nullptr};
