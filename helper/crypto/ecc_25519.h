// The dedicated arithmetic behind Curve25519 and edwards25519: the curve
// records of those two curves are recognised when they are built, and
// their scalar multiplications, additions, normalisations and point
// decoding run on the 51-bit-limb field code instead of the general
// Montgomery-form mpints. Points keep their mpint coordinates (Montgomery
// form, as everywhere else), so nothing above the curve layer can tell.
// Internal to the crypto folder.
#pragma once

#include "crypto/ecc.h"
#include "crypto/fe25519.h"

namespace c25519 {

// Curve parameters as given to the curve constructors (not Montgomery form).
bool is_curve25519(const mpint *p, const mpint *a);
bool is_edwards25519(const mpint *p, const mpint *d, const mpint *a);

// A Montgomery-form coordinate (x·2^256 mod p, below p) to and from a field
// element holding x.
f25519::fe from_monty(const mpint *x);
void to_monty(mpint *dest, const f25519::fe &x);

// Extended coordinates (X : Y : Z : T), x = X/Z, y = Y/Z, x y = T/Z.
struct ge {
    f25519::fe X, Y, Z, T;
};

MontgomeryPoint *montgomery_multiply(const MontgomeryPoint *P, const mpint *n);
void montgomery_get_affine(MontgomeryPoint *P, mpint **x);
// RFC 7748's X25519 on bytes, for a scalar already clamped: k·u (bit 255
// of u ignored) in out, false when that is all zero. x25519_base gives
// k·9, the public key, through edwards25519's fixed-base table.
bool x25519(const mpint *k, const unsigned char u[32], unsigned char out[32]);
void x25519_base(const mpint *k, unsigned char out[32]);

EdwardsPoint *edwards_multiply(const EdwardsPoint *P, const mpint *n);
EdwardsPoint *edwards_add(const EdwardsPoint *P, const EdwardsPoint *Q);
void edwards_get_affine(EdwardsPoint *P, mpint **x, mpint **y);
// Null when no x exists for this y (y below p).
EdwardsPoint *edwards_from_y(EdwardsCurve *ec, const mpint *y, unsigned desired_x_parity);
// S·B - k·A in variable time, for public A, S and k below 2^256; null when
// a scalar is wider.
EdwardsPoint *edwards_verify_combination(const EdwardsPoint *A, const mpint *S, const mpint *k);

// The field-level operations themselves, for the tests: n·P for a point
// and a 32-byte little-endian scalar (any 256-bit value), by the windowed
// method and, for the base point with a scalar below the group order, by
// the fixed-base table.
ge ge_scalarmult(const ge &P, const unsigned char scalar[32]);
ge ge_scalarmult_base(const unsigned char scalar[32]);
const ge &ge_base();
void ge_affine(const ge &P, f25519::fe &x, f25519::fe &y);

} // namespace c25519
