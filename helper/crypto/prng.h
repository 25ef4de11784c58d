// The hash-based generator behind the random pool: a keyed running hash
// gives output blocks over a 128-bit counter, and 32 entropy pools feed
// reseeds in the Fortuna pattern (pool i joins every 2^i-th reseed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/hash.h"
#include "runtime/random.h"

constexpr int PRNG_NPOOLS = 32;
constexpr size_t PRNG_RESEED_BYTES = 64;       // pool-0 noise between reseeds
constexpr unsigned long PRNG_RESEED_MIN_MS = 100; // and the least time between them

// While a reseed is open, bytes written to the generator go to the keymaker.
struct prng final : BinarySink {
    const hash_desc *hashalg;
    hash_ptr generator; // holds the current key
    hash_ptr keymaker;  // collects seed material during a reseed
    uint64_t counter_lo = 0, counter_hi = 0;
    uint32_t source_counters[NOISE_MAX_SOURCES] = {};
    hash_ptr pools[PRNG_NPOOLS];
    size_t until_reseed = 0;
    uint32_t reseeds = 0;
    unsigned long last_reseed_time = 0; // timing_now() ticks

    explicit prng(const hash_desc *alg) : hashalg(alg) {}
    void write(const void *data, size_t len) override;
};

prng *prng_new(const hash_desc *hashalg);
void prng_free(prng *p);
void prng_seed_begin(prng *p);
void prng_seed_finish(prng *p);
void prng_read(prng *p, void *out, size_t len);
void prng_add_entropy(prng *p, unsigned source_id, ptrlen data);
size_t prng_seed_bits(prng *p);
