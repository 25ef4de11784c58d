// The process-wide pool: reference counting, the seed file, and the noise
// handlers it installs in the runtime while it exists.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>

#include "crypto/prng.h"
#include "crypto/random_pool.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/timing.h"
#include "vectors.h"

namespace {

// Gives each test a folder of its own and no pool to begin with; tests take the references they
// need.
class RandomPool : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vendrel-pool-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("ZARVODIR", (dir_ + "/zarvo").c_str(), 1); // not there yet
        unsetenv("ZARVORANDOMSEED");
    }
    void TearDown() override {
        // Must come before the folder is removed, because clearing a live pool writes the seed
        // file. It also drops a pool left over when an ASSERT ended the test early, so the next
        // test starts without one.
        random_clear();
        std::string cmd = "rm -rf " + dir_;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string seed_path() const { return dir_ + "/zarvo/randomseed"; }
    std::vector<unsigned char> seed_file() const {
        // If the file cannot be opened the range is empty, so a missing seed file reads as zero
        // bytes.
        std::ifstream in(seed_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string dir_;
};

TEST_F(RandomPool, ReferencesKeepThePoolAlive) {
    EXPECT_EQ(random_pool_for_testing(), nullptr);
    random_ref();
    prng *first = random_pool_for_testing();
    ASSERT_NE(first, nullptr);
    random_ref();
    random_unref();
    // The count went 1, 2, 1, and the pointer is unchanged: the second reference shared the pool
    // and its release did not free it.
    EXPECT_EQ(random_pool_for_testing(), first);
    unsigned char buf[10];
    random_read(buf, sizeof(buf));
    random_unref();
    EXPECT_EQ(random_pool_for_testing(), nullptr);
}

TEST_F(RandomPool, CreationWritesA128ByteSeedFilePrivately) {
    random_ref();
    std::vector<unsigned char> seed = seed_file();
    EXPECT_EQ(seed.size(), 128u);
    struct stat st;
    ASSERT_EQ(stat(seed_path().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir_ + "/zarvo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Saving through the runtime's entry point writes fresh bytes.
    random_save_seed();
    std::vector<unsigned char> again = seed_file();
    EXPECT_EQ(again.size(), 128u);
    EXPECT_NE(tohex(again), tohex(seed));

    // Dropping the last reference frees the pool without a further save.
    random_unref();
    EXPECT_EQ(tohex(seed_file()), tohex(again));
    random_save_seed(); // no pool: nothing happens
    EXPECT_EQ(tohex(seed_file()), tohex(again));
}

// The first pool writes a seed file when it is created and does not save on release, so the second
// one starts in a folder that already has a seed, and must still give other output.
TEST_F(RandomPool, TwoPoolsGiveDifferentStreams) {
    unsigned char a[32], b[32];
    random_ref();
    random_read(a, sizeof(a));
    random_unref();
    random_ref();
    random_read(b, sizeof(b));
    random_unref();
    EXPECT_NE(tohex(a, 32), tohex(b, 32));
}

TEST_F(RandomPool, UltralightNoiseReachesThePoolOnlyWhileItExists) {
    noise_ultralight(NOISE_SOURCE_IOID, 7); // no pool: goes nowhere
    random_ref();
    prng *p = random_pool_for_testing();
    // Compared relative to this value, since creating the pool may already have added time
    // contributions. Each ultralight call counts once for the time and once for its own source, so
    // two calls add two here and one to each of the others.
    uint32_t time_before = p->source_counters[NOISE_SOURCE_TIME];
    noise_ultralight(NOISE_SOURCE_IOID, 7);
    noise_ultralight(NOISE_SOURCE_IOLEN, 1234);
    EXPECT_EQ(p->source_counters[NOISE_SOURCE_TIME], time_before + 2);
    EXPECT_EQ(p->source_counters[NOISE_SOURCE_IOID], 1u);
    EXPECT_EQ(p->source_counters[NOISE_SOURCE_IOLEN], 1u);
    random_unref();
    noise_ultralight(NOISE_SOURCE_IOID, 7); // the handler is gone with the pool
}

TEST_F(RandomPool, RegularNoiseFeedsItsThreeSources) {
    random_ref();
    noise_regular();
    prng *p = random_pool_for_testing();
    // The sources are given by number here. The two files must contribute at least once, the usage
    // record exactly once.
    EXPECT_GE(p->source_counters[6], 1u); // /proc/meminfo
    EXPECT_GE(p->source_counters[7], 1u); // /proc/stat
    EXPECT_EQ(p->source_counters[8], 1u); // resource usage
    random_unref();
}

unsigned long fake_now;
unsigned long fake_clock() { return fake_now; }

TEST_F(RandomPool, NoiseTimerCollectsEveryFiveMinutesWhileThePoolLives) {
    // Set before random_ref, so that the pool's first timer is scheduled by the fake clock.
    timing_set_clock(fake_clock);
    fake_now = 1000000;
    random_ref();
    prng *p = random_pool_for_testing();
    unsigned long next;
    fake_now += NOISE_REGULAR_INTERVAL - 1;
    run_timers(fake_now, &next);
    EXPECT_EQ(p->source_counters[8], 0u);
    fake_now += 2;
    run_timers(fake_now, &next);
    EXPECT_EQ(p->source_counters[8], 1u); // the resource-usage record
    // It rescheduled itself five minutes from when it ran.
    fake_now += NOISE_REGULAR_INTERVAL;
    run_timers(fake_now, &next);
    EXPECT_EQ(p->source_counters[8], 1u);
    fake_now += 1;
    run_timers(fake_now, &next);
    EXPECT_EQ(p->source_counters[8], 2u);

    random_unref();
    fake_now += NOISE_REGULAR_INTERVAL;
    // False means that no timer is left to wait for.
    EXPECT_FALSE(run_timers(fake_now, &next)); // cancelled with the pool
    timing_set_clock(nullptr);
}

TEST_F(RandomPool, CustomHashSizesTheSeed) {
    random_setup_custom(&ssh_sha512);
    EXPECT_EQ(random_seed_bits(), 512u);
    // SHA-512 has a 64-byte digest and the saved seed is four times that, 256 bytes, both in
    // memory and in the file.
    EXPECT_EQ(random_get_savedata().size(), 256u);
    EXPECT_EQ(seed_file().size(), 256u);
    // random_setup_custom took a reference of its own, which is released here.
    random_unref();
}

TEST_F(RandomPool, ClearWithAReferenceHeldSavesTheSeed) {
    random_ref();
    std::vector<unsigned char> seed = seed_file();
    // Frees the pool although a reference is still held, and saves first, which random_unref does
    // not do.
    random_clear();
    EXPECT_EQ(random_pool_for_testing(), nullptr);
    EXPECT_NE(tohex(seed_file()), tohex(seed));
}

TEST_F(RandomPool, ExplicitReseedChangesTheStream) {
    random_ref();
    random_ref();
    prng *p = random_pool_for_testing();
    unsigned char before[32], after[32];
    // Compares the generator's state and not its output, since two reads would differ even without
    // a reseed. The digest leaves the state as it was.
    ssh_hash_digest_nondestructive(p->generator.get(), before);
    random_reseed(PTRLEN_LITERAL("extra seed material"));
    ssh_hash_digest_nondestructive(p->generator.get(), after);
    EXPECT_NE(tohex(before, 32), tohex(after, 32));
    random_unref();
    random_unref();
}

void collect_chunk(void *ctx, const void *data, size_t len) {
    // Adds one string per call, so the first element is the first chunk delivered. The explicit
    // length keeps zero bytes inside the data.
    static_cast<std::vector<std::string> *>(ctx)->emplace_back(static_cast<const char *>(data), len);
}

// The kernel is the source that must be there: with no command to run (and
// no seed file yet) the heavy noise still starts with fresh kernel bytes.
TEST_F(RandomPool, HeavyNoiseStartsWithKernelEntropyEvenWithoutCommands) {
    // Copied into a string, because the pointer from getenv may not survive the setenv that
    // follows.
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    std::vector<std::string> first, second;
    noise_get_heavy(collect_chunk, &first);
    noise_get_heavy(collect_chunk, &second);
    // Restored before the assertions: a failing ASSERT leaves the test at once, and TearDown needs
    // PATH to find rm.
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first[0].size(), 32u);
    EXPECT_EQ(second[0].size(), 32u);
    EXPECT_NE(first[0], second[0]);
    EXPECT_NE(first[0], std::string(32, '\0'));
}

using RandomPoolDeathTest = RandomPool;

// Without kernel entropy the helper must not go on with command output
// alone: a seccomp filter makes getrandom fail in the dying child.
[[noreturn]] void heavy_noise_without_getrandom() {
    // Loads the system call number and compares it. On getrandom it goes on to the next statement,
    // which returns ENOSYS; for other calls it skips one statement and allows them.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog = {static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};
    // An unprivileged process may install a filter only after setting no_new_privs, so the order
    // matters. Exit code 3 keeps a failed setup apart from the expected 1.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        _exit(3);
    std::vector<std::string> chunks;
    noise_get_heavy(collect_chunk, &chunks);
    // Reached only if the collection returned in spite of the missing entropy; code 0 then fails
    // the test.
    _exit(0);
}

TEST_F(RandomPoolDeathTest, NoKernelEntropyIsFatal) {
    // This style runs the test binary afresh for the child instead of only forking. The filter
    // cannot be removed once installed, so it must stay out of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(heavy_noise_without_getrandom(), testing::ExitedWithCode(1),
                "getrandom: Function not implemented\nUnable to access kernel entropy source");
}

// The patterns are the text of the failing assertions, so renaming those variables means changing
// them here too.
TEST_F(RandomPoolDeathTest, MisuseIsAProgrammingError) {
    EXPECT_DEATH(random_unref(), "random_active > 0");
    EXPECT_DEATH(
        {
            unsigned char b[4];
            random_read(b, 4);
        },
        "random_active");
    // The reference is taken in the child alone; the parent still has no pool afterwards.
    EXPECT_DEATH(
        {
            random_ref();
            random_setup_custom(&ssh_sha256);
        },
        "!global_prng");
}

} // namespace
