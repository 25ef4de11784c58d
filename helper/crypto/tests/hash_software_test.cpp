// The portable implementations as the selectors hand them out on a
// processor without the SHA extensions: this binary makes every hardware
// check answer false before anything is selected.
#include <gtest/gtest.h>

#include "crypto/mac.h"
#include "crypto/selector.h"
#include "vectors.h"

namespace {

// GoogleTest runs an environment's SetUp before the first test, so no selector has made its choice
// by then. A selector used during static initialisation would come too early for this.
struct ForceSoftware : ::testing::Environment {
    void SetUp() override { platform_force_software_for_testing(); }
};
// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the object, so it is not deleted here.
const auto *force_env = ::testing::AddGlobalTestEnvironment(new ForceSoftware);

TEST(SoftwareSelection, SelectorsPickTheUnacceleratedImplementations) {
    struct {
        const hash_desc *selector, *impl;
        const char *text;
    } rows[] = {
        {&ssh_sha1, &ssh_sha1_sw, "SHA-1 (unaccelerated)"},
        {&ssh_sha256, &ssh_sha256_sw, "SHA-256 (unaccelerated)"},
        {&ssh_sha384, &ssh_sha384_sw, "SHA-384 (unaccelerated)"},
        {&ssh_sha512, &ssh_sha512_sw, "SHA-512 (unaccelerated)"},
    };
    for (auto &r : rows) {
        hash_ptr h = ssh_hash_make(r.selector);
        EXPECT_EQ(ssh_hash_alg(h.get()), r.impl);
        EXPECT_STREQ(ssh_hash_alg(h.get())->text_name, r.text);
    }
    // Calling new_ directly bypasses the selectors: each accelerated descriptor has to refuse with
    // a null pointer by itself.
    EXPECT_EQ(ssh_sha256_ni.new_(&ssh_sha256_ni), nullptr);
    EXPECT_EQ(ssh_sha1_ni.new_(&ssh_sha1_ni), nullptr);
    EXPECT_EQ(ssh_sha512_vec.new_(&ssh_sha512_vec), nullptr);
    EXPECT_EQ(ssh_sha384_vec.new_(&ssh_sha384_vec), nullptr);
}

TEST(SoftwareSelection, PublishedVectorsThroughTheSelectors) {
    const std::pair<const char *, const hash_desc *> algs[] = {
        {"SHA-1", &ssh_sha1}, {"SHA-256", &ssh_sha256}, {"SHA-384", &ssh_sha384}, {"SHA-512", &ssh_sha512}};
    int seen = 0;
    for (const VectorRecord &v : read_vectors("hash_vectors.txt")) {
        for (auto &[name, alg] : algs) {
            if (v.get("alg") != name)
                continue;
            EXPECT_EQ(digest_hex(alg, v.message()), v.get("digest")) << "line " << v.line;
            // Comes after the message and digest have been read, so that a field left over in the
            // record is reported.
            v.check_all_used();
            seen++;
        }
    }
    // An exact count, so records that go missing or whose alg no longer matches fail the test
    // instead of passing unchecked. Adding vectors for these four algorithms means raising it.
    EXPECT_EQ(seen, 20);
}

TEST(SoftwareSelection, HmacTextNamesOverSoftwareHashes) {
    const std::pair<const mac_desc *, const char *> rows[] = {
        {&ssh_hmac_sha1_96_buggy, "HMAC-SHA-1-96 (bug-compatible, unaccelerated)"},
        {&ssh_hmac_sha1_buggy, "HMAC-SHA-1 (bug-compatible, unaccelerated)"},
        {&ssh_hmac_sha256, "HMAC-SHA-256 (unaccelerated)"},
        {&ssh_hmac_md5, "HMAC-MD5"},
    };
    for (auto &[alg, text] : rows) {
        // The name is read from a live MAC, as it depends on the hash that was selected. HMAC
        // needs no cipher, hence the null.
        mac_ptr mac(ssh2_mac_new(alg, nullptr));
        EXPECT_STREQ(ssh2_mac_text_name(mac.get()), text);
    }
}

} // namespace
