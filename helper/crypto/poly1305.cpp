// Poly1305 with h in three 64-bit words (two full, one of a few bits) and
// r in two, clamped so that r1 is a multiple of 4: then r1 * 2^128 folds
// back modulo 2^130 - 5 as r1 + r1 / 4 exactly, and a block costs five
// multiplications. No table and no branch on the key or data; the final
// reduction is a masked subtraction.
#include <cstring>

#include "crypto/chacha20_poly1305.h"
#include "crypto/ct.h"
#include "crypto/selector.h"
#include "runtime/memory.h"

namespace {

__extension__ typedef unsigned __int128 u128;

uint64_t le64(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, 8); // x86-64 is little-endian
    return v;
}

// Whole 16-byte chunks, each with the 1 bit above its top byte (hibit 1)
// or, for the padded final short chunk, already inside it (hibit 0). The
// state stays in registers across the run.
void poly1305_blocks(poly1305_state *ctx, const uint8_t *p, size_t n, uint64_t hibit) {
    const uint64_t r0 = ctx->r[0], r1 = ctx->r[1], s1 = r1 + (r1 >> 2);
    uint64_t h0 = ctx->h[0], h1 = ctx->h[1], h2 = ctx->h[2];
    for (; n; n--, p += 16) {
        u128 t = u128(h0) + le64(p);
        h0 = uint64_t(t);
        t = u128(h1) + le64(p + 8) + uint64_t(t >> 64);
        h1 = uint64_t(t);
        h2 += uint64_t(t >> 64) + hibit;

        const u128 d0 = u128(h0) * r0 + u128(h1) * s1;
        u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s1;
        uint64_t d2 = h2 * r0;
        h0 = uint64_t(d0);
        d1 += uint64_t(d0 >> 64);
        h1 = uint64_t(d1);
        d2 += uint64_t(d1 >> 64);
        // Bits from 130 up come back in times 5.
        h2 = d2 & 3;
        const uint64_t c = (d2 & ~uint64_t(3)) + (d2 >> 2);
        t = u128(h0) + c;
        h0 = uint64_t(t);
        t = u128(h1) + uint64_t(t >> 64);
        h1 = uint64_t(t);
        h2 += uint64_t(t >> 64);
    }
    ctx->h[0] = h0;
    ctx->h[1] = h1;
    ctx->h[2] = h2;
}

// One chunk of 1 to 16 bytes, with the 1 byte appended after its end.
void poly1305_feed_chunk(poly1305_state *ctx, const uint8_t *chunk, size_t len) {
    if (len == 16) {
        poly1305_blocks(ctx, chunk, 1, 1);
        return;
    }
    uint8_t blk[16] = {};
    memcpy(blk, chunk, len);
    blk[len] = 1;
    poly1305_blocks(ctx, blk, 1, 0);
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
    ctx->r[0] = le64(r);
    ctx->r[1] = le64(r + 8);
    ctx->r[2] = 0; // r < 2^124: the top word is always empty
    memcpy(ctx->s, key + 16, 16);
    ctx->h[0] = ctx->h[1] = ctx->h[2] = 0;
    ctx->bufferIndex = 0;
    smemclr(r, sizeof(r));
}

namespace {

// Runs of at least this many blocks go to the four-lane form when the
// processor has it: below that the powers of r cost more than they save.
constexpr size_t VECTOR_MIN_BLOCKS = 16;

using vector_blocks_fn = void (*)(uint64_t h[3], const uint64_t r[2], const uint8_t *p,
                                  size_t ngroups);

vector_blocks_fn select_vector_blocks() {
    static impl_availability avx512, avx2;
    if (impl_check(&avx512, poly1305_avx512_available))
        return poly1305_blocks_avx512;
    return impl_check(&avx2, poly1305_avx2_available) ? poly1305_blocks_avx2 : nullptr;
}

void feed(poly1305_state *ctx, const uint8_t *data, size_t len, vector_blocks_fn vector) {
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
    if (vector && len >= 16 * VECTOR_MIN_BLOCKS) {
        const size_t groups = len / 64;
        vector(ctx->h, ctx->r, data, groups);
        data += 64 * groups;
        len -= 64 * groups;
    }
    if (len >= 16) {
        poly1305_blocks(ctx, data, len / 16, 1);
        data += len & ~size_t(15);
        len &= 15;
    }
    if (len) {
        memcpy(ctx->buffer, data, len);
        ctx->bufferIndex = int32_t(len);
    }
}

} // namespace

void poly1305_feed(poly1305_state *ctx, const uint8_t *data, size_t len) {
    static const vector_blocks_fn vector = select_vector_blocks();
    feed(ctx, data, len, vector);
}

void poly1305_feed_portable(poly1305_state *ctx, const uint8_t *data, size_t len) {
    feed(ctx, data, len, nullptr);
}

void poly1305_finish(poly1305_state *ctx, uint8_t out[16]) {
    if (ctx->bufferIndex) {
        poly1305_feed_chunk(ctx, ctx->buffer, size_t(ctx->bufferIndex));
        ctx->bufferIndex = 0;
    }
    uint64_t h0 = ctx->h[0], h1 = ctx->h[1], h2 = ctx->h[2];
    // h < 2^131 here; one more fold leaves h < 2^130 + small, then h - p
    // is taken when h + 5 reaches 2^130.
    uint64_t c = (h2 >> 2) * 5;
    h2 &= 3;
    u128 t = u128(h0) + c;
    h0 = uint64_t(t);
    t = u128(h1) + uint64_t(t >> 64);
    h1 = uint64_t(t);
    h2 += uint64_t(t >> 64);

    t = u128(h0) + 5;
    const uint64_t g0 = uint64_t(t);
    t = u128(h1) + uint64_t(t >> 64);
    const uint64_t g1 = uint64_t(t);
    const uint64_t g2 = h2 + uint64_t(t >> 64);
    const uint64_t use_g = ct::mask_nonzero(g2 >> 2);
    h0 = ct::select(use_g, g0, h0);
    h1 = ct::select(use_g, g1, h1);

    t = u128(h0) + le64(ctx->s);
    const uint64_t lo = uint64_t(t);
    const uint64_t hi = h1 + le64(ctx->s + 8) + uint64_t(t >> 64);
    memcpy(out, &lo, 8);
    memcpy(out + 8, &hi, 8);
    ctx->h[0] = ctx->h[1] = ctx->h[2] = 0;
}
