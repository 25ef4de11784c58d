// Scalar multiplication on fixed-size Montgomery arithmetic for curves
// without dedicated field code, and the portable twin and fallback of the
// dedicated code of the NIST curves and of Curve448 / edwards448: the field size is a template parameter, so every loop has a
// constant bound, values live in plain word arrays and nothing is allocated
// per operation. The numbers are the same Montgomery-form values the mpint
// code holds (R = 2^(64 N)). The NIST curves (a = -3) and the Edwards
// curves with a complete addition use 4-bit fixed windows (and a table of
// the base point's multiples), so their results are the same points in
// other coordinates; Curve448 and any other curve repeat the general
// ladder's formulas and steps exactly.
// Internal to the crypto folder.
#pragma once

#include "crypto/ecc.h"

namespace eccfix {

// Null when the field size has no fixed-size instance.
WeierstrassPoint *weierstrass_multiply(const WeierstrassPoint *P, const mpint *n);
// x^-1 in Montgomery form for x in Montgomery form (0 for 0) modulo the
// prime p of the Montgomery context mc, by Fermat.
mpint *field_invert(const mpint *p, MontyContext *mc, const mpint *x);
// x^-1 mod a prime m, plain values (0 for 0 mod m).
mpint *invert_mod_prime(const mpint *x, const mpint *m);
// x mod m, on m's words: one conditional subtraction when x is no wider
// than m (so below 2m), a division otherwise (the widths are public).
mpint *reduce_mod(const mpint *x, const mpint *m);
// The lazily filled table of a curve's base point multiples.
BaseTable *base_table_new();
void base_table_free(BaseTable *t);
MontgomeryPoint *montgomery_multiply(const MontgomeryPoint *P, const mpint *n);
EdwardsPoint *edwards_multiply(const EdwardsPoint *P, const mpint *n);

} // namespace eccfix
