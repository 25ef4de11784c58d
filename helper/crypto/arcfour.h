// RC4, for the SSH-2 arcfour ciphers (RFC 4345: the first 1536 keystream
// bytes are thrown away at keying).
#pragma once

#include <cstdint>

struct arcfour_ctx {
    uint8_t i, j;
    uint8_t s[256];
};

// Plain RC4 key scheduling (no discard); keybytes at most 256.
void arcfour_setkey(arcfour_ctx *ctx, const unsigned char *key, unsigned keybytes);
// XORs the keystream into the buffer.
void arcfour_block(arcfour_ctx *ctx, void *blk, int len);
