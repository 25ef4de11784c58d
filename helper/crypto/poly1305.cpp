// Poly1305 in three 44/44/42-bit limbs, so that every product fits a
// 128-bit accumulator with room for the sums. No table and no branch on
// the key or data; the final reduction is a masked subtraction.
#include <cstring>

#include "crypto/chacha20_poly1305.h"
#include "crypto/ct.h"
#include "runtime/memory.h"

namespace {

__extension__ typedef unsigned __int128 u128;
constexpr uint64_t M44 = (uint64_t(1) << 44) - 1;
constexpr uint64_t M42 = (uint64_t(1) << 42) - 1;

uint64_t le64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

// One chunk of 1 to 16 bytes, with the 1 byte appended after its end.
void poly1305_feed_chunk(poly1305_state *ctx, const uint8_t *chunk, size_t len) {
    uint8_t blk[17] = {};
    memcpy(blk, chunk, len);
    blk[len] = 1;
    const uint64_t t0 = le64(blk), t1 = le64(blk + 8);
    const uint64_t top = blk[16]; // bit 128, set only for a full chunk

    uint64_t h0 = ctx->h[0], h1 = ctx->h[1], h2 = ctx->h[2];
    h0 += t0 & M44;
    h1 += ((t0 >> 44) | (t1 << 20)) & M44;
    h2 += (t1 >> 24) | (top << 40);

    const uint64_t r0 = ctx->r[0], r1 = ctx->r[1], r2 = ctx->r[2];
    // Limb products that pass 2^130 fold back in times 5 (times 4 for the
    // 2^2 of the limb offset).
    const uint64_t s1 = r1 * 20, s2 = r2 * 20;
    u128 d0 = u128(h0) * r0 + u128(h1) * s2 + u128(h2) * s1;
    u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s2;
    u128 d2 = u128(h0) * r2 + u128(h1) * r1 + u128(h2) * r0;

    uint64_t c = uint64_t(d0 >> 44);
    h0 = uint64_t(d0) & M44;
    d1 += c;
    c = uint64_t(d1 >> 44);
    h1 = uint64_t(d1) & M44;
    d2 += c;
    c = uint64_t(d2 >> 42);
    h2 = uint64_t(d2) & M42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= M44;
    h1 += c;

    ctx->h[0] = h0;
    ctx->h[1] = h1;
    ctx->h[2] = h2;
    smemclr(blk, sizeof(blk));
}

} // namespace

void poly1305_key(poly1305_state *ctx, const uint8_t key[32]) {
    uint8_t r[16];
    memcpy(r, key, 16);
    r[3] &= 15;
    r[7] &= 15;
    r[11] &= 15;
    r[15] &= 15;
    r[4] &= 252;
    r[8] &= 252;
    r[12] &= 252;
    const uint64_t t0 = le64(r), t1 = le64(r + 8);
    ctx->r[0] = t0 & M44;
    ctx->r[1] = ((t0 >> 44) | (t1 << 20)) & M44;
    ctx->r[2] = t1 >> 24;
    memcpy(ctx->s, key + 16, 16);
    ctx->h[0] = ctx->h[1] = ctx->h[2] = 0;
    ctx->bufferIndex = 0;
    smemclr(r, sizeof(r));
}

void poly1305_feed(poly1305_state *ctx, const uint8_t *data, size_t len) {
    if (ctx->bufferIndex) {
        const size_t fill = len < size_t(16 - ctx->bufferIndex) ? len : 16 - ctx->bufferIndex;
        memcpy(ctx->buffer + ctx->bufferIndex, data, fill);
        ctx->bufferIndex += int32_t(fill);
        data += fill;
        len -= fill;
        if (ctx->bufferIndex < 16)
            return;
        poly1305_feed_chunk(ctx, ctx->buffer, 16);
        ctx->bufferIndex = 0;
    }
    for (; len >= 16; data += 16, len -= 16)
        poly1305_feed_chunk(ctx, data, 16);
    if (len) {
        memcpy(ctx->buffer, data, len);
        ctx->bufferIndex = int32_t(len);
    }
}

void poly1305_finish(poly1305_state *ctx, uint8_t out[16]) {
    if (ctx->bufferIndex) {
        poly1305_feed_chunk(ctx, ctx->buffer, size_t(ctx->bufferIndex));
        ctx->bufferIndex = 0;
    }
    uint64_t h0 = ctx->h[0], h1 = ctx->h[1], h2 = ctx->h[2];
    // Full carry, then h - p when h >= p: g = h + 5 - 2^130.
    uint64_t c = h1 >> 44;
    h1 &= M44;
    h2 += c;
    c = h2 >> 42;
    h2 &= M42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= M44;
    h1 += c;
    c = h1 >> 44;
    h1 &= M44;
    h2 += c;
    c = h2 >> 42;
    h2 &= M42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= M44;
    h1 += c;

    uint64_t g0 = h0 + 5;
    c = g0 >> 44;
    g0 &= M44;
    uint64_t g1 = h1 + c;
    c = g1 >> 44;
    g1 &= M44;
    const uint64_t g2 = h2 + c - (uint64_t(1) << 42);
    // g2's top bit is set exactly when h < p.
    const uint64_t keep_h = ct::mask_from_bit(g2 >> 63);
    h0 = ct::select(keep_h, h0, g0);
    h1 = ct::select(keep_h, h1, g1);
    h2 = ct::select(keep_h, h2, g2 & M42);

    // Back to two 64-bit words, plus s modulo 2^128.
    uint64_t lo = h0 | (h1 << 44);
    uint64_t hi = (h1 >> 20) | (h2 << 24);
    const u128 sum = ((u128(hi) << 64) | lo) + ((u128(le64(ctx->s + 8)) << 64) | le64(ctx->s));
    lo = uint64_t(sum);
    hi = uint64_t(sum >> 64);
    for (int i = 0; i < 8; i++) {
        out[i] = uint8_t(lo >> (8 * i));
        out[8 + i] = uint8_t(hi >> (8 * i));
    }
    ctx->h[0] = ctx->h[1] = ctx->h[2] = 0;
}
