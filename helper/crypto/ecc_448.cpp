// Curve448 (RFC 7748) and edwards448 (RFC 8032) on the dedicated field
// code. The Montgomery ladder repeats the general ladder's exact sequence
// of doublings and differential additions, so its projective results are
// the same numbers mod p. Edwards multiplication uses signed 4-bit windows:
// a table of 1·P ... 8·P for any point, and for the base point a table of
// j·256^k·B built once per process, which needs only four doublings.
// Table entries are always read by scanning a whole row with masks.
#include "crypto/ecc_448.h"

#include "crypto/ct.h"
#include "crypto/ecc_wnaf.h"
#include "runtime/defs.h"

using namespace f448;

namespace c448 {

namespace {

// The group order of the base point, RFC 8032.
const char *const ORDER_HEX =
    "3fffffffffffffffffffffffffffffffffffffffffffffffffffffff7cca23e9c44edb49aed63690216cc2728dc58f552378c292ab5844f3";
// The base point's coordinates, RFC 8032.
const char *const BASE_X_HEX =
    "4f1970c66bed0ded221d15a622bf36da9e146570470f1767ea6de324a3d3a46412ae1af72ab66511433b80e18b00938e2626a82bc70cc05e";
const char *const BASE_Y_HEX =
    "693f46716eb6bc248876203756c9c7624bea73736ca3984087789c1e05a0c2d73ad3ff1ce67c39c4fdbd132c4ed7c8ad9808795bf230fa14";

constexpr uint64_t D_NEG = 39081; // d = -39081

// A point prepared as the second operand of an addition.
struct cached {
    fe X, Y, Z, Td; // d T
};

struct Consts {
    fe d, r, rinv; // R = 2^448 = 2^224 + 1 mod p, Montgomery form's factor
    ge B;
    mpint *order, *order4;
    Consts();
};

const Consts &consts();

unsigned words_equal(const mpint *x, const uint64_t *w, size_t n) {
    uint64_t diff = 0;
    for (size_t i = 0; i < x->nw || i < n; i++)
        diff |= (i < x->nw ? x->w[i] : 0) ^ (i < n ? w[i] : 0);
    return unsigned(ct::is_zero(diff));
}

// Seven words exactly: the curve's Montgomery form then uses R = 2^448.
bool is_p448(const mpint *p) {
    static constexpr uint64_t pw[7] = {~uint64_t(0), ~uint64_t(0), ~uint64_t(0),
                                       ~(uint64_t(1) << 32), ~uint64_t(0), ~uint64_t(0),
                                       ~uint64_t(0)};
    return p->nw == 7 && words_equal(p, pw, 7);
}

// The 56 little-endian bytes of an mpint below 2^448.
fe fe_of_plain(const mpint *x) {
    uint64_t w[7];
    for (size_t i = 0; i < 7; i++)
        w[i] = i < x->nw ? x->w[i] : 0;
    return from_words(w);
}

mpint *mpint_of_fe(const fe &x) {
    mpint *m = mp_make_sized(7);
    to_words(x, m->w);
    return m;
}

// --- Edwards point arithmetic, a = 1 ------------------------------------

ge ge_identity() { return ge{from_small(0), from_small(1), from_small(1), from_small(0)}; }

cached to_cached(const ge &P) { return cached{P.X, P.Y, P.Z, mul(P.T, consts().d)}; }

// The unified addition of extended coordinates (Hisil, Wong, Carter and
// Dawson 2008), complete on this curve since a = 1 is a square and d is not.
ge ge_add(const ge &P, const cached &Q) {
    fe A = mul(P.X, Q.X);
    fe B = mul(P.Y, Q.Y);
    fe C = mul(P.T, Q.Td);
    fe D = mul(P.Z, Q.Z);
    fe E = sub(sub(mul(add(P.X, P.Y), add(Q.X, Q.Y)), A), B);
    fe F = sub(D, C), G = add(D, C), H = sub(B, A);
    return ge{mul(E, F), mul(G, H), mul(F, G), mul(E, H)};
}

// Doubling; T only when the next step is an addition. A = X², B = Y²,
// C = 2 Z², E = (X + Y)² - A - B, G = A + B, F = G - C, H = A - B.
ge ge_double(const ge &P, bool want_T) {
    fe A = sqr(P.X), B = sqr(P.Y), C = sqr(P.Z);
    C = add(C, C);
    fe G = add(A, B);
    fe E = sub(sqr(add(P.X, P.Y)), G);
    fe F = sub(G, C);
    fe H = sub(A, B);
    ge R;
    R.X = mul(E, F);
    R.Y = mul(G, H);
    R.Z = mul(F, G);
    R.T = want_T ? mul(E, H) : from_small(0);
    return R;
}

cached cached_identity() { return cached{from_small(0), from_small(1), from_small(1), from_small(0)}; }

// digit·P for a signed digit in [-8, 8], from row[j] = (j + 1)·P, reading
// every entry.
cached select_digit(const cached row[8], int digit) {
    uint64_t d = uint64_t(int64_t(digit));
    uint64_t negative = d >> 63;
    uint64_t absval = (d ^ (0 - negative)) + negative;
    cached r = cached_identity();
    for (uint64_t j = 0; j < 8; j++) {
        uint64_t m = ct::mask_zero(absval ^ (j + 1));
        cmov(r.X, row[j].X, m);
        cmov(r.Y, row[j].Y, m);
        cmov(r.Z, row[j].Z, m);
        cmov(r.Td, row[j].Td, m);
    }
    // -(x, y) = (-x, y).
    uint64_t nm = ct::mask_from_bit(negative);
    cmov(r.X, neg(r.X), nm);
    cmov(r.Td, neg(r.Td), nm);
    return r;
}

// Signed radix-16 digits e[0..112] in [-8, 7] (e[112] in {0, 1}) with
// sum e[i] 16^i equal to the little-endian scalar.
void recode(const unsigned char s[56], int e[113]) {
    for (int i = 0; i < 56; i++) {
        e[2 * i] = s[i] & 15;
        e[2 * i + 1] = s[i] >> 4;
    }
    int c = 0;
    for (int i = 0; i < 112; i++) {
        e[i] += c;
        c = (e[i] + 8) >> 4;
        e[i] -= c * 16;
    }
    e[112] = c;
}

// Rows of the base-point table: row k holds j·256^k·B for j = 1 ... 8.
struct BaseTable {
    cached row[56][8];
    BaseTable() {
        ge base = consts().B;
        for (auto &r : row) {
            cached b = to_cached(base);
            ge acc = base;
            r[0] = b;
            for (int j = 1; j < 8; j++) {
                acc = ge_add(acc, b);
                r[j] = to_cached(acc);
            }
            for (int k = 0; k < 8; k++)
                base = ge_double(base, true);
        }
    }
};

const BaseTable &base_table() {
    static const BaseTable *t = new BaseTable();
    return *t;
}

// The scalar's 56 little-endian bytes; the scalar is first reduced by mod
// when its capacity exceeds 448 bits (or always, when always is set).
void scalar_bytes(const mpint *n, const mpint *mod, bool always, unsigned char out[56]) {
    mpint_ptr reduced;
    const mpint *s = n;
    if (always || mp_max_bits(n) > 448) {
        reduced.reset(mp_mod(n, mod));
        s = reduced.get();
    }
    for (size_t i = 0; i < 56; i++)
        out[i] = (unsigned char)mp_get_byte(s, i);
}

// The square root of u/v with the wanted parity, as RFC 8032 decodes: x =
// u^3 v (u^5 v^3)^((p-3)/4). Sets ok to 0 when u/v is not a square.
fe sqrt_ratio(const fe &u, const fe &v, unsigned desired_parity, unsigned *ok) {
    fe u2 = sqr(u), v2 = sqr(v);
    fe u3v = mul(mul(u2, u), v);
    fe u5v3 = mul(mul(u3v, u2), v2);
    fe x = mul(u3v, pow_p34(u5v3));
    *ok = eq(mul(v, sqr(x)), u);
    cmov(x, neg(x), ct::mask_from_bit(parity(x) ^ desired_parity));
    return x;
}

fe fe_from_hex(const char *hex) {
    mpint_ptr m(mp_from_hex(hex));
    return fe_of_plain(m.get());
}

Consts::Consts() {
    d = neg(from_small(D_NEG));
    r = from_small(1);
    r.v[4] = 1;
    rinv = invert(r);
    fe x = fe_from_hex(BASE_X_HEX), y = fe_from_hex(BASE_Y_HEX);
    B = ge{x, y, from_small(1), mul(x, y)};
    order = mp_from_hex(ORDER_HEX);
    mpint_ptr wide(mp_new(448));
    mp_copy_into(wide.get(), order);
    order4 = mp_lshift_fixed(wide.get(), 2);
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

bool is_curve448(const mpint *p, const mpint *a) {
    static constexpr uint64_t aw[1] = {156326};
    return is_p448(p) && words_equal(a, aw, 1);
}

bool is_edwards448(const mpint *p, const mpint *d, const mpint *a) {
    if (!is_p448(p))
        return false;
    uint64_t dw[7];
    to_words(consts().d, dw);
    static constexpr uint64_t aw[1] = {1};
    return words_equal(d, dw, 7) && words_equal(a, aw, 1);
}

fe from_monty(const mpint *x) {
    vn_assert(x->nw <= 7);
    return mul(fe_of_plain(x), consts().rinv);
}

void to_monty(mpint *dest, const fe &x) {
    vn_assert(dest->nw >= 7);
    uint64_t w[7];
    to_words(mul(x, consts().r), w);
    for (size_t i = 0; i < dest->nw; i++)
        dest->w[i] = i < 7 ? w[i] : 0;
}

// --- Montgomery curve ---------------------------------------------------

namespace {

constexpr uint64_t A24 = 39082; // (156326 + 2) / 4

struct xz {
    fe X, Z;
};

xz x_double(const xz &P) {
    fe A = sqr(sub(P.X, P.Z));
    fe B = sqr(add(P.X, P.Z));
    fe C = sub(B, A); // 4 X Z
    return xz{mul(A, B), mul(C, add(A, mul_small(C, A24)))};
}

// P + Q from P, Q and P - Q; affine_diff when (P - Q).Z is 1, which spares
// a product by one.
xz x_diff_add(const xz &P, const xz &Q, const xz &PmQ, bool affine_diff) {
    fe s = mul(sub(P.X, P.Z), add(Q.X, Q.Z));
    fe t = mul(add(P.X, P.Z), sub(Q.X, Q.Z));
    fe sum2 = sqr(add(s, t));
    return xz{affine_diff ? sum2 : mul(sum2, PmQ.Z), mul(sqr(sub(s, t)), PmQ.X)};
}

void xz_cswap(xz &P, xz &Q, uint64_t mask) {
    cswap(P.X, Q.X, mask);
    cswap(P.Z, Q.Z, mask);
}

void xz_cmov(xz &dest, const xz &src, uint64_t mask) {
    cmov(dest.X, src.X, mask);
    cmov(dest.Z, src.Z, mask);
}

} // namespace

MontgomeryPoint *montgomery_multiply(const MontgomeryPoint *P, const mpint *n) {
    const xz B{from_monty(P->X.get()), from_monty(P->Z.get())};
    // The point is public; Z = 1 for any point made from an x coordinate.
    const bool affine = ct::declassify(eq(B.Z, from_small(1))) != 0;
    const xz B2 = x_double(B);
    xz L = B, R = B2;
    uint64_t not_started = ct::mask_from_bit(1);
    for (size_t i = mp_max_bits(n); i-- > 0;) {
        uint64_t bit = ct::mask_from_bit(mp_get_bit(n, i));
        xz S = x_diff_add(R, L, B, affine);
        xz_cswap(L, R, bit);
        L = x_double(L);
        R = S;
        xz_cswap(L, R, bit);
        xz_cmov(L, B, not_started);
        xz_cmov(R, B2, not_started);
        not_started &= ~bit;
    }
    // A zero scalar gives the point at infinity, (1 : 0).
    xz_cmov(L, xz{from_small(1), from_small(0)}, ct::mask_from_bit(mp_eq_integer(n, 0)));
    MontgomeryPoint *out = ecc_montgomery_point_copy(P);
    to_monty(out->X.get(), L.X);
    to_monty(out->Z.get(), L.Z);
    return out;
}

void montgomery_get_affine(MontgomeryPoint *P, mpint **x) {
    fe X = mul(from_monty(P->X.get()), invert(from_monty(P->Z.get())));
    to_monty(P->X.get(), X);
    to_monty(P->Z.get(), from_small(1));
    if (x)
        *x = mpint_of_fe(X);
}

// --- Edwards curve ------------------------------------------------------

ge ge_scalarmult(const ge &P, const unsigned char scalar[56]) {
    cached row[8];
    row[0] = to_cached(P);
    ge acc = ge_double(P, true);
    row[1] = to_cached(acc);
    for (int j = 2; j < 8; j++) {
        acc = ge_add(acc, row[0]);
        row[j] = to_cached(acc);
    }
    int e[113];
    recode(scalar, e);
    ge Q = ge_add(ge_identity(), select_digit(row, e[112]));
    for (int i = 111; i >= 0; i--) {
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

ge ge_scalarmult_base(const unsigned char scalar[56]) {
    const BaseTable &t = base_table();
    int e[113];
    recode(scalar, e);
    // Below the group order the top digit is 0: sum over the odd digits,
    // times 16, plus the even ones.
    ge Q = ge_identity();
    for (int i = 1; i < 112; i += 2)
        Q = ge_add(Q, select_digit(t.row[i / 2], e[i]));
    Q = ge_double(Q, false);
    Q = ge_double(Q, false);
    Q = ge_double(Q, false);
    Q = ge_double(Q, true);
    for (int i = 0; i < 112; i += 2)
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
    unsigned char s[56];
    ge R;
    if (is_base_point(G)) {
        // The base point has the prime order: n mod that order.
        scalar_bytes(n, c.order, true, s);
        R = ge_scalarmult_base(s);
    } else {
        // Any curve point's order divides 4 times it.
        scalar_bytes(n, c.order4, false, s);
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
    if (xo)
        *xo = mpint_of_fe(x);
    if (yo)
        *yo = mpint_of_fe(y);
}

bool fits(const mpint *x) {
    uint64_t high = 0;
    for (size_t i = 7; i < x->nw; i++)
        high |= x->w[i];
    return ct::declassify(unsigned(ct::is_zero(high))) != 0;
}

EdwardsPoint *edwards_from_y(EdwardsCurve *ec, const mpint *yin, unsigned desired_x_parity) {
    vn_assert(fits(yin));
    fe y = fe_of_plain(yin);
    fe y2 = sqr(y);
    // x^2 = (y^2 - 1) / (d y^2 - 1).
    fe one = from_small(1);
    unsigned ok;
    fe x = sqrt_ratio(sub(y2, one), sub(mul(consts().d, y2), one), desired_x_parity & 1, &ok);
    if (!ct::declassify(ok))
        return nullptr;
    EdwardsPoint *P = ecc_edwards_point_new_identity(ec);
    ge_to_point(P, ge{x, y, one, mul(x, y)});
    return P;
}

// --- Signature checks ---------------------------------------------------

namespace {

cached cached_neg(const cached &c) { return cached{neg(c.X), c.Y, c.Z, neg(c.Td)}; }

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

// The low 56 bytes, false when the value needs more (public values only).
bool public_bytes(const mpint *x, unsigned char out[56]) {
    if (mp_get_nbits(x) > 448)
        return false;
    for (size_t i = 0; i < 56; i++)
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
    unsigned char sb[56], kb[56];
    if (!public_bytes(S, sb) || !public_bytes(k, kb))
        return nullptr;
    ge negA = ge_from_point(A);
    negA.X = neg(negA.X);
    negA.T = neg(negA.T);
    cached tA[8];
    odd_multiples(negA, tA, 8);
    const cached *tB = base_odd().m;
    int da[449], db[449];
    ecc_wnaf::digits(kb, 56, 15, da);
    ecc_wnaf::digits(sb, 56, 63, db);
    int top = 448;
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

} // namespace c448
