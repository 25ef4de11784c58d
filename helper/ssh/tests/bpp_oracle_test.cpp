// The SSH-2 framer against an independent packet builder and parser
// (python3-cryptography and Python's hmac): for every cipher x MAC x
// encrypt-then-MAC row of the catalogue, our packets open there and its
// packets open here, across a NEWKEYS pause, with and without the strict
// key-exchange sequence reset, with minimum-length padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/mac.h"
#include "crypto/random_pool.h"
#include "ssh/bpp.h"
#include "ssh_test_support.h"

namespace {

// Takes every row through four steps: seal payloads with our framer, write all cases to one file,
// run the Python script once, then compare its output. Row picks the algorithms, and CaseData
// carries the keys, payloads and captured bytes from the first loop to the last. The script's
// output is matched to the cases by line order alone, so both loops must walk the cases alike.
// Both sides must also agree on the keys, the sequence start and the number of clear packets, or
// nothing will open.
struct Row {
    const cipher_desc *cipher;
    const mac_desc *mac;
    bool etm;
};

// Searching backwards from position 0 can only match at the very start, so "3des-cbc" does not
// count as starting with "des".
bool name_starts(const cipher_desc *c, const char *prefix) {
    return std::string(c->ssh2_name).rfind(prefix, 0) == 0;
}

// The primitive under the row, as the oracle names it.
const char *alg_of(const cipher_desc *c) {
    if (name_starts(c, "rijndael"))
        return "aes";
    for (const char *a : {"aes", "3des", "des", "blowfish", "arcfour", "chacha20"})
        if (name_starts(c, a))
            return a;
    return "unknown";
}

// How the row frames: the two AEAD ciphers treat the length themselves, a
// cipher with one-byte blocks is a stream cipher.
const char *mode_of(const cipher_desc *c) {
    // Both AEAD ciphers carry this flag, so only the name tells them apart.
    if (c->flags & CIPHER_FLAG_SEPARATE_LENGTH)
        return name_starts(c, "chacha20") ? "ccp" : "gcm";
    if (c->flags & CIPHER_FLAG_CBC)
        return "cbc";
    return c->blksize == 1 ? "stream" : "ctr";
}

// The unit the framer pads to and reads first: the cipher's block, at
// least 8.
int framing_block(const cipher_desc *c) { return std::max(8, int(c->blksize)); }

// Matching by prefix lets variants such as "hmac-sha1-96" share a hash, since the tag and key
// lengths are passed to the script separately. A new MAC that can be paired freely needs a case
// here, because the caller builds a string from the result and null is not allowed there.
const char *hash_of(const mac_desc *m) {
    std::string n = m->name;
    if (n.rfind("hmac-sha2-512", 0) == 0)
        return "sha512";
    if (n.rfind("hmac-sha2-256", 0) == 0)
        return "sha256";
    if (n.rfind("hmac-md5", 0) == 0)
        return "md5";
    if (n.rfind("hmac-sha1", 0) == 0)
        return "sha1";
    return nullptr;
}

std::vector<Row> catalogue_rows() {
    std::vector<Row> rows;
    std::vector<const mac_desc *> all_macs(std::begin(macs), std::end(macs));
    all_macs.insert(all_macs.end(), std::begin(buggymacs), std::end(buggymacs));
    for (const cipher_family *fam : {&ssh2_aes, &ssh2_aesgcm, &ssh2_ccp, &ssh2_3des, &ssh2_des,
                                     &ssh2_blowfish, &ssh2_arcfour}) {
        for (int i = 0; i < fam->n; i++) {
            const cipher_desc *c = fam->list[i];
            // Such a cipher fixes its own MAC, so it gets a single row, and pairing it with the
            // others would make no sense.
            if (c->required_mac) {
                rows.push_back({c, c->required_mac, true});
                continue;
            }
            for (const mac_desc *m : all_macs) {
                // Every free MAC gives a plain row, and a second one only if it has an
                // encrypt-then-MAC name. Ten MACs of which four have that name would give 14 rows
                // per cipher.
                rows.push_back({c, m, false});
                if (m->etm_name)
                    rows.push_back({c, m, true});
            }
        }
    }
    return rows;
}

std::string random_string(std::mt19937 &rng, size_t n) {
    std::string s(n, '\0');
    for (char &c : s)
        c = char(rng());
    return s;
}

constexpr int PRE = 3; // clear packets before the keys, the last one NEWKEYS

// sent[k] belongs with minlens[k]. to_seal travels the other way and has one entry more, the empty
// payload.
struct CaseData {
    Row row;
    bool reset;
    std::string key, iv, mackey;
    std::string wire;                       // ours, encrypted part only
    std::vector<std::string> sent, to_seal; // payloads, type byte first
    std::vector<size_t> minlens;
};

// The first byte becomes the packet type and the rest its body, so the payload must not be empty:
// the size minus one would wrap around. The packet is only queued here, and callers run the
// callbacks to get bytes out.
void push_payload(PacketFramer *bpp, const std::string &payload, size_t minlen) {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, static_cast<unsigned char>(payload[0]));
    put_data(pkt, payload.data() + 1, payload.size() - 1);
    pkt->minlen = minlen;
    pq_push(&bpp->out_pq, pkt);
}

std::string json_escape_hex_list(const std::vector<std::string> &v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); i++)
        s += (i ? ",\"" : "\"") + hex(v[i]) + "\"";
    return s + "]";
}

// The quoted strings of one output line, in order.
std::vector<std::string> quoted_strings(const std::string &line) {
    std::vector<std::string> out;
    // p stands on an opening quote and q on its closing one; moving p to q makes the next search
    // start behind the pair. In "a" "b" the pairs are at 0 and 2, then 4 and 6. This relies on
    // balanced quotes without escapes.
    for (size_t p = line.find('"'); p != std::string::npos; p = line.find('"', p + 1)) {
        size_t q = line.find('"', p + 1);
        out.push_back(line.substr(p + 1, q - p - 1));
        p = q;
    }
    return out;
}

class BppOracle : public ::testing::Test {
  protected:
    // One reference to the random pool is held for the whole suite, so that it is there for each
    // framer the test makes.
    static void SetUpTestSuite() { random_ref(); }
    static void TearDownTestSuite() { random_unref(); }
};

TEST_F(BppOracle, EveryCatalogueRowBothWays) {
    // A fixed seed gives the same keys and payloads on each run, so a failing row can be repeated.
    std::mt19937 rng(20260101);
    std::vector<CaseData> cases;
    std::vector<Row> rows = catalogue_rows();
    // Guards against a catalogue that comes out nearly empty, with which the loops below would
    // pass while checking little.
    ASSERT_GT(rows.size(), 50u);

    for (size_t i = 0; i < rows.size(); i++) {
        CaseData c;
        c.row = rows[i];
        // Alternates by index, so a row is tried with one setting only. A plain row and its
        // encrypt-then-MAC twin are neighbours and get opposite ones.
        c.reset = i % 2 == 1;
        c.key = random_string(rng, size_t(c.row.cipher->key_bytes));
        c.iv = random_string(rng, 16);
        // At least one byte is made even for a MAC without a key, so the pointer handed over
        // refers to real data. The script's copy is cut back to the true length.
        c.mackey = random_string(rng, size_t(std::max(c.row.mac->key_len, 1)));
        const size_t sizes[] = {1, 2, 15, 16, 17, 255, 1000, 16385};
        for (size_t n : sizes) {
            // Types 94 to 99 keep these payloads apart from type 2, which the check below counts
            // as IGNORE and drops.
            c.sent.push_back(char(94) + random_string(rng, n - 1));
            c.to_seal.push_back(char(94 + rng() % 6) + random_string(rng, n - 1));
            // One packet in each case asks for 900 bytes, far more than its own 17, which forces
            // the framer to add something before it.
            c.minlens.push_back(n == 17 ? 900 : 0);
        }
        c.to_seal.push_back(""); // no type byte at all

        FramerHarness h;
        h.attach(ssh2_bpp_new(h.logctx, nullptr, false));
        for (int k = 0; k < PRE; k++)
            push_payload(h.bpp, k == PRE - 1 ? std::string(1, char(21)) : std::string("\2\0\0\0\0", 5), 0);
        run_callbacks();
        // The clear packets are thrown away. They matter only for using up sequence numbers 0 to 2
        // before the keys change.
        h.take_output();
        ssh2_bpp_new_outgoing_crypto(h.bpp, c.row.cipher, c.key.data(), c.iv.data(), c.row.mac,
                                     c.row.etm, c.mackey.data(), nullptr, false, c.reset);
        for (size_t k = 0; k < c.sent.size(); k++) {
            size_t before = bufchain_size(&h.out);
            push_payload(h.bpp, c.sent[k], c.minlens[k]);
            // Run after each push, so that the growth of the output belongs to this packet alone.
            run_callbacks();
            if (c.minlens[k]) {
                EXPECT_GE(bufchain_size(&h.out) - before, c.minlens[k]);
            }
        }
        c.wire = h.take_output();
        cases.push_back(std::move(c));
    }

    char dir[] = "/tmp/bpp-oracle-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out";
    {
        std::ofstream f(in);
        for (const CaseData &c : cases) {
            // Without the reset, the first encrypted packet has number 3, because the clear ones
            // used 0, 1 and 2. With it, counting starts again at 0. A wrong start would make the
            // MAC checks fail.
            int seq = c.reset ? 0 : PRE;
            f << "{\"alg\":\"" << alg_of(c.row.cipher) << "\",\"mode\":\""
              << mode_of(c.row.cipher) << "\",\"block\":" << framing_block(c.row.cipher)
              << ",\"key\":\"" << hex(c.key)
              << "\",\"iv\":\"" << hex(c.iv) << "\",\"hash\":"
              << (c.row.cipher->required_mac ? std::string("null")
                                             : "\"" + std::string(hash_of(c.row.mac)) + "\"")
              << ",\"mackey\":\"" << hex(c.mackey.substr(0, size_t(c.row.mac->key_len)))
              << "\",\"maclen\":" << c.row.mac->len << ",\"etm\":"
              << (c.row.etm ? "true" : "false") << ",\"wire\":\"" << hex(c.wire)
              << "\",\"seq_open\":" << seq << ",\"seq_seal\":" << seq
              << ",\"pre_clear\":" << PRE << ",\"seal\":" << json_escape_hex_list(c.to_seal)
              << "}\n";
        }
    }
    std::string cmd = std::string("/usr/bin/python3 ") + BPP_ORACLE_SCRIPT + " " + in + " " + out;
    // A failure here ends the test before the cleanup, so the input file is still there for
    // running the printed command again.
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;

    std::ifstream g(out);
    std::string line;
    for (const CaseData &c : cases) {
        SCOPED_TRACE(std::string(c.row.cipher->ssh2_name) + " " + c.row.mac->name +
                     (c.row.etm ? " etm" : "") + (c.reset ? " reset" : ""));
        ASSERT_TRUE(std::getline(g, line));
        std::vector<std::string> q = quoted_strings(line);
        // The shortest valid line holds "opened", "sealed" and the sealed bytes. This check keeps
        // the index q.size() - 2 in range.
        ASSERT_GE(q.size(), 3u);
        ASSERT_EQ(q[0], "opened");
        ASSERT_EQ(q[q.size() - 2], "sealed");

        // Python opened ours: the payloads, with IGNOREs only where the
        // minimum length or the CBC workaround put them.
        std::vector<std::string> opened;
        size_t ignores = 0;
        // Visits what lies between the two markers. A row without CBC has 12 strings: the markers,
        // the sealed bytes, eight payloads and one IGNORE, so k runs from 1 to 9.
        for (size_t k = 1; k + 2 < q.size(); k++) {
            std::string p = unhex(q[k]);
            if (!p.empty() && p[0] == 2) {
                ignores++;
                continue;
            }
            opened.push_back(p);
        }
        EXPECT_EQ(opened, c.sent);
        bool cbc = c.row.cipher->flags & CIPHER_FLAG_CBC;
        // One comes from the packet with the 900-byte minimum, and a CBC row has exactly one more
        // over all eight packets.
        EXPECT_EQ(ignores, size_t(1 + (cbc ? 1 : 0)));

        // We open Python's.
        FramerHarness h;
        h.attach(ssh2_bpp_new(h.logctx, nullptr, false));
        // Clear and encrypted packets arrive in one piece, so the framer itself has to stop after
        // NEWKEYS and keep the rest unread.
        h.feed(unhex(q.back()));
        std::vector<RxPacket *> pre = h.pop_all();
        ASSERT_EQ(pre.size(), size_t(PRE));
        EXPECT_EQ(pre.back()->type, SSH2_MSG_NEWKEYS);
        EXPECT_GT(bufchain_size(&h.in), 0u) << "nothing may be read before the new keys";
        ssh2_bpp_new_incoming_crypto(h.bpp, c.row.cipher, c.key.data(), c.iv.data(),
                                     c.row.mac, c.row.etm, c.mackey.data(), nullptr, false,
                                     c.reset);
        // Nothing more is fed. Installing the keys must be enough for the framer to go on with the
        // bytes it already holds.
        run_callbacks();
        EXPECT_EQ(h.ssh.endings.size(), 0u) << h.ssh.only_ending();
        std::vector<RxPacket *> got = h.pop_all();
        ASSERT_EQ(got.size(), c.to_seal.size());
        for (size_t k = 0; k < got.size(); k++) {
            // The third encrypted packet, k = 2, has number 2 after a reset and 5 without one.
            EXPECT_EQ(got[k]->sequence, (c.reset ? 0u : unsigned(PRE)) + k);
            // A packet without even a type byte must still be delivered and counted, under a type
            // code of its own.
            if (c.to_seal[k].empty()) {
                EXPECT_EQ(got[k]->type, SSH_MSG_NO_TYPE_CODE);
                EXPECT_EQ(get_avail(&got[k]->src), 0u);
                continue;
            }
            EXPECT_EQ(got[k]->type, static_cast<unsigned char>(c.to_seal[k][0]));
            ptrlen rest = get_data(&got[k]->src, get_avail(&got[k]->src));
            EXPECT_EQ(std::string(static_cast<const char *>(rest.ptr), rest.len),
                      c.to_seal[k].substr(1));
        }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    // rmdir removes only an empty folder, so both files have to go first.
    rmdir(dir);
}

} // namespace
