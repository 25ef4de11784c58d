/*
 * Checks base64, percent coding, block sizes and control-character notation against literal
 * expected values, and sends data through encoder and decoder and back. The coders hand back a
 * strbuf the caller must free, which take does after copying the text out, so checks compare plain
 * std::string values.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/marshal.h"
#include "runtime/strbuf.h"

// Copies by length, so zero bytes inside the data survive; sb is freed here and must not be used
// afterwards.
static std::string take(strbuf *sb) {
    std::string s(sb->s, sb->len);
    strbuf_free(sb);
    return s;
}
static ptrlen P(const std::string &s) { return make_ptrlen(s.data(), s.size()); }

// RFC 4648 section 10 vectors.
TEST(Base64, Rfc4648Vectors) {
    const char *vec[][2] = {{"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},
                            {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}};
    for (auto &v : vec) {
        // A width of 0 asks for no line breaks, not even a final newline.
        EXPECT_EQ(take(base64_encode_sb(ptrlen_from_asciz(v[0]), 0)), v[1]);
        EXPECT_EQ(take(base64_decode_sb(ptrlen_from_asciz(v[1]))), v[0]);
    }
}

TEST(Base64, LineWrapping) {
    EXPECT_EQ(take(base64_encode_sb(PTRLEN_LITERAL("abc"), 64)), "YWJj\n");
    EXPECT_EQ(take(base64_encode_sb(PTRLEN_LITERAL(""), 64)), "\n");
    // 48 bytes are 16 groups of three, giving exactly 64 characters: one full line and no empty
    // line after it.
    std::string b48(48, '\xff');
    EXPECT_EQ(take(base64_encode_sb(P(b48), 64)), std::string(64, '/') + "\n");
    std::string b49(49, '\xff');
    EXPECT_EQ(take(base64_encode_sb(P(b49), 64)), std::string(64, '/') + "\n/w==\n");
    EXPECT_EQ(take(base64_encode_sb(PTRLEN_LITERAL("ab"), 0)), "YWI=");
}

TEST(Base64, ForgivingDecode) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"YW\r\nJj", "abc"}, {"YQ", "a"}, {"Y=Jj", ""}, {"YWJj!!!!YWJj", "abcabc"},
        {"Y", ""}, // a lone character cannot make a byte
        {"YW=j", ""}, // padding in the third place without one in the fourth
    };
    for (auto &c : cases)
        EXPECT_EQ(take(base64_decode_sb(ptrlen_from_asciz(c.in))), c.out) << c.in;
    // The return value is the byte count, 3 less the padding; misplaced padding or a character
    // outside the alphabet gives 0.
    unsigned char out[3];
    EXPECT_EQ(base64_decode_atom("QQ==", out), 1);
    EXPECT_EQ(base64_decode_atom("QUE=", out), 2);
    EXPECT_EQ(base64_decode_atom("QUFB", out), 3);
    EXPECT_EQ(base64_decode_atom("=QUF", out), 0);
    EXPECT_EQ(base64_decode_atom("Q*UF", out), 0);
}

TEST(Base64, RoundTripAllLengths) {
    std::string data;
    for (int len = 0; len < 200; len++) {
        // The temporary strbuf_ptr lives to the end of the full expression, keeping the encoded
        // text valid while it is decoded.
        EXPECT_EQ(take(base64_decode_sb(ptrlen_from_strbuf(
                      strbuf_ptr(base64_encode_sb(P(data), 7)).get()))),
                  data);
        data.push_back(static_cast<char>(len * 37 + 11));
    }
}

TEST(Percent, EncodeDecode) {
    // The second argument names extra characters to escape; % is escaped although not listed.
    EXPECT_EQ(take(percent_encode_sb(PTRLEN_LITERAL("a b%"), " ")), "a%20b%25");
    EXPECT_EQ(take(percent_encode_sb(PTRLEN_LITERAL("\xC3\x01~"), nullptr)), "%C3%01~");
    // Malformed or cut-off escapes stay as they are.
    EXPECT_EQ(take(percent_decode_sb(PTRLEN_LITERAL("%4g%41%"))), "%4gA%");
    EXPECT_EQ(take(percent_decode_sb(PTRLEN_LITERAL("%c3%A9%2"))), "\xC3\xA9%2");
    std::string all;
    for (int i = 0; i < 256; i++)
        all.push_back(static_cast<char>(i));
    EXPECT_EQ(take(percent_decode_sb(ptrlen_from_strbuf(
                  strbuf_ptr(percent_encode_sb(P(all), "/:")).get()))),
              all);
}

TEST(TextParsers, BlocksizeAndCtrl) {
    EXPECT_EQ(parse_blocksize("1G"), 1073741824ul);
    // 100 * 1024; a space before the suffix is accepted.
    EXPECT_EQ(parse_blocksize("100 k"), 102400ul);
    EXPECT_EQ(parse_blocksize("5x"), 5ul);
    EXPECT_EQ(parse_blocksize("3M"), 3ul << 20);
    EXPECT_EQ(parse_blocksize("12"), 12ul);

    struct {
        const char *in;
        char out;
        int consumed; // -1: end pointer null; -2: left as the caller set it
    } cases[] = {
        {"^a", 1, 2},      {"^?", 127, 2},   {"^[", 27, 2},   {"^@", 0, 2},
        {"^~", '^', 2},    {"^<27>", 27, 5}, {"^<0x1b>", 27, 7}, {"^<033>", 27, 6},
        {"^<>", 0, -1},    {"^<12", 0, -1},  {"^", 0, -1},    {"x", 0, -1},
        {"^1", 0, -2},
    };
    for (auto &c : cases) {
        // A result of 0 may mean ^@ or a failure, so the pointer tells them apart, and the
        // sentinel shows when it was left alone.
        const char *sentinel = "sentinel";
        const char *next = sentinel;
        char r = ctrlparse(c.in, &next);
        EXPECT_EQ(r, c.out) << c.in;
        if (c.consumed == -1)
            EXPECT_EQ(next, nullptr) << c.in;
        else if (c.consumed == -2)
            EXPECT_EQ(next, sentinel) << c.in;
        else
            EXPECT_EQ(next, c.in + c.consumed) << c.in;
    }
}
