// Integer n-th roots, decided one bit at a time from the top with every
// candidate's powers formed by the binomial theorem.
#include <vector>

#include "crypto/ct.h"
#include "crypto/mpint.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

mpint *mp_nthroot(const mpint *y, unsigned n, mpint *remainder_out) {
    size_t bits = BIGNUM_INT_BITS * y->nw;
    vn_assert(n > 0 && bits >= n);
    size_t topbit = bits / n;
    size_t nw = y->nw + 1;

    // pw[i] = x^i for the root x so far; nx[i] = (x + 2^k)^i for a candidate.
    std::vector<mpint_ptr> pw(n + 1), nx(n + 1);
    for (unsigned i = 0; i <= n; i++) {
        pw[i].reset(mp_make_sized(nw));
        nx[i].reset(mp_make_sized(nw));
    }
    mp_copy_integer_into(pw[0].get(), 1);
    mpint_ptr term_own(mp_make_sized(nw));
    mpint *term = term_own.get();

    for (size_t k = topbit + 1; k-- > 0;) {
        for (unsigned i = 0; i <= n; i++) {
            // (x + 2^k)^i = sum over j of C(i, j)·x^j·2^(k·(i - j)).
            mp_clear(nx[i].get());
            unsigned binom = 1; // C(i, j), built up as j rises
            for (unsigned j = 0; j <= i; j++) {
                mp_mul_integer_into(term, pw[j].get(), uint16_t(binom));
                mp_lshift_fixed_into(term, term, k * (i - j));
                mp_add_into(nx[i].get(), nx[i].get(), term);
                unsigned long next = (unsigned long)binom * (i - j) / (j + 1);
                vn_assert_msg(j == i || next < 0x10000, "binom_mul < 0x10000");
                binom = unsigned(next);
            }
        }
        unsigned accept = mp_cmp_hs(y, nx[n].get());
        for (unsigned i = 0; i <= n; i++)
            mp_select_into(pw[i].get(), pw[i].get(), nx[i].get(), accept);
    }

    size_t rbits = topbit;
    mpint *root = mp_new(rbits ? rbits : 1);
    mp_copy_into(root, pw[1].get());
    if (remainder_out)
        mp_sub_into(remainder_out, y, pw[n].get());
    return root;
}
