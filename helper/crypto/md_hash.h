// The Merkle-Damgard frame shared by SHA-1, SHA-256, SHA-384/512 and MD5:
// a chaining value, a block buffer with its fill count, the byte count and
// the padding. Each implementation supplies a Core:
//   Core::state                chaining value type
//   Core::BLK, Core::LENBYTES  block size; bytes of length field (8 or 16)
//   Core::LITTLE_ENDIAN_LEN    MD5 writes the bit count little-endian
//   Core::init(state&, const void *params)
//   Core::compress(state&, const unsigned char *blocks, size_t nblocks)
//   Core::output(const state&, unsigned char *out, size_t hlen)
// Objects are laid out on a 16-byte boundary inside a slightly larger
// allocation so the vector implementations can keep their state aligned.
#pragma once

#include <cstdint>

#include "crypto/hash_common.h"

template <typename Core> struct md_hash final : hashobj {
    alignas(16) typename Core::state core;
    unsigned char block[Core::BLK];
    size_t used = 0;
    uint64_t count_lo = 0, count_hi = 0; // bytes written, 128 bits wide
    void *alloc_start = nullptr;

    explicit md_hash(const hash_desc *alg) : hashobj(alg) {}

    void write(const void *data, size_t len) override {
        uint64_t old = count_lo;
        count_lo += len;
        count_hi += count_lo < old;
        hash_block_write<Core::BLK>(block, used, data, len,
                                    [this](const unsigned char *p, size_t n) {
                                        Core::compress(core, p, n);
                                    });
    }

    static hashobj *new_(const hash_desc *alg) {
        if (!hash_impl_available(alg))
            return nullptr;
        void *mem = safemalloc(1, sizeof(md_hash) + 15, 0);
        auto addr = (reinterpret_cast<uintptr_t>(mem) + 15) & ~uintptr_t(15);
        auto *h = new (reinterpret_cast<void *>(addr)) md_hash(alg);
        h->alloc_start = mem;
        return h;
    }
    static void reset(hashobj *hh) {
        auto *h = static_cast<md_hash *>(hh);
        Core::init(h->core, static_cast<const hash_impl_extra *>(h->vt->extra)->params);
        h->used = 0;
        h->count_lo = h->count_hi = 0;
    }
    static void copyfrom(hashobj *dd, hashobj *ss) {
        // The destination keeps its own allocation; only the state moves.
        auto *d = static_cast<md_hash *>(dd);
        auto *s = static_cast<md_hash *>(ss);
        d->core = s->core;
        memcpy(d->block, s->block, sizeof(d->block));
        d->used = s->used;
        d->count_lo = s->count_lo;
        d->count_hi = s->count_hi;
    }
    static void digest(hashobj *hh, unsigned char *out) {
        auto *h = static_cast<md_hash *>(hh);
        unsigned char len[16];
        uint64_t bits_lo = h->count_lo << 3;
        uint64_t bits_hi = (h->count_hi << 3) | (h->count_lo >> 61);
        if (Core::LITTLE_ENDIAN_LEN) {
            static_assert(Core::LENBYTES == 8 || !Core::LITTLE_ENDIAN_LEN);
            PUT_64BIT_LSB_FIRST(len, bits_lo);
        } else if (Core::LENBYTES == 16) {
            PUT_64BIT_MSB_FIRST(len, bits_hi);
            PUT_64BIT_MSB_FIRST(len + 8, bits_lo);
        } else {
            PUT_64BIT_MSB_FIRST(len, bits_lo);
        }
        put_byte(h, 0x80);
        constexpr size_t target = Core::BLK - Core::LENBYTES;
        put_padding(h, (target + Core::BLK - h->used) % Core::BLK, 0);
        put_data(h, len, Core::LENBYTES);
        vn_assert_msg(h->used == 0, "Should have exactly hit a block boundary");
        Core::output(h->core, out, h->vt->hlen);
    }
    static void free(hashobj *hh) {
        auto *h = static_cast<md_hash *>(hh);
        void *start = h->alloc_start;
        smemclr(h, sizeof(*h));
        safefree(start);
    }
};

template <typename Core>
constexpr hash_desc md_hash_desc(size_t hlen, const char *base_name, const char *annotation,
                                 const char *text_name, const hash_impl_extra *extra) {
    using H = md_hash<Core>;
    return hash_desc{&H::new_, &H::reset,  &H::copyfrom, &H::digest, &H::free,    hlen,
                     Core::BLK, base_name, annotation,    text_name,   extra};
}

// A selector: only new_, which walks the candidate list in extra.
constexpr hash_desc hash_selector_desc(hashobj *(*select)(const hash_desc *), size_t hlen,
                                       size_t blocklen, const char *base_name,
                                       const char *text_name,
                                       const hash_desc *const *candidates) {
    return hash_desc{select,   nullptr,   nullptr, nullptr, nullptr, hlen, blocklen,
                     base_name, "dummy selector vtable", text_name, candidates};
}

inline bool hash_always_available() { return true; }
