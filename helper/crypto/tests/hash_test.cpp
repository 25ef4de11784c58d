// The hash catalogue: every generic property on every row, checked against
// published vectors and against Python's hashlib.
#include <cstring>
#include <random>
#include <vector>
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/selector.h"
#include "crypto/sha512.h"
#include "vectors.h"

namespace {

// The sizes and names are written out here and not taken from the descriptor, so that
// DescriptorFields has something independent to compare with.
struct HashRow {
    const hash_desc *alg;
    const char *vector_name; // the alg field in hash_vectors.txt
    const char *oracle;      // name for oracle.py
    size_t hlen, blocklen;
    const char *text_name;
};

const HashRow rows[] = {
    {&ssh_sha1_sw, "SHA-1", "sha1", 20, 64, "SHA-1 (unaccelerated)"},
    {&ssh_sha1_ni, "SHA-1", "sha1", 20, 64, "SHA-1 (SHA-NI accelerated)"},
    {&ssh_sha256_sw, "SHA-256", "sha256", 32, 64, "SHA-256 (unaccelerated)"},
    {&ssh_sha256_ni, "SHA-256", "sha256", 32, 64, "SHA-256 (SHA-NI accelerated)"},
    {&ssh_sha384_sw, "SHA-384", "sha384", 48, 128, "SHA-384 (unaccelerated)"},
    {&ssh_sha512_sw, "SHA-512", "sha512", 64, 128, "SHA-512 (unaccelerated)"},
    {&ssh_sha384_vec, "SHA-384", "sha384", 48, 128, "SHA-384 (vector accelerated)"},
    {&ssh_sha512_vec, "SHA-512", "sha512", 64, 128, "SHA-512 (vector accelerated)"},
    {&ssh_md5, "MD5", "md5", 16, 64, "MD5"},
    {&ssh_sha3_224, "SHA3-224", "sha3_224", 28, 144, "SHA3-224"},
    {&ssh_sha3_256, "SHA3-256", "sha3_256", 32, 136, "SHA3-256"},
    {&ssh_sha3_384, "SHA3-384", "sha3_384", 48, 104, "SHA3-384"},
    {&ssh_sha3_512, "SHA3-512", "sha3_512", 64, 72, "SHA3-512"},
    {&ssh_shake256_32bytes, "SHAKE256-32", "shake256-32", 32, 0, "SHAKE256"},
    {&ssh_shake256_114bytes, "SHAKE256-114", "shake256-114", 114, 0, "SHAKE256"},
};

// Tries the constructor itself, which returns null when the processor lacks the instructions, so
// the rows need no separate feature check.
bool runnable(const hash_desc *alg) {
    hashobj *h = alg->new_(alg);
    if (!h)
        return false;
    ssh_hash_free(h);
    return true;
}

class HashCatalogue : public ::testing::TestWithParam<HashRow> {
  protected:
    void SetUp() override {
        if (!runnable(GetParam().alg))
            GTEST_SKIP() << GetParam().text_name << " cannot run on this processor";
    }
    // The rate (for the sponges) or block length: where padding turns over.
    size_t block() const {
        // The SHAKE256 rows declare a block length of 0, which would leave the boundary tests
        // without a boundary. 136 is the rate of SHAKE256: 200 bytes of state less a capacity of
        // 64.
        const HashRow &r = GetParam();
        return r.blocklen ? r.blocklen : 136;
    }
};

TEST_P(HashCatalogue, DescriptorFields) {
    const HashRow &r = GetParam();
    EXPECT_EQ(r.alg->hlen, r.hlen);
    // The other tests write digests into arrays of MAX_HASH_LEN bytes, so a longer one would
    // overrun them.
    EXPECT_LE(r.alg->hlen, MAX_HASH_LEN);
    EXPECT_EQ(r.alg->blocklen, r.blocklen);
    EXPECT_STREQ(r.alg->text_name, r.text_name);
    hash_ptr h = ssh_hash_make(r.alg);
    // Holds because the rows are concrete implementations; an object made from a selector reports
    // the implementation chosen instead.
    EXPECT_EQ(ssh_hash_alg(h.get()), r.alg);
}

TEST_P(HashCatalogue, PublishedVectorsWholeAndBytewise) {
    const HashRow &r = GetParam();
    int seen = 0;
    for (const VectorRecord &v : read_vectors("hash_vectors.txt")) {
        if (v.get("alg") != r.vector_name)
            continue;
        std::vector<unsigned char> msg = v.message();
        const std::string &want = v.get("digest");
        EXPECT_EQ(digest_hex(r.alg, msg), want) << "vector at line " << v.line;
        if (msg.size() <= 4096) { // the million-byte messages take long byte by byte under ASan
            EXPECT_EQ(digest_hex(r.alg, msg, true), want) << "bytewise, vector at line " << v.line;
        }
        v.check_all_used();
        seen++;
    }
    // Guards against a misspelt vector_name, which would match no record and let the loop pass
    // without checking anything.
    EXPECT_GE(seen, 2);
}

TEST_P(HashCatalogue, MatchesHashlibAroundBlockBoundaries) {
    const HashRow &r = GetParam();
    std::vector<size_t> lengths;
    const size_t b = block();
    // Takes up to nine bytes either side of 0, 1, 2 and 3 blocks. With 64-byte blocks that gives 0
    // to 9, 55 to 73, 119 to 137 and 183 to 201. SHA-256 padding still fits one block at 55 bytes
    // and needs a second at 56. The sum is tested as a signed long, since below zero it would wrap
    // to a huge size_t.
    for (size_t k = 0; k <= 3; k++)
        for (int d = -9; d <= 9; d++)
            if (long(k * b) + d >= 0)
                lengths.push_back(k * b + d);
    lengths.push_back(1000);
    lengths.push_back(16384 + 7);
    std::string args = std::string("hash ") + r.oracle;
    for (size_t n : lengths)
        args += " " + std::to_string(n);
    // One run of the script answers for all the lengths, in order, which avoids starting Python
    // for each. Only lengths are passed, so pattern_message and the script must build the same
    // bytes from a length.
    std::vector<std::string> want = run_python("oracle.py", args);
    // Fatal, because the loop below indexes want by position in lengths.
    ASSERT_EQ(want.size(), lengths.size());
    for (size_t i = 0; i < lengths.size(); i++) {
        auto msg = pattern_message(lengths[i]);
        EXPECT_EQ(digest_hex(r.alg, msg), want[i]) << "length " << lengths[i];
        EXPECT_EQ(digest_hex(r.alg, msg, true), want[i]) << "bytewise, length " << lengths[i];
    }
}

TEST_P(HashCatalogue, UnevenPiecesMatchWhole) {
    const HashRow &r = GetParam();
    auto msg = pattern_message(3 * block() + 77);
    std::string whole = digest_hex(r.alg, msg);
    // One byte less or more than a block makes the fill of the internal buffer drift with every
    // write. 200 is larger than any block in the table, so a single write can finish a partial
    // block and go on into the next.
    for (size_t piece : {size_t(1), size_t(3), block() - 1, block(), block() + 1, size_t(200)}) {
        hash_ptr h = ssh_hash_make(r.alg);
        for (size_t off = 0; off < msg.size(); off += piece)
            put_data(h.get(), msg.data() + off, std::min(piece, msg.size() - off));
        unsigned char out[MAX_HASH_LEN];
        ssh_hash_digest(h.get(), out);
        EXPECT_EQ(tohex(out, r.hlen), whole) << "pieces of " << piece;
    }
}

TEST_P(HashCatalogue, CopyTakesPrefixDigestAndSourceContinues) {
    const HashRow &r = GetParam();
    auto msg = pattern_message(2 * block() + 5);
    // Three bytes into the second block, so the state to be copied includes a partly filled buffer
    // as well as a processed block. With 64-byte blocks the cut is at 67 of 133 bytes.
    size_t cut = block() + 3;
    std::vector<unsigned char> prefix(msg.begin(), msg.begin() + long(cut));

    hash_ptr h = ssh_hash_make(r.alg);
    put_data(h.get(), msg.data(), cut);
    unsigned char out[MAX_HASH_LEN];
    // Must leave h as it was, since the rest of the message is added to it below.
    ssh_hash_digest_nondestructive(h.get(), out);
    EXPECT_EQ(tohex(out, r.hlen), digest_hex(r.alg, prefix));

    // A copy made mid-input and given the same remainder agrees with its source.
    hash_ptr c(ssh_hash_copy(h.get()));
    // Source and copy are fed separately and both finished, so a buffer shared between them would
    // spoil at least one digest.
    put_data(h.get(), msg.data() + cut, msg.size() - cut);
    put_data(c.get(), msg.data() + cut, msg.size() - cut);
    unsigned char out2[MAX_HASH_LEN];
    ssh_hash_digest(h.get(), out);
    ssh_hash_digest(c.get(), out2);
    EXPECT_EQ(tohex(out, r.hlen), digest_hex(r.alg, msg));
    EXPECT_EQ(tohex(out2, r.hlen), digest_hex(r.alg, msg));
}

TEST_P(HashCatalogue, ResetDiscardsEverything) {
    const HashRow &r = GetParam();
    hash_ptr h = ssh_hash_make(r.alg);
    // More than a block, so that both the chaining state and the buffered bytes hold something for
    // the reset to clear.
    auto junk = pattern_message(block() + 11);
    put_data(h.get(), junk.data(), junk.size());
    unsigned char out[MAX_HASH_LEN];
    ssh_hash_digest(h.get(), out);
    // The object is already finished at this point; the reset has to make it usable again as well
    // as empty.
    ssh_hash_reset(h.get());
    put_datalit(h.get(), "abc");
    ssh_hash_digest(h.get(), out);
    EXPECT_EQ(tohex(out, r.hlen), digest_hex(r.alg, {'a', 'b', 'c'}));
}

TEST_P(HashCatalogue, HashSimpleMatchesObject) {
    const HashRow &r = GetParam();
    auto msg = pattern_message(block() + 1);
    unsigned char out[MAX_HASH_LEN];
    hash_simple(r.alg, make_ptrlen(msg.data(), msg.size()), out);
    EXPECT_EQ(tohex(out, r.hlen), digest_hex(r.alg, msg));
}

INSTANTIATE_TEST_SUITE_P(All, HashCatalogue, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<HashRow> &info) {
                             std::string s = info.param.text_name;
                             std::string out;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "SHA-1 (SHA-NI accelerated)" becomes
                             // SHA_1__SHA_NI_accelerated__1 with its index. The index is needed
                             // because both SHAKE256 rows share one text name. The cast keeps a
                             // negative char out of isalnum, where it would be undefined.
                             for (char c : s)
                                 out += isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return out + "_" + std::to_string(info.index);
                         });

// The selectors hand out real implementations, never themselves.
struct SelectorRow {
    const hash_desc *selector;
    const char *selector_text;
    const hash_desc *accelerated;
    // Asked when the test runs, so the same table is right on processors with and without the
    // extension.
    bool (*accelerated_available)();
    const hash_desc *software;
};
const SelectorRow selector_rows[] = {
    {&ssh_sha1, "SHA-1 (dummy selector vtable)", &ssh_sha1_ni, platform_sha_ni_available,
     &ssh_sha1_sw},
    {&ssh_sha256, "SHA-256 (dummy selector vtable)", &ssh_sha256_ni, platform_sha_ni_available,
     &ssh_sha256_sw},
    {&ssh_sha384, "SHA-384 (dummy selector vtable)", &ssh_sha384_vec, sha512_avx2_available,
     &ssh_sha384_sw},
    {&ssh_sha512, "SHA-512 (dummy selector vtable)", &ssh_sha512_vec, sha512_avx2_available,
     &ssh_sha512_sw},
};

TEST(HashSelector, PicksTheAcceleratedImplementationWhenTheProcessorHasIt) {
    for (const SelectorRow &r : selector_rows) {
        SCOPED_TRACE(r.selector_text);
        EXPECT_STREQ(r.selector->text_name, r.selector_text);
        EXPECT_STREQ(r.selector->annotation, "dummy selector vtable");
        // Code that holds only the selector can size its buffers from it, so the lengths have to
        // agree with the implementation that will do the work.
        EXPECT_EQ(r.selector->hlen, r.software->hlen);
        EXPECT_EQ(r.selector->blocklen, r.software->blocklen);
        // A live object carries the descriptor of the chosen implementation, so the selector
        // itself has no need of a reset.
        EXPECT_EQ(r.selector->reset, nullptr);
        hash_ptr h = ssh_hash_make(r.selector);
        const hash_desc *want = r.accelerated_available() ? r.accelerated : r.software;
        EXPECT_EQ(ssh_hash_alg(h.get()), want);
        // Asking twice gives the same answer: the choice is made once.
        hash_ptr h2 = ssh_hash_make(r.selector);
        EXPECT_EQ(ssh_hash_alg(h2.get()), want);
    }
}

TEST(HashSelector, AcceleratedNewFailsCleanlyWithoutTheExtensions) {
    for (const SelectorRow &r : selector_rows) {
        // Goes round the selector, which would fall back to software and hide what the accelerated
        // constructor does. The result must be non-null exactly when the feature check says yes.
        hashobj *h = r.accelerated->new_(r.accelerated);
        EXPECT_EQ(h != nullptr, r.accelerated_available()) << r.accelerated->text_name;
        if (h)
            ssh_hash_free(h);
    }
}

TEST(HashFamily, Sha384IsNotATruncatedSha512) {
    unsigned char a[64], b[64];
    hash_simple(&ssh_sha384, PTRLEN_LITERAL("abc"), a);
    hash_simple(&ssh_sha512, PTRLEN_LITERAL("abc"), b);
    // The two share a compression function but start from different initial values, so even the
    // first 48 bytes differ. Only those are compared, as SHA-384 fills no more of its array.
    EXPECT_NE(memcmp(a, b, 48), 0);
}

// Both SHA-NI implementations against their software twins over many
// lengths and alignments.
TEST(HashAccelerated, IdenticalToSoftware) {
    if (!platform_sha_ni_available())
        GTEST_SKIP() << "no SHA extensions";
    std::vector<unsigned char> buf = pattern_message(4096 + 64, 3);
    for (auto [ni, sw] : {std::pair{&ssh_sha1_ni, &ssh_sha1_sw}, std::pair{&ssh_sha256_ni, &ssh_sha256_sw}}) {
        // 54 lengths, from 0 to 689. As 13 and 64 have no common factor, each leaves a different
        // remainder within the 64-byte block.
        for (size_t len = 0; len < 700; len += 13) {
            for (size_t off : {0, 1, 7}) {
                std::vector<unsigned char> msg(buf.begin() + long(off), buf.begin() + long(off + len));
                ASSERT_EQ(digest_hex(ni, msg), digest_hex(sw, msg)) << ni->text_name << " " << len;
            }
        }
    }
}

// Both vector-schedule SHA-512 compressions against the portable one on
// random states and runs of one to a few dozen blocks (every count of
// blocks left over after the full groups of two and four, whose spare lanes
// repeat the first block), at every alignment of the input, all-ones words
// included.
TEST(HashAccelerated, Sha512VectorCompressionsEqualPortable) {
    // Each form has its own availability check, so a processor with only one of them still tests
    // that one.
    const struct {
        const char *name;
        void (*compress)(uint64_t core[8], const unsigned char *blocks, size_t nblocks);
        bool (*available)();
    } forms[] = {
        {"AVX2", sha512_compress_avx2, sha512_avx2_available},
        {"AVX-512", sha512_compress_avx512, sha512_avx512_available},
    };
    int tried = 0;
    for (const auto &form : forms) {
        if (!form.available())
            continue;
        tried++;
        // Seeded again for each form, so both see the same states, blocks and run lengths.
        std::mt19937_64 rng(512);
        for (int trial = 0; trial < 100; trial++) {
            uint64_t a[8], b[8];
            // Trials 4, 13, 22 and so on set every state word, and below every input byte, to all
            // ones, which forces long carries in the additions.
            for (auto &w : a)
                w = trial % 9 == 4 ? ~uint64_t(0) : rng();
            // The compressions update the state in place, so each needs its own copy of the same
            // starting value.
            memcpy(b, a, sizeof(a));
            // 1 to 40 blocks. The offset comes from the trial number, not the generator, so 100
            // trials go through all of 0 to 15 several times.
            const size_t blocks = 1 + rng() % 40, offset = size_t(trial) % 16;
            // Sized so that the last block ends exactly at the end of the vector, which puts any
            // read past the input outside the allocation.
            std::vector<unsigned char> buf(128 * blocks + offset);
            for (auto &c : buf)
                c = trial % 9 == 4 ? 0xFF : static_cast<unsigned char>(rng());
            const std::vector<unsigned char> before = buf;
            sha512_compress_portable(a, buf.data() + offset, blocks);
            form.compress(b, buf.data() + offset, blocks);
            ASSERT_EQ(0, memcmp(a, b, sizeof(a)))
                << form.name << " trial " << trial << ", " << blocks << " blocks";
            ASSERT_EQ(buf, before) << form.name << " wrote to its input";
        }
    }
    // Reports a skip when neither form could run, so that a test which compared nothing does not
    // count as a pass.
    if (!tried)
        GTEST_SKIP() << "no AVX2 and BMI2";
}

} // namespace
