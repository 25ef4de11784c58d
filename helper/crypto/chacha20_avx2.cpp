// ChaCha20 eight blocks at a time in AVX2 registers: word i of the eight
// blocks sits in register i, one block per lane; the results are
// transposed back into block order before the XOR.
#include <cpuid.h>
#include <immintrin.h>

#include "crypto/chacha20_poly1305.h"
#include "crypto/selector.h"

#define AVX2_FN __attribute__((target("avx2")))

namespace {

AVX2_FN inline __m256i rol(__m256i x, int n) {
    return _mm256_or_si256(_mm256_slli_epi32(x, n), _mm256_srli_epi32(x, 32 - n));
}

AVX2_FN inline void quarter(__m256i &a, __m256i &b, __m256i &c, __m256i &d, __m256i rot16,
                            __m256i rot8) {
    a = _mm256_add_epi32(a, b);
    d = _mm256_shuffle_epi8(_mm256_xor_si256(d, a), rot16);
    c = _mm256_add_epi32(c, d);
    b = rol(_mm256_xor_si256(b, c), 12);
    a = _mm256_add_epi32(a, b);
    d = _mm256_shuffle_epi8(_mm256_xor_si256(d, a), rot8);
    c = _mm256_add_epi32(c, d);
    b = rol(_mm256_xor_si256(b, c), 7);
}

// Transposes eight registers of eight words: out[j] holds lane j of each.
AVX2_FN inline void transpose8(const __m256i *v, __m256i *out) {
    const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(v[4], v[5]), t5 = _mm256_unpackhi_epi32(v[4], v[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(v[6], v[7]), t7 = _mm256_unpackhi_epi32(v[6], v[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    out[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    out[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    out[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    out[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    out[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    out[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    out[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    out[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Runs of eight blocks: the input words are broadcast from state as they
// are needed, only the counter words change from one run to the next, and
// the keystream goes from the transposes straight into the XOR with the
// data. It is never stored apart from the compiler's register spills, so
// there is no buffer to wipe.
AVX2_FN void eight_block_runs(uint32_t state[16], uint8_t *data, size_t nruns) {
    const __m256i rot16 = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2,
                                           3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    const __m256i rot8 = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3,
                                          0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i bias = _mm256_set1_epi32(int(0x80000000u));
    uint64_t counter = uint64_t(state[13]) << 32 | state[12];
    for (; nruns; nruns--, data += 512, counter += 8) {
        // Lane j counts from the counter plus j, carrying into word 13:
        // unsigned lo < old lo means the lane wrapped.
        const __m256i base_lo = _mm256_set1_epi32(int(uint32_t(counter)));
        const __m256i lo = _mm256_add_epi32(base_lo, lanes);
        const __m256i wrapped =
            _mm256_cmpgt_epi32(_mm256_xor_si256(base_lo, bias), _mm256_xor_si256(lo, bias));
        const __m256i hi =
            _mm256_sub_epi32(_mm256_set1_epi32(int(uint32_t(counter >> 32))), wrapped);
        __m256i x[16];
        // Fully unrolled, so that x stays in registers.
#pragma GCC unroll 16
        for (int i = 0; i < 12; i++)
            x[i] = _mm256_set1_epi32(int(state[i]));
        x[12] = lo;
        x[13] = hi;
        x[14] = _mm256_set1_epi32(int(state[14]));
        x[15] = _mm256_set1_epi32(int(state[15]));
        for (int r = 0; r < 10; r++) {
            quarter(x[0], x[4], x[8], x[12], rot16, rot8);
            quarter(x[1], x[5], x[9], x[13], rot16, rot8);
            quarter(x[2], x[6], x[10], x[14], rot16, rot8);
            quarter(x[3], x[7], x[11], x[15], rot16, rot8);
            quarter(x[0], x[5], x[10], x[15], rot16, rot8);
            quarter(x[1], x[6], x[11], x[12], rot16, rot8);
            quarter(x[2], x[7], x[8], x[13], rot16, rot8);
            quarter(x[3], x[4], x[9], x[14], rot16, rot8);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 12; i++)
            x[i] = _mm256_add_epi32(x[i], _mm256_set1_epi32(int(state[i])));
        x[12] = _mm256_add_epi32(x[12], lo);
        x[13] = _mm256_add_epi32(x[13], hi);
        x[14] = _mm256_add_epi32(x[14], _mm256_set1_epi32(int(state[14])));
        x[15] = _mm256_add_epi32(x[15], _mm256_set1_epi32(int(state[15])));
        __m256i lo_words[8], hi_words[8];
        transpose8(x, lo_words);
        transpose8(x + 8, hi_words);
#pragma GCC unroll 8
        for (int j = 0; j < 8; j++) {
            __m256i *p = reinterpret_cast<__m256i *>(data + 64 * j);
            _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), lo_words[j]));
            _mm256_storeu_si256(p + 1, _mm256_xor_si256(_mm256_loadu_si256(p + 1), hi_words[j]));
        }
    }
    state[12] = uint32_t(counter);
    state[13] = uint32_t(counter >> 32);
}

} // namespace

void chacha20_xor_blocks_avx2(uint32_t state[16], uint8_t *data, size_t nblocks) {
    eight_block_runs(state, data, nblocks / 8);
    chacha20_xor_blocks_sw(state, data + 512 * (nblocks / 8), nblocks % 8);
}

bool chacha20_avx2_available() { return platform_avx2_available(); }
