// The modular power in radix 2^52: numbers held as 52-bit limbs in 64-bit
// lanes, multiplied by "almost Montgomery" products whose results stay
// below twice the modulus. On processors with AVX-512 IFMA the products run
// eight lanes at a time; a portable kernel of the same algorithm, lane for
// lane, is its tested twin. Internal to the crypto folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/mpint.h"

namespace mp52 {

// Which kernel the power runs on. The choice is made once per process;
// tests may set it before (or between) their cases.
enum class Kernel {
    Auto,     // IFMA where the processor has it, the radix-2^64 power otherwise
    Radix64,  // the radix-2^64 power (monty.cpp) always
    Portable, // radix 2^52, portable kernel
    Ifma,     // radix 2^52, IFMA kernel (only where available)
};
void set_kernel_for_testing(Kernel k);
bool ifma_available();

// The largest modulus the radix-2^52 power takes, in 64-bit words.
constexpr size_t MAX_WORDS = 136;

struct Context;
struct ContextDeleter {
    void operator()(Context *c) const;
};
using ContextPtr = std::unique_ptr<Context, ContextDeleter>;

// Whether monty_pow modulo an rw-word modulus goes through this power.
bool chosen_for(size_t rw);

// The constants for one odd modulus m of rw words: minv is -m^-1 mod 2^64
// and r_mod_m is 2^(64 rw) mod m (the radix-2^64 Montgomery identity).
ContextPtr context_new(const mpint *m, BignumInt minv, const mpint *r_mod_m);

// out (rw words) = base^exponent in radix-2^64 Montgomery form, for base
// in that form (below m). Every bit of the exponent's capacity is used.
void pow(const Context *c, BignumInt *out, const mpint *base, const mpint *exponent);

// out (rw words) = 2^exponent in radix-2^64 Montgomery form: squarings and
// doublings, no multiplications by a table.
void pow_2(const Context *c, BignumInt *out, const mpint *exponent);

// Two powers at once, their products interleaved (the two halves of an RSA
// private operation): possible when both moduli give the same limb count
// and both exponents the same capacity.
bool pair_fits(const Context *c0, const Context *c1, const mpint *e0, const mpint *e1);
void pow_pair(const Context *c0, BignumInt *out0, const mpint *base0, const mpint *exponent0,
              const Context *c1, BignumInt *out1, const mpint *base1, const mpint *exponent1);

} // namespace mp52
