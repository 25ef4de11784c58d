// ChaCha20 eight blocks at a time in 256-bit registers, in two builds of
// one kernel: AVX2 (rotations by shifts and byte shuffles), and AVX-512VL
// on the same 256-bit registers, whose rotate instruction and sixteen
// further registers spare the shifts and the spills. No 512-bit operations,
// so no lower clock.
#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

#include "crypto/chacha20_poly1305.h"
#include "crypto/selector.h"
#include "runtime/memory.h"

namespace {

namespace avx2 {
#define KERNEL_FN __attribute__((target("avx2")))
#define ROL(x, n) _mm256_or_si256(_mm256_slli_epi32(x, n), _mm256_srli_epi32(x, 32 - (n)))
#define ROL16(x) _mm256_shuffle_epi8(x, rot16)
#define ROL8(x) _mm256_shuffle_epi8(x, rot8)
#include "crypto/chacha20_eight.inc"
#undef KERNEL_FN
#undef ROL
#undef ROL16
#undef ROL8
} // namespace avx2

namespace avx512vl {
#define KERNEL_FN __attribute__((target("avx2,avx512f,avx512vl")))
#define ROL(x, n) _mm256_rol_epi32(x, n)
#define ROL16(x) ((void)rot16, _mm256_rol_epi32(x, 16))
#define ROL8(x) ((void)rot8, _mm256_rol_epi32(x, 8))
#include "crypto/chacha20_eight.inc"
#undef KERNEL_FN
#undef ROL
#undef ROL16
#undef ROL8
} // namespace avx512vl

// Whole runs of eight, then a tail of two to seven blocks through one more
// run on a copy (cheaper than the portable code from two blocks up), the
// counter set back to count only the blocks used.
template <void (*runs)(uint32_t state[16], uint8_t *data, size_t nruns)>
void xor_blocks_with(uint32_t state[16], uint8_t *data, size_t nblocks) {
    runs(state, data, nblocks / 8);
    data += 512 * (nblocks / 8);
    nblocks %= 8;
    if (nblocks < 2) {
        chacha20_xor_blocks_sw(state, data, nblocks);
        return;
    }
    const uint64_t counter = (uint64_t(state[13]) << 32 | state[12]) + nblocks;
    uint8_t buf[512] = {};
    memcpy(buf, data, 64 * nblocks);
    runs(state, buf, 1);
    memcpy(data, buf, 64 * nblocks);
    smemclr(buf, sizeof(buf)); // the unused blocks are bare keystream
    state[12] = uint32_t(counter);
    state[13] = uint32_t(counter >> 32);
}

} // namespace

void chacha20_xor_blocks_avx2(uint32_t state[16], uint8_t *data, size_t nblocks) {
    xor_blocks_with<avx2::eight_block_runs>(state, data, nblocks);
}

void chacha20_xor_blocks_avx512vl(uint32_t state[16], uint8_t *data, size_t nblocks) {
    xor_blocks_with<avx512vl::eight_block_runs>(state, data, nblocks);
}

bool chacha20_avx2_available() { return platform_avx2_available(); }
bool chacha20_avx512vl_available() { return platform_avx512vl_available(); }
