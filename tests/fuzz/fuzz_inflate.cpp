// The inflater: any bytes, split into packets anywhere, never misbehave and
// output stays within the per-packet maximum. Then the same bytes as
// packets through our compressor come back exactly.
#include <cstdlib>
#include <cstring>

#include "ssh/zlib.h"

namespace {

void inflate_anything(const uint8_t *data, size_t size) {
    // The first byte steers: the packet size, and whether a valid header
    // goes first so that the fuzzer reaches the blocks at once.
    size_t step = 1 + (data[0] & 0x0F) * 7;
    bool header = data[0] & 0x10;
    size_t cap = (data[0] & 0x20) ? 300 : ZLIB_SSH2_MAX_OUTPUT;
    ssh_decompressor *d = zlib_decompress_init(cap);
    static const uint8_t hdr[2] = {0x78, 0x9C};
    strbuf_ptr out;
    bool ok = !header || zlib_decompress_block(d, make_ptrlen(hdr, 2), &out);
    for (size_t pos = 1; ok && pos < size; pos += step) {
        size_t n = size - pos < step ? size - pos : step;
        ok = zlib_decompress_block(d, make_ptrlen(data + pos, n), &out);
        if (ok ? (!out || out->len > cap) : out != nullptr)
            abort();
    }
    zlib_decompress_cleanup(d);
}

void round_trip(const uint8_t *data, size_t size) {
    ssh_compressor *c = zlib_compress_init();
    ssh_decompressor *d = zlib_decompress_init();
    size_t step = 1 + data[0] * 3;
    for (size_t pos = 0; pos < size; pos += step) {
        size_t n = size - pos < step ? size - pos : step;
        strbuf_ptr z = zlib_compress_block(c, make_ptrlen(data + pos, n), data[pos] % 64);
        strbuf_ptr back;
        if (!zlib_decompress_block(d, ptrlen_from_strbuf(z.get()), &back) ||
            back->len != n || memcmp(back->u, data + pos, n) != 0)
            abort();
    }
    zlib_compress_cleanup(c);
    zlib_decompress_cleanup(d);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    inflate_anything(data, size);
    round_trip(data, size);
    return 0;
}
