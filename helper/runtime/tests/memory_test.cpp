#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "runtime/memory.h"

TEST(Memory, AllocatorOverflowIsFatal) {
    EXPECT_EXIT(safemalloc(size_t(1) << 62, 8, 0), testing::ExitedWithCode(1), "Out of memory");
    EXPECT_EXIT(safemalloc(1, SIZE_MAX, 1), testing::ExitedWithCode(1), "Out of memory");
    EXPECT_EXIT(saferealloc(nullptr, size_t(1) << 31, 1), testing::ExitedWithCode(1),
                "Out of memory");
}

TEST(Memory, ZeroSizedAllocationsAreUsable) {
    void *p = safemalloc(0, 8, 0);
    ASSERT_NE(p, nullptr);
    safefree(p);
    safefree(nullptr);
    p = saferealloc(nullptr, size_t(INT_MAX), 1); // exactly at the limit
    ASSERT_NE(p, nullptr);
    safefree(p);
}

TEST(Memory, GrowArrayIncrements) {
    struct Case {
        size_t eltsize, oldsize, oldlen, extralen, expect;
    } cases[] = {
        {1, 0, 0, 1, 256},          // at least 256 bytes
        {8, 0, 0, 1, 32},           // 256 / eltsize elements
        {1, 512, 511, 1, 768},      // +256 beats +32
        {1, 8192, 8191, 1, 8704},   // a sixteenth beats 256
        {1, 100, 0, 1000, 1001},    // what is needed, and strictly more
        {512, 0, 0, 1, 2},          // 256 / 512 is 0: grow by what is needed
    };
    for (const Case &c : cases) {
        size_t cap = c.oldsize;
        void *a = c.oldsize ? safemalloc(c.oldsize, c.eltsize, 0) : nullptr;
        a = safegrowarray(a, &cap, c.eltsize, c.oldlen, c.extralen, false);
        EXPECT_EQ(cap, c.expect) << c.eltsize << " " << c.oldsize;
        EXPECT_GT(cap, c.oldlen + c.extralen);
        safefree(a);
    }
    // Already big enough: unchanged, same block.
    size_t cap = 10;
    void *a = safemalloc(10, 1, 0);
    EXPECT_EQ(safegrowarray(a, &cap, 1, 5, 4, false), a);
    EXPECT_EQ(cap, 10u);
    safefree(a);
}

TEST(Memory, SecretGrowthMovesAndKeepsContents) {
    size_t cap = 16;
    char *a = static_cast<char *>(safemalloc(cap, 1, 0));
    memcpy(a, "0123456789abcdef", 16);
    char *b = static_cast<char *>(safegrowarray(a, &cap, 1, 16, 1, true));
    EXPECT_GE(cap, 17u);
    EXPECT_EQ(memcmp(b, "0123456789abcdef", 16), 0);
    safefree(b);
}

TEST(Memory, SmemeqAndFriends) {
    unsigned char x[40], y[40];
    for (int i = 0; i < 40; i++)
        x[i] = y[i] = static_cast<unsigned char>(i * 7);
    EXPECT_TRUE(smemeq(x, y, 0));
    for (size_t len : {1u, 7u, 8u, 9u, 16u, 40u}) {
        EXPECT_TRUE(smemeq(x, y, len));
        for (size_t pos = 0; pos < len; pos++) {
            for (unsigned bit = 0; bit < 8; bit++) {
                y[pos] ^= static_cast<unsigned char>(1u << bit);
                EXPECT_FALSE(smemeq(x, y, len)) << len << " " << pos << " " << bit;
                y[pos] ^= static_cast<unsigned char>(1u << bit);
            }
        }
    }

    unsigned char out[5];
    memxor(out, "\x01\x02\x03\x04\xFF", "\xFF\x02\x00\x40\x0F", 5);
    EXPECT_EQ(memcmp(out, "\xFE\x00\x03\x44\xF0", 5), 0);
    memxor(out, out, "\xFE\x00\x03\x44\xF0", 5); // in place
    EXPECT_EQ(memcmp(out, "\0\0\0\0\0", 5), 0);

    unsigned char z[4] = {1, 2, 3, 4};
    smemclr(z, 3);
    EXPECT_EQ(memcmp(z, "\0\0\0\x04", 4), 0);
    smemclr(nullptr, 10);
    burnstr(nullptr);
}

TEST(Memory, WipingAllocatorWorksInContainers) {
    secure_bytes v;
    for (int i = 0; i < 1000; i++)
        v.push_back(static_cast<unsigned char>(i));
    EXPECT_EQ(v.size(), 1000u);
    EXPECT_EQ(v[999], static_cast<unsigned char>(999));
}

TEST(Memory, SecretArrayReadsAsItsArrayAndIsWipedWhenItGoes) {
    using Key = secret_array<unsigned char, 16>;
    alignas(Key) unsigned char space[sizeof(Key)];
    auto *a = new (space) Key;
    EXPECT_EQ(sizeof(*a), 16u);
    for (size_t i = 0; i < a->size(); i++)
        EXPECT_EQ((*a)[i], 0);
    memcpy(*a, "0123456789abcdef", 16);
    const unsigned char *p = *a;
    EXPECT_EQ(memcmp(p, "0123456789abcdef", 16), 0);
    a->~secret_array();
    for (unsigned char c : space)
        EXPECT_EQ(c, 0);
}
