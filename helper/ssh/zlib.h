// The zlib (RFC 1950/1951) compressor and decompressor used by the SSH
// packet layers: one endless stream per direction, flushed per packet.
#pragma once

#include <cstddef>

#include "ssh/compression.h"

// The most one packet may decompress to. Past it decompression fails
// rather than let the peer make us allocate without bound.
constexpr size_t ZLIB_SSH2_MAX_OUTPUT = 256 * 1024;
constexpr size_t ZLIB_SSH1_MAX_OUTPUT = 262144;

ssh_compressor *zlib_compress_init();
void zlib_compress_cleanup(ssh_compressor *comp);
// Compresses one payload and ends with a partial flush, padding the output
// to at least minlen bytes with empty blocks. Never fails.
strbuf_ptr zlib_compress_block(ssh_compressor *comp, ptrlen block, size_t minlen);

ssh_decompressor *zlib_decompress_init(size_t max_output = ZLIB_SSH2_MAX_OUTPUT);
void zlib_decompress_cleanup(ssh_decompressor *decomp);
// Feeds one packet's compressed bytes; the stream may stop anywhere and
// resume in the next call. False (with *out null) on invalid data or when
// this call would produce more than the decompressor's maximum output.
bool zlib_decompress_block(ssh_decompressor *decomp, ptrlen block, strbuf_ptr *out);
