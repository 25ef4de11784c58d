// ChaCha20 sixteen blocks at a time in 512-bit registers (AVX-512F with
// the rotate instruction): word i of the sixteen blocks sits in register
// i, one block per lane, and the results are transposed back into block
// order (a 4x4 transpose inside each 128-bit lane, then one of the lanes)
// right before the XOR with the data. A rest of fewer than sixteen blocks
// goes through the eight-block AVX-512VL code.
#include <immintrin.h>

#include "crypto/chacha20_poly1305.h"
#include "crypto/selector.h"

// GCC 12 takes the undefined pass-through operand inside its 512-bit
// intrinsics for an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define KERNEL_FN __attribute__((target("avx2,avx512f,avx512vl")))

namespace {

KERNEL_FN inline void quarter(__m512i &a, __m512i &b, __m512i &c, __m512i &d) {
    a = _mm512_add_epi32(a, b);
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16);
    c = _mm512_add_epi32(c, d);
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12);
    a = _mm512_add_epi32(a, b);
    d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);
    c = _mm512_add_epi32(c, d);
    b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7);
}

// Words 4g..4g+3 of every block: on return c[k], lane L, holds those four
// words of block 4L + k.
KERNEL_FN inline void transpose_within_lanes(const __m512i *x, __m512i *c) {
    const __m512i a0 = _mm512_unpacklo_epi32(x[0], x[1]), a1 = _mm512_unpackhi_epi32(x[0], x[1]);
    const __m512i a2 = _mm512_unpacklo_epi32(x[2], x[3]), a3 = _mm512_unpackhi_epi32(x[2], x[3]);
    c[0] = _mm512_unpacklo_epi64(a0, a2);
    c[1] = _mm512_unpackhi_epi64(a0, a2);
    c[2] = _mm512_unpacklo_epi64(a1, a3);
    c[3] = _mm512_unpackhi_epi64(a1, a3);
}

KERNEL_FN void sixteen_block_runs(uint32_t state[16], uint8_t *data, size_t nruns) {
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i one = _mm512_set1_epi32(1);
    uint64_t counter = uint64_t(state[13]) << 32 | state[12];
    for (; nruns; nruns--, data += 1024, counter += 16) {
        // Lane j counts from the counter plus j; a lane whose low word
        // wrapped carries into word 13.
        const __m512i base_lo = _mm512_set1_epi32(int(uint32_t(counter)));
        const __m512i lo = _mm512_add_epi32(base_lo, lanes);
        const __mmask16 wrapped = _mm512_cmplt_epu32_mask(lo, base_lo);
        const __m512i base_hi = _mm512_set1_epi32(int(uint32_t(counter >> 32)));
        const __m512i hi = _mm512_mask_add_epi32(base_hi, wrapped, base_hi, one);
        __m512i x[16];
#pragma GCC unroll 16
        for (int i = 0; i < 12; i++)
            x[i] = _mm512_set1_epi32(int(state[i]));
        x[12] = lo;
        x[13] = hi;
        x[14] = _mm512_set1_epi32(int(state[14]));
        x[15] = _mm512_set1_epi32(int(state[15]));
        for (int r = 0; r < 10; r++) {
            quarter(x[0], x[4], x[8], x[12]);
            quarter(x[1], x[5], x[9], x[13]);
            quarter(x[2], x[6], x[10], x[14]);
            quarter(x[3], x[7], x[11], x[15]);
            quarter(x[0], x[5], x[10], x[15]);
            quarter(x[1], x[6], x[11], x[12]);
            quarter(x[2], x[7], x[8], x[13]);
            quarter(x[3], x[4], x[9], x[14]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 12; i++)
            x[i] = _mm512_add_epi32(x[i], _mm512_set1_epi32(int(state[i])));
        x[12] = _mm512_add_epi32(x[12], lo);
        x[13] = _mm512_add_epi32(x[13], hi);
        x[14] = _mm512_add_epi32(x[14], _mm512_set1_epi32(int(state[14])));
        x[15] = _mm512_add_epi32(x[15], _mm512_set1_epi32(int(state[15])));
        __m512i c[4][4]; // c[g][k]
#pragma GCC unroll 4
        for (int g = 0; g < 4; g++)
            transpose_within_lanes(x + 4 * g, c[g]);
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) {
            // Lane g of block 4L + k is lane L of c[g][k].
            const __m512i e0 = _mm512_shuffle_i32x4(c[0][k], c[1][k], 0x44);
            const __m512i e1 = _mm512_shuffle_i32x4(c[0][k], c[1][k], 0xEE);
            const __m512i e2 = _mm512_shuffle_i32x4(c[2][k], c[3][k], 0x44);
            const __m512i e3 = _mm512_shuffle_i32x4(c[2][k], c[3][k], 0xEE);
            const __m512i blocks[4] = {
                _mm512_shuffle_i32x4(e0, e2, 0x88), _mm512_shuffle_i32x4(e0, e2, 0xDD),
                _mm512_shuffle_i32x4(e1, e3, 0x88), _mm512_shuffle_i32x4(e1, e3, 0xDD)};
#pragma GCC unroll 4
            for (int L = 0; L < 4; L++) {
                uint8_t *p = data + 64 * (4 * L + k);
                _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), blocks[L]));
            }
        }
    }
    state[12] = uint32_t(counter);
    state[13] = uint32_t(counter >> 32);
}

} // namespace

void chacha20_xor_blocks_avx512(uint32_t state[16], uint8_t *data, size_t nblocks) {
    sixteen_block_runs(state, data, nblocks / 16);
    chacha20_xor_blocks_avx512vl(state, data + 1024 * (nblocks / 16), nblocks % 16);
}

bool chacha20_avx512_available() { return platform_avx512vl_available(); }
