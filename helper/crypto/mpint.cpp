// The mpint value type: allocation and wiping, machine integers and bytes,
// bit access, addition, subtraction, multiplication, bitwise operations,
// comparisons, selections and shifts.
#include "crypto/mpint.h"

#include "crypto/ct.h"
#include "crypto/mpint_kernels.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

using mpk::word;

// Holds non-negative integers as arrays of 64-bit words, least significant first, whose length is
// fixed at allocation and may exceed what the value needs. Most operations come in pairs: a form
// that writes into a number the caller owns, and one that sizes a new number, calls the first and
// hands over ownership. The destination's length sets how much of the result is kept, and shorter
// operands are read through word() as if extended with zeros. Sums, products and order comparisons
// go to the mpk kernels. Choices that depend on values are made with masks, while lengths steer
// loops and branches openly.
static size_t size_t_max(size_t a, size_t b) { return a > b ? a : b; }
static size_t size_t_min(size_t a, size_t b) { return a < b ? a : b; }

// --- construction, copying, freeing -------------------------------------

mpint *mp_make_sized(size_t nw) {
    // A number has at least one word; mp_get_integer and mp_eq_integer read w[0] without checking.
    vn_assert(nw);
    // Header and words share one block, so a single free releases both and w must never be freed
    // or replaced on its own.
    mpint *x = static_cast<mpint *>(safemalloc(1, sizeof(mpint), nw * sizeof(BignumInt)));
    x->nw = nw;
    x->w = reinterpret_cast<BignumInt *>(x + 1);
    for (size_t i = 0; i < nw; i++)
        x->w[i] = 0;
    return x;
}

// Rounds up to whole words: 65 bits give two. Zero bits give zero words, which the assertion in
// mp_make_sized stops.
mpint *mp_new(size_t bits) { return mp_make_sized((bits + BIGNUM_INT_BITS - 1) / BIGNUM_INT_BITS); }

// Consumes x: the old block is freed and the caller must go on with the returned pointer.
// Shrinking drops whole high words, with no check that they were zero.
mpint *mp_resize(mpint *x, size_t bits) {
    mpint *r = mp_new(bits);
    mp_copy_into(r, x);
    mp_free(x);
    return r;
}

mpint *mp_copy(const mpint *x) {
    mpint *r = mp_make_sized(x->nw);
    mp_copy_into(r, x);
    return r;
}

// Fills all of dest: missing high words become zero, and words of src that don't fit are dropped
// silently.
void mp_copy_into(mpint *dest, const mpint *src) {
    for (size_t i = 0; i < dest->nw; i++)
        dest->w[i] = word(src->w, src->nw, i);
}

void mp_clear(mpint *x) { smemclr(x->w, x->nw * sizeof(BignumInt)); }

void mp_free(mpint *x) {
    if (!x)
        return;
    // The words go first, because wiping the header destroys the pointer and length needed to find
    // them.
    smemclr(x->w, x->nw * sizeof(BignumInt));
    smemclr(x, sizeof(*x));
    safefree(x);
}

mpint *mp_from_integer(uint64_t n) {
    mpint *x = mp_make_sized(1);
    x->w[0] = n;
    return x;
}

void mp_copy_integer_into(mpint *r, uint64_t n) {
    for (size_t i = 0; i < r->nw; i++)
        r->w[i] = i == 0 ? n : 0;
}

// The bit needs word power / 64 to exist, hence the + 1: power 64 gives two words with bit 0 of
// the upper one set.
mpint *mp_power_2(size_t power) {
    vn_assert(power < ~size_t(63));
    mpint *x = mp_make_sized(power / BIGNUM_INT_BITS + 1);
    mp_set_bit(x, power, 1);
    return x;
}

// --- sizes, bits, bytes ---------------------------------------------------

size_t mp_max_bytes(const mpint *x) { return x->nw * BIGNUM_INT_BYTES; }
size_t mp_max_bits(const mpint *x) { return x->nw * BIGNUM_INT_BITS; }

size_t mp_get_nbits(const mpint *x) {
    // The all-ones sentinel at index -1 makes the zero value come out as 0.
    BignumInt hw = ~BignumInt(0);
    // For zero neither sentinel is replaced, and the unsigned sum wraps: 64 * (2^64 - 1) + 1 + 63
    // = 0.
    size_t hi = ~size_t(0);
    // Goes through all words whatever their value, so the last nonzero one wins. Words {5, 0}
    // leave hi = 0 and hw = 5, giving 0 + 1 + 2 = 3 bits.
    for (size_t i = 0; i < x->nw; i++) {
        BignumInt m = ct::mask_nonzero(x->w[i]);
        hw = ct::select(m, x->w[i], hw);
        hi = ct::select(m, i, hi);
    }
    return BIGNUM_INT_BITS * hi + 1 + mpk::word_log2(hw);
}

unsigned mp_get_byte(const mpint *x, size_t byte) {
    return unsigned(word(x->w, x->nw, byte / BIGNUM_INT_BYTES) >> (8 * (byte % BIGNUM_INT_BYTES))) &
           0xFF;
}

unsigned mp_get_bit(const mpint *x, size_t bit) {
    return unsigned(word(x->w, x->nw, bit / BIGNUM_INT_BITS) >> (bit % BIGNUM_INT_BITS)) & 1;
}

void mp_set_bit(mpint *x, size_t bit, unsigned val) {
    size_t word = bit / BIGNUM_INT_BITS;
    // Reading a bit past the end gives 0, but writing one has nowhere to go, so the caller must
    // have sized x for it.
    vn_assert(word < x->nw);
    unsigned shift = bit % BIGNUM_INT_BITS;
    x->w[word] = (x->w[word] & ~(BignumInt(1) << shift)) | (BignumInt(val & 1) << shift);
}

uint64_t mp_get_integer(const mpint *x) { return x->w[0]; }

mpint *mp_from_bytes_le(ptrlen bytes) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes.ptr);
    // Empty input still gets one word and yields zero.
    mpint *x = mp_make_sized(size_t_max(1, (bytes.len + 7) / 8));
    for (size_t i = 0; i < bytes.len; i++)
        x->w[i / 8] |= BignumInt(p[i]) << (8 * (i % 8));
    return x;
}

mpint *mp_from_bytes_be(ptrlen bytes) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes.ptr);
    mpint *x = mp_make_sized(size_t_max(1, (bytes.len + 7) / 8));
    for (size_t i = 0; i < bytes.len; i++) {
        // For the bytes 01 02 03, the first has k = 2 and lands at bit 16, giving 0x010203. In a
        // nine-byte input the first byte has k = 8 and starts word 1.
        size_t k = bytes.len - 1 - i; // byte index from the least significant end
        x->w[k / 8] |= BignumInt(p[i]) << (8 * (k % 8));
    }
    return x;
}

// --- addition, subtraction, multiplication -------------------------------

void mp_add_into(mpint *r, const mpint *a, const mpint *b) {
    mpk::add(r->w, r->nw, a->w, a->nw, b->w, b->nw);
}

void mp_sub_into(mpint *r, const mpint *a, const mpint *b) {
    mpk::sub(r->w, r->nw, a->w, a->nw, b->w, b->nw);
}

mpint *mp_add(const mpint *a, const mpint *b) {
    // One word more than the longer operand, so the final carry has a place.
    mpint *r = mp_make_sized(size_t_max(a->nw, b->nw) + 1);
    mp_add_into(r, a, b);
    return r;
}

mpint *mp_sub(const mpint *a, const mpint *b) {
    // There is no word for a borrow: if b is larger than a, the result is the difference modulo
    // 2^(64 * nw).
    mpint *r = mp_make_sized(size_t_max(a->nw, b->nw));
    mp_sub_into(r, a, b);
    return r;
}

void mp_add_integer_into(mpint *r, const mpint *a, uint64_t n) {
    BignumInt nw[1] = {n};
    mpk::add(r->w, r->nw, a->w, a->nw, nw, 1);
}

void mp_sub_integer_into(mpint *r, const mpint *a, uint64_t n) {
    BignumInt nw[1] = {n};
    mpk::sub(r->w, r->nw, a->w, a->nw, nw, 1);
}

void mp_mul_integer_into(mpint *r, const mpint *a, uint16_t n) {
    // Words of a beyond r, and the final carry, must all come out zero.
    BignumInt carry = 0;
    // Runs past r when a is longer, so that a nonzero high word of a is noticed rather than lost.
    size_t len = size_t_max(r->nw, a->nw);
    for (size_t i = 0; i < len; i++) {
        BignumDblInt p = BignumDblInt(word(a->w, a->nw, i)) * n + carry;
        if (i < r->nw) {
            r->w[i] = BignumInt(p);
            carry = BignumInt(p >> 64);
        } else {
            // Beyond r nothing can be stored, so carry becomes an overflow flag that collects any
            // nonzero bits. With one-word a = 2^63 and r, n = 2 leaves r zero and carry 1, which
            // fails the assertion; a two-word r takes the 1 in its upper word.
            carry |= BignumInt(p) | BignumInt(p >> 64);
        }
    }
    // Reduced to a single zero-or-not bit before the assertion branches on it, so only the fact of
    // overflow is revealed.
    carry = ct::declassify(ct::is_nonzero(carry));
    vn_assert(!carry);
}

void mp_mul_into(mpint *r, const mpint *a, const mpint *b) {
    // Scratch is sized by the longer operand, but no more than r, since higher words can't affect
    // the kept result.
    size_t inlen = size_t_min(r->nw, size_t_max(a->nw, b->nw));
    mpint_ptr scratch(mp_make_sized(mpk::mul_scratchspace_unary(inlen)));
    mpk::mul_core(r->w, r->nw, a->w, a->nw, b->w, b->nw, scratch->w, scratch->nw);
}

mpint *mp_mul(const mpint *a, const mpint *b) {
    // A product of a->nw and b->nw words always fits in their sum, so nothing is cut off.
    mpint *r = mp_make_sized(a->nw + b->nw);
    mp_mul_into(r, a, b);
    return r;
}

// --- bitwise operations -------------------------------------------------------

template <typename Op> static void bitwise_into(mpint *r, const mpint *a, const mpint *b, Op op) {
    // Both inputs at index i are read before r's word is written, so r may be a or b.
    for (size_t i = 0; i < r->nw; i++)
        r->w[i] = op(word(a->w, a->nw, i), word(b->w, b->nw, i));
}

void mp_and_into(mpint *r, const mpint *a, const mpint *b) {
    bitwise_into(r, a, b, [](BignumInt x, BignumInt y) { return x & y; });
}
void mp_or_into(mpint *r, const mpint *a, const mpint *b) {
    bitwise_into(r, a, b, [](BignumInt x, BignumInt y) { return x | y; });
}
void mp_xor_into(mpint *r, const mpint *a, const mpint *b) {
    bitwise_into(r, a, b, [](BignumInt x, BignumInt y) { return x ^ y; });
}
void mp_bic_into(mpint *r, const mpint *a, const mpint *b) {
    bitwise_into(r, a, b, [](BignumInt x, BignumInt y) { return x & ~y; });
}

// --- conditional operations and selection ---------------------------------

void mp_cond_add_into(mpint *r, const mpint *a, const mpint *b, unsigned yes) {
    BignumInt mask = ct::mask_from_bit(yes);
    // The mask decides whether b counts; with yes = 0 the same pass over the words leaves a in r.
    mpk::add_general(r->w, r->nw, a->w, a->nw, b->w, b->nw, mask, 0, 0);
}

void mp_cond_sub_into(mpint *r, const mpint *a, const mpint *b, unsigned yes) {
    BignumInt mask = ct::mask_from_bit(yes);
    // Subtraction as a + ~b + 1: the first mask admits b, the second inverts it and mask & 1
    // supplies the 1. With yes = 0 all three are zero and r receives a.
    mpk::add_general(r->w, r->nw, a->w, a->nw, b->w, b->nw, mask, mask, mask & 1);
}

void mp_select_into(mpint *dest, const mpint *src0, const mpint *src1, unsigned choose_src1) {
    BignumInt mask = ct::mask_from_bit(choose_src1);
    for (size_t i = 0; i < dest->nw; i++) {
        BignumInt w0 = word(src0->w, src0->nw, i), w1 = word(src1->w, src1->nw, i);
        // With a zero mask this is w0; with all ones, w0 ^ w0 ^ w1 = w1. Both sources are read
        // either way.
        dest->w[i] = w0 ^ ((w0 ^ w1) & mask);
    }
}

void mp_cond_swap(mpint *x0, mpint *x1, unsigned swap) {
    // Only words are exchanged, not pointers or lengths, so unequal lengths would lose part of a
    // value.
    vn_assert(x0->nw == x1->nw);
    BignumInt mask = ct::mask_from_bit(swap);
    for (size_t i = 0; i < x0->nw; i++)
        ct::cswap(mask, x0->w[i], x1->w[i]);
}

void mp_cond_clear(mpint *x, unsigned clear) {
    BignumInt keep = ~ct::mask_from_bit(clear);
    for (size_t i = 0; i < x->nw; i++)
        x->w[i] &= keep;
}

// --- comparisons ------------------------------------------------------------

unsigned mp_cmp_hs(const mpint *a, const mpint *b) {
    return unsigned(mpk::cmp_hs(a->w, a->nw, b->w, b->nw));
}

// Lengths needn't match: extra words of the longer number are compared with zero. Differences are
// gathered in diff without an early exit.
unsigned mp_cmp_eq(const mpint *a, const mpint *b) {
    BignumInt diff = 0;
    size_t n = size_t_max(a->nw, b->nw);
    for (size_t i = 0; i < n; i++)
        diff |= word(a->w, a->nw, i) ^ word(b->w, b->nw, i);
    return unsigned(ct::is_zero(diff));
}

unsigned mp_hs_integer(const mpint *x, uint64_t n) {
    BignumInt nw[1] = {n};
    return unsigned(mpk::cmp_hs(x->w, x->nw, nw, 1));
}

unsigned mp_eq_integer(const mpint *x, uint64_t n) {
    BignumInt diff = x->w[0] ^ n;
    for (size_t i = 1; i < x->nw; i++)
        diff |= x->w[i];
    return unsigned(ct::is_zero(diff));
}

void mp_min_into(mpint *r, const mpint *a, const mpint *b) {
    // When a >= b the second source, b, is taken; equal values give the same result either way.
    // mp_max_into swaps the sources for the opposite choice.
    mp_select_into(r, a, b, mp_cmp_hs(a, b));
}

void mp_max_into(mpint *r, const mpint *a, const mpint *b) {
    mp_select_into(r, b, a, mp_cmp_hs(a, b));
}

mpint *mp_min(const mpint *a, const mpint *b) {
    // The shorter length is enough, because the smaller value can't exceed the operand that has
    // that length.
    mpint *r = mp_make_sized(size_t_min(a->nw, b->nw));
    mp_min_into(r, a, b);
    return r;
}

mpint *mp_max(const mpint *a, const mpint *b) {
    mpint *r = mp_make_sized(size_t_max(a->nw, b->nw));
    mp_max_into(r, a, b);
    return r;
}

// --- shifts by public amounts -------------------------------------------------

void mp_lshift_fixed_into(mpint *r, const mpint *a, size_t bits) {
    size_t words = bits / BIGNUM_INT_BITS;
    unsigned bitsh = bits % BIGNUM_INT_BITS;
    // Top down, so that r may be a.
    for (size_t i = r->nw; i-- > 0;) {
        BignumInt w = 0;
        if (i >= words) {
            w = word(a->w, a->nw, i - words) << bitsh;
            // A shift by the full 64 bits is undefined, so the spill is skipped when bitsh is 0.
            // For 70 bits, words = 1 and bitsh = 6: r word 2 is a[1] << 6 | a[0] >> 58.
            if (bitsh && i > words)
                w |= word(a->w, a->nw, i - words - 1) >> (BIGNUM_INT_BITS - bitsh);
        }
        r->w[i] = w;
    }
}

void mp_rshift_fixed_into(mpint *r, const mpint *a, size_t bits) {
    size_t words = bits / BIGNUM_INT_BITS;
    unsigned bitsh = bits % BIGNUM_INT_BITS;
    // Bottom up, so that r may be a.
    for (size_t i = 0; i < r->nw; i++) {
        BignumInt w = 0;
        // Testing words < a->nw first keeps the subtraction from wrapping; a shift past the end of
        // a then gives zero.
        if (words < a->nw && i < a->nw - words) {
            w = a->w[i + words] >> bitsh;
            if (bitsh)
                w |= word(a->w, a->nw, i + words + 1) << (BIGNUM_INT_BITS - bitsh);
        }
        r->w[i] = w;
    }
}

mpint *mp_lshift_fixed(const mpint *a, size_t bits) {
    mpint *r = mp_make_sized(a->nw + (bits + BIGNUM_INT_BITS - 1) / BIGNUM_INT_BITS);
    mp_lshift_fixed_into(r, a, bits);
    return r;
}

mpint *mp_rshift_fixed(const mpint *a, size_t bits) {
    size_t words = bits / BIGNUM_INT_BITS;
    // Shifting out every word still leaves one, holding zero: 130 bits off a two-word number takes
    // this case.
    mpint *r = mp_make_sized(words < a->nw ? a->nw - words : 1);
    mp_rshift_fixed_into(r, a, bits);
    return r;
}

// --- shifts by possibly secret amounts ------------------------------------------
//
// Every pass runs over every word for every amount; a pass is kept or
// discarded by a mask made from one bit of the amount.

void mp_rshift_safe_into(mpint *r, const mpint *a, size_t bits) {
    mp_copy_into(r, a);
    size_t nw = r->nw;
    size_t wordshift = bits / BIGNUM_INT_BITS, bitshift = bits % BIGNUM_INT_BITS;

    // The passes below look only at the low bits of wordshift. With nw = 4 they cover steps 1, 2
    // and 4, so a shift of 8 words would move nothing; clearing first gives the right zero.
    mp_cond_clear(r, unsigned(1 ^ ct::lt(wordshift, nw)));

    // Moves by powers of two: a shift of 5 words keeps the passes with steps 1 and 4 and discards
    // that with step 2.
    for (unsigned k = 0; (nw >> k) != 0; k++) {
        size_t step = size_t(1) << k;
        BignumInt mask = ct::mask_from_bit(wordshift >> k);
        // Upwards, because each word takes from a higher one that must still hold its value from
        // before this pass.
        for (size_t i = 0; i < nw; i++)
            r->w[i] = ct::select(mask, i + step < nw ? r->w[i + step] : 0, r->w[i]);
    }

    // Six passes cover bit shifts 0 to 63. Since s is at least 1, the complementary shift 64 - s
    // stays below the word width.
    for (unsigned k = 0; k < 6; k++) {
        unsigned s = 1u << k;
        BignumInt mask = ct::mask_from_bit(bitshift >> k);
        for (size_t i = 0; i < nw; i++) {
            BignumInt shifted = (r->w[i] >> s) | (word(r->w, nw, i + 1) << (BIGNUM_INT_BITS - s));
            r->w[i] = ct::select(mask, shifted, r->w[i]);
        }
    }
}

mpint *mp_rshift_safe(const mpint *a, size_t bits) {
    // As long as a whatever the amount, so the length doesn't reveal the shift and all words of a
    // are present when it starts.
    mpint *r = mp_make_sized(a->nw);
    mp_rshift_safe_into(r, a, bits);
    return r;
}

void mp_lshift_safe_into(mpint *r, const mpint *a, size_t bits) {
    mp_copy_into(r, a);
    size_t nw = r->nw;
    size_t wordshift = bits / BIGNUM_INT_BITS, bitshift = bits % BIGNUM_INT_BITS;

    mp_cond_clear(r, unsigned(1 ^ ct::lt(wordshift, nw)));

    for (unsigned k = 0; (nw >> k) != 0; k++) {
        size_t step = size_t(1) << k;
        BignumInt mask = ct::mask_from_bit(wordshift >> k);
        // Downwards here, since the source word lies below and must not yet be overwritten.
        for (size_t i = nw; i-- > 0;)
            r->w[i] = ct::select(mask, i >= step ? r->w[i - step] : 0, r->w[i]);
    }

    // (w >> 1) >> (63 - s) is the spill w >> (64 - s), and 0 when s is 0,
    // with no shift by the full word width.
    for (size_t i = nw; i-- > 0;) {
        BignumInt below = i ? r->w[i - 1] : 0;
        r->w[i] = (r->w[i] << bitshift) | ((below >> 1) >> (BIGNUM_INT_BITS - 1 - bitshift));
    }
}

// Keeps the low p bits in place; p itself steers the branch and loop, so it must be public.
void mp_reduce_mod_2to(mpint *x, size_t p) {
    size_t word = p / BIGNUM_INT_BITS;
    if (word >= x->nw)
        return;
    // For p = 70 this keeps the low 6 bits of word 1. For p = 64 the mask is 0 and word 1 is
    // cleared whole.
    x->w[word] &= (BignumInt(1) << (p % BIGNUM_INT_BITS)) - 1;
    for (size_t i = word + 1; i < x->nw; i++)
        x->w[i] = 0;
}
