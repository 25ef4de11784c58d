// The DES core shared by single DES, the triple-DES forms and the X11
// XDM-AUTHORIZATION-1 helpers.
#pragma once

#include <cstddef>
#include <cstdint>

// Round i's 48 subkey bits: word i holds the S-box inputs of S1, S3, S5,
// S7 and word 16 + i those of S2, S4, S6, S8, each placed where the round
// function takes its 6-bit groups.
struct des_key_schedule {
    uint32_t k0246[16], k1357[16];
};

// A block in the core's bit order: the two halves after the initial
// permutation, each rotated right by one bit.
struct des_iv {
    uint32_t L, R;
};

void des_key_setup(uint64_t key, des_key_schedule *sched);

// DES-CBC under a zero IV with the 7-byte XDM key spread into 8 key bytes.
void des_encrypt_xdmauth(const void *key, void *blk, int len);
void des_decrypt_xdmauth(const void *key, void *blk, int len);
