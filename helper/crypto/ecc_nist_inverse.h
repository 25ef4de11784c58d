// Inversion modulo an odd 256-bit modulus m (m > 2^255: the P-256 prime
// and group order) by Bernstein and Yang's constant-time "safegcd": 590
// division steps (the bound for 256-bit inputs with the half-integer
// delta) in ten batches of 59, each batch working on the low 64 bits of
// f and g alone and applying its 2x2 transition matrix (scaled by 2^62)
// to the full values afterwards. Every step is masks and arithmetic, the
// count is fixed, so time and addresses do not depend on the input.
//
// Values are plain (not Montgomery) words, least significant first;
// internally five signed 62-bit limbs, the top one carrying the sign.
#pragma once

#include <cstdint>

#include "runtime/memory.h"

namespace eccnist {
namespace safegcd {

using i64 = int64_t;
using u64 = uint64_t;
__extension__ typedef __int128 i128;

constexpr u64 M62 = ~u64(0) >> 2;

struct Modulus {
    i64 m[5];  // m in signed 62-bit limbs
    u64 minv;  // m^-1 mod 2^62
    u64 w[4];  // m in words
};

inline void to_limbs(const u64 w[4], i64 v[5]) {
    v[0] = i64(w[0] & M62);
    v[1] = i64(((w[0] >> 62) | (w[1] << 2)) & M62);
    v[2] = i64(((w[1] >> 60) | (w[2] << 4)) & M62);
    v[3] = i64(((w[2] >> 58) | (w[3] << 6)) & M62);
    v[4] = i64(w[3] >> 56);
}

// From limbs 0..3 in [0, 2^62) and limb 4 in [0, 2^8).
inline void from_limbs(const i64 v[5], u64 w[4]) {
    w[0] = u64(v[0]) | (u64(v[1]) << 62);
    w[1] = (u64(v[1]) >> 2) | (u64(v[2]) << 60);
    w[2] = (u64(v[2]) >> 4) | (u64(v[3]) << 58);
    w[3] = (u64(v[3]) >> 6) | (u64(v[4]) << 56);
}

inline Modulus make_modulus(const u64 w[4]) {
    Modulus M;
    to_limbs(w, M.m);
    for (int i = 0; i < 4; i++)
        M.w[i] = w[i];
    u64 inv = w[0]; // Newton's iteration: 3, 6, 12, 24, 48, 96 correct bits
    for (int i = 0; i < 5; i++)
        inv *= 2 - w[0] * inv;
    M.minv = inv & M62;
    return M;
}

struct Matrix {
    i64 u, v, q, r;
};

// 59 division steps on the low words of f (odd) and g; zeta = -(delta +
// 1/2). The matrix starts as 8 times the identity, so it ends scaled by
// 2^62: f' 2^62 = u f + v g and g' 2^62 = q f + r g.
inline i64 divsteps_59(i64 zeta, u64 f, u64 g, Matrix &t) {
    u64 u = 8, v = 0, q = 0, r = 8;
    for (int i = 3; i < 62; i++) {
        const u64 neg = u64(zeta >> 63);    // delta > 0
        const u64 odd = 0 - (g & 1);         // g odd
        // g += (delta > 0 ? -f : f) when g is odd, and the g row alike.
        g += ((f ^ neg) - neg) & odd;
        q += ((u ^ neg) - neg) & odd;
        r += ((v ^ neg) - neg) & odd;
        // The swap of the first case: f takes the old g (f + (g - f)).
        const u64 swap = neg & odd;
        zeta = i64(u64(zeta) ^ swap) - 1;
        f += g & swap;
        u += q & swap;
        v += r & swap;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t.u = i64(u);
    t.v = i64(v);
    t.q = i64(q);
    t.r = i64(r);
    return zeta;
}

// (f, g) = t (f, g) / 2^62, exactly.
inline void update_fg(i64 f[5], i64 g[5], const Matrix &t) {
    i128 cf = i128(t.u) * f[0] + i128(t.v) * g[0];
    i128 cg = i128(t.q) * f[0] + i128(t.r) * g[0];
    cf >>= 62;
    cg >>= 62;
    for (int i = 1; i < 5; i++) {
        cf += i128(t.u) * f[i] + i128(t.v) * g[i];
        cg += i128(t.q) * f[i] + i128(t.r) * g[i];
        f[i - 1] = i64(u64(cf) & M62);
        g[i - 1] = i64(u64(cg) & M62);
        cf >>= 62;
        cg >>= 62;
    }
    f[4] = i64(cf);
    g[4] = i64(cg);
}

// (d, e) = t (d, e) / 2^62 mod m, kept in (-2m, m): multiples of m are
// added so the division is exact (and to offset negative inputs).
inline void update_de(i64 d[5], i64 e[5], const Matrix &t, const Modulus &M) {
    const i64 sd = d[4] >> 63, se = e[4] >> 63;
    i64 md = (t.u & sd) + (t.v & se);
    i64 me = (t.q & sd) + (t.r & se);
    i128 cd = i128(t.u) * d[0] + i128(t.v) * e[0];
    i128 ce = i128(t.q) * d[0] + i128(t.r) * e[0];
    md -= i64((M.minv * u64(cd) + u64(md)) & M62);
    me -= i64((M.minv * u64(ce) + u64(me)) & M62);
    cd += i128(M.m[0]) * md;
    ce += i128(M.m[0]) * me;
    cd >>= 62;
    ce >>= 62;
    for (int i = 1; i < 5; i++) {
        cd += i128(t.u) * d[i] + i128(t.v) * e[i] + i128(M.m[i]) * md;
        ce += i128(t.q) * d[i] + i128(t.r) * e[i] + i128(M.m[i]) * me;
        d[i - 1] = i64(u64(cd) & M62);
        e[i - 1] = i64(u64(ce) & M62);
        cd >>= 62;
        ce >>= 62;
    }
    d[4] = i64(cd);
    e[4] = i64(ce);
}

inline void carry(i64 r[5]) {
    for (int i = 0; i < 4; i++) {
        r[i + 1] += r[i] >> 62;
        r[i] &= i64(M62);
    }
}

// r in (-2m, m) to (sign < 0 ? -r : r) mod m in [0, m).
inline void normalize(i64 r[5], i64 sign, const Modulus &M) {
    i64 add = r[4] >> 63;
    for (int i = 0; i < 5; i++)
        r[i] += M.m[i] & add;
    carry(r);
    const i64 neg = sign >> 63;
    for (int i = 0; i < 5; i++)
        r[i] = (r[i] ^ neg) - neg;
    carry(r);
    add = r[4] >> 63;
    for (int i = 0; i < 5; i++)
        r[i] += M.m[i] & add;
    carry(r);
}

// x^-1 mod m for x below 2^256 (0 for x = 0 mod m).
inline void invert(const u64 x[4], u64 out[4], const Modulus &M) {
    // x below 2m (m > 2^255): one conditional subtraction puts it below m.
    u64 y[4], borrow = 0;
    for (int i = 0; i < 4; i++) {
        u64 t = x[i] - M.w[i];
        u64 b = (x[i] < M.w[i]) | ((t < borrow) & 1);
        y[i] = t - borrow;
        borrow = b;
    }
    const u64 keep = 0 - borrow; // x < m: keep x
    for (int i = 0; i < 4; i++)
        y[i] = (x[i] & keep) | (y[i] & ~keep);
    i64 f[5], g[5], d[5] = {0, 0, 0, 0, 0}, e[5] = {1, 0, 0, 0, 0};
    for (int i = 0; i < 5; i++)
        f[i] = M.m[i];
    to_limbs(y, g);
    i64 zeta = -1;
    for (int i = 0; i < 10; i++) {
        Matrix t;
        zeta = divsteps_59(zeta, u64(f[0]), u64(g[0]), t);
        update_de(d, e, t, M);
        update_fg(f, g, t);
    }
    // f = +-1 now (g = 0), and d x = f mod m.
    normalize(d, f[4], M);
    from_limbs(d, out);
    smemclr(f, sizeof(f));
    smemclr(g, sizeof(g));
    smemclr(d, sizeof(d));
    smemclr(e, sizeof(e));
    smemclr(y, sizeof(y));
}

} // namespace safegcd
} // namespace eccnist
