// RC4 and the SSH-2 arcfour ciphers. Its lookups depend on the key by
// nature.
#include "crypto/arcfour.h"

#include <cstring>

#include "crypto/cipher.h"
#include "runtime/memory.h"

// Turns a key into a shuffled table of the byte values and steps through it to make one keystream
// byte for each data byte. The bytes are XORed in place, so the same call encrypts and decrypts.
// The positions and the table carry over between calls, so arcfour_setkey must run first and data
// must then pass in stream order. The SSH-2 wrappers keep this state inside a cipher instance and
// find it again from the interface pointer.
void arcfour_block(arcfour_ctx *ctx, void *vblk, int len) {
    unsigned char *blk = static_cast<unsigned char *>(vblk);
    uint8_t i = ctx->i, j = ctx->j;
    uint8_t *s = ctx->s;
    for (int k = 0; k < len; k++) {
        i++;
        j = uint8_t(j + s[i]);
        const uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
        blk[k] ^= s[uint8_t(s[i] + s[j])];
    }
    ctx->i = i;
    ctx->j = j;
}

void arcfour_setkey(arcfour_ctx *ctx, const unsigned char *key, unsigned keybytes) {
    vn_assert(keybytes <= 256);
    // Only swaps follow, so s stays a permutation of 0 to 255; a key shorter than 256 bytes is
    // reused from its start.
    for (int k = 0; k < 256; k++)
        ctx->s[k] = uint8_t(k);
    uint8_t j = 0;
    for (unsigned k = 0; k < 256; k++) {
        j = uint8_t(j + ctx->s[k] + key[k % keybytes]);
        const uint8_t t = ctx->s[k];
        ctx->s[k] = ctx->s[j];
        ctx->s[j] = t;
    }
    ctx->i = ctx->j = 0;
}

namespace {

struct arcfour_inst {
    arcfour_ctx ctx;
    cipher_inst ciph;
};

// Steps back from the embedded ciph to its instance; c must come from arcfour_new.
arcfour_inst *inst_of(cipher_inst *c) {
    return reinterpret_cast<arcfour_inst *>(reinterpret_cast<char *>(c) -
                                            offsetof(arcfour_inst, ciph));
}

cipher_inst *arcfour_new(const cipher_desc *alg) {
    arcfour_inst *inst = snew<arcfour_inst>();
    memset(inst, 0, sizeof(*inst));
    inst->ciph.vt = alg;
    return &inst->ciph;
}

void arcfour_free(cipher_inst *c) {
    arcfour_inst *inst = inst_of(c);
    smemclr(inst, sizeof(*inst));
    safefree(inst);
}

void arcfour_ssh2_setiv(cipher_inst *, const void *) {}

void arcfour_ssh2_setkey(cipher_inst *c, const void *key) {
    arcfour_inst *inst = inst_of(c);
    arcfour_setkey(&inst->ctx, static_cast<const unsigned char *>(key),
                   unsigned(c->vt->key_bytes));
    // RFC 4345: the early keystream is biased, so it is discarded.
    secure_bytes junk(1536);
    // The XOR result is thrown away; the call matters because it moves i, j and s on by 1536
    // steps.
    arcfour_block(&inst->ctx, junk.data(), 1536);
}

void arcfour_ssh2_block(cipher_inst *c, void *blk, int32_t len) {
    if (len > 0)
        arcfour_block(&inst_of(c)->ctx, blk, len);
}

} // namespace

#define ARCFOUR_ROW(desc, name, bits, text)                                                        \
    const cipher_desc desc =                                                                       \
        plain_cipher_row(arcfour_new, arcfour_free, arcfour_ssh2_setiv, arcfour_ssh2_setkey,       \
                         arcfour_ssh2_block, arcfour_ssh2_block, name, 1, bits, bits / 8, 0, text);
ARCFOUR_ROW(ssh_arcfour128_ssh2, "arcfour128", 128, "Arcfour-128")
ARCFOUR_ROW(ssh_arcfour256_ssh2, "arcfour256", 256, "Arcfour-256")
#undef ARCFOUR_ROW
