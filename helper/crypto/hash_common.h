// Pieces shared by the hash implementations: the record kept in the extra
// field of a real implementation, the selector walk, and the block buffer
// that every Merkle-Damgard hash feeds its compression function through.
#pragma once

#include <cstring>
#include <new>

#include "crypto/hash.h"
#include "crypto/selector.h"
#include "runtime/memory.h"

struct hash_impl_extra {
    bool (*check_available)();
    impl_availability *cache;
    const void *params; // implementation data (e.g. SHA-384's initial value)
};

inline bool hash_impl_available(const hash_desc *alg) {
    auto *x = static_cast<const hash_impl_extra *>(alg->extra);
    return impl_check(x->cache, x->check_available);
}

// The selectors' extra: candidates in order of preference, null-terminated.
// Stops with `failmsg` if none is available (the last is always software).
hashobj *hash_select(const hash_desc *selector, const char *failmsg);

// Builds an implementation object in memory from safemalloc.
template <typename T> T *hash_alloc(const hash_desc *alg) {
    static_assert(std::is_trivially_destructible_v<T>);
    void *mem = safemalloc(1, sizeof(T), 0);
    return new (mem) T(alg);
}
template <typename T> void hash_release(hashobj *h) {
    T *s = static_cast<T *>(h);
    smemclr(s, sizeof(T));
    safefree(s);
}

// Feeds bytes to a block buffer of BLK bytes; whole blocks go to
// compress(ptr, nblocks) straight from the input when the buffer is empty.
template <size_t BLK, typename Compress>
inline void hash_block_write(unsigned char *block, size_t &used, const void *vdata,
                             size_t len, Compress &&compress) {
    if (len == 0)
        return; // data may be null
    auto *p = static_cast<const unsigned char *>(vdata);
    if (used) {
        size_t n = BLK - used < len ? BLK - used : len;
        memcpy(block + used, p, n);
        used += n;
        p += n;
        len -= n;
        if (used < BLK)
            return;
        used = 0;
        compress(block, 1);
    }
    if (len >= BLK) {
        size_t nblocks = len / BLK;
        compress(p, nblocks);
        p += nblocks * BLK;
        len -= nblocks * BLK;
    }
    if (len) {
        memcpy(block, p, len);
        used = len;
    }
}
