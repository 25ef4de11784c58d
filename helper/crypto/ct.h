// Constant-time building blocks: masks, selects, a value barrier, a
// constant-time compare, and the poison/declassify annotations of the
// valgrind check.
//
// Secret values must never steer a branch or a memory index. The helpers
// below turn a secret bit into an all-ones or all-zeros mask and make every
// choice by masking, and the value barrier stops the optimiser from proving
// that a mask is really a boolean and turning the select back into a branch.
//
// In the build used for the valgrind check (VENDREL_CT_VALGRIND defined),
// ct_poison marks memory as undefined: memcheck then reports any branch or
// address that depends on it. ct_unpoison is the declassification: a result
// that is public by design (an assertion that always holds, a length that is
// written out anyway) is marked defined again before it is used. In every
// other build both are no-ops.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(VENDREL_CT_VALGRIND)
#include <valgrind/memcheck.h>
#define ct_poison(p, len) ((void)VALGRIND_MAKE_MEM_UNDEFINED((p), (len)))
#define ct_unpoison(p, len) ((void)VALGRIND_MAKE_MEM_DEFINED((p), (len)))
#else
#define ct_poison(p, len) ((void)(p), (void)(len))
#define ct_unpoison(p, len) ((void)(p), (void)(len))
#endif

namespace ct {

// Hides the value from the optimiser: after this it may be anything.
inline uint64_t value_barrier(uint64_t x) {
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#endif
    return x;
}

// All-ones if bit 0 of flag is set, else 0.
inline uint64_t mask_from_bit(uint64_t flag) { return 0 - (value_barrier(flag) & 1); }

// 1 if x is nonzero, else 0.
inline uint64_t is_nonzero(uint64_t x) { return (value_barrier(x) | (0 - x)) >> 63; }
inline uint64_t is_zero(uint64_t x) { return 1 ^ is_nonzero(x); }

// All-ones if x is nonzero / zero.
inline uint64_t mask_nonzero(uint64_t x) { return 0 - is_nonzero(x); }
inline uint64_t mask_zero(uint64_t x) { return 0 - is_zero(x); }

// 1 if a < b (unsigned), from the borrow of a - b.
inline uint64_t lt(uint64_t a, uint64_t b) {
    a = value_barrier(a);
    return ((~a & b) | (~(a ^ b) & (a - b))) >> 63;
}

// mask ? if_set : if_clear, with mask all-ones or all-zeros.
inline uint64_t select(uint64_t mask, uint64_t if_set, uint64_t if_clear) {
    return if_clear ^ ((if_clear ^ if_set) & value_barrier(mask));
}

// Swaps a and b when mask is all-ones.
inline void cswap(uint64_t mask, uint64_t &a, uint64_t &b) {
    uint64_t d = (a ^ b) & value_barrier(mask);
    a ^= d;
    b ^= d;
}

// Constant-time equality of two byte areas: 1 if equal, time set by len.
inline unsigned bytes_eq(const void *a, const void *b, size_t len) {
    const unsigned char *p = static_cast<const unsigned char *>(a);
    const unsigned char *q = static_cast<const unsigned char *>(b);
    uint64_t diff = 0;
    for (size_t i = 0; i < len; i++)
        diff |= uint64_t(p[i] ^ q[i]);
    return unsigned(is_zero(diff));
}

// Declassify a value that is public by design before it steers control.
inline uint64_t declassify(uint64_t v) {
    ct_unpoison(&v, sizeof(v));
    return v;
}

} // namespace ct
