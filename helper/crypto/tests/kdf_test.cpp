// BLAKE2b, Argon2 and bcrypt_pbkdf against published vectors and against
// independent implementations: Python's hashlib, argon2-cffi, the argon2
// command-line tool and python3-bcrypt.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/blake2b.h"
#include "crypto/kdf.h"
#include "rsa_test_keys.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

// Compares the BLAKE2b, Argon2 and bcrypt_pbkdf code with fixed vectors, a Python oracle and the
// argon2 tool, with both sides held as hex strings. The helpers b2hex and argon2_hex each turn one
// whole computation into hex, and bytes_of and pl carry the inputs to them. The Argon2 long-hash
// test builds its expected value from b2hex, so an error in BLAKE2b would move both sides there
// and has to be caught by the BLAKE2b tests. Other tests pin parameter limits, the search for a
// pass count and what zero bcrypt rounds produce.
std::string b2hex(unsigned len, const std::vector<unsigned char> &data, size_t chunk = 0) {
    hash_ptr h(blake2b_new_general(len));
    // A chunk of 0 means one single write. It cannot go through the loop below, whose index would
    // then never advance.
    if (chunk == 0) {
        put_data(h.get(), data.data(), data.size());
    } else {
        // The last piece is cut to what is left: 1000 bytes in pieces of 7 make 142 full pieces
        // (994 bytes) and one of 6.
        for (size_t i = 0; i < data.size(); i += chunk)
            put_data(h.get(), data.data() + i, std::min(chunk, data.size() - i));
    }
    // 64 bytes is the largest BLAKE2b digest, so the buffer fits every len the tests use. Only the
    // first len bytes are written to the hex string.
    unsigned char out[64];
    ssh_hash_digest(h.get(), out);
    return tohex(out, len);
}

std::vector<unsigned char> bytes_of(const std::string &s) { return {s.begin(), s.end()}; }
// The ptrlen only points into the vector, so the vector must outlive each use of the result.
ptrlen pl(const std::vector<unsigned char> &v) { return make_ptrlen(v.data(), v.size()); }

// Runs one complete Argon2 computation. The sink starts empty, so the returned hex is the tag and
// nothing else, and its length also shows whether taglen was honoured. K (secret) and X
// (associated data) default to empty, for comparisons with tools that take neither.
std::string argon2_hex(Argon2Flavour f, uint32_t mem, uint32_t passes, uint32_t par,
                       uint32_t taglen, const std::vector<unsigned char> &P,
                       const std::vector<unsigned char> &S,
                       const std::vector<unsigned char> &K = {},
                       const std::vector<unsigned char> &X = {}) {
    strbuf_ptr out = strbuf_make();
    argon2(f, mem, passes, par, taglen, out.get(), pl(P), pl(S), pl(K), pl(X));
    return tohex(out->u, out->len);
}

TEST(Blake2b, Rfc7693AbcVector) {
    EXPECT_EQ(b2hex(64, bytes_of("abc")),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

// Each length is hashed once in a single write and once in pieces of 7. As 7 does not divide 128,
// a piece straddles the block edge: 18 pieces end at byte 126 and the next one covers 126 to 132.
TEST(Blake2b, AgreesWithHashlibAcrossLengthsAndDigestSizes) {
    // Lengths around the 128-byte block edge are where holding back the
    // last block matters.
    for (size_t len : {0, 1, 63, 127, 128, 129, 255, 256, 257, 1000}) {
        auto msg = pattern_message(len);
        for (unsigned dlen : {1, 20, 32, 48, 63, 64}) {
            // An empty message has no hex digits, so a quoted empty string keeps its place in the
            // argument list.
            auto want = run_python("kdf_oracle.py", "blake2b " + std::to_string(dlen) + " " +
                                                        (len ? tohex(msg) : "''"));
            ASSERT_EQ(want.size(), 1u);
            EXPECT_EQ(b2hex(dlen, msg), want[0]) << len << " " << dlen;
            EXPECT_EQ(b2hex(dlen, msg, 7), want[0]) << "in pieces " << len << " " << dlen;
        }
    }
}

// BLAKE2b mixes the digest length into its starting state, so a shorter digest is not a
// truncation. The first 64 hex digits of the long digest cover 32 bytes, the same span as the
// whole short one.
TEST(Blake2b, ShortDigestIsNotAPrefixOfTheLongOne) {
    auto msg = bytes_of("");
    EXPECT_NE(b2hex(64, msg).substr(0, 64), b2hex(32, msg));
}

TEST(Blake2b, DescriptorAndCopy) {
    EXPECT_STREQ(ssh_blake2b.text_name, "BLAKE2b-64");
    EXPECT_EQ(ssh_blake2b.hlen, 64u);
    EXPECT_EQ(ssh_blake2b.blocklen, 128u);
    auto msg = pattern_message(300);
    hash_ptr h = ssh_hash_make(&ssh_blake2b);
    // Stopping at 130 bytes leaves one full block of 128 and 2 bytes over, so the copy has to
    // carry both the chaining state and the partly filled buffer.
    put_data(h.get(), msg.data(), 130);
    hash_ptr c(ssh_hash_copy(h.get()));
    // The original and the copy each take the remaining 170 bytes on their own. If they shared
    // state, the second write would disturb the first and a digest would differ from the one for
    // all 300 bytes.
    put_data(h.get(), msg.data() + 130, 170);
    put_data(c.get(), msg.data() + 130, 170);
    unsigned char a[64], b[64];
    ssh_hash_digest(h.get(), a);
    ssh_hash_digest(c.get(), b);
    EXPECT_EQ(tohex(a, 64), b2hex(64, msg));
    EXPECT_EQ(tohex(b, 64), b2hex(64, msg));
    // After a digest the same object can be started again. With no data added it must give the
    // hash of the empty message, with nothing kept from the earlier 300 bytes.
    ssh_hash_reset(h.get());
    ssh_hash_digest(h.get(), a);
    EXPECT_EQ(tohex(a, 64), b2hex(64, {}));
}

// RFC 9106 section 5: 32 KiB, 3 passes, 4 lanes, 32-byte tag.
TEST(Argon2, Rfc9106Vectors) {
    // Each input is filled with its own byte value, so swapping two of them would change the tag.
    // The 32 KiB used below is the smallest memory allowed for 4 lanes, at 8 KiB a lane.
    std::vector<unsigned char> P(32, 1), S(16, 2), K(8, 3), X(12, 4);
    struct {
        Argon2Flavour f;
        const char *tag;
    } cases[] = {
        {Argon2d, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
        {Argon2i, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
        {Argon2id, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
    };
    for (auto &c : cases)
        EXPECT_EQ(argon2_hex(c.f, 32, 3, 4, 32, P, S, K, X), c.tag) << c.f;
}

// argon2-cffi with secret and associated data, over shapes that exercise
// the address-block refresh (segments longer than 128 blocks), several
// lanes, memory not a multiple of 4 x lanes, and tags longer than 64 bytes.
TEST(Argon2, AgreesWithArgon2Cffi) {
    // Blocks per segment are the memory divided by 4 x lanes, rounded down. 600 KiB with one lane
    // gives 150, past the 128 addresses one address block holds, while 37 KiB with 3 lanes gives 3
    // and uses just 36 blocks. Tags of 64 and 65 bytes sit on either side of the point where the
    // long hash starts to chain.
    struct {
        uint32_t mem, passes, par, taglen;
    } shapes[] = {
        {8, 1, 1, 4},    {16, 2, 2, 32},   {37, 2, 3, 64},  {600, 1, 1, 65},
        {1030, 2, 2, 80}, {100, 3, 4, 200}, {2048, 1, 1, 1024},
    };
    auto P = bytes_of("correct horse battery staple");
    auto S = pattern_message(16);
    auto K = pattern_message(5, 9);
    auto X = pattern_message(11, 3);
    for (auto &s : shapes)
        for (Argon2Flavour f : {Argon2d, Argon2i, Argon2id}) {
            // The flavour travels as its enum number, so the values of Argon2Flavour and the
            // numbers the oracle expects must stay the same.
            auto want = run_python(
                "kdf_oracle.py", "argon2 " + std::to_string(f) + " " + std::to_string(s.mem) +
                                     " " + std::to_string(s.passes) + " " +
                                     std::to_string(s.par) + " " + std::to_string(s.taglen) +
                                     " " + tohex(P) + " " + tohex(S) + " " + tohex(K) + " " +
                                     tohex(X));
            ASSERT_EQ(want.size(), 1u);
            EXPECT_EQ(argon2_hex(f, s.mem, s.passes, s.par, s.taglen, P, S, K, X), want[0])
                << f << " m=" << s.mem << " t=" << s.passes << " p=" << s.par;
        }
}

// The Debian argon2 tool (no secret or associated data).
TEST(Argon2, AgreesWithArgon2CommandLine) {
    struct {
        const char *flag;
        Argon2Flavour f;
        uint32_t kib, passes, par, taglen;
    } cases[] = {
        {"-d", Argon2d, 64, 2, 1, 32},
        {"-i", Argon2i, 256, 3, 2, 16},
        {"-id", Argon2id, 1024, 1, 4, 80},
        {"-id", Argon2id, 8192, 1, 1, 80},
    };
    for (auto &c : cases) {
        // printf %s adds no newline, which would otherwise become part of the password. The -k
        // option takes memory in KiB, the unit argon2_hex uses, and -r prints the bare tag.
        std::string cmd = std::string("printf %s hunter2 | argon2 saltsaltsalt ") + c.flag +
                          " -t " + std::to_string(c.passes) + " -k " + std::to_string(c.kib) +
                          " -p " + std::to_string(c.par) + " -l " + std::to_string(c.taglen) +
                          " -r";
        int status = 0;
        std::string out = run_command(cmd, &status);
        ASSERT_EQ(status, 0) << cmd;
        // The tool ends its output with a newline, which must go before the text can equal the
        // bare hex from argon2_hex.
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        EXPECT_EQ(argon2_hex(c.f, c.kib, c.passes, c.par, c.taglen, bytes_of("hunter2"),
                             bytes_of("saltsaltsalt")),
                  out)
            << cmd;
    }
}

// Several rows break more than one rule, and the message expected shows which check comes first.
// With everything zero but the tag length, parallelism is reported; with an oversized passphrase
// and salt as well, the passphrase is. Memory must reach 8 KiB a lane, so 15 fails and 16 passes
// for 2 lanes.
TEST(Argon2, ParameterChecksInOrder) {
    struct {
        uint32_t mem, passes, par, taglen;
        size_t plen, slen, klen, xlen;
        const char *want; // null: accepted
    } cases[] = {
        {0, 0, 0, 80, 0, 0, 0, 0, "parallelism level must be at least 1"},
        {15, 1, 2, 80, 0, 0, 0, 0, "memory requirement 15 must be at least 16 for parallelism level 2"},
        {16, 1, 2, 80, 0, 0, 0, 0, nullptr},
        {1u << 30, 1, 1u << 24, 80, 0, 0, 0, 0, "parallelism level 16777216 exceeds 2^24-1"},
        {8, 0, 1, 80, 0, 0, 0, 0, "number of passes must be at least 1"},
        {8, 1, 1, 3, 0, 0, 0, 0, "tag length 3 must be at least 4"},
        {8, 1, 1, 4, 0, 0, 0, 0, nullptr},
        {0, 0, 0, 0, size_t(1) << 32, size_t(1) << 32, 0, 0, "passphrase length 4294967296 exceeds 2^32-1"},
        {0, 0, 0, 0, 0, size_t(1) << 32, 0, 0, "salt length 4294967296 exceeds 2^32-1"},
        {8, 1, 1, 4, 0, 0, size_t(1) << 32, 0, "secret length 4294967296 exceeds 2^32-1"},
        {8, 1, 1, 4, 0, 0, 0, size_t(1) << 32, "associated data length 4294967296 exceeds 2^32-1"},
    };
    for (auto &c : cases) {
        // Only lengths are passed, so a 2^32-byte input can be tried without allocating one. The
        // message returned belongs to the caller, and sfree_ptr releases it.
        sfree_ptr<char> err(argon2_params_bad(c.mem, c.passes, c.par, c.taglen, c.plen, c.slen,
                                              c.klen, c.xlen));
        if (c.want)
            EXPECT_STREQ(err.get(), c.want);
        else
            EXPECT_EQ(err.get(), nullptr) << err.get();
    }
}

// Memory, passes and parallelism each have a cap, and memory times passes has another. Values that
// are acceptable alone can therefore be refused together, as the largest memory with the largest
// pass count is.
TEST(Argon2, FileLimits) {
    // The division rounds down, so this many passes at full memory stays within the work cap and
    // one more goes over it.
    const uint32_t most_passes_at_max_memory =
        uint32_t(ARGON2_FILE_MAX_WORK_KIB / ARGON2_FILE_MAX_MEMORY_KIB);
    struct {
        uint32_t mem, passes, par;
        bool ok;
    } cases[] = {
        {ARGON2_FILE_MAX_MEMORY_KIB, most_passes_at_max_memory, ARGON2_FILE_MAX_PARALLELISM, true},
        {ARGON2_FILE_MAX_MEMORY_KIB, most_passes_at_max_memory + 1, 1, false},
        {ARGON2_FILE_MAX_MEMORY_KIB, ARGON2_FILE_MAX_PASSES, 1, false},
        {uint32_t(ARGON2_FILE_MAX_WORK_KIB / ARGON2_FILE_MAX_PASSES), ARGON2_FILE_MAX_PASSES, 1, true},
        {8192, ARGON2_FILE_MAX_PASSES, 1, false},
        {ARGON2_FILE_MAX_MEMORY_KIB + 1, 1, 1, false},
        {0xffffffffu, 1, 1, false},
        {8192, ARGON2_FILE_MAX_PASSES + 1, 1, false},
        {8192, 0xffffffffu, 1, false},
        {1u << 20, 1, ARGON2_FILE_MAX_PARALLELISM + 1, false},
    };
    for (auto &c : cases) {
        sfree_ptr<char> err(argon2_params_too_costly(c.mem, c.passes, c.par));
        EXPECT_EQ(err == nullptr, c.ok) << c.mem << " " << c.passes << " " << c.par;
    }
}

TEST(Argon2, LongHashMatchesItsDefinition) {
    // H' for lengths up to 64 is one BLAKE2b of that length over the
    // little-endian length and the data; longer ones chain 32-byte pieces.
    auto data = pattern_message(50);
    for (unsigned len : {4u, 64u, 65u, 96u, 127u, 128u, 1024u}) {
        strbuf_ptr out(argon2_long_hash(len, pl(data)));
        ASSERT_EQ(out->len, len);
        // The length prefix is four bytes, of which the low two are enough here: 1024 becomes 00
        // 04 00 00.
        std::vector<unsigned char> in = {uint8_t(len), uint8_t(len >> 8), 0, 0};
        in.insert(in.end(), data.begin(), data.end());
        if (len <= 64) {
            EXPECT_EQ(tohex(out->u, len), b2hex(len, in));
            continue;
        }
        std::string want;
        auto v = unhex(b2hex(64, in));
        unsigned remaining = len;
        // Each step but the last gives out only the first half of a 64-byte hash. For 127 bytes
        // that is 32, then 32, then a final hash of 63.
        while (remaining > 64) {
            want += tohex(v.data(), 32);
            remaining -= 32;
            // The next link hashes all of the previous output, including the half not given out.
            // The last link asks for exactly the bytes still missing, since a longer digest cut
            // short would have different contents.
            v = unhex(b2hex(remaining > 64 ? 64 : remaining, v));
        }
        want += tohex(v);
        EXPECT_EQ(tohex(out->u, len), want) << len;
    }
}

TEST(Argon2, MemoryRoundsDownForBlocksButEntersH0AsGiven) {
    auto P = bytes_of("p"), S = bytes_of("saltsalt");
    // 33 and 32 KiB with 4 lanes use the same 32 blocks, yet differ in H0.
    EXPECT_NE(argon2_hex(Argon2id, 33, 1, 4, 32, P, S), argon2_hex(Argon2id, 32, 1, 4, 32, P, S));
}

TEST(Argon2, ChoosePassesWithZeroBudgetTakesOnePass) {
    auto P = bytes_of("pw"), S = bytes_of("saltsalt");
    strbuf_ptr out = strbuf_make();
    // Text already in the sink must survive, with one tag appended after it. Output left over from
    // a trial run would make the length differ from 36.
    put_datalit(out.get(), "kept");
    // A starting value that cannot be the right answer shows that the count is really written
    // back.
    uint32_t passes = 99;
    argon2_choose_passes(Argon2id, 64, 0, &passes, 1, 32, out.get(), pl(P), pl(S), {"", 0},
                         {"", 0});
    EXPECT_EQ(passes, 1u);
    ASSERT_EQ(out->len, 4u + 32u);
    EXPECT_EQ(std::string(out->s, 4), "kept");
    EXPECT_EQ(tohex(out->u + 4, 32), argon2_hex(Argon2id, 64, 1, 1, 32, P, S));
}

TEST(Argon2, ChoosePassesResultIsAFibonacciCountAndItsOutput) {
    auto P = bytes_of("pw"), S = bytes_of("saltsalt");
    strbuf_ptr out = strbuf_make();
    uint32_t passes = 0;
    // The count chosen is not fixed in advance. The test checks its form, then recomputes the tag
    // with that count to show that the output belongs to it.
    argon2_choose_passes(Argon2id, 64, 3, &passes, 1, 16, out.get(), pl(P), pl(S), {"", 0},
                         {"", 0});
    uint32_t a = 1, b = 1;
    // Stops at the first Fibonacci number not below passes. A count of 5 is reached exactly, while
    // 4 would stop at 5 and fail, and so would 0, as b starts at 1.
    while (b < passes) {
        uint32_t n = a + b;
        a = b;
        b = n;
    }
    EXPECT_EQ(b, passes);
    EXPECT_EQ(tohex(out->u, out->len), argon2_hex(Argon2id, 64, passes, 1, 16, P, S));
}

// bcrypt_pbkdf makes its output in 32-byte blocks and spreads their bytes across the result.
// Lengths of 33, 48 and 100 therefore test the spreading with a last block only partly used, and 1
// and 32 stay within one block.
TEST(Bcrypt, AgreesWithPythonBcrypt) {
    struct {
        const char *pass;
        size_t saltlen;
        int rounds;
        size_t outlen;
    } cases[] = {
        {"a", 16, 1, 32},         {"password", 16, 16, 48}, {"pw", 1, 2, 1},
        {"long passphrase here", 32, 4, 33}, {"x", 16, 3, 64}, {"x", 8, 2, 100},
    };
    for (auto &c : cases) {
        auto salt = pattern_message(c.saltlen, 5);
        auto P = bytes_of(c.pass);
        auto want = run_python("kdf_oracle.py", "bcrypt " + tohex(P) + " " +
                                                    tohex(salt) + " " + std::to_string(c.rounds) +
                                                    " " + std::to_string(c.outlen));
        ASSERT_EQ(want.size(), 1u);
        std::vector<unsigned char> out(c.outlen);
        openssh_bcrypt(pl(P), pl(salt), c.rounds, out.data(), out.size());
        EXPECT_EQ(tohex(out), want[0]) << c.pass << " " << c.rounds << " " << c.outlen;
    }
}

TEST(Bcrypt, ZeroRoundsGiveZerosAndReadersRefuseThem) {
    auto salt = pattern_message(16);
    // The 0xAA filling proves that the zeros are written by the call and were not there before.
    std::vector<unsigned char> out(48, 0xAA);
    openssh_bcrypt(PTRLEN_LITERAL("pw"), pl(salt), 0, out.data(), out.size());
    EXPECT_EQ(out, std::vector<unsigned char>(48, 0));
    // With zero rounds the output does not depend on the passphrase, so a stored count has to pass
    // openssh_bcrypt_rounds_bad before it is used. The accepted range runs from 1 to 65536
    // inclusive. The count is a long long, so 2^31 reaches the check as a positive number.
    struct {
        long long rounds;
        bool ok;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {16, true}, {65536, true}, {65537, false},
                 {1LL << 31, false}};
    for (auto &c : cases)
        EXPECT_EQ(openssh_bcrypt_rounds_bad(c.rounds) == nullptr, c.ok) << c.rounds;
}

} // namespace
