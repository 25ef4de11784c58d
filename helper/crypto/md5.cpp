// MD5 (RFC 1321), kept for the old key formats and hmac-md5.
#include "crypto/md_hash.h"

namespace {

// n has to lie in 1 to 31, since shifting a 32-bit value by 32 is undefined. The shift table stays
// within 4 to 23.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr int md5_shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t md5_constants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

struct md5_words {
    uint32_t h[4];
};

// No instance of this is made: md_hash calls the static functions and keeps the chaining value,
// the partial block and the byte count itself.
struct md5_core {
    using state = md5_words;
    static constexpr size_t BLK = 64, LENBYTES = 8;
    static constexpr bool LITTLE_ENDIAN_LEN = true;
    static void init(state &s, const void *) {
        s.h[0] = 0x67452301;
        s.h[1] = 0xefcdab89;
        s.h[2] = 0x98badcfe;
        s.h[3] = 0x10325476;
    }
    static void compress(state &s, const unsigned char *p, size_t nblocks) {
        uint32_t x[16];
        // p must point at nblocks whole blocks; a count of zero leaves the state alone.
        for (; nblocks--; p += 64) {
            for (int i = 0; i < 16; i++)
                x[i] = GET_32BIT_LSB_FIRST(p + 4 * i);
            uint32_t a = s.h[0], b = s.h[1], c = s.h[2], d = s.h[3];
            for (int i = 0; i < 64; i++) {
                uint32_t f;
                int k;
                // Each round reads all 16 message words once, in its own order, because the
                // multipliers 5, 3 and 7 are odd. For i = 17, k = (85 + 1) & 15 = 6; for i = 33, k
                // = (99 + 5) & 15 = 8.
                switch (i / 16) {
                case 0: f = (b & c) | (~b & d); k = i; break;
                case 1: f = (d & b) | (~d & c); k = (5 * i + 1) & 15; break;
                case 2: f = b ^ c ^ d; k = (3 * i + 5) & 15; break;
                default: f = c ^ (b | ~d); k = (7 * i) & 15; break;
                }
                // The old d is saved first and reaches a last, because the sum for the new b still
                // needs the old a.
                uint32_t t = d;
                d = c;
                c = b;
                b = b + rol(a + f + md5_constants[i] + x[k], md5_shifts[i / 16][i & 3]);
                a = t;
            }
            // Adding the block's starting value back in keeps the compression from being run
            // backwards.
            s.h[0] += a; s.h[1] += b; s.h[2] += c; s.h[3] += d;
            // The words may come from an HMAC key, so they are wiped after each block.
            smemclr(x, sizeof(x));
        }
    }
    static void output(const state &s, unsigned char *out, size_t) {
        for (int i = 0; i < 4; i++)
            PUT_32BIT_LSB_FIRST(out + 4 * i, s.h[i]);
    }
};

impl_availability md5_cache;
const hash_impl_extra md5_extra = {hash_always_available, &md5_cache, nullptr};

} // namespace

const hash_desc ssh_md5 = md_hash_desc<md5_core>(16, "MD5", nullptr, "MD5", &md5_extra);
