// Point arithmetic on the three curve shapes the elliptic-curve algorithms
// use: short Weierstrass (NIST curves), Montgomery x-only (X25519, X448)
// and twisted Edwards (Ed25519, Ed448). Nothing here knows about SSH.
//
// Coordinates are kept in Montgomery form relative to the curve's Monty
// context. Every operation runs in time independent of the values involved,
// and every scalar multiplication (fixed windows over a table read by a
// full scan, or a ladder) has a sequence of operations that depends only on
// the scalar's capacity, never its value.
//
// Functions returning a point hand over a new one (free it with the
// matching *_point_free), except get_affine, which normalises in place.
#pragma once

#include "crypto/mpint.h"
#include "runtime/memory.h"

// --- short Weierstrass curves y^2 = x^3 + a x + b --------------------------
namespace eccfix {
struct BaseTable;
void base_table_free(BaseTable *t);
}
namespace eccnist {
struct CurveTables;
void curve_tables_free(CurveTables *t);
}

// The curve records own their numbers and contexts; the records come from
// the constructors below and go with the matching *_curve_free.
using modsqrt_ptr = std::unique_ptr<ModsqrtContext, free_with<modsqrt_free>>;
using base_table_ptr = std::unique_ptr<eccfix::BaseTable, free_with<eccfix::base_table_free>>;
using curve_tables_ptr =
    std::unique_ptr<eccnist::CurveTables, free_with<eccnist::curve_tables_free>>;

struct WeierstrassCurve {
    mpint_ptr p;
    monty_ptr mc;
    modsqrt_ptr sc; // only when a non-square was given
    mpint_ptr a, b; // Montgomery form
    // The base point, when one is set: multiples of it come from a table
    // built on first use.
    const struct WeierstrassPoint *G = nullptr;
    base_table_ptr gtable;
    // The order of G, when known (every point of the NIST curves has it),
    // and the dedicated field code's state for the curves that have one.
    const mpint *order = nullptr;
    curve_tables_ptr ntab;
};

// Jacobian (X, Y, Z) for the affine (X/Z^2, Y/Z^3); Z = 0 is the identity.
// A point owns its coordinates; the curve is borrowed.
struct WeierstrassPoint {
    mpint_ptr X, Y, Z;
    WeierstrassCurve *wc;
};

WeierstrassCurve *ecc_weierstrass_curve(const mpint *p, const mpint *a, const mpint *b,
                                        const mpint *nonsquare_mod_p);
void ecc_weierstrass_curve_free(WeierstrassCurve *wc);

WeierstrassPoint *ecc_weierstrass_point_new(WeierstrassCurve *wc, const mpint *x, const mpint *y);
WeierstrassPoint *ecc_weierstrass_point_new_identity(WeierstrassCurve *wc);
// Null when x^3 + a x + b is not a square.
WeierstrassPoint *ecc_weierstrass_point_new_from_x(WeierstrassCurve *wc, const mpint *x,
                                                   unsigned desired_y_parity);
WeierstrassPoint *ecc_weierstrass_point_copy(const WeierstrassPoint *P);
void ecc_weierstrass_point_copy_into(WeierstrassPoint *dest, const WeierstrassPoint *src);
void ecc_weierstrass_point_free(WeierstrassPoint *P);

WeierstrassPoint *ecc_weierstrass_point_change_denominator(const WeierstrassPoint *P,
                                                           const mpint *d);
// Only for P != +-Q, neither the identity.
WeierstrassPoint *ecc_weierstrass_add(const WeierstrassPoint *P, const WeierstrassPoint *Q);
// Any two points, including equal, opposite and identity inputs.
WeierstrassPoint *ecc_weierstrass_add_general(const WeierstrassPoint *P,
                                              const WeierstrassPoint *Q);
WeierstrassPoint *ecc_weierstrass_double(const WeierstrassPoint *P);
WeierstrassPoint *ecc_weierstrass_multiply(const WeierstrassPoint *P, const mpint *n);
unsigned ecc_weierstrass_is_identity(const WeierstrassPoint *P);
void ecc_weierstrass_get_affine(WeierstrassPoint *P, mpint **x, mpint **y);
unsigned ecc_weierstrass_point_valid(const WeierstrassPoint *P);

// --- Montgomery curves b y^2 = x^3 + a x^2 + x, x-only ---------------------
struct MontgomeryCurve {
    mpint_ptr p;
    monty_ptr mc;
    mpint_ptr a, b;         // Montgomery form
    mpint_ptr a24;          // (a + 2) / 4, Montgomery form: the ladder constant
    bool fast25519 = false; // Curve25519: the dedicated field code does the work
    bool fast448 = false;   // Curve448: likewise
};

// Projective (X : Z) for x = X/Z; Z = 0 is the point at infinity.
struct MontgomeryPoint {
    mpint_ptr X, Z;
    MontgomeryCurve *mc;
};

MontgomeryCurve *ecc_montgomery_curve(const mpint *p, const mpint *a, const mpint *b);
void ecc_montgomery_curve_free(MontgomeryCurve *mc);

MontgomeryPoint *ecc_montgomery_point_new(MontgomeryCurve *mc, const mpint *x);
MontgomeryPoint *ecc_montgomery_point_copy(const MontgomeryPoint *P);
void ecc_montgomery_point_copy_into(MontgomeryPoint *dest, const MontgomeryPoint *src);
void ecc_montgomery_point_free(MontgomeryPoint *P);

MontgomeryPoint *ecc_montgomery_diff_add(const MontgomeryPoint *P, const MontgomeryPoint *Q,
                                         const MontgomeryPoint *PminusQ);
MontgomeryPoint *ecc_montgomery_double(const MontgomeryPoint *P);
MontgomeryPoint *ecc_montgomery_multiply(const MontgomeryPoint *P, const mpint *n);
unsigned ecc_montgomery_is_identity(const MontgomeryPoint *P);
void ecc_montgomery_get_affine(MontgomeryPoint *P, mpint **x);

// --- twisted Edwards curves a x^2 + y^2 = 1 + d x^2 y^2 --------------------
struct EdwardsCurve {
    mpint_ptr p;
    monty_ptr mc;
    modsqrt_ptr sc;         // only when a non-square was given
    mpint_ptr d, a;         // Montgomery form
    bool fast25519 = false; // edwards25519: the dedicated field code does the work
    bool fast448 = false;   // edwards448: likewise
    bool complete = false;  // a square and d not: the unified addition never fails
    // The base point, when one is set, and its table, as for Weierstrass.
    const struct EdwardsPoint *G = nullptr;
    base_table_ptr gtable;
};

// Extended (X, Y, Z, T): x = X/Z, y = Y/Z, T = X Y / Z.
struct EdwardsPoint {
    mpint_ptr X, Y, Z, T;
    EdwardsCurve *ec;
};

EdwardsCurve *ecc_edwards_curve(const mpint *p, const mpint *d, const mpint *a,
                                const mpint *nonsquare_mod_p);
void ecc_edwards_curve_free(EdwardsCurve *ec);

EdwardsPoint *ecc_edwards_point_new(EdwardsCurve *ec, const mpint *x, const mpint *y);
EdwardsPoint *ecc_edwards_point_new_identity(EdwardsCurve *ec);
// Null when no x exists for this y.
EdwardsPoint *ecc_edwards_point_new_from_y(EdwardsCurve *ec, const mpint *y,
                                           unsigned desired_x_parity);
EdwardsPoint *ecc_edwards_point_copy(const EdwardsPoint *P);
void ecc_edwards_point_copy_into(EdwardsPoint *dest, const EdwardsPoint *src);
void ecc_edwards_point_free(EdwardsPoint *P);

EdwardsPoint *ecc_edwards_add(const EdwardsPoint *P, const EdwardsPoint *Q);
EdwardsPoint *ecc_edwards_multiply(const EdwardsPoint *P, const mpint *n);
// S·G - k·A for the curve's base point G, in variable time: only for
// public A, S and k (a signature check). Null when the curve has no such
// code; multiply apart then.
EdwardsPoint *ecc_edwards_verify_combination(const EdwardsPoint *A, const mpint *S,
                                             const mpint *k);
unsigned ecc_edwards_eq(const EdwardsPoint *P, const EdwardsPoint *Q);
void ecc_edwards_get_affine(EdwardsPoint *P, mpint **x, mpint **y);

// Owners.
using wpoint_deleter = free_with<ecc_weierstrass_point_free>;
using mpoint_deleter = free_with<ecc_montgomery_point_free>;
using epoint_deleter = free_with<ecc_edwards_point_free>;
using wpoint_ptr = std::unique_ptr<WeierstrassPoint, wpoint_deleter>;
using mpoint_ptr = std::unique_ptr<MontgomeryPoint, mpoint_deleter>;
using epoint_ptr = std::unique_ptr<EdwardsPoint, epoint_deleter>;
