// The portable SHA-2 compression, shared by SHA-256 (32-bit words, 64
// rounds) and SHA-384/512 (64-bit words, 80 rounds). P supplies the word
// type, the round count, the round constants, the big-endian load and the
// rotation amounts of the four sigma functions ({rot, rot, shift} for the
// small ones, {rot, rot, rot} for the large ones).
#pragma once

#include <cstddef>

#include "runtime/memory.h"

template <typename P> struct sha2_sw {
    using W = typename P::word;
    static constexpr int bits = 8 * sizeof(W);
    static W ror(W x, int n) { return (x >> n) | (x << (bits - n)); }

    static W sigma_small(W x, const int (&r)[3]) { return ror(x, r[0]) ^ ror(x, r[1]) ^ (x >> r[2]); }
    static W sigma_large(W x, const int (&r)[3]) { return ror(x, r[0]) ^ ror(x, r[1]) ^ ror(x, r[2]); }

    // One round with the eight working variables named in place, so an
    // unrolled group of eight needs no moves between rounds; the schedule
    // is a ring of sixteen words, extended as the rounds reach it.
    static inline void round(W a, W b, W c, W &d, W e, W f, W g, W &h, W k, W wt) {
        W t1 = h + sigma_large(e, P::S1) + ((e & f) ^ (~e & g)) + k + wt;
        W t2 = sigma_large(a, P::S0) + ((a & b) ^ (a & c) ^ (b & c));
        d += t1;
        h = t1 + t2;
    }
    static inline W extend(W w[16], int t) {
        W x = w[t & 15] + sigma_small(w[(t + 1) & 15], P::s0) + w[(t + 9) & 15] +
              sigma_small(w[(t + 14) & 15], P::s1);
        w[t & 15] = x;
        return x;
    }

    static void compress(W core[8], const unsigned char *p, size_t nblocks) {
        W w[16];
        for (; nblocks--; p += 16 * sizeof(W)) {
            W a = core[0], b = core[1], c = core[2], d = core[3];
            W e = core[4], f = core[5], g = core[6], h = core[7];
            for (int t = 0; t < P::rounds; t += 8) {
                W x[8];
                for (int i = 0; i < 8; i++)
                    x[i] = t < 16 ? (w[t + i] = P::load(p + sizeof(W) * size_t(t + i))) : extend(w, t + i);
                round(a, b, c, d, e, f, g, h, P::K[t + 0], x[0]);
                round(h, a, b, c, d, e, f, g, P::K[t + 1], x[1]);
                round(g, h, a, b, c, d, e, f, P::K[t + 2], x[2]);
                round(f, g, h, a, b, c, d, e, P::K[t + 3], x[3]);
                round(e, f, g, h, a, b, c, d, P::K[t + 4], x[4]);
                round(d, e, f, g, h, a, b, c, P::K[t + 5], x[5]);
                round(c, d, e, f, g, h, a, b, P::K[t + 6], x[6]);
                round(b, c, d, e, f, g, h, a, P::K[t + 7], x[7]);
            }
            core[0] += a; core[1] += b; core[2] += c; core[3] += d;
            core[4] += e; core[5] += f; core[6] += g; core[7] += h;
        }
        // The schedule holds message words: wiped once, after the last block.
        smemclr(w, sizeof(w));
    }
};
