// Shared helpers of the mpint tests: a deterministic generator of awkward
// values, and conversions to and from GMP, the independent oracle.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/mpint.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

namespace mptest {

// Random cases per operation; sanitizer builds run fewer.
#if defined(VENDREL_MPINT_FEW_CASES)
constexpr int kCases = 6000;
#else
constexpr int kCases = 100000;
#endif

// splitmix64: small, fast and reproducible.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return next() % n; }
    bool chance(unsigned one_in) { return below(one_in) == 0; }
};

// A word biased towards the values that break carry chains.
inline uint64_t awkward_word(Rng &rng) {
    switch (rng.below(8)) {
    case 0: return 0;
    case 1: return ~uint64_t(0);
    case 2: return uint64_t(1) << rng.below(64);
    case 3: return ~uint64_t(0) << rng.below(64);
    case 4: return ~uint64_t(0) >> rng.below(64);
    default: return rng.next();
    }
}

// A value for a number of nw words: sometimes awkward words, sometimes a
// random bit length below the capacity, sometimes zero, one or all ones.
inline void fill(Rng &rng, mpint *x) {
    unsigned kind = unsigned(rng.below(16));
    for (size_t i = 0; i < x->nw; i++)
        x->w[i] = kind < 6 ? awkward_word(rng) : rng.next();
    if (kind == 6)
        mp_reduce_mod_2to(x, size_t(rng.below(64 * x->nw + 1)));
    else if (kind == 7)
        mp_reduce_mod_2to(x, 64 * size_t(rng.below(x->nw + 1)));
    else if (kind == 8 && rng.chance(4))
        mp_copy_integer_into(x, rng.below(3));
    else if (kind == 9 && rng.chance(4))
        for (size_t i = 0; i < x->nw; i++)
            x->w[i] = ~uint64_t(0);
}

inline mpint *random_mp(Rng &rng, size_t nw) {
    mpint *x = mp_make_sized(nw);
    fill(rng, x);
    return x;
}

// Size classes: word boundaries, both sides of the Karatsuba threshold and
// of its first recursion levels, and the large sizes of real moduli.
inline const std::vector<size_t> &size_classes() {
    static const std::vector<size_t> s = {1,  2,  3,  4,  5,  7,  8,  9,  15, 16, 17,  23, 24,
                                          25, 31, 32, 33, 47, 48, 49, 63, 64, 65, 70, 96, 128};
    return s;
}

// A word count from the size classes no larger than maxw, small ones
// weighted more heavily so that many cases stay cheap.
inline size_t pick_words(Rng &rng, size_t maxw) {
    const auto &s = size_classes();
    size_t n = 0;
    while (n < s.size() && s[n] <= maxw)
        n++;
    // Square the uniform draw towards the small end.
    uint64_t u = rng.below(n * n);
    size_t idx = 0;
    while ((idx + 1) * (idx + 1) <= u)
        idx++;
    return s[n - 1 - idx];
}

struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    explicit Z(const mpint *x) {
        mpz_init(v);
        mpz_import(v, x->nw, -1, sizeof(BignumInt), 0, 0, x->w);
    }
    explicit Z(unsigned long n) { mpz_init_set_ui(v, n); }
    ~Z() { mpz_clear(v); }
    Z(const Z &) = delete;
    Z &operator=(const Z &) = delete;
    operator mpz_ptr() { return v; }
    // GMP's macro forms (mpz_sgn, mpz_cmp_ui) dereference their argument.
    __mpz_struct *operator->() { return v; }
    const __mpz_struct *operator->() const { return v; }
    operator mpz_srcptr() const { return v; }
    std::string hex() const {
        char *s = mpz_get_str(nullptr, 16, v);
        std::string r(s);
        void (*freefn)(void *, size_t);
        mp_get_memory_functions(nullptr, nullptr, &freefn);
        freefn(s, r.size() + 1);
        return r;
    }
};

// x's value as hex, for failure messages and comparisons.
inline std::string hex_of(const mpint *x) { return Z(x).hex(); }

// True when x holds exactly the value of z.
inline bool equals(const mpint *x, mpz_srcptr z) {
    Z zx(x);
    return mpz_cmp(zx, z) == 0;
}

// z reduced modulo 2^(64·nw), as a new number of nw words.
inline mpint *from_mpz(mpz_srcptr z, size_t nw) {
    Z t;
    mpz_fdiv_r_2exp(t, z, 64 * nw);
    mpint *x = mp_make_sized(nw);
    size_t count = 0;
    mpz_export(x->w, &count, -1, sizeof(BignumInt), 0, 0, t);
    return x;
}

// Deterministic random-bytes source for the random-number functions.
inline Rng &source_rng() {
    static Rng r(12345);
    return r;
}
inline void test_random_read(void *buf, size_t len) {
    unsigned char *p = static_cast<unsigned char *>(buf);
    for (size_t i = 0; i < len; i++)
        p[i] = (unsigned char)source_rng().next();
}

} // namespace mptest
