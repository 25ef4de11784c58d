// SHA-256 (FIPS 180-4): the portable compression, the descriptors and the
// selector that prefers the SHA-NI implementation.
#include "crypto/sha256.h"

#include "crypto/md_hash.h"
#include "crypto/sha2_common.h"

// Starting value of the eight state words. The SHA-NI core inherits the init that copies it, so
// both implementations begin from the same words.
const uint32_t sha256_initial_state[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Indexed by round number. The SHA-NI code loads four at once from offset 4 * G, so the order and
// the unbroken layout matter to both compressions.
const uint32_t sha256_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

struct sha256_params {
    using word = uint32_t;
    static constexpr int rounds = 64;
    static constexpr const uint32_t *K = sha256_round_constants;
    static constexpr int s0[3] = {7, 18, 3}, s1[3] = {17, 19, 10};
    static constexpr int S0[3] = {2, 13, 22}, S1[3] = {6, 11, 25};
    // Message words are big-endian: bytes 00 00 01 00 load as 256 on any host.
    static uint32_t load(const unsigned char *p) { return GET_32BIT_MSB_FIRST(p); }
};

struct sha256_words {
    uint32_t h[8];
};

void sha256_output(const sha256_words &s, unsigned char *out, size_t hlen) {
    // hlen is in bytes and must not exceed 32, since h has eight words.
    for (size_t i = 0; i < hlen / 4; i++)
        PUT_32BIT_MSB_FIRST(out + 4 * i, s.h[i]);
}

struct sha256_sw_core {
    using state = sha256_words;
    static constexpr size_t BLK = 64, LENBYTES = 8;
    static constexpr bool LITTLE_ENDIAN_LEN = false;
    // The parameter is ignored because SHA-256 has a single initial value here; the extras below
    // hold nullptr in that place.
    static void init(state &s, const void *) { memcpy(s.h, sha256_initial_state, sizeof(s.h)); }
    static void compress(state &s, const unsigned char *p, size_t nblocks) {
        sha2_sw<sha256_params>::compress(s.h, p, nblocks);
    }
    static void output(const state &s, unsigned char *out, size_t hlen) { sha256_output(s, out, hlen); }
};

// Hides only compress, so state layout, init and output stay shared with the portable core.
// Nothing is virtual: the version that runs is fixed by the core type given to md_hash_desc.
struct sha256_ni_core : sha256_sw_core {
    static void compress(state &s, const unsigned char *p, size_t nblocks) {
        sha256_ni_compress(s.h, p, nblocks);
    }
};

// Kept apart because the two implementations have different availability checks.
impl_availability sha256_sw_cache, sha256_ni_cache;
bool sha256_ni_available() { return platform_sha_ni_available(); }
const hash_impl_extra sha256_sw_extra = {hash_always_available, &sha256_sw_cache, nullptr};
const hash_impl_extra sha256_ni_extra = {sha256_ni_available, &sha256_ni_cache, nullptr};

// Listed in order of preference and ended by nullptr. The portable entry comes last and is always
// available, so a search has somewhere to stop.
const hash_desc *const real_sha256_algs[] = {&ssh_sha256_ni, &ssh_sha256_sw, nullptr};

hashobj *sha256_select(const hash_desc *alg) {
    return hash_select(alg, "sha256_select ran off the end of its list");
}

} // namespace

const hash_desc ssh_sha256_sw = md_hash_desc<sha256_sw_core>(
    32, "SHA-256", "unaccelerated", "SHA-256 (unaccelerated)", &sha256_sw_extra);
const hash_desc ssh_sha256_ni = md_hash_desc<sha256_ni_core>(
    32, "SHA-256", "SHA-NI accelerated", "SHA-256 (SHA-NI accelerated)", &sha256_ni_extra);
// The lengths 32 and 64 repeat those of the real implementations and must stay in step with them.
const hash_desc ssh_sha256 = hash_selector_desc(sha256_select, 32, 64, "SHA-256",
                                                "SHA-256 (dummy selector vtable)", real_sha256_algs);
