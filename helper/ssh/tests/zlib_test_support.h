// Shared pieces of the compression tests: Python's zlib as a peer, sample
// payloads, a bit writer for hand-made streams and an independent reader of
// fixed-Huffman deflate tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ssh/zlib.h"

namespace zlib_test {

using Chunks = std::vector<std::string>;

bool python_available();
// Runs the oracle script with the given arguments over the chunks; false
// (with a message in *err) when it failed.
bool python_zlib(const std::string &args, const Chunks &in, Chunks *out, std::string *err);

// Deterministic payload families.
std::string text_payload(uint32_t seed, size_t len);
std::string random_payload(uint32_t seed, size_t len);
std::string runs_payload(uint32_t seed, size_t len);

// Packets as an SSH session might carry them: a mix of families and sizes.
Chunks packet_stream(uint32_t seed, size_t npackets, size_t maxlen);

std::string compress_one(ssh_compressor *c, const std::string &in, size_t minlen = 0);
// Inflates one chunk; false when the decompressor refused it.
bool decompress_one(ssh_decompressor *d, const std::string &in, std::string *out);

// Writes deflate bit fields, least significant bit first.
class BitWriter {
  public:
    void bits(uint32_t value, int n);
    void code(uint32_t code, int len); // a Huffman code, most significant bit first
    void align();
    void byte(unsigned char b);
    void fixed_literal(unsigned lit);
    void fixed_symbol(unsigned sym);
    // A match in fixed codes; length 3-258, distance 1-32768.
    void fixed_match(unsigned len, unsigned dist);
    std::string take();

  private:
    std::string out_;
    uint32_t acc_ = 0;
    int n_ = 0;
};

struct Token {
    int literal = -1; // a literal byte, or -1
    unsigned len = 0, dist = 0;
    bool end_of_block = false;
};
// Decodes a deflate stream bit by bit, straight from RFC 1951: stored,
// fixed and dynamic blocks, each ending in an end-of-block token; stops at
// the end of the data (true) or at anything invalid (false). `kinds`, when
// given, gets one letter per block: s, f or d.
bool read_tokens(const std::string &deflate, std::vector<Token> *tokens,
                 std::string *kinds = nullptr);

} // namespace zlib_test
