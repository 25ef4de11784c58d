// Finite-field Diffie-Hellman for SSH-2: the fixed groups, one exchange's
// state over a fixed or server-supplied group, and the checks on what the
// server sends.
#pragma once

#include "crypto/kex.h"
#include "crypto/mpint.h"
#include "runtime/memory.h"

// The numbers free (and wipe) themselves.
struct dh_context {
    mpint_ptr x; // private exponent; null until dh_create_e
    mpint_ptr e; // g^x mod p; null until dh_create_e
    mpint_ptr p;
    mpint_ptr q; // (p - 1) / 2
    mpint_ptr g;
};

// The extra of every Diffie-Hellman method.
struct dh_extra {
    bool gex;
    void (*construct)(dh_context *ctx); // sets p and g; null for group exchange
};

extern const dh_extra extra_group1, extra_group14, extra_group15, extra_group16,
    extra_group17, extra_group18, extra_gex;

void dh_group1_construct(dh_context *ctx);
void dh_group14_construct(dh_context *ctx);
void dh_group15_construct(dh_context *ctx);
void dh_group16_construct(dh_context *ctx);
void dh_group17_construct(dh_context *ctx);
void dh_group18_construct(dh_context *ctx);

// The largest group a server may hand us in group exchange: anything
// bigger only buys the server a way to stall us in the modular power.
constexpr unsigned DH_MAX_GEX_BITS = 8192;

bool dh_is_gex(const kex_desc *kex);
dh_context *dh_setup_group(const kex_desc *kex);
// Takes the group as given: run dh_check_gex_group on it first.
dh_context *dh_setup_gex(const mpint *p, const mpint *g);
// A server's group-exchange group, checked against what we asked for: p
// odd and of min_bits to min(max_bits, DH_MAX_GEX_BITS) bits, 1 < g < p - 1.
// Null when it is usable, else a constant message.
const char *dh_check_gex_group(const mpint *p, const mpint *g, unsigned min_bits,
                               unsigned max_bits);
unsigned dh_modulus_bit_size(const dh_context *ctx);
// Draws x and returns e; e stays owned by the context.
mpint *dh_create_e(dh_context *ctx);
// Null when 2 <= f <= p - 2, else a constant message.
const char *dh_validate_f(dh_context *ctx, const mpint *f);
// f^x mod p; the caller frees it.
mpint *dh_find_K(dh_context *ctx, const mpint *f);
void dh_cleanup(dh_context *ctx);

using dh_context_deleter = free_with<dh_cleanup>;
