// Shared by the tests of ChaCha20-Poly1305 and the older ciphers: keyed
// instances, runs cut at random call boundaries, and the Python oracle's
// cases.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "vectors.h"

using byte_vec = std::vector<unsigned char>;

inline cipher_ptr keyed_cipher(const cipher_desc *alg, const byte_vec &key, const byte_vec &iv) {
    cipher_ptr c = ssh_cipher_make(alg);
    ssh_cipher_setkey(c.get(), key.data());
    if (!iv.empty())
        ssh_cipher_setiv(c.get(), iv.data());
    return c;
}

// Encrypts (or decrypts) data through alg in calls of random whole-block
// lengths.
inline byte_vec crypt_in_pieces(const cipher_desc *alg, const byte_vec &key, const byte_vec &iv,
                                byte_vec data, bool encrypt, std::mt19937_64 &rng) {
    cipher_ptr c = keyed_cipher(alg, key, iv);
    const size_t blk = size_t(alg->blksize);
    size_t pos = 0;
    while (pos < data.size()) {
        size_t n = blk * (rng() % 6);
        if (n > data.size() - pos)
            n = data.size() - pos;
        if (encrypt)
            ssh_cipher_encrypt(c.get(), data.data() + pos, int32_t(n));
        else
            ssh_cipher_decrypt(c.get(), data.data() + pos, int32_t(n));
        pos += n;
    }
    return data;
}

inline byte_vec random_vec(std::mt19937_64 &rng, size_t n) {
    byte_vec v(n);
    for (auto &b : v)
        b = static_cast<unsigned char>(rng());
    return v;
}

// The oracle's lines for one mode, split into fields ("-" stands for
// no bytes).
inline std::vector<std::vector<std::string>> oracle_cases(const std::string &mode, int seed,
                                                          int count) {
    std::vector<std::vector<std::string>> out;
    for (const std::string &line : run_python("legacy_oracle.py", std::to_string(seed) + " " +
                                                                      std::to_string(count))) {
        std::istringstream f(line);
        std::vector<std::string> fields;
        std::string w;
        while (f >> w)
            fields.push_back(w == "-" ? std::string() : w);
        if (fields.size() >= 5 && fields[0] == mode)
            out.push_back(fields);
    }
    return out;
}

struct oracle_mode {
    const char *mode;
    const cipher_desc *alg;
};

// Every oracle case of each mode, encrypted and decrypted through its row
// in random pieces.
inline void check_against_oracle(const std::vector<oracle_mode> &modes, int seed) {
    std::mt19937_64 rng{static_cast<unsigned>(seed)};
    for (const auto &m : modes) {
        const auto cases = oracle_cases(m.mode, seed, 9 * 40);
        ASSERT_GE(cases.size(), 30u) << m.mode;
        for (const auto &f : cases) {
            const byte_vec key = unhex(f[1]), iv = unhex(f[2]), pt = unhex(f[3]);
            EXPECT_EQ(tohex(crypt_in_pieces(m.alg, key, iv, pt, true, rng)), f[4]) << m.mode;
            EXPECT_EQ(tohex(crypt_in_pieces(m.alg, key, iv, unhex(f[4]), false, rng)), f[3])
                << m.mode;
        }
    }
}
