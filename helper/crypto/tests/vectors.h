// Test support: hex, third-party vector files and the Python oracle.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/hash.h"

std::string tohex(const void *data, size_t len);
inline std::string tohex(const std::vector<unsigned char> &v) { return tohex(v.data(), v.size()); }
std::vector<unsigned char> unhex(std::string_view hex);

// The message pattern shared with oracle.py: byte i of a message of length
// len is (i * 31 + len) mod 256.
std::vector<unsigned char> pattern_message(size_t len, size_t salt = 0);

// Digest of data through alg, written whole or one byte at a time.
std::string digest_hex(const hash_desc *alg, const std::vector<unsigned char> &data,
                       bool bytewise = false);

// Runs /usr/bin/python3 on a script beside the tests; returns its standard
// output split into lines. Fails the current test if it exits non-zero.
std::vector<std::string> run_python(const std::string &script, const std::string &args);

// Records of "key = value" lines separated by blank lines; '#' starts a
// comment. Every field of a record must be consumed by the test.
struct VectorRecord {
    int line = 0;
    std::map<std::string, std::string> fields;
    mutable std::set<std::string> used;
    bool has(const std::string &key) const { return fields.count(key) != 0; }
    const std::string &get(const std::string &key) const;
    // The message: "msg" (text), "hex", or "repeat" ("count*text").
    std::vector<unsigned char> message() const;
    void check_all_used() const;
};
std::vector<VectorRecord> read_vectors(const std::string &name);
