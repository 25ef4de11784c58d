// Uniform random numbers from a caller's random-bytes source. No rejection
// loops: a bound is met by reducing 128 surplus bits, so the time is fixed.
#include "crypto/mpint.h"
#include "runtime/memory.h"

mpint *mp_random_bits_fn(size_t bits, random_read_fn_t gen) {
    size_t bytes = (bits + 7) / 8;
    secure_bytes buf(bytes ? bytes : 1);
    if (bytes) {
        gen(buf.data(), bytes);
        buf[0] &= (1u << ((bits - 1) % 8 + 1)) - 1;
    }
    return mp_from_bytes_be(make_ptrlen(buf.data(), bytes));
}

mpint *mp_random_upto_fn(const mpint *limit, random_read_fn_t gen) {
    // The surplus 128 bits keep the bias below 2^-128.
    mpint_ptr unreduced(mp_random_bits_fn(mp_max_bits(limit) + 128, gen));
    return mp_mod(unreduced.get(), limit);
}

mpint *mp_random_in_range_fn(const mpint *lo, const mpint *hi, random_read_fn_t gen) {
    mpint_ptr width(mp_sub(hi, lo));
    mpint_ptr offset(mp_random_upto_fn(width.get(), gen));
    mpint *r = mp_make_sized(hi->nw);
    mp_add_into(r, lo, offset.get());
    return r;
}
