// Constants and the vector-schedule compressions of SHA-384 and SHA-512,
// shared by the portable and the accelerated implementations.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint64_t sha384_initial_state[8];
extern const uint64_t sha512_initial_state[8];
extern const uint64_t sha512_round_constants[80];

// The compressions with the message schedule of several blocks at once in
// vector registers, two blocks in 256-bit registers (AVX2) or four in
// 512-bit ones (AVX-512 F, VL and BW), between the scalar rounds of the
// first. Each only on a processor with that extension and BMI1/BMI2.
void sha512_compress_avx2(uint64_t core[8], const unsigned char *blocks, size_t nblocks);
void sha512_compress_avx512(uint64_t core[8], const unsigned char *blocks, size_t nblocks);
bool sha512_avx2_available();
bool sha512_avx512_available();

// The portable compression, for comparison in tests.
void sha512_compress_portable(uint64_t core[8], const unsigned char *blocks, size_t nblocks);
