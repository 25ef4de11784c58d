// Hybrid post-quantum key exchange: one KEM and one elliptic-curve agreement
// behind the ordinary key-agreement interface, their two secrets hashed
// together. The transport runs these exactly like an ECDH method.
#pragma once

#include "crypto/kem.h"
#include "crypto/kex.h"

// The extra of every hybrid method.
struct hybrid_desc {
    const hash_desc *combining_hash;
    const kem_desc *pq_alg;
    const kex_desc *classical_alg; // its ecdh_vt provides the classical half
    // Turns the classical getkey output into the fixed-length string hashed.
    void (*reformat)(ptrlen input, BinarySink *output);
};

extern const hybrid_desc ssh_ntru_curve25519_hybrid;
extern const hybrid_desc ssh_mlkem768_curve25519_hybrid;
extern const hybrid_desc ssh_mlkem1024_p384_hybrid;
extern const hybrid_desc ssh_mlkem768_p256_hybrid;

// The new of every hybrid kex_desc picks the client or the server table.
extern const ecdhkex_desc hybrid_selector_vt;
extern const ecdhkex_desc hybrid_client_vt;
extern const ecdhkex_desc hybrid_server_vt;

sfree_ptr<char> hybrid_description(const kex_desc *kex);

// One SSH-2 mpint (always our own classical output) as exactly n bytes,
// big-endian, zero-filled on the left.
void reformat_mpint_be(ptrlen input, BinarySink *output, size_t n);
void reformat_mpint_be_32(ptrlen input, BinarySink *output);
void reformat_mpint_be_48(ptrlen input, BinarySink *output);
