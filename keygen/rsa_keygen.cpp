// RSA key generation: two primes of half the size each, their top 13 bits
// chosen so that the modulus has exactly the requested size.
#include "crypto/ct.h"
#include "crypto/rsa.h"
#include "keygen/keygen.h"
#include "runtime/defs.h"

// The key is built in one pass: both progress phases are registered, one pair of leading bits is
// drawn, the two prime searches run one after the other, and the remaining values are derived from
// p and q. generate_rsa_prime hands its candidate source over to the strategy, which frees it. The
// numbers move into the key only at the end, after the checks on order and size.
static constexpr unsigned FIRSTBITS = 13;
static constexpr uint64_t FIRSTBITS_LO = 4096, FIRSTBITS_HI = 8192;
static constexpr uint64_t FIRSTBITS_MINPRODUCT = uint64_t(1) << 25;

// Smallest b that pairs with a (public arithmetic on public bounds).
static uint64_t firstbits_bmin(uint64_t a, unsigned min_separation) {
    // Rounded up so that the product cannot fall short: for a = 4097, 8190 gives 33554430, two
    // below 2^25, so the smallest partner is 8191.
    uint64_t by_product = (FIRSTBITS_MINPRODUCT + a - 1) / a;
    uint64_t by_separation = a + min_separation;
    return by_product > by_separation ? by_product : by_separation;
}

static uint64_t firstbits_count(uint64_t a, unsigned min_separation) {
    uint64_t bmin = firstbits_bmin(a, min_separation);
    return bmin < FIRSTBITS_HI ? FIRSTBITS_HI - bmin : 0;
}

void invent_firstbits(unsigned *one, unsigned *two, unsigned min_separation) {
    uint64_t total = 0;
    for (uint64_t a = FIRSTBITS_LO; a < FIRSTBITS_HI; a++)
        total += firstbits_count(a, min_separation);

    mpint_ptr limit(mp_from_integer(2 * total));
    mpint_ptr rmp(mp_random_upto(limit.get()));
    uint64_t r = mp_get_integer(rmp.get());
    // The lowest bit decides the order of the pair and the remaining bits number the pair itself,
    // hence a limit of twice the total.
    uint64_t swap = ct::mask_from_bit(r);
    r >>= 1;

    // Visit every a and pick by masking, so the walk's length says nothing
    // about which pair was drawn.
    uint64_t found = 0, sel_a = 0, sel_b = 0;
    for (uint64_t a = FIRSTBITS_LO; a < FIRSTBITS_HI; a++) {
        uint64_t count = firstbits_count(a, min_separation);
        uint64_t take = ~found & (0 - ct::lt(r, count));
        sel_a = ct::select(take, a, sel_a);
        sel_b = ct::select(take, firstbits_bmin(a, min_separation) + r, sel_b);
        found |= take;
        // r drops by each count until it is smaller than one, then keeps its value. With r = 1, a
        // = 4096 has no partner, 4097 has one and lowers r to 0, and 4098 is taken with its
        // smallest partner, 8189.
        r -= count & ~found;
    }
    ct::cswap(swap, sel_a, sel_b);

    uint64_t lo = sel_a < sel_b ? sel_a : sel_b, hi = sel_a ^ sel_b ^ lo;
    vn_assert_msg(ct::declassify(found) != 0, "first-bits pair chosen");
    vn_assert_msg(ct::declassify(lo >= FIRSTBITS_LO && hi < FIRSTBITS_HI), "first bits in range");
    vn_assert_msg(ct::declassify(lo * hi >= FIRSTBITS_MINPRODUCT), "first-bits product");
    vn_assert_msg(ct::declassify(hi >= lo + min_separation), "first-bits separation");
    *one = unsigned(sel_a);
    *two = unsigned(sel_b);
}

mpint *generate_rsa_prime(PrimeGenerationContext *pgc, KeygenProgress *prog, unsigned bits,
                          unsigned first, unsigned phase) {
    prog->start_phase(phase);
    PrimeCandidateSource *pcs = pcs_new_with_firstbits(bits, first, FIRSTBITS);
    // p - 1 must not be a multiple of e, or e would have no inverse.
    pcs_avoid_residue_small(pcs, 65537, 1);
    mpint *p = pgc->vt->generate(pgc, pcs, prog);
    prog->report_phase_complete();
    return p;
}

void rsa_generate(rsa_key *key, unsigned bits, PrimeGenerationContext *pgc,
                  KeygenProgress *prog) {
    key->vt = &ssh_rsa;
    mpint_ptr e(mp_from_integer(65537));

    unsigned qbits = bits / 2, pbits = bits - qbits;
    vn_assert(pbits == qbits || pbits == qbits + 1);

    // Both are added before either search starts, or the first percentages would be shares of p's
    // weight alone.
    unsigned phase_p = pgc->vt->add_progress_phase(pgc->vt, prog, pbits);
    unsigned phase_q = pgc->vt->add_progress_phase(pgc->vt, prog, qbits);
    prog->ready();

    unsigned pfirst, qfirst;
    invent_firstbits(&pfirst, &qfirst, 2);

    mpint_ptr p(generate_rsa_prime(pgc, prog, pbits, pfirst, phase_p));
    mpint_ptr q(generate_rsa_prime(pgc, prog, qbits, qfirst, phase_q));

    // With an odd size p is one bit longer and therefore already the larger.
    if (pbits == qbits)
        mp_cond_swap(p.get(), q.get(), mp_cmp_hs(q.get(), p.get()));
    vn_assert_msg(ct::declassify(mp_cmp_hs(q.get(), p.get())) == 0, "p > q");

    mpint_ptr n(mp_mul(p.get(), q.get()));
    mpint_ptr pm1(mp_copy(p.get())), qm1(mp_copy(q.get()));
    mp_sub_integer_into(pm1.get(), pm1.get(), 1);
    mp_sub_integer_into(qm1.get(), qm1.get(), 1);
    mpint_ptr phi(mp_mul(pm1.get(), qm1.get()));
    mpint_ptr d(mp_invert(e.get(), phi.get()));
    mpint_ptr iqmp(mp_invert(q.get(), p.get()));

    key->bits = int32_t(mp_get_nbits(n.get()));
    key->bytes = (key->bits + 7) / 8;
    vn_assert_msg(unsigned(key->bits) == bits, "modulus has the requested size");
    key->modulus = std::move(n);
    key->exponent = std::move(e);
    key->private_exponent = std::move(d);
    key->p = std::move(p);
    key->q = std::move(q);
    key->inverse_q_mod_p = std::move(iqmp);
}
