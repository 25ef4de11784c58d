// ChaCha20 (the 64-bit counter, 64-bit nonce form) and Poly1305, the two
// halves of the SSH ChaCha20-Poly1305 cipher. Exposed for the cipher and
// its tests; nothing else should need them.
#pragma once

#include <cstddef>
#include <cstdint>

struct chacha20_state {
    // Words 0-3 constants, 4-11 key, 12-13 block counter (low word first),
    // 14-15 nonce.
    uint32_t state[16];
    uint8_t current[64]; // the current keystream block
    int32_t currentIndex; // 64: used up
};

struct poly1305_state {
    uint8_t s[16];
    uint64_t r[3]; // r below 2^124: words 0 and 1, word 2 zero
    uint64_t h[3];
    uint8_t buffer[16];
    int32_t bufferIndex;
};

// Constants and key; the keystream position becomes "used up".
void chacha20_key(chacha20_state *ctx, const uint8_t key[32]);
// Block counter and nonce (both 64-bit, nonce as it appears in the block).
void chacha20_iv(chacha20_state *ctx, uint64_t counter, const uint8_t nonce[8]);
// Makes the next keystream block in ctx->current and advances the counter.
void chacha20_round(chacha20_state *ctx);
// XORs the keystream of the next n blocks into data (64 n bytes) and
// advances the counter by n, leaving ctx->current alone. The selected
// implementation is the fastest the processor runs.
void chacha20_xor_blocks(chacha20_state *ctx, uint8_t *data, size_t nblocks);
// The portable, the AVX2 and the AVX-512VL (both eight blocks at a time)
// and the AVX-512 (sixteen at a time) forms of it; the vector ones only on
// a processor with the extension.
void chacha20_xor_blocks_sw(uint32_t state[16], uint8_t *data, size_t nblocks);
void chacha20_xor_blocks_avx2(uint32_t state[16], uint8_t *data, size_t nblocks);
void chacha20_xor_blocks_avx512vl(uint32_t state[16], uint8_t *data, size_t nblocks);
void chacha20_xor_blocks_avx512(uint32_t state[16], uint8_t *data, size_t nblocks);
bool chacha20_avx2_available();
bool chacha20_avx512vl_available();
bool chacha20_avx512_available();

// Poly1305 with its one-time key: r (clamped here) then s.
void poly1305_key(poly1305_state *ctx, const uint8_t key[32]);
void poly1305_feed(poly1305_state *ctx, const uint8_t *data, size_t len);
void poly1305_finish(poly1305_state *ctx, uint8_t out[16]);
// poly1305_feed using the portable code only, for comparison in tests.
void poly1305_feed_portable(poly1305_state *ctx, const uint8_t *data, size_t len);
// The four-lane AVX2 form: h = (h + blocks) evaluated at r over 4 ngroups
// whole 16-byte blocks, h and r as in poly1305_state (h's top word a few
// bits, r clamped). Only on a processor with AVX2.
void poly1305_blocks_avx2(uint64_t h[3], const uint64_t r[2], const uint8_t *p, size_t ngroups);
bool poly1305_avx2_available();
// The same groups through eight lanes in 512-bit registers (a last odd
// group through the four-lane form); only where the processor has AVX-512.
void poly1305_blocks_avx512(uint64_t h[3], const uint64_t r[2], const uint8_t *p,
                            size_t ngroups);
bool poly1305_avx512_available();
