// DES and its CBC, triple-DES and SDCTR modes. The S-boxes are evaluated
// without any memory index or branch on the data: each box is four 64-bit
// constants of sixteen 4-bit entries, the right constant is picked by masks
// and the entry by a shift. The permutations are fixed sequences of shifts
// and masks.
#include <cstring>

#include "crypto/cipher.h"
#include "crypto/ct.h"
#include "crypto/des.h"
#include "runtime/memory.h"

namespace {

// Encrypts and decrypts 8-byte blocks in place with one or three DES keys, behind the cipher_desc
// rows at the end. Key bytes go through des_key_setup into a schedule; data goes from the initial
// permutation through sixteen rounds to store_block and stays in the core's rotated order in
// between. Each context embeds a cipher_inst, from which the callbacks step back to the schedule
// and chaining state. Key and IV must both be set before data is processed, in either order, and
// the chaining state carries over from one call to the next.
constexpr uint8_t sbox_table[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10, 3, 13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5,  0,  14, 7,  11, 10, 4, 13, 1, 5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3, 0, 11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2, 12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15, 13, 8, 11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7, 13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7, 2, 14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2, 12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8, 15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5, 3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4, 2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3, 7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0, 8, 13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0, 11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3, 12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1, 15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2, 0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5, 6, 11},
};

// Box k as four 64-bit words indexed directly by the 6-bit input: the row
// is its outer bits (1 and 6), the column its inner four.
struct sbox_words {
    uint64_t w[8][4];
};
constexpr sbox_words make_sbox_words() {
    sbox_words s{};
    for (int k = 0; k < 8; k++)
        for (int x = 0; x < 64; x++) {
            // Input 27 is 011011 in binary: the outer bits 0 and 1 give row 1 and the inner 1101
            // gives column 13. Table entry 16 + 13 = 29 therefore lands in word 1 at bits 44 to
            // 47.
            const int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
            s.w[k][x >> 4] |= uint64_t(sbox_table[k][16 * row + col]) << (4 * (x & 15));
        }
    return s;
}
constexpr sbox_words sboxes = make_sbox_words();

// Reads all four words of the box whatever x is and keeps the one whose index equals the top bits
// of x, because mask_zero is all-ones only where q equals hi. x must be below 64; a larger value
// would match no word and give 0.
inline uint32_t sbox(int k, uint32_t x) {
    const uint64_t hi = x >> 4;
    uint64_t w = 0;
    for (uint64_t q = 0; q < 4; q++)
        w |= sboxes.w[k][q] & ct::mask_zero(hi ^ q);
    return uint32_t(w >> (4 * (x & 15))) & 15;
}

// FIPS 46-3 tables, bit 1 being the most significant.
constexpr uint8_t P_table[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// The multiples of 8 are absent, so the lowest bit of each key byte, its parity bit, has no effect
// on the schedule.
constexpr uint8_t PC1_table[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The first 24 entries are at most 28 and pick from C; the last 24 pick from D.
constexpr uint8_t PC2_table[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                   23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                   41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                   44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, the width of each half, so C and D are back at their starting values
// after the last round.
constexpr uint8_t key_shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// n runs from 0 to 31. The mask turns the right shift for n = 0 from 32, which is undefined on a
// 32-bit value, into 0.
inline uint32_t rol32(uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t ror32(uint32_t x, int n) { return rol32(x, (32 - n) & 31); }

// Picks bits of an n-bit input into an output of the table's length.
template <size_t N> constexpr uint64_t bitsel(uint64_t in, int n, const uint8_t (&tab)[N]) {
    uint64_t out = 0;
    // Positions count from 1 at the top, so entry 16 of a 32-bit input reads the bit at shift 32 -
    // 16 = 16. The first table entry ends up as the highest output bit.
    for (size_t i = 0; i < N; i++)
        out = (out << 1) | ((in >> (n - tab[i])) & 1);
    return out;
}

// P, then the right rotation by one that the halves are kept in.
inline uint32_t des_P(uint32_t s) { return ror32(uint32_t(bitsel(s, 32, P_table)), 1); }

// The expansion step needs no table. With R kept rotated right by one, its top six bits are bits
// 32, 1, 2, 3, 4, 5 of the true half, which is the S1 group, and S3, S5 and S7 follow at steps of
// eight bits. Rotating left by 4 brings the S2, S4, S6 and S8 groups to the same four places, so
// both subkey words share one layout.
inline void des_round(uint32_t &L, uint32_t R, uint32_t k0246, uint32_t k1357) {
    const uint32_t a = R ^ k0246, b = rol32(R, 4) ^ k1357;
    const uint32_t s = sbox(0, (a >> 26) & 63) << 28 | sbox(1, (b >> 26) & 63) << 24 |
                       sbox(2, (a >> 18) & 63) << 20 | sbox(3, (b >> 18) & 63) << 16 |
                       sbox(4, (a >> 10) & 63) << 12 | sbox(5, (b >> 10) & 63) << 8 |
                       sbox(6, (a >> 2) & 63) << 4 | sbox(7, (b >> 2) & 63);
    L ^= des_P(s);
}

// Sixteen rounds from subkey `start` by `step`, then the halves swapped.
inline des_iv des_inner_cipher(des_iv lr, const des_key_schedule *sched, int start, int step) {
    uint32_t L = lr.L, R = lr.R;
    // L and R trade roles between the two calls instead of being moved, so one pass does two
    // rounds. Decryption starts at 15 with step -1 and uses subkeys 15 and 14, then 13 and 12,
    // down to 1 and 0.
    for (int i = 0, k = start; i < 16; i += 2, k += 2 * step) {
        des_round(L, R, sched->k0246[k], sched->k1357[k]);
        des_round(R, L, sched->k0246[k + step], sched->k1357[k + step]);
    }
    // This final swap lets the same code undo itself when the subkeys run in reverse, which is all
    // that des_dec changes.
    return {R, L};
}

// Exchanges the bits of a under mask << n with the bits of b under mask, and undoes itself when
// repeated. With a = 0xF0, b = 0, n = 4 and mask 0x0F0F0F0F, t is 0x0F, so b becomes 0x0F and a
// becomes 0.
inline void perm_swap(uint32_t &a, uint32_t &b, int n, uint32_t mask) {
    const uint32_t t = ((a >> n) ^ b) & mask;
    b ^= t;
    a ^= t << n;
}

// Five swaps make up the whole initial permutation. The closing rotation sets up the form that
// des_round expects.
inline des_iv des_IP(uint32_t l, uint32_t r) {
    perm_swap(l, r, 4, 0x0F0F0F0F);
    perm_swap(l, r, 16, 0x0000FFFF);
    perm_swap(r, l, 2, 0x33333333);
    perm_swap(r, l, 8, 0x00FF00FF);
    perm_swap(l, r, 1, 0x55555555);
    return {ror32(l, 1), ror32(r, 1)};
}

// Undoes des_IP step by step in reverse, so the rotation comes off first. Any change to a shift,
// mask or argument order in one function needs its mirror image in the other.
inline void des_FP(des_iv lr, uint32_t &l, uint32_t &r) {
    l = rol32(lr.L, 1);
    r = rol32(lr.R, 1);
    perm_swap(l, r, 1, 0x55555555);
    perm_swap(r, l, 8, 0x00FF00FF);
    perm_swap(r, l, 2, 0x33333333);
    perm_swap(l, r, 16, 0x0000FFFF);
    perm_swap(l, r, 4, 0x0F0F0F0F);
}

// The casts come before the shifts because a byte promotes to int, where 0x80 shifted left by 24
// would not fit.
inline uint32_t get_be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint64_t get_be64(const uint8_t *p) { return uint64_t(get_be32(p)) << 32 | get_be32(p + 4); }

// Reads exactly 8 bytes, the left half first; store_block is the inverse.
inline des_iv load_block(const uint8_t *p) { return des_IP(get_be32(p), get_be32(p + 4)); }
inline void store_block(uint8_t *p, des_iv lr) {
    uint32_t l, r;
    des_FP(lr, l, r);
    put_be32(p, l);
    put_be32(p + 4, r);
}
inline des_iv xor_iv(des_iv a, des_iv b) { return {a.L ^ b.L, a.R ^ b.R}; }

inline des_iv des_enc(des_iv x, const des_key_schedule *s) { return des_inner_cipher(x, s, 0, 1); }
inline des_iv des_dec(des_iv x, const des_key_schedule *s) {
    return des_inner_cipher(x, s, 15, -1);
}
// Encrypt, decrypt, encrypt with keys 0, 1 and 2. The final and initial permutations between the
// stages would cancel, so the value stays in the core's order throughout. With three equal keys
// the first two stages cancel and the result is single DES.
inline des_iv des3_enc(des_iv x, const des_key_schedule *s) {
    return des_enc(des_dec(des_enc(x, &s[0]), &s[1]), &s[2]);
}
inline des_iv des3_dec(des_iv x, const des_key_schedule *s) {
    return des_dec(des_enc(des_dec(x, &s[2]), &s[1]), &s[0]);
}

// Key i starts at byte 8 * i, so vkey must hold 8 * n bytes; for three keys that is 24, the last
// starting at byte 16.
void setup_keys(des_key_schedule *sched, int n, const void *vkey) {
    const uint8_t *key = static_cast<const uint8_t *>(vkey);
    for (int i = 0; i < n; i++)
        des_key_setup(get_be64(key + 8 * i), &sched[i]);
}

// Chaining is done in the core's bit order: XOR commutes with the fixed
// permutations, so the result is the same as chaining the plain blocks.
template <int NKEYS> struct des_cbc_ctx {
    des_key_schedule sched[NKEYS];
    des_iv iv;
    // Callers hold a pointer to this member and not to the context. It must keep the name ciph in
    // each context type, since ctx_of finds the start by its offset.
    cipher_inst ciph;
};
struct des3_sdctr_ctx {
    des_key_schedule sched[3];
    // Held as a plain number and not in the core's bit order, because it has to be incremented.
    uint64_t counter;
    cipher_inst ciph;
};
struct des3_cbc3_ctx {
    des_key_schedule sched[3];
    des_iv iv[3];
    cipher_inst ciph;
};

// T must be the type the instance was created with; a mismatch is not detected and would yield a
// wrong address.
template <typename T> T *ctx_of(cipher_inst *c) {
    return reinterpret_cast<T *>(reinterpret_cast<char *>(c) - offsetof(T, ciph));
}
template <typename T> cipher_inst *des_generic_new(const cipher_desc *alg) {
    T *ctx = snew<T>();
    // Clearing raw memory is valid only while the context types stay plain data; a member with a
    // constructor would not be set up here.
    memset(ctx, 0, sizeof(T));
    // The row is stored per instance, so ssh_des and ssh_des_corvex_ssh2 can share these functions
    // and still report their own names.
    ctx->ciph.vt = alg;
    return &ctx->ciph;
}
template <typename T> void des_generic_free(cipher_inst *c) {
    T *ctx = ctx_of<T>(c);
    // Wipes the subkeys and chaining state while the memory is still owned, which has to happen
    // before the release.
    smemclr(ctx, sizeof(T));
    safefree(ctx);
}
template <typename T> void des_generic_setiv(cipher_inst *c, const void *viv) {
    const uint8_t *iv = static_cast<const uint8_t *>(viv);
    // Reads 8 bytes and permutes them once, so the block loops can XOR the chaining value without
    // converting it.
    ctx_of<T>(c)->iv = load_block(iv);
}

// The choice is made at compile time. Any count other than 1 uses schedules 0 to 2, so NKEYS must
// be 1 or 3.
template <int NKEYS> inline des_iv cbc_enc_block(des_iv x, const des_key_schedule *s) {
    if constexpr (NKEYS == 1)
        return des_enc(x, s);
    else
        return des3_enc(x, s);
}
template <int NKEYS> inline des_iv cbc_dec_block(des_iv x, const des_key_schedule *s) {
    if constexpr (NKEYS == 1)
        return des_dec(x, s);
    else
        return des3_dec(x, s);
}

template <int NKEYS> void cbc_encrypt(cipher_inst *c, void *vblk, int32_t len) {
    auto *ctx = ctx_of<des_cbc_ctx<NKEYS>>(c);
    uint8_t *blk = static_cast<uint8_t *>(vblk);
    des_iv iv = ctx->iv;
    // Only whole blocks are processed: a len of 20 covers offsets 0 and 8 and leaves bytes 16 to
    // 19 unchanged. A len below 8 changes nothing, the chaining value included.
    for (int32_t i = 0; i + 8 <= len; i += 8) {
        iv = cbc_enc_block<NKEYS>(xor_iv(load_block(blk + i), iv), ctx->sched);
        store_block(blk + i, iv);
    }
    // Saving the last ciphertext block lets a message be split over several calls at block
    // boundaries with the same result.
    ctx->iv = iv;
}
template <int NKEYS> void cbc_decrypt(cipher_inst *c, void *vblk, int32_t len) {
    auto *ctx = ctx_of<des_cbc_ctx<NKEYS>>(c);
    uint8_t *blk = static_cast<uint8_t *>(vblk);
    des_iv iv = ctx->iv;
    for (int32_t i = 0; i + 8 <= len; i += 8) {
        // The ciphertext is copied out first because store_block overwrites it in place, and it is
        // still needed as the next chaining value.
        const des_iv ct = load_block(blk + i);
        store_block(blk + i, xor_iv(cbc_dec_block<NKEYS>(ct, ctx->sched), iv));
        iv = ct;
    }
    ctx->iv = iv;
}

// Single DES CBC.
using des_cbc_ctx1 = des_cbc_ctx<1>;
// These wrappers give the template instances the plain names that DES_ROW pastes together from a
// prefix.
cipher_inst *des_cbc_new(const cipher_desc *alg) { return des_generic_new<des_cbc_ctx1>(alg); }
void des_cbc_free(cipher_inst *c) { des_generic_free<des_cbc_ctx1>(c); }
void des_cbc_setiv(cipher_inst *c, const void *iv) { des_generic_setiv<des_cbc_ctx1>(c, iv); }
void des_cbc_setkey(cipher_inst *c, const void *key) {
    setup_keys(ctx_of<des_cbc_ctx1>(c)->sched, 1, key);
}
void des_cbc_encrypt(cipher_inst *c, void *blk, int32_t len) { cbc_encrypt<1>(c, blk, len); }
void des_cbc_decrypt(cipher_inst *c, void *blk, int32_t len) { cbc_decrypt<1>(c, blk, len); }

// Triple DES, one outer CBC chain.
using des3_cbc1_ctx = des_cbc_ctx<3>;
cipher_inst *des3_cbc1_new(const cipher_desc *alg) { return des_generic_new<des3_cbc1_ctx>(alg); }
void des3_cbc1_free(cipher_inst *c) { des_generic_free<des3_cbc1_ctx>(c); }
void des3_cbc1_setiv(cipher_inst *c, const void *iv) { des_generic_setiv<des3_cbc1_ctx>(c, iv); }
void des3_cbc1_setkey(cipher_inst *c, const void *key) {
    setup_keys(ctx_of<des3_cbc1_ctx>(c)->sched, 3, key);
}
void des3_cbc1_cbc_encrypt(cipher_inst *c, void *blk, int32_t len) { cbc_encrypt<3>(c, blk, len); }
void des3_cbc1_cbc_decrypt(cipher_inst *c, void *blk, int32_t len) { cbc_decrypt<3>(c, blk, len); }

// Triple DES SDCTR: a 64-bit big-endian counter, wrapping to zero.
cipher_inst *des3_sdctr_new(const cipher_desc *alg) { return des_generic_new<des3_sdctr_ctx>(alg); }
void des3_sdctr_free(cipher_inst *c) { des_generic_free<des3_sdctr_ctx>(c); }
void des3_sdctr_setiv(cipher_inst *c, const void *iv) {
    ctx_of<des3_sdctr_ctx>(c)->counter = get_be64(static_cast<const uint8_t *>(iv));
}
void des3_sdctr_setkey(cipher_inst *c, const void *key) {
    setup_keys(ctx_of<des3_sdctr_ctx>(c)->sched, 3, key);
}
// Serves both directions, since XOR with the same keystream undoes itself. The counter must then
// start from the same IV on both sides. A tail shorter than 8 bytes is left unchanged and does not
// advance the counter.
void des3_sdctr_encrypt_decrypt(cipher_inst *c, void *vblk, int32_t len) {
    auto *ctx = ctx_of<des3_sdctr_ctx>(c);
    uint8_t *blk = static_cast<uint8_t *>(vblk);
    uint8_t ks[8];
    for (int32_t i = 0; i + 8 <= len; i += 8) {
        // Passing the two counter halves straight to des_IP equals loading the counter as 8
        // big-endian bytes.
        store_block(ks, des3_enc(des_IP(uint32_t(ctx->counter >> 32), uint32_t(ctx->counter)),
                                 ctx->sched));
        for (int j = 0; j < 8; j++)
            blk[i + j] ^= ks[j];
        ctx->counter++;
    }
    // Whoever knows the keystream can recover the block it covered, so the last one is not left on
    // the stack.
    smemclr(ks, sizeof(ks));
}

// SSH-1 triple DES: three layered CBC chains (encrypt 1, decrypt 2,
// encrypt 3), each with its own chaining value.
cipher_inst *des3_cbc3_new(const cipher_desc *alg) { return des_generic_new<des3_cbc3_ctx>(alg); }
void des3_cbc3_free(cipher_inst *c) { des_generic_free<des3_cbc3_ctx>(c); }
void des3_cbc3_setiv(cipher_inst *c, const void *viv) {
    auto *ctx = ctx_of<des3_cbc3_ctx>(c);
    // All three chains start from the same 8 bytes.
    ctx->iv[0] = ctx->iv[1] = ctx->iv[2] = load_block(static_cast<const uint8_t *>(viv));
}
void des3_cbc3_setkey(cipher_inst *c, const void *key) {
    setup_keys(ctx_of<des3_cbc3_ctx>(c)->sched, 3, key);
}
// Each block passes through all three chains before the next one is read. The first two chaining
// values stay equal, because the first stage's ciphertext output is also the second stage's
// ciphertext input.
void des3_cbc3_cbc_encrypt(cipher_inst *c, void *vblk, int32_t len) {
    auto *ctx = ctx_of<des3_cbc3_ctx>(c);
    uint8_t *blk = static_cast<uint8_t *>(vblk);
    for (int32_t i = 0; i + 8 <= len; i += 8) {
        const des_iv x1 = des_enc(xor_iv(load_block(blk + i), ctx->iv[0]), &ctx->sched[0]);
        ctx->iv[0] = x1;
        const des_iv x2 = xor_iv(des_dec(x1, &ctx->sched[1]), ctx->iv[1]);
        // The second layer runs CBC in the decrypt direction, so it chains on its input x1 and not
        // on its output x2. The old value has to be used in the line above before it is replaced.
        ctx->iv[1] = x1;
        const des_iv x3 = des_enc(xor_iv(x2, ctx->iv[2]), &ctx->sched[2]);
        ctx->iv[2] = x3;
        store_block(blk + i, x3);
    }
}
// Peels the layers off from the last to the first: y1 recovers the encryptor's x2, and y2 recovers
// its x1.
void des3_cbc3_cbc_decrypt(cipher_inst *c, void *vblk, int32_t len) {
    auto *ctx = ctx_of<des3_cbc3_ctx>(c);
    uint8_t *blk = static_cast<uint8_t *>(vblk);
    for (int32_t i = 0; i + 8 <= len; i += 8) {
        const des_iv ct = load_block(blk + i);
        const des_iv y1 = xor_iv(des_dec(ct, &ctx->sched[2]), ctx->iv[2]);
        ctx->iv[2] = ct;
        // The middle layer was a decryption, so undoing it is a CBC encryption: XOR first, then
        // the cipher, with the output as the next chaining value.
        const des_iv y2 = des_enc(xor_iv(y1, ctx->iv[1]), &ctx->sched[1]);
        ctx->iv[1] = y2;
        store_block(blk + i, xor_iv(des_dec(y2, &ctx->sched[0]), ctx->iv[0]));
        ctx->iv[0] = y2;
    }
}

// Builds a new cipher for each call, so calls do not chain into one another. blk is changed in
// place, and only in whole 8-byte blocks.
void des_xdmauth(const void *vkey, void *blk, int len, bool encrypt) {
    const uint8_t *key7 = static_cast<const uint8_t *>(vkey);
    uint64_t bits = 0;
    for (int i = 0; i < 7; i++)
        bits = (bits << 8) | key7[i];
    uint8_t key[8];
    // Takes seven bits at a time from the top, at shifts 49, 42, down to 0, and puts them above an
    // empty parity bit. Seven key bytes of 0xFF become eight bytes of 0xFE.
    for (int i = 0; i < 8; i++)
        key[i] = uint8_t(((bits >> (49 - 7 * i)) & 0x7F) << 1);
    cipher_ptr c(ssh_cipher_new(&ssh_des));
    ssh_cipher_setkey(c.get(), key);
    smemclr(key, sizeof(key));
    const uint8_t zero_iv[8] = {};
    ssh_cipher_setiv(c.get(), zero_iv);
    if (encrypt)
        ssh_cipher_encrypt(c.get(), blk, len);
    else
        ssh_cipher_decrypt(c.get(), blk, len);
}

} // namespace

void des_key_setup(uint64_t key, des_key_schedule *sched) {
    // Splits the 56 selected key bits into two 28-bit halves that rotate separately. The rotations
    // accumulate, so the rounds have to be derived in order from 0.
    const uint64_t cd = bitsel(key, 64, PC1_table);
    uint32_t C = uint32_t(cd >> 28), D = uint32_t(cd & 0x0FFFFFFF);
    for (int i = 0; i < 16; i++) {
        const int n = key_shifts[i];
        // The halves sit in 32-bit words, so the mask drops the bits that the left shift pushes
        // past bit 27.
        C = ((C << n) | (C >> (28 - n))) & 0x0FFFFFFF;
        D = ((D << n) | (D >> (28 - n))) & 0x0FFFFFFF;
        const uint64_t k = bitsel(uint64_t(C) << 28 | D, 56, PC2_table);
        uint32_t even = 0, odd = 0;
        for (int g = 0; g < 4; g++) {
            // The 48 subkey bits are eight groups of six, the first at the top. For g = 1 the even
            // word takes the group at bit 30, meant for S3, and puts it at bit 18, where des_round
            // reads it.
            even |= uint32_t((k >> (42 - 12 * g)) & 63) << (26 - 8 * g);
            odd |= uint32_t((k >> (36 - 12 * g)) & 63) << (26 - 8 * g);
        }
        sched->k0246[i] = even;
        sched->k1357[i] = odd;
    }
}

void des_encrypt_xdmauth(const void *key, void *blk, int len) { des_xdmauth(key, blk, len, true); }
void des_decrypt_xdmauth(const void *key, void *blk, int len) { des_xdmauth(key, blk, len, false); }

// The prefix supplies the new, free, setiv and setkey functions; enc and dec are passed
// separately, so the counter mode can give one function for both. Key bits leave out parity while
// key bytes include it: 168 is 3 * 56 and 24 is 3 * 8.
#define DES_ROW(desc, name, bits, kbytes, flags, text, prefix, enc, dec)                           \
    const cipher_desc desc = plain_cipher_row(prefix##_new, prefix##_free, prefix##_setiv,        \
                                              prefix##_setkey, enc, dec, name, 8, bits, kbytes,   \
                                              flags, text);
DES_ROW(ssh_3des_ssh2, "3des-cbc", 168, 24, CIPHER_FLAG_CBC, "triple-DES CBC", des3_cbc1,
        des3_cbc1_cbc_encrypt, des3_cbc1_cbc_decrypt)
DES_ROW(ssh_3des_ssh2_ctr, "3des-ctr", 168, 24, 0, "triple-DES SDCTR", des3_sdctr,
        des3_sdctr_encrypt_decrypt, des3_sdctr_encrypt_decrypt)
DES_ROW(ssh_3des_ssh1, nullptr, 168, 24, CIPHER_FLAG_CBC, "triple-DES inner-CBC", des3_cbc3,
        des3_cbc3_cbc_encrypt, des3_cbc3_cbc_decrypt)
DES_ROW(ssh_des, "des-cbc", 56, 8, CIPHER_FLAG_CBC, "single-DES CBC", des_cbc, des_cbc_encrypt,
        des_cbc_decrypt)
DES_ROW(ssh_des_corvex_ssh2, "des-cbc@ssh.com", 56, 8, CIPHER_FLAG_CBC, "single-DES CBC", des_cbc,
        des_cbc_encrypt, des_cbc_decrypt)
#undef DES_ROW
