// RC4 (RFC 6229 keystream samples; the arcfour rows discard 1536 bytes as
// RFC 4345 says) and CRC-32 (check values, crcmod and zlib as oracles).
#include <gtest/gtest.h>

#include <map>

#include "crypto/arcfour.h"
#include "crypto/crc32.h"
#include "legacy_test_util.h"

namespace {

// RFC 6229's samples grouped by key: offset -> 16 keystream bytes.
std::map<std::string, std::map<int, std::string>> rfc6229() {
    std::map<std::string, std::map<int, std::string>> out;
    for (const VectorRecord &r : read_vectors("rc4_vectors.txt")) {
        // A repeated key and offset would overwrite the earlier sample, so the map holds one
        // stream per pair.
        out[r.get("key")][std::stoi(r.get("offset"))] = r.get("stream");
        r.check_all_used();
    }
    return out;
}

TEST(Rc4, Rfc6229Keystream) {
    const auto samples = rfc6229();
    ASSERT_GE(samples.size(), 7u);
    for (const auto &[key, streams] : samples) {
        const byte_vec k = unhex(key);
        arcfour_ctx ctx;
        arcfour_setkey(&ctx, k.data(), unsigned(k.size()));
        // Zero input leaves the bare keystream in the buffer. Its 4112 bytes let a sample start as
        // late as offset 4096 and still have its 16 bytes. The pieces below run 1, 4, 13, 40, 24
        // and so on, the last one clipped to what is left.
        byte_vec ks(4096 + 16, 0);
        // In uneven pieces, to check the state carries over.
        for (size_t pos = 0, step = 1; pos < ks.size(); pos += step, step = step * 3 % 97 + 1)
            arcfour_block(&ctx, ks.data() + pos, int(std::min(step, ks.size() - pos)));
        for (const auto &[off, hex] : streams)
            EXPECT_EQ(tohex(ks.data() + off, 16), hex) << key << " @" << off;
    }
}

TEST(Rc4, ArcfourRowsStartAfter1536Bytes) {
    const auto samples = rfc6229();
    int checked = 0;
    for (const cipher_desc *alg : {&ssh_arcfour128_ssh2, &ssh_arcfour256_ssh2}) {
        for (const auto &[key, streams] : samples) {
            // The key text is hex, two digits a byte, so a 16-byte key has 32 characters. Samples
            // with other key lengths do not fit this cipher.
            if (key.size() != size_t(2 * alg->key_bytes))
                continue;
            cipher_ptr c = keyed_cipher(alg, unhex(key), byte_vec(8, 0));
            byte_vec ks(16, 0);
            ssh_cipher_encrypt(c.get(), ks.data(), 16);
            EXPECT_EQ(tohex(ks), streams.at(1536)) << alg->ssh2_name;
            checked++;
        }
    }
    // Without this count, a vector file with no fitting key lengths would pass with nothing
    // compared.
    EXPECT_GE(checked, 4);
}

TEST(Rc4DeathTest, KeyLongerThan256Bytes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    arcfour_ctx ctx;
    byte_vec key(257, 1);
    EXPECT_DEATH(arcfour_setkey(&ctx, key.data(), 257), "keybytes <= 256");
}

TEST(Crc32, CheckValues) {
    const char *digits = "123456789";
    EXPECT_EQ(crc32_rfc1662(digits, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_ssh1(digits, 9), 0x2DFD2D88u);
    EXPECT_EQ(crc32_rfc1662("", 0), 0u);
    EXPECT_EQ(crc32_ssh1("", 0), 0u);
}

TEST(Crc32, AgreesWithCrcmodAndZlib) {
    const auto cases = oracle_cases("crc", 32, 9 * 60);
    ASSERT_GE(cases.size(), 50u);
    for (const auto &f : cases) {
        const byte_vec data = unhex(f[3]);
        // Room for eight hex digits and the terminating NUL; %08x keeps leading zeros, so the text
        // has a fixed width.
        char ssh1[9], rfc[9];
        snprintf(ssh1, sizeof(ssh1), "%08x", crc32_ssh1(data.data(), data.size()));
        snprintf(rfc, sizeof(rfc), "%08x", crc32_rfc1662(data.data(), data.size()));
        EXPECT_EQ(ssh1, f[4]);
        EXPECT_EQ(rfc, f[5]);
        // Running updates in two pieces give the one-piece value.
        const size_t cut = data.size() / 3;
        // A 10-byte input splits into 3 and 7, and one under 3 bytes makes the first update empty.
        // Starting from 0 gives the SSH-1 value with no further step.
        EXPECT_EQ(crc32_update(crc32_update(0, data.data(), cut), data.data() + cut, data.size() - cut),
                  crc32_ssh1(data.data(), data.size()));
    }
}

} // namespace
