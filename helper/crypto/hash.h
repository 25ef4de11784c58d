// The one hash interface: a constant descriptor per implementation and an
// object that is fed through its BinarySink. Selector descriptors pick the
// fastest implementation this processor can run; a live object always
// reports the real implementation, never the selector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/marshal.h"
#include "runtime/memory.h"

struct hash_desc;

// Data are written to the object as to any sink (put_data, put_uint32,
// put_stringpl, ...).
struct hashobj : BinarySink {
    const hash_desc *vt;

  protected:
    explicit hashobj(const hash_desc *alg) : vt(alg) {}
    ~hashobj() = default;
};

struct hash_desc {
    // Operations first. A selector has only new_ (and it never returns null);
    // a hardware implementation's new_ returns null on a processor that
    // cannot run it.
    hashobj *(*new_)(const hash_desc *alg);
    void (*reset)(hashobj *h);
    void (*copyfrom)(hashobj *dest, hashobj *src);
    void (*digest)(hashobj *h, unsigned char *out); // uses the state up
    void (*free)(hashobj *h);                        // wipes, then releases

    size_t hlen, blocklen;
    const char *base_name;
    const char *annotation; // null when the implementation has none
    const char *text_name;
    const void *extra;
};

// The largest hlen of any hash (SHAKE256 with 114 bytes of output).
constexpr size_t MAX_HASH_LEN = 114;

inline hashobj *ssh_hash_new(const hash_desc *alg) {
    hashobj *h = alg->new_(alg);
    if (h)
        h->vt->reset(h);
    return h;
}
inline void ssh_hash_reset(hashobj *h) { h->vt->reset(h); }
inline const hash_desc *ssh_hash_alg(const hashobj *h) { return h->vt; }
inline void ssh_hash_free(hashobj *h) { h->vt->free(h); }
inline void ssh_hash_digest(hashobj *h, unsigned char *out) { h->vt->digest(h, out); }
// A fresh object in the same state as h.
hashobj *ssh_hash_copy(hashobj *h);
// Digest of what has been written so far, leaving h able to continue.
void ssh_hash_digest_nondestructive(hashobj *h, unsigned char *out);
// Digest and free in one step.
void ssh_hash_final(hashobj *h, unsigned char *out);

using hashobj_deleter = free_with<ssh_hash_free>;
using hash_ptr = std::unique_ptr<hashobj, hashobj_deleter>;
inline hash_ptr ssh_hash_make(const hash_desc *alg) { return hash_ptr(ssh_hash_new(alg)); }

// One-shot hashing: out receives alg->hlen bytes.
void hash_simple(const hash_desc *alg, ptrlen data, void *out);

// The catalogue.
extern const hash_desc ssh_sha1, ssh_sha1_sw, ssh_sha1_ni;
extern const hash_desc ssh_sha256, ssh_sha256_sw, ssh_sha256_ni;
extern const hash_desc ssh_sha384, ssh_sha384_sw, ssh_sha384_vec;
extern const hash_desc ssh_sha512, ssh_sha512_sw, ssh_sha512_vec;
extern const hash_desc ssh_md5;
extern const hash_desc ssh_sha3_224, ssh_sha3_256, ssh_sha3_384, ssh_sha3_512;
extern const hash_desc ssh_shake256_114bytes, ssh_shake256_32bytes;
