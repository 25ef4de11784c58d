/*
 * Provides heap allocation that treats failure as fatal, and wipes, compares and XORs raw memory.
 * Sizes are checked before the C allocator is called, and a bad size or a null result goes to
 * out_of_memory. Growing an array uses both allocators: plain data is resized, secret data moves
 * to a fresh block. Secret memory is wiped before it is freed, as it may not be touched
 * afterwards.
 */
#include "memory.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cwchar>

void out_of_memory() { modalfatalbox("Out of memory"); }

void *safemalloc(size_t count, size_t size, size_t extra) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total) ||
        __builtin_add_overflow(total, extra, &total))
        out_of_memory();
    // malloc(0) may return null, which would look like exhaustion, so an empty request asks for
    // one byte.
    void *p = malloc(total ? total : 1);
    if (!p)
        out_of_memory();
    return p;
}

void *saferealloc(void *ptr, size_t count, size_t size) {
    vn_assert(size != 0);
    // Caps the block at INT_MAX bytes, which also keeps the product below from overflowing. With a
    // size of 8 the limit is 268435455 elements.
    const size_t limit = size > size_t(INT_MAX) ? 0 : size_t(INT_MAX) / size;
    if (count > limit)
        out_of_memory();
    size_t total = count * size;
    void *p = ptr ? realloc(ptr, total ? total : 1) : malloc(total ? total : 1);
    if (!p)
        out_of_memory();
    return p;
}

void safefree(void *ptr) { free(ptr); }

void *safegrowarray(void *array, size_t *capacity, size_t eltsize, size_t oldlen,
                    size_t extralen, bool secret) {
    vn_assert(eltsize > 0);
    const size_t maxsize = SIZE_MAX / eltsize;
    size_t oldsize = *capacity;
    vn_assert(oldsize <= maxsize);
    vn_assert(oldlen <= maxsize);
    // Written as a subtraction because oldlen + extralen could itself wrap.
    vn_assert(extralen <= maxsize - oldlen);

    if (oldsize > oldlen + extralen)
        return array;

    // One more than the bare shortfall, so that the result really is
    // strictly greater than oldlen + extralen, as callers rely on.
    size_t increment = oldlen + extralen - oldsize + 1;
    if (256 / eltsize > increment)
        increment = 256 / eltsize;
    // Growing by a sixteenth keeps repeated appends from copying each time: 8000 full one-byte
    // elements plus one more grow by 500, to 8500.
    if (oldsize / 16 > increment)
        increment = oldsize / 16;
    if (increment > maxsize - oldsize)
        increment = maxsize - oldsize;
    size_t newsize = oldsize + increment;

    void *newarray;
    // realloc may move the data and free the old block unwiped, so secrets are moved by hand.
    if (secret) {
        newarray = safemalloc(newsize, eltsize, 0);
        if (oldsize) {
            memcpy(newarray, array, oldsize * eltsize);
            // Covers the full old capacity, since bytes beyond oldlen may hold earlier content.
            smemclr(array, oldsize * eltsize);
            safefree(array);
        }
    } else {
        newarray = saferealloc(array, newsize, eltsize);
    }
    *capacity = newsize;
    return newarray;
}

// A call through a volatile function pointer: the compiler cannot prove
// that the zeroed bytes are never read, so it must keep the zeroing.
static void no_op(void *, size_t) {}
static void (*volatile maybe_read)(void *, size_t) = no_op;

void smemclr(void *p, size_t len) {
    if (p && len) {
        memset(p, 0, len);
        maybe_read(p, len);
    }
}

bool smemeq(const void *av, const void *bv, size_t len) {
    const unsigned char *a = static_cast<const unsigned char *>(av);
    const unsigned char *b = static_cast<const unsigned char *>(bv);
    uint64_t acc64 = 0;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        // Differences are only collected, with no early exit, so the time does not show where the
        // first mismatch lies.
        acc64 |= x ^ y;
    }
    unsigned acc = 0;
    for (; i < len; i++)
        acc |= unsigned(a[i] ^ b[i]);
    // Fold the wide accumulator down to one byte without a branch.
    acc64 |= acc64 >> 32;
    acc64 |= acc64 >> 16;
    acc64 |= acc64 >> 8;
    acc |= unsigned(acc64 & 0xFF);
    // acc is between 0 and 255. Zero gives 256 >> 8, which is 1; any other value, say 5, gives 251
    // >> 8, which is 0.
    return ((256 - acc) >> 8) != 0;
}

void memxor(void *outv, const void *av, const void *bv, size_t len) {
    unsigned char *out = static_cast<unsigned char *>(outv);
    const unsigned char *a = static_cast<const unsigned char *>(av);
    const unsigned char *b = static_cast<const unsigned char *>(bv);
    for (size_t i = 0; i < len; i++)
        out[i] = a[i] ^ b[i];
}

void secret_block::reset() {
    if (data_) {
        smemclr(data_, size_);
        safefree(data_);
    }
    // Clearing both fields makes a second reset, or the destructor after it, do nothing.
    data_ = nullptr;
    size_ = 0;
}

void burnstr(char *s) {
    if (!s)
        return;
    smemclr(s, strlen(s));
    safefree(s);
}

void burnwcs(wchar_t *s) {
    if (!s)
        return;
    // wcslen counts characters while smemclr takes bytes.
    smemclr(s, wcslen(s) * sizeof(wchar_t));
    safefree(s);
}
