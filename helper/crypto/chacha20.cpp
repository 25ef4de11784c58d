// The ChaCha20 block function in its 64-bit counter, 64-bit nonce form,
// and the choice of the bulk implementation.
#include <cstring>

#include "crypto/chacha20_poly1305.h"
#include "crypto/selector.h"
#include "runtime/memory.h"

namespace {

// Turns a sixteen-word state into keystream. chacha20_key fills words 0 to 11 and chacha20_iv
// words 12 to 15, so both must run before the first block. chacha20_round then leaves one block in
// ctx->current for use byte by byte, while chacha20_xor_blocks applies whole blocks straight to
// the data. Both advance the same counter, so a stream can switch between them without using a
// block twice.
inline uint32_t rol32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

#define QUARTER(a, b, c, d)                                                                        \
    (a += b, d = rol32(d ^ a, 16), c += d, b = rol32(b ^ c, 12), a += b, d = rol32(d ^ a, 8),      \
     c += d, b = rol32(b ^ c, 7))

// One keystream block of the input words, little-endian into out.
void chacha20_block(const uint32_t in[16], uint8_t out[64]) {
    uint32_t x[16];
    memcpy(x, in, sizeof(x));
    // Each pass is a column round and a diagonal round, twenty rounds in all.
    for (int i = 0; i < 10; i++) {
        QUARTER(x[0], x[4], x[8], x[12]);
        QUARTER(x[1], x[5], x[9], x[13]);
        QUARTER(x[2], x[6], x[10], x[14]);
        QUARTER(x[3], x[7], x[11], x[15]);
        QUARTER(x[0], x[5], x[10], x[15]);
        QUARTER(x[1], x[6], x[11], x[12]);
        QUARTER(x[2], x[7], x[8], x[13]);
        QUARTER(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; i++) {
        // The rounds alone can be run backwards; adding the input stops the output from leading
        // back to the key.
        const uint32_t w = x[i] + in[i];
        out[4 * i] = uint8_t(w);
        out[4 * i + 1] = uint8_t(w >> 8);
        out[4 * i + 2] = uint8_t(w >> 16);
        out[4 * i + 3] = uint8_t(w >> 24);
    }
    smemclr(x, sizeof(x));
}
#undef QUARTER

inline void counter_step(uint32_t state[16]) {
    // From 0xffffffff the low word wraps to 0 and carries one into word 13.
    if (++state[12] == 0)
        state[13]++;
}

inline uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

using xor_blocks_fn = void (*)(uint32_t state[16], uint8_t *data, size_t nblocks);

xor_blocks_fn select_xor_blocks() {
    static impl_availability avx512, avx512vl, avx2;
    // Widest first: the first form the processor can run wins.
    if (impl_check(&avx512, chacha20_avx512_available))
        return chacha20_xor_blocks_avx512;
    if (impl_check(&avx512vl, chacha20_avx512vl_available))
        return chacha20_xor_blocks_avx512vl;
    if (impl_check(&avx2, chacha20_avx2_available))
        return chacha20_xor_blocks_avx2;
    return chacha20_xor_blocks_sw;
}

} // namespace

void chacha20_key(chacha20_state *ctx, const uint8_t key[32]) {
    // "expand 32-byte k"
    ctx->state[0] = 0x61707865;
    ctx->state[1] = 0x3320646e;
    ctx->state[2] = 0x79622d32;
    ctx->state[3] = 0x6b206574;
    for (int i = 0; i < 8; i++)
        ctx->state[4 + i] = le32(key + 4 * i);
    // Bytes left over from an earlier key's block must not be used.
    ctx->currentIndex = 64;
}

void chacha20_iv(chacha20_state *ctx, uint64_t counter, const uint8_t nonce[8]) {
    ctx->state[12] = uint32_t(counter);
    ctx->state[13] = uint32_t(counter >> 32);
    ctx->state[14] = le32(nonce);
    ctx->state[15] = le32(nonce + 4);
    ctx->currentIndex = 64;
}

void chacha20_round(chacha20_state *ctx) {
    // The block comes before the step, so a counter set to 0 yields block 0 and leaves 1 in the
    // state.
    chacha20_block(ctx->state, ctx->current);
    ctx->currentIndex = 0;
    counter_step(ctx->state);
}

void chacha20_xor_blocks_sw(uint32_t state[16], uint8_t *data, size_t nblocks) {
    uint8_t ks[64];
    for (; nblocks; nblocks--, data += 64) {
        chacha20_block(state, ks);
        for (int i = 0; i < 64; i++)
            data[i] ^= ks[i];
        counter_step(state);
    }
    smemclr(ks, sizeof(ks));
}

void chacha20_xor_blocks(chacha20_state *ctx, uint8_t *data, size_t nblocks) {
    // Selected once, on the first call, and kept for all later ones.
    static const xor_blocks_fn fn = select_xor_blocks();
    fn(ctx->state, data, nblocks);
}
