// The Keccak sponge of FIPS 202 over Keccak-f[1600]: SHA-3 and SHAKE as
// hashes, and SHAKE as an extendable-output function.
#include "crypto/sha3.h"

#include "crypto/hash_common.h"

namespace {

// Lane (x, y) lives at index 5x + y; FIPS 202 numbers lanes x + 5y, so
// input and output are transposed.
inline size_t lane_of_word(size_t k) { return 5 * (k % 5) + k / 5; }
// Zero is handled apart because v >> 64 is undefined for a 64-bit value.
inline uint64_t rol(uint64_t v, unsigned n) { return n ? (v << n) | (v >> (64 - n)) : v; }

// One constant per round, XORed into lane 0 alone; without them all 24 rounds would be identical.
const uint64_t round_constants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// The rho and pi steps together move the lane at (x, y) to (y, 2x + 3y),
// rotated by (t+1)(t+2)/2 where t counts the steps of that walk from (1, 0);
// the walk visits every lane but (0, 0), so it can be done in place.
struct rho_pi_walk {
    unsigned lane[24] = {}; // destination of step t, as a lane index
    unsigned rot[24] = {};  // rotation of the lane moving into it
    constexpr rho_pi_walk() {
        unsigned x = 1, y = 0;
        for (unsigned t = 0; t < 24; t++) {
            unsigned nx = y, ny = (2 * x + 3 * y) % 5;
            lane[t] = 5 * nx + ny;
            // Step 0 goes from (1, 0) to (0, 2), giving lane 2 and rotation 1; step 1 goes on to
            // (2, 1), giving lane 11 and rotation 3. The reduction first matters at t = 10, where
            // 66 becomes 2.
            rot[t] = ((t + 1) * (t + 2) / 2) % 64;
            x = nx;
            y = ny;
        }
    }
};
// Built at compile time, so the unrolled walk can use fixed indices and rotations.
constexpr rho_pi_walk walk;

// Permutes the 25 lanes in place. Absorbing a full block and moving an output stream to its next
// block both go through here.
void keccak_transform(uint64_t *A) {
    for (int round = 0; round < 24; round++) {
        // theta
        uint64_t C[5];
#pragma GCC unroll 5
        // All five column parities must be taken before the next loop starts changing A.
        for (int x = 0; x < 5; x++)
            C[x] = A[5 * x] ^ A[5 * x + 1] ^ A[5 * x + 2] ^ A[5 * x + 3] ^ A[5 * x + 4];
#pragma GCC unroll 5
        for (int x = 0; x < 5; x++) {
            // Adding 4 modulo 5 steps back one column without going negative: x = 0 uses columns 4
            // and 1.
            uint64_t D = C[(x + 4) % 5] ^ rol(C[(x + 1) % 5], 1);
#pragma GCC unroll 5
            for (int y = 0; y < 5; y++)
                A[5 * x + y] ^= D;
        }
        // rho and pi, walking from lane (1, 0)
        uint64_t moving = A[5];
#pragma GCC unroll 24
        for (int t = 0; t < 24; t++) {
            // The old lane is saved before it is overwritten and carried to the next step. The
            // first step puts the old A[5] into A[2] and carries the old A[2] on to A[11]; the
            // last step fills A[5], closing the cycle.
            uint64_t next = A[walk.lane[t]];
            A[walk.lane[t]] = rol(moving, walk.rot[t]);
            moving = next;
        }
        // chi, one row at a time
#pragma GCC unroll 5
        for (int y = 0; y < 5; y++) {
            // The whole row is copied first, since each new lane needs the old values of the two
            // after it.
            uint64_t r0 = A[y], r1 = A[5 + y], r2 = A[10 + y], r3 = A[15 + y], r4 = A[20 + y];
            A[y] = r0 ^ (~r1 & r2);
            A[5 + y] = r1 ^ (~r2 & r3);
            A[10 + y] = r2 ^ (~r3 & r4);
            A[15 + y] = r3 ^ (~r4 & r0);
            A[20 + y] = r4 ^ (~r0 & r1);
        }
        // iota
        A[0] ^= round_constants[round];
    }
}

} // namespace

// Sponge state together with the partly filled input block. Between calls bytes_pending stays
// below bytes_wanted, because a full block is absorbed at once.
struct keccak_state {
    uint64_t A[25];
    unsigned char block[200];
    // Domain bits and the first padding bit in one byte: 0x06 for SHA-3, 0x1f for SHAKE.
    unsigned char pad_byte;
    size_t bytes_pending;
    size_t bytes_wanted; // the rate
    // Zero for the extendable-output functions, which read the state themselves.
    size_t output_bytes;
};

static void keccak_init(keccak_state *s, size_t rate, unsigned char pad_byte, size_t output_bytes) {
    memset(s->A, 0, sizeof(s->A));
    s->bytes_pending = 0;
    s->bytes_wanted = rate;
    s->pad_byte = pad_byte;
    s->output_bytes = output_bytes;
    // Input is absorbed in whole 8-byte lanes, so any other rate would leave bytes out.
    vn_assert(s->bytes_wanted % 8 == 0);
}

static void keccak_accumulate(keccak_state *s, const void *vdata, size_t len) {
    auto *p = static_cast<const unsigned char *>(vdata);
    while (len > 0) {
        // At least 1, since a full block is emptied below, so each pass makes progress.
        size_t n = s->bytes_wanted - s->bytes_pending;
        if (n > len)
            n = len;
        memcpy(s->block + s->bytes_pending, p, n);
        s->bytes_pending += n;
        p += n;
        len -= n;
        if (s->bytes_pending == s->bytes_wanted) {
            // Only the rate part of the state takes input, 17 of 25 lanes for a rate of 136. The
            // remaining lanes change through the permutation alone.
            for (size_t k = 0; k < s->bytes_wanted / 8; k++)
                s->A[lane_of_word(k)] ^= GET_64BIT_LSB_FIRST(s->block + 8 * k);
            keccak_transform(s->A);
            s->bytes_pending = 0;
        }
    }
}

static void keccak_output(keccak_state *s, unsigned char *out) {
    unsigned char pad[200];
    // Between 1 and the rate: with nothing pending, a whole block of padding is added.
    size_t n = s->bytes_wanted - s->bytes_pending;
    memset(pad, 0, n);
    pad[0] |= s->pad_byte;
    // ORed rather than assigned because with n = 1 both marks share one byte, which becomes 0x86
    // for SHA-3 or 0x9f for SHAKE.
    pad[n - 1] |= 0x80;
    keccak_accumulate(s, pad, n);
    // The padding filled the block exactly, so the state has been permuted and is ready to be
    // read.
    vn_assert(s->bytes_pending == 0);
    // The digest is read without a further permutation, so output_bytes must not exceed the rate.
    // The longest one here takes 114 bytes of 136.
    if (out)
        for (size_t i = 0; i < s->output_bytes; i++)
            out[i] = uint8_t(s->A[lane_of_word(i / 8)] >> (8 * (i % 8)));
}

namespace {

// The constructor passes on only the descriptor. The descriptor's reset function sets up st and
// has to run before the first write.
struct keccak_hash final : hashobj {
    keccak_state st;
    explicit keccak_hash(const hash_desc *alg) : hashobj(alg) {}
    void write(const void *data, size_t len) override { keccak_BinarySink_write(data, len); }
    void keccak_BinarySink_write(const void *data, size_t len) { keccak_accumulate(&st, data, len); }
};

hashobj *keccak_new(const hash_desc *alg) { return hash_alloc<keccak_hash>(alg); }

void sha3_reset(hashobj *h) {
    auto *k = static_cast<keccak_hash *>(h);
    // The capacity is twice the digest length: a 32-byte digest leaves a rate of 200 - 64 = 136,
    // the block length given in its descriptor.
    keccak_init(&k->st, 200 - 2 * h->vt->hlen, 0x06, h->vt->hlen);
}

void shake256_reset(hashobj *h) {
    auto *k = static_cast<keccak_hash *>(h);
    // The rate does not depend on the digest length, so for equal input the 32-byte digest is the
    // start of the 114-byte one.
    keccak_init(&k->st, 136, 0x1f, h->vt->hlen);
}

void keccak_copyfrom(hashobj *d, hashobj *s) {
    // Copies the pending partial block too, so both objects can go on independently from the same
    // point.
    static_cast<keccak_hash *>(d)->st = static_cast<keccak_hash *>(s)->st;
}

void keccak_digest(hashobj *h, unsigned char *out) {
    // Padding is absorbed into the object's own state, so it needs a reset before it can hash
    // another message.
    keccak_output(&static_cast<keccak_hash *>(h)->st, out);
}

void keccak_free(hashobj *h) { hash_release<keccak_hash>(h); }

constexpr hash_desc keccak_desc(void (*reset)(hashobj *), size_t hlen, size_t blocklen,
                                const char *name) {
    return hash_desc{keccak_new, reset, keccak_copyfrom, keccak_digest, keccak_free,
                     hlen,       blocklen, name,          nullptr,       name,        nullptr};
}

} // namespace

const hash_desc ssh_sha3_224 = keccak_desc(sha3_reset, 28, 144, "SHA3-224");
const hash_desc ssh_sha3_256 = keccak_desc(sha3_reset, 32, 136, "SHA3-256");
const hash_desc ssh_sha3_384 = keccak_desc(sha3_reset, 48, 104, "SHA3-384");
const hash_desc ssh_sha3_512 = keccak_desc(sha3_reset, 64, 72, "SHA3-512");
const hash_desc ssh_shake256_114bytes = keccak_desc(shake256_reset, 114, 0, "SHAKE256");
const hash_desc ssh_shake256_32bytes = keccak_desc(shake256_reset, 32, 0, "SHAKE256");

struct shake_xof {
    keccak_state st;
    unsigned char outblock[200];
    size_t bytes_per_block;
    size_t pos; // read position inside the current output block
};

static shake_xof *shake_xof_from_input(size_t rate, const void *data, size_t len) {
    shake_xof *xof = snew<shake_xof>();
    keccak_init(&xof->st, rate, 0x1f, 0);
    keccak_accumulate(&xof->st, data, len);
    // With a null destination this only pads and permutes, leaving the first output block in the
    // state.
    keccak_output(&xof->st, nullptr);
    xof->bytes_per_block = rate;
    xof->pos = 0;
    return xof;
}

shake_xof *shake128_xof_from_input(const void *data, size_t len) {
    return shake_xof_from_input(168, data, len);
}
shake_xof *shake256_xof_from_input(const void *data, size_t len) {
    return shake_xof_from_input(136, data, len);
}

// Successive reads continue one stream. At a rate of 136, two reads of 100 bytes make the second
// take 36 bytes from the first block and 64 from the next.
void shake_xof_read(shake_xof *xof, void *vout, size_t n) {
    auto *out = static_cast<unsigned char *>(vout);
    while (n > 0) {
        // Position 0 with bytes still wanted occurs just once per output block, so the state is
        // unpacked once for each permutation.
        if (xof->pos == 0)
            for (size_t i = 0; i < 200; i++)
                xof->outblock[i] = uint8_t(xof->st.A[lane_of_word(i / 8)] >> (8 * (i % 8)));
        size_t take = xof->bytes_per_block - xof->pos;
        if (take > n)
            take = n;
        memcpy(out, xof->outblock + xof->pos, take);
        out += take;
        n -= take;
        xof->pos += take;
        if (xof->pos == xof->bytes_per_block) {
            // Done as soon as a block is used up, even if no more bytes are wanted, so pos stays
            // below bytes_per_block between calls.
            keccak_transform(xof->st.A);
            xof->pos = 0;
        }
    }
}

void shake_xof_free(shake_xof *xof) {
    // Wiped before release because the state and the buffered block would reveal output of the
    // stream.
    smemclr(xof, sizeof(*xof));
    safefree(xof);
}
