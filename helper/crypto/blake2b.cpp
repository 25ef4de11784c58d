// BLAKE2b as RFC 7693 describes it, unkeyed. The last block must be
// compressed with the final flag, so a full buffer is only compressed once
// more input arrives.
#include "crypto/blake2b.h"

#include <cstring>

#include "crypto/hash_common.h"
#include "runtime/memory.h"

namespace {

constexpr uint64_t blake2b_iv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
    0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
    0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// Rows 10 and 11 repeat rows 0 and 1, so the twelve rounds can index by round number directly.
constexpr unsigned char blake2b_sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

inline uint64_t ror64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// An object is ready for input only once blake2b_reset has loaded h; blake2b_new_general does that
// itself, blake2b_new leaves it to the caller. hashlen survives a reset.
struct blake2b_state final : hashobj {
    uint64_t h[8];
    unsigned char block[128];
    size_t used;
    uint64_t count_lo, count_hi; // bytes compressed so far, 128 bits
    unsigned hashlen;

    explicit blake2b_state(const hash_desc *alg) : hashobj(alg) {}
    void write(const void *data, size_t len) override;
};

void blake2b_compress(blake2b_state *s, const unsigned char *blk, bool last) {
    uint64_t m[16], v[16];
    for (int i = 0; i < 16; i++)
        m[i] = GET_64BIT_LSB_FIRST(blk + 8 * i);
    for (int i = 0; i < 8; i++) {
        v[i] = s->h[i];
        v[i + 8] = blake2b_iv[i];
    }
    // The counter must already include this block's bytes, so callers run blake2b_count before
    // compressing.
    v[12] ^= s->count_lo;
    v[13] ^= s->count_hi;
    if (last)
        v[14] = ~v[14];

    auto g = [&](int a, int b, int c, int d, uint64_t x, uint64_t y) {
        v[a] = v[a] + v[b] + x;
        v[d] = ror64(v[d] ^ v[a], 32);
        v[c] = v[c] + v[d];
        v[b] = ror64(v[b] ^ v[c], 24);
        v[a] = v[a] + v[b] + y;
        v[d] = ror64(v[d] ^ v[a], 16);
        v[c] = v[c] + v[d];
        v[b] = ror64(v[b] ^ v[c], 63);
    };
    for (int r = 0; r < 12; r++) {
        const unsigned char *sg = blake2b_sigma[r];
        // Four calls mix the columns of v and the next four its diagonals, so that a change in one
        // word spreads across the whole state.
        g(0, 4, 8, 12, m[sg[0]], m[sg[1]]);
        g(1, 5, 9, 13, m[sg[2]], m[sg[3]]);
        g(2, 6, 10, 14, m[sg[4]], m[sg[5]]);
        g(3, 7, 11, 15, m[sg[6]], m[sg[7]]);
        g(0, 5, 10, 15, m[sg[8]], m[sg[9]]);
        g(1, 6, 11, 12, m[sg[10]], m[sg[11]]);
        g(2, 7, 8, 13, m[sg[12]], m[sg[13]]);
        g(3, 4, 9, 14, m[sg[14]], m[sg[15]]);
    }
    // XORing into the old h, rather than replacing it, keeps the step from simply being run
    // backwards.
    for (int i = 0; i < 8; i++)
        s->h[i] ^= v[i] ^ v[i + 8];
    smemclr(m, sizeof(m));
    smemclr(v, sizeof(v));
}

void blake2b_count(blake2b_state *s, size_t n) {
    uint64_t old = s->count_lo;
    s->count_lo += n;
    // An unsigned sum smaller than before has wrapped: 2^64 - 128 plus 128 gives 0, and the
    // comparison carries 1.
    s->count_hi += (s->count_lo < old);
}

void blake2b_state::write(const void *vdata, size_t len) {
    auto *p = static_cast<const unsigned char *>(vdata);
    // A message of exactly 128 bytes stays in the buffer for blake2b_digest; at 129 the first 128
    // are compressed and used ends at 1. A zero len does nothing.
    while (len > 0) {
        if (used == sizeof(block)) {
            // More input follows, so the buffered block is not the last.
            blake2b_count(this, sizeof(block));
            blake2b_compress(this, block, false);
            used = 0;
        }
        size_t n = sizeof(block) - used;
        if (n > len)
            n = len;
        memcpy(block + used, p, n);
        used += n;
        p += n;
        len -= n;
    }
}

blake2b_state *b2_of(hashobj *h) { return static_cast<blake2b_state *>(h); }

blake2b_state *blake2b_alloc(unsigned len) {
    vn_assert_msg(len >= 1 && len <= 64, "BLAKE2b digest length out of range");
    blake2b_state *s = hash_alloc<blake2b_state>(&ssh_blake2b);
    s->hashlen = len;
    return s;
}

} // namespace

hashobj *blake2b_new(const hash_desc *) { return blake2b_alloc(64); }

hashobj *blake2b_new_general(unsigned len) {
    blake2b_state *s = blake2b_alloc(len);
    blake2b_reset(s);
    return s;
}

void blake2b_reset(hashobj *h) {
    blake2b_state *s = b2_of(h);
    // With hashlen 64 the value XORed in below is 0x01010040. Digests of different lengths thus
    // start from different states, and a short one is not just the front of a long one.
    memcpy(s->h, blake2b_iv, sizeof(s->h));
    // Parameter block: digest length, key length 0, fan-out 1, depth 1.
    s->h[0] ^= 0x01010000ULL ^ s->hashlen;
    smemclr(s->block, sizeof(s->block));
    s->used = 0;
    s->count_lo = s->count_hi = 0;
}

void blake2b_copyfrom(hashobj *dest, hashobj *src) {
    blake2b_state *d = b2_of(dest), *s = b2_of(src);
    memcpy(d->h, s->h, sizeof(d->h));
    memcpy(d->block, s->block, sizeof(d->block));
    d->used = s->used;
    d->count_lo = s->count_lo;
    d->count_hi = s->count_hi;
    // The length is copied too, so dest gives the same size of digest as src whatever it was made
    // with.
    d->hashlen = s->hashlen;
}

void blake2b_digest(hashobj *h, unsigned char *out) {
    blake2b_state *s = b2_of(h);
    // Pads with zeros but counts only the real bytes; an empty message compresses one zero block
    // with count 0. This changes h, so the object needs a reset before it hashes another message.
    memset(s->block + s->used, 0, sizeof(s->block) - s->used);
    blake2b_count(s, s->used);
    blake2b_compress(s, s->block, true);
    unsigned char full[64];
    for (int i = 0; i < 8; i++)
        PUT_64BIT_LSB_FIRST(full + 8 * i, s->h[i]);
    // A digest shorter than 64 bytes is the start of the full state; hashlen, not the descriptor's
    // 64, decides how much out must hold.
    memcpy(out, full, s->hashlen);
    smemclr(full, sizeof(full));
}

void blake2b_free(hashobj *h) { hash_release<blake2b_state>(h); }

void blake2b_write(BinarySink *bs, const void *data, size_t len) { bs->write(data, len); }

const hash_desc ssh_blake2b = {
    blake2b_new, blake2b_reset, blake2b_copyfrom, blake2b_digest, blake2b_free,
    64, 128, "BLAKE2b", nullptr, "BLAKE2b-64", nullptr,
};
