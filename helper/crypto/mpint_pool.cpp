// Random numbers from the process's random pool. Kept apart from the
// generic forms so that the big-integer code builds on its own.
#include "crypto/mpint.h"
#include "crypto/random_pool.h"

mpint *mp_random_bits(size_t bits) { return mp_random_bits_fn(bits, random_read); }
mpint *mp_random_upto(const mpint *limit) { return mp_random_upto_fn(limit, random_read); }
mpint *mp_random_in_range(const mpint *lo, const mpint *hi) {
    return mp_random_in_range_fn(lo, hi, random_read);
}
