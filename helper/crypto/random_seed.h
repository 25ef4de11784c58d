// The seed file behind the random pool, read at pool creation and written
// with fresh bytes whenever the pool saves its seed.
#pragma once

#include <cstddef>

using noise_consumer_t = void (*)(void *ctx, const void *data, size_t len);

// Passes the seed file's bytes to the consumer in blocks of up to 512
// bytes; nothing when it cannot be opened.
void read_random_seed(noise_consumer_t consumer, void *ctx);
// Writes the seed file (mode 0600); failures are reported with nonfatal.
void write_random_seed(const void *data, size_t len);
