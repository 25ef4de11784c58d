// The constant-time bit-sliced AES core: an AES state is held as eight
// bit-planes (plane k holds bit k of each of the 16 state bytes), either one
// block in 16-bit words (serial form) or four blocks in the four 16-bit
// lanes of 64-bit words (parallel form). No table lookups, no branch or
// address that depends on key or data.
#pragma once

#include <cstdint>

struct aes_sliced_schedule {
    uint64_t keys_parallel[15][8]; // each serial plane repeated in four lanes
    uint16_t keys_serial[15][8];
    int32_t rounds;
};

// Expands a 128-, 192- or 256-bit key. The S-box's constant 0x63 is folded
// into round keys 1 to rounds, so the S-box circuits leave it out.
void aes_sliced_key_setup(aes_sliced_schedule *sk, const void *key, int key_bits);

// One block in place (serial form).
void aes_sliced_e_serial(uint8_t blk[16], const aes_sliced_schedule *sk);
// Four consecutive blocks in place (parallel form).
void aes_sliced_e_parallel(uint8_t blk[64], const aes_sliced_schedule *sk);
void aes_sliced_d_parallel(uint8_t blk[64], const aes_sliced_schedule *sk);
