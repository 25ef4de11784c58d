// SHA-1 compression with the x86 SHA extensions. Only reached after the
// CPUID check has said they exist.
#include <immintrin.h>

#include <utility>

#include "crypto/sha1.h"

#define SHA_NI_TARGET __attribute__((target("sha,sse4.1")))

namespace {

// Four rounds of group g (0..19); the round function is fixed per call
// site because sha1rnds4 takes it as an immediate.
template <int G>
SHA_NI_TARGET inline void sha1_ni_group(__m128i &abcd, __m128i (&e)[2], __m128i (&m)[4]) {
    constexpr int cur = G & 1, other = cur ^ 1;
    __m128i w = m[G & 3];
    if constexpr (G == 0)
        e[cur] = _mm_add_epi32(e[cur], w);
    else
        e[cur] = _mm_sha1nexte_epu32(e[cur], w);
    e[other] = abcd;
    // Message schedule, spread over the three groups before each word is used.
    if constexpr (G >= 3 && G <= 18)
        m[(G + 1) & 3] = _mm_sha1msg2_epu32(m[(G + 1) & 3], w);
    abcd = _mm_sha1rnds4_epu32(abcd, e[cur], G / 5);
    if constexpr (G >= 1 && G <= 16)
        m[(G + 3) & 3] = _mm_sha1msg1_epu32(m[(G + 3) & 3], w);
    if constexpr (G >= 2 && G <= 17)
        m[(G + 2) & 3] = _mm_xor_si128(m[(G + 2) & 3], w);
}

template <int... G>
SHA_NI_TARGET inline void sha1_ni_rounds(__m128i &abcd, __m128i (&e)[2], __m128i (&m)[4],
                                         std::integer_sequence<int, G...>) {
    (sha1_ni_group<G>(abcd, e, m), ...);
}

} // namespace

SHA_NI_TARGET
void sha1_ni_compress(uint32_t core[5], const unsigned char *p, size_t nblocks) {
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(core)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(core[4]), 0, 0, 0);
    const __m128i bswap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);

    for (; nblocks--; p += 64) {
        __m128i abcd_save = abcd, e0_save = e0;
        __m128i m[4], e[2] = {e0, _mm_setzero_si128()};
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)),
                                    bswap);
        sha1_ni_rounds(abcd, e, m, std::make_integer_sequence<int, 20>{});
        // After group 19 e[0] holds the state that E of the next block is
        // derived from.
        e0 = _mm_sha1nexte_epu32(e[0], e0_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i *>(core), _mm_shuffle_epi32(abcd, 0x1B));
    core[4] = uint32_t(_mm_extract_epi32(e0, 3));
}
