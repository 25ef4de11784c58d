// The process-wide random pool: one SHA-256 generator, reference counted,
// seeded from the kernel and the seed file, fed noise while the helper
// runs, and saving fresh seed material on the way out.
#pragma once

#include <cstddef>

#include "crypto/hash.h"
#include "runtime/memory.h"
#include "runtime/storage.h"

constexpr int NOISE_REGULAR_INTERVAL = 300000; // ms between periodic collections

void random_ref();
void random_unref();
void random_read(void *buf, size_t len);
void random_add_noise(int source_id, const void *noise, size_t length);
// Seed-size fresh bytes, wiped when they go; a reference must be held.
secure_bytes random_get_savedata();
void random_reseed(ptrlen seed);
size_t random_seed_bits();
void random_setup_custom(const hash_desc *hash);
void random_clear();

// Entropy gathering, into a consumer of the seed file's shape.
using noise_consumer_t = random_seed_consumer;
void noise_get_heavy(noise_consumer_t consumer, void *ctx);
void noise_regular();

struct prng;
// The live generator, or null; for tests that inspect its counters.
prng *random_pool_for_testing();
