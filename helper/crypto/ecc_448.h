// The dedicated arithmetic behind Curve448 and edwards448: the curve
// records of those two curves are recognised when they are built, and
// their scalar multiplications, additions, normalisations and point
// decoding run on the 56-bit-limb field code instead of the general
// Montgomery-form mpints. Points keep their mpint coordinates (Montgomery
// form, as everywhere else), so nothing above the curve layer can tell.
// Internal to the crypto folder.
#pragma once

#include "crypto/ecc.h"
#include "crypto/fe448.h"

namespace c448 {

// Curve parameters as given to the curve constructors (not Montgomery form).
bool is_curve448(const mpint *p, const mpint *a);
bool is_edwards448(const mpint *p, const mpint *d, const mpint *a);

// A Montgomery-form coordinate (x·2^448 mod p, below p) to and from a field
// element holding x.
f448::fe from_monty(const mpint *x);
void to_monty(mpint *dest, const f448::fe &x);

// Extended coordinates (X : Y : Z : T), x = X/Z, y = Y/Z, x y = T/Z.
struct ge {
    f448::fe X, Y, Z, T;
};

MontgomeryPoint *montgomery_multiply(const MontgomeryPoint *P, const mpint *n);
void montgomery_get_affine(MontgomeryPoint *P, mpint **x);

EdwardsPoint *edwards_multiply(const EdwardsPoint *P, const mpint *n);
EdwardsPoint *edwards_add(const EdwardsPoint *P, const EdwardsPoint *Q);
void edwards_get_affine(EdwardsPoint *P, mpint **x, mpint **y);
// Whether an mpint's value fits the field code's 448 bits.
bool fits(const mpint *x);
// Null when no x exists for this y (y below 2^448).
EdwardsPoint *edwards_from_y(EdwardsCurve *ec, const mpint *y, unsigned desired_x_parity);
// S·B - k·A in variable time, for public A, S and k below 2^448; null when
// a scalar is wider.
EdwardsPoint *edwards_verify_combination(const EdwardsPoint *A, const mpint *S, const mpint *k);

// The field-level operations themselves, for the tests: n·P for a point
// and a 56-byte little-endian scalar (any 448-bit value), by the windowed
// method and, for the base point with a scalar below the group order, by
// the fixed-base table.
ge ge_scalarmult(const ge &P, const unsigned char scalar[56]);
ge ge_scalarmult_base(const unsigned char scalar[56]);
const ge &ge_base();
void ge_affine(const ge &P, f448::fe &x, f448::fe &y);

} // namespace c448
