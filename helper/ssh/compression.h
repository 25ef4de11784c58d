// SSH compression methods: the descriptors the transport negotiates and
// the compressor/decompressor handles they create.
#pragma once

#include <cstddef>
#include <memory>

#include "runtime/marshal.h"
#include "runtime/strbuf.h"

struct compression_desc;

// A running compressor or decompressor; the concrete state lives behind the
// descriptor's operations.
struct ssh_compressor {
    const compression_desc *vt;
};
struct ssh_decompressor {
    const compression_desc *vt;
};

struct compression_desc {
    const char *name;
    const char *delayed_name; // nullptr: no delayed variant
    // Yields nullptr for a method that compresses nothing ("none").
    ssh_compressor *(*compress_new)();
    void (*compress_free)(ssh_compressor *);
    // One packet payload in, its compressed form out; the output is at
    // least minlen bytes long (0: no minimum) and decodable by the peer
    // at once, without waiting for more data.
    strbuf_ptr (*compress)(ssh_compressor *, ptrlen block, size_t minlen);
    ssh_decompressor *(*decompress_new)();
    void (*decompress_free)(ssh_decompressor *);
    // False on invalid data, leaving *out null. On success *out holds the
    // bytes produced (zlib: possibly empty), or is null when the method
    // produced no output at all ("none").
    bool (*decompress)(ssh_decompressor *, ptrlen block, strbuf_ptr *out);
    const char *text_name; // for the event log; nullptr for "none"
};

extern const compression_desc ssh_comp_none;
extern const compression_desc ssh_zlib;

// Every method we offer, in no particular order of preference.
extern const compression_desc *const ssh_compression_methods[];
extern const size_t ssh_compression_methods_count;

struct ssh_compressor_deleter {
    void operator()(ssh_compressor *c) const { c->vt->compress_free(c); }
};
struct ssh_decompressor_deleter {
    void operator()(ssh_decompressor *d) const { d->vt->decompress_free(d); }
};
using ssh_compressor_ptr = std::unique_ptr<ssh_compressor, ssh_compressor_deleter>;
using ssh_decompressor_ptr = std::unique_ptr<ssh_decompressor, ssh_decompressor_deleter>;

// Null for a method that compresses nothing.
inline ssh_compressor_ptr ssh_compressor_new(const compression_desc *alg) {
    return ssh_compressor_ptr(alg->compress_new());
}
inline ssh_decompressor_ptr ssh_decompressor_new(const compression_desc *alg) {
    return ssh_decompressor_ptr(alg->decompress_new());
}
inline strbuf_ptr ssh_compressor_compress(ssh_compressor *c, ptrlen block, size_t minlen) {
    return c->vt->compress(c, block, minlen);
}
inline bool ssh_decompressor_decompress(ssh_decompressor *d, ptrlen block, strbuf_ptr *out) {
    return d->vt->decompress(d, block, out);
}
