// Streamlined NTRU Prime (sntrup761): ring arithmetic modulo x^p - x - 1,
// key generation, encryption and decryption, the byte encodings and the
// hashes the key exchange uses. Polynomials are arrays of p unsigned 16-bit
// coefficients: residues 0 .. q-1, or 0, 1, 2 for 0, +1, -1 when modulo 3
// or short (exactly w non-zero coefficients).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/kem.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"

constexpr unsigned NTRU_P = 761, NTRU_Q = 4591, NTRU_W = 286;
constexpr size_t NTRU_PUBKEY_LEN = 1158, NTRU_CIPHERTEXT_LEN = 1007, NTRU_PLAINTEXT_LEN = 191;
constexpr size_t NTRU_CONFIRMATION_LEN = 32;

// The polynomials are p coefficients each and wipe themselves when the pair
// goes (all but h are secret).
struct ntru_keypair {
    unsigned p, q, w;
    secure_vector<uint16_t> h;    // public key, modulo q
    secure_vector<uint16_t> f3;   // 3f modulo q
    secure_vector<uint16_t> ginv; // 1/g modulo 3
    secure_vector<uint16_t> rho;  // short polynomial standing in for a rejected plaintext
};

// ---- Ring arithmetic ----
void ntru_ring_multiply(uint16_t *out, const uint16_t *a, const uint16_t *b, unsigned p,
                        unsigned q);
// The inverse modulo q (a prime); false when there is none. Runs the same
// steps for every input of a given p.
bool ntru_ring_invert(uint16_t *out, const uint16_t *in, unsigned p, unsigned q);
// The centred value of each coefficient reduced modulo 3, as 0, 1, 2.
void ntru_mod3(uint16_t *out, const uint16_t *in, unsigned p, unsigned q);
// Each centred value rounded to the nearest multiple of 3, as a residue.
void ntru_round3(uint16_t *out, const uint16_t *in, unsigned p, unsigned q);
// Short value (0, 1, 2 for 0, +1, -1) as a residue modulo q.
inline uint16_t ntru_small_to_q(uint16_t t, unsigned q) {
    return uint16_t(t + (q - 3) * (t >> 1));
}

// ---- The scheme ----
void ntru_gen_short(uint16_t *out, unsigned p, unsigned w);
using ntru_keypair_ptr = std::unique_ptr<ntru_keypair>;
// Null when g has no inverse modulo 3 (ntru_keygen tries again).
ntru_keypair_ptr ntru_keygen_attempt(unsigned p, unsigned q, unsigned w);
ntru_keypair_ptr ntru_keygen(unsigned p, unsigned q, unsigned w);
// The key pair inside a decapsulation key made by ssh_ntru (for the
// constant-time check, which marks its secret parts).
struct kem_dk;
const ntru_keypair *ntru_dk_keypair(const kem_dk *dk);
unsigned ntru_keypair_p(const ntru_keypair *keypair);
const uint16_t *ntru_pubkey(const ntru_keypair *keypair);
void ntru_encrypt(uint16_t *ciphertext, const uint16_t *plaintext, const uint16_t *pubkey,
                  unsigned p, unsigned q);
// A result of the wrong weight becomes the fixed short polynomial w x (+1)
// followed by zeros.
void ntru_decrypt(uint16_t *plaintext, const uint16_t *ciphertext, const ntru_keypair *keypair);

// ---- Encodings ----
// The list of queue operations for given moduli (public data only).
struct ntru_encode_schedule {
    size_t nvals = 0, endpos = 0;
    std::vector<uint32_t> ops;
};
// The type shares its name with its constructor, so it is spelt with struct.
struct ntru_encode_schedule ntru_encode_schedule(const uint16_t *moduli, size_t n);
size_t ntru_encode_schedule_length(const struct ntru_encode_schedule *sched);
size_t ntru_encode_schedule_nvals(const struct ntru_encode_schedule *sched);
void ntru_encode(const struct ntru_encode_schedule *sched, const uint16_t *values, BinarySink *bs);
// bytes must hold exactly ntru_encode_schedule_length bytes.
void ntru_decode(const struct ntru_encode_schedule *sched, uint16_t *values, const unsigned char *bytes);

void ntru_bias(uint16_t *out, const uint16_t *in, unsigned bias, unsigned p, unsigned q);
void ntru_scale(uint16_t *out, const uint16_t *in, unsigned scale, unsigned p, unsigned q);

void ntru_encode_pubkey(const uint16_t *h, unsigned p, unsigned q, BinarySink *bs);
// Too few bytes: h all zero and the source's error set.
void ntru_decode_pubkey(uint16_t *h, unsigned p, unsigned q, BinarySource *src);
void ntru_encode_ciphertext(const uint16_t *c, unsigned p, unsigned q, BinarySink *bs);
// Returns the bytes consumed (empty with the source's error set when short).
ptrlen ntru_decode_ciphertext(uint16_t *c, const ntru_keypair *keypair, BinarySource *src);
void ntru_encode_plaintext(const uint16_t *r, unsigned p, BinarySink *bs);

// ---- Hashes ----
void ntru_confirmation_hash(unsigned char out[32], const uint16_t *r, const uint16_t *h,
                            unsigned p, unsigned q);
void ntru_session_hash(unsigned char out[32], unsigned ok, const uint16_t *r, unsigned p,
                       ptrlen ciphertext, ptrlen confirmation);
