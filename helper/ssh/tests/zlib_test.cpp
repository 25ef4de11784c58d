// The compressor and decompressor against each other, against an
// independent token reader, and against hand-made streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ssh/compression.h"
#include "ssh/zlib.h"
#include "zlib_test_support.h"

using namespace zlib_test;

namespace {

// Checks the zlib code in three ways. Payload packets run through one compressor, and the output
// is either fed to a decompressor or parsed by read_tokens and expanded by tokens_to_bytes, which
// does not rely on our inflater. Hand-built bit streams then probe what the decompressor accepts
// and refuses, and the last tests pin down its output cap. Compressor and decompressor both carry
// history from call to call, so the pieces of a stream must go through one object in their
// original order.
struct CompPtr {
    ssh_compressor *c = zlib_compress_init();
    ~CompPtr() { zlib_compress_cleanup(c); }
};
struct DecompPtr {
    ssh_decompressor *d;
    // The limit applies to the output of a single call, not to the whole stream.
    explicit DecompPtr(size_t max = ZLIB_SSH2_MAX_OUTPUT) : d(zlib_decompress_init(max)) {}
    ~DecompPtr() { zlib_decompress_cleanup(d); }
};

// Expands literals and matches and skips end-of-block tokens. A match is copied one byte at a time
// from the growing string, so it may overlap itself: after "ab", distance 2 and length 5 append
// "ababa". The distance must lie between 1 and the bytes produced so far.
std::string tokens_to_bytes(const std::vector<Token> &tokens) {
    std::string s;
    for (const Token &t : tokens) {
        if (t.literal >= 0)
            s.push_back(char(t.literal));
        else if (!t.end_of_block)
            for (unsigned i = 0; i < t.len; i++)
                s.push_back(s[s.size() - t.dist]);
    }
    return s;
}

// Compresses the packets as one stream; returns the per-packet outputs.
Chunks compress_stream(const Chunks &packets, size_t minlen = 0) {
    // A single compressor serves all packets, so later ones can refer back to earlier data and
    // only the first output starts with the zlib header.
    CompPtr c;
    Chunks out;
    for (const std::string &p : packets)
        out.push_back(compress_one(c.c, p, minlen));
    return out;
}

std::string concat(const Chunks &chunks) {
    std::string s;
    for (const std::string &c : chunks)
        s += c;
    return s;
}

} // namespace

TEST(CompressionCatalogue, Rows) {
    ASSERT_EQ(ssh_compression_methods_count, 2u);
    EXPECT_STREQ(ssh_zlib.name, "zlib");
    EXPECT_STREQ(ssh_zlib.delayed_name, "zlib@openssh.com");
    EXPECT_STREQ(ssh_zlib.text_name, "zlib (RFC1950)");
    EXPECT_STREQ(ssh_comp_none.name, "none");
    EXPECT_EQ(ssh_comp_none.delayed_name, nullptr);
    EXPECT_EQ(ssh_comp_none.text_name, nullptr);

    // "none" yields no state and no output; zlib goes through the table.
    EXPECT_EQ(ssh_compressor_new(&ssh_comp_none), nullptr);
    EXPECT_EQ(ssh_decompressor_new(&ssh_comp_none), nullptr);
    // Starts non-null, so the null check after the call proves that the "none" method cleared it.
    strbuf_ptr out(strbuf_new());
    EXPECT_TRUE(ssh_comp_none.decompress(nullptr, PTRLEN_LITERAL("x"), &out));
    EXPECT_EQ(out, nullptr);

    ssh_compressor_ptr c = ssh_compressor_new(&ssh_zlib);
    ssh_decompressor_ptr d = ssh_decompressor_new(&ssh_zlib);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    strbuf_ptr z = ssh_compressor_compress(c.get(), PTRLEN_LITERAL("hello"), 0);
    ASSERT_TRUE(ssh_decompressor_decompress(d.get(), ptrlen_from_strbuf(z.get()), &out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out->s, out->len), "hello");
}

TEST(ZlibCompress, StreamIsOneHeaderThenFlushedBlocks) {
    Chunks packets = packet_stream(1, 60, 3000);
    Chunks out = compress_stream(packets);
    std::string all = concat(out);
    ASSERT_GE(all.size(), 2u);
    // 0x78 names deflate with a 32 KiB window. The two bytes read as one big-endian number must
    // divide by 31, and 0x789C is 30876, or 31 times 996.
    EXPECT_EQ((unsigned char)all[0], 0x78);
    EXPECT_EQ((unsigned char)all[1], 0x9C);

    // Read independently: no second header, every match within deflate's
    // limits, and each packet ends in an empty fixed block (the partial
    // flush) after its own block; text is worth codes of its own.
    std::vector<Token> tokens;
    // Holds one character per block, of which 'd' for dynamic and 'f' for fixed are checked below.
    std::string kinds;
    ASSERT_TRUE(read_tokens(all.substr(2), &tokens, &kinds));
    EXPECT_EQ(tokens_to_bytes(tokens), concat(packets));
    for (const Token &t : tokens) {
        if (!t.end_of_block && t.literal < 0) {
            EXPECT_GE(t.len, 3u);
            EXPECT_LE(t.len, 258u);
            EXPECT_GE(t.dist, 1u);
            EXPECT_LE(t.dist, 32768u);
        }
    }
    EXPECT_NE(kinds.find('d'), std::string::npos) << kinds;
    // The last packet's empty block may still sit in the bits held over
    // for the next packet.
    size_t eobs = size_t(std::count_if(tokens.begin(), tokens.end(),
                                       [](const Token &t) { return t.end_of_block; }));
    size_t nonempty = size_t(std::count_if(packets.begin(), packets.end(),
                                           [](const std::string &p) { return !p.empty(); }));
    // Each non-empty packet closes a block of its own and every packet adds a flush block; the one
    // subtracted is the last flush, which may be incomplete. With 60 packets, 50 of them
    // non-empty, at least 50 + 60 - 1 = 109 end marks are needed.
    EXPECT_GE(eobs, nonempty + packets.size() - 1);
    // Only the final block may lack its end mark, so the block count can exceed the end marks by
    // one at most.
    EXPECT_GE(eobs + 1, kinds.size());
    EXPECT_GE(size_t(std::count(kinds.begin(), kinds.end(), 'f')), packets.size() - 1);

    // Each packet's bytes alone complete everything before them.
    std::string prefix;
    // Parses the stream again from the start after each packet. A receiver holding just the bytes
    // sent so far must be able to recover every packet up to that point, or an interactive session
    // would stall waiting for the next one.
    for (size_t i = 0; i < out.size(); i++) {
        prefix += out[i];
        std::vector<Token> upto;
        ASSERT_TRUE(read_tokens(prefix.substr(2), &upto));
        std::string want;
        for (size_t k = 0; k <= i; k++)
            want += packets[k];
        ASSERT_EQ(tokens_to_bytes(upto), want) << "packet " << i;
    }
}

TEST(ZlibCompress, EmptyPayloadStillFlushes) {
    CompPtr c;
    // Header, then the empty fixed block of the flush: 3+7 bits, the whole
    // byte 0x02, 2 bits held over.
    std::string first = compress_one(c.c, "");
    EXPECT_EQ(first, std::string("\x78\x9c\x02", 3));
    // Later empty payloads still flush: 10 more bits each.
    std::string second = compress_one(c.c, "");
    // The two bits held over plus ten new ones make twelve: one whole byte goes out and four bits
    // wait for the next call.
    EXPECT_EQ(second.size(), 1u);
    std::string third = compress_one(c.c, "abc");
    std::vector<Token> tokens;
    // The three outputs parse only when joined, because each call's leftover bits begin the next
    // call's first byte.
    ASSERT_TRUE(read_tokens((first + second + third).substr(2), &tokens));
    EXPECT_EQ(tokens_to_bytes(tokens), "abc");
}

TEST(ZlibCompress, LongRunIsOneLiteralAndDistanceOneMatches) {
    // After the first literal, these sizes leave tails of 225, 1, 2, 3 and 2 bytes beyond the full
    // 258-byte matches. They cover both sides of the three-byte minimum match length.
    for (size_t n : {1000u, 259u + 1u, 261u, 262u, 3u + 258u * 4u}) {
        SCOPED_TRACE(n);
        CompPtr c;
        std::string in(n, 'x');
        std::string out = compress_one(c.c, in);
        std::vector<Token> tokens;
        ASSERT_TRUE(read_tokens(out.substr(2), &tokens));
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens[0].literal, 'x');
        // Starts at 1 for the opening literal, which is checked above and which the loop skips.
        size_t total = 1, literals = 0;
        for (size_t i = 1; i < tokens.size(); i++) {
            const Token &t = tokens[i];
            if (t.end_of_block)
                continue;
            if (t.literal >= 0) {
                literals++;
                total++;
                continue;
            }
            EXPECT_EQ(t.dist, 1u);
            EXPECT_GE(t.len, 3u);
            EXPECT_LE(t.len, 258u);
            total += t.len;
        }
        // Only a tail too short for a match goes as literals.
        size_t tail = (n - 1) % 258;
        EXPECT_EQ(literals, tail < 3 ? tail : 0u);
        EXPECT_EQ(total, n);
    }
}

TEST(ZlibCompress, MinimumLengthPadsWithEmptyBlocks) {
    CompPtr c;
    DecompPtr d;
    Chunks packets = packet_stream(7, 40, 200);
    for (size_t i = 0; i < packets.size(); i++) {
        // Steps through varied minimums below 300, starting with 0, 37 and 74 and wrapping from
        // 296 to 33, so some packets need padding and others do not. Both ends keep their state
        // throughout, so padding that upset the stream would break later packets as well.
        size_t minlen = (i * 37) % 300;
        std::string z = compress_one(c.c, packets[i], minlen);
        EXPECT_GE(z.size(), minlen);
        std::string back;
        ASSERT_TRUE(decompress_one(d.d, z, &back));
        EXPECT_EQ(back, packets[i]);
    }
}

TEST(ZlibRoundTrip, PacketByPacketAndByteByByte) {
    Chunks packets = packet_stream(2, 80, 20000);
    // References across the whole 32 KiB window and across packets.
    std::string far = random_payload(9, 40000);
    packets.push_back(far);
    // The 40000 random bytes have just been sent, so this slice from offset 7232 repeats data
    // exactly 32768 bytes back, the greatest distance deflate allows.
    packets.push_back(far.substr(40000 - 32768, 5000));
    // The copy inside the 40000-byte packet is now 37767 bytes back and out of reach, but the
    // packet just before holds the same bytes at distance 4999.
    packets.push_back(far.substr(40000 - 32768 + 1, 300));
    Chunks z = compress_stream(packets);

    DecompPtr d;
    for (size_t i = 0; i < packets.size(); i++) {
        std::string back;
        ASSERT_TRUE(decompress_one(d.d, z[i], &back)) << "packet " << i;
        ASSERT_EQ(back, packets[i]) << "packet " << i;
    }

    // The inflater may stop anywhere and resume with the next call.
    DecompPtr d1;
    std::string all = concat(z), back;
    for (char ch : all) {
        std::string piece;
        // Many calls complete no symbol, so success with an empty piece is normal here.
        ASSERT_TRUE(decompress_one(d1.d, std::string(1, ch), &piece));
        back += piece;
    }
    EXPECT_EQ(back, concat(packets));
}

// Hand-made streams, each checked for acceptance and output.
namespace {

std::string zhdr() { return std::string("\x78\x9c", 2); }

// Writes the final flag, block type 0, padding to a byte boundary, the length and its complement,
// then the raw data. The length field has 16 bits, so data must stay below 65536 bytes. For one
// byte the complement is 0xFFFE; bad_nlen flips its lowest bit to give 0xFFFF.
std::string stored(const std::string &data, bool final, bool bad_nlen = false) {
    BitWriter w;
    w.bits(final, 1);
    w.bits(0, 2);
    w.align();
    unsigned n = unsigned(data.size());
    w.bits(n, 16);
    w.bits((~n ^ (bad_nlen ? 1 : 0)) & 0xFFFF, 16);
    return w.take() + data;
}

// Wraps the body in a non-final block with the fixed codes and adds the end-of-block symbol 256.
// The plain function pointer means that only lambdas without captures can be passed.
std::string fixed(void (*body)(BitWriter &)) {
    BitWriter w;
    w.bits(0, 1);
    w.bits(1, 2);
    body(w);
    w.fixed_symbol(256);
    return w.take();
}

// A dynamic block whose literal code has only 'a' (00) and end of block (01),
// leaving patterns 10 and 11 unused; the body writes two-bit codes.
std::string dynamic_ab(uint32_t hlit, uint32_t hdist, void (*body)(BitWriter &)) {
    BitWriter w;
    w.bits(0, 1);
    w.bits(2, 2);
    // The header stores counts less their minimum: 257 literal/length codes and 1 distance code.
    // Passing 30 therefore asks for 287 or 31 codes, over deflate's limits of 286 and 30.
    w.bits(hlit, 5);
    w.bits(hdist, 5);
    w.bits(12, 4); // 16 code-length code lengths
    // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2: 0 -> 1 bit, 2 and 18 -> 2 bits.
    const int lenlens[16] = {0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    // Lengths 1, 2 and 2 use up the code space exactly (1/2 + 1/4 + 1/4), so the code-length code
    // is complete.
    for (int l : lenlens)
        w.bits(uint32_t(l), 3);
    // Codes: 0 = "0", 2 = "10", 18 = "11".
    auto zeros = [&](unsigned n) {
        // Symbol 18 repeats zero 11 to 138 times, with the count less 11 in seven extra bits. A
        // run of 158 becomes 138 plus 20; a remainder below 11 is written as single zeros.
        while (n >= 11) {
            unsigned k = n > 138 ? 138 : n;
            w.code(3, 2);
            w.bits(k - 11, 7);
            n -= k;
        }
        while (n-- > 0)
            w.code(0, 1);
    };
    // Puts the next length at symbol 97, which is 'a'. The 158 zeros after it lead up to symbol
    // 256, the end of block.
    zeros(97);
    w.code(2, 2); // 'a': length 2
    zeros(256 - 98);
    w.code(2, 2); // end of block: length 2
    zeros(hlit + hdist + 1); // the rest of the literal codes and the distance codes
    // The body must write its own end code, 01, if the block is to finish. All distance lengths
    // are zero, so it cannot contain a match.
    body(w);
    return w.take();
}

struct InflateCase {
    const char *name;
    std::string stream;
    // When this is false, output is not compared and the empty string merely fills the field.
    bool ok;
    std::string output;
};

std::vector<InflateCase> inflate_cases() {
    std::vector<InflateCase> v;
    v.push_back({"empty stored block then data", zhdr() + stored("", false) + stored("hi", false),
                 true, "hi"});
    // The inflater must carry on after a block marked final, treating what follows as the next
    // block of the same stream.
    v.push_back({"final flag does not end the stream",
                 zhdr() + stored("abc", true) + stored("def", false), true, "abcdef"});
    // A window field of 0 means 256 bytes. The check still holds, since 0x081D is 2077, or 31
    // times 67.
    v.push_back({"smaller window accepted", std::string("\x08\x1d", 2) + stored("w", false),
                 true, "w"});
    // 0x78BB divides by 31, so the header check passes and the dictionary flag, bit 5 of the
    // second byte, is the reason for refusal.
    v.push_back({"preset dictionary refused", std::string("\x78\xbb", 2) + stored("", false),
                 false, ""});
    v.push_back({"check bits wrong", std::string("\x78\x9d", 2), false, ""});
    // 0x7709 also passes the division by 31, leaving method 7 instead of 8 as the fault. The next
    // case does the same for a window field of 8, one above the 32 KiB limit.
    v.push_back({"method not deflate", std::string("\x77\x09", 2), false, ""});
    v.push_back({"window too large", std::string("\x88\x1c", 2), false, ""});
    v.push_back({"stored complement wrong", zhdr() + stored("x", false, true), false, ""});
    {
        BitWriter w;
        w.bits(0, 1);
        w.bits(3, 2);
        v.push_back({"block type 3", zhdr() + w.take(), false, ""});
    }
    // Literal 200 has a nine-bit fixed code while 'a' has eight, so both lengths are read. The
    // match of length 5 at distance 2 overlaps its own output and brings the total to seven bytes.
    // The expected string is split so that no 'a' is taken as part of a hex escape.
    v.push_back({"fixed literals and a match",
                 zhdr() + fixed([](BitWriter &w) {
                     w.fixed_literal('a');
                     w.fixed_literal(200);
                     w.fixed_match(5, 2);
                 }),
                 true, "a\xc8" "a\xc8" "a\xc8" "a"});
    // The fixed code assigns bit patterns to 286 and 287, but they stand for no length, so
    // decoding the symbol succeeds and its use must fail.
    v.push_back({"length symbol 286",
                 zhdr() + fixed([](BitWriter &w) {
                     w.fixed_literal('a');
                     w.fixed_symbol(286);
                 }),
                 false, ""});
    v.push_back({"length symbol 287",
                 zhdr() + fixed([](BitWriter &w) {
                     w.fixed_literal('a');
                     w.fixed_symbol(287);
                 }),
                 false, ""});
    v.push_back({"distance symbol 30",
                 zhdr() + fixed([](BitWriter &w) {
                     w.fixed_literal('a');
                     // Symbol 257 means length 3 with no extra bits, so the five-bit distance code
                     // follows directly. Codes 30 and 31 can be written but stand for no distance.
                     w.fixed_symbol(257);
                     w.code(30, 5);
                 }),
                 false, ""});
    v.push_back({"distance symbol 31",
                 zhdr() + fixed([](BitWriter &w) {
                     w.fixed_literal('a');
                     w.fixed_symbol(257);
                     w.code(31, 5);
                 }),
                 false, ""});
    v.push_back({"distance before the stream start",
                 zhdr() + fixed([](BitWriter &w) {
                     w.fixed_literal('a');
                     // Just one byte has been produced, so a distance of 2 points before the start
                     // of the output.
                     w.fixed_match(3, 2);
                 }),
                 false, ""});
    v.push_back({"dynamic block",
                 zhdr() + dynamic_ab(0, 0,
                                     [](BitWriter &w) {
                                         w.code(0, 2);
                                         w.code(0, 2);
                                         w.code(1, 2);
                                     }) +
                     stored("!", false),
                 true, "aa!"});
    v.push_back({"dynamic code pattern no code reaches",
                 zhdr() + dynamic_ab(0, 0,
                                     [](BitWriter &w) {
                                         w.code(0, 2);
                                         // Pattern 11 is unassigned in this incomplete code, so
                                         // the decoder must report an error and not wait for more
                                         // bits.
                                         w.code(3, 2);
                                     }),
                 false, ""});
    v.push_back({"too many literal/length codes",
                 zhdr() + dynamic_ab(30, 0, [](BitWriter &) {}), false, ""});
    v.push_back({"too many distance codes",
                 zhdr() + dynamic_ab(0, 30, [](BitWriter &) {}), false, ""});
    {
        BitWriter w;
        w.bits(0, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        // Zero here means four code-length codes, the smallest number the header can state. Four
        // one-bit codes would need twice the available code space.
        w.bits(0, 4);
        for (int i = 0; i < 4; i++)
            w.bits(1, 3); // four one-bit codes cannot exist
        v.push_back({"over-subscribed code-length code", zhdr() + w.take(), false, ""});
    }
    return v;
}

} // namespace

TEST(ZlibDecompress, HandMadeStreams) {
    for (const InflateCase &tc : inflate_cases()) {
        SCOPED_TRACE(tc.name);
        for (bool bytewise : {false, true}) {
            DecompPtr d;
            std::string got;
            bool ok = true;
            if (bytewise) {
                // Stops at the first refusal. A good stream must succeed on every single byte, and
                // a bad one must fail somewhere before its end, so both feeding styles have to
                // reach the same verdict.
                for (size_t i = 0; i < tc.stream.size() && ok; i++) {
                    std::string piece;
                    ok = decompress_one(d.d, tc.stream.substr(i, 1), &piece);
                    got += piece;
                }
            } else {
                ok = decompress_one(d.d, tc.stream, &got);
            }
            EXPECT_EQ(ok, tc.ok) << (bytewise ? "byte by byte" : "whole");
            if (tc.ok) {
                EXPECT_EQ(got, tc.output);
            }
        }
    }
}

TEST(ZlibDecompress, FailureLeavesNoOutput) {
    DecompPtr d;
    // Begins as a real buffer, so finding null afterwards shows that the failed call cleared it.
    strbuf_ptr out(strbuf_new());
    EXPECT_FALSE(zlib_decompress_block(d.d, PTRLEN_LITERAL("\x78\x9d"), &out));
    EXPECT_EQ(out, nullptr);
}

TEST(ZlibDecompress, OutputPerPacketIsCapped) {
    struct Case {
        // The cap is inclusive: output equal to it passes and one byte more is refused.
        size_t cap, len;
        bool ok;
    } cases[] = {
        {ZLIB_SSH2_MAX_OUTPUT, ZLIB_SSH2_MAX_OUTPUT, true},
        {ZLIB_SSH2_MAX_OUTPUT, ZLIB_SSH2_MAX_OUTPUT + 1, false},
        {ZLIB_SSH1_MAX_OUTPUT, 262144, true},
        {ZLIB_SSH1_MAX_OUTPUT, 262145, false},
        {1000, 1000, true},
        {1000, 1001, false},
    };
    for (const Case &tc : cases) {
        for (bool runs : {true, false}) {
            SCOPED_TRACE(testing::Message() << tc.cap << " " << tc.len << (runs ? " runs" : " random"));
            // Runs exercise back-references, random data the literals.
            std::string in = runs ? std::string(tc.len, 'z') : random_payload(3, tc.len);
            CompPtr c;
            DecompPtr d(tc.cap);
            std::string z = compress_one(c.c, in), back;
            EXPECT_EQ(decompress_one(d.d, z, &back), tc.ok);
            if (tc.ok) {
                EXPECT_EQ(back, in);
            }
        }
    }

    // The cap is per packet, not per stream.
    CompPtr c;
    // Five packets of 900 bytes add up to 4500, well over the cap of 1000, yet each fits by itself
    // and must pass.
    DecompPtr d(1000);
    for (int i = 0; i < 5; i++) {
        std::string back, in = text_payload(uint32_t(i), 900);
        ASSERT_TRUE(decompress_one(d.d, compress_one(c.c, in), &back));
        EXPECT_EQ(back, in);
    }

    // Stored blocks are counted too.
    DecompPtr ds(1000);
    std::string back;
    // Each block's 600 bytes would fit, but both arrive in one call and make 1200, over the cap of
    // 1000.
    EXPECT_FALSE(decompress_one(ds.d, zhdr() + stored(std::string(600, 's'), false) +
                                          stored(std::string(600, 't'), false),
                                &back));
}
