// Multiplication kernels: schoolbook, squaring and Karatsuba over word
// arrays. Every loop bound comes from the lengths alone.
#include <cstring>

#include "crypto/mpint_kernels.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

namespace mpk {

// Product scanning: each column of the product is summed in a three-word
// accumulator and stored once.
void mul_schoolbook(BignumInt *r, size_t rn, const BignumInt *a, size_t an, const BignumInt *b,
                    size_t bn) {
    Acc acc;
    for (size_t k = 0; k < rn; k++) {
        if (an && bn) {
            size_t lo = k + 1 > bn ? k + 1 - bn : 0, hi = k < an - 1 ? k : an - 1;
            for (size_t j = lo; j <= hi; j++)
                acc.mac(a[j], b[k - j]);
        }
        r[k] = acc.low();
        acc.shift();
    }
}

// Each cross product a[i] a[j] (i < j) once, the column's sum doubled, then
// the square on the diagonal.
void sqr_schoolbook(BignumInt *r, const BignumInt *a, size_t n) {
    if (n == 0)
        return;
    Acc acc;
    for (size_t k = 0; k + 1 < 2 * n; k++) {
        Acc cross;
        size_t lo = k + 1 > n ? k + 1 - n : 0;
        for (size_t j = lo; 2 * j < k; j++)
            cross.mac(a[j], a[k - j]);
        // Doubling keeps it within three words: a column is below n 2^128.
        cross.hi = (cross.hi << 1) | BignumInt(cross.lo >> 127);
        cross.lo <<= 1;
        if (!(k & 1))
            cross.mac(a[k / 2], a[k / 2]);
        acc.add(cross.lo);
        acc.hi += cross.hi;
        r[k] = acc.low();
        acc.shift();
    }
    r[2 * n - 1] = acc.low();
}

void mul_core(BignumInt *r, size_t rn, const BignumInt *a, size_t an, const BignumInt *b,
              size_t bn, BignumInt *scratch, size_t scratchn) {
    size_t inlen = an > bn ? an : bn;
    if (inlen > rn)
        inlen = rn;
    vn_assert_msg(scratchn >= mul_scratchspace_unary(inlen),
                  "scratch.nw >= mp_mul_scratchspace_unary(inlen)");

    if (inlen < KARATSUBA_THRESHOLD || an == 0 || bn == 0) {
        mul_schoolbook(r, rn, a, an, b, bn);
        return;
    }

    size_t botlen = (inlen + 1) / 2, toplen = inlen / 2;
    size_t a0n = an < botlen ? an : botlen, b0n = bn < botlen ? bn : botlen;
    size_t a1n = an > botlen ? (an - botlen < toplen ? an - botlen : toplen) : 0;
    size_t b1n = bn > botlen ? (bn - botlen < toplen ? bn - botlen : toplen) : 0;
    const BignumInt *a1 = a + botlen, *b1 = b + botlen;

    for (size_t i = 0; i < rn; i++)
        r[i] = 0;

    // Low and high halves of the product, in place in r.
    size_t lown = 2 * botlen < rn ? 2 * botlen : rn;
    mul_core(r, lown, a, a0n, b, b0n, scratch, scratchn);
    if (rn > 2 * botlen)
        mul_core(r + 2 * botlen, rn - 2 * botlen, a1, a1n, b1, b1n, scratch, scratchn);

    if (rn >= 2 * inlen) {
        // Full product: the middle term is (a0+a1)(b0+b1) - a0b0 - a1b1.
        BignumInt *as = scratch, *bs = scratch + botlen + 1, *p = scratch + 2 * (botlen + 1);
        size_t pn = 2 * botlen + 1;
        BignumInt *sub_scratch = p + pn;
        size_t used = 2 * (botlen + 1) + pn;
        add(as, botlen + 1, a, a0n, a1, a1n);
        add(bs, botlen + 1, b, b0n, b1, b1n);
        mul_core(p, pn, as, botlen + 1, bs, botlen + 1, sub_scratch, scratchn - used);
        sub(p, pn, p, pn, r, 2 * botlen);
        sub(p, pn, p, pn, r + 2 * botlen, rn - 2 * botlen < pn ? rn - 2 * botlen : pn);
        add(r + botlen, rn - botlen, r + botlen, rn - botlen, p, pn);
        smemclr(scratch, used * sizeof(BignumInt));
    } else {
        // Truncated product: only the cross terms' low parts reach r.
        size_t len = rn - botlen < inlen ? rn - botlen : inlen;
        BignumInt *p = scratch, *sub_scratch = scratch + len;
        mul_core(p, len, a, a0n, b1, b1n, sub_scratch, scratchn - len);
        add(r + botlen, rn - botlen, r + botlen, rn - botlen, p, len);
        mul_core(p, len, a1, a1n, b, b0n, sub_scratch, scratchn - len);
        add(r + botlen, rn - botlen, r + botlen, rn - botlen, p, len);
        smemclr(scratch, len * sizeof(BignumInt));
    }
}

void sqr_core(BignumInt *r, const BignumInt *a, size_t n, BignumInt *scratch, size_t scratchn) {
    vn_assert_msg(scratchn >= mul_scratchspace_unary(n), "scratch.nw >= mp_mul_scratchspace_unary(n)");
    if (n < KARATSUBA_THRESHOLD) {
        sqr_schoolbook(r, a, n);
        return;
    }
    // (a1·2^(64h) + a0)² = a1²·2^(128h) + ((a0+a1)² - a0² - a1²)·2^(64h) + a0²
    size_t botlen = (n + 1) / 2, toplen = n / 2;
    const BignumInt *a1 = a + botlen;
    sqr_core(r, a, botlen, scratch, scratchn);
    sqr_core(r + 2 * botlen, a1, toplen, scratch, scratchn);

    BignumInt *as = scratch, *p = scratch + botlen + 1;
    size_t pn = 2 * botlen + 2;
    size_t used = botlen + 1 + pn;
    add(as, botlen + 1, a, botlen, a1, toplen);
    sqr_core(p, as, botlen + 1, p + pn, scratchn - used);
    sub(p, pn, p, pn, r, 2 * botlen);
    sub(p, pn, p, pn, r + 2 * botlen, 2 * toplen);
    add(r + botlen, 2 * n - botlen, r + botlen, 2 * n - botlen, p, pn);
    smemclr(scratch, used * sizeof(BignumInt));
}

} // namespace mpk
