// AES in CBC, SDCTR and the GCM counter mode with the AES-NI instructions.
// Independent blocks (counter keystream, CBC decryption) run eight at a time
// so that the round instructions overlap, the counter keystreams two blocks
// per instruction where the processor has VAES; the results are those of the
// bit-sliced implementation, byte for byte.
#include <cpuid.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "crypto/aes.h"
#include "runtime/memory.h"

// Features are enabled per function, so nothing else in the file needs them. The inline helpers
// carry the same set because an always_inline function can only be folded into a caller whose
// target includes its features; this also lets the VAES functions use them.
#define AES_NI_TARGET __attribute__((target("aes,sse4.1,ssse3")))
#define AES_NI_INLINE __attribute__((target("aes,sse4.1,ssse3"), always_inline)) inline
// The 256-bit AES instructions (two blocks each), where the processor has them.
#define VAES_TARGET __attribute__((target("avx2,vaes,aes,sse4.1,ssse3")))

impl_availability aes_ni_vaes_mut;

namespace {

// Callers hold a pointer to the ciph member, and ni_ctx steps back from it to this record. The
// vector members need 16-byte alignment, which aes_ni_new arranges by hand.
struct aes_ni_ctx {
    // Fifteen entries fit the 14 rounds of AES-256 plus the initial whitening key. AES-128 fills
    // 11 and AES-192 fills 13, and the rest stay unwritten.
    __m128i keysched_e[15], keysched_d[15];
    // In GCM the 32-bit lanes, from the lowest, are the block counter, the low and high halves of
    // the invocation counter, and the fixed field.
    __m128i iv; // CBC: previous block; SDCTR and GCM: the byte-reversed counter
    // The address as allocated, which may lie up to 15 bytes before this record and is the one
    // that must be freed.
    void *pointer_to_free;
    cipher_inst ciph;
};

aes_ni_ctx *ni_ctx(cipher_inst *ci) {
    return container_of_inst<aes_ni_ctx>(ci, offsetof(aes_ni_ctx, ciph));
}

constexpr int PARALLEL = 8;

// The swap is its own inverse, so it serves both to load a big-endian counter as an integer and to
// turn that integer back into a cipher input block.
AES_NI_INLINE __m128i bswap128(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// Reads k[0] to k[R]. With R = 10, k[0] is the whitening XOR, k[1] to k[9] are full rounds, and
// k[10] goes to the last round, which has no MixColumns.
template <int R> AES_NI_INLINE __m128i encrypt_block(__m128i b, const __m128i *k) {
    b = _mm_xor_si128(b, k[0]);
    _Pragma("GCC unroll 16")
    for (int i = 1; i < R; i++)
        b = _mm_aesenc_si128(b, k[i]);
    return _mm_aesenclast_si128(b, k[R]);
}

// N independent blocks through R rounds, interleaved so that the round
// instructions overlap.
template <int R, int N, bool Decrypt> AES_NI_INLINE void run_blocks(__m128i *b, const __m128i *k) {
    _Pragma("GCC unroll 16")
    for (int j = 0; j < N; j++)
        b[j] = _mm_xor_si128(b[j], k[0]);
    _Pragma("GCC unroll 16")
    for (int i = 1; i < R; i++) {
        // The block loop sits inside the round loop: a block's next round must wait for its
        // previous one, while the other blocks' rounds can start in the meantime.
        const __m128i ki = k[i];
        _Pragma("GCC unroll 16")
        for (int j = 0; j < N; j++)
            b[j] = Decrypt ? _mm_aesdec_si128(b[j], ki) : _mm_aesenc_si128(b[j], ki);
    }
    _Pragma("GCC unroll 16")
    for (int j = 0; j < N; j++)
        b[j] = Decrypt ? _mm_aesdeclast_si128(b[j], k[R]) : _mm_aesenclast_si128(b[j], k[R]);
}
template <int R, int N> AES_NI_INLINE void encrypt_blocks(__m128i *b, const __m128i *k) {
    run_blocks<R, N, false>(b, k);
}
// The keys must come from keysched_d. AESDEC applies InvMixColumns before it adds the round key,
// so the encryption keys in reverse order would not decrypt.
template <int R, int N> AES_NI_INLINE void decrypt_blocks(__m128i *b, const __m128i *k) {
    run_blocks<R, N, true>(b, k);
}

// Returns null, before allocating, when the processor lacks the instructions. The schedules and iv
// are not initialised here, so the key and IV must be set before any data is processed.
cipher_inst *aes_ni_new(const cipher_desc *alg) {
    if (!impl_check(&aes_ni_extra_mut, aes_ni_available))
        return nullptr;
    // The 15 spare bytes leave room to round up to a multiple of 16. An address ending in 0x08
    // becomes 0x17 after the addition and 0x10 after the mask, 8 bytes in.
    void *mem = safemalloc(1, sizeof(aes_ni_ctx) + 15, 0);
    aes_ni_ctx *ctx = reinterpret_cast<aes_ni_ctx *>((reinterpret_cast<uintptr_t>(mem) + 15) &
                                                     ~uintptr_t(15));
    ctx->pointer_to_free = mem;
    ctx->ciph.vt = alg;
    return &ctx->ciph;
}

void aes_ni_free(cipher_inst *ci) {
    aes_ni_ctx *ctx = ni_ctx(ci);
    // Must be read before the wipe, which clears this field along with the key schedules.
    void *mem = ctx->pointer_to_free;
    smemclr(ctx, sizeof(*ctx));
    safefree(mem);
}

// Builds the schedule one 32-bit word at a time, then derives the decryption keys from it. A
// 128-bit key gives nk = 4, 10 rounds and 44 words; 192 bits give 6, 12 and 52; 256 bits give 8,
// 14 and 60, which fills sched exactly.
AES_NI_TARGET void aes_ni_key_expand(aes_ni_ctx *ctx, const uint8_t *key, int key_bits) {
    const int nk = key_bits / 32;
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    uint32_t sched[60];
    // The words hold the key bytes in memory order, so a word's first byte is its lowest. That is
    // why the round constant is XORed in unshifted and the finished words load directly as round
    // keys.
    memcpy(sched, key, size_t(4 * nk));
    size_t rconpos = 0;
    for (int i = nk; i < total; i++) {
        uint32_t temp = sched[i - 1];
        if (i % nk == 0) {
            // Dword 1 of the result is SubWord(RotWord(dword 1)).
            const __m128i r = _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, int(temp), 0), 0);
            // AES-128 uses all ten constants, at i = 4, 8 and so on to 40. AES-192 uses eight and
            // AES-256 seven.
            vn_assert_msg(rconpos < std::size(aes_key_setup_round_constants),
                          "rconpos < lenof(aes_key_setup_round_constants)");
            // The instruction takes its round constant as an immediate, which cannot vary in a
            // loop, so it is given 0 and the table value is XORed in afterwards.
            temp = uint32_t(_mm_extract_epi32(r, 1)) ^ aes_key_setup_round_constants[rconpos++];
        } else if (nk > 6 && i % nk == 4) {
            // Dword 0 of the result is SubWord(dword 1).
            const __m128i r = _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, int(temp), 0), 0);
            // Reached only with 256-bit keys, at i = 12, 20 and so on: the extra SubWord halfway
            // through each group of eight words, with no rotation or round constant.
            temp = uint32_t(_mm_extract_epi32(r, 0));
        }
        sched[i] = sched[i - nk] ^ temp;
    }
    for (int r = 0; r <= rounds; r++)
        ctx->keysched_e[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sched + 4 * r));
    smemclr(sched, sizeof(sched));

    // The equivalent inverse cipher: the round keys in reverse, the inner
    // ones through InvMixColumns.
    ctx->keysched_d[0] = ctx->keysched_e[rounds];
    // With 10 rounds, entry 1 comes from encryption key 9 and entry 9 from key 1. The two outer
    // keys are copied unchanged because no InvMixColumns stands next to them.
    for (int r = 1; r < rounds; r++)
        ctx->keysched_d[r] = _mm_aesimc_si128(ctx->keysched_e[rounds - r]);
    ctx->keysched_d[rounds] = ctx->keysched_e[0];
}

// The key length comes from the descriptor, so key must point to real_key_bits / 8 bytes. The
// stored iv is left alone.
void aes_ni_setkey(cipher_inst *ci, const void *key) {
    aes_ni_key_expand(ni_ctx(ci), static_cast<const uint8_t *>(key), ci->vt->real_key_bits);
}

// Kept in memory order, unlike the counter modes, because CBC only XORs this value with data.
AES_NI_TARGET void aes_ni_setiv_cbc(cipher_inst *ci, const void *iv) {
    ni_ctx(ci)->iv = _mm_loadu_si128(static_cast<const __m128i *>(iv));
}

AES_NI_TARGET void aes_ni_setiv_sdctr(cipher_inst *ci, const void *iv) {
    ni_ctx(ci)->iv = bswap128(_mm_loadu_si128(static_cast<const __m128i *>(iv)));
}

// Reads 12 bytes: a 4-byte fixed field, then an 8-byte big-endian invocation counter. The block
// counter is not taken from the caller.
AES_NI_TARGET void aes_ni_setiv_gcm(cipher_inst *ci, const void *viv) {
    const uint8_t *iv = static_cast<const uint8_t *>(viv);
    uint64_t invocation = 0;
    for (int i = 0; i < 8; i++)
        invocation = (invocation << 8) | iv[4 + i];
    uint8_t block[16];
    // The block counter restarts at 1, so the first block passed to aes_ni_gcm after this is XORed
    // with the keystream of counter 1 and the next with that of counter 2. GCM with a 96-bit IV
    // reserves counter 1 for masking the tag.
    aes_gcm_counter_block(block, GET_32BIT_MSB_FIRST(iv), invocation, 1);
    ni_ctx(ci)->iv = bswap128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block)));
    smemclr(block, sizeof(block));
}

// Moves to the next invocation without a new IV. The value is already in integer order, so the
// lanes are read and rebuilt with no byte swap.
AES_NI_TARGET void aes_ni_next_message_gcm(cipher_inst *ci) {
    aes_ni_ctx *ctx = ni_ctx(ci);
    const uint32_t fixed = uint32_t(_mm_extract_epi32(ctx->iv, 3));
    uint64_t invocation = (uint64_t(uint32_t(_mm_extract_epi32(ctx->iv, 2))) << 32) |
                          uint32_t(_mm_extract_epi32(ctx->iv, 1));
    // Added as one 64-bit number so that the carry crosses lanes: 0x00000000FFFFFFFF becomes
    // 0x0000000100000000. It wraps at 2^64 without reaching the fixed field.
    invocation++;
    ctx->iv = _mm_set_epi32(int(fixed), int(uint32_t(invocation >> 32)), int(uint32_t(invocation)), 1);
}

// Runs one block at a time because each input needs the previous ciphertext. A zero or negative
// length does nothing, and bytes beyond the last whole block are left untouched.
template <int R> AES_NI_TARGET void aes_ni_cbc_encrypt(cipher_inst *ci, void *vblk, int32_t len) {
    aes_ni_ctx *ctx = ni_ctx(ci);
    __m128i *blk = static_cast<__m128i *>(vblk);
    __m128i iv = ctx->iv;
    for (int32_t n = len > 0 ? len / 16 : 0; n > 0; n--, blk++) {
        iv = encrypt_block<R>(_mm_xor_si128(_mm_loadu_si128(blk), iv), ctx->keysched_e);
        _mm_storeu_si128(blk, iv);
    }
    // The last ciphertext block is kept, so a message split over several calls at block boundaries
    // encrypts as it would in one.
    ctx->iv = iv;
}

// Each plaintext block needs only its own ciphertext and the one before, both known in advance, so
// the cipher calls can overlap. Eleven blocks take one run of eight and three single steps.
template <int R> AES_NI_TARGET void aes_ni_cbc_decrypt(cipher_inst *ci, void *vblk, int32_t len) {
    aes_ni_ctx *ctx = ni_ctx(ci);
    __m128i *blk = static_cast<__m128i *>(vblk);
    __m128i iv = ctx->iv;
    int32_t n = len > 0 ? len / 16 : 0;
    for (; n >= PARALLEL; n -= PARALLEL, blk += PARALLEL) {
        // The data is decrypted in place, so c keeps the ciphertexts: the stores below overwrite
        // them while they are still needed for the following blocks and for the next iv.
        __m128i c[PARALLEL], p[PARALLEL];
        _Pragma("GCC unroll 16")
        for (int j = 0; j < PARALLEL; j++)
            p[j] = c[j] = _mm_loadu_si128(blk + j);
        decrypt_blocks<R, PARALLEL>(p, ctx->keysched_d);
        _mm_storeu_si128(blk, _mm_xor_si128(p[0], iv));
        _Pragma("GCC unroll 16")
        for (int j = 1; j < PARALLEL; j++)
            _mm_storeu_si128(blk + j, _mm_xor_si128(p[j], c[j - 1]));
        iv = c[PARALLEL - 1];
    }
    for (; n > 0; n--, blk++) {
        __m128i c = _mm_loadu_si128(blk), p = c;
        decrypt_blocks<R, 1>(&p, ctx->keysched_d);
        _mm_storeu_si128(blk, _mm_xor_si128(p, iv));
        iv = c;
    }
    ctx->iv = iv;
}

// The 128-bit counter, byte-reversed so that it increments as a
// little-endian integer; the carry into the high half is a mask, not a
// branch.
AES_NI_INLINE __m128i sdctr_increment(__m128i v) {
    v = _mm_add_epi64(v, _mm_set_epi64x(0, 1));
    // After adding one, the low half is zero exactly when it wrapped. The compare then gives all
    // ones, or -1; the shift moves that into the high half and discards the high half's own
    // result, and subtracting -1 adds the carry. A low half of all ones under a high half of 5
    // becomes 0 under 6.
    const __m128i carry = _mm_slli_si128(_mm_cmpeq_epi64(v, _mm_setzero_si128()), 8);
    return _mm_sub_epi64(v, carry);
}

// The GCM block counter is the low 32-bit lane alone: it wraps without
// carrying into the invocation counter.
AES_NI_INLINE __m128i gcm_increment(__m128i v) { return _mm_add_epi32(v, _mm_set_epi32(0, 0, 0, 1)); }

// VAES with AVX2, and the operating system saving the YMM state.
bool vaes_cpu_available() {
    unsigned a, b, c, d;
    // This test must come before xgetbv, which faults when the operating system has not enabled
    // it.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !((c >> 27) & 1)) // OSXSAVE
        return false;
    unsigned xcr0_lo, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 6) != 6) // XMM and YMM state
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return ((b >> 5) & 1) && ((c >> 9) & 1); // AVX2, VAES
}

bool vaes_available() { return impl_check(&aes_ni_vaes_mut, vaes_cpu_available); }

// The GCM keystream for whole runs of eight blocks, two blocks per
// instruction: `*n` blocks at `*blk` from counter `ctr`, advanced past the
// runs taken; returns the next counter. All in one function, so that the
// loop does not switch between SSE and AVX code.
template <int R>
VAES_TARGET __m128i vaes_gcm_runs(const aes_ni_ctx *ctx, __m128i **blk, int32_t *n, __m128i ctr) {
    // The byte shuffle works within each 128-bit half, so the reversal pattern appears twice.
    const __m256i swap = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                          15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // A register holds two consecutive counters, so both halves step by two: (5, 6) becomes (7,
    // 8). The 32-bit add keeps a wrap from carrying into the invocation counter.
    const __m256i two = _mm256_set_epi32(0, 0, 0, 2, 0, 0, 0, 2);
    __m256i k[R + 1];
    for (int i = 0; i <= R; i++)
        k[i] = _mm256_broadcastsi128_si256(ctx->keysched_e[i]);
    // Counters ctr and ctr + 1, the GCM increment being the low 32-bit lane.
    __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(ctr),
                                        _mm_add_epi32(ctr, _mm_set_epi32(0, 0, 0, 1)), 1);
    __m256i *p = reinterpret_cast<__m256i *>(*blk);
    for (; *n >= PARALLEL; *n -= PARALLEL, p += PARALLEL / 2) {
        __m256i ks[PARALLEL / 2];
        _Pragma("GCC unroll 16")
        for (int j = 0; j < PARALLEL / 2; j++) {
            ks[j] = _mm256_xor_si256(_mm256_shuffle_epi8(c, swap), k[0]);
            c = _mm256_add_epi32(c, two);
        }
        _Pragma("GCC unroll 16")
        for (int i = 1; i < R; i++) {
            _Pragma("GCC unroll 16")
            for (int j = 0; j < PARALLEL / 2; j++)
                ks[j] = _mm256_aesenc_epi128(ks[j], k[i]);
        }
        _Pragma("GCC unroll 16")
        for (int j = 0; j < PARALLEL / 2; j++) {
            ks[j] = _mm256_aesenclast_epi128(ks[j], k[R]);
            _mm256_storeu_si256(p + j, _mm256_xor_si256(_mm256_loadu_si256(p + j), ks[j]));
        }
    }
    *blk = reinterpret_cast<__m128i *>(p);
    // These are copies of the round keys on the stack, so they are wiped before returning.
    smemclr(k, sizeof(k));
    // The low half is the first unused counter: after one run from ctr it has been stepped four
    // times by two and holds ctr + 8.
    return _mm256_castsi256_si128(c);
}

// The same for the SDCTR keystream, whose counter is the whole 128-bit
// block: two counters per register as little-endian 128-bit numbers, each
// step adding two with the carry out of the low 64 bits a mask, not a
// branch.
template <int R>
VAES_TARGET __m128i vaes_sdctr_runs(const aes_ni_ctx *ctx, __m128i **blk, int32_t *n, __m128i ctr) {
    const __m256i swap = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                          15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i two = _mm256_set_epi64x(0, 2, 0, 2);
    // AVX2 compares 64-bit values only as signed. Flipping the top bit of both sides makes that
    // signed compare give the unsigned order.
    const __m256i bias = _mm256_set1_epi64x(int64_t(0x8000000000000000ULL));
    const __m256i two_biased = _mm256_xor_si256(two, bias);
    __m256i k[R + 1];
    for (int i = 0; i <= R; i++)
        k[i] = _mm256_broadcastsi128_si256(ctx->keysched_e[i]);
    // The second counter needs the full 128-bit increment, since ctr may have a low half of all
    // ones.
    __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(ctr), sdctr_increment(ctr), 1);
    __m256i *p = reinterpret_cast<__m256i *>(*blk);
    for (; *n >= PARALLEL; *n -= PARALLEL, p += PARALLEL / 2) {
        __m256i ks[PARALLEL / 2];
        _Pragma("GCC unroll 16")
        for (int j = 0; j < PARALLEL / 2; j++) {
            ks[j] = _mm256_xor_si256(_mm256_shuffle_epi8(c, swap), k[0]);
            // With a step of two, testing for zero would miss a wrap from an odd value: a low half
            // of all ones becomes 1, and one less than that becomes 0. Both are below two, which
            // no sum that did not wrap can be.
            c = _mm256_add_epi64(c, two);
            // A low half now below two wrapped: add one to its high half.
            const __m256i wrapped = _mm256_cmpgt_epi64(two_biased, _mm256_xor_si256(c, bias));
            // The shift carries each low-half mask into its own high half and drops the high-half
            // compare, which means nothing here. Subtracting the mask of -1 adds one.
            c = _mm256_sub_epi64(c, _mm256_slli_si256(wrapped, 8));
        }
        _Pragma("GCC unroll 16")
        for (int i = 1; i < R; i++) {
            _Pragma("GCC unroll 16")
            for (int j = 0; j < PARALLEL / 2; j++)
                ks[j] = _mm256_aesenc_epi128(ks[j], k[i]);
        }
        _Pragma("GCC unroll 16")
        for (int j = 0; j < PARALLEL / 2; j++) {
            ks[j] = _mm256_aesenclast_epi128(ks[j], k[R]);
            _mm256_storeu_si256(p + j, _mm256_xor_si256(_mm256_loadu_si256(p + j), ks[j]));
        }
    }
    *blk = reinterpret_cast<__m128i *>(p);
    smemclr(k, sizeof(k));
    return _mm256_castsi256_si128(c);
}

// XORs the data with encrypted counters, so the same call encrypts and decrypts. Gcm selects only
// how the counter advances, and with it the matching VAES routine.
template <int R, bool Gcm>
AES_NI_INLINE void counter_mode(aes_ni_ctx *ctx, void *vblk, int32_t len) {
    __m128i *blk = static_cast<__m128i *>(vblk);
    __m128i ctr = ctx->iv;
    int32_t n = len > 0 ? len / 16 : 0;
    // The VAES routine advances blk and n past the runs it took, leaving at most seven blocks, so
    // the eight-block loop below is then skipped and the single-block loop finishes. Shorter
    // requests do not ask about VAES.
    if (n >= PARALLEL && vaes_available())
        ctr = Gcm ? vaes_gcm_runs<R>(ctx, &blk, &n, ctr) : vaes_sdctr_runs<R>(ctx, &blk, &n, ctr);
    for (; n >= PARALLEL; n -= PARALLEL, blk += PARALLEL) {
        __m128i ks[PARALLEL];
        _Pragma("GCC unroll 16")
        for (int j = 0; j < PARALLEL; j++) {
            // The swap goes into the keystream buffer, while ctr itself stays in integer order for
            // the increment.
            ks[j] = bswap128(ctr);
            ctr = Gcm ? gcm_increment(ctr) : sdctr_increment(ctr);
        }
        encrypt_blocks<R, PARALLEL>(ks, ctx->keysched_e);
        _Pragma("GCC unroll 16")
        for (int j = 0; j < PARALLEL; j++)
            _mm_storeu_si128(blk + j, _mm_xor_si128(_mm_loadu_si128(blk + j), ks[j]));
    }
    for (; n > 0; n--, blk++) {
        const __m128i ks = encrypt_block<R>(bswap128(ctr), ctx->keysched_e);
        ctr = Gcm ? gcm_increment(ctr) : sdctr_increment(ctr);
        _mm_storeu_si128(blk, _mm_xor_si128(_mm_loadu_si128(blk), ks));
    }
    // Stores the next unused counter. No leftover keystream is kept, so a trailing partial block
    // is neither processed nor counted, and a stream split between calls must be split at
    // multiples of 16 bytes.
    ctx->iv = ctr;
}

template <int R> AES_NI_TARGET void aes_ni_sdctr(cipher_inst *ci, void *blk, int32_t len) {
    counter_mode<R, false>(ni_ctx(ci), blk, len);
}

template <int R> AES_NI_TARGET void aes_ni_gcm(cipher_inst *ci, void *blk, int32_t len) {
    counter_mode<R, true>(ni_ctx(ci), blk, len);
}

template <int R> AES_NI_TARGET void aes_ni_encrypt_ecb_block(cipher_inst *ci, void *vblk) {
    __m128i *blk = static_cast<__m128i *>(vblk);
    _mm_storeu_si128(blk, encrypt_block<R>(_mm_loadu_si128(blk), ni_ctx(ci)->keysched_e));
}

} // namespace

AES_NI_TARGET void aes_ni_gcm_set_block_counter_for_testing(cipher_inst *ci,
                                                            uint32_t block_counter) {
    aes_ni_ctx *ctx = ni_ctx(ci);
    // Lane 0 is the block counter, so the fixed field and invocation counter stay as they were.
    // Setting 0xFFFFFFFF makes the second block processed use counter 0.
    ctx->iv = _mm_insert_epi32(ctx->iv, int(block_counter), 0);
}

impl_availability aes_ni_extra_mut;

// Returns false when CPUID leaf 1 cannot be read.
bool aes_ni_available() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return aes_ni_ecx_usable(c);
}

bool aes_ni_ecx_usable(uint32_t ecx) { return ((ecx >> 25) & 1) && ((ecx >> 19) & 1); }

// Separate straight-line functions for 10, 12 and 14 rounds.
#define AES_NI_SIZE(bits, rounds)                                                                  \
    static void aes##bits##_ni_cbc_encrypt(cipher_inst *c, void *b, int32_t l) {                   \
        aes_ni_cbc_encrypt<rounds>(c, b, l);                                                       \
    }                                                                                              \
    static void aes##bits##_ni_cbc_decrypt(cipher_inst *c, void *b, int32_t l) {                   \
        aes_ni_cbc_decrypt<rounds>(c, b, l);                                                       \
    }                                                                                              \
    static void aes##bits##_ni_sdctr(cipher_inst *c, void *b, int32_t l) {                         \
        aes_ni_sdctr<rounds>(c, b, l);                                                             \
    }                                                                                              \
    static void aes##bits##_ni_gcm(cipher_inst *c, void *b, int32_t l) {                           \
        aes_ni_gcm<rounds>(c, b, l);                                                               \
    }                                                                                              \
    static void aes##bits##_ni_encrypt_ecb_block(cipher_inst *c, void *b) {                        \
        aes_ni_encrypt_ecb_block<rounds>(c, b);                                                    \
    }                                                                                              \
    const aes_impl_extra aes##bits##_ni_extra = {aes_ni_available, &aes_ni_extra_mut,              \
                                                 aes##bits##_ni_encrypt_ecb_block};                \
    const cipher_desc ssh_aes##bits##_cbc_ni = {                                                   \
        aes_ni_new, aes_ni_free, aes_ni_setiv_cbc, aes_ni_setkey,                                  \
        aes##bits##_ni_cbc_encrypt, aes##bits##_ni_cbc_decrypt, nullptr, nullptr,                  \
        nullcipher_next_message, aes##bits##_cbc_name, 16, bits, bits / 8,                         \
        CIPHER_FLAG_CBC, "AES-" #bits " CBC (AES-NI accelerated)", nullptr,                        \
        &aes##bits##_ni_extra};                                                                    \
    const cipher_desc ssh_aes##bits##_sdctr_ni = {                                                 \
        aes_ni_new, aes_ni_free, aes_ni_setiv_sdctr, aes_ni_setkey,                                \
        aes##bits##_ni_sdctr, aes##bits##_ni_sdctr, nullptr, nullptr,                              \
        nullcipher_next_message, aes##bits##_sdctr_name, 16, bits, bits / 8, 0,                    \
        "AES-" #bits " SDCTR (AES-NI accelerated)", nullptr, &aes##bits##_ni_extra};               \
    const cipher_desc ssh_aes##bits##_gcm_ni = {                                                   \
        aes_ni_new, aes_ni_free, aes_ni_setiv_gcm, aes_ni_setkey,                                  \
        aes##bits##_ni_gcm, aes##bits##_ni_gcm, aesgcm_cipher_crypt_length,                        \
        aesgcm_cipher_crypt_length, aes_ni_next_message_gcm, aes##bits##_gcm_name, 16,             \
        bits, bits / 8, CIPHER_FLAG_SEPARATE_LENGTH, "AES-" #bits " GCM (AES-NI accelerated)",     \
        &ssh2_aesgcm_mac, &aes##bits##_ni_extra};

// The round count must equal bits / 32 + 6, as aes_ni_key_expand computes it: a larger one would
// read round keys that were never written, and a smaller one would stop early. Each line defines
// one extra record shared by its CBC, SDCTR and GCM descriptors.
AES_NI_SIZE(128, 10)
AES_NI_SIZE(192, 12)
AES_NI_SIZE(256, 14)
