// The catalogue of compression methods.
#include "ssh/compression.h"
#include "ssh/zlib.h"

namespace {

ssh_decompressor *zlib_decompress_new_ssh2() { return zlib_decompress_init(ZLIB_SSH2_MAX_OUTPUT); }

// "none" creates no state, so the packet layer passes payloads through.
ssh_compressor *none_compress_new() { return nullptr; }
void none_compress_free(ssh_compressor *) {}
strbuf_ptr none_compress(ssh_compressor *, ptrlen, size_t) { return nullptr; }
ssh_decompressor *none_decompress_new() { return nullptr; }
void none_decompress_free(ssh_decompressor *) {}
bool none_decompress(ssh_decompressor *, ptrlen, strbuf_ptr *out) {
    out->reset(); // no output: the payload stays as it came
    return true;
}

} // namespace

const compression_desc ssh_comp_none = {
    "none",
    nullptr,
    none_compress_new,
    none_compress_free,
    none_compress,
    none_decompress_new,
    none_decompress_free,
    none_decompress,
    nullptr,
};

const compression_desc ssh_zlib = {
    "zlib",
    "zlib@openssh.com", // OpenSSH's compression that starts after user authentication
    zlib_compress_init,
    zlib_compress_cleanup,
    zlib_compress_block,
    zlib_decompress_new_ssh2,
    zlib_decompress_cleanup,
    zlib_decompress_block,
    "zlib (RFC1950)",
};

const compression_desc *const ssh_compression_methods[] = {&ssh_comp_none, &ssh_zlib};
const size_t ssh_compression_methods_count =
    sizeof(ssh_compression_methods) / sizeof(*ssh_compression_methods);
