// SHA-384 and SHA-512 (FIPS 180-4): the portable implementation and the
// one with the vector message schedule; the two hashes differ only in the
// initial value and the output length.
#include "crypto/md_hash.h"
#include "crypto/sha2_common.h"
#include "crypto/sha512.h"

// Differs from the SHA-512 value, so a SHA-384 digest is not simply a shortened SHA-512 digest.
const uint64_t sha384_initial_state[8] = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL,
};

const uint64_t sha512_initial_state[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// Indexed by round number. The vector code loads them in consecutive pairs, two per 128-bit lane,
// so they must stay contiguous and in order.
const uint64_t sha512_round_constants[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

namespace {

struct sha512_params {
    using word = uint64_t;
    static constexpr int rounds = 80;
    static constexpr const uint64_t *K = sha512_round_constants;
    static constexpr int s0[3] = {1, 8, 7}, s1[3] = {19, 61, 6};
    static constexpr int S0[3] = {28, 34, 39}, S1[3] = {14, 18, 41};
    // Message words are big-endian, so the first byte of each eight is the most significant.
    static uint64_t load(const unsigned char *p) { return GET_64BIT_MSB_FIRST(p); }
};

struct sha512_words {
    uint64_t h[8];
};

struct sha512_sw_core {
    using state = sha512_words;
    // A block is sixteen 64-bit words, and the message length at the end of the padding takes 16
    // bytes, twice as many as in SHA-256.
    static constexpr size_t BLK = 128, LENBYTES = 16;
    static constexpr bool LITTLE_ENDIAN_LEN = false;
    // params: the initial value of SHA-384 or SHA-512.
    static void init(state &s, const void *params) { memcpy(s.h, params, sizeof(s.h)); }
    static void compress(state &s, const unsigned char *p, size_t nblocks) {
        sha2_sw<sha512_params>::compress(s.h, p, nblocks);
    }
    static void output(const state &s, unsigned char *out, size_t hlen) {
        // For SHA-384 the 48 bytes stop after six words; the last two take part in every
        // compression but are not written out.
        for (size_t i = 0; i < hlen / 8; i++)
            PUT_64BIT_MSB_FIRST(out + 8 * i, s.h[i]);
    }
};

using compress_fn = void (*)(uint64_t core[8], const unsigned char *blocks, size_t nblocks);

// The widest schedule the processor has, chosen once per process.
compress_fn select_vector_compress() {
    // AVX2 is assumed here rather than tested. That holds because the descriptors using this core
    // carry sha512_avx2_available as their check, so they must not be used where it fails.
    return sha512_avx512_available() ? sha512_compress_avx512 : sha512_compress_avx2;
}

// Replaces only compress by hiding the inherited one, so state, init and output are the same as in
// the portable core.
struct sha512_vec_core : sha512_sw_core {
    static void compress(state &s, const unsigned char *p, size_t nblocks) {
        // A function-local static is initialised on the first call, and only once even if several
        // threads arrive together. Later calls go straight through the stored pointer.
        static const compress_fn fn = select_vector_compress();
        fn(s.h, p, nblocks);
    }
};

// Two caches serve four descriptors, because availability depends on the implementation and not on
// which of the two hashes it computes.
impl_availability sha512_sw_cache, sha512_vec_cache;
// The last field is the initial value that init receives as params. Pairing it with the wrong
// digest length in a descriptor would still run but give a different hash.
const hash_impl_extra sha384_sw_extra = {hash_always_available, &sha512_sw_cache,
                                         sha384_initial_state};
const hash_impl_extra sha512_sw_extra = {hash_always_available, &sha512_sw_cache,
                                         sha512_initial_state};
const hash_impl_extra sha384_vec_extra = {sha512_avx2_available, &sha512_vec_cache,
                                          sha384_initial_state};
const hash_impl_extra sha512_vec_extra = {sha512_avx2_available, &sha512_vec_cache,
                                          sha512_initial_state};

// The vector version comes first so that it is preferred; the always available portable one is
// last before the terminating nullptr.
const hash_desc *const real_sha384_algs[] = {&ssh_sha384_vec, &ssh_sha384_sw, nullptr};
const hash_desc *const real_sha512_algs[] = {&ssh_sha512_vec, &ssh_sha512_sw, nullptr};

// One selector serves both hashes, since the candidate list belongs to the descriptor passed in
// and is not named here.
hashobj *sha512_select(const hash_desc *alg) {
    return hash_select(alg, "sha512_select ran off the end of its list");
}

} // namespace

// Shares its core with SHA-512; only the digest length, the names and the extra with the initial
// value differ.
const hash_desc ssh_sha384_sw = md_hash_desc<sha512_sw_core>(
    48, "SHA-384", "unaccelerated", "SHA-384 (unaccelerated)", &sha384_sw_extra);
const hash_desc ssh_sha512_sw = md_hash_desc<sha512_sw_core>(
    64, "SHA-512", "unaccelerated", "SHA-512 (unaccelerated)", &sha512_sw_extra);
const hash_desc ssh_sha384_vec = md_hash_desc<sha512_vec_core>(
    48, "SHA-384", "vector accelerated", "SHA-384 (vector accelerated)", &sha384_vec_extra);
const hash_desc ssh_sha512_vec = md_hash_desc<sha512_vec_core>(
    64, "SHA-512", "vector accelerated", "SHA-512 (vector accelerated)", &sha512_vec_extra);
// The digest length 48 and block length 128 must match those of the implementations in the list.
const hash_desc ssh_sha384 = hash_selector_desc(sha512_select, 48, 128, "SHA-384",
                                                "SHA-384 (dummy selector vtable)", real_sha384_algs);
const hash_desc ssh_sha512 = hash_selector_desc(sha512_select, 64, 128, "SHA-512",
                                                "SHA-512 (dummy selector vtable)", real_sha512_algs);

// Uses the portable rounds whatever the processor offers. The state in core is updated in place,
// so it must already hold an initial value or the result of earlier blocks. The input must be
// nblocks * 128 bytes, already padded if it ends the message; with nblocks = 0 core is left
// unchanged.
void sha512_compress_portable(uint64_t core[8], const unsigned char *blocks, size_t nblocks) {
    sha2_sw<sha512_params>::compress(core, blocks, nblocks);
}
