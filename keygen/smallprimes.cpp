// The primes below 65536, which the candidate sieve divides by.
#include "keygen/keygen.h"
#include "runtime/defs.h"

// A sieve of Eratosthenes fills the table on the first call, and later calls reuse it.
static uint16_t smallprime_table[NSMALLPRIMES];
static bool smallprimes_done = false;

void init_smallprimes() {
    if (smallprimes_done)
        return;
    std::vector<bool> composite(65536, false);
    size_t n = 0;
    for (unsigned i = 2; i < 65536; i++) {
        if (composite[i])
            continue;
        vn_assert(n < NSMALLPRIMES);
        smallprime_table[n++] = uint16_t(i);
        // Smaller multiples were already marked by smaller primes. Even 65521 squared, 4293001441,
        // fits in 32 unsigned bits.
        for (unsigned j = i * i; j < 65536; j += i)
            composite[j] = true;
    }
    vn_assert_msg(n == NSMALLPRIMES, "small-prime count");
    smallprimes_done = true;
}

const uint16_t *smallprimes() {
    init_smallprimes();
    return smallprime_table;
}
