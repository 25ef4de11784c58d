// Helpers shared by the cipher and MAC tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/cipher.h"

using bytes = std::vector<uint8_t>;

bytes unhex(const std::string &s);
std::string hex(const bytes &b);
bytes random_bytes(std::mt19937_64 &rng, size_t n);

// The AES rows: every concrete implementation and every selector.
struct aes_row {
    const cipher_desc *alg;
    const char *label;
    enum { CBC, SDCTR, GCM } mode;
    bool hardware; // needs AES-NI
};
const std::vector<aes_row> &aes_rows();
// Whether this processor can run the row (false skips it).
bool row_runnable(const aes_row &row);

// A keyed instance of alg.
cipher_ptr keyed(const cipher_desc *alg, const bytes &key, const bytes &iv);
