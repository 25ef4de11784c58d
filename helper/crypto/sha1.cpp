// SHA-1 (FIPS 180-4): the portable compression, the descriptors and the
// selector that prefers the SHA-NI implementation.
#include "crypto/sha1.h"

#include "crypto/md_hash.h"

// Hashes 64-byte blocks into five 32-bit words and publishes the result as three descriptors. Two
// fix an implementation, portable or SHA-NI; the third, ssh_sha1, picks between them through the
// candidate list. Both cores share the state layout, start values and output code and differ only
// in compress, so they must leave identical words in the state.
const uint32_t sha1_initial_state[5] = {
    0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0,
};

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

struct sha1_words {
    uint32_t h[5];
};

struct sha1_sw_core {
    using state = sha1_words;
    static constexpr size_t BLK = 64, LENBYTES = 8;
    static constexpr bool LITTLE_ENDIAN_LEN = false;
    static void init(state &s, const void *) { memcpy(s.h, sha1_initial_state, sizeof(s.h)); }
    static void compress(state &s, const unsigned char *p, size_t nblocks) {
        uint32_t w[80];
        for (; nblocks--; p += 64) {
            for (int t = 0; t < 16; t++)
                w[t] = GET_32BIT_MSB_FIRST(p + 4 * t);
            // Word 16, for example, mixes words 13, 8, 2 and 0, so the words must be filled in
            // ascending order.
            for (int t = 16; t < 80; t++)
                w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
            uint32_t a = s.h[0], b = s.h[1], c = s.h[2], d = s.h[3], e = s.h[4];
            for (int t = 0; t < 80; t++) {
                uint32_t f, k;
                if (t < 20) {
                    f = (b & c) | (~b & d);
                    k = 0x5a827999;
                } else if (t < 40) {
                    f = b ^ c ^ d;
                    k = 0x6ed9eba1;
                } else if (t < 60) {
                    f = (b & c) | (b & d) | (c & d);
                    k = 0x8f1bbcdc;
                } else {
                    f = b ^ c ^ d;
                    k = 0xca62c1d6;
                }
                uint32_t tmp = rol(a, 5) + f + e + k + w[t];
                e = d;
                d = c;
                c = rol(b, 30);
                b = a;
                a = tmp;
            }
            s.h[0] += a; s.h[1] += b; s.h[2] += c; s.h[3] += d; s.h[4] += e;
            // The schedule is derived directly from the input, which may be secret, so it is
            // wiped.
            smemclr(w, sizeof(w));
        }
    }
    static void output(const state &s, unsigned char *out, size_t hlen) {
        for (size_t i = 0; i < hlen / 4; i++)
            PUT_32BIT_MSB_FIRST(out + 4 * i, s.h[i]);
    }
};

// Hides the inherited compress by name, not by virtual call, so the template must be given this
// type to reach it.
struct sha1_ni_core : sha1_sw_core {
    static void compress(state &s, const unsigned char *p, size_t nblocks) {
        sha1_ni_compress(s.h, p, nblocks);
    }
};

// Each implementation needs its own cache; a shared one would return the first test's answer for
// both.
impl_availability sha1_sw_cache, sha1_ni_cache;
bool sha1_ni_available() { return platform_sha_ni_available(); }
const hash_impl_extra sha1_sw_extra = {hash_always_available, &sha1_sw_cache, nullptr};
const hash_impl_extra sha1_ni_extra = {sha1_ni_available, &sha1_ni_cache, nullptr};

// In order of preference and ended by null; the portable entry is the fallback.
const hash_desc *const real_sha1_algs[] = {&ssh_sha1_ni, &ssh_sha1_sw, nullptr};

hashobj *sha1_select(const hash_desc *alg) {
    return hash_select(alg, "sha1_select ran off the end of its list");
}

} // namespace

const hash_desc ssh_sha1_sw = md_hash_desc<sha1_sw_core>(
    20, "SHA-1", "unaccelerated", "SHA-1 (unaccelerated)", &sha1_sw_extra);
const hash_desc ssh_sha1_ni = md_hash_desc<sha1_ni_core>(
    20, "SHA-1", "SHA-NI accelerated", "SHA-1 (SHA-NI accelerated)", &sha1_ni_extra);
const hash_desc ssh_sha1 = hash_selector_desc(sha1_select, 20, 64, "SHA-1",
                                              "SHA-1 (dummy selector vtable)", real_sha1_algs);
