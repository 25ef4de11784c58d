// Decimal and hexadecimal text for mpint. Output generates every digit the
// capacity allows, in value-independent time and without a division
// instruction; only the final removal of leading zeros depends on the value.
#include <cstring>

#include "crypto/ct.h"
#include "crypto/mpint.h"
#include "crypto/mpint_kernels.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

mpint *mp_from_decimal_pl(ptrlen decimal) {
    vn_assert(decimal.len < (~(size_t)0) / 196);
    // 196/59 bounds log2(10) from above.
    size_t bits = 196 * decimal.len / 59;
    mpint *x = mp_make_sized(bits / BIGNUM_INT_BITS + 1);
    const unsigned char *p = static_cast<const unsigned char *>(decimal.ptr);
    for (size_t i = 0; i < decimal.len; i++) {
        BignumInt carry = mpk::add_word(x->w, x->nw, BignumInt(p[i]) - '0');
        // A character below '0' wraps; only digit strings are ever passed.
        carry = ct::declassify(carry);
        vn_assert(!carry);
        if (i + 1 < decimal.len)
            mp_mul_integer_into(x, x, 10);
    }
    return x;
}

mpint *mp_from_decimal(const char *decimal) { return mp_from_decimal_pl(ptrlen_from_asciz(decimal)); }

mpint *mp_from_hex_pl(ptrlen hex) {
    vn_assert(hex.len <= (~(size_t)0) / 4);
    size_t bits = hex.len * 4;
    size_t nw = (bits + BIGNUM_INT_BITS - 1) / BIGNUM_INT_BITS;
    mpint *x = mp_make_sized(nw ? nw : 1);
    const unsigned char *p = static_cast<const unsigned char *>(hex.ptr);
    for (size_t nibble = 0; nibble < hex.len; nibble++) {
        BignumInt c = p[hex.len - 1 - nibble];
        BignumInt lower = c | 0x20;
        // Letters a-f (either case) count 10-15; anything else its low nibble.
        BignumInt is_letter = ct::lt(lower - 'a', 6);
        BignumInt digit = ct::select(0 - is_letter, lower - 'a' + 10, c & 0xF);
        x->w[nibble / 16] |= digit << (4 * (nibble % 16));
    }
    return x;
}

mpint *mp_from_hex(const char *hex) { return mp_from_hex_pl(ptrlen_from_asciz(hex)); }

// Moves the text from its first non-'0' digit (or its last digit, if all are
// '0') to the front of the buffer. The scan visits every position.
static void trim_leading_zeros(char *buf, size_t ndigits) {
    size_t pos = ndigits - 1;
    for (size_t i = ndigits - 1; i-- > 0;) {
        BignumInt nonzero = ct::is_nonzero(BignumInt((unsigned char)buf[i] ^ '0'));
        pos = ct::select(0 - nonzero, i, pos);
    }
    // How many zeros there were is the one thing allowed to show.
    pos = ct::declassify(pos);
    memmove(buf, buf + pos, ndigits - pos + 1);
}

char *mp_get_decimal(const mpint *x_orig) {
    vn_assert(x_orig->nw < (~(size_t)1) / (146 * BIGNUM_INT_BITS));
    size_t nw = x_orig->nw;
    // 146/485 bounds log10(2) from above.
    size_t ndigits = 146 * BIGNUM_INT_BITS * nw / 485;
    if (ndigits < 1)
        ndigits = 1;
    ndigits += 1;
    char *buf = snewn<char>(ndigits + 1);
    buf[ndigits] = '\0';

    mpint_ptr x_held(mp_copy(x_orig)), tmp_held(mp_make_sized(nw));
    mpint *x = x_held.get(), *tmp = tmp_held.get();
    // The inverse of 5 modulo 2^(64·nw): dividing an even multiple of 5 by
    // 10 is a shift right and a multiplication by it.
    mpint_ptr inv5(mp_make_sized(nw));
    for (size_t i = 0; i < nw; i++)
        inv5->w[i] = 0xCCCCCCCCCCCCCCCCULL;
    inv5->w[0] = 0xCCCCCCCCCCCCCCCDULL;
    mpint_ptr scratch(mp_make_sized(mpk::mul_scratchspace_unary(nw)));

    for (size_t pos = ndigits; pos-- > 0;) {
        // Residue modulo 10: 256^k is 6 mod 10 for every k >= 1.
        uint32_t d = 0;
        uint64_t bound = 0; // the largest value d can hold: public
        for (size_t i = 0; i < nw; i++) {
            BignumInt w = x->w[i];
            for (unsigned b = 0; b < 8; b++) {
                uint32_t weight = (i == 0 && b == 0) ? 1 : 6;
                d += weight * uint32_t((w >> (8 * b)) & 0xFF);
                bound += weight * 255;
            }
            if (bound > 0xFFFFFFFFULL - 6 * 255 * 8) {
                d = (d & 0xFFFF) + 6 * (d >> 16);
                bound = 0xFFFF + 6 * (bound >> 16);
            }
        }
        d -= 10 * uint32_t((uint64_t(0x19999999) * d) >> 32);
        d -= 10 * ((d + 6) >> 4);
        vn_assert_msg(ct::declassify(d < 10), "low_digit < 10");
        buf[pos] = char('0' + d);

        mp_sub_integer_into(x, x, d);
        mp_rshift_fixed_into(x, x, 1);
        mpk::mul_core(tmp->w, nw, x->w, nw, inv5->w, nw, scratch->w, scratch->nw);
        mp_copy_into(x, tmp);
    }

    trim_leading_zeros(buf, ndigits);
    return buf;
}

static char *get_hex_general(const mpint *x, unsigned letter_offset) {
    size_t ndigits = x->nw * 16;
    char *buf = snewn<char>(ndigits + 1);
    for (size_t i = 0; i < ndigits; i++) {
        unsigned nibble = unsigned(x->w[i / 16] >> (4 * (i % 16))) & 0xF;
        // (9 - nibble) wraps to a huge value exactly when nibble > 9.
        unsigned above9 = (unsigned(9 - nibble) >> 8) & letter_offset;
        buf[ndigits - 1 - i] = char(nibble + '0' + above9);
    }
    buf[ndigits] = '\0';
    trim_leading_zeros(buf, ndigits);
    return buf;
}

char *mp_get_hex(const mpint *x) { return get_hex_general(x, 'a' - '0' - 10); }
char *mp_get_hex_uppercase(const mpint *x) { return get_hex_general(x, 'A' - '0' - 10); }

void mp_dump(FILE *fp, const char *prefix, const mpint *x, const char *suffix) {
    fputs(prefix, fp);
    fputs("0x", fp);
    for (size_t i = mp_max_bytes(x); i-- > 0;)
        fprintf(fp, "%02X", mp_get_byte(x, i));
    fputs(suffix, fp);
}
