// Deflate's length and distance code tables (RFC 1951 section 3.2.5),
// shared by the compressor and the decompressor.
#pragma once

#include <cstdint>

namespace zlib_tables {

struct CodeRange {
    uint16_t code;  // symbol: 257-285 for lengths, 0-29 for distances
    uint8_t extra;  // extra bits after the symbol
    uint16_t base;  // smallest value the symbol stands for
};

inline constexpr CodeRange lencodes[] = {
    {257, 0, 3},   {258, 0, 4},   {259, 0, 5},   {260, 0, 6},   {261, 0, 7},
    {262, 0, 8},   {263, 0, 9},   {264, 0, 10},  {265, 1, 11},  {266, 1, 13},
    {267, 1, 15},  {268, 1, 17},  {269, 2, 19},  {270, 2, 23},  {271, 2, 27},
    {272, 2, 31},  {273, 3, 35},  {274, 3, 43},  {275, 3, 51},  {276, 3, 59},
    {277, 4, 67},  {278, 4, 83},  {279, 4, 99},  {280, 4, 115}, {281, 5, 131},
    {282, 5, 163}, {283, 5, 195}, {284, 5, 227}, {285, 0, 258},
};
inline constexpr int NLENCODES = sizeof(lencodes) / sizeof(*lencodes);

inline constexpr CodeRange distcodes[] = {
    {0, 0, 1},       {1, 0, 2},       {2, 0, 3},       {3, 0, 4},
    {4, 1, 5},       {5, 1, 7},       {6, 2, 9},       {7, 2, 13},
    {8, 3, 17},      {9, 3, 25},      {10, 4, 33},     {11, 4, 49},
    {12, 5, 65},     {13, 5, 97},     {14, 6, 129},    {15, 6, 193},
    {16, 7, 257},    {17, 7, 385},    {18, 8, 513},    {19, 8, 769},
    {20, 9, 1025},   {21, 9, 1537},   {22, 10, 2049},  {23, 10, 3073},
    {24, 11, 4097},  {25, 11, 6145},  {26, 12, 8193},  {27, 12, 12289},
    {28, 13, 16385}, {29, 13, 24577},
};
inline constexpr int NDISTCODES = sizeof(distcodes) / sizeof(*distcodes);

// Deflate sends Huffman codes most significant bit first inside a stream
// that is otherwise least significant bit first.
inline uint32_t bitrev(uint32_t v, int nbits) {
    uint32_t r = 0;
    for (int i = 0; i < nbits; i++) {
        r = (r << 1) | (v & 1);
        v >>= 1;
    }
    return r;
}

} // namespace zlib_tables
