/*
 * Exercises the growable byte buffer through its public calls, then looks at its length, capacity
 * and raw bytes directly. Each test makes its own buffers and gives them back, through strbuf_free
 * or, once strbuf_to_str has turned one into a plain string, through safefree. Forbidden calls are
 * tried in death tests: these run in a child process, so the parent's buffer is unchanged and can
 * still be freed.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/strbuf.h"

// Built from the length, not the terminator, so zero bytes inside the contents are compared too.
static std::string str(const strbuf *sb) { return std::string(sb->s, sb->len); }

TEST(Strbuf, NewBufferInvariants) {
    for (strbuf *sb : {strbuf_new(), strbuf_new_nm()}) {
        EXPECT_EQ(sb->len, 0u);
        EXPECT_EQ(sb->capacity(), 512u);
        EXPECT_EQ(sb->s[0], '\0');
        EXPECT_EQ(static_cast<void *>(sb->s), static_cast<void *>(sb->u));
        strbuf_free(sb);
    }
}

TEST(Strbuf, GrowthKeepsTerminatorAndContents) {
    strbuf *sb = strbuf_new();
    std::string expect;
    for (int i = 0; i < 3000; i++) {
        char c = static_cast<char>('a' + i % 26);
        put_byte(sb, static_cast<unsigned char>(c));
        expect += c;
        ASSERT_EQ(sb->s[sb->len], '\0');
        ASSERT_GT(sb->capacity(), sb->len);
    }
    EXPECT_EQ(str(sb), expect);
    strbuf_free(sb);
}

TEST(Strbuf, NonMovingBufferMovesOnGrowth) {
    strbuf *sb = strbuf_new_nm();
    put_padding(sb, 510, 'x'); // the most a 512-byte block holds with room to grow
    EXPECT_EQ(sb->capacity(), 512u);
    char *before = sb->s;
    // The 511th byte and its terminator would just fill 512 bytes, yet the block grows already
    // here, to 768.
    put_byte(sb, 'y');
    EXPECT_EQ(sb->capacity(), 768u);
    // The non-moving variant never reallocates in place: it copies to a new
    // block and wipes the old one.
    EXPECT_NE(sb->s, before);
    EXPECT_EQ(sb->len, 511u);
    EXPECT_EQ(sb->s[510], 'y');
    strbuf_free(sb);
}

TEST(Strbuf, ShrinkChompAppend) {
    strbuf *sb = strbuf_new();
    EXPECT_FALSE(strbuf_chomp(sb, '\n'));
    put_datalit(sb, "abc\n");
    EXPECT_TRUE(strbuf_chomp(sb, '\n'));
    EXPECT_EQ(str(sb), "abc");
    EXPECT_FALSE(strbuf_chomp(sb, '\n'));
    strbuf_shrink_by(sb, 1);
    EXPECT_STREQ(sb->s, "ab");
    size_t cap = sb->capacity();
    strbuf_shrink_to(sb, 0);
    EXPECT_STREQ(sb->s, "");
    EXPECT_EQ(sb->capacity(), cap);
    // The three bytes count towards the length at once; the caller has to fill them.
    char *p = static_cast<char *>(strbuf_append(sb, 3));
    memcpy(p, "xyz", 3);
    EXPECT_STREQ(sb->s, "xyz");
    // The buffer holds three bytes, so giving up four must abort.
    EXPECT_DEATH(strbuf_shrink_by(sb, 4), "");
    strbuf_free(sb);
}

TEST(Strbuf, ShrinkingWipesTheBytesGivenUp) {
    strbuf *sb = strbuf_new();
    put_datalit(sb, "keep-SECRETBYTES");
    // The text is 16 bytes long, so positions 4 to 15 are the ones given up.
    strbuf_shrink_to(sb, 4);
    EXPECT_STREQ(sb->s, "keep");
    // Still inside the buffer's memory: every byte past the new end is zero.
    for (size_t i = 4; i < 16; i++)
        EXPECT_EQ(sb->s[i], '\0') << i;
    put_datalit(sb, "-more");
    strbuf_shrink_by(sb, 5);
    for (size_t i = 4; i < 9; i++)
        EXPECT_EQ(sb->s[i], '\0') << i;
    strbuf_free(sb);
}

TEST(Strbuf, FormattedWritesAppendAfterExistingBytes) {
    strbuf *sb = strbuf_new();
    put_padding(sb, 10000, 'q');
    std::string long_text(600, 'z');
    put_fmt(sb, "%s|%d", long_text.c_str(), 42);
    EXPECT_EQ(sb->len, 10000u + 600 + 3);
    EXPECT_EQ(str(sb).substr(10000), long_text + "|42");
    strbuf_free(sb);

    sb = strbuf_new_nm();
    put_fmt(sb, "%05d-%s", 7, "x");
    EXPECT_EQ(str(sb), "00007-x");
    strbuf_free(sb);
}

TEST(Strbuf, DupToStrAndAgentQuery) {
    strbuf *sb = strbuf_dup(PTRLEN_LITERAL("hello"));
    char *s = strbuf_to_str(sb);
    EXPECT_STREQ(s, "hello");
    safefree(s);

    sb = strbuf_new_for_agent_query();
    put_byte(sb, 11);
    strbuf_finalise_agent_query(sb);
    // Finalising fills in a four-byte big-endian count of the bytes after it: one, the 11 put
    // above.
    EXPECT_EQ(std::string(sb->s, sb->len), std::string("\0\0\0\x01\x0b", 5));
    strbuf_free(sb);

    sb = strbuf_new_for_agent_query();
    // A query with no body is refused by aborting.
    EXPECT_DEATH(strbuf_finalise_agent_query(sb), "");
    strbuf_free(sb);
}
