// Fingerprints against ssh-keygen -l, and the prefix rules.
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "crypto/rsa.h"
#include "keys/keyfile.h"
#include "rsa_test_keys.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

namespace {

using rsa_ptr = std::unique_ptr<rsa_key, rsa_key_deleter>;

std::string take(char *s) {
    sfree_ptr<char> owned(s);
    return owned.get();
}

ptrlen pl(const std::string &s) { return make_ptrlen(s.data(), s.size()); }

TEST(Fingerprint, MatchesSshKeygen) {
    for (int bits : {1024, 2048, 3072}) {
        const TestRsaKey &tk = openssh_rsa_key(bits);
        rsa_ptr k(rsa_key_from_test_key(tk));
        ASSERT_TRUE(k);
        struct {
            FingerprintType type;
            const char *ssh_keygen_hash;
            const char *strip;
        } rows[] = {{FINGERPRINT_SHA256, "sha256", ""}, {FINGERPRINT_MD5, "md5", "MD5:"}};
        for (auto &r : rows) {
            int status;
            std::string out = run_command(std::string("ssh-keygen -l -E ") + r.ssh_keygen_hash +
                                              " -f " + shell_quote(tk.path + ".pub"),
                                          &status);
            ASSERT_EQ(status, 0);
            std::istringstream in(out);
            std::string kbits, hash;
            in >> kbits >> hash;
            hash = hash.substr(strlen(r.strip));

            std::string want = "ssh-rsa " + kbits + " " + hash;
            EXPECT_EQ(kbits, std::to_string(bits));
            EXPECT_EQ(take(ssh2_fingerprint(k.get(), r.type)), want);
            // A plain key has no certificate, so the certificate types agree.
            EXPECT_EQ(take(ssh2_fingerprint(k.get(), ssh_fptype_to_cert(r.type))), want);
            EXPECT_EQ(take(ssh2_double_fingerprint(k.get(), r.type)), want);
        }
    }
}

TEST(Fingerprint, ShapesAndPrefixes) {
    rsa_ptr k(rsa_key_from_test_key(openssh_rsa_key(1024)));
    fingerprints_ptr fps = ssh2_all_fingerprints(k.get());
    std::string sha = fps[FINGERPRINT_SHA256], md5 = fps[FINGERPRINT_MD5];
    EXPECT_EQ(sha.substr(0, 13), "ssh-rsa 1024 ");
    std::string h = sha.substr(13);
    EXPECT_EQ(h.substr(0, 7), "SHA256:");
    EXPECT_EQ(h.size(), 7u + 43u);
    EXPECT_EQ(h.find('='), std::string::npos);
    std::string m = md5.substr(13);
    EXPECT_EQ(m.size(), 47u);
    for (size_t i = 2; i < m.size(); i += 3)
        EXPECT_EQ(m[i], ':');
    EXPECT_EQ(std::string(fps[FINGERPRINT_SHA256_CERT]), sha);
    EXPECT_EQ(std::string(fps[FINGERPRINT_MD5_CERT]), md5);
    EXPECT_EQ(ssh2_pick_default_fingerprint(fps.get()), FINGERPRINT_SHA256);

    fingerprints_ptr ssh1(rsa_ssh1_fake_all_fingerprints(k.get()));
    EXPECT_EQ(ssh2_pick_default_fingerprint(ssh1.get()), FINGERPRINT_MD5);

    // Unknown algorithm: the name and a space, no size. Malformed: no prefix.
    std::string unknown = std::string("\0\0\0\x07ssh-foo", 11) + "payload";
    std::string fu = take(ssh2_fingerprint_blob(pl(unknown), FINGERPRINT_SHA256));
    EXPECT_EQ(fu.substr(0, 15), "ssh-foo SHA256:");
    std::string bad("\0\0\0\x30xy", 6);
    std::string fb = take(ssh2_fingerprint_blob(pl(bad), FINGERPRINT_MD5));
    EXPECT_EQ(fb.size(), 47u);
    // A blob that names RSA but does not parse still gets a prefix.
    std::string broken = std::string("\0\0\0\x07ssh-rsa", 11);
    EXPECT_EQ(take(ssh2_fingerprint_blob(pl(broken), FINGERPRINT_SHA256)).substr(0, 18),
              "ssh-rsa -1 SHA256:");

    struct {
        FingerprintType in, plain, cert;
    } rows[] = {{FINGERPRINT_MD5, FINGERPRINT_MD5, FINGERPRINT_MD5_CERT},
                {FINGERPRINT_SHA256, FINGERPRINT_SHA256, FINGERPRINT_SHA256_CERT},
                {FINGERPRINT_MD5_CERT, FINGERPRINT_MD5, FINGERPRINT_MD5_CERT},
                {FINGERPRINT_SHA256_CERT, FINGERPRINT_SHA256, FINGERPRINT_SHA256_CERT}};
    for (auto &r : rows) {
        EXPECT_EQ(ssh_fptype_from_cert(r.in), r.plain);
        EXPECT_EQ(ssh_fptype_to_cert(r.in), r.cert);
    }
}

TEST(FingerprintDeathTest, TypeOutOfRange) {
    EXPECT_DEATH(ssh2_fingerprint_blob(PTRLEN_LITERAL("x"), FingerprintType(4)), "fptype");
}

} // namespace
