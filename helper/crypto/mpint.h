// mpint: the fixed-capacity unsigned big integer behind every public-key
// algorithm, key exchange and key file.
//
// A number's capacity (nw words) is chosen when it is made and never
// changes; values may have any number of leading zero words. Every
// operation on values runs in time and touches memory in a pattern that
// depends only on the capacities involved and on the parameters documented
// as public (fixed shift counts, bit and byte indices, text lengths), never
// on the values themselves.
//
// Functions returning an mpint * hand over a new number (free with mp_free);
// the *_into functions write into a caller-owned destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "runtime/marshal.h"
#include "runtime/memory.h"

typedef uint64_t BignumInt;
#define BIGNUM_INT_BITS 64
#define BIGNUM_INT_BYTES 8

struct mpint {
    size_t nw;    // capacity in words, at least 1
    BignumInt *w; // nw words, least significant first; same allocation
};

// A random-bytes source: fills buf with len bytes.
typedef void (*random_read_fn_t)(void *buf, size_t len);

// --- construction, copying, freeing -------------------------------------
mpint *mp_make_sized(size_t nw);
mpint *mp_new(size_t bits);
mpint *mp_resize(mpint *x, size_t bits);
mpint *mp_copy(const mpint *x);
void mp_copy_into(mpint *dest, const mpint *src);
void mp_clear(mpint *x);
void mp_free(mpint *x);
mpint *mp_from_integer(uint64_t n);
void mp_copy_integer_into(mpint *r, uint64_t n);
mpint *mp_power_2(size_t power);

using mp_free_deleter = free_with<mp_free>;
using mpint_ptr = std::unique_ptr<mpint, mp_free_deleter>;

// --- sizes, bits, bytes, machine integers --------------------------------
size_t mp_max_bytes(const mpint *x);
size_t mp_max_bits(const mpint *x);
size_t mp_get_nbits(const mpint *x);
unsigned mp_get_byte(const mpint *x, size_t byte);
unsigned mp_get_bit(const mpint *x, size_t bit);
void mp_set_bit(mpint *x, size_t bit, unsigned val);
uint64_t mp_get_integer(const mpint *x);

// --- byte strings and text ----------------------------------------------
mpint *mp_from_bytes_le(ptrlen bytes);
mpint *mp_from_bytes_be(ptrlen bytes);
mpint *mp_from_decimal_pl(ptrlen decimal);
mpint *mp_from_decimal(const char *decimal);
mpint *mp_from_hex_pl(ptrlen hex);
mpint *mp_from_hex(const char *hex);
char *mp_get_decimal(const mpint *x);
char *mp_get_hex(const mpint *x);
char *mp_get_hex_uppercase(const mpint *x);
void mp_dump(FILE *fp, const char *prefix, const mpint *x, const char *suffix);

// --- SSH wire forms ------------------------------------------------------
void BinarySink_put_mp_ssh1(BinarySink *bs, const mpint *x);
void BinarySink_put_mp_ssh2(BinarySink *bs, const mpint *x);
mpint *BinarySource_get_mp_ssh1(BinarySource *src);
mpint *BinarySource_get_mp_ssh2(BinarySource *src);
inline void put_mp_ssh1(BinarySink *bs, const mpint *x) { BinarySink_put_mp_ssh1(bs, x); }
inline void put_mp_ssh2(BinarySink *bs, const mpint *x) { BinarySink_put_mp_ssh2(bs, x); }
inline mpint *get_mp_ssh1(BinarySource *src) { return BinarySource_get_mp_ssh1(src); }
inline mpint *get_mp_ssh2(BinarySource *src) { return BinarySource_get_mp_ssh2(src); }

// --- arithmetic ----------------------------------------------------------
void mp_add_into(mpint *r, const mpint *a, const mpint *b);
void mp_sub_into(mpint *r, const mpint *a, const mpint *b);
mpint *mp_add(const mpint *a, const mpint *b);
mpint *mp_sub(const mpint *a, const mpint *b);
void mp_add_integer_into(mpint *r, const mpint *a, uint64_t n);
void mp_sub_integer_into(mpint *r, const mpint *a, uint64_t n);
void mp_mul_integer_into(mpint *r, const mpint *a, uint16_t n);
void mp_mul_into(mpint *r, const mpint *a, const mpint *b);
mpint *mp_mul(const mpint *a, const mpint *b);

void mp_and_into(mpint *r, const mpint *a, const mpint *b);
void mp_or_into(mpint *r, const mpint *a, const mpint *b);
void mp_xor_into(mpint *r, const mpint *a, const mpint *b);
void mp_bic_into(mpint *r, const mpint *a, const mpint *b);

void mp_cond_add_into(mpint *r, const mpint *a, const mpint *b, unsigned yes);
void mp_cond_sub_into(mpint *r, const mpint *a, const mpint *b, unsigned yes);
void mp_select_into(mpint *dest, const mpint *src0, const mpint *src1, unsigned choose_src1);
void mp_cond_swap(mpint *x0, mpint *x1, unsigned swap);
void mp_cond_clear(mpint *x, unsigned clear);

unsigned mp_cmp_hs(const mpint *a, const mpint *b);
unsigned mp_cmp_eq(const mpint *a, const mpint *b);
unsigned mp_hs_integer(const mpint *x, uint64_t n);
unsigned mp_eq_integer(const mpint *x, uint64_t n);
void mp_min_into(mpint *r, const mpint *a, const mpint *b);
void mp_max_into(mpint *r, const mpint *a, const mpint *b);
mpint *mp_min(const mpint *a, const mpint *b);
mpint *mp_max(const mpint *a, const mpint *b);

// --- shifts ----------------------------------------------------------------
void mp_lshift_fixed_into(mpint *r, const mpint *a, size_t bits);
void mp_rshift_fixed_into(mpint *r, const mpint *a, size_t bits);
mpint *mp_lshift_fixed(const mpint *a, size_t bits);
mpint *mp_rshift_fixed(const mpint *a, size_t bits);
mpint *mp_rshift_safe(const mpint *a, size_t bits);
void mp_rshift_safe_into(mpint *r, const mpint *a, size_t bits);
void mp_lshift_safe_into(mpint *r, const mpint *a, size_t bits);
void mp_reduce_mod_2to(mpint *x, size_t p);

// --- division and number theory ------------------------------------------
void mp_divmod_into(const mpint *n, const mpint *d, mpint *q, mpint *r);
mpint *mp_div(const mpint *n, const mpint *d);
mpint *mp_mod(const mpint *n, const mpint *d);
mpint *mp_modmul(const mpint *x, const mpint *y, const mpint *modulus);
mpint *mp_modadd(const mpint *x, const mpint *y, const mpint *modulus);
mpint *mp_modsub(const mpint *x, const mpint *y, const mpint *modulus);
uint32_t mp_mod_known_integer(const mpint *x, uint32_t m);

void mp_bezout_into(mpint *a_coeff_out, mpint *b_coeff_out, mpint *gcd_out,
                    const mpint *a, const mpint *b);
void mp_gcd_into(const mpint *a, const mpint *b, mpint *gcd_out, mpint *a_coeff_out,
                 mpint *b_coeff_out);
mpint *mp_gcd(const mpint *a, const mpint *b);
unsigned mp_coprime(const mpint *a, const mpint *b);
mpint *mp_invert(const mpint *x, const mpint *modulus);
mpint *mp_invert_mod_2to(const mpint *x, size_t p);
mpint *mp_nthroot(const mpint *y, unsigned n, mpint *remainder_out);

mpint *mp_random_bits_fn(size_t bits, random_read_fn_t gen);
mpint *mp_random_upto_fn(const mpint *limit, random_read_fn_t gen);
mpint *mp_random_in_range_fn(const mpint *lo, const mpint *hi, random_read_fn_t gen);
// The same from the process's random pool (a reference must be held).
mpint *mp_random_bits(size_t bits);
mpint *mp_random_upto(const mpint *limit);
mpint *mp_random_in_range(const mpint *lo, const mpint *hi);

// --- Montgomery arithmetic -----------------------------------------------
struct MontyContext;
typedef MontyContext Monty;

MontyContext *monty_new(const mpint *modulus);
void monty_free(MontyContext *mc);
const mpint *monty_modulus(MontyContext *mc);
const mpint *monty_identity(MontyContext *mc);
mpint *monty_import(MontyContext *mc, const mpint *x);
void monty_import_into(MontyContext *mc, mpint *r, const mpint *x);
mpint *monty_export(MontyContext *mc, const mpint *x);
void monty_export_into(MontyContext *mc, mpint *r, const mpint *x);
mpint *monty_mul(MontyContext *mc, const mpint *x, const mpint *y);
void monty_mul_into(MontyContext *mc, mpint *r, const mpint *x, const mpint *y);
mpint *monty_add(MontyContext *mc, const mpint *x, const mpint *y);
mpint *monty_sub(MontyContext *mc, const mpint *x, const mpint *y);
mpint *monty_invert(MontyContext *mc, const mpint *x);
mpint *monty_pow(MontyContext *mc, const mpint *base, const mpint *exponent);
// *out0 = base0^exponent0 modulo mc0's modulus and *out1 likewise, as two
// monty_pow calls would give; two of one size may run interleaved, faster.
void monty_pow_pair(MontyContext *mc0, const mpint *base0, const mpint *exponent0,
                    MontyContext *mc1, const mpint *base1, const mpint *exponent1, mpint **out0,
                    mpint **out1);
mpint *mp_modpow(const mpint *base, const mpint *exponent, const mpint *modulus);
// 2^exponent mod modulus (odd), as mp_modpow with base 2 but cheaper: the
// fixed generator of Diffie-Hellman groups.
mpint *mp_modpow_2(const mpint *exponent, const mpint *modulus);

using monty_free_deleter = free_with<monty_free>;
using monty_ptr = std::unique_ptr<MontyContext, monty_free_deleter>;

// --- modular square roots --------------------------------------------------
struct ModsqrtContext;

ModsqrtContext *modsqrt_new(const mpint *p, const mpint *any_nonsquare_mod_p);
void modsqrt_free(ModsqrtContext *sc);
mpint *mp_modsqrt(ModsqrtContext *sc, const mpint *x, unsigned *success);
mpint *monty_modsqrt(ModsqrtContext *sc, const mpint *x, unsigned *success);
