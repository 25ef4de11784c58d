// "ssh-dss": DSA as SSH uses it, with deterministic nonces.
#pragma once

#include "crypto/keyalg.h"
#include "crypto/mpint.h"

// The numbers free (and wipe) themselves.
struct dsa_key : keyobj {
    mpint_ptr p, q, g, y;
    mpint_ptr x; // private; null for a public key
};


// Domain parameters this implementation can work with: p and q odd,
// 1 < q of at most 160 bits, p of at most 8192 bits.
bool dsa_params_usable(const mpint *p, const mpint *q);
