// Ephemeral elliptic-curve Diffie-Hellman for SSH: X25519 and X448 on the
// Montgomery curves, ECDH on the NIST curves.
#pragma once

#include "crypto/kex.h"

struct ec_curve;

// The extra of every ECDH method: which curve.
struct ecdh_extra {
    ec_curve *(*curve)();
};

extern const ecdh_extra kex_extra_curve25519, kex_extra_curve448;
extern const ecdh_extra kex_extra_nistp256, kex_extra_nistp384, kex_extra_nistp521;

extern const ecdhkex_desc ssh_ecdhkex_m_alg; // Montgomery curves, x-only
extern const ecdhkex_desc ssh_ecdhkex_w_alg; // Weierstrass curves

sfree_ptr<char> ssh_ecdhkex_description(const kex_desc *kex);

// RFC 7748's X25519 / X448 function on a Montgomery curve: the scalar k and
// the coordinate u, each fieldBytes bytes, give fieldBytes bytes in out;
// false (out undefined) when the result is the all-zero value.
bool ecdh_montgomery_function(const ec_curve *curve, ptrlen k, ptrlen u, unsigned char *out);
