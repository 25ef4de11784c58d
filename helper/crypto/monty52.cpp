// The modular power in radix 2^52 (see monty52.h).
//
// A number below 2^(52 L) is L limbs of 52 bits, each in a 64-bit lane,
// padded with zero lanes to a multiple of eight. The product
// amm(a, b) = a b 2^(-52 L) mod m is computed word-serially over b's limbs:
// add a·b_i (low halves), pick y so that the lowest lane becomes divisible
// by 2^52, add m·y, shift down one lane, then add the high halves that
// belong one lane up. Lanes are left unnormalised until the end (each
// column gathers at most four 52-bit terms per step, so 64 bits hold up to
// 168 limbs). With 2^(52 L) > 4 m the result of two inputs below 2m is
// again below 2m, so no conditional subtraction is needed between products;
// the one at the very end brings the result below m.
//
// Every loop bound and memory index depends only on the modulus size, the
// table size and public bit positions, never on the values.
#include "crypto/monty52.h"

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <new>
#include <utility>

#include "crypto/ct.h"
#include "crypto/mpint_kernels.h"
#include "crypto/selector.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

namespace mp52 {

namespace {

constexpr uint64_t M52 = (uint64_t(1) << 52) - 1;
constexpr size_t MAX_VECS = (64 * MAX_WORDS + 2 + 51) / 52 / 8 + 1;
constexpr unsigned WINDOW = 5;

// 64-byte aligned words, wiped when they go.
class Words {
  public:
    explicit Words(size_t n)
        : p_(static_cast<uint64_t *>(::operator new(n * sizeof(uint64_t), std::align_val_t(64)))),
          n_(n) {
        memset(p_, 0, n * sizeof(uint64_t));
    }
    ~Words() {
        smemclr(p_, n_ * sizeof(uint64_t));
        ::operator delete(p_, std::align_val_t(64));
    }
    Words(const Words &) = delete;
    Words &operator=(const Words &) = delete;
    uint64_t *get() const { return p_; }

  private:
    uint64_t *p_;
    size_t n_;
};

// dst (lp limbs) = the value of src (sn words), cut into 52-bit limbs.
void to52(uint64_t *dst, size_t lp, const BignumInt *src, size_t sn) {
    for (size_t j = 0; j < lp; j++) {
        size_t bit = 52 * j, w = bit / 64;
        unsigned off = unsigned(bit % 64);
        uint64_t v = mpk::word(src, sn, w) >> off;
        if (off > 12)
            v |= mpk::word(src, sn, w + 1) << (64 - off);
        dst[j] = v & M52;
    }
}

// dst (dn words) = the value of src (n normalised limbs), truncated.
void from52(BignumInt *dst, size_t dn, const uint64_t *src, size_t n) {
    BignumDblInt acc = 0;
    unsigned have = 0;
    size_t o = 0;
    for (size_t j = 0; j < n; j++) {
        acc |= BignumDblInt(src[j]) << have;
        have += 52;
        if (have >= 64) {
            if (o < dn)
                dst[o++] = BignumInt(acc);
            acc >>= 64;
            have -= 64;
        }
    }
    while (o < dn) {
        dst[o++] = BignumInt(acc);
        acc >>= 64;
    }
}

// r (lp limbs) = the lanes of t with their carries carried up.
inline void normalise(uint64_t *r, const uint64_t *t, size_t lp) {
    uint64_t c = 0;
    for (size_t j = 0; j < lp; j++) {
        uint64_t v = t[j] + c;
        r[j] = v & M52;
        c = v >> 52;
    }
}

} // namespace

struct Context {
    size_t rw, L, nv, lp;
    uint64_t k0; // -m^-1 mod 2^52
    Words data;  // the limb arrays below, then the modulus in words
    uint64_t *m, *conv_in, *one, *conv_out, *two_m;
    BignumInt *m64;
    Context(size_t rw_, size_t L_)
        : rw(rw_), L(L_), nv((L_ + 7) / 8), lp(8 * nv), k0(0), data(5 * lp + rw_),
          m(data.get()), conv_in(m + lp), one(conv_in + lp), conv_out(one + lp),
          two_m(conv_out + lp), m64(two_m + lp) {}
};

void ContextDeleter::operator()(Context *c) const { delete c; }

namespace {

// One product of a batch: r = amm(a, b) modulo c's modulus. r may be a or b.
struct Op {
    uint64_t *r;
    const uint64_t *a, *b;
    const Context *c;
};
// Runs n products of one size (n = 1, or 2 to interleave two chains).
using AmmFn = void (*)(const Op *ops);

// The portable kernel: the same steps as the vector one, lane by lane.
void amm_portable1(const Op &op) {
    const Context *c = op.c;
    const size_t lp = c->lp;
    const uint64_t *a = op.a, *b = op.b, *m = c->m;
    uint64_t acc[8 * MAX_VECS] = {};
    for (size_t i = 0; i < c->L; i++) {
        const uint64_t bi = b[i];
        for (size_t j = 0; j < lp; j++)
            acc[j] += uint64_t(BignumDblInt(a[j]) * bi) & M52;
        const uint64_t y = (acc[0] * c->k0) & M52;
        for (size_t j = 0; j < lp; j++)
            acc[j] += uint64_t(BignumDblInt(m[j]) * y) & M52;
        const uint64_t carry = acc[0] >> 52;
        for (size_t j = 0; j + 1 < lp; j++)
            acc[j] = acc[j + 1];
        acc[lp - 1] = 0;
        acc[0] += carry;
        for (size_t j = 0; j < lp; j++)
            acc[j] += uint64_t((BignumDblInt(a[j]) * bi) >> 52) +
                      uint64_t((BignumDblInt(m[j]) * y) >> 52);
    }
    normalise(op.r, acc, lp);
    smemclr(acc, sizeof(acc));
}

template <size_t N> void amm_portable(const Op *ops) {
    for (size_t n = 0; n < N; n++)
        amm_portable1(ops[n]);
}

// GCC 12 takes the undefined pass-through operands inside the AVX-512
// intrinsics for uninitialised reads.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The AVX-512 IFMA kernel for NV vectors of eight lanes and N products at
// once (their dependency chains interleave); the operands and running sums
// stay in registers for the sizes that matter.
//
// With a spare top lane (L < 8 NV, PRE set) the high halves are added
// before the shift, one lane up, through copies of a and m shifted up by a
// lane; then each step's chain is four multiply-adds and the shift, and the
// scalar work for the next step's y starts from lane 1 without waiting for
// the shift. The lanes end each step holding the same values either way.
template <size_t NV, size_t N, bool PRE>
__attribute__((target("avx512f,avx512ifma"))) void amm_ifma(const Op *ops) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i acc[N][NV], av[N][NV], mv[N][NV], au[N][NV], mu[N][NV];
    uint64_t k0[N], m0[N], a0[N], s0[N];
    const size_t L = ops[0].c->L;
#pragma GCC unroll 2
    for (size_t n = 0; n < N; n++) {
        k0[n] = ops[n].c->k0;
        m0[n] = ops[n].c->m[0];
        a0[n] = ops[n].a[0];
        s0[n] = 0;
#pragma GCC unroll 24
        for (size_t k = 0; k < NV; k++) {
            acc[n][k] = zero;
            av[n][k] = _mm512_loadu_si512(ops[n].a + 8 * k);
            mv[n][k] = _mm512_loadu_si512(ops[n].c->m + 8 * k);
        }
        if (PRE) {
            au[n][0] = _mm512_alignr_epi64(av[n][0], zero, 7);
            mu[n][0] = _mm512_alignr_epi64(mv[n][0], zero, 7);
#pragma GCC unroll 24
            for (size_t k = 1; k < NV; k++) {
                au[n][k] = _mm512_alignr_epi64(av[n][k], av[n][k - 1], 7);
                mu[n][k] = _mm512_alignr_epi64(mv[n][k], mv[n][k - 1], 7);
            }
        }
    }
    for (size_t i = 0; i < L; i++) {
        __m512i bv[N], yv[N];
        uint64_t t0[N], y[N];
        if (PRE) {
#pragma GCC unroll 2
            for (size_t n = 0; n < N; n++) {
                const uint64_t bi = ops[n].b[i];
                bv[n] = _mm512_set1_epi64((long long)bi);
                t0[n] = s0[n] + ((a0[n] * bi) & M52);
                y[n] = (t0[n] * k0[n]) & M52;
                yv[n] = _mm512_set1_epi64((long long)y[n]);
#pragma GCC unroll 24
                for (size_t k = 0; k < NV; k++) {
                    acc[n][k] = _mm512_madd52lo_epu64(acc[n][k], av[n][k], bv[n]);
                    acc[n][k] = _mm512_madd52hi_epu64(acc[n][k], au[n][k], bv[n]);
                }
            }
#pragma GCC unroll 2
            for (size_t n = 0; n < N; n++) {
#pragma GCC unroll 24
                for (size_t k = 0; k < NV; k++) {
                    acc[n][k] = _mm512_madd52lo_epu64(acc[n][k], mv[n][k], yv[n]);
                    acc[n][k] = _mm512_madd52hi_epu64(acc[n][k], mu[n][k], yv[n]);
                }
                const uint64_t carry = (t0[n] + ((m0[n] * y[n]) & M52)) >> 52;
                s0[n] = uint64_t(_mm_extract_epi64(_mm512_castsi512_si128(acc[n][0]), 1)) + carry;
#pragma GCC unroll 24
                for (size_t k = 0; k + 1 < NV; k++)
                    acc[n][k] = _mm512_alignr_epi64(acc[n][k + 1], acc[n][k], 1);
                acc[n][NV - 1] = _mm512_alignr_epi64(zero, acc[n][NV - 1], 1);
                acc[n][0] = _mm512_mask_add_epi64(acc[n][0], __mmask8(1), acc[n][0],
                                                  _mm512_set1_epi64((long long)carry));
            }
            continue;
        }
#pragma GCC unroll 2
        for (size_t n = 0; n < N; n++) {
            bv[n] = _mm512_set1_epi64((long long)ops[n].b[i]);
#pragma GCC unroll 24
            for (size_t k = 0; k < NV; k++)
                acc[n][k] = _mm512_madd52lo_epu64(acc[n][k], av[n][k], bv[n]);
            t0[n] = uint64_t(_mm_cvtsi128_si64(_mm512_castsi512_si128(acc[n][0])));
        }
#pragma GCC unroll 2
        for (size_t n = 0; n < N; n++) {
            y[n] = (t0[n] * k0[n]) & M52;
            yv[n] = _mm512_set1_epi64((long long)y[n]);
        }
#pragma GCC unroll 2
        for (size_t n = 0; n < N; n++) {
#pragma GCC unroll 24
            for (size_t k = 0; k < NV; k++)
                acc[n][k] = _mm512_madd52lo_epu64(acc[n][k], mv[n][k], yv[n]);
            const uint64_t carry = (t0[n] + ((m0[n] * y[n]) & M52)) >> 52;
#pragma GCC unroll 24
            for (size_t k = 0; k + 1 < NV; k++)
                acc[n][k] = _mm512_alignr_epi64(acc[n][k + 1], acc[n][k], 1);
            acc[n][NV - 1] = _mm512_alignr_epi64(zero, acc[n][NV - 1], 1);
            acc[n][0] = _mm512_mask_add_epi64(acc[n][0], __mmask8(1), acc[n][0],
                                              _mm512_set1_epi64((long long)carry));
        }
#pragma GCC unroll 2
        for (size_t n = 0; n < N; n++) {
#pragma GCC unroll 24
            for (size_t k = 0; k < NV; k++) {
                acc[n][k] = _mm512_madd52hi_epu64(acc[n][k], av[n][k], bv[n]);
                acc[n][k] = _mm512_madd52hi_epu64(acc[n][k], mv[n][k], yv[n]);
            }
        }
    }
    alignas(64) uint64_t t[8 * NV];
#pragma GCC unroll 2
    for (size_t n = 0; n < N; n++) {
#pragma GCC unroll 24
        for (size_t k = 0; k < NV; k++)
            _mm512_store_si512(t + 8 * k, acc[n][k]);
        normalise(ops[n].r, t, 8 * NV);
    }
    smemclr(t, sizeof(t));
}

// entry = the table entry whose mask is all ones (masks[i] is all ones
// for one i, zero for the rest), reading every entry.
__attribute__((target("avx512f"))) void scan_avx512(uint64_t *entry, const uint64_t *table,
                                                    const uint64_t *masks, size_t entries,
                                                    size_t lp) {
    for (size_t k = 0; k < lp; k += 8) {
        __m512i v = _mm512_setzero_si512();
        for (size_t i = 0; i < entries; i++)
            v = _mm512_or_si512(v, _mm512_and_si512(_mm512_loadu_si512(table + i * lp + k),
                                                    _mm512_set1_epi64((long long)masks[i])));
        _mm512_storeu_si512(entry + k, v);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void scan_portable(uint64_t *__restrict entry, const uint64_t *__restrict table,
                   const uint64_t *masks, size_t entries, size_t lp) {
    for (size_t j = 0; j < lp; j++) {
        uint64_t v = 0;
        for (size_t i = 0; i < entries; i++)
            v |= table[i * lp + j] & masks[i];
        entry[j] = v;
    }
}

using ScanFn = void (*)(uint64_t *entry, const uint64_t *table, const uint64_t *masks,
                        size_t entries, size_t lp);

template <size_t N, bool PRE, size_t... I> constexpr auto ifma_table(std::index_sequence<I...>) {
    return std::array<AmmFn, sizeof...(I)>{
        {(I == 0 ? nullptr : &amm_ifma<I == 0 ? 1 : I, N, PRE>)...}};
}
constexpr auto kVecCounts = std::make_index_sequence<MAX_VECS + 1>();
constexpr auto ifma_kernels1 = ifma_table<1, false>(kVecCounts);
constexpr auto ifma_kernels2 = ifma_table<2, false>(kVecCounts);
constexpr auto ifma_kernels1_pre = ifma_table<1, true>(kVecCounts);
constexpr auto ifma_kernels2_pre = ifma_table<2, true>(kVecCounts);

Kernel selected = Kernel::Auto;

// AVX-512 F and IFMA from the processor, and the system saving the
// opmask and ZMM state (OSXSAVE, then XCR0 bits 1, 2 and 5 to 7).
__attribute__((target("xsave"))) bool ifma_cpuid() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !((c >> 27) & 1))
        return false;
    if ((_xgetbv(0) & 0xE6) != 0xE6)
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return ((b >> 16) & 1) && ((b >> 21) & 1);
}

ScanFn scan_for() {
    if (selected == Kernel::Portable || !ifma_available())
        return scan_portable;
    return scan_avx512;
}

template <size_t N> AmmFn kernel_for(const Context *c) {
    if (selected == Kernel::Portable || !ifma_available())
        return amm_portable<N>;
    if (c->L < c->lp)
        return N == 1 ? ifma_kernels1_pre[c->nv] : ifma_kernels2_pre[c->nv];
    return N == 1 ? ifma_kernels1[c->nv] : ifma_kernels2[c->nv];
}

// One power's working set: the table, the running result, the fetched
// entry and a spare, lp limbs each.
struct PowState {
    const Context *c;
    const mpint *exponent;
    uint64_t *table, *result, *entry, *tmp;
};

constexpr size_t ENTRIES = size_t(1) << WINDOW;

// out (rw words) = x, a value in radix-2^64 Montgomery form below 2m held in
// limbs, brought below m; w1 and w2 are lp limbs of scratch.
void finish(const Context *c, BignumInt *out, const uint64_t *x, uint64_t *w1, uint64_t *w2) {
    const size_t rw = c->rw;
    BignumInt *wide = w1, *reduced = w2; // rw + 1 <= lp words each
    from52(wide, rw + 1, x, c->L);
    BignumInt no_borrow = mpk::sub(reduced, rw + 1, wide, rw + 1, c->m64, rw);
    mpk::select(out, wide, reduced, rw, ct::mask_from_bit(no_borrow));
}

// The same power for N moduli of one size and exponents of one capacity,
// each product step done for all N at once.
template <size_t N>
void pow_n(PowState *st, BignumInt *const *out, const mpint *const *base) {
    const AmmFn amm = kernel_for<N>(st[0].c);
    const ScanFn scan = scan_for();
    const size_t lp = st[0].c->lp;
    Op ops[N];
    auto run = [&](auto pick) {
        for (size_t n = 0; n < N; n++)
            ops[n] = pick(st[n]);
        amm(ops);
    };

    for (size_t n = 0; n < N; n++) {
        to52(st[n].tmp, lp, base[n]->w, base[n]->nw);
        for (size_t j = 0; j < lp; j++)
            st[n].table[j] = st[n].c->one[j];
    }
    run([&](PowState &s) { return Op{s.table + lp, s.tmp, s.c->conv_in, s.c}; });
    for (size_t i = 2; i < ENTRIES; i++)
        run([&](PowState &s) {
            return Op{s.table + i * lp, s.table + (i - 1) * lp, s.table + lp, s.c};
        });

    // Every bit of the capacity is read, never just the value's length.
    const size_t ebits = BIGNUM_INT_BITS * st[0].exponent->nw;
    bool first = true;
    for (size_t start = (ebits - 1) / WINDOW * WINDOW;; start -= WINDOW) {
        for (size_t n = 0; n < N; n++) {
            BignumInt index = 0;
            for (unsigned b = 0; b < WINDOW; b++)
                index |= BignumInt(mp_get_bit(st[n].exponent, start + b)) << b;
            // The entry is fetched by reading the whole table.
            uint64_t masks[ENTRIES];
            for (size_t i = 0; i < ENTRIES; i++)
                masks[i] = ct::value_barrier(ct::mask_zero(i ^ index));
            scan(st[n].entry, st[n].table, masks, ENTRIES, lp);
            uint64_t *entry = st[n].entry;
            if (first)
                for (size_t j = 0; j < lp; j++)
                    st[n].result[j] = entry[j];
        }
        if (!first)
            run([&](PowState &s) { return Op{s.result, s.result, s.entry, s.c}; });
        first = false;
        if (start == 0)
            break;
        for (unsigned k = 0; k < WINDOW; k++)
            run([&](PowState &s) { return Op{s.result, s.result, s.result, s.c}; });
    }

    run([&](PowState &s) { return Op{s.tmp, s.result, s.c->conv_out, s.c}; });
    for (size_t n = 0; n < N; n++)
        finish(st[n].c, out[n], st[n].tmp, st[n].entry, st[n].result);
}

} // namespace

bool ifma_available() {
    static impl_availability answer;
    return impl_check(&answer, ifma_cpuid);
}

void set_kernel_for_testing(Kernel k) { selected = k; }

bool chosen_for(size_t rw) {
    if (rw > MAX_WORDS)
        return false;
    switch (selected) {
    case Kernel::Auto: return rw >= 8 && ifma_available();
    case Kernel::Radix64: return false;
    case Kernel::Portable: return true;
    case Kernel::Ifma: return ifma_available();
    }
    return false;
}

ContextPtr context_new(const mpint *m, BignumInt minv, const mpint *r_mod_m) {
    const size_t rw = m->nw;
    vn_assert(rw <= MAX_WORDS);
    const size_t L = (64 * rw + 2 + 51) / 52; // 2^(52 L) > 4 m
    ContextPtr c(new Context(rw, L));
    c->k0 = minv & M52;
    to52(c->m, c->lp, m->w, rw);
    for (size_t j = 0; j < c->lp; j++) // 2m < 2^(52 L): no carry out of the top
        c->two_m[j] = ((c->m[j] << 1) & M52) | (j ? c->m[j - 1] >> 51 : 0);
    for (size_t i = 0; i < rw; i++)
        c->m64[i] = m->w[i];
    // Into the radix-2^52 form and back: amm(x R, conv_in) = x 2^(52 L),
    // amm(x 2^(52 L), conv_out) = x R, with R = 2^(64 rw). Both constants
    // come from R mod m by shifts of s < 116 bits and small reductions:
    // one = 2^(52 L) = R 2^s, conv_in = 2^(104 L - 64 rw) = one 2^(52 L) / R
    // = one 2^s (mod m).
    const size_t s = 52 * L - 64 * rw;
    mpint_ptr t(mp_lshift_fixed(r_mod_m, s));
    mpint_ptr one(mp_mod(t.get(), m));
    to52(c->one, c->lp, one->w, one->nw);
    t.reset(mp_lshift_fixed(one.get(), s));
    mpint_ptr cin(mp_mod(t.get(), m));
    to52(c->conv_in, c->lp, cin->w, cin->nw);
    to52(c->conv_out, c->lp, r_mod_m->w, r_mod_m->nw);
    return c;
}

void pow(const Context *c, BignumInt *out, const mpint *base, const mpint *exponent) {
    Words ws((ENTRIES + 3) * c->lp);
    uint64_t *p = ws.get();
    PowState st{c, exponent, p, p + ENTRIES * c->lp, p + (ENTRIES + 1) * c->lp,
                p + (ENTRIES + 2) * c->lp};
    BignumInt *outs[1] = {out};
    const mpint *bases[1] = {base};
    pow_n<1>(&st, outs, bases);
}

void pow_2(const Context *c, BignumInt *out, const mpint *exponent) {
    const AmmFn amm = kernel_for<1>(c);
    const size_t lp = c->lp;
    Words ws(3 * lp);
    uint64_t *result = ws.get(), *twice = result + lp, *less = twice + lp;
    for (size_t j = 0; j < lp; j++)
        result[j] = c->one[j];
    // Square, then double when the bit is set: 2x is below 4m, so one
    // conditional subtraction of 2m brings it below 2m again.
    for (size_t bit = BIGNUM_INT_BITS * exponent->nw; bit-- > 0;) {
        Op op{result, result, result, c};
        amm(&op);
        uint64_t carry = 0, borrow = 0;
        for (size_t j = 0; j < lp; j++) {
            const uint64_t d = ((result[j] << 1) & M52) | carry;
            carry = result[j] >> 51;
            twice[j] = d;
            const uint64_t t = d - c->two_m[j] - borrow;
            borrow = t >> 63;
            less[j] = t & M52;
        }
        // borrow set: 2x < 2m, keep it; else take 2x - 2m.
        const BignumInt keep = ct::mask_from_bit(borrow);
        mpk::select(twice, less, twice, lp, keep);
        mpk::select(result, result, twice, lp, ct::mask_from_bit(mp_get_bit(exponent, bit)));
    }
    Op op{less, result, c->conv_out, c};
    amm(&op);
    finish(c, out, less, twice, result);
}

bool pair_fits(const Context *c0, const Context *c1, const mpint *e0, const mpint *e1) {
    return c0->L == c1->L && e0->nw == e1->nw;
}

void pow_pair(const Context *c0, BignumInt *out0, const mpint *base0, const mpint *exponent0,
              const Context *c1, BignumInt *out1, const mpint *base1, const mpint *exponent1) {
    vn_assert(pair_fits(c0, c1, exponent0, exponent1));
    const size_t lp = c0->lp, each = (ENTRIES + 3) * lp;
    Words ws(2 * each);
    PowState st[2];
    const Context *cs[2] = {c0, c1};
    const mpint *es[2] = {exponent0, exponent1};
    for (size_t n = 0; n < 2; n++) {
        uint64_t *p = ws.get() + n * each;
        st[n] = PowState{cs[n], es[n], p, p + ENTRIES * lp, p + (ENTRIES + 1) * lp,
                         p + (ENTRIES + 2) * lp};
    }
    BignumInt *outs[2] = {out0, out1};
    const mpint *bases[2] = {base0, base1};
    pow_n<2>(st, outs, bases);
}

} // namespace mp52
