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

    static void compress(W core[8], const unsigned char *p, size_t nblocks) {
        W w[P::rounds];
        for (; nblocks--; p += 16 * sizeof(W)) {
            for (int t = 0; t < 16; t++)
                w[t] = P::load(p + sizeof(W) * size_t(t));
            for (int t = 16; t < P::rounds; t++) {
                W s0 = ror(w[t - 15], P::s0[0]) ^ ror(w[t - 15], P::s0[1]) ^ (w[t - 15] >> P::s0[2]);
                W s1 = ror(w[t - 2], P::s1[0]) ^ ror(w[t - 2], P::s1[1]) ^ (w[t - 2] >> P::s1[2]);
                w[t] = w[t - 16] + s0 + w[t - 7] + s1;
            }
            W a = core[0], b = core[1], c = core[2], d = core[3];
            W e = core[4], f = core[5], g = core[6], h = core[7];
            for (int t = 0; t < P::rounds; t++) {
                W t1 = h + (ror(e, P::S1[0]) ^ ror(e, P::S1[1]) ^ ror(e, P::S1[2])) +
                       ((e & f) ^ (~e & g)) + P::K[t] + w[t];
                W t2 = (ror(a, P::S0[0]) ^ ror(a, P::S0[1]) ^ ror(a, P::S0[2])) +
                       ((a & b) ^ (a & c) ^ (b & c));
                h = g;
                g = f;
                f = e;
                e = d + t1;
                d = c;
                c = b;
                b = a;
                a = t1 + t2;
            }
            core[0] += a; core[1] += b; core[2] += c; core[3] += d;
            core[4] += e; core[5] += f; core[6] += g; core[7] += h;
            smemclr(w, sizeof(w));
        }
    }
};
