// Constants and the SHA-NI core of SHA-1, shared by both implementations.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint32_t sha1_initial_state[5];

void sha1_ni_compress(uint32_t core[5], const unsigned char *blocks, size_t nblocks);
