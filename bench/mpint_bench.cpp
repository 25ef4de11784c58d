// mp_modpow beside GMP's constant-time power (mpz_powm_sec) on the same
// random odd moduli, bases and full-size exponents.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include "crypto/mpint.h"

namespace {

// Builds one set of operands in two representations, mpint words and GMP integers, so the two
// power benchmarks work on the same values. The benchmark argument is the size in bits, and the
// generator is seeded from it, so every run at one size repeats the same numbers. Each benchmark
// constructs its operands before the timed loop, and the destructor releases both representations
// afterwards. The multiplication benchmark borrows the modulus and base as its two factors.
struct Operands {
    mpint *m, *base, *e;
    mpz_t zm, zbase, ze, zr;
    explicit Operands(size_t bits) {
        size_t nw = bits / 64;
        m = mp_make_sized(nw);
        base = mp_make_sized(nw);
        e = mp_make_sized(nw);
        uint64_t s = 0x9E3779B97F4A7C15ULL * bits;
        for (size_t i = 0; i < nw; i++) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            m->w[i] = s;
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            base->w[i] = s;
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            e->w[i] = s;
        }
        // mpz_powm_sec requires an odd modulus. The top bits set below keep modulus and exponent
        // at full length: for 1024 bits, nw is 16 and bit 1023 is set in both.
        m->w[0] |= 1;
        m->w[nw - 1] |= uint64_t(1) << 63;
        e->w[nw - 1] |= uint64_t(1) << 63;
        mpz_inits(zm, zbase, ze, zr, nullptr);
        // Order -1 means least significant word first, matching w[0] as the low word.
        mpz_import(zm, nw, -1, 8, 0, 0, m->w);
        mpz_import(zbase, nw, -1, 8, 0, 0, base->w);
        mpz_import(ze, nw, -1, 8, 0, 0, e->w);
        mpz_mod(zbase, zbase, zm);
    }
    ~Operands() {
        mp_free(m);
        mp_free(base);
        mp_free(e);
        mpz_clears(zm, zbase, ze, zr, nullptr);
    }
};

void BM_mp_modpow(benchmark::State &state) {
    Operands op(size_t(state.range(0)));
    for (auto _ : state) {
        mpint *r = mp_modpow(op.base, op.e, op.m);
        benchmark::DoNotOptimize(r->w[0]);
        mp_free(r);
    }
}

void BM_mpz_powm_sec(benchmark::State &state) {
    Operands op(size_t(state.range(0)));
    for (auto _ : state) {
        mpz_powm_sec(op.zr, op.zbase, op.ze, op.zm);
        benchmark::DoNotOptimize(op.zr->_mp_d[0]);
    }
}

void BM_mp_mul(benchmark::State &state) {
    Operands op(size_t(state.range(0)));
    // A product of two nw-word numbers can fill 2 * nw words: 16 and 16 give 32 at 1024 bits.
    mpint *r = mp_make_sized(2 * op.m->nw);
    for (auto _ : state) {
        mp_mul_into(r, op.m, op.base);
        benchmark::DoNotOptimize(r->w[0]);
    }
    mp_free(r);
}

} // namespace

BENCHMARK(BM_mp_modpow)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mpz_powm_sec)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mp_mul)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
