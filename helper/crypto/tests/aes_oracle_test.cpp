// Differential test against python3-cryptography: random CBC, CTR and SSH
// AES-GCM cases, cut at random call boundaries, through every
// implementation.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "cipher_test_util.h"
#include "crypto/mac.h"

namespace {

// One message with its expected results, all as raw bytes. The tag is compared only in GCM cases.
struct oracle_msg {
    bytes pt, ct, tag;
};
// The messages run in order on the same cipher instances, so state left by one message affects the
// next.
struct oracle_case {
    std::string mode;
    bytes key, iv;
    std::vector<oracle_msg> msgs;
};

// Runs the oracle and parses one case per output line: mode, key, IV and messages, separated by
// white space. Messages are split at semicolons. If the pipe can't be opened the list comes back
// empty, which the caller's check on the number of cases turns into a failure.
std::vector<oracle_case> read_cases(unsigned seed, int count) {
    std::vector<oracle_case> cases;
    const std::string cmd = std::string("/usr/bin/python3 ") + VENDREL_AES_ORACLE + " " +
                            std::to_string(seed) + " " + std::to_string(count);
    FILE *fp = popen(cmd.c_str(), "r");
    if (!fp)
        return cases;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        text.append(buf, n);
    pclose(fp);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        oracle_case c;
        std::string key, iv, msgs;
        f >> c.mode >> key >> iv >> msgs;
        c.key = unhex(key);
        c.iv = unhex(iv);
        std::istringstream ms(msgs);
        std::string m;
        while (std::getline(ms, m, ';')) {
            // For "aa:bb:cc", a is 2 and b is 5, giving the pieces "aa", "bb" and "cc". An empty
            // tag, as in "aa:bb:", is fine: substr at the very end of a string yields an empty
            // string.
            const size_t a = m.find(':'), b = m.find(':', a + 1);
            c.msgs.push_back({unhex(m.substr(0, a)), unhex(m.substr(a + 1, b - a - 1)),
                              unhex(m.substr(b + 1))});
        }
        cases.push_back(c);
    }
    return cases;
}

// Finds the row for a mode name, key size and kind of implementation, or returns null if there is
// none. A row counts as the selector when its constructor is aes_select, whatever its hardware
// flag says. ssh_aes256_cbc_rijndael is passed over even where it matches.
const cipher_desc *pick(const std::string &mode, size_t key_bytes, int impl) {
    // impl 0: selector, 1: software, 2: AES-NI
    for (const auto &r : aes_rows()) {
        const bool is_sel = r.alg->new_ == aes_select;
        const int kind = is_sel ? 0 : r.hardware ? 2 : 1;
        const char *m = r.mode == aes_row::CBC ? "cbc" : r.mode == aes_row::SDCTR ? "ctr" : "gcm";
        if (kind == impl && mode == m && size_t(r.alg->key_bytes) == key_bytes &&
            r.alg != &ssh_aes256_cbc_rijndael)
            return r.alg;
    }
    return nullptr;
}

// Applies op over buf in random whole-block runs.
void in_random_runs(std::mt19937_64 &rng, cipher_inst *c, uint8_t *buf, size_t len,
                    void (*op)(cipher_inst *, void *, int32_t)) {
    // len must be a multiple of 16, as a shorter remainder would make blocks zero and the modulo
    // undefined. With 80 bytes left, blocks is 5; a draw of 1 modulo 5 gives a run of 32 bytes and
    // leaves 48. A length of zero makes no call.
    size_t off = 0;
    while (off < len) {
        const size_t blocks = (len - off) / 16;
        const size_t run = 16 * (1 + rng() % blocks);
        op(c, buf + off, int32_t(run));
        off += run;
    }
}

TEST(AesOracle, AgreesWithPythonCryptography) {
    const auto cases = read_cases(20261218, 240);
    ASSERT_EQ(cases.size(), 240u) << "the oracle needs /usr/bin/python3 with python3-cryptography";
    // The fixed seed repeats the same cuts on each run, so a failure can be reproduced.
    std::mt19937_64 rng(5);
    for (int impl = 0; impl < 3; impl++) {
        if (impl == 2 && !aes_ni_available())
            continue;
        for (size_t i = 0; i < cases.size(); i++) {
            const auto &cs = cases[i];
            SCOPED_TRACE(testing::Message() << "case " << i << " " << cs.mode << " impl " << impl);
            const cipher_desc *alg = pick(cs.mode, cs.key.size(), impl);
            ASSERT_NE(alg, nullptr);
            // Each direction advances its own mode state, so sender and receiver need separate
            // instances with the same key and IV.
            cipher_ptr enc = keyed(alg, cs.key, cs.iv), dec = keyed(alg, cs.key, cs.iv);
            mac_ptr emac, dmac;
            if (cs.mode == "gcm") {
                emac = mac_ptr(ssh2_mac_new(alg->required_mac, enc.get()));
                dmac = mac_ptr(ssh2_mac_new(alg->required_mac, dec.get()));
                ssh2_mac_setkey(emac.get(), make_ptrlen(nullptr, 0));
                ssh2_mac_setkey(dmac.get(), make_ptrlen(nullptr, 0));
            }
            // The sequence number restarts at 0 for each case and goes into the tag ahead of the
            // packet.
            for (uint32_t seq = 0; seq < cs.msgs.size(); seq++) {
                const auto &m = cs.msgs[seq];
                // GCM packets keep their length field in the clear.
                const size_t skip = cs.mode == "gcm" ? 4 : 0;
                bytes buf = m.pt;
                in_random_runs(rng, enc.get(), buf.data() + skip, buf.size() - skip,
                               ssh_cipher_encrypt);
                ASSERT_EQ(hex(buf), hex(m.ct));
                if (cs.mode == "gcm") {
                    // Sender: MAC over the sequence number and the packet
                    // in one write; receiver: in random pieces, before
                    // decrypting.
                    ssh2_mac_start(emac.get());
                    put_uint32(emac.get(), seq);
                    put_data(emac.get(), buf.data(), buf.size());
                    bytes tag(16);
                    ssh2_mac_genresult(emac.get(), tag.data());
                    EXPECT_EQ(hex(tag), hex(m.tag));

                    // The tag is computed while buf still holds ciphertext, because the decryption
                    // below works in place.
                    ssh2_mac_start(dmac.get());
                    put_uint32(dmac.get(), seq);
                    for (size_t off = 0; off < buf.size();) {
                        // Pieces of 1 to 70 bytes end at arbitrary offsets within a 16-byte block,
                        // so the MAC has to carry partial blocks from one write to the next.
                        const size_t piece = std::min<size_t>(1 + rng() % 70, buf.size() - off);
                        put_data(dmac.get(), buf.data() + off, piece);
                        off += piece;
                    }
                    bytes tag2(16);
                    ssh2_mac_genresult(dmac.get(), tag2.data());
                    EXPECT_EQ(hex(tag2), hex(m.tag));
                }
                in_random_runs(rng, dec.get(), buf.data() + skip, buf.size() - skip,
                               ssh_cipher_decrypt);
                ASSERT_EQ(hex(buf), hex(m.pt));
                ssh_cipher_next_message(enc.get());
                ssh_cipher_next_message(dec.get());
                // The MACs exist only for GCM; in other modes both pointers are null.
                if (emac) {
                    ssh2_mac_next_message(emac.get());
                    ssh2_mac_next_message(dmac.get());
                }
            }
        }
    }
}

} // namespace
