// What the three curve shapes share: terse Montgomery-form field helpers
// and the one scalar-multiplication ladder.
#pragma once

#include "crypto/ct.h"
#include "crypto/ecc.h"
#include "runtime/defs.h"

namespace ecc_field {

// Owning temporaries: every intermediate is wiped when released.
inline mpint_ptr mul(MontyContext *mc, const mpint *x, const mpint *y) {
    return mpint_ptr(monty_mul(mc, x, y));
}
inline mpint_ptr sqr(MontyContext *mc, const mpint *x) { return mpint_ptr(monty_mul(mc, x, x)); }
inline mpint_ptr add(MontyContext *mc, const mpint *x, const mpint *y) {
    return mpint_ptr(monty_add(mc, x, y));
}
inline mpint_ptr sub(MontyContext *mc, const mpint *x, const mpint *y) {
    return mpint_ptr(monty_sub(mc, x, y));
}
// -x mod p.
inline mpint_ptr neg(MontyContext *mc, const mpint *x) {
    mpint_ptr zero(mp_make_sized(monty_modulus(mc)->nw));
    return sub(mc, zero.get(), x);
}
// A number of any size taken mod p, in Montgomery form.
inline mpint_ptr import(MontyContext *mc, const mpint *x) { return mpint_ptr(monty_import(mc, x)); }
inline mpint_ptr from_int(MontyContext *mc, uint64_t n) {
    mpint_ptr v(mp_from_integer(n));
    return import(mc, v.get());
}
// Puts a fresh result in place of a coordinate, freeing the old.
inline void replace(mpint_ptr &slot, mpint_ptr v) { slot = std::move(v); }

} // namespace ecc_field

// The Montgomery ladder for any shape. Shape supplies: Point, copy, free,
// twice(P) (2P), step(L, R, B) (L + R, knowing R - L = B), cond_swap,
// select_into(dest, src0, src1, choose_src1) and identity(like).
//
// Leading zero bits leave (L, R) at (B, 2B), the first one bit starts the
// real ladder, and every bit of the scalar's capacity costs the same. A
// zero scalar, which the bare ladder would turn into B, is mapped to the
// identity by a final masked selection, so no caller need avoid it.
template <class Shape> typename Shape::Point *ecc_ladder(const typename Shape::Point *B,
                                                         const mpint *n) {
    using Point = typename Shape::Point;
    Point *B2 = Shape::twice(B);
    Point *L = Shape::copy(B), *R = Shape::copy(B2);
    unsigned not_started = 1;
    for (size_t i = mp_max_bits(n); i-- > 0;) {
        unsigned bit = mp_get_bit(n, i);
        Point *S = Shape::step(L, R, B);
        Shape::cond_swap(L, R, bit);
        Point *L2 = Shape::twice(L);
        Shape::free(L);
        Shape::free(R);
        L = L2;
        R = S;
        Shape::cond_swap(L, R, bit);
        Shape::select_into(L, L, B, not_started);
        Shape::select_into(R, R, B2, not_started);
        not_started &= bit ^ 1;
    }
    Point *id = Shape::identity(B);
    Shape::select_into(L, L, id, mp_eq_integer(n, 0));
    Shape::free(id);
    Shape::free(B2);
    Shape::free(R);
    return L;
}
