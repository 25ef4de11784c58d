// The bit-sliced AES. SubBytes is a fixed Boolean circuit over the planes
// (the Boyar-Peralta circuit without its final NOTs); its inverse reuses the
// same circuit between two copies of the inverse affine map, since the
// S-box is the field inverse followed by that affine map.
#include "crypto/aes_sliced.h"

#include <cstring>
#include <iterator>

#include "crypto/aes.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

namespace {

// A 16-bit lane mask repeated into every lane of W.
template <typename W> constexpr W rep(uint16_t m) {
    return W(uint64_t(m) * (uint64_t(W(~W(0))) / 0xFFFF));
}

template <typename W> void sbox_circuit(W *p) {
    // U0 is the most significant bit of each byte.
    const W U0 = p[7], U1 = p[6], U2 = p[5], U3 = p[4];
    const W U4 = p[3], U5 = p[2], U6 = p[1], U7 = p[0];

    const W T1 = U0 ^ U3, T2 = U0 ^ U5, T3 = U0 ^ U6, T4 = U3 ^ U5;
    const W T5 = U4 ^ U6, T6 = T1 ^ T5, T7 = U1 ^ U2, T8 = U7 ^ T6;
    const W T9 = U7 ^ T7, T10 = T6 ^ T7, T11 = U1 ^ U5, T12 = U2 ^ U5;
    const W T13 = T3 ^ T4, T14 = T6 ^ T11, T15 = T5 ^ T11, T16 = T5 ^ T12;
    const W T17 = T9 ^ T16, T18 = U3 ^ U7, T19 = T7 ^ T18, T20 = T1 ^ T19;
    const W T21 = U6 ^ U7, T22 = T7 ^ T21, T23 = T2 ^ T22, T24 = T2 ^ T10;
    const W T25 = T20 ^ T17, T26 = T3 ^ T16, T27 = T1 ^ T12;

    const W M1 = T13 & T6, M2 = T23 & T8, M3 = T14 ^ M1, M4 = T19 & U7;
    const W M5 = M4 ^ M1, M6 = T3 & T16, M7 = T22 & T9, M8 = T26 ^ M6;
    const W M9 = T20 & T17, M10 = M9 ^ M6, M11 = T1 & T15, M12 = T4 & T27;
    const W M13 = M12 ^ M11, M14 = T2 & T10, M15 = M14 ^ M11, M16 = M3 ^ M2;
    const W M17 = M5 ^ T24, M18 = M8 ^ M7, M19 = M10 ^ M15, M20 = M16 ^ M13;
    const W M21 = M17 ^ M15, M22 = M18 ^ M13, M23 = M19 ^ T25, M24 = M22 ^ M23;
    const W M25 = M22 & M20, M26 = M21 ^ M25, M27 = M20 ^ M21, M28 = M23 ^ M25;
    const W M29 = M28 & M27, M30 = M26 & M24, M31 = M20 & M23, M32 = M27 & M31;
    const W M33 = M27 ^ M25, M34 = M21 & M22, M35 = M24 & M34, M36 = M24 ^ M25;
    const W M37 = M21 ^ M29, M38 = M32 ^ M33, M39 = M23 ^ M30, M40 = M35 ^ M36;
    const W M41 = M38 ^ M40, M42 = M37 ^ M39, M43 = M37 ^ M38, M44 = M39 ^ M40;
    const W M45 = M42 ^ M41, M46 = M44 & T6, M47 = M40 & T8, M48 = M39 & U7;
    const W M49 = M43 & T16, M50 = M38 & T9, M51 = M37 & T17, M52 = M42 & T15;
    const W M53 = M45 & T27, M54 = M41 & T10, M55 = M44 & T13, M56 = M40 & T23;
    const W M57 = M39 & T19, M58 = M43 & T3, M59 = M38 & T22, M60 = M37 & T20;
    const W M61 = M42 & T1, M62 = M45 & T4, M63 = M41 & T2;

    const W L0 = M61 ^ M62, L1 = M50 ^ M56, L2 = M46 ^ M48, L3 = M47 ^ M55;
    const W L4 = M54 ^ M58, L5 = M49 ^ M61, L6 = M62 ^ L5, L7 = M46 ^ L3;
    const W L8 = M51 ^ M59, L9 = M52 ^ M53, L10 = M53 ^ L4, L11 = M60 ^ L2;
    const W L12 = M48 ^ M51, L13 = M50 ^ L0, L14 = M52 ^ M61, L15 = M55 ^ L1;
    const W L16 = M56 ^ L0, L17 = M57 ^ L1, L18 = M58 ^ L8, L19 = M63 ^ L4;
    const W L20 = L0 ^ L1, L21 = L1 ^ L7, L22 = L3 ^ L12, L23 = L18 ^ L2;
    const W L24 = L15 ^ L9, L25 = L6 ^ L10, L26 = L7 ^ L9, L27 = L8 ^ L10;
    const W L28 = L11 ^ L14, L29 = L11 ^ L17;

    p[7] = L6 ^ L24;
    p[6] = L16 ^ L26;
    p[5] = L19 ^ L28;
    p[4] = L6 ^ L21;
    p[3] = L20 ^ L22;
    p[2] = L25 ^ L29;
    p[1] = L13 ^ L27;
    p[0] = L6 ^ L23;
}

// The linear part of the inverse affine map: bit i of the output is bits
// i+2, i+5 and i+7 of the input.
template <typename W> void inv_affine_linear(W *p) {
    W q[8];
    for (int i = 0; i < 8; i++)
        q[i] = W(p[(i + 2) & 7] ^ p[(i + 5) & 7] ^ p[(i + 7) & 7]);
    for (int i = 0; i < 8; i++)
        p[i] = q[i];
}

// The inverse S-box of a state that still carries the folded 0x63 (see
// the key schedule): inverse affine (without its constant), field inverse,
// where the field inverse is the forward circuit followed by the inverse
// affine map.
template <typename W> void inv_sbox_circuit(W *p) {
    inv_affine_linear(p);
    sbox_circuit(p);
    inv_affine_linear(p);
}

template <typename W> void shift_rows(W *p) {
    for (int k = 0; k < 8; k++) {
        const W x = p[k];
        p[k] = W((x & rep<W>(0x1111)) | ((x >> 4) & rep<W>(0x0222)) | ((x << 12) & rep<W>(0x2000)) |
                 ((x >> 8) & rep<W>(0x0044)) | ((x << 8) & rep<W>(0x4400)) |
                 ((x >> 12) & rep<W>(0x0008)) | ((x << 4) & rep<W>(0x8880)));
    }
}

template <typename W> void inv_shift_rows(W *p) {
    for (int k = 0; k < 8; k++) {
        const W x = p[k];
        p[k] = W((x & rep<W>(0x1111)) | ((x << 4) & rep<W>(0x2220)) | ((x >> 12) & rep<W>(0x0002)) |
                 ((x >> 8) & rep<W>(0x0044)) | ((x << 8) & rep<W>(0x4400)) |
                 ((x >> 4) & rep<W>(0x0888)) | ((x << 12) & rep<W>(0x8000)));
    }
}

// Within each column (four adjacent bits of a plane), row r takes row r+1
// or row r+2.
template <typename W> W rows_up1(W x) {
    return W(((x >> 1) & rep<W>(0x7777)) | ((x << 3) & rep<W>(0x8888)));
}
template <typename W> W rows_up2(W x) {
    return W(((x >> 2) & rep<W>(0x3333)) | ((x << 2) & rep<W>(0xCCCC)));
}

// Multiplication by x modulo x^8 + x^4 + x^3 + x + 1.
template <typename W> void xtime(W *p) {
    const W hi = p[7];
    p[7] = p[6];
    p[6] = p[5];
    p[5] = p[4];
    p[4] = W(p[3] ^ hi);
    p[3] = W(p[2] ^ hi);
    p[2] = p[1];
    p[1] = W(p[0] ^ hi);
    p[0] = hi;
}

// b_r = 2(a_r + a_{r+1}) + a_{r+1} + a_{r+2} + a_{r+3}.
template <typename W> void mix_columns(W *p) {
    W up1[8], s[8];
    for (int k = 0; k < 8; k++) {
        up1[k] = rows_up1(p[k]);
        s[k] = W(p[k] ^ up1[k]);
    }
    W t[8];
    for (int k = 0; k < 8; k++)
        t[k] = s[k];
    xtime(t);
    for (int k = 0; k < 8; k++)
        p[k] = W(t[k] ^ up1[k] ^ rows_up2(s[k]));
}

// InvMixColumns = MixColumns after adding 4(a_r + a_{r+2}) to every row.
template <typename W> void inv_mix_columns(W *p) {
    W t[8];
    for (int k = 0; k < 8; k++)
        t[k] = W(p[k] ^ rows_up2(p[k]));
    xtime(t);
    xtime(t);
    for (int k = 0; k < 8; k++)
        p[k] = W(p[k] ^ t[k]);
    mix_columns(p);
}

template <typename W> void add_round_key(W *p, const W *rk) {
    for (int k = 0; k < 8; k++)
        p[k] = W(p[k] ^ rk[k]);
}

template <typename W> void encrypt_planes(W *p, const W (*rk)[8], int rounds) {
    add_round_key(p, rk[0]);
    for (int r = 1; r < rounds; r++) {
        sbox_circuit(p);
        shift_rows(p);
        mix_columns(p);
        add_round_key(p, rk[r]);
    }
    sbox_circuit(p);
    shift_rows(p);
    add_round_key(p, rk[rounds]);
}

template <typename W> void decrypt_planes(W *p, const W (*rk)[8], int rounds) {
    add_round_key(p, rk[rounds]);
    inv_shift_rows(p);
    inv_sbox_circuit(p);
    for (int r = rounds - 1; r >= 1; r--) {
        add_round_key(p, rk[r]);
        inv_mix_columns(p);
        inv_shift_rows(p);
        inv_sbox_circuit(p);
    }
    add_round_key(p, rk[0]);
}

inline uint64_t load_le64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}
inline void store_le64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// Transposes the 8x8 bit matrix held in a word (bit 8r+c <-> bit 8c+r).
inline uint64_t transpose_bits8x8(uint64_t x) {
    uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x ^= t ^ (t << 28);
    return x;
}

inline void swapmove(uint64_t &a, uint64_t &b, int shift, uint64_t mask) {
    const uint64_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// Transposes the 8x8 byte matrix held in eight words (byte k of word g <->
// byte g of word k).
inline void transpose_bytes8x8(uint64_t *w) {
    for (int g = 0; g < 4; g++)
        swapmove(w[g], w[g + 4], 32, 0x00000000FFFFFFFFULL);
    for (int g : {0, 1, 4, 5})
        swapmove(w[g], w[g + 2], 16, 0x0000FFFF0000FFFFULL);
    for (int g = 0; g < 8; g += 2)
        swapmove(w[g], w[g + 1], 8, 0x00FF00FF00FF00FFULL);
}

// 64 bytes (four blocks) to parallel planes: bit n of plane k is bit k of
// byte n, so block j sits in lane j. The inverse is the same two
// transpositions in the other order.
void to_planes_parallel(uint64_t *p, const uint8_t *in) {
    for (int g = 0; g < 8; g++)
        p[g] = transpose_bits8x8(load_le64(in + 8 * g));
    transpose_bytes8x8(p);
}
void from_planes_parallel(uint8_t *out, uint64_t *p) {
    transpose_bytes8x8(p);
    for (int g = 0; g < 8; g++)
        store_le64(out + 8 * g, transpose_bits8x8(p[g]));
}

void to_planes_serial(uint16_t *p, const uint8_t *in) {
    const uint64_t w0 = transpose_bits8x8(load_le64(in));
    const uint64_t w1 = transpose_bits8x8(load_le64(in + 8));
    for (int k = 0; k < 8; k++)
        p[k] = uint16_t(((w0 >> (8 * k)) & 0xFF) | (((w1 >> (8 * k)) & 0xFF) << 8));
}
void from_planes_serial(uint8_t *out, const uint16_t *p) {
    uint64_t w0 = 0, w1 = 0;
    for (int k = 0; k < 8; k++) {
        w0 |= uint64_t(p[k] & 0xFF) << (8 * k);
        w1 |= uint64_t(p[k] >> 8) << (8 * k);
    }
    store_le64(out, transpose_bits8x8(w0));
    store_le64(out + 8, transpose_bits8x8(w1));
}

// SubWord for the key schedule, through the same circuit as the cipher
// (with the constant added back).
void sub_word(uint8_t w[4]) {
    uint8_t blk[16] = {w[0], w[1], w[2], w[3]};
    uint16_t p[8];
    to_planes_serial(p, blk);
    sbox_circuit(p);
    for (int k : {0, 1, 5, 6})
        p[k] = uint16_t(~p[k]);
    from_planes_serial(blk, p);
    memcpy(w, blk, 4);
    smemclr(blk, sizeof(blk));
    smemclr(p, sizeof(p));
}

} // namespace

const uint8_t aes_key_setup_round_constants[10] = {0x01, 0x02, 0x04, 0x08, 0x10,
                                                   0x20, 0x40, 0x80, 0x1B, 0x36};

void aes_sliced_key_setup(aes_sliced_schedule *sk, const void *vkey, int key_bits) {
    const int nk = key_bits / 32;
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    sk->rounds = rounds;
    memset(sk->keys_serial, 0, sizeof(sk->keys_serial));

    uint8_t w[60][4];
    uint8_t temp[4];
    memcpy(w, vkey, size_t(4 * nk));
    size_t rconpos = 0;
    for (int i = nk; i < total; i++) {
        memcpy(temp, w[i - 1], 4);
        if (i % nk == 0) {
            const uint8_t t0 = temp[0];
            temp[0] = temp[1];
            temp[1] = temp[2];
            temp[2] = temp[3];
            temp[3] = t0;
            sub_word(temp);
            vn_assert_msg(rconpos < std::size(aes_key_setup_round_constants),
                          "rconpos < lenof(aes_key_setup_round_constants)");
            temp[0] ^= aes_key_setup_round_constants[rconpos++];
        } else if (nk > 6 && i % nk == 4) {
            sub_word(temp);
        }
        for (int b = 0; b < 4; b++)
            w[i][b] = w[i - nk][b] ^ temp[b];
    }

    for (int r = 0; r <= rounds; r++)
        to_planes_serial(sk->keys_serial[r], w[4 * r]);
    for (int r = 1; r <= rounds; r++)
        for (int k : {0, 1, 5, 6})
            sk->keys_serial[r][k] = uint16_t(~sk->keys_serial[r][k]);
    for (int r = 0; r < 15; r++)
        for (int k = 0; k < 8; k++)
            sk->keys_parallel[r][k] = rep<uint64_t>(sk->keys_serial[r][k]);

    smemclr(w, sizeof(w));
    smemclr(temp, sizeof(temp));
}

namespace {

// Transposes in, runs the planes through the cipher, transposes back.
template <typename W, size_t Bytes>
void run_sliced(uint8_t *blk, const W (*rk)[8], int rounds, bool decrypt) {
    W p[8];
    if constexpr (Bytes == 16)
        to_planes_serial(p, blk);
    else
        to_planes_parallel(p, blk);
    if (decrypt)
        decrypt_planes(p, rk, rounds);
    else
        encrypt_planes(p, rk, rounds);
    if constexpr (Bytes == 16)
        from_planes_serial(blk, p);
    else
        from_planes_parallel(blk, p);
    smemclr(p, sizeof(p));
}

} // namespace

void aes_sliced_e_serial(uint8_t blk[16], const aes_sliced_schedule *sk) {
    run_sliced<uint16_t, 16>(blk, sk->keys_serial, sk->rounds, false);
}

void aes_sliced_e_parallel(uint8_t blk[64], const aes_sliced_schedule *sk) {
    run_sliced<uint64_t, 64>(blk, sk->keys_parallel, sk->rounds, false);
}

void aes_sliced_d_parallel(uint8_t blk[64], const aes_sliced_schedule *sk) {
    run_sliced<uint64_t, 64>(blk, sk->keys_parallel, sk->rounds, true);
}
