// SHA-256 compression with the x86 SHA extensions. Only reached after the
// CPUID check has said they exist.
#include <immintrin.h>

#include <utility>

#include "crypto/sha256.h"

#define SHA_NI_TARGET __attribute__((target("sha,sse4.1")))

namespace {

// Four rounds of group g (0..15), with the message words of that group
// computed from the previous four groups' words from group 4 on.
template <int G>
SHA_NI_TARGET inline void sha256_ni_group(__m128i &abef, __m128i &cdgh, __m128i (&m)[4],
                                          const unsigned char *p, __m128i bswap) {
    __m128i w;
    if constexpr (G < 4) {
        w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * G)), bswap);
    } else {
        // W[t] = W[t-16] + s0(W[t-15]) + W[t-7] + s1(W[t-2]), four at a time.
        __m128i t = _mm_sha256msg1_epu32(m[G & 3], m[(G + 1) & 3]);
        t = _mm_add_epi32(t, _mm_alignr_epi8(m[(G + 3) & 3], m[(G + 2) & 3], 4));
        w = _mm_sha256msg2_epu32(t, m[(G + 3) & 3]);
    }
    m[G & 3] = w;
    __m128i wk = _mm_add_epi32(
        w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(sha256_round_constants + 4 * G)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

template <int... G>
SHA_NI_TARGET inline void sha256_ni_rounds(__m128i &abef, __m128i &cdgh, __m128i (&m)[4],
                                           const unsigned char *p, __m128i bswap,
                                           std::integer_sequence<int, G...>) {
    (sha256_ni_group<G>(abef, cdgh, m, p, bswap), ...);
}

} // namespace

SHA_NI_TARGET
void sha256_ni_compress(uint32_t core[8], const unsigned char *p, size_t nblocks) {
    // The instructions want the state as ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(core));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(core + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    for (; nblocks--; p += 64) {
        __m128i abef_save = abef, cdgh_save = cdgh;
        __m128i m[4];
        sha256_ni_rounds(abef, cdgh, m, p, bswap, std::make_integer_sequence<int, 16>{});
        abef = _mm_add_epi32(abef, abef_save);
        cdgh = _mm_add_epi32(cdgh, cdgh_save);
    }

    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(core), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(core + 4), hgfe);
}
