// Curve25519 (RFC 7748) and edwards25519 (RFC 8032) on the dedicated field
// code. The Montgomery ladder is RFC 7748's (one conditional swap per bit,
// from the point at infinity), so its projective results differ from the
// general ladder's by a factor only. Edwards multiplication uses signed
// 4-bit windows: a table of 1·P ... 8·P for any point, and for the base
// point a table of j·256^k·B built once per process, which needs only four
// doublings.
// Table entries are always read by scanning a whole row with masks.
#include "crypto/ecc_25519.h"

#include <vector>

#include "crypto/ct.h"
#include "crypto/ecc_wnaf.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

using namespace f25519;

namespace c25519 {

namespace {

// The group order of the base point, RFC 8032.
const char *const ORDER_HEX = "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed";

// Montgomery form multiplies by R = 2^256, which is 38 mod p.
constexpr uint64_t MONTY_R_MOD_P = 38;

// A point prepared as the second operand of an addition.
struct cached {
    fe YmX, YpX, Z2, T2d; // Y - X, Y + X, 2 Z, 2 d T
};

struct Consts {
    fe d, d2, sqrtm1, rinv;
    ge B;
    mpint *order, *order8;
    Consts();
};

// Built on first use, never freed (like the curve records).
const Consts &consts();

unsigned words_equal(const mpint *x, const uint64_t w[4]) {
    uint64_t diff = 0;
    for (size_t i = 0; i < x->nw || i < 4; i++)
        diff |= (i < x->nw ? x->w[i] : 0) ^ (i < 4 ? w[i] : 0);
    return unsigned(ct::is_zero(diff));
}

// Four words exactly: the curve's Montgomery form then uses R = 2^256.
bool is_p25519(const mpint *p) {
    static constexpr uint64_t pw[4] = {~uint64_t(0) - 18, ~uint64_t(0), ~uint64_t(0),
                                       ~uint64_t(0) >> 1};
    return p->nw == 4 && words_equal(p, pw);
}

// --- Edwards point arithmetic, a = -1 -----------------------------------

ge ge_identity() { return ge{from_small(0), from_small(1), from_small(1), from_small(0)}; }

cached to_cached(const ge &P) {
    cached c;
    c.YmX = sub(P.Y, P.X);
    c.YpX = add(P.Y, P.X);
    carry(c.YpX);
    c.Z2 = add(P.Z, P.Z);
    carry(c.Z2);
    c.T2d = mul(P.T, consts().d2);
    return c;
}

// The unified addition of extended coordinates (Hisil, Wong, Carter and
// Dawson 2008), complete on this curve since -1 is a square and d is not.
ge ge_add(const ge &P, const cached &Q) {
    fe A = mul(sub_lazy(P.Y, P.X), Q.YmX);
    fe B = mul(add(P.Y, P.X), Q.YpX);
    fe C = mul(P.T, Q.T2d);
    fe D = mul(P.Z, Q.Z2);
    fe E = sub_lazy(B, A), F = sub_lazy(D, C), G = add(D, C), H = add(B, A);
    return ge{mul(E, F), mul(G, H), mul(F, G), mul(E, H)};
}

// Doubling; T only when the next step is an addition. With A = X², B = Y²,
// C = 2 Z²: E = A + B - (X + Y)², G = A - B, F = C + G, H = A + B (each
// the negation of the textbook value, which leaves all four products alone).
ge ge_double(const ge &P, bool want_T) {
    fe A = sqr(P.X), B = sqr(P.Y), C = sqr(P.Z);
    C = add(C, C);
    fe H = add(A, B);
    fe E = sub(H, sqr(add(P.X, P.Y)));
    fe G = sub(A, B);
    fe F = add(C, G);
    ge R;
    R.X = mul(E, F);
    R.Y = mul(G, H);
    R.Z = mul(F, G);
    R.T = want_T ? mul(E, H) : from_small(0);
    return R;
}

cached cached_identity() {
    return cached{from_small(1), from_small(1), from_small(2), from_small(0)};
}

// An affine point (Z = 1) prepared as the second operand of an addition.
struct niels {
    fe YpX, YmX, T2d; // y + x, y - x, 2 d x y
};

// P + Q for an affine Q: the addition above with Q.Z = 1, one product fewer.
[[gnu::always_inline]] inline ge ge_add(const ge &P, const niels &Q) {
    fe A = mul(sub_lazy(P.Y, P.X), Q.YmX);
    fe B = mul(add(P.Y, P.X), Q.YpX);
    fe C = mul(P.T, Q.T2d);
    fe D = add(P.Z, P.Z);
    fe E = sub_lazy(B, A), F = sub_lazy(D, C), G = add(D, C), H = add(B, A);
    return ge{mul(E, F), mul(G, H), mul(F, G), mul(E, H)};
}

// digit·P for a signed digit in [-8, 8], from row[j] = (j + 1)·P, reading
// every entry.
niels select_digit(const niels row[8], int digit) {
    uint64_t d = uint64_t(int64_t(digit));
    uint64_t negative = d >> 63;
    uint64_t absval = (d ^ (0 - negative)) + negative;
    niels r{from_small(1), from_small(1), from_small(0)};
    for (uint64_t j = 0; j < 8; j++) {
        uint64_t m = ct::mask_zero(absval ^ (j + 1));
        cmov(r.YpX, row[j].YpX, m);
        cmov(r.YmX, row[j].YmX, m);
        cmov(r.T2d, row[j].T2d, m);
    }
    // -(x, y) = (-x, y): y + x and y - x trade places, x y negates.
    uint64_t nm = ct::mask_from_bit(negative);
    cswap(r.YpX, r.YmX, nm);
    cmov(r.T2d, neg(r.T2d), nm);
    return r;
}

cached select_digit(const cached row[8], int digit) {
    uint64_t d = uint64_t(int64_t(digit));
    uint64_t negative = d >> 63;
    uint64_t absval = (d ^ (0 - negative)) + negative;
    cached r = cached_identity();
    for (uint64_t j = 0; j < 8; j++) {
        uint64_t m = ct::mask_zero(absval ^ (j + 1));
        cmov(r.YmX, row[j].YmX, m);
        cmov(r.YpX, row[j].YpX, m);
        cmov(r.Z2, row[j].Z2, m);
        cmov(r.T2d, row[j].T2d, m);
    }
    // -(x, y) = (-x, y): Y - X and Y + X trade places, T negates.
    uint64_t nm = ct::mask_from_bit(negative);
    cswap(r.YmX, r.YpX, nm);
    cmov(r.T2d, neg(r.T2d), nm);
    return r;
}

// Signed radix-16 digits e[0..64] in [-8, 7] (e[64] in {0, 1}) with
// sum e[i] 16^i equal to the little-endian scalar.
void recode(const unsigned char s[32], int e[65]) {
    for (int i = 0; i < 32; i++) {
        e[2 * i] = s[i] & 15;
        e[2 * i + 1] = s[i] >> 4;
    }
    int c = 0;
    for (int i = 0; i < 64; i++) {
        e[i] += c;
        c = (e[i] + 8) >> 4;
        e[i] -= c * 16;
    }
    e[64] = c;
}

// Rows of the base-point table: row k holds j·256^k·B for j = 1 ... 8,
// affine. The points are found in projective form, then all brought to
// Z = 1 with one inversion (each inverse from the running products).
struct BaseTable {
    niels row[32][8];
    BaseTable() {
        constexpr int N = 32 * 8;
        // Multiples of the public base point: nothing to wipe.
        std::vector<ge> pts(N);
        ge base = consts().B;
        for (int k = 0; k < 32; k++) {
            cached b = to_cached(base);
            ge acc = base;
            pts[8 * k] = base;
            for (int j = 1; j < 8; j++) {
                acc = ge_add(acc, b);
                pts[8 * k + j] = acc;
            }
            for (int i = 0; i < 8; i++)
                base = ge_double(base, true);
        }
        std::vector<fe> prefix(N);
        fe run = from_small(1);
        for (int i = 0; i < N; i++) {
            prefix[i] = run; // the product of the Z before i
            run = mul(run, pts[i].Z);
        }
        fe inv = invert(run); // 1 / (the product of every Z)
        for (int i = N; i-- > 0;) {
            fe zinv = mul(inv, prefix[i]);
            inv = mul(inv, pts[i].Z);
            fe x = mul(pts[i].X, zinv), y = mul(pts[i].Y, zinv);
            niels &n = row[i / 8][i % 8];
            n.YpX = add(y, x);
            carry(n.YpX);
            n.YmX = sub(y, x);
            n.T2d = mul(mul(x, y), consts().d2);
        }
    }
};

const BaseTable &base_table() {
    static const BaseTable *t = new BaseTable();
    return *t;
}

// The scalar's 32 little-endian bytes; the scalar is first reduced by mod
// when its capacity exceeds 256 bits (or always, when always is set).
void scalar_bytes(const mpint *n, const mpint *mod, bool always, unsigned char out[32]) {
    mpint_ptr reduced;
    const mpint *s = n;
    if (always || mp_max_bits(n) > 256) {
        reduced.reset(mp_mod(n, mod));
        s = reduced.get();
    }
    for (size_t i = 0; i < 32; i++)
        out[i] = (unsigned char)mp_get_byte(s, i);
}

// The square root of u/v with the wanted parity, as RFC 8032 decodes: x =
// u v^3 (u v^7)^((p-5)/8), times sqrt(-1) when v x^2 = -u. Sets ok to 0
// when u/v is not a square.
fe sqrt_ratio(const fe &u, const fe &v, unsigned desired_parity, const fe &sqrtm1,
              unsigned *ok) {
    fe v3 = mul(sqr(v), v);
    fe v7 = mul(sqr(v3), v);
    fe x = mul(mul(u, v3), pow_p58(mul(u, v7)));
    fe vx2 = mul(v, sqr(x));
    unsigned plain = eq(vx2, u);
    unsigned flipped = eq(vx2, neg(u));
    cmov(x, mul(x, sqrtm1), ct::mask_from_bit(flipped));
    cmov(x, neg(x), ct::mask_from_bit(parity(x) ^ desired_parity));
    *ok = plain | flipped;
    return x;
}

Consts::Consts() {
    d = neg(mul(from_small(121665), invert(from_small(121666))));
    d2 = add(d, d);
    carry(d2);
    // 2 is not a square mod p, so 2^((p-1)/4) squares to -1; (p-1)/4 =
    // 2^253 - 5 = 2·(2^252 - 3) + 1.
    fe two = from_small(2);
    sqrtm1 = mul(sqr(pow_p58(two)), two);
    rinv = invert(from_small(MONTY_R_MOD_P));
    // The base point: y = 4/5, x even.
    fe y = mul(from_small(4), invert(from_small(5)));
    fe y2 = sqr(y);
    unsigned ok;
    fe x = sqrt_ratio(sub(y2, from_small(1)), add(mul(d, y2), from_small(1)), 0, sqrtm1, &ok);
    vn_assert(ok);
    B = ge{x, y, from_small(1), mul(x, y)};
    order = mp_from_hex(ORDER_HEX);
    mpint_ptr wide(mp_new(256));
    mp_copy_into(wide.get(), order);
    order8 = mp_lshift_fixed(wide.get(), 3);
}

const Consts &consts() {
    static const Consts *c = new Consts();
    return *c;
}

ge ge_from_point(const EdwardsPoint *P) {
    return ge{from_monty(P->X.get()), from_monty(P->Y.get()), from_monty(P->Z.get()),
              from_monty(P->T.get())};
}

void ge_to_point(EdwardsPoint *dest, const ge &P) {
    to_monty(dest->X.get(), P.X);
    to_monty(dest->Y.get(), P.Y);
    to_monty(dest->Z.get(), P.Z);
    to_monty(dest->T.get(), P.T);
}

// Whether P is the base point in the form the curve record holds it: affine
// (Z = 1). Points are public, so the answer may steer the choice of table.
bool is_base_point(const ge &P) {
    const ge &B = consts().B;
    unsigned same = eq(P.Z, from_small(1)) & eq(P.X, B.X) & eq(P.Y, B.Y);
    return ct::declassify(same) != 0;
}

} // namespace

bool is_curve25519(const mpint *p, const mpint *a) {
    static constexpr uint64_t aw[4] = {486662, 0, 0, 0};
    return is_p25519(p) && words_equal(a, aw);
}

bool is_edwards25519(const mpint *p, const mpint *d, const mpint *a) {
    if (!is_p25519(p))
        return false;
    uint64_t dw[4], aw[4];
    to_words(consts().d, dw);
    to_words(neg(from_small(1)), aw);
    return words_equal(d, dw) && words_equal(a, aw);
}

fe from_monty(const mpint *x) {
    vn_assert(x->nw <= 4);
    uint64_t w[4];
    for (size_t i = 0; i < 4; i++)
        w[i] = i < x->nw ? x->w[i] : 0;
    return mul(from_words(w), consts().rinv);
}

void to_monty(mpint *dest, const fe &x) {
    vn_assert(dest->nw >= 4);
    uint64_t w[4];
    to_words(mul_small(x, MONTY_R_MOD_P), w);
    for (size_t i = 0; i < dest->nw; i++)
        dest->w[i] = i < 4 ? w[i] : 0;
}

// --- Montgomery curve ---------------------------------------------------

namespace {

constexpr uint64_t A24 = 121666; // (486662 + 2) / 4

struct xz {
    fe X, Z;
};

[[gnu::always_inline]] inline xz x_double(const xz &P) {
    fe A = sqr(sub_lazy(P.X, P.Z));
    fe B = sqr(add(P.X, P.Z));
    fe C = sub_lazy(B, A); // 4 X Z
    return xz{mul(A, B), mul(C, add(A, mul_small(C, A24)))};
}

// P + Q from P, Q and P - Q; affine_diff when (P - Q).Z is 1, which spares
// a product by one.
[[gnu::always_inline]] inline xz x_diff_add(const xz &P, const xz &Q, const xz &PmQ,
                                            bool affine_diff) {
    fe s = mul(sub_lazy(P.X, P.Z), add(Q.X, Q.Z));
    fe t = mul(add(P.X, P.Z), sub_lazy(Q.X, Q.Z));
    fe sum2 = sqr(add(s, t));
    return xz{affine_diff ? sum2 : mul(sum2, PmQ.Z), mul(sqr(sub_lazy(s, t)), PmQ.X)};
}

void xz_cswap(xz &P, xz &Q, uint64_t mask) {
    cswap(P.X, Q.X, mask);
    cswap(P.Z, Q.Z, mask);
}

// RFC 7748's ladder: L = m·B and R = (m + 1)·B for the bits read so far,
// starting from m = 0 (L the point at infinity, (1 : 0), which doubling
// keeps), so leading zero bits need no special case and a zero scalar
// ends at (1 : 0). The pair is swapped only where the bit changes, one
// swap per bit. affine when B.Z is 1, which spares a product per step.
xz ladder(const xz &B, bool affine, const mpint *n) {
    xz L{from_small(1), from_small(0)}, R = B;
    uint64_t swapped = 0;
    for (size_t i = mp_max_bits(n); i-- > 0;) {
        // The word index depends on the position only.
        uint64_t bit = ct::mask_from_bit((n->w[i / BIGNUM_INT_BITS] >> (i % BIGNUM_INT_BITS)) & 1);
        xz_cswap(L, R, swapped ^ bit);
        swapped = bit;
        R = x_diff_add(R, L, B, affine);
        L = x_double(L);
    }
    xz_cswap(L, R, swapped);
    return L;
}

// n·(the base point u = 9), from edwards25519's fixed-base table: u = 9 is
// the image of edwards25519's base point under u = (1 + y) / (1 - y) =
// (Z + Y) / (Z - Y). The identity gives Z - Y = 0.
xz base_multiple(const mpint *n) {
    unsigned char s[32];
    scalar_bytes(n, consts().order, true, s);
    ge Q = ge_scalarmult_base(s);
    smemclr(s, sizeof(s));
    xz R{add(Q.Z, Q.Y), sub(Q.Z, Q.Y)};
    carry(R.X);
    return R;
}

} // namespace

MontgomeryPoint *montgomery_multiply(const MontgomeryPoint *P, const mpint *n) {
    const xz B{from_monty(P->X.get()), from_monty(P->Z.get())};
    MontgomeryPoint *out = ecc_montgomery_point_copy(P);
    xz R;
    if (ct::declassify(eq(B.X, from_small(9)) & eq(B.Z, from_small(1)))) {
        R = base_multiple(n);
        // The identity keeps the ladder's form (1 : 0).
        cmov(R.X, from_small(1), ct::mask_from_bit(is_zero(R.Z)));
    } else {
        // The point is public; Z = 1 for any point made from an x
        // coordinate.
        R = ladder(B, ct::declassify(eq(B.Z, from_small(1))) != 0, n);
    }
    to_monty(out->X.get(), R.X);
    to_monty(out->Z.get(), R.Z);
    return out;
}

bool x25519(const mpint *k, const unsigned char u[32], unsigned char out[32]) {
    unsigned char masked[32];
    for (int i = 0; i < 32; i++)
        masked[i] = u[i];
    masked[31] &= 127;
    xz R = ladder(xz{from_bytes(masked), from_small(1)}, true, k);
    to_bytes(mul(R.X, invert(R.Z)), out);
    uint64_t any = 0;
    for (int i = 0; i < 32; i++)
        any |= out[i];
    // Public by design: an all-zero result abandons the exchange.
    return ct::declassify(ct::is_nonzero(any)) != 0;
}

void x25519_base(const mpint *k, unsigned char out[32]) {
    xz R = base_multiple(k);
    to_bytes(mul(R.X, invert(R.Z)), out);
}

void montgomery_get_affine(MontgomeryPoint *P, mpint **x) {
    fe X = mul(from_monty(P->X.get()), invert(from_monty(P->Z.get())));
    to_monty(P->X.get(), X);
    to_monty(P->Z.get(), from_small(1));
    if (x) {
        *x = mp_make_sized(4);
        to_words(X, (*x)->w);
    }
}

// --- Edwards curve ------------------------------------------------------

ge ge_scalarmult(const ge &P, const unsigned char scalar[32]) {
    cached row[8];
    row[0] = to_cached(P);
    ge acc = ge_double(P, true);
    row[1] = to_cached(acc);
    for (int j = 2; j < 8; j++) {
        acc = ge_add(acc, row[0]);
        row[j] = to_cached(acc);
    }
    int e[65];
    recode(scalar, e);
    ge Q = ge_add(ge_identity(), select_digit(row, e[64]));
    for (int i = 63; i >= 0; i--) {
        Q = ge_double(Q, false);
        Q = ge_double(Q, false);
        Q = ge_double(Q, false);
        Q = ge_double(Q, true);
        Q = ge_add(Q, select_digit(row, e[i]));
    }
    for (int &v : e)
        v = 0;
    return Q;
}

ge ge_scalarmult_base(const unsigned char scalar[32]) {
    const BaseTable &t = base_table();
    int e[65];
    recode(scalar, e);
    // Below the group order the top digit is 0: sum over the odd digits,
    // times 16, plus the even ones.
    ge Q = ge_identity();
    for (int i = 1; i < 64; i += 2)
        Q = ge_add(Q, select_digit(t.row[i / 2], e[i]));
    Q = ge_double(Q, false);
    Q = ge_double(Q, false);
    Q = ge_double(Q, false);
    Q = ge_double(Q, true);
    for (int i = 0; i < 64; i += 2)
        Q = ge_add(Q, select_digit(t.row[i / 2], e[i]));
    for (int &v : e)
        v = 0;
    return Q;
}

const ge &ge_base() { return consts().B; }

void ge_affine(const ge &P, fe &x, fe &y) {
    fe zinv = invert(P.Z);
    x = mul(P.X, zinv);
    y = mul(P.Y, zinv);
}

EdwardsPoint *edwards_multiply(const EdwardsPoint *P, const mpint *n) {
    const Consts &c = consts();
    ge G = ge_from_point(P);
    unsigned char s[32];
    ge R;
    if (is_base_point(G)) {
        // The base point has the prime order: n mod that order.
        scalar_bytes(n, c.order, true, s);
        R = ge_scalarmult_base(s);
    } else {
        // Any curve point's order divides 8 times it.
        scalar_bytes(n, c.order8, false, s);
        R = ge_scalarmult(G, s);
    }
    for (auto &b : s)
        b = 0;
    EdwardsPoint *out = ecc_edwards_point_copy(P);
    ge_to_point(out, R);
    return out;
}

EdwardsPoint *edwards_add(const EdwardsPoint *P, const EdwardsPoint *Q) {
    EdwardsPoint *out = ecc_edwards_point_copy(P);
    ge_to_point(out, ge_add(ge_from_point(P), to_cached(ge_from_point(Q))));
    return out;
}

void edwards_get_affine(EdwardsPoint *P, mpint **xo, mpint **yo) {
    fe x, y;
    ge G = ge_from_point(P);
    // A point already normalised (a decoded key, or one whose encoding was
    // written before) needs no inversion. Whether Z is 1 says nothing about
    // the coordinates themselves.
    if (ct::declassify(eq(G.Z, from_small(1)))) {
        x = G.X;
        y = G.Y;
    } else {
        ge_affine(G, x, y);
        ge_to_point(P, ge{x, y, from_small(1), mul(x, y)});
    }
    if (xo) {
        *xo = mp_make_sized(4);
        to_words(x, (*xo)->w);
    }
    if (yo) {
        *yo = mp_make_sized(4);
        to_words(y, (*yo)->w);
    }
}

EdwardsPoint *edwards_from_y(EdwardsCurve *ec, const mpint *yin, unsigned desired_x_parity) {
    vn_assert(yin->nw <= 4);
    uint64_t w[4];
    for (size_t i = 0; i < 4; i++)
        w[i] = i < yin->nw ? yin->w[i] : 0;
    fe y = from_words(w);
    fe y2 = sqr(y);
    // x^2 = (y^2 - 1) / (d y^2 + 1).
    fe v = add(mul(consts().d, y2), from_small(1));
    unsigned ok;
    fe x = sqrt_ratio(sub(y2, from_small(1)), v, desired_x_parity & 1, consts().sqrtm1, &ok);
    if (!ct::declassify(ok))
        return nullptr;
    EdwardsPoint *P = ecc_edwards_point_new_identity(ec);
    ge_to_point(P, ge{x, y, from_small(1), mul(x, y)});
    return P;
}

// --- Signature checks ---------------------------------------------------

namespace {

cached cached_neg(const cached &c) { return cached{c.YpX, c.YmX, c.Z2, neg(c.T2d)}; }

// The odd multiples 1·P, 3·P, ..., (2 count - 1)·P.
void odd_multiples(const ge &P, cached *out, int count) {
    cached twice = to_cached(ge_double(P, true));
    ge acc = P;
    out[0] = to_cached(P);
    for (int j = 1; j < count; j++) {
        acc = ge_add(acc, twice);
        out[j] = to_cached(acc);
    }
}

// The base point's odd multiples up to 63·B, for digits of a 7-bit window.
struct BaseOdd {
    cached m[32];
    BaseOdd() { odd_multiples(consts().B, m, 32); }
};

const BaseOdd &base_odd() {
    static const BaseOdd *t = new BaseOdd();
    return *t;
}

// The low 32 bytes, false when the value needs more (public values only).
bool public_bytes(const mpint *x, unsigned char out[32]) {
    if (mp_get_nbits(x) > 256)
        return false;
    for (size_t i = 0; i < 32; i++)
        out[i] = (unsigned char)mp_get_byte(x, i);
    return true;
}

void add_digit(ge &Q, const cached *table, int digit) {
    if (digit > 0)
        Q = ge_add(Q, table[digit / 2]);
    else if (digit < 0)
        Q = ge_add(Q, cached_neg(table[-digit / 2]));
}

} // namespace

EdwardsPoint *edwards_verify_combination(const EdwardsPoint *A, const mpint *S, const mpint *k) {
    unsigned char sb[32], kb[32];
    if (!public_bytes(S, sb) || !public_bytes(k, kb))
        return nullptr;
    ge negA = ge_from_point(A);
    negA.X = neg(negA.X);
    negA.T = neg(negA.T);
    cached tA[8];
    odd_multiples(negA, tA, 8);
    const cached *tB = base_odd().m;
    int da[257], db[257];
    ecc_wnaf::digits(kb, 32, 15, da);
    ecc_wnaf::digits(sb, 32, 63, db);
    int top = 256;
    while (top >= 0 && !da[top] && !db[top])
        top--;
    ge Q = ge_identity();
    for (int i = top; i >= 0; i--) {
        // T for an addition next, and for the stored result.
        Q = ge_double(Q, da[i] || db[i] || i == 0);
        add_digit(Q, tA, da[i]);
        add_digit(Q, tB, db[i]);
    }
    EdwardsPoint *out = ecc_edwards_point_copy(A);
    ge_to_point(out, Q);
    return out;
}

} // namespace c25519
