// Checked allocation and the memory primitives the rest of the helpers rely
// on. Running out of memory is always fatal ("Out of memory"): callers never
// see a null result.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "defs.h"

void *safemalloc(size_t count, size_t size, size_t extra);
void *saferealloc(void *ptr, size_t count, size_t size);
void safefree(void *ptr);

// Grows an array so that its capacity (in elements) is strictly greater than
// oldlen + extralen. With `secret` set the array is never left behind in freed
// memory: it moves to a fresh block and the old one is wiped.
void *safegrowarray(void *array, size_t *capacity, size_t eltsize, size_t oldlen,
                    size_t extralen, bool secret);

[[noreturn]] void out_of_memory();

// Typed conveniences over the allocators (plain data only).
template <typename T> T *snew() {
    static_assert(std::is_trivially_destructible_v<T>);
    return static_cast<T *>(safemalloc(1, sizeof(T), 0));
}
template <typename T> T *snewn(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    return static_cast<T *>(safemalloc(n, sizeof(T), 0));
}
template <typename T> T *sresize(T *p, size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    return static_cast<T *>(saferealloc(p, n, sizeof(T)));
}
template <typename T>
void sgrowarray(T *&array, size_t &capacity, size_t n) {
    array = static_cast<T *>(safegrowarray(array, &capacity, sizeof(T), n, 1, false));
}
template <typename T>
void sgrowarrayn(T *&array, size_t &capacity, size_t n, size_t extra) {
    array = static_cast<T *>(safegrowarray(array, &capacity, sizeof(T), n, extra, false));
}
template <typename T>
void sgrowarray_nm(T *&array, size_t &capacity, size_t n) {
    array = static_cast<T *>(safegrowarray(array, &capacity, sizeof(T), n, 1, true));
}
template <typename T>
void sgrowarrayn_nm(T *&array, size_t &capacity, size_t n, size_t extra) {
    array = static_cast<T *>(safegrowarray(array, &capacity, sizeof(T), n, extra, true));
}

// The one wipe primitive: the compiler cannot drop it.
void smemclr(void *p, size_t len);
// Constant-time equality: the time depends only on len.
bool smemeq(const void *a, const void *b, size_t len);
void memxor(void *out, const void *a, const void *b, size_t len);
// Wipe and free a heap string (null does nothing).
void burnstr(char *s);
void burnwcs(wchar_t *s);

// Deleter for a std::unique_ptr whose object is released by a C-style free
// function: std::unique_ptr<Conf, free_with<conf_free>>. The unique_ptr never
// calls it with null.
template <auto Free> struct free_with {
    template <typename T> void operator()(T *p) const { Free(p); }
};

// Owner of a safemalloc'd block, freed (not wiped) on destruction.
using safefree_deleter = free_with<safefree>;
template <typename T> using sfree_ptr = std::unique_ptr<T, safefree_deleter>;

// Owner of a heap C string that may hold a secret: wiped and freed.
using burnstr_deleter = free_with<burnstr>;
using secret_str = std::unique_ptr<char, burnstr_deleter>;

// Owner of a safemalloc'd block of known length that may hold a secret
// (an agent's reply, an X11 greeting with its cookie): wiped and freed.
class secret_block {
  public:
    secret_block() = default;
    secret_block(void *p, size_t len)
        : data_(static_cast<unsigned char *>(p)), size_(p ? len : 0) {}
    secret_block(secret_block &&other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    secret_block &operator=(secret_block &&other) noexcept {
        if (this != &other) {
            reset();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    secret_block(const secret_block &) = delete;
    secret_block &operator=(const secret_block &) = delete;
    ~secret_block() { reset(); }

    void reset();
    explicit operator bool() const { return data_ != nullptr; }
    unsigned char *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    unsigned char *data_ = nullptr;
    size_t size_ = 0;
};

// Allocator that wipes before it releases: for standard containers holding
// secret bytes (trivially destructible elements only).
template <typename T> struct wiping_allocator {
    static_assert(std::is_trivially_destructible_v<T>);
    using value_type = T;
    wiping_allocator() noexcept = default;
    template <typename U> wiping_allocator(const wiping_allocator<U> &) noexcept {}
    T *allocate(size_t n) { return static_cast<T *>(safemalloc(n, sizeof(T), 0)); }
    void deallocate(T *p, size_t n) noexcept {
        smemclr(p, n * sizeof(T));
        safefree(p);
    }
    template <typename U> bool operator==(const wiping_allocator<U> &) const noexcept {
        return true;
    }
};
template <typename T> using secure_vector = std::vector<T, wiping_allocator<T>>;
using secure_bytes = secure_vector<unsigned char>;

// A fixed-size array of secret values (key material, hashes over secrets),
// wiped when it goes. It reads as a pointer to its first element, so it
// stands where a plain array did.
template <typename T, size_t N> struct secret_array {
    static_assert(std::is_trivially_copyable_v<T>);
    T data[N] = {};
    secret_array() = default;
    secret_array(const secret_array &) = delete;
    secret_array &operator=(const secret_array &) = delete;
    ~secret_array() { smemclr(data, sizeof(data)); }
    operator T *() { return data; }
    operator const T *() const { return data; }
    static constexpr size_t size() { return N; }
};
