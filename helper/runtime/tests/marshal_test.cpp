/*
 * Fixes the exact bytes that the put functions write and how the get functions behave on short or
 * odd input. Writers append to a growing strbuf or to a fixed buffer_sink, with integers in
 * big-endian order. Readers move through a BinarySource by advancing pos, and once a read fails,
 * err stays set and later reads give empty values until get_rewind_to clears it. The last test
 * covers the ptrlen helpers, which work on a pointer and a length and so need no terminator.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/marshal.h"
#include "runtime/strbuf.h"

// Both overloads copy by length, so zero bytes inside the data take part in comparisons and the
// result does not depend on the source staying alive.
static std::string S(ptrlen pl) { return std::string(static_cast<const char *>(pl.ptr), pl.len); }
static std::string S(const strbuf *sb) { return std::string(sb->s, sb->len); }

// Shows the string forms side by side: put_stringz writes a four-byte length and no terminator,
// put_asciz a terminator and no length, and put_pstring a one-byte length.
TEST(BinarySink, PutOperationsWireFormat) {
    strbuf_ptr sb = strbuf_make();
    put_byte(sb.get(), 0xAB);
    put_bool(sb.get(), true);
    put_bool(sb.get(), false);
    put_uint16(sb.get(), 0x1234);
    put_uint32(sb.get(), 0xDEADBEEF);
    put_uint64(sb.get(), 0x0102030405060708ULL);
    put_stringz(sb.get(), "hi");
    put_asciz(sb.get(), "z");
    EXPECT_TRUE(put_pstring(sb.get(), "pq"));
    // The duplicated buffer is handed over for good, so the test does not free it.
    put_stringsb(sb.get(), strbuf_dup(PTRLEN_LITERAL("sb")));
    EXPECT_EQ(S(sb.get()), std::string("\xAB\x01\x00\x12\x34\xDE\xAD\xBE\xEF"
                                       "\x01\x02\x03\x04\x05\x06\x07\x08"
                                       "\0\0\0\x02hi"
                                       "z\0"
                                       "\x02pq"
                                       "\0\0\0\x02sb",
                                       9 + 8 + 6 + 2 + 3 + 6));
}

// The length of a pstring must fit in one byte. 255 characters give 256 bytes of output, while 256
// characters are refused with nothing written.
TEST(BinarySink, PstringLimitAndUtf8) {
    strbuf_ptr sb = strbuf_make();
    std::string s255(255, 'a'), s256(256, 'a');
    EXPECT_FALSE(put_pstring(sb.get(), s256.c_str()));
    EXPECT_EQ(sb->len, 0u);
    EXPECT_TRUE(put_pstring(sb.get(), s255.c_str()));
    EXPECT_EQ(sb->len, 256u);

    // The code points sit on both sides of each change in encoded length: 0x7FF is the last to
    // take two bytes and 0x800 the first to take three. The surrogate 0xD800 is encoded like any
    // other three-byte value.
    struct {
        unsigned cp;
        const char *utf8;
    } cases[] = {{0x41, "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"},
                 {0x800, "\xE0\xA0\x80"}, {0xD800, "\xED\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
                 {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (auto &c : cases) {
        strbuf_ptr u = strbuf_make();
        put_utf8_char(u.get(), c.cp);
        EXPECT_EQ(S(u.get()), c.utf8) << std::hex << c.cp;
    }
    strbuf_ptr u = strbuf_make();
    // 0x10FFFF is the highest code point accepted, and going beyond it ends the process instead of
    // returning an error.
    EXPECT_DEATH(put_utf8_char(u.get(), 0x110000), "");
}

// After "abc" one byte of space is left, so "12345" contributes its "1" and the rest is dropped.
// The flag is the only sign of the loss, and the buffer gets no terminator.
TEST(BinarySink, BufferSinkOverflowAndFmtFallback) {
    char mem[4];
    buffer_sink bs;
    buffer_sink_init(&bs, mem, sizeof(mem));
    put_datalit(&bs, "abc");
    EXPECT_FALSE(bs.overflowed);
    put_fmt(&bs, "%d", 12345); // no formatted write of its own: goes via a temporary
    EXPECT_TRUE(bs.overflowed);
    EXPECT_EQ(std::string(mem, 4), "abc1");
    EXPECT_EQ(bs.space, 0u);
}

// A failed read consumes nothing: asking for four bytes out of three gives 0 and leaves pos at 0.
// Rewinding clears the error, but a target past the end stops at the end and sets it again.
TEST(BinarySource, StickyErrorAndEmptyValues) {
    const unsigned char data[] = {1, 2, 3};
    BinarySource src(data, 3);
    EXPECT_EQ(get_uint32(&src), 0u);
    EXPECT_EQ(src.err, BSE_OUT_OF_DATA);
    EXPECT_EQ(src.pos, 0u);
    EXPECT_EQ(get_byte(&src), 0); // bytes remain, but the error is sticky
    EXPECT_EQ(S(get_string(&src)), "");
    EXPECT_STREQ(get_asciz(&src), "");
    get_rewind_to(&src, 0);
    EXPECT_EQ(src.err, BSE_NO_ERROR);
    EXPECT_EQ(get_uint16(&src), 0x0102u);
    get_rewind_to(&src, 10);
    EXPECT_EQ(src.pos, 3u);
    EXPECT_EQ(src.err, BSE_OUT_OF_DATA);
}

TEST(BinarySource, Readers) {
    {
        // The length field promises 5 bytes and only 2 follow. pos stays at 4, after the length,
        // although the result is empty. The literal is split so that "ab" is not read as part of
        // the hex escape.
        BinarySource src("\0\0\0\x05" "ab", 6);
        EXPECT_EQ(S(get_string(&src)), "");
        EXPECT_EQ(src.err, BSE_OUT_OF_DATA);
        EXPECT_EQ(src.pos, 4u);
    }
    {
        BinarySource src("\x03" "ab", 3);
        get_pstring(&src);
        EXPECT_EQ(src.err, BSE_OUT_OF_DATA);
        EXPECT_EQ(src.pos, 1u);
    }
    {
        const char d[] = "\x12\x34\x56\x78\x9a\xbc\xde\xf0\x01" "abc";
        BinarySource src(d, 12);
        EXPECT_EQ(get_uint64(&src), 0x123456789abcdef0ULL);
        EXPECT_TRUE(get_bool(&src));
        EXPECT_EQ(S(get_data(&src, 3)), "abc");
        EXPECT_EQ(get_avail(&src), 0u);
        EXPECT_FALSE(get_err(&src));
    }
    {
        BinarySource src("one\0two", 7);
        EXPECT_STREQ(get_asciz(&src), "one");
        EXPECT_STREQ(get_asciz(&src), ""); // no terminator before the end
        EXPECT_EQ(src.err, BSE_OUT_OF_DATA);
    }
    {
        BinarySource src("  x", 3);
        // get_chars stops at the first byte outside the set without an error. Running into the end
        // of the data does set one, even though the run collected so far is still returned.
        EXPECT_EQ(S(get_chars(&src, " ")), "  ");
        EXPECT_EQ(src.pos, 2u);
        EXPECT_FALSE(get_err(&src));
        EXPECT_EQ(S(get_nonchars(&src, " ")), "x");
        EXPECT_EQ(src.err, BSE_OUT_OF_DATA); // ran to the end of the data
    }
    {
        BinarySource src("   ", 3);
        EXPECT_EQ(S(get_chars(&src, " ")), "   ");
        EXPECT_EQ(src.err, BSE_OUT_OF_DATA);
    }
    {
        // NUL is in no set: a digit run stops at it, a run of non-spaces
        // goes through it.
        BinarySource src("12\0003 4\0005 6", 10);
        // An octal escape takes at most three digits, so "\0003" is a zero byte followed by "3"
        // and the input is 10 bytes long.
        EXPECT_EQ(S(get_chars(&src, "0123456789")), "12");
        EXPECT_EQ(S(get_nonchars(&src, " ")), std::string("\0003", 2));
        get_byte(&src);
        EXPECT_EQ(S(get_nonchars(&src, " ")), std::string("4\0005", 3));
    }
    {
        BinarySource src("a\r\nb", 4);
        EXPECT_EQ(S(get_chomped_line(&src)), "a");
        EXPECT_EQ(S(get_chomped_line(&src)), "b");
        // At the end of the data this gives an empty line and no error, so the result alone does
        // not tell the end from a blank line.
        EXPECT_EQ(S(get_chomped_line(&src)), "");
        EXPECT_FALSE(get_err(&src));
        BinarySource crlf("\r\n", 2);
        EXPECT_EQ(S(get_chomped_line(&crlf)), "");
        BinarySource lone("a\r", 2); // a carriage return without a line feed stays
        EXPECT_EQ(S(get_chomped_line(&lone)), "a\r");
    }
}

TEST(Ptrlen, Operations) {
    EXPECT_LT(ptrlen_strcmp(PTRLEN_LITERAL("ab"), PTRLEN_LITERAL("abc")), 0);
    EXPECT_GT(ptrlen_strcmp(PTRLEN_LITERAL("b"), PTRLEN_LITERAL("abc")), 0);
    EXPECT_EQ(ptrlen_strcmp(PTRLEN_LITERAL(""), PTRLEN_LITERAL("")), 0);
    EXPECT_TRUE(ptrlen_eq_string(PTRLEN_LITERAL("x"), "x"));
    EXPECT_FALSE(ptrlen_eq_ptrlen(PTRLEN_LITERAL("x"), PTRLEN_LITERAL("xy")));

    ptrlen tail, head;
    EXPECT_TRUE(ptrlen_startswith(PTRLEN_LITERAL("prefix-rest"), PTRLEN_LITERAL("prefix-"), &tail));
    EXPECT_EQ(S(tail), "rest");
    EXPECT_FALSE(ptrlen_startswith(PTRLEN_LITERAL("pre"), PTRLEN_LITERAL("prefix"), nullptr));
    EXPECT_TRUE(ptrlen_endswith(PTRLEN_LITERAL("file.txt"), PTRLEN_LITERAL(".txt"), &head));
    EXPECT_EQ(S(head), "file");

    EXPECT_TRUE(ptrlen_contains(PTRLEN_LITERAL("a,b"), ","));
    EXPECT_FALSE(ptrlen_contains(PTRLEN_LITERAL("ab"), ","));
    EXPECT_TRUE(ptrlen_contains_only(PTRLEN_LITERAL(""), "x"));
    EXPECT_TRUE(ptrlen_contains_only(PTRLEN_LITERAL("0110"), "01"));
    EXPECT_TRUE(ptrlen_contains(make_ptrlen("a\0b", 3), "x")); // NUL matches every set

    // Leading separators are skipped and the one after the word is left in place, to be skipped by
    // the next call. Input made only of separators is used up and gives an empty word.
    ptrlen in = PTRLEN_LITERAL("  alpha beta");
    EXPECT_EQ(S(ptrlen_get_word(&in, " ")), "alpha");
    EXPECT_EQ(S(in), " beta");
    EXPECT_EQ(S(ptrlen_get_word(&in, " ")), "beta");
    EXPECT_EQ(S(in), "");
    ptrlen seps = PTRLEN_LITERAL("   ");
    EXPECT_EQ(S(ptrlen_get_word(&seps, " ")), "");
    EXPECT_EQ(seps.len, 0u);

    // mkstr returns an allocated, terminated copy that the caller must free.
    char *m = mkstr(PTRLEN_LITERAL("copy"));
    EXPECT_STREQ(m, "copy");
    safefree(m);
}
