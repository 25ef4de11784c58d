// AES in every mode and implementation: published vectors, the agreement of
// the software and AES-NI implementations, counter edge cases.
#include <gtest/gtest.h>

#include <cstring>

#include "cipher_test_util.h"

namespace {

// Runs each test once per row of the table. A skip raised in SetUp keeps the test body from
// running, so the bodies can use the row's implementation without checking the processor again.
class AesRow : public ::testing::TestWithParam<aes_row> {
  protected:
    void SetUp() override {
        if (!row_runnable(GetParam()))
            GTEST_SKIP() << "no AES-NI on this processor";
    }
};

std::string row_name(const ::testing::TestParamInfo<aes_row> &info) { return info.param.label; }

const char *const sp800_38a_plaintext =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Expected ciphertexts for one key size, in hex. The plaintext and the IVs are shared by all three
// sizes and live outside the table.
struct sp800_38a_vector {
    int bits;
    const char *key, *cbc, *ctr;
};
// NIST SP 800-38A, F.2 (CBC) and F.5 (CTR).
const sp800_38a_vector sp800_38a[] = {
    {128, "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {192, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
     "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"},
    {256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
};

// Looks the vector up by real_key_bits. If none matches, the failure is recorded first and the
// first entry is returned just so that the reference is valid.
const sp800_38a_vector &vector_for(const cipher_desc *alg) {
    for (const auto &v : sp800_38a)
        if (v.bits == alg->real_key_bits)
            return v;
    ADD_FAILURE() << "no vector for " << alg->real_key_bits << " bits";
    return sp800_38a[0];
}

// The single-block encryption of a row's concrete implementation.
void ecb(cipher_inst *c, uint8_t *blk) {
    // The function is taken from the instance's own vtable and not from the row. For a selector
    // row, the instance carries the vtable of the implementation that was chosen. The block is 16
    // bytes and is overwritten in place.
    static_cast<const aes_impl_extra *>(c->vt->extra)->encrypt_ecb_block(c, blk);
}

TEST_P(AesRow, EncryptsTheFips197ExampleBlock) {
    // FIPS 197, Appendix C.
    const char *expected = GetParam().alg->real_key_bits == 128   ? "69c4e0d86a7b0430d8cdb78070b4c55a"
                           : GetParam().alg->real_key_bits == 192 ? "dda97ca4864cdfe06eaf70a0ec0d7191"
                                                                  : "8ea2b7ca516745bfeafc49904b496089";
    // The example key is the byte sequence 00, 01, 02 and so on, cut to the row's key length. The
    // zero IV plays no part in a single-block encryption.
    bytes key(size_t(GetParam().alg->key_bytes));
    for (size_t i = 0; i < key.size(); i++)
        key[i] = uint8_t(i);
    cipher_ptr c = keyed(GetParam().alg, key, bytes(16));
    bytes blk = unhex("00112233445566778899aabbccddeeff");
    ecb(c.get(), blk.data());
    EXPECT_EQ(hex(blk), expected);
}

TEST_P(AesRow, MatchesSp800_38aInOneCallAndBlockByBlock) {
    const aes_row &row = GetParam();
    if (row.mode == aes_row::GCM)
        GTEST_SKIP() << "GCM has its own vectors";
    const auto &v = vector_for(row.alg);
    const bytes iv = unhex(row.mode == aes_row::CBC ? "000102030405060708090a0b0c0d0e0f"
                                                    : "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const std::string expected = row.mode == aes_row::CBC ? v.cbc : v.ctr;
    const bytes pt = unhex(sp800_38a_plaintext);

    // Step 64 makes one call and step 16 makes four. Step 48 makes a call of three blocks and then
    // one of a single block, where min() trims the length to the 16 bytes left. All three must
    // give the same bytes, so chaining or counter state has to survive between calls.
    for (int32_t step : {64, 16, 48}) {
        SCOPED_TRACE(step);
        bytes buf = pt;
        cipher_ptr e = keyed(row.alg, unhex(v.key), iv);
        for (int32_t off = 0; off < 64; off += step)
            ssh_cipher_encrypt(e.get(), buf.data() + off, std::min<int32_t>(step, 64 - off));
        EXPECT_EQ(hex(buf), expected);

        // Decryption starts from the original IV, so it needs a new instance; the state of e is
        // already four blocks further on.
        cipher_ptr d = keyed(row.alg, unhex(v.key), iv);
        for (int32_t off = 0; off < 64; off += step)
            ssh_cipher_decrypt(d.get(), buf.data() + off, std::min<int32_t>(step, 64 - off));
        EXPECT_EQ(hex(buf), sp800_38a_plaintext);
    }
}

TEST_P(AesRow, NonPositiveLengthsDoNothing) {
    std::mt19937_64 rng(1);
    const bytes key = random_bytes(rng, size_t(GetParam().alg->key_bytes)), iv = random_bytes(rng, 16);
    // b is a twin that never sees the empty calls. Comparing the two afterwards shows whether
    // those calls moved the state of a.
    cipher_ptr a = keyed(GetParam().alg, key, iv), b = keyed(GetParam().alg, key, iv);
    bytes buf = random_bytes(rng, 32), orig = buf;
    ssh_cipher_encrypt(a.get(), buf.data(), 0);
    // The lengths cover zero, a negative multiple of the block size and a negative value that is
    // no multiple.
    ssh_cipher_encrypt(a.get(), buf.data(), -16);
    ssh_cipher_decrypt(a.get(), buf.data(), -1);
    EXPECT_EQ(buf, orig);
    // ... and leave the chaining state alone.
    bytes other = orig;
    ssh_cipher_encrypt(a.get(), buf.data(), 32);
    ssh_cipher_encrypt(b.get(), other.data(), 32);
    EXPECT_EQ(buf, other);
}

// Instance a encrypts one block, then a separate single block, then the other nine; b encrypts all
// ten in one call. Equal output means that the single-block call touched neither the chaining
// value nor any keystream kept back. The keystream tests further down depend on this when they
// call ecb_of on an instance in mid-stream.
TEST_P(AesRow, SingleBlockEncryptionLeavesTheModeStateAlone) {
    std::mt19937_64 rng(2);
    const bytes key = random_bytes(rng, size_t(GetParam().alg->key_bytes)), iv = random_bytes(rng, 16);
    cipher_ptr a = keyed(GetParam().alg, key, iv), b = keyed(GetParam().alg, key, iv);
    const bytes data = random_bytes(rng, 160);
    bytes x = data, y = data;
    ssh_cipher_encrypt(a.get(), x.data(), 16);
    bytes blk(16);
    ecb(a.get(), blk.data());
    ssh_cipher_encrypt(a.get(), x.data() + 16, 144);
    ssh_cipher_encrypt(b.get(), y.data(), 160);
    EXPECT_EQ(x, y);
}

TEST_P(AesRow, SetivRestartsTheMode) {
    std::mt19937_64 rng(3);
    const bytes key = random_bytes(rng, size_t(GetParam().alg->key_bytes)), iv = random_bytes(rng, 16);
    cipher_ptr c = keyed(GetParam().alg, key, iv);
    const bytes data = random_bytes(rng, 48);
    bytes x = data, y = data;
    ssh_cipher_encrypt(c.get(), x.data(), 16); // leaves cached keystream behind
    // Setting the IV has to drop that leftover keystream as well as reset the counter; otherwise y
    // would start with stale blocks.
    ssh_cipher_setiv(c.get(), iv.data());
    ssh_cipher_encrypt(c.get(), y.data(), 48);
    // The first use of x served only to disturb the state. It is refilled here to hold the
    // reference output of a fresh instance.
    x = data;
    cipher_ptr fresh = keyed(GetParam().alg, key, iv);
    ssh_cipher_encrypt(fresh.get(), x.data(), 48);
    EXPECT_EQ(x, y);
}

INSTANTIATE_TEST_SUITE_P(All, AesRow, ::testing::ValuesIn(aes_rows()), row_name);

// Software and AES-NI implementations of the same mode and key size.
struct impl_pair {
    // Both sides of a pair must share mode and key size, since the test feeds them the same key
    // and IV.
    const cipher_desc *sw, *ni;
};
const impl_pair impl_pairs[] = {
    {&ssh_aes128_cbc_sw, &ssh_aes128_cbc_ni},     {&ssh_aes192_cbc_sw, &ssh_aes192_cbc_ni},
    {&ssh_aes256_cbc_sw, &ssh_aes256_cbc_ni},     {&ssh_aes128_sdctr_sw, &ssh_aes128_sdctr_ni},
    {&ssh_aes192_sdctr_sw, &ssh_aes192_sdctr_ni}, {&ssh_aes256_sdctr_sw, &ssh_aes256_sdctr_ni},
    {&ssh_aes128_gcm_sw, &ssh_aes128_gcm_ni},     {&ssh_aes192_gcm_sw, &ssh_aes192_gcm_ni},
    {&ssh_aes256_gcm_sw, &ssh_aes256_gcm_ni},
};

class AesPair : public ::testing::TestWithParam<impl_pair> {
  protected:
    void SetUp() override {
        if (!aes_ni_available())
            GTEST_SKIP() << "no AES-NI on this processor";
    }
};

// Random keys, IVs, data and call boundaries: both implementations and both
// directions agree byte for byte, including GCM across messages.
TEST_P(AesPair, AgreeOverRandomSplits) {
    // The seed depends on the key size, so runs repeat exactly while different key sizes get
    // different data.
    std::mt19937_64 rng(0x5eed + uint64_t(GetParam().sw->real_key_bits));
    for (int trial = 0; trial < 40; trial++) {
        const bytes key = random_bytes(rng, size_t(GetParam().sw->key_bytes));
        bytes iv = random_bytes(rng, 16);
        // Bytes 4 to 15 all become FF. In SDCTR the first increment then carries through twelve
        // bytes into the top four. In GCM the invocation counter in bytes 4 to 11 is at its
        // maximum, so the first next_message wraps it.
        if (trial % 4 == 1) // counters about to carry
            memset(iv.data() + 4, 0xFF, 12);
        if (trial % 4 == 3) { // the low 64 bits wrap somewhere inside a run of eight
            memset(iv.data() + 8, 0xFF, 8);
            // With a draw of 3 the last byte is FC, so blocks one to four use FC to FF and the
            // fifth has a low half of zero. Draws of 0 to 15 put the wrap after 1 to 16 blocks.
            iv[15] = uint8_t(0xFF - rng() % 16);
        }
        cipher_ptr s = keyed(GetParam().sw, key, iv), n = keyed(GetParam().ni, key, iv);
        for (int msg = 0; msg < 3; msg++) {
            // Zero blocks is a possible draw. The software loop then makes no call, while the
            // AES-NI side gets a call with length 0.
            const size_t blocks = rng() % 40;
            bytes a = random_bytes(rng, 16 * blocks), b = a;
            // The direction is fixed within a message but may change from one message to the next
            // on the same instances. Both sides must therefore also leave matching state behind
            // after either direction.
            const bool decrypt = rng() & 1;
            size_t off = 0;
            // Only the software side is cut into random runs; the AES-NI side takes the whole
            // message in one call. Agreement thus covers the split as well as the implementation.
            while (off < blocks) {
                const size_t run_sw = 1 + rng() % (blocks - off);
                auto op = decrypt ? ssh_cipher_decrypt : ssh_cipher_encrypt;
                op(s.get(), a.data() + 16 * off, int32_t(16 * run_sw));
                off += run_sw;
            }
            auto op = decrypt ? ssh_cipher_decrypt : ssh_cipher_encrypt;
            op(n.get(), b.data(), int32_t(16 * blocks));
            ASSERT_EQ(hex(a), hex(b)) << "trial " << trial << " message " << msg;
            // Both sides step together, even after an empty message, or their GCM nonces would
            // drift apart.
            ssh_cipher_next_message(s.get());
            ssh_cipher_next_message(n.get());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, AesPair, ::testing::ValuesIn(impl_pairs),
                         [](const ::testing::TestParamInfo<impl_pair> &info) {
                             // Test names may hold only letters, digits and underscores. The part
                             // from " (" on names the implementation and is cut off, as a pair
                             // covers both. "AES-256 SDCTR (unaccelerated)" becomes
                             // "AES_256_SDCTR".
                             std::string s = info.param.sw->description;
                             std::string out;
                             for (char c : s.substr(0, s.find(" (")))
                                 out += isalnum(uint8_t(c)) ? c : '_';
                             return out;
                         });

// Counter rows of the concrete implementations, for the keystream checks.
std::vector<aes_row> concrete_rows(int mode) {
    std::vector<aes_row> out;
    for (const auto &r : aes_rows())
        if (r.mode == mode && r.alg->new_ != aes_select)
            out.push_back(r);
    return out;
}

// The keystream block that a counter mode XORs in, found by encrypting
// zeros.
bytes keystream(cipher_inst *c, size_t blocks) {
    // XOR with zero leaves the keystream itself in the buffer. The call also advances the counter
    // of c by the number of blocks, so successive calls return successive parts of the stream.
    bytes z(16 * blocks);
    ssh_cipher_encrypt(c, z.data(), int32_t(z.size()));
    return z;
}
// Gives the expected keystream block for a counter value written in hex. It can run on the
// instance under test because single-block encryption leaves the mode state alone.
bytes ecb_of(cipher_inst *c, const char *hexblock) {
    bytes b = unhex(hexblock);
    ecb(c, b.data());
    return b;
}

// A separate fixture type lets these tests have their own list of rows while keeping the processor
// check from AesRow.
class SdctrRow : public AesRow {};

TEST_P(SdctrRow, CounterWrapsModulo2To128AndCarriesIntoTheHighHalf) {
    const bytes key(size_t(GetParam().alg->key_bytes), 0x42);
    // The first counter wraps to zero as a whole. In the second only the low 64 bits are full, so
    // the carry must turn the high half's last byte from ef into f0.
    struct {
        const char *iv, *next;
    } cases[] = {
        {"ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000"},
        {"0123456789abcdefffffffffffffffff", "0123456789abcdf00000000000000000"},
    };
    for (const auto &cs : cases) {
        // One block, then five: the second call straddles a four-block
        // keystream group.
        cipher_ptr c = keyed(GetParam().alg, key, unhex(cs.iv));
        const bytes first = keystream(c.get(), 1), rest = keystream(c.get(), 5);
        EXPECT_EQ(hex(first), hex(ecb_of(c.get(), cs.iv)));
        EXPECT_EQ(hex(bytes(rest.begin(), rest.begin() + 16)), hex(ecb_of(c.get(), cs.next)));
    }
}

INSTANTIATE_TEST_SUITE_P(All, SdctrRow, ::testing::ValuesIn(concrete_rows(aes_row::SDCTR)), row_name);

class GcmRow : public AesRow {};

TEST_P(GcmRow, CounterBlocksFollowTheSshNonceLayout) {
    const bytes key(size_t(GetParam().alg->key_bytes), 0x17);
    // IV bytes 12 to 15 are ignored; the block counter starts at 1.
    cipher_ptr c = keyed(GetParam().alg, key, unhex("a1a2a3a4" "00000000ffffffff" "99999999"));
    // Six blocks take the counters 1 to 6, so checking the first and the last pins both the
    // starting value and the step.
    const bytes ks = keystream(c.get(), 6);
    EXPECT_EQ(hex(bytes(ks.begin(), ks.begin() + 16)), hex(ecb_of(c.get(), "a1a2a3a400000000ffffffff00000001")));
    EXPECT_EQ(hex(bytes(ks.end() - 16, ks.end())), hex(ecb_of(c.get(), "a1a2a3a400000000ffffffff00000006")));
    // next_message carries from the low half of the invocation counter into
    // the high half, and restarts the block counter.
    ssh_cipher_next_message(c.get());
    EXPECT_EQ(hex(keystream(c.get(), 1)), hex(ecb_of(c.get(), "a1a2a3a40000000100000000" "00000001")));
    ssh_cipher_next_message(c.get());
    EXPECT_EQ(hex(keystream(c.get(), 1)), hex(ecb_of(c.get(), "a1a2a3a40000000100000001" "00000001")));

    // The whole invocation counter wraps modulo 2^64.
    cipher_ptr w = keyed(GetParam().alg, key, unhex("a1a2a3a4" "ffffffffffffffff" "00000000"));
    ssh_cipher_next_message(w.get());
    EXPECT_EQ(hex(keystream(w.get(), 1)), hex(ecb_of(w.get(), "a1a2a3a40000000000000000" "00000001")));
}

TEST_P(GcmRow, BlockCounterWrapsWithoutCarryingIntoTheInvocationCounter) {
    const bytes key(size_t(GetParam().alg->key_bytes), 0x29);
    cipher_ptr c = keyed(GetParam().alg, key, unhex("01020304" "0a0b0c0d0e0f1011" "00000000"));
    // The setter has to match the implementation that made the instance, hence the choice by the
    // row's hardware flag.
    auto set = GetParam().hardware ? aes_ni_gcm_set_block_counter_for_testing
                                   : aes_sw_gcm_set_block_counter_for_testing;
    set(c.get(), 0xFFFFFFFE);
    // The three blocks use fffffffe, ffffffff and 00000000. The twelve bytes before the counter
    // must stay the same, whereas SDCTR would carry into them.
    const bytes ks = keystream(c.get(), 3);
    EXPECT_EQ(hex(bytes(ks.begin(), ks.begin() + 16)), hex(ecb_of(c.get(), "010203040a0b0c0d0e0f1011fffffffe")));
    EXPECT_EQ(hex(bytes(ks.begin() + 16, ks.begin() + 32)), hex(ecb_of(c.get(), "010203040a0b0c0d0e0f1011ffffffff")));
    EXPECT_EQ(hex(bytes(ks.begin() + 32, ks.end())), hex(ecb_of(c.get(), "010203040a0b0c0d0e0f101100000000")));
    // Eight blocks at once (the accelerated path) wrap the same way.
    set(c.get(), 0xFFFFFFFC);
    // Four blocks use fffffffc to ffffffff and the next four use 0 to 3, so the eighth block has
    // counter 3.
    const bytes ks8 = keystream(c.get(), 8);
    EXPECT_EQ(hex(bytes(ks8.end() - 16, ks8.end())), hex(ecb_of(c.get(), "010203040a0b0c0d0e0f101100000003")));
}

TEST_P(GcmRow, LengthFieldPassesInTheClear) {
    const bytes key(size_t(GetParam().alg->key_bytes), 0x17);
    cipher_ptr c = keyed(GetParam().alg, key, bytes(16));
    // The length field is four bytes. Both directions must leave it unchanged, which is why the
    // oracle test skips the first four bytes of each GCM packet when it encrypts.
    bytes len = unhex("0000ab10"), orig = len;
    ssh_cipher_encrypt_length(c.get(), len.data(), 4, 7);
    EXPECT_EQ(len, orig);
    ssh_cipher_decrypt_length(c.get(), len.data(), 4, 7);
    EXPECT_EQ(len, orig);
}

INSTANTIATE_TEST_SUITE_P(All, GcmRow, ::testing::ValuesIn(concrete_rows(aes_row::GCM)), row_name);

} // namespace
