// ML-KEM (FIPS 203) in its three parameter sets. The deterministic entry
// points take their seeds explicitly so that known answers can be checked;
// the plain ones draw them from the random pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/kem.h"
#include "runtime/marshal.h"

struct mlkem_params {
    int32_t k, eta_1, eta_2, d_u, d_v;
};

extern const mlkem_params mlkem_params_512, mlkem_params_768, mlkem_params_1024;

constexpr size_t mlkem_ek_len(const mlkem_params *p) { return 384 * size_t(p->k) + 32; }
constexpr size_t mlkem_dk_len(const mlkem_params *p) { return 768 * size_t(p->k) + 96; }
constexpr size_t mlkem_c_len(const mlkem_params *p) {
    return 32 * size_t(p->d_u * p->k + p->d_v);
}

void mlkem_keygen(BinarySink *ek, BinarySink *dk, const mlkem_params *params);
void mlkem_keygen_internal(BinarySink *ek, BinarySink *dk, const mlkem_params *params,
                           const unsigned char d[32], const unsigned char z[32]);
void mlkem_keygen_rho_sigma(BinarySink *ek, BinarySink *dk, const mlkem_params *params,
                            const unsigned char rho[32], const unsigned char sigma[32],
                            const unsigned char z[32]);

// False, with nothing appended, for a malformed encapsulation key.
bool mlkem_encaps(BinarySink *c, BinarySink *k, const mlkem_params *params, ptrlen ek);
bool mlkem_encaps_internal(BinarySink *c, BinarySink *k, const mlkem_params *params, ptrlen ek,
                           const unsigned char m[32]);

// False, with nothing appended, for a wrongly sized dk or ciphertext or a dk
// whose stored hash does not match its encapsulation key.
bool mlkem_decaps(BinarySink *k, const mlkem_params *params, ptrlen dk, ptrlen c);
