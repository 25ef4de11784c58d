// Constants and the SHA-NI core of SHA-256, shared by the portable and the
// accelerated implementations.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint32_t sha256_initial_state[8];
extern const uint32_t sha256_round_constants[64];

void sha256_ni_compress(uint32_t core[8], const unsigned char *blocks, size_t nblocks);
