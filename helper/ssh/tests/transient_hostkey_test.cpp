// The transient host-key cache: one entry per algorithm, exact blobs.
#include <gtest/gtest.h>

#include "crypto/keyalg.h"
#include "runtime/strbuf.h"
#include "ssh/transient_hostkey.h"

namespace {

// Turns base64 blobs into public keys and puts them through one transient host-key cache, asking
// after each add whether it is non-empty, has an algorithm, and verifies a given key. The helper
// reads the first string inside the blob to find the algorithm, so the blob alone decides which
// keyalg parses it. The test frees the cache and then the three keys itself.
keyobj *key_from_base64(const char *b64) {
    strbuf_ptr blob(base64_decode_sb(ptrlen_from_asciz(b64)));
    BinarySource src(blob->s, blob->len);
    ptrlen name = get_string(&src);
    const keyalg *alg = find_pubkey_alg_len(name);
    EXPECT_NE(alg, nullptr);
    return ssh_key_new_pub(alg, ptrlen{blob->s, blob->len});
}

TEST(TransientHostKeys, OneEntryPerAlgorithm) {
    keyobj *ed1 = key_from_base64(
        "AAAAC3NzaC1lZDI1NTE5AAAAIPCO/rfBFLjgbil7B/wv44avxZxiyH1X/H9fa6M/pWsI");
    keyobj *ed2 = key_from_base64(
        "AAAAC3NzaC1lZDI1NTE5AAAAIDEyJLVmqcWhHAbsQV2YQBRZ4n08D5pUVudivhZgRVc0");
    keyobj *ec = key_from_base64(
        "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBFipA5WOtO64m9IGekCgv0fZTETGNu8s6i1v"
        "MtGVMsjncImRZzf3Za8rK1GH2DbkkkT8rUHOm6xLguGmrJgGNuA=");
    ASSERT_TRUE(ed1 && ed2 && ec);
    ssh_transient_hostkey_cache *c = ssh_transient_hostkey_cache_new();
    EXPECT_FALSE(ssh_transient_hostkey_cache_non_empty(c));
    EXPECT_FALSE(ssh_transient_hostkey_cache_verify(c, ed1)) << "no entry for the algorithm";
    ssh_transient_hostkey_cache_add(c, ed1);
    EXPECT_TRUE(ssh_transient_hostkey_cache_non_empty(c));
    EXPECT_TRUE(ssh_transient_hostkey_cache_has(c, ssh_key_alg(ed1)));
    EXPECT_FALSE(ssh_transient_hostkey_cache_has(c, ssh_key_alg(ec)));
    EXPECT_TRUE(ssh_transient_hostkey_cache_verify(c, ed1));
    // ed2 has ed1's algorithm, so this fails on the key inside an occupied entry, while ec below
    // fails because its algorithm has no entry yet.
    EXPECT_FALSE(ssh_transient_hostkey_cache_verify(c, ed2));
    EXPECT_FALSE(ssh_transient_hostkey_cache_verify(c, ec));
    // A second key of the same algorithm replaces the first.
    ssh_transient_hostkey_cache_add(c, ed2);
    EXPECT_TRUE(ssh_transient_hostkey_cache_verify(c, ed2));
    EXPECT_FALSE(ssh_transient_hostkey_cache_verify(c, ed1));
    ssh_transient_hostkey_cache_add(c, ec);
    EXPECT_TRUE(ssh_transient_hostkey_cache_verify(c, ec));
    // Adding a key of another algorithm must leave the Ed25519 entry alone.
    EXPECT_TRUE(ssh_transient_hostkey_cache_verify(c, ed2));
    ssh_transient_hostkey_cache_free(c);
    ssh_key_free(ed1);
    ssh_key_free(ed2);
    ssh_key_free(ec);
}

} // namespace
