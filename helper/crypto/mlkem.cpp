// ML-KEM: key generation, encapsulation and decapsulation over 16-bit
// coefficients kept fully reduced into 0 .. q-1. Every choice that depends on
// a secret is made with masks; the only data-dependent loop is the rejection
// sampling of the public matrix.
#include "crypto/mlkem.h"

#include <cstring>
#include <initializer_list>
#include <memory>

#include "crypto/ct.h"
#include "crypto/hash.h"
#include "crypto/random_pool.h"
#include "crypto/sha3.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

// The fields are k, eta_1, eta_2, d_u and d_v. A ciphertext takes 32 * (d_u * k + d_v) bytes, so
// the k = 4 row gives 32 * (44 + 5) = 1568, which is MLKEM_MAX_C_LEN.
const mlkem_params mlkem_params_512 = {2, 3, 2, 10, 4};
const mlkem_params mlkem_params_768 = {3, 2, 2, 10, 4};
const mlkem_params mlkem_params_1024 = {4, 2, 2, 11, 5};

namespace {

constexpr unsigned MLKEM_N = 256;
constexpr uint32_t MLKEM_Q = 3329;
constexpr size_t POLY_BYTES = MLKEM_N * sizeof(uint16_t);
// The largest k of any parameter set: sizes the local ciphertext buffers.
constexpr size_t MLKEM_MAX_C_LEN = 1568;

// ---- Arithmetic modulo q --------------------------------------------------

// floor(2^48 / q): x * this >> 48 estimates x / q to within one for every
// x below 2^27, which covers every sum and product formed here.
constexpr uint64_t MLKEM_RECIPROCAL = 84552411147;
static_assert(MLKEM_RECIPROCAL == (uint64_t(1) << 48) / MLKEM_Q);

// The estimated quotient can be one too small, which the last two lines correct. For x = 3329 the
// estimate is 0 and r is 3329; 3328 - r wraps round, its top bit makes the mask all ones, and
// subtracting q gives 0.
inline uint16_t mlkem_reduce(uint32_t x) {
    uint32_t quot = uint32_t((uint64_t(x) * MLKEM_RECIPROCAL) >> 48);
    uint32_t r = x - quot * MLKEM_Q; // 0 .. 2q-1
    uint32_t too_big = 0 - ((3328 - r) >> 31);
    return uint16_t(r - (MLKEM_Q & too_big));
}

// floor(n / q) for n below 2^27, without a division instruction.
inline uint32_t mlkem_div_q(uint32_t n) {
    uint32_t quot = uint32_t((uint64_t(n) * MLKEM_RECIPROCAL) >> 48);
    uint32_t r = n - quot * MLKEM_Q;
    // The shifted bit is 1 when r is below q, so the XOR adds one just when the estimate fell
    // short. For n = 3329, quot is 0 and r - q is 0, giving 1.
    return quot + (1 ^ ((r - MLKEM_Q) >> 31));
}

inline uint16_t mlkem_add(uint16_t a, uint16_t b) { return mlkem_reduce(uint32_t(a) + b); }
// Adding q first keeps the difference from going below zero: 0 - 1 becomes 3328.
inline uint16_t mlkem_sub(uint16_t a, uint16_t b) { return mlkem_reduce(uint32_t(a) + MLKEM_Q - b); }
// The largest product is 3328 * 3328 = 11075584, well inside the range of mlkem_reduce.
inline uint16_t mlkem_mul(uint16_t a, uint16_t b) { return mlkem_reduce(uint32_t(a) * b); }

// Computes x * 2^d / q rounded to nearest, modulo 2^d. The mask handles values near q, which round
// up to 2^d and must wrap to 0. With d = 1, inputs 833 to 2496 give 1 and the others give 0: 2497
// yields (4994 + 1664) / 3329 = 2, masked to 0.
inline uint16_t mlkem_compress(uint16_t x, int d) {
    return uint16_t(mlkem_div_q((uint32_t(x) << d) + MLKEM_Q / 2) & ((1u << d) - 1));
}
// The approximate inverse of mlkem_compress, rounding y * q / 2^d to nearest. It needs d of at
// least 1, and the result stays below q when y is below 2^d. With d = 1, y = 1 gives (3329 + 1) >>
// 1 = 1665.
inline uint16_t mlkem_decompress(uint16_t y, int d) {
    return uint16_t((uint32_t(y) * MLKEM_Q + (1u << (d - 1))) >> d);
}

// ---- Constant tables: powers of zeta = 17 in bit-reversed order -------------

struct zeta_table {
    // The array is wrapped in a struct so that a constexpr function can return it.
    uint16_t v[128];
};
// Reverses the low seven bits: 1 becomes 64, 3 becomes 96, and 127 stays 127.
constexpr unsigned bitrev7(unsigned i) {
    unsigned r = 0;
    for (unsigned b = 0; b < 7; b++)
        r |= ((i >> b) & 1) << (6 - b);
    return r;
}
// A plain multiplication loop is enough, because the tables are constexpr and so are built at
// compile time.
constexpr uint16_t zeta_power(unsigned e) {
    uint32_t r = 1;
    for (unsigned i = 0; i < e; i++)
        r = r * 17 % MLKEM_Q;
    return uint16_t(r);
}
// The even table serves the butterflies, the odd one the products of residue pairs. Odd entry 1 is
// 17^(2 * 64 + 1) = 17^129, and since 17^128 is -1 modulo q, that is -17, or 3312.
constexpr zeta_table make_zeta_table(bool odd) {
    zeta_table t{};
    for (unsigned i = 0; i < 128; i++)
        t.v[i] = zeta_power(odd ? 2 * bitrev7(i) + 1 : bitrev7(i));
    return t;
}
constexpr zeta_table powers_reversed_order = make_zeta_table(false);
constexpr zeta_table powers_odd_reversed_order = make_zeta_table(true);
static_assert(powers_reversed_order.v[1] == 1729 && powers_reversed_order.v[127] == 2154);
static_assert(powers_odd_reversed_order.v[0] == 17 && powers_odd_reversed_order.v[1] == 3312);

// ---- Polynomials and matrices -----------------------------------------------

void poly_ntt(uint16_t *f) {
    // Entry 0 is the trivial power 1 and is skipped. The layers use 1, 2, 4 up to 64 zetas, so i
    // walks through 1 to 127. The transform stops at len = 2, leaving 128 pairs, because q has
    // 256th roots of unity but no 512th ones.
    unsigned i = 1;
    for (unsigned len = 128; len >= 2; len /= 2) {
        for (unsigned start = 0; start < MLKEM_N; start += 2 * len) {
            uint16_t zeta = powers_reversed_order.v[i++];
            for (unsigned j = start; j < start + len; j++) {
                // Both outputs need the old f[j], so it is overwritten last.
                uint16_t t = mlkem_mul(zeta, f[j + len]);
                f[j + len] = mlkem_sub(f[j], t);
                f[j] = mlkem_add(f[j], t);
            }
        }
    }
}

void poly_inverse_ntt(uint16_t *f) {
    // Undoes the layers of poly_ntt in reverse order, taking the zetas backwards from 127 to 1.
    unsigned i = 127;
    for (unsigned len = 2; len <= 128; len *= 2) {
        for (unsigned start = 0; start < MLKEM_N; start += 2 * len) {
            uint16_t zeta = powers_reversed_order.v[i--];
            for (unsigned j = start; j < start + len; j++) {
                uint16_t t = f[j];
                f[j] = mlkem_add(t, f[j + len]);
                // The difference is taken as high minus low, the reverse of the usual order. That
                // sign change lets the forward table stand in for a table of inverse powers.
                f[j + len] = mlkem_mul(zeta, mlkem_sub(f[j + len], t));
            }
        }
    }
    // Each of the seven layers doubled the values, a factor of 128 in all. 3303 cancels it: 128 *
    // 3303 = 422784 = 127 * 3329 + 1.
    for (unsigned j = 0; j < MLKEM_N; j++)
        f[j] = mlkem_mul(f[j], 3303); // 128^-1 mod q
}

// out += a * b, all three in NTT form (pairs of degree-1 residues).
void poly_mul_accumulate(uint16_t *out, const uint16_t *a, const uint16_t *b) {
    for (unsigned i = 0; i < 128; i++) {
        // Each pair is a polynomial a0 + a1 X, multiplied modulo X^2 minus the odd power of zeta
        // for that pair.
        uint32_t a0 = a[2 * i], a1 = a[2 * i + 1], b0 = b[2 * i], b1 = b[2 * i + 1];
        // a1 * b1 is reduced before it meets the zeta, since a product of three coefficients would
        // overflow 32 bits. The sums below then hold two products, at most 22151168, which is
        // under 2^27.
        uint32_t hi = mlkem_reduce(a1 * b1);
        uint16_t c0 = mlkem_reduce(a0 * b0 + hi * powers_odd_reversed_order.v[i]);
        uint16_t c1 = mlkem_reduce(a0 * b1 + a1 * b0);
        out[2 * i] = mlkem_add(out[2 * i], c0);
        out[2 * i + 1] = mlkem_add(out[2 * i + 1], c1);
    }
}

// A view that owns nothing: data points into a mlkem_matrix_storage, which has to outlive it.
// Copying the struct aliases the same coefficients.
struct mlkem_matrix {
    unsigned nrows = 0, ncols = 0;
    uint16_t *data = nullptr;

    // Polynomials are stored row by row. In a 2 by 2 matrix, entry (1, 0) starts at coefficient
    // 256 * 2 = 512.
    uint16_t *poly(unsigned r, unsigned c) const { return data + MLKEM_N * (r * ncols + c); }
    unsigned npolys() const { return nrows * ncols; }
};

struct mlkem_matrix_entry {
    mlkem_matrix *m;
    unsigned rows, cols;
};

// All the matrices of one operation live in one block, wiped when the
// operation ends however it ends.
class mlkem_matrix_storage {
  public:
    explicit mlkem_matrix_storage(std::initializer_list<mlkem_matrix_entry> entries) {
        // The sizes are added up first so that the block is allocated once; growing it later would
        // invalidate pointers already handed out.
        size_t npolys = 0;
        for (const mlkem_matrix_entry &e : entries)
            npolys += size_t(e.rows) * e.cols;
        block_.resize(npolys * MLKEM_N);
        uint16_t *p = block_.data();
        for (const mlkem_matrix_entry &e : entries) {
            e.m->nrows = e.rows;
            e.m->ncols = e.cols;
            e.m->data = p;
            p += size_t(e.rows) * e.cols * MLKEM_N;
        }
    }
    // Copying is barred because the matrices point into this object's block.
    mlkem_matrix_storage(const mlkem_matrix_storage &) = delete;
    mlkem_matrix_storage &operator=(const mlkem_matrix_storage &) = delete;

  private:
    secure_vector<uint16_t> block_;
};

// SampleNTT of every entry: A[i][j] from the XOF over rho, j, i.
void mlkem_matrix_from_seed(const mlkem_matrix *m, const unsigned char *rho) {
    unsigned char seed[34];
    memcpy(seed, rho, 32);
    for (unsigned i = 0; i < m->nrows; i++) {
        for (unsigned j = 0; j < m->ncols; j++) {
            // The column goes before the row. Swapping them would produce the transposed matrix
            // and keys that don't interoperate.
            seed[32] = uint8_t(j);
            seed[33] = uint8_t(i);
            shake_xof_ptr xof(shake128_xof_from_input(seed, sizeof(seed)));
            uint16_t *f = m->poly(i, j);
            unsigned char buf[168]; // one SHAKE128 block, a whole number of triples
            // Starting at the end of the buffer forces a read on the first pass. A block holds 56
            // triples, or 112 candidates, so a polynomial takes at least three blocks.
            size_t pos = sizeof(buf);
            unsigned n = 0;
            while (n < MLKEM_N) {
                if (pos == sizeof(buf)) {
                    shake_xof_read(xof.get(), buf, sizeof(buf));
                    pos = 0;
                }
                // Three bytes make two 12-bit candidates, low bits first: 0x12, 0x34, 0x56 give d1
                // = 0x412 and d2 = 0x563.
                unsigned d1 = buf[pos] | ((buf[pos + 1] & 0x0F) << 8);
                unsigned d2 = (buf[pos + 1] >> 4) | (buf[pos + 2] << 4);
                pos += 3;
                // Candidates from 3329 to 4095 are dropped, not reduced, because reducing them
                // would make small values more likely.
                if (d1 < MLKEM_Q)
                    f[n++] = uint16_t(d1);
                // n is tested again because d1 may just have filled the last place.
                if (d2 < MLKEM_Q && n < MLKEM_N)
                    f[n++] = uint16_t(d2);
            }
        }
    }
}

// SamplePolyCBD of every entry, polynomial number n using nonce first + n.
void mlkem_matrix_poly_cbd(const mlkem_matrix *m, int eta, const unsigned char *seed32,
                           unsigned first_nonce) {
    unsigned char seed[33];
    // Sized for eta = 3, the largest in the parameter rows; 64 * eta bytes supply 2 * eta bits for
    // each of 256 coefficients.
    unsigned char buf[64 * 3];
    memcpy(seed, seed32, 32);
    size_t len = 64 * size_t(eta);
    for (unsigned n = 0; n < m->npolys(); n++) {
        seed[32] = uint8_t(first_nonce + n);
        shake_xof_read(shake_xof_ptr(shake256_xof_from_input(seed, sizeof(seed))).get(), buf, len);
        uint16_t *f = m->data + MLKEM_N * n;
        for (unsigned i = 0; i < MLKEM_N; i++) {
            unsigned x = 0, y = 0;
            for (int j = 0; j < eta; j++) {
                // Each coefficient takes eta bits for x and the next eta for y. With eta = 2 and i
                // = 1, x counts bits 4 and 5, and y counts bits 6 and 7.
                unsigned bx = 2 * i * eta + j, by = bx + eta;
                x += (buf[bx >> 3] >> (bx & 7)) & 1;
                y += (buf[by >> 3] >> (by & 7)) & 1;
            }
            // x - y lies between -eta and eta; adding q keeps it unsigned, so 0 - 2 becomes 3327.
            f[i] = mlkem_reduce(x + MLKEM_Q - y);
        }
    }
    // These bytes determine the secret vector or the noise, so they don't stay on the stack.
    smemclr(buf, sizeof(buf));
    smemclr(seed, sizeof(seed));
}

void mlkem_matrix_ntt(const mlkem_matrix *m) {
    for (unsigned n = 0; n < m->npolys(); n++)
        poly_ntt(m->data + MLKEM_N * n);
}

void mlkem_matrix_inverse_ntt(const mlkem_matrix *m) {
    for (unsigned n = 0; n < m->npolys(); n++)
        poly_inverse_ntt(m->data + MLKEM_N * n);
}

// out = left * right in NTT form, with left transposed when asked.
void mlkem_matrix_mul(const mlkem_matrix *out, const mlkem_matrix *left,
                      const mlkem_matrix *right, bool transpose) {
    // Transposing only swaps the dimensions and the index order below; no coefficients move.
    unsigned left_nrows = transpose ? left->ncols : left->nrows;
    unsigned left_ncols = transpose ? left->nrows : left->ncols;
    vn_assert(out->nrows == left_nrows);
    vn_assert(left_ncols == right->nrows);
    vn_assert(right->ncols == out->ncols);
    // The products are accumulated, so out must start at zero. For the same reason out must not
    // share storage with left or right.
    memset(out->data, 0, out->npolys() * POLY_BYTES);
    for (unsigned i = 0; i < out->nrows; i++)
        for (unsigned j = 0; j < out->ncols; j++)
            for (unsigned t = 0; t < left_ncols; t++)
                poly_mul_accumulate(out->poly(i, j),
                                    transpose ? left->poly(t, i) : left->poly(i, t),
                                    right->poly(t, j));
}

// out = left + right, or left - right; out may be either operand.
void mlkem_matrix_combine(const mlkem_matrix *out, const mlkem_matrix *left,
                          const mlkem_matrix *right, bool subtract) {
    vn_assert(out->nrows == left->nrows);
    vn_assert(out->ncols == left->ncols);
    vn_assert(out->nrows == right->nrows);
    vn_assert(out->ncols == right->ncols);
    // The sum is taken coefficient by coefficient, which is valid in NTT form or in ordinary form,
    // provided both operands are in the same one.
    size_t n = size_t(out->npolys()) * MLKEM_N;
    for (size_t i = 0; i < n; i++)
        out->data[i] = subtract ? mlkem_sub(left->data[i], right->data[i])
                                : mlkem_add(left->data[i], right->data[i]);
}
void mlkem_matrix_add(const mlkem_matrix *out, const mlkem_matrix *l, const mlkem_matrix *r) {
    mlkem_matrix_combine(out, l, r, false);
}
void mlkem_matrix_sub(const mlkem_matrix *out, const mlkem_matrix *l, const mlkem_matrix *r) {
    mlkem_matrix_combine(out, l, r, true);
}

// ---- ByteEncode / ByteDecode --------------------------------------------------

// Packs count values of d bits each, least significant bit first, into
// count * d / 8 bytes.
void mlkem_byte_encode(unsigned char *out, const uint16_t *in, size_t count, int d) {
    // Each value must be below 2^d, or its high bits would spill into the next one. The
    // accumulator never holds more than 7 + 12 = 19 bits. With d = 4, the values 3 and 10 pack
    // into the byte 0xA3.
    uint32_t acc = 0;
    int nbits = 0;
    for (size_t i = 0; i < count; i++) {
        acc |= uint32_t(in[i]) << nbits;
        nbits += d;
        while (nbits >= 8) {
            *out++ = uint8_t(acc);
            acc >>= 8;
            nbits -= 8;
        }
    }
}

void mlkem_byte_decode(uint16_t *out, const unsigned char *in, size_t count, int d) {
    // Reads count * d / 8 bytes with no length of its own, so callers check the input size first.
    // With d = 12 a result can be as large as 4095, so callers must still check or reduce it.
    uint32_t acc = 0;
    int nbits = 0;
    for (size_t i = 0; i < count; i++) {
        while (nbits < d) {
            acc |= uint32_t(*in++) << nbits;
            nbits += 8;
        }
        out[i] = uint16_t(acc & ((1u << d) - 1));
        acc >>= d;
        nbits -= d;
    }
}

// Compresses every coefficient of m to d bits and appends the packing.
void mlkem_put_compressed(BinarySink *bs, const mlkem_matrix *m, int d) {
    uint16_t tmp[MLKEM_N];
    unsigned char bytes[32 * 12];
    for (unsigned n = 0; n < m->npolys(); n++) {
        const uint16_t *f = m->data + MLKEM_N * n;
        // At 12 bits the coefficients are stored exactly, since they are all below 4096; smaller
        // widths lose precision.
        for (unsigned i = 0; i < MLKEM_N; i++)
            tmp[i] = d == 12 ? f[i] : mlkem_compress(f[i], d);
        mlkem_byte_encode(bytes, tmp, MLKEM_N, d);
        put_data(bs, bytes, 32 * size_t(d));
    }
    // Key generation passes the secret vector through these buffers.
    smemclr(tmp, sizeof(tmp));
    smemclr(bytes, sizeof(bytes));
}

// Reads m's coefficients from d-bit packings and decompresses them (12-bit
// values are reduced instead); returns the bytes consumed.
size_t mlkem_get_compressed(const mlkem_matrix *m, const unsigned char *in, int d) {
    for (unsigned n = 0; n < m->npolys(); n++) {
        uint16_t *f = m->data + MLKEM_N * n;
        mlkem_byte_decode(f, in + 32 * size_t(d) * n, MLKEM_N, d);
        // A 12-bit field can hold a value above q - 1: 4095 is brought down to 766.
        for (unsigned i = 0; i < MLKEM_N; i++)
            f[i] = d == 12 ? mlkem_reduce(f[i]) : mlkem_decompress(f[i], d);
    }
    return 32 * size_t(d) * m->npolys();
}

// ---- K-PKE encryption ----------------------------------------------------------

// Writes the ciphertext of the 32-byte message m under (t, rho) with
// randomness r.
void mlkem_kpke_encrypt(BinarySink *c, const mlkem_params *params, const mlkem_matrix *t,
                        const unsigned char *rho, const unsigned char *m,
                        const unsigned char *r) {
    unsigned k = unsigned(params->k);
    mlkem_matrix a, y, e1, e2, u, v, mu;
    mlkem_matrix_storage storage({{&a, k, k}, {&y, k, 1}, {&e1, k, 1}, {&e2, 1, 1},
                                  {&u, k, 1}, {&v, 1, 1}, {&mu, 1, 1}});
    mlkem_matrix_from_seed(&a, rho);
    // All the noise comes from the one seed r, so the nonce ranges must not overlap. With k = 3, y
    // uses 0 to 2, e1 uses 3 to 5 and e2 uses 6.
    mlkem_matrix_poly_cbd(&y, params->eta_1, r, 0);
    mlkem_matrix_poly_cbd(&e1, params->eta_2, r, k);
    mlkem_matrix_poly_cbd(&e2, params->eta_2, r, 2 * k);
    // Only y needs transforming: a is sampled directly in NTT form and t arrives in it. The noise
    // e1 and e2 is added after the inverse transforms.
    mlkem_matrix_ntt(&y);

    // Computes u = A^T y + e1, the part of the ciphertext that lets the key holder cancel the mask
    // on the message.
    mlkem_matrix_mul(&u, &a, &y, true);
    mlkem_matrix_inverse_ntt(&u);
    mlkem_matrix_add(&u, &u, &e1);

    // Computes v = t^T y + e2 + mu, where the product with the public key hides the message.
    mlkem_matrix_mul(&v, t, &y, true);
    mlkem_matrix_inverse_ntt(&v);
    mlkem_matrix_add(&v, &v, &e2);
    for (unsigned i = 0; i < MLKEM_N; i++) {
        uint16_t bit = (m[i >> 3] >> (i & 7)) & 1;
        // The negated bit is a mask, so each message bit becomes 0 or 1665 with no branch on it.
        mu.data[i] = uint16_t((0 - bit) & 1665); // Decompress with 1 bit
    }
    mlkem_matrix_add(&v, &v, &mu);

    // u goes before v; decapsulation splits the ciphertext at the end of u.
    mlkem_put_compressed(c, &u, params->d_u);
    mlkem_put_compressed(c, &v, params->d_v);
}

// G: SHA3-512 of a || b, split into two 32-byte halves.
void mlkem_g(unsigned char out[64], const unsigned char *a, size_t alen, const unsigned char *b,
             size_t blen) {
    hash_ptr h = ssh_hash_make(&ssh_sha3_512);
    put_data(h.get(), a, alen);
    put_data(h.get(), b, blen);
    ssh_hash_digest(h.get(), out);
}

} // namespace

// ---- Key generation --------------------------------------------------------------

void mlkem_keygen_rho_sigma(BinarySink *ek, BinarySink *dk, const mlkem_params *params,
                            const unsigned char rho[32], const unsigned char sigma[32],
                            const unsigned char z[32]) {
    unsigned k = unsigned(params->k);
    mlkem_matrix a, s, e, t;
    mlkem_matrix_storage storage({{&a, k, k}, {&s, k, 1}, {&e, k, 1}, {&t, k, 1}});
    mlkem_matrix_from_seed(&a, rho);
    mlkem_matrix_poly_cbd(&s, params->eta_1, sigma, 0);
    // The nonces continue at k, so that e does not repeat the samples of s.
    mlkem_matrix_poly_cbd(&e, params->eta_1, sigma, k);
    mlkem_matrix_ntt(&s);
    // e is transformed as well because t = A s + e is formed and stored in NTT form.
    mlkem_matrix_ntt(&e);
    mlkem_matrix_mul(&t, &a, &s, false);
    mlkem_matrix_add(&t, &t, &e);

    // The encoded public key is collected here because it is hashed and also written to both
    // outputs.
    strbuf_ptr ekbuf = strbuf_make();
    mlkem_put_compressed(ekbuf.get(), &t, 12);
    put_data(ekbuf.get(), rho, 32);
    unsigned char ekhash[32];
    hash_simple(&ssh_sha3_256, ptrlen_from_strbuf(ekbuf.get()), ekhash);

    put_datapl(ek, ptrlen_from_strbuf(ekbuf.get()));
    // The private key is s, the public key, its hash, then z, and mlkem_decaps finds the parts by
    // offset. With k = 3 that is 1152 + 1184 + 32 + 32 = 2400 bytes.
    mlkem_put_compressed(dk, &s, 12);
    put_datapl(dk, ptrlen_from_strbuf(ekbuf.get()));
    put_data(dk, ekhash, 32);
    put_data(dk, z, 32);
}

void mlkem_keygen_internal(BinarySink *ek, BinarySink *dk, const mlkem_params *params,
                           const unsigned char d[32], const unsigned char z[32]) {
    unsigned char rho_sigma[64];
    // Hashing k along with d makes one seed give unrelated keys under different parameter sets.
    unsigned char kbyte = uint8_t(params->k);
    mlkem_g(rho_sigma, d, 32, &kbyte, 1);
    // The first half becomes rho, which is published in the key; the second is sigma, from which
    // the secrets are drawn.
    mlkem_keygen_rho_sigma(ek, dk, params, rho_sigma, rho_sigma + 32, z);
    smemclr(rho_sigma, sizeof(rho_sigma));
}

void mlkem_keygen(BinarySink *ek, BinarySink *dk, const mlkem_params *params) {
    unsigned char seeds[64];
    // One read supplies both d and z, 32 bytes each.
    random_read(seeds, sizeof(seeds));
    mlkem_keygen_internal(ek, dk, params, seeds, seeds + 32);
    smemclr(seeds, sizeof(seeds));
}

// ---- Encapsulation ---------------------------------------------------------------

bool mlkem_encaps_internal(BinarySink *c, BinarySink *k, const mlkem_params *params, ptrlen ek,
                           const unsigned char m[32]) {
    unsigned kk = unsigned(params->k);
    // The decoding below trusts this length. When the function returns false, nothing has been
    // written to c or k.
    if (ek.len != mlkem_ek_len(params))
        return false;
    const unsigned char *ekp = static_cast<const unsigned char *>(ek.ptr);

    mlkem_matrix t;
    mlkem_matrix_storage storage({{&t, kk, 1}});
    // The modulus check: every 12-bit value must already be reduced. The key
    // is public, so this may branch.
    bool in_range = true;
    for (unsigned n = 0; n < kk; n++) {
        uint16_t *f = t.data + MLKEM_N * n;
        // A polynomial of 256 values at 12 bits takes 384 bytes.
        mlkem_byte_decode(f, ekp + 384 * n, MLKEM_N, 12);
        for (unsigned i = 0; i < MLKEM_N; i++)
            in_range &= f[i] < MLKEM_Q;
    }
    if (!in_range)
        return false;

    unsigned char ekhash[32], kr[64];
    hash_simple(&ssh_sha3_256, ek, ekhash);
    // The shared key and the encryption randomness both follow from m and the hash of ek.
    // Encapsulation is therefore repeatable, which decapsulation relies on, and the shared key is
    // tied to this public key.
    mlkem_g(kr, m, 32, ekhash, 32);
    mlkem_kpke_encrypt(c, params, &t, ekp + 384 * kk, m, kr + 32);
    put_data(k, kr, 32);
    smemclr(kr, sizeof(kr));
    return true;
}

bool mlkem_encaps(BinarySink *c, BinarySink *k, const mlkem_params *params, ptrlen ek) {
    unsigned char m[32];
    random_read(m, sizeof(m));
    bool ok = mlkem_encaps_internal(c, k, params, ek, m);
    smemclr(m, sizeof(m));
    return ok;
}

// ---- Decapsulation ---------------------------------------------------------------

bool mlkem_decaps(BinarySink *k, const mlkem_params *params, ptrlen dk, ptrlen c) {
    unsigned kk = unsigned(params->k);
    if (dk.len != mlkem_dk_len(params) || c.len != mlkem_c_len(params))
        return false;
    const unsigned char *dkp = static_cast<const unsigned char *>(dk.ptr);
    const unsigned char *cp = static_cast<const unsigned char *>(c.ptr);
    ptrlen ek = make_ptrlen(dkp + 384 * kk, mlkem_ek_len(params));
    // Skips s (384 * k bytes) and the public key (384 * k + 32). With k = 3 the hash is at 2336
    // and z at 2368.
    const unsigned char *ekhash = dkp + 768 * kk + 32;
    const unsigned char *z = ekhash + 32;

    unsigned char hash[32];
    hash_simple(&ssh_sha3_256, ek, hash);
    if (!smemeq(hash, ekhash, 32))
        return false;

    unsigned char mprime[32];
    {
        // The inner scope ends the life of the storage, and so wipes s and w, before the
        // re-encryption starts.
        mlkem_matrix u, v, s, w;
        mlkem_matrix_storage storage({{&u, kk, 1}, {&v, 1, 1}, {&s, kk, 1}, {&w, 1, 1}});
        size_t used = mlkem_get_compressed(&u, cp, params->d_u);
        mlkem_get_compressed(&v, cp + used, params->d_v);
        mlkem_get_compressed(&s, dkp, 12);
        // s was stored in NTT form, so only u has to be transformed before the product.
        mlkem_matrix_ntt(&u);
        mlkem_matrix_mul(&w, &s, &u, true);
        mlkem_matrix_inverse_ntt(&w);
        // v - s^T u leaves 0 or 1665 for each message bit, plus small noise.
        mlkem_matrix_sub(&w, &v, &w);
        uint16_t bits[MLKEM_N];
        // Compressing to one bit rounds the noise away: values from 833 to 2496 read as 1.
        for (unsigned i = 0; i < MLKEM_N; i++)
            bits[i] = mlkem_compress(w.data[i], 1);
        mlkem_byte_encode(mprime, bits, MLKEM_N, 1);
        smemclr(bits, sizeof(bits));
    }

    unsigned char cprime[MLKEM_MAX_C_LEN], kprime[32], kbar[32];
    // The recovered message is encapsulated again. A properly made ciphertext comes out identical,
    // and kprime is then the sender's key.
    buffer_sink csink, ksink;
    buffer_sink_init(&csink, cprime, sizeof(cprime));
    buffer_sink_init(&ksink, kprime, sizeof(kprime));
    vn_assert_msg(mlkem_encaps_internal(&csink, &ksink, params, ek, mprime),
                  "We generated this dk ourselves, how can it be bad?");
    vn_assert(size_t(csink.out - reinterpret_cast<char *>(cprime)) == c.len);

    // The fallback key is computed for every ciphertext, not just bad ones, so the work done
    // doesn't depend on the outcome. It is fixed by z and c, so a repeated bad ciphertext gives
    // the same key.
    hash_ptr j = ssh_hash_make(&ssh_shake256_32bytes);
    put_data(j.get(), z, 32);
    put_datapl(j.get(), c);
    ssh_hash_digest(j.get(), kbar);

    // The comparison becomes a mask that picks kprime or kbar byte by byte, without a branch.
    uint64_t same = ct::mask_from_bit(smemeq(cp, cprime, c.len));
    unsigned char out[32];
    for (size_t i = 0; i < 32; i++)
        out[i] = uint8_t(ct::select(same, kprime[i], kbar[i]));
    put_data(k, out, 32);

    smemclr(mprime, sizeof(mprime));
    smemclr(cprime, sizeof(cprime));
    smemclr(kprime, sizeof(kprime));
    smemclr(kbar, sizeof(kbar));
    smemclr(out, sizeof(out));
    return true;
}

// ---- The kem_desc rows -------------------------------------------------------------

namespace {

// The decapsulation key behind the generic handle; its parameters are reached through the handle's
// descriptor.
struct mlkem_dk final : kem_dk {
    strbuf_ptr dk = strbuf_make_nm(); // the encoded decapsulation key (wiped)
    explicit mlkem_dk(const kem_desc *kem) : kem_dk(kem) {}
};

const mlkem_params *mlkem_params_of(const kem_desc *kem) {
    // The cast relies on the descriptor being one of the rows below, which store a mlkem_params
    // pointer.
    return static_cast<const mlkem_params *>(kem->params);
}

kem_dk *mlkem_vt_keygen(const kem_desc *kem, BinarySink *ek) {
    // The unique_ptr frees the object if key generation throws.
    auto obj = std::make_unique<mlkem_dk>(kem);
    mlkem_keygen(ek, obj->dk.get(), mlkem_params_of(kem));
    return obj.release(); // the vtable's free deletes it
}

bool mlkem_vt_encaps(const kem_desc *kem, BinarySink *c, BinarySink *k, ptrlen ek) {
    return mlkem_encaps(c, k, mlkem_params_of(kem), ek);
}

bool mlkem_vt_decaps(kem_dk *dk, BinarySink *k, ptrlen c) {
    // Valid for handles made by mlkem_vt_keygen, which creates this type.
    mlkem_dk *obj = static_cast<mlkem_dk *>(dk);
    return mlkem_decaps(k, mlkem_params_of(dk->vt), ptrlen_from_strbuf(obj->dk.get()), c);
}

void mlkem_vt_free_dk(kem_dk *dk) {
    // The cast makes delete run the destructor of mlkem_dk, which releases the key buffer.
    delete static_cast<mlkem_dk *>(dk);
}

} // namespace

// The lengths are computed from the parameter row, so they can't drift from it. For k = 3, the
// public key is 384 * 3 + 32 = 1184 bytes and the ciphertext 32 * (30 + 4) = 1088.
#define MLKEM_KEM_DESC(params, name)                                                    \
    {mlkem_vt_keygen, mlkem_vt_encaps, mlkem_vt_decaps, mlkem_vt_free_dk, &params, name, \
     mlkem_ek_len(&params), mlkem_c_len(&params)}

const kem_desc ssh_mlkem512 = MLKEM_KEM_DESC(mlkem_params_512, "ML-KEM-512");
const kem_desc ssh_mlkem768 = MLKEM_KEM_DESC(mlkem_params_768, "ML-KEM-768");
const kem_desc ssh_mlkem1024 = MLKEM_KEM_DESC(mlkem_params_1024, "ML-KEM-1024");
