// Prime candidates: a random k is turned into addend + factor * k, and k
// is rejected at once when that number would be divisible by a small
// prime (or fall in the one avoided residue class). Most composites never
// reach a Miller-Rabin round.
#include <algorithm>
#include <vector>

#include "keygen/keygen.h"
#include "runtime/defs.h"

__extension__ typedef unsigned __int128 u128;

// Consecutive sieve moduli whose product M stays below 2^32: k mod M is
// one pass over k, and each modulus's residue follows from it.
struct SieveGroup {
    uint64_t M;
    size_t begin, end; // its entries in the sieve list
};

struct PrimeCandidateSource {
    unsigned bits = 0;
    mpint_ptr addend, factor, limit;
    unsigned limit_bits = 0; // limit = 2^limit_bits
    unsigned avoid_modulus = 0, avoid_residue = 0;
    // (modulus, residue of k to reject), sorted by modulus once ready.
    std::vector<std::pair<uint32_t, uint32_t>> sieve;
    std::vector<uint64_t> sieve_recip; // per entry: 2^64 / modulus, rounded up
    std::vector<SieveGroup> groups;
    bool ready = false;
};

PrimeCandidateSource *pcs_new_with_firstbits(unsigned bits, unsigned first, unsigned nfirst) {
    vn_assert(nfirst >= 1 && bits > nfirst + 1);
    vn_assert_msg(first >> (nfirst - 1) == 1, "first has exactly nfirst bits");
    auto *s = new PrimeCandidateSource();
    s->bits = bits;
    mpint_ptr f(mp_from_integer(first));
    mpint_ptr top(mp_lshift_fixed(f.get(), bits - nfirst));
    s->addend.reset(mp_new(bits));
    mp_copy_into(s->addend.get(), top.get());
    mp_set_bit(s->addend.get(), 0, 1);
    s->factor.reset(mp_from_integer(2));
    s->limit_bits = bits - nfirst - 1;
    s->limit.reset(mp_power_2(s->limit_bits));
    return s;
}

void pcs_avoid_residue_small(PrimeCandidateSource *s, unsigned modulus, unsigned residue) {
    vn_assert_msg(!s->avoid_modulus, "one avoided residue class only");
    vn_assert(modulus > 1 && !s->ready);
    s->avoid_modulus = modulus;
    s->avoid_residue = residue % modulus;
}

// x^-1 mod m for x coprime to m, both public.
static uint32_t small_inverse(uint32_t x, uint32_t m) {
    int64_t r0 = m, r1 = x, t0 = 0, t1 = 1;
    while (r1) {
        int64_t q = r0 / r1;
        int64_t r2 = r0 - q * r1, t2 = t0 - q * t1;
        r0 = r1, r1 = r2, t0 = t1, t1 = t2;
    }
    vn_assert_msg(r0 == 1, "sieve factor invertible");
    return uint32_t(((t0 % int64_t(m)) + m) % m);
}

void pcs_ready(PrimeCandidateSource *s) {
    if (s->ready)
        return;
    const uint16_t *primes = smallprimes();
    uint64_t bound = mp_hs_integer(s->addend.get(), 65536) ? 65536 : mp_get_integer(s->addend.get());
    std::vector<std::pair<uint32_t, uint32_t>> wanted;
    for (size_t i = 0; i < NSMALLPRIMES && primes[i] < bound; i++)
        wanted.push_back({primes[i], 0});
    if (s->avoid_modulus)
        wanted.push_back({s->avoid_modulus, s->avoid_residue});
    std::stable_sort(wanted.begin(), wanted.end(),
                     [](auto &a, auto &b) { return a.first < b.first; });

    uint32_t last_m = 0, a_m = 0, f_m = 0;
    for (auto [m, r] : wanted) {
        if (m != last_m) {
            a_m = mp_mod_known_integer(s->addend.get(), m);
            f_m = mp_mod_known_integer(s->factor.get(), m);
            last_m = m;
        }
        if (f_m == 0) {
            // Every candidate has the addend's residue: nothing to sieve.
            vn_assert_msg(a_m != r, "candidates not all in an excluded class");
            continue;
        }
        uint64_t k = (uint64_t(r + m - a_m) % m) * small_inverse(f_m, m) % m;
        s->sieve.push_back({m, uint32_t(k)});
    }
    for (size_t i = 0; i < s->sieve.size();) {
        SieveGroup g{1, i, i};
        uint64_t last = 0;
        while (g.end < s->sieve.size()) {
            uint64_t m = s->sieve[g.end].first;
            uint64_t next = m == last ? g.M : g.M * m;
            if (next >> 32)
                break;
            g.M = next;
            last = m;
            g.end++;
        }
        s->groups.push_back(g);
        i = g.end;
    }
    for (auto [m, r] : s->sieve)
        s->sieve_recip.push_back(~uint64_t(0) / m + 1);
    s->ready = true;
}

// x mod m for x and m below 2^32, from c = ceil(2^64 / m) (Lemire, Kaser
// and Kurz, "Faster remainder by direct computation").
static uint32_t fastmod(uint64_t x, uint64_t c, uint32_t m) {
    return uint32_t((u128(c * x) * m) >> 64);
}

mpint *pcs_generate(PrimeCandidateSource *s) {
    vn_assert(s->ready);
    for (;;) {
        // limit is a power of 2: its random bits are uniform below it.
        mpint_ptr k(mp_random_bits(s->limit_bits));
        bool rejected = false;
        for (const SieveGroup &g : s->groups) {
            uint64_t k_M = mp_mod_known_integer(k.get(), uint32_t(g.M));
            for (size_t i = g.begin; i < g.end && !rejected; i++) {
                auto [m, r] = s->sieve[i];
                rejected = fastmod(k_M, s->sieve_recip[i], m) == r;
            }
            if (rejected)
                break;
        }
        if (rejected)
            continue;
        mpint *x = mp_new(s->bits);
        mpint_ptr fk(mp_mul(s->factor.get(), k.get()));
        mp_add_into(x, s->addend.get(), fk.get());
        return x;
    }
}

unsigned pcs_get_bits(const PrimeCandidateSource *s) { return s->bits; }

void pcs_free(PrimeCandidateSource *s) { delete s; }
