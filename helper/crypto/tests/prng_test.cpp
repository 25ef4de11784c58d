// The generator against an independent model of it (prng_model.py over
// hashlib), with the clock under the test's control.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include "crypto/prng.h"
#include "runtime/timing.h"
#include "vectors.h"

namespace {

unsigned long fake_now = 0;
unsigned long fake_clock() { return fake_now; }

struct prng_deleter {
    void operator()(prng *p) const { prng_free(p); }
};
using prng_ptr = std::unique_ptr<prng, prng_deleter>;

// Runs the same operations on the C++ generator and records them for the
// model; check() compares every read.
class Scenario {
  public:
    Scenario() : p_(prng_new(&ssh_sha256)) { timing_set_clock(fake_clock); }
    ~Scenario() { timing_set_clock(nullptr); }
    prng *gen() { return p_.get(); }

    void clock(unsigned long t) {
        fake_now = t;
        script_ += "clock " + std::to_string(t) + "\n";
    }
    void seed(const std::vector<unsigned char> &bytes) {
        prng_seed_begin(gen());
        put_data(gen(), bytes.data(), bytes.size());
        prng_seed_finish(gen());
        script_ += "seed " + tohex(bytes) + "\n";
    }
    void read(size_t n) {
        std::vector<unsigned char> out(n);
        prng_read(gen(), out.data(), n);
        reads_.push_back(tohex(out));
        script_ += "read " + std::to_string(n) + "\n";
    }
    void noise(unsigned src, const std::vector<unsigned char> &bytes) {
        prng_add_entropy(gen(), src, make_ptrlen(bytes.data(), bytes.size()));
        script_ += "noise " + std::to_string(src) + " " + tohex(bytes) + "\n";
    }
    void counter(uint64_t lo) {
        gen()->counter_lo = lo;
        script_ += "counter " + std::to_string(lo) + "\n";
    }
    void check() {
        char path[] = "/tmp/vendrel-prng-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, script_.data(), script_.size()), ssize_t(script_.size()));
        close(fd);
        std::vector<std::string> want = run_python("prng_model.py", path);
        unlink(path);
        ASSERT_EQ(want.size(), reads_.size());
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_EQ(reads_[i], want[i]) << "read #" << i;
    }

  private:
    prng_ptr p_;
    std::string script_;
    std::vector<std::string> reads_;
};

TEST(Prng, SeedAndReadsOfEverySizeMatchTheModel) {
    Scenario s;
    s.clock(5000);
    s.seed(pattern_message(32));
    for (size_t n : {0, 1, 32, 40, 1000, 0, 33})
        s.read(n);
    s.seed({});
    s.read(32);
    s.check();
}

TEST(Prng, ReadOfFortyBytesTakesTwoBlocksAndEveryReadRekeys) {
    Scenario s;
    s.seed(pattern_message(32));
    s.read(40);
    EXPECT_EQ(s.gen()->counter_lo, 2u);
    hashobj *key_before = s.gen()->generator.get();
    unsigned char before[32], after[32];
    ssh_hash_digest_nondestructive(key_before, before);
    s.read(0);
    EXPECT_EQ(s.gen()->counter_lo, 2u);
    ssh_hash_digest_nondestructive(s.gen()->generator.get(), after);
    EXPECT_NE(tohex(before, 32), tohex(after, 32));
    s.check();
}

TEST(Prng, CounterCarriesIntoItsUpperHalf) {
    Scenario s;
    s.seed(pattern_message(16));
    s.counter(~uint64_t(0) - 1);
    s.read(100); // counter values 2^64-2 .. 2^64+1
    EXPECT_EQ(s.gen()->counter_hi, 1u);
    EXPECT_EQ(s.gen()->counter_lo, 2u);
    s.read(5);
    s.check();
}

TEST(Prng, NoiseIsRoutedByTrailingZerosOfEachSourceCounter) {
    // Source 1's contributions 1, 2, 3, ... go to pools 0, 1, 0, 2, 0, 1, 0, 3.
    Scenario s;
    s.seed(pattern_message(8));
    const unsigned want[] = {0, 1, 0, 2, 0, 1, 0, 3};
    for (unsigned i = 0; i < 8; i++) {
        unsigned char before[PRNG_NPOOLS][32];
        for (int k = 0; k < PRNG_NPOOLS; k++)
            ssh_hash_digest_nondestructive(s.gen()->pools[k].get(), before[k]);
        s.noise(1, {uint8_t(i)});
        for (unsigned k = 0; k < PRNG_NPOOLS; k++) {
            unsigned char now[32];
            ssh_hash_digest_nondestructive(s.gen()->pools[k].get(), now);
            EXPECT_EQ(memcmp(before[k], now, 32) != 0, k == want[i]) << "contribution " << i + 1 << " pool " << k;
        }
    }
    s.read(32);
    s.check();
}

TEST(Prng, ReseedNeedsSixtyFourBytesOfPoolZeroNoiseAndAHundredMilliseconds) {
    Scenario s;
    s.clock(1000);
    s.seed(pattern_message(32));
    // Source 3, odd counts reach pool 0: 8 bytes each.
    auto feed = [&](int n) {
        for (int i = 0; i < n; i++)
            s.noise(3, pattern_message(8, size_t(i)));
    };
    feed(16); // 64 bytes in pool 0, but no time has passed
    EXPECT_EQ(s.gen()->reseeds, 0u);
    s.clock(1099);
    feed(2);
    EXPECT_EQ(s.gen()->reseeds, 0u);
    s.clock(1100);
    feed(1); // counter now odd, pool 0: the first entropy reseed
    EXPECT_EQ(s.gen()->reseeds, 1u);
    feed(16); // the budget starts again at 64 and time again at 1100
    EXPECT_EQ(s.gen()->reseeds, 1u);
    s.read(32);

    // Nine more reseeds, so pools 0-3 all take part at least once; the
    // model agrees only if every reseed drew on the right pools.
    unsigned long t = 1100;
    for (int k = 0; k < 9; k++) {
        t += 150;
        s.clock(t);
        feed(20);
        s.noise(5, pattern_message(3, size_t(k))); // other sources feed other pools
        s.read(16);
    }
    EXPECT_EQ(s.gen()->reseeds, 10u);
    s.check();
}

TEST(Prng, SeedBitsFollowTheHash) {
    prng_ptr p(prng_new(&ssh_sha512));
    EXPECT_EQ(prng_seed_bits(p.get()), 512u);
}

TEST(PrngDeathTest, ProgrammingErrors) {
    EXPECT_DEATH(
        {
            prng_ptr p(prng_new(&ssh_sha256));
            prng_add_entropy(p.get(), NOISE_MAX_SOURCES, PTRLEN_LITERAL("x"));
        },
        "source_id");
    EXPECT_DEATH(
        {
            prng_ptr p(prng_new(&ssh_sha256));
            put_byte(p.get(), 1); // outside a reseed
        },
        "keymaker");
    EXPECT_DEATH(
        {
            prng_ptr p(prng_new(&ssh_sha256));
            prng_seed_begin(p.get());
            prng_seed_begin(p.get());
        },
        "keymaker");
}

} // namespace
