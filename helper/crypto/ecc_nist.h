// Dedicated arithmetic for the NIST curves P-256, P-384 and P-521 (a = -3,
// cofactor 1): each prime has its own field code (P-256 and P-384 a
// Montgomery multiplication that knows the prime's words, P-521 a
// Mersenne reduction on 58-bit limbs), on which scalar multiplication uses
// Jacobian coordinates, 4-bit fixed windows read by a full table scan, and
// for the base point a table of affine multiples (5-bit windows for P-256
// and P-384) added with the cheaper mixed addition and no doublings at all.
//
// The incomplete formulas are safe here because the scalar is first
// reduced below the group order n and every point has order n: a window
// sum then never meets the point it is added to, or its negative (see
// ecc_nist.cpp). The identity on either side of an addition is taken care
// of by masked selections, so no branch or address depends on the scalar.
//
// Values cross the interface in the mpint Montgomery form of the curve's
// Monty context (R = 2^(64 words)), so callers see the same points as the
// general code gives. Internal to the crypto folder.
#pragma once

#include "crypto/ecc.h"

namespace eccnist {

// n P, or null when the curve has no dedicated code (or no known order).
WeierstrassPoint *multiply(const WeierstrassPoint *P, const mpint *n);
// The same for a public n and P, in variable time (signature checks).
WeierstrassPoint *multiply_public(const WeierstrassPoint *P, const mpint *n);
// a G + b Q (G the curve's base point) for public a, b and Q, in variable
// time (signature checks); null without dedicated code.
WeierstrassPoint *multiply_sum_public(const WeierstrassPoint *Q, const mpint *a, const mpint *b);
// x R mod p (the Montgomery form) for any x of at most the field's words;
// null when the curve has no dedicated Montgomery field or x is wider.
mpint *field_import(const WeierstrassCurve *wc, const mpint *x);
// x^-1 in Montgomery form for x in Montgomery form (0 for 0); null when
// the curve has no dedicated code.
mpint *field_invert(const WeierstrassCurve *wc, const mpint *x);
// The ECDSA equations modulo the curve's group order n, in Montgomery
// form: s = k^-1 (z + r d) (k, r, d below n, z below 2^(64 words)), null
// without dedicated code; and u1 = z s^-1, u2 = r s^-1, false without.
mpint *ecdsa_sign_s(const WeierstrassCurve *wc, const mpint *k, const mpint *r, const mpint *d,
                    const mpint *z);
bool ecdsa_verify_u(const WeierstrassCurve *wc, const mpint *s, const mpint *z, const mpint *r,
                    mpint **u1, mpint **u2);
// The tables a curve builds on first use.
struct CurveTables;
CurveTables *curve_tables_new();
void curve_tables_free(CurveTables *t);

// The general fixed-size code is the portable twin the tests compare with;
// this switches the dedicated code off (for those tests) or on again.
void set_enabled(bool on);

} // namespace eccnist
