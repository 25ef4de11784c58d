// HMAC and the MAC catalogue: RFC vectors, Python's hmac as an oracle for
// every catalogue row, and the SSH-2 packet framing.
#include <cstring>
#include <gtest/gtest.h>

#include "crypto/mac.h"
#include "crypto/selector.h"
#include "crypto/sha512.h"
#include "vectors.h"

namespace {

// Checks HMAC from three sides: stored vectors over the hash descriptors picked here by name,
// catalogue rows against Python's hmac, and the MAC of an SSH-2 packet with its sequence number.
// Most results pass through mac_hex, which keeps the order an instance needs: key, start, data,
// result. It can be called again on a used instance, and several tests rely on that to show that
// nothing of an earlier message stays behind.
const hash_desc *hash_named(const std::string &name, bool accelerated) {
    if (name == "MD5") return &ssh_md5;
    if (name == "SHA-1") return accelerated ? &ssh_sha1_ni : &ssh_sha1_sw;
    if (name == "SHA-256") return accelerated ? &ssh_sha256_ni : &ssh_sha256_sw;
    if (name == "SHA-384") return &ssh_sha384_sw;
    if (name == "SHA-512") return &ssh_sha512_sw;
    // The failure is recorded without ending the test, so a usable descriptor is still returned
    // for the caller to build a MAC from.
    ADD_FAILURE() << "unknown hash " << name;
    return &ssh_md5;
}

std::string mac_hex(mac_inst *mac, const std::vector<unsigned char> &key,
                    const std::vector<unsigned char> &data) {
    ssh2_mac_setkey(mac, make_ptrlen(key.data(), key.size()));
    ssh2_mac_start(mac);
    put_data(mac, data.data(), data.size());
    // 64 bytes hold the longest result here, that of HMAC-SHA-512. Only the descriptor's len bytes
    // are read back, which is how truncated MACs come out short.
    unsigned char out[64];
    ssh2_mac_genresult(mac, out);
    return tohex(out, size_t(mac->vt->len));
}

TEST(Hmac, RfcVectorsOverEveryHashImplementation) {
    int seen = 0;
    for (const VectorRecord &v : read_vectors("mac_vectors.txt")) {
        SCOPED_TRACE(v.get("source") + " line " + std::to_string(v.line));
        std::vector<unsigned char> key = unhex(v.get("key")), msg = v.message();
        const std::string &want = v.get("mac");
        // Hashes for which hash_named ignores the flag simply run twice where SHA-NI is present.
        for (bool accel : {false, true}) {
            const hash_desc *h = hash_named(v.get("hash"), accel);
            // Choosing the descriptor runs none of its code, so skipping here, before the MAC is
            // built, keeps SHA-NI instructions off a processor that lacks them.
            if (accel && !platform_sha_ni_available())
                continue;
            mac_ptr mac(hmac_new_from_hash(h));
            EXPECT_EQ(mac_hex(mac.get(), key, msg), want) << h->text_name;
        }
        v.check_all_used();
        seen++;
    }
    // Without the count, an empty or shortened vector file would pass unnoticed.
    EXPECT_EQ(seen, 35);
}

// A MAC built straight from a hash takes both lengths from the digest, 384 / 8 = 48 for SHA-384.
// It has no protocol names, but its text name is still put together from the hash's.
TEST(Hmac, RunTimeDescriptorFollowsTheHash) {
    mac_ptr mac(hmac_new_from_hash(&ssh_sha384_sw));
    EXPECT_EQ(mac->vt->len, 48);
    EXPECT_EQ(mac->vt->key_len, 48);
    EXPECT_EQ(mac->vt->name, nullptr);
    EXPECT_EQ(mac->vt->etm_name, nullptr);
    EXPECT_STREQ(ssh2_mac_text_name(mac.get()), "HMAC-SHA-384 (unaccelerated)");
}

TEST(HmacDeathTest, HashWithoutBlockLengthIsAProgrammingError) {
    // HMAC pads its key to the hash's block length, so it is undefined for a hash without one. The
    // statement runs in a child process, whose error output must contain "blocklen".
    EXPECT_DEATH({ mac_ptr mac(hmac_new_from_hash(&ssh_shake256_32bytes)); }, "blocklen");
}

// len and key_len are independent: hmac-sha1-96 sends 12 bytes of a 20-byte digest but is keyed
// with 20, and its bug-compatible form is keyed with 16.
struct MacRow {
    const mac_desc *alg;
    const char *name, *etm_name;
    int len, key_len;
    const char *oracle; // hash name for Python's hmac
    const char *text_prefix, *annotation;
};

// The bug-compatible rows repeat the protocol names of the normal ones, so a name alone does not
// identify a row. They have no etm name.
const MacRow mac_rows[] = {
    {&ssh_hmac_sha512, "hmac-sha2-512", "hmac-sha2-512-etm@openssh.com", 64, 64, "sha512", "HMAC-SHA-512", nullptr},
    {&ssh_hmac_sha256, "hmac-sha2-256", "hmac-sha2-256-etm@openssh.com", 32, 32, "sha256", "HMAC-SHA-256", nullptr},
    {&ssh_hmac_md5, "hmac-md5", "hmac-md5-etm@openssh.com", 16, 16, "md5", "HMAC-MD5", nullptr},
    {&ssh_hmac_sha1, "hmac-sha1", "hmac-sha1-etm@openssh.com", 20, 20, "sha1", "HMAC-SHA-1", nullptr},
    {&ssh_hmac_sha1_96, "hmac-sha1-96", "hmac-sha1-96-etm@openssh.com", 12, 20, "sha1", "HMAC-SHA-1-96", nullptr},
    {&ssh_hmac_sha1_buggy, "hmac-sha1", nullptr, 20, 16, "sha1", "HMAC-SHA-1", "bug-compatible"},
    {&ssh_hmac_sha1_96_buggy, "hmac-sha1-96", nullptr, 12, 16, "sha1", "HMAC-SHA-1-96", "bug-compatible"},
};

class MacCatalogue : public ::testing::TestWithParam<MacRow> {};

TEST_P(MacCatalogue, DescriptorFields) {
    const MacRow &r = GetParam();
    EXPECT_STREQ(r.alg->name, r.name);
    if (r.etm_name)
        EXPECT_STREQ(r.alg->etm_name, r.etm_name);
    else
        EXPECT_EQ(r.alg->etm_name, nullptr);
    EXPECT_EQ(r.alg->len, r.len);
    EXPECT_EQ(r.alg->key_len, r.key_len);
    EXPECT_EQ(r.alg->next_message, nullmac_next_message);
}

TEST_P(MacCatalogue, TextNameCombinesBothAnnotations) {
    const MacRow &r = GetParam();
    mac_ptr mac(ssh2_mac_new(r.alg, nullptr));
    // The hash annotation is that of the implementation the selector chose.
    const char *hash_ann = nullptr;
    // MD5 matches neither branch and keeps a null annotation.
    if (!strcmp(r.oracle, "sha512"))
        hash_ann = sha512_avx2_available() ? "vector accelerated" : "unaccelerated";
    else if (strcmp(r.oracle, "md5") != 0)
        hash_ann = platform_sha_ni_available() ? "SHA-NI accelerated" : "unaccelerated";
    std::string want = r.text_prefix;
    // Two annotations share one pair of brackets, as in "HMAC-SHA-1 (bug-compatible,
    // unaccelerated)"; a single one stands alone in them, and HMAC-MD5 gets no brackets.
    if (r.annotation && hash_ann)
        want += std::string(" (") + r.annotation + ", " + hash_ann + ")";
    else if (r.annotation || hash_ann)
        want += std::string(" (") + (r.annotation ? r.annotation : hash_ann) + ")";
    EXPECT_EQ(ssh2_mac_text_name(mac.get()), want);
}

TEST_P(MacCatalogue, MatchesPythonHmacTruncated) {
    const MacRow &r = GetParam();
    // Lengths on both sides of the padding limits: 55 is the most that fits a final 64-byte block
    // with its marker byte and 8-byte length, 111 the most for 128-byte blocks with a 16-byte
    // length. HMAC's key block ahead of the message does not shift these.
    std::vector<size_t> lengths = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000};
    // Only lengths are sent, so the oracle has to build the same key and messages by itself. A
    // change to pattern_message or to the 99 must be matched there.
    std::string args = std::string("hmac ") + r.oracle + " " + std::to_string(r.key_len);
    for (size_t n : lengths)
        args += " " + std::to_string(n);
    std::vector<std::string> want = run_python("oracle.py", args);
    ASSERT_EQ(want.size(), lengths.size());
    std::vector<unsigned char> key = pattern_message(size_t(r.key_len), 99);
    mac_ptr mac(ssh2_mac_new(r.alg, nullptr));
    for (size_t i = 0; i < lengths.size(); i++) {
        std::string got = mac_hex(mac.get(), key, pattern_message(lengths[i]));
        // Two hex digits a byte: a 12-byte MAC is compared with the first 24 of SHA-1's 40 digits.
        EXPECT_EQ(got, want[i].substr(0, 2 * size_t(r.len))) << "length " << lengths[i];

        unsigned char out[64];
        auto msg = pattern_message(lengths[i]);
        mac_simple(r.alg, make_ptrlen(key.data(), key.size()), make_ptrlen(msg.data(), msg.size()), out);
        EXPECT_EQ(tohex(out, size_t(r.len)), got) << "mac_simple, length " << lengths[i];
    }
}

TEST_P(MacCatalogue, ResultLeavesLiveStateAndStartRestarts) {
    const MacRow &r = GetParam();
    std::vector<unsigned char> key = pattern_message(size_t(r.key_len), 1);
    mac_ptr mac(ssh2_mac_new(r.alg, nullptr));
    ssh2_mac_setkey(mac.get(), make_ptrlen(key.data(), key.size()));
    ssh2_mac_start(mac.get());
    put_datalit(mac.get(), "hello, ");
    unsigned char a[64], b[64];
    ssh2_mac_genresult(mac.get(), a);
    // Asking for the result twice shows that the first request did not finish off the running
    // state.
    ssh2_mac_genresult(mac.get(), b);
    EXPECT_EQ(tohex(a, size_t(r.len)), tohex(b, size_t(r.len)));
    put_datalit(mac.get(), "world");
    ssh2_mac_genresult(mac.get(), b);
    // The expected value comes from the same instance, so it is right only if start drops the
    // twelve bytes already fed in.
    EXPECT_EQ(tohex(b, size_t(r.len)), mac_hex(mac.get(), key, {'h', 'e', 'l', 'l', 'o', ',', ' ',
                                                                 'w', 'o', 'r', 'l', 'd'}));
}

TEST_P(MacCatalogue, PacketMacOverSequenceNumber) {
    const MacRow &r = GetParam();
    std::vector<unsigned char> key = pattern_message(size_t(r.key_len), 2);
    mac_ptr mac(ssh2_mac_new(r.alg, nullptr));
    ssh2_mac_setkey(mac.get(), make_ptrlen(key.data(), key.size()));
    std::vector<unsigned char> pkt = pattern_message(100);
    // Room for the MAC, which generate writes straight after the 100 bytes it covers.
    pkt.resize(100 + size_t(r.len));
    ssh2_mac_generate(mac.get(), pkt.data(), 100, 0x01020304);

    // The MAC is of the big-endian sequence number followed by the packet.
    std::vector<unsigned char> framed = {1, 2, 3, 4};
    framed.insert(framed.end(), pkt.begin(), pkt.begin() + 100);
    EXPECT_EQ(tohex(pkt.data() + 100, size_t(r.len)), mac_hex(mac.get(), key, framed));

    EXPECT_TRUE(ssh2_mac_verify(mac.get(), pkt.data(), 100, 0x01020304));
    EXPECT_FALSE(ssh2_mac_verify(mac.get(), pkt.data(), 100, 0x01020305));
    // The first and last bytes of the packet, then of the MAC. A second XOR with the same bit
    // restores the byte before the next round.
    for (size_t flip : {size_t(0), size_t(99), size_t(100), pkt.size() - 1}) {
        pkt[flip] ^= 0x40;
        EXPECT_FALSE(ssh2_mac_verify(mac.get(), pkt.data(), 100, 0x01020304)) << flip;
        pkt[flip] ^= 0x40;
    }
}

INSTANTIATE_TEST_SUITE_P(All, MacCatalogue, ::testing::ValuesIn(mac_rows),
                         [](const ::testing::TestParamInfo<MacRow> &info) {
                             std::string s = info.param.text_prefix;
                             for (char &c : s)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             // The suffix keeps names unique, as HMAC-SHA-1 and HMAC-SHA-1-96 each
                             // occur twice as a prefix.
                             return s + (info.param.annotation ? "_buggy" : "");
                         });

TEST(MacLists, OfferOrder) {
    const mac_desc *want_macs[] = {&ssh_hmac_sha256, &ssh_hmac_sha512, &ssh_hmac_sha1,
                                   &ssh_hmac_sha1_96, &ssh_hmac_md5};
    // MD5 has no bug-compatible row, so the normal descriptor appears in both lists.
    const mac_desc *want_buggy[] = {&ssh_hmac_sha1_buggy, &ssh_hmac_sha1_96_buggy, &ssh_hmac_md5};
    ASSERT_EQ(std::size(macs), std::size(want_macs));
    for (size_t i = 0; i < std::size(macs); i++)
        EXPECT_EQ(macs[i], want_macs[i]) << i;
    ASSERT_EQ(std::size(buggymacs), std::size(want_buggy));
    for (size_t i = 0; i < std::size(buggymacs); i++)
        EXPECT_EQ(buggymacs[i], want_buggy[i]) << i;
}

} // namespace
