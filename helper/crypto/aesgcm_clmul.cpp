// GHASH with the carry-less multiply instruction. Values are held
// byte-reversed, which makes them bit-reflected polynomials; the hash key is
// stored premultiplied by x (in that domain) so that the reflected product
// needs no extra shift, and a 256-bit product is reduced with two further
// carry-less multiplications by 0xC200000000000000. Runs of blocks are hashed
// eight at a time against precomputed powers of the key with one reduction;
// where the processor has the 256-bit carry-less multiply (VPCLMULQDQ with
// AVX2), two blocks go through each instruction.
#include <cpuid.h>
#include <immintrin.h>

#include <new>

#include "crypto/aesgcm.h"
#include "runtime/memory.h"

#define CLMUL_TARGET __attribute__((target("pclmul,ssse3")))
#define CLMUL_INLINE __attribute__((target("pclmul,ssse3"), always_inline)) inline
#define VPCLMUL_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul,ssse3")))

impl_availability aesgcm_vpclmul_mut;

namespace {

constexpr int AGGREGATE = 8;

CLMUL_INLINE __m128i bswap128(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// An unreduced 256-bit product, accumulated over several multiplications.
struct wide {
    __m128i lo, mid, hi;
};

CLMUL_INLINE void mul_acc(wide &w, __m128i a, __m128i b) {
    // Karatsuba: high x high, low x low, (high^low) x (high^low).
    const __m128i lo = _mm_clmulepi64_si128(a, b, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(a, b, 0x11);
    const __m128i asum = _mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E));
    const __m128i bsum = _mm_xor_si128(b, _mm_shuffle_epi32(b, 0x4E));
    const __m128i mid = _mm_clmulepi64_si128(asum, bsum, 0x00);
    w.lo = _mm_xor_si128(w.lo, lo);
    w.hi = _mm_xor_si128(w.hi, hi);
    w.mid = _mm_xor_si128(w.mid, mid);
}

CLMUL_INLINE __m128i reduce(const wide &w) {
    const __m128i mid = _mm_xor_si128(w.mid, _mm_xor_si128(w.lo, w.hi));
    __m128i lo = _mm_xor_si128(w.lo, _mm_slli_si128(mid, 8));
    const __m128i hi = _mm_xor_si128(w.hi, _mm_srli_si128(mid, 8));
    // Two folds of the low 64 bits, each dividing by x^64 modulo the
    // reflected field polynomial.
    const __m128i poly = _mm_set_epi64x(0, int64_t(0xC200000000000000ULL));
    for (int i = 0; i < 2; i++) {
        const __m128i t = _mm_clmulepi64_si128(lo, poly, 0x00);
        lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), t);
    }
    return _mm_xor_si128(lo, hi);
}

CLMUL_INLINE __m128i mul(__m128i a, __m128i b) {
    wide w = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    mul_acc(w, a, b);
    return reduce(w);
}

// Whole runs of eight blocks at `*p` (`*n` blocks in all, both advanced
// past the runs taken) into the accumulator `a`, two blocks per
// instruction: block j of a run is multiplied by the key to the power 8-j,
// the four partial products of each pair summed, the two lanes folded and
// the sum reduced once per run. In one function, so that the loop does not
// switch between SSE and AVX code.
VPCLMUL_TARGET __m128i ghash_wide_runs(const __m128i *hpow, const __m128i **p, size_t *n,
                                       __m128i a) {
    const __m256i swap = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                          15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m256i hp[AGGREGATE / 2];
    for (int j = 0; j < AGGREGATE / 2; j++)
        hp[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(hpow[AGGREGATE - 1 - 2 * j]),
                                        hpow[AGGREGATE - 2 - 2 * j], 1);
    const __m256i *q = reinterpret_cast<const __m256i *>(*p);
    for (; *n >= AGGREGATE; *n -= AGGREGATE, q += AGGREGATE / 2) {
        __m256i lo = _mm256_setzero_si256(), hi = lo, mid = lo;
        _Pragma("GCC unroll 8")
        for (int j = 0; j < AGGREGATE / 2; j++) {
            __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(q + j), swap);
            if (j == 0)
                x = _mm256_xor_si256(x, _mm256_zextsi128_si256(a));
            lo = _mm256_xor_si256(lo, _mm256_clmulepi64_epi128(x, hp[j], 0x00));
            hi = _mm256_xor_si256(hi, _mm256_clmulepi64_epi128(x, hp[j], 0x11));
            mid = _mm256_xor_si256(mid, _mm256_xor_si256(_mm256_clmulepi64_epi128(x, hp[j], 0x01),
                                                         _mm256_clmulepi64_epi128(x, hp[j], 0x10)));
        }
        const __m128i l = _mm_xor_si128(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
        const __m128i h = _mm_xor_si128(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
        const __m128i m =
            _mm_xor_si128(_mm256_castsi256_si128(mid), _mm256_extracti128_si256(mid, 1));
        // reduce() takes the Karatsuba middle term, which also holds lo and hi.
        const wide w = {l, _mm_xor_si128(m, _mm_xor_si128(l, h)), h};
        a = reduce(w);
    }
    *p = reinterpret_cast<const __m128i *>(q);
    return a;
}

bool vpclmul_cpu_available() {
    if (!platform_avx2_available())
        return false;
    unsigned a, b, c, d;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && ((c >> 10) & 1);
}

struct aesgcm_clmul_ctx final : aesgcm_common {
    __m128i var_h;  // the hash key times x, reflected
    __m128i acc;    // byte-reversed
    __m128i mask;   // byte-reversed
    // hpow[i] is the key to the power i+1 in the form of var_h.
    __m128i hpow[AGGREGATE];
    void *pointer_to_free;

    aesgcm_clmul_ctx(const mac_desc *alg, cipher_inst *c) : aesgcm_common(alg, c) {}

    CLMUL_TARGET void coeff(const uint8_t *blocks, size_t n) override {
        const __m128i *p = reinterpret_cast<const __m128i *>(blocks);
        __m128i a = acc;
        if (n >= AGGREGATE && impl_check(&aesgcm_vpclmul_mut, vpclmul_cpu_available))
            a = ghash_wide_runs(hpow, &p, &n, a);
        for (; n >= AGGREGATE; n -= AGGREGATE, p += AGGREGATE) {
            wide w = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
            mul_acc(w, _mm_xor_si128(a, bswap128(_mm_loadu_si128(p))), hpow[AGGREGATE - 1]);
            for (int j = 1; j < AGGREGATE; j++)
                mul_acc(w, bswap128(_mm_loadu_si128(p + j)), hpow[AGGREGATE - 1 - j]);
            a = reduce(w);
        }
        for (; n > 0; n--, p++)
            a = mul(_mm_xor_si128(a, bswap128(_mm_loadu_si128(p))), var_h);
        acc = a;
    }

    CLMUL_TARGET void set_hash_key(const uint8_t h[16]) override {
        __m128i v = bswap128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)));
        // Shift left by one; when the top bit falls off, add
        // 0xC2000000000000000000000000000001. The choice is a mask.
        const __m128i top = _mm_shuffle_epi32(_mm_srai_epi32(v, 31), 0xFF);
        const __m128i carries = _mm_srli_epi64(v, 63);
        v = _mm_or_si128(_mm_slli_epi64(v, 1), _mm_slli_si128(carries, 8));
        const __m128i poly = _mm_set_epi64x(int64_t(0xC200000000000000ULL), 1);
        var_h = _mm_xor_si128(v, _mm_and_si128(top, poly));
        hpow[0] = var_h;
        for (int i = 1; i < AGGREGATE; i++)
            hpow[i] = mul(hpow[i - 1], var_h);
        v = _mm_setzero_si128();
    }

    CLMUL_TARGET void set_mask(const uint8_t m[16]) override {
        mask = bswap128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m)));
        acc = _mm_setzero_si128();
    }

    CLMUL_TARGET void output_tag(unsigned char *out) override {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bswap128(_mm_xor_si128(acc, mask)));
        acc = mask = _mm_setzero_si128();
    }
};

mac_inst *aesgcm_clmul_mac_new(const mac_desc *alg, cipher_inst *cipher) {
    if (!impl_check(&aesgcm_clmul_extra_mut, aesgcm_clmul_available))
        return nullptr;
    void *mem;
    void *place = aesgcm_alloc_aligned(sizeof(aesgcm_clmul_ctx), &mem);
    aesgcm_clmul_ctx *ctx = new (place) aesgcm_clmul_ctx(alg, cipher);
    ctx->pointer_to_free = mem;
    return ctx;
}

void aesgcm_clmul_mac_free(mac_inst *mac) {
    aesgcm_clmul_ctx *ctx = static_cast<aesgcm_clmul_ctx *>(aesgcm_from_mac(mac));
    void *mem = ctx->pointer_to_free;
    ctx->~aesgcm_clmul_ctx();
    smemclr(ctx, sizeof(*ctx));
    safefree(mem);
}

const char *aesgcm_clmul_mac_text_name(mac_inst *) { return "AES-GCM (CLMUL accelerated)"; }

} // namespace

impl_availability aesgcm_clmul_extra_mut;

bool aesgcm_clmul_available() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return aesgcm_clmul_ecx_usable(c);
}

bool aesgcm_clmul_ecx_usable(uint32_t ecx) { return (ecx >> 1) & 1; }

const aesgcm_impl_extra aesgcm_clmul_extra = {aesgcm_clmul_available, &aesgcm_clmul_extra_mut,
                                              aesgcm_set_prefix_lengths};

const mac_desc ssh2_aesgcm_mac_clmul = {
    aesgcm_clmul_mac_new,    aesgcm_clmul_mac_free, aesgcm_mac_setkey, aesgcm_mac_start,
    aesgcm_mac_genresult,    aesgcm_mac_next_message, aesgcm_clmul_mac_text_name, "", "", 16, 0,
    &aesgcm_clmul_extra};
