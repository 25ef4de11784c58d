// Monte Carlo tests in the CAVP style: long chains of digests, each fed
// the previous ones, with the expectations computed by hashlib.
#include <cstring>
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "vectors.h"

namespace {

// The oracle name does two jobs: it goes to the script, and its "sha3" prefix picks the form of
// the chain.
struct MctRow {
    const hash_desc *alg;
    const char *oracle;
};
const MctRow mct_rows[] = {
    {&ssh_sha1, "sha1"},         {&ssh_sha256, "sha256"},     {&ssh_sha384, "sha384"},
    {&ssh_sha512, "sha512"},     {&ssh_sha3_256, "sha3_256"}, {&ssh_sha3_512, "sha3_512"},
    {&ssh_sha1_sw, "sha1"},      {&ssh_sha256_sw, "sha256"},
};

TEST(HashMonteCarlo, ChainedDigestsMatchHashlib) {
    for (const MctRow &r : mct_rows) {
        SCOPED_TRACE(r.alg->text_name);
        const size_t hl = r.alg->hlen;
        std::vector<unsigned char> seed = pattern_message(hl, 5);
        std::vector<std::string> want = run_python("oracle.py", std::string("mct ") + r.oracle + " " + tohex(seed));
        ASSERT_EQ(want.size(), 100u);
        bool sponge = strncmp(r.oracle, "sha3", 4) == 0;
        hash_ptr h = ssh_hash_make(r.alg);
        for (int j = 0; j < 100; j++) {
            if (sponge) {
                // In the SHA-3 chain each message is just the previous digest, which the new one
                // overwrites in place.
                for (int i = 0; i < 1000; i++) {
                    ssh_hash_reset(h.get());
                    put_data(h.get(), seed.data(), hl);
                    ssh_hash_digest(h.get(), seed.data());
                }
            } else {
                // The other chain hashes the last three digests joined together, 96 bytes for
                // SHA-256, and starts with three copies of the seed.
                std::vector<unsigned char> md(3 * hl);
                for (int k = 0; k < 3; k++)
                    memcpy(md.data() + k * hl, seed.data(), hl);
                for (int i = 0; i < 1000; i++) {
                    ssh_hash_reset(h.get());
                    put_data(h.get(), md.data(), 3 * hl);
                    // The oldest digest drops out and the new one goes in at the end. Source and
                    // destination overlap, hence memmove.
                    memmove(md.data(), md.data() + hl, 2 * hl);
                    ssh_hash_digest(h.get(), md.data() + 2 * hl);
                }
                // The last digest seeds the next round and is also the checkpoint.
                memcpy(seed.data(), md.data() + 2 * hl, hl);
            }
            // Stops at the first mismatch, since every later checkpoint depends on this seed.
            ASSERT_EQ(tohex(seed), want[size_t(j)]) << "checkpoint " << j;
        }
    }
}

} // namespace
