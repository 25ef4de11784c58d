// ML-KEM against an independent implementation (the JavaScript oracle),
// plus the input checks and the implicit rejection, on every parameter set.
#include <gtest/gtest.h>
#include <sstream>

#include "crypto/hash.h"
#include "crypto/kem.h"
#include "crypto/mlkem.h"
#include "pq_test_util.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

// Runs ML-KEM on fixed inputs, so that keys, ciphertexts and secrets can be compared byte for byte
// with another implementation, and then feeds it altered ones. keygen_from, encaps_with and
// decaps_with wrap the library calls and return plain byte vectors, which the tests change and
// pass on to the next step. A failed call still hands back its buffers, so a test can see that
// nothing was written. The last test goes through the descriptor instead and draws its randomness
// from a pool.
struct MlkemRow {
    const char *name;
    const kem_desc *kem;
    const mlkem_params *params;
    int set; // the oracle's name for it
    // Sizes from the standard's table.
    size_t ek_len, dk_len, c_len;
};

// With k = 2, 3 and 4, ek is 384k + 32 bytes and dk is 768k + 96. For 768 that gives 1184 and
// 2400.
const MlkemRow rows[] = {
    {"512", &ssh_mlkem512, &mlkem_params_512, 512, 800, 1632, 768},
    {"768", &ssh_mlkem768, &mlkem_params_768, 768, 1184, 2400, 1088},
    {"1024", &ssh_mlkem1024, &mlkem_params_1024, 1024, 1568, 3168, 1568},
};

class Mlkem : public ::testing::TestWithParam<MlkemRow> {};

std::string row_name(const ::testing::TestParamInfo<MlkemRow> &info) {
    return std::string("MLKEM") + info.param.name;
}

using bytes = std::vector<unsigned char>;

struct KeyPair {
    bytes ek, dk;
};

// d and z are passed without a length and must be 32 bytes each. The same pair gives the same
// keys, which the comparisons depend on.
KeyPair keygen_from(const mlkem_params *params, const bytes &d, const bytes &z) {
    strbuf_ptr ek = strbuf_make(), dk = strbuf_make_nm();
    mlkem_keygen_internal(ek.get(), dk.get(), params, d.data(), z.data());
    return {bytes_of(ek.get()), bytes_of(dk.get())};
}

// Also carries the result of decapsulation, where c stays empty.
struct Encapsulation {
    bool ok;
    bytes c, k;
};

// ek goes in with its length, so that keys of the wrong size can be tried; m is a bare pointer to
// 32 bytes.
Encapsulation encaps_with(const mlkem_params *params, const bytes &ek, const bytes &m) {
    strbuf_ptr c = strbuf_make(), k = strbuf_make_nm();
    bool ok = mlkem_encaps_internal(c.get(), k.get(), params, make_ptrlen(ek.data(), ek.size()),
                                    m.data());
    return {ok, bytes_of(c.get()), bytes_of(k.get())};
}

Encapsulation decaps_with(const mlkem_params *params, const bytes &dk, const bytes &c) {
    strbuf_ptr k = strbuf_make_nm();
    bool ok = mlkem_decaps(k.get(), params, make_ptrlen(dk.data(), dk.size()),
                           make_ptrlen(c.data(), c.size()));
    return {ok, {}, bytes_of(k.get())};
}

bytes concat(const bytes &a, const bytes &b) {
    bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

// Stands in for the rejection hash of ML-KEM, so the expected secret is worked out apart from the
// decapsulation code.
bytes shake256_32(const bytes &data) {
    bytes out(32);
    hash_simple(&ssh_shake256_32bytes, make_ptrlen(data.data(), data.size()), out.data());
    return out;
}

TEST_P(Mlkem, DescriptorMatchesTheStandardSizes) {
    const MlkemRow &row = GetParam();
    EXPECT_EQ(row.kem->params, row.params);
    EXPECT_EQ(row.kem->ek_len, row.ek_len);
    EXPECT_EQ(row.kem->c_len, row.c_len);
    EXPECT_STREQ(row.kem->description, (std::string("ML-KEM-") + row.name).c_str());
    EXPECT_EQ(mlkem_dk_len(row.params), row.dk_len);
}

// Key generation, encapsulation and decapsulation (of honest and of tampered
// ciphertexts, ours and the oracle's) byte for byte against the oracle.
TEST_P(Mlkem, AgreesWithIndependentImplementation) {
    // The local work for the cases comes first and the oracle is called once with the whole batch.
    // The checks in the first loop therefore run even where the oracle cannot.
    const MlkemRow &row = GetParam();
    constexpr int CASES = 6;
    std::ostringstream req;
    struct Case {
        KeyPair ours;
        Encapsulation enc, dec, tampered_dec;
        bytes tampered, m2;
    };
    std::vector<Case> cases;
    for (int i = 0; i < CASES; i++) {
        // The label goes into each input, so that parameter sets, cases and the four values all
        // differ yet repeat from run to run.
        std::string label = std::string("mlkem ") + row.name + " case " + std::to_string(i);
        bytes d = test_bytes(label + " d", 32), z = test_bytes(label + " z", 32);
        bytes m = test_bytes(label + " m", 32), m2 = test_bytes(label + " m2", 32);
        Case cs;
        cs.ours = keygen_from(row.params, d, z);
        cs.enc = encaps_with(row.params, cs.ours.ek, m);
        ASSERT_TRUE(cs.enc.ok);
        cs.dec = decaps_with(row.params, cs.ours.dk, cs.enc.c);
        ASSERT_TRUE(cs.dec.ok);
        EXPECT_EQ(tohex(cs.dec.k), tohex(cs.enc.k));
        // A different bit of a different byte in each case, first and last
        // bytes included.
        cs.tampered = cs.enc.c;
        // Cases 0 and 1 take the first and last byte, the rest step by 197 and wrap: with 768
        // bytes, case 4 lands on 788 - 768 = 20. Case i flips bit i.
        size_t pos = i == 0 ? 0 : i == 1 ? cs.tampered.size() - 1 : (i * 197) % cs.tampered.size();
        cs.tampered[pos] ^= uint8_t(1u << (i % 8));
        cs.tampered_dec = decaps_with(row.params, cs.ours.dk, cs.tampered);
        // A tampered ciphertext of the right length is no error: decapsulation succeeds with a
        // different secret.
        ASSERT_TRUE(cs.tampered_dec.ok);
        cs.m2 = m2;

        req << "keygen " << row.set << " " << tohex(concat(d, z)) << "\n";
        req << "encaps " << row.set << " " << tohex(cs.ours.ek) << " " << tohex(m) << "\n";
        req << "decaps " << row.set << " " << tohex(cs.ours.dk) << " " << tohex(cs.tampered)
            << "\n";
        // This ciphertext is made by the oracle alone, to be decapsulated here later.
        req << "encaps " << row.set << " " << tohex(cs.ours.ek) << " " << tohex(m2) << "\n";
        cases.push_back(cs);
    }
    std::string skip;
    std::vector<std::string> lines = run_js_oracle("mlkem_oracle.mjs", req.str(), &skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // Fatal, because the loop indexes lines without checking. Six cases make 24 lines.
    ASSERT_EQ(lines.size(), size_t(4 * CASES));
    for (int i = 0; i < CASES; i++) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Case &cs = cases[i];
        std::istringstream kg(lines[4 * i]), en(lines[4 * i + 1]), en2(lines[4 * i + 3]);
        std::string ek, dk, c, k, c2, k2;
        // If a field is missing from the line, its string stays empty and the comparison below
        // fails.
        kg >> ek >> dk;
        en >> c >> k;
        en2 >> c2 >> k2;
        EXPECT_EQ(tohex(cs.ours.ek), ek);
        EXPECT_EQ(tohex(cs.ours.dk), dk);
        EXPECT_EQ(tohex(cs.enc.c), c);
        EXPECT_EQ(tohex(cs.enc.k), k);
        // The decaps reply is the secret alone, so the line is compared unsplit.
        EXPECT_EQ(tohex(cs.tampered_dec.k), lines[4 * i + 2]);
        // The oracle's own ciphertext decapsulates to its secret here.
        Encapsulation theirs = decaps_with(row.params, cs.ours.dk, unhex(c2));
        ASSERT_TRUE(theirs.ok);
        EXPECT_EQ(tohex(theirs.k), k2);
    }
}

TEST_P(Mlkem, TamperedCiphertextYieldsTheRejectionSecret) {
    const MlkemRow &row = GetParam();
    KeyPair kp = keygen_from(row.params, test_bytes("reject d", 32), test_bytes("reject z", 32));
    Encapsulation enc = encaps_with(row.params, kp.ek, test_bytes("reject m", 32));
    ASSERT_TRUE(enc.ok);
    // z is the last 32 bytes of dk.
    bytes z(kp.dk.end() - 32, kp.dk.end());
    for (size_t pos : {size_t(0), size_t(100), enc.c.size() - 1}) {
        bytes c = enc.c;
        c[pos] ^= 0x10;
        Encapsulation dec = decaps_with(row.params, kp.dk, c);
        ASSERT_TRUE(dec.ok);
        // The rejection secret is SHAKE256 of z followed by the ciphertext as received, so it
        // depends on the tampered bytes and repeats for the same input.
        EXPECT_EQ(tohex(dec.k), tohex(shake256_32(concat(z, c)))) << "byte " << pos;
        EXPECT_NE(tohex(dec.k), tohex(enc.k));
    }
}

TEST_P(Mlkem, MalformedEncapsulationKeysAreRefused) {
    const MlkemRow &row = GetParam();
    KeyPair kp = keygen_from(row.params, test_bytes("bad ek d", 32), test_bytes("bad ek z", 32));
    bytes m = test_bytes("bad ek m", 32);
    struct BadKey {
        const char *what;
        bytes ek;
    };
    std::vector<BadKey> bad;
    bad.push_back({"one byte short", bytes(kp.ek.begin(), kp.ek.end() - 1)});
    bad.push_back({"one byte long", concat(kp.ek, {0})});
    bytes first = kp.ek; // first 12-bit value 3329 = 0xD01
    // Values are packed in 12 bits, low byte first: 0x01 and the low half of the next byte, 0xD,
    // make 0xD01. The upper half belongs to the second value and is kept. 3329 is the modulus, the
    // first value out of range.
    first[0] = 0x01;
    first[1] = uint8_t((first[1] & 0xF0) | 0x0D);
    bad.push_back({"first value 3329", first});
    bytes last = kp.ek; // last 12-bit value of t at 4095
    // 256 values of 12 bits take 384 bytes for each of the k polynomials, so t ends at 1152 when k
    // is 3. The 32-byte seed behind it has no range to check.
    size_t tend = 384 * size_t(row.params->k);
    last[tend - 1] = 0xFF;
    // The last value is the final byte of t plus the upper half of the one before it; setting both
    // gives 0xFFF.
    last[tend - 2] |= 0xF0;
    bad.push_back({"last value 4095", last});
    for (const BadKey &b : bad) {
        Encapsulation enc = encaps_with(row.params, b.ek, m);
        EXPECT_FALSE(enc.ok) << b.what;
        EXPECT_TRUE(enc.c.empty() && enc.k.empty()) << b.what;
    }
    // 3328 is in range, so the same position holding it is accepted.
    bytes edge = kp.ek;
    edge[0] = 0x00;
    edge[1] = uint8_t((edge[1] & 0xF0) | 0x0D);
    // Encapsulation needs no matching dk, so an altered key with its values in range still works.
    EXPECT_TRUE(encaps_with(row.params, edge, m).ok);
}

TEST_P(Mlkem, MalformedDecapsulationInputsAreRefused) {
    const MlkemRow &row = GetParam();
    KeyPair kp = keygen_from(row.params, test_bytes("bad dk d", 32), test_bytes("bad dk z", 32));
    Encapsulation enc = encaps_with(row.params, kp.ek, test_bytes("bad dk m", 32));
    ASSERT_TRUE(enc.ok);
    bytes hash_broken = kp.dk;
    // dk holds 384k bytes of secret vector, the ek of 384k + 32, the hash of ek and then z. With k
    // = 3 the hash starts at 2336.
    hash_broken[768 * size_t(row.params->k) + 32] ^= 1; // the stored SHA3-256 of ek
    bytes ek_broken = kp.dk;
    // Here the hash is intact and the key it covers is not. Both changes must be caught by hashing
    // the embedded ek again.
    ek_broken[384 * size_t(row.params->k) + 5] ^= 1; // the embedded ek
    struct Bad {
        const char *what;
        bytes dk, c;
    };
    const Bad bad[] = {
        {"ciphertext one byte short", kp.dk, bytes(enc.c.begin(), enc.c.end() - 1)},
        {"ciphertext one byte long", kp.dk, concat(enc.c, {0})},
        {"dk one byte short", bytes(kp.dk.begin(), kp.dk.end() - 1), enc.c},
        {"stored hash altered", hash_broken, enc.c},
        {"embedded ek altered", ek_broken, enc.c},
    };
    for (const Bad &b : bad) {
        Encapsulation dec = decaps_with(row.params, b.dk, b.c);
        EXPECT_FALSE(dec.ok) << b.what;
        // Unlike a tampered ciphertext of the right length, these inputs give no secret at all,
        // not even the rejection one.
        EXPECT_TRUE(dec.k.empty()) << b.what;
    }
}

// Through the descriptor, with the random pool: lengths and agreement.
TEST_P(Mlkem, DescriptorRoundTrip) {
    const MlkemRow &row = GetParam();
    // Key generation and encapsulation take random bytes through the descriptor, so the pool has
    // to exist before the first call and outlive the last.
    ScopedRandomPool pool;
    const kem_desc *kem = row.kem;
    strbuf_ptr ek = strbuf_make();
    kem_dk_ptr dk(kem_keygen(kem, ek.get()));
    ASSERT_EQ(ek->len, row.ek_len);
    EXPECT_EQ(dk->vt, kem);
    std::string previous;
    for (int i = 0; i < 3; i++) {
        strbuf_ptr c = strbuf_make(), k = strbuf_make_nm(), k2 = strbuf_make_nm();
        ASSERT_TRUE(kem_encaps(kem, c.get(), k.get(), ptrlen_from_strbuf(ek.get())));
        ASSERT_EQ(c->len, row.c_len);
        ASSERT_EQ(k->len, KEM_SECRET_LEN);
        ASSERT_TRUE(kem_decaps(dk.get(), k2.get(), ptrlen_from_strbuf(c.get())));
        EXPECT_EQ(tohex(bytes_of(k2.get())), tohex(bytes_of(k.get())));
        // previous starts empty, so the first round passes trivially; later rounds show that
        // encapsulating to the same ek gives a new secret.
        EXPECT_NE(tohex(bytes_of(k.get())), previous) << "fresh randomness per encapsulation";
        previous = tohex(bytes_of(k.get()));
    }
    strbuf_ptr k = strbuf_make_nm();
    strbuf_ptr shortc = strbuf_make();
    // Zero bytes will do, as the length alone must cause the refusal, with k left empty.
    put_padding(shortc.get(), row.c_len - 1, 0);
    EXPECT_FALSE(kem_decaps(dk.get(), k.get(), ptrlen_from_strbuf(shortc.get())));
    EXPECT_EQ(k->len, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllSets, Mlkem, ::testing::ValuesIn(rows), row_name);

} // namespace
