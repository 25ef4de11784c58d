// Signatures checked against independent implementations: keys and
// signatures from python3-cryptography, deterministic signatures from
// python3-ecdsa's RFC 6979, and our signatures verified by
// python3-cryptography. One table row per algorithm of the catalogue.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto/dsa.h"
#include "crypto/ecdsa.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

const char *const oracle_algs[] = {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                   "ecdsa-sha2-nistp521", "ssh-ed25519", "ssh-ed448",
                                   "ssh-dss"};

// The oracle writes "-" for an empty message, because reading fields with >> skips whitespace and
// could not return an empty one.
bytes hexbytes(const std::string &h) { return h == "-" ? bytes() : unhex(h); }
// A view that borrows the vector's storage, so the vector has to outlive every use of it.
ptrlen pl(const bytes &b) { return make_ptrlen(b.data(), b.size()); }

// The signature is copied out before the buffer is freed, so the caller owns an ordinary vector.
bytes sign(keyobj *k, const bytes &msg) {
    strbuf *sb = strbuf_new();
    ssh_key_sign(k, pl(msg), 0, sb);
    bytes out(sb->u, sb->u + sb->len);
    strbuf_free(sb);
    return out;
}

TEST(EcOracleTest, AgreesWithPythonBothWays) {
    std::string args = "keys 20240601";
    // Three rounds over the six algorithms ask for 18 lines, the count checked below.
    for (int rep = 0; rep < 3; rep++)
        for (const char *a : oracle_algs)
            args += std::string(" ") + a;
    std::vector<std::string> lines = run_python("ec_oracle.py", args);
    ASSERT_EQ(lines.size(), 3 * std::size(oracle_algs));

    // Named per process: the temporary folder is shared with other runs.
    std::string verify_path =
        testing::TempDir() + "ec_oracle_verify." + std::to_string(getpid()) + ".txt";
    std::ofstream verify_file(verify_path);
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string alg_name, pub_hex, ossh_hex, msg_hex, sig_hex, det_hex;
        in >> alg_name >> pub_hex >> ossh_hex >> msg_hex >> sig_hex >> det_hex;
        SCOPED_TRACE(alg_name);
        const keyalg *alg = find_pubkey_alg(alg_name.c_str());
        ASSERT_TRUE(alg);
        bytes pub = unhex(pub_hex), ossh = unhex(ossh_hex), msg = hexbytes(msg_hex);
        bytes sig = unhex(sig_hex);

        key_ptr pk(ssh_key_new_pub(alg, pl(pub)));
        ASSERT_TRUE(pk);
        BinarySource src[1];
        // The source reads straight from ossh, which therefore has to stay alive and unchanged
        // until the private key is parsed.
        BinarySource_init(src, ossh.data(), ossh.size());
        key_ptr sk(ssh_key_new_priv_openssh(alg, src));
        ASSERT_TRUE(sk);

        // Theirs verifies with ours; a changed message does not.
        EXPECT_TRUE(ssh_key_verify(pk.get(), pl(sig), pl(msg)));
        bytes other = msg;
        // Appending a byte changes the message even when it is empty, where flipping a bit would
        // have nothing to act on.
        other.push_back(0x55);
        EXPECT_FALSE(ssh_key_verify(pk.get(), pl(sig), pl(other)));

        bytes ours = sign(sk.get(), msg);
        EXPECT_TRUE(ssh_key_verify(pk.get(), pl(ours), pl(msg)));
        // A "-" means the oracle gives no deterministic signature for this case, so just
        // verification applies.
        if (det_hex != "-") {
            EXPECT_EQ(tohex(ours), det_hex) << "deterministic signature differs";
        }
        verify_file << alg_name << " " << pub_hex << " " << msg_hex << " " << tohex(ours) << "\n";
        // And a damaged one of ours, which the oracle must refuse.
        bytes bad = ours;
        // Flips one bit near the end, leaving the total length and the algorithm name at the front
        // intact. The refusal then has to come from the signature value.
        bad[bad.size() - 3] ^= 0x10;
        verify_file << alg_name << " " << pub_hex << " " << msg_hex << " " << tohex(bad) << "\n";
    }
    // Closing flushes the lines to disk before the Python process opens the file.
    verify_file.close();
    std::vector<std::string> verdicts = run_python("ec_oracle.py", "verify " + verify_path);
    ASSERT_EQ(verdicts.size(), 2 * lines.size());
    // Each key wrote its good signature and then its damaged one, so even positions expect "ok"
    // and odd ones "bad".
    for (size_t i = 0; i < verdicts.size(); i++)
        EXPECT_EQ(verdicts[i], i % 2 ? "bad" : "ok") << "line " << i;
    std::remove(verify_path.c_str());
}

} // namespace
