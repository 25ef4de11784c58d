// Blowfish primitives: the SSH ciphers use them through their catalogue
// rows, bcrypt through the bare context below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include "runtime/memory.h"

struct blowfish_ctx {
    uint32_t S0[256], S1[256], S2[256], S3[256];
    uint32_t P[18];
    uint32_t iv0, iv1; // CBC chaining block or SDCTR counter (iv0 high)
};

// A bare state, undefined until blowfish_initkey. It held key material, so
// blowfish_free_context wipes it before release.
blowfish_ctx *blowfish_make_context();
void blowfish_free_context(blowfish_ctx *ctx);
using blowfish_ctx_deleter = free_with<blowfish_free_context>;
using blowfish_ctx_ptr = std::unique_ptr<blowfish_ctx, blowfish_ctx_deleter>;

void blowfish_initkey(blowfish_ctx *ctx);
// The key schedule; with a salt, the expand step of bcrypt. A null salt
// stands for one zero byte, which is the plain Blowfish schedule.
void blowfish_expandkey(blowfish_ctx *ctx, const void *key, short keybytes, const void *salt,
                        short saltbytes);
void blowfish_encrypt(uint32_t xL, uint32_t xR, uint32_t *output, const blowfish_ctx *ctx);
void blowfish_decrypt(uint32_t xL, uint32_t xR, uint32_t *output, const blowfish_ctx *ctx);
// ECB in place, each block two little-endian words; len a multiple of 8.
void blowfish_lsb_encrypt_ecb(void *blk, int len, blowfish_ctx *ctx);
