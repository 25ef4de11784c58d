// Hybrid post-quantum key exchange. The other side of every exchange is
// built independently: python3-cryptography does the classical agreement and
// hashlib the combination (hybrid_oracle.py), and @noble/post-quantum the
// ML-KEM half. No sntrup761 implementation is available offline, so for
// that method our own encapsulation and decapsulation stand in for the KEM
// half while Python still does the classical half and the combination.
#include <gtest/gtest.h>

#include <sstream>

#include "crypto/hybrid.h"
#include "pq_test_util.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;

struct ecdh_key_deleter {
    void operator()(ecdh_key *k) const { ecdh_key_free(k); }
};
using ecdh_ptr = std::unique_ptr<ecdh_key, ecdh_key_deleter>;

struct hybrid_row {
    const kex_desc *kex;
    const char *curve, *hash; // as hybrid_oracle.py names them
    int mlkem_set;            // the noble parameter set; 0 for sntrup761
    size_t client_len, server_len, k_len;
    const char *description;
};

const hybrid_row kHybrids[] = {
    {&ssh_ntru_curve25519, "x25519", "sha512", 0, 1190, 1071, 64,
     "NTRU Prime / Curve25519 hybrid key exchange"},
    {&ssh_ntru_curve25519_openssh, "x25519", "sha512", 0, 1190, 1071, 64,
     "NTRU Prime / Curve25519 hybrid key exchange"},
    {&ssh_mlkem768_curve25519, "x25519", "sha256", 768, 1216, 1120, 32,
     "ML-KEM-768 / Curve25519 hybrid key exchange"},
    {&ssh_mlkem1024_p384, "p384", "sha384", 1024, 1665, 1665, 48,
     "ML-KEM-1024 / NIST P384 hybrid key exchange"},
    {&ssh_mlkem768_p256, "p256", "sha256", 768, 1249, 1153, 32,
     "ML-KEM-768 / NIST P256 hybrid key exchange"},
};

const hybrid_desc *desc_of(const hybrid_row &r) {
    return static_cast<const hybrid_desc *>(r.kex->extra);
}
const kem_desc *kem_of(const hybrid_row &r) { return desc_of(r)->pq_alg; }

bytes public_of(ecdh_key *k) {
    strbuf_ptr sb = strbuf_make();
    ecdh_key_getpublic(k, sb.get());
    return bytes_of(sb.get());
}

// K as written to the sink, or "refused" (checking nothing was written).
std::string key_with(ecdh_key *k, const bytes &peer) {
    strbuf_ptr sb = strbuf_make();
    if (!ecdh_key_getkey(k, make_ptrlen(peer.data(), peer.size()), sb.get())) {
        EXPECT_EQ(sb->len, 0u) << "a refused value still wrote to the sink";
        return "refused";
    }
    return tohex(sb->u, sb->len);
}

bytes concat(const bytes &a, const bytes &b) {
    bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<std::string> fields(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string f; in >> f;)
        out.push_back(f);
    return out;
}

// One noble request, split into its hex fields.
std::vector<std::string> noble(const std::string &request, std::string *skip) {
    std::vector<std::string> lines = run_js_oracle("mlkem_oracle.mjs", request + "\n", skip);
    if (!skip->empty() || lines.size() != 1) {
        EXPECT_TRUE(!skip->empty() || lines.size() == 1);
        return {};
    }
    return fields(lines[0]);
}

class HybridTest : public ::testing::Test {
    ScopedRandomPool pool_;
};

// The server side of a KEM: the ciphertext for ek and its secret.
struct encapsulation {
    bytes c, k;
};
encapsulation encapsulate_to(const hybrid_row &r, const bytes &ek, const std::string &label,
                             std::string *skip) {
    if (r.mlkem_set) {
        const bytes m = test_bytes(label, 32);
        auto f = noble("encaps " + std::to_string(r.mlkem_set) + " " + tohex(ek) + " " + tohex(m),
                       skip);
        if (f.size() != 2)
            return {};
        return {unhex(f[0]), unhex(f[1])};
    }
    strbuf_ptr c = strbuf_make(), k = strbuf_make_nm();
    EXPECT_TRUE(kem_encaps(kem_of(r), c.get(), k.get(), make_ptrlen(ek.data(), ek.size())));
    return {bytes_of(c.get()), bytes_of(k.get())};
}

// Our client, an independently built server reply. "zero" and "high" make
// Python choose its key so that the classical secret starts with a zero
// byte (a shorter mpint) or with its top bit set (a padded one).
TEST_F(HybridTest, ClientAgreesWithAnIndependentServer) {
    for (const hybrid_row &r : kHybrids) {
        for (const char *mode : {"any", "zero", "high"}) {
            SCOPED_TRACE(std::string(r.kex->name) + " " + mode);
            ecdh_ptr client(ecdh_key_new(r.kex, false));
            const bytes pub = public_of(client.get());
            ASSERT_EQ(pub.size(), r.client_len);
            const size_t ek_len = kem_of(r)->ek_len;
            const bytes ek(pub.begin(), pub.begin() + long(ek_len));
            const bytes classical(pub.begin() + long(ek_len), pub.end());

            std::string skip;
            encapsulation e = encapsulate_to(r, ek, std::string(r.kex->name) + mode, &skip);
            if (!skip.empty())
                GTEST_SKIP() << skip;
            ASSERT_EQ(e.c.size(), kem_of(r)->c_len);
            std::string args = std::string("combine ") + r.hash + " " + r.curve + " " +
                               tohex(classical) + " " + tohex(e.k);
            if (std::string(mode) != "any")
                args += std::string(" ") + mode;
            auto out = run_python("hybrid_oracle.py", args);
            ASSERT_EQ(out.size(), 1u);
            auto f = fields(out[0]);
            ASSERT_EQ(f.size(), 2u);
            const bytes reply = concat(e.c, unhex(f[0]));
            ASSERT_EQ(reply.size(), r.server_len);
            ASSERT_EQ(f[1].size(), 2 * (4 + r.k_len));
            EXPECT_EQ(key_with(client.get(), reply), f[1]);
        }
    }
}

// Our server, an independent client: noble's key pair (ours for
// sntrup761) and Python's classical key.
TEST_F(HybridTest, ServerAgreesWithAnIndependentClient) {
    for (const hybrid_row &r : kHybrids) {
        SCOPED_TRACE(r.kex->name);
        const kem_desc *kem = kem_of(r);
        std::string skip;
        bytes ek, noble_dk;
        kem_dk_ptr our_dk;
        if (r.mlkem_set) {
            const bytes seed = test_bytes(std::string("client ") + r.kex->name, 64);
            auto f = noble("keygen " + std::to_string(r.mlkem_set) + " " + tohex(seed), &skip);
            if (!skip.empty())
                GTEST_SKIP() << skip;
            ASSERT_EQ(f.size(), 2u);
            ek = unhex(f[0]);
            noble_dk = unhex(f[1]);
        } else {
            strbuf_ptr sb = strbuf_make();
            our_dk.reset(kem_keygen(kem, sb.get()));
            ek = bytes_of(sb.get());
        }
        auto kg = run_python("hybrid_oracle.py", std::string("keygen ") + r.curve);
        ASSERT_EQ(kg.size(), 1u);
        auto key = fields(kg[0]);
        ASSERT_EQ(key.size(), 2u);
        const bytes init = concat(ek, unhex(key[1]));
        ASSERT_EQ(init.size(), r.client_len);

        ecdh_ptr server(ecdh_key_new(r.kex, true));
        const std::string k = key_with(server.get(), init);
        ASSERT_NE(k, "refused");
        const bytes reply = public_of(server.get());
        ASSERT_EQ(reply.size(), r.server_len);
        const bytes c(reply.begin(), reply.begin() + long(kem->c_len));
        const bytes classical(reply.begin() + long(kem->c_len), reply.end());

        bytes k_pq;
        if (r.mlkem_set) {
            auto f = noble("decaps " + std::to_string(r.mlkem_set) + " " + tohex(noble_dk) + " " +
                               tohex(c),
                           &skip);
            ASSERT_EQ(f.size(), 1u);
            k_pq = unhex(f[0]);
        } else {
            strbuf_ptr sb = strbuf_make_nm();
            ASSERT_TRUE(kem_decaps(our_dk.get(), sb.get(), make_ptrlen(c.data(), c.size())));
            k_pq = bytes_of(sb.get());
        }
        auto out = run_python("hybrid_oracle.py", std::string("combine ") + r.hash + " " +
                                                      r.curve + " " + tohex(classical) + " " +
                                                      tohex(k_pq) + " " + key[0]);
        ASSERT_EQ(out.size(), 1u);
        auto f = fields(out[0]);
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[0], key[1]) << "the oracle did not reuse the client key";
        EXPECT_EQ(k, f[1]);
    }
}

// Both halves of ours, fed each other's values; the client's public value
// is the same on every call, as the exchange hash needs.
TEST_F(HybridTest, ClientAndServerAgree) {
    for (const hybrid_row &r : kHybrids) {
        SCOPED_TRACE(r.kex->name);
        ecdh_ptr client(ecdh_key_new(r.kex, false)), server(ecdh_key_new(r.kex, true));
        EXPECT_EQ(client->vt, &hybrid_client_vt);
        EXPECT_EQ(server->vt, &hybrid_server_vt);
        const bytes init = public_of(client.get());
        EXPECT_EQ(public_of(client.get()), init);
        const std::string k = key_with(server.get(), init);
        ASSERT_NE(k, "refused");
        EXPECT_EQ(k.size(), 2 * (4 + r.k_len));
        EXPECT_EQ(key_with(client.get(), public_of(server.get())), k);
    }
}

// A tampered ciphertext is not noticed here: implicit rejection gives a
// different secret, which the host-key signature then fails on.
TEST_F(HybridTest, AFlippedCiphertextBitGivesADifferentKey) {
    for (const hybrid_row &r : kHybrids) {
        SCOPED_TRACE(r.kex->name);
        for (size_t byte : {size_t(0), kem_of(r)->c_len - 1}) {
            ecdh_ptr client(ecdh_key_new(r.kex, false)), server(ecdh_key_new(r.kex, true));
            const std::string k = key_with(server.get(), public_of(client.get()));
            bytes reply = public_of(server.get());
            reply[byte] ^= 0x10;
            const std::string tampered = key_with(client.get(), reply);
            EXPECT_NE(tampered, "refused");
            EXPECT_NE(tampered, k);
        }
    }
}

// A classical value the agreement must refuse, of the right length.
bytes bad_classical(const hybrid_row &r, const bytes &good) {
    bytes v = good;
    if (std::string(r.curve) == "x25519")
        std::fill(v.begin(), v.end(), 0); // small order: all-zero result
    else
        v.back() ^= 1; // off the curve
    return v;
}

TEST_F(HybridTest, ClientRefusesMalformedReplies) {
    for (const hybrid_row &r : kHybrids) {
        SCOPED_TRACE(r.kex->name);
        const size_t c_len = kem_of(r)->c_len;
        ecdh_ptr client(ecdh_key_new(r.kex, false)), server(ecdh_key_new(r.kex, true));
        ASSERT_NE(key_with(server.get(), public_of(client.get())), "refused");
        const bytes good = public_of(server.get());
        const bytes c(good.begin(), good.begin() + long(c_len));
        const bytes classical(good.begin() + long(c_len), good.end());

        const std::vector<bytes> cases = {
            {},
            bytes(good.begin(), good.begin() + long(c_len) - 1), // short of the ciphertext
            c,                                                   // no classical value
            bytes(good.begin(), good.end() - 1),                 // classical value cut short
            concat(good, {0}),                                   // classical value too long
            concat(c, bad_classical(r, classical)),
        };
        for (size_t i = 0; i < cases.size(); i++)
            EXPECT_EQ(key_with(client.get(), cases[i]), "refused") << "case " << i;
        // The refusals left the client usable.
        EXPECT_NE(key_with(client.get(), good), "refused");
    }
}

TEST_F(HybridTest, ServerRefusesMalformedInitsAndSendsNoCiphertext) {
    for (const hybrid_row &r : kHybrids) {
        SCOPED_TRACE(r.kex->name);
        const size_t ek_len = kem_of(r)->ek_len;
        ecdh_ptr client(ecdh_key_new(r.kex, false));
        const bytes good = public_of(client.get());
        const bytes ek(good.begin(), good.begin() + long(ek_len));
        const bytes classical(good.begin() + long(ek_len), good.end());

        std::vector<bytes> cases = {
            {},
            bytes(good.begin(), good.begin() + long(ek_len) - 1),
            ek,
            bytes(good.begin(), good.end() - 1),
            concat(ek, bad_classical(r, classical)),
        };
        if (r.mlkem_set) {
            // The first 12-bit coefficient set to 4095, beyond q.
            bytes bad_ek = ek;
            bad_ek[0] = 0xff;
            bad_ek[1] |= 0x0f;
            cases.push_back(concat(bad_ek, classical));
        }
        for (size_t i = 0; i < cases.size(); i++) {
            ecdh_ptr server(ecdh_key_new(r.kex, true));
            bytes classical_only = public_of(server.get());
            EXPECT_EQ(key_with(server.get(), cases[i]), "refused") << "case " << i;
            EXPECT_EQ(public_of(server.get()), classical_only)
                << "case " << i << ": a refused exchange left a ciphertext to send";
        }
    }
}

TEST_F(HybridTest, DescriptionsAndMessageNames) {
    for (const hybrid_row &r : kHybrids) {
        EXPECT_STREQ(ecdh_key_description(r.kex).get(), r.description);
    }
    for (const ecdhkex_desc *vt : {&hybrid_selector_vt, &hybrid_client_vt, &hybrid_server_vt})
        EXPECT_EQ(vt->naming_context, 4);
}

// The classical secret as a fixed-length string: the mpint's value, zero
// filled on the left, whether it came with a padding byte or short.
TEST(HybridReformat, FixedLengthBigEndian) {
    struct row {
        std::string mpint;
        size_t n;
        std::string want;
    };
    const std::string ff(62, 'f'), ones(62, '1');
    const row rows[] = {
        {"00000000", 32, std::string(64, '0')},
        {"0000000105", 32, std::string(62, '0') + "05"},
        {"00000002017f", 48, std::string(92, '0') + "017f"},
        {"00000021" "00" "ff" + ff, 32, "ff" + ff},
        {"00000020" "7f" + ff, 32, "7f" + ff},
        {"00000021" "0080" + ones, 48, std::string(32, '0') + "80" + ones},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.mpint);
        const bytes in = unhex(r.mpint);
        strbuf_ptr out = strbuf_make();
        reformat_mpint_be(make_ptrlen(in.data(), in.size()), out.get(), r.n);
        EXPECT_EQ(tohex(out->u, out->len), r.want);
    }
    const bytes in = unhex("0000000105");
    strbuf_ptr out32 = strbuf_make(), out48 = strbuf_make();
    reformat_mpint_be_32(make_ptrlen(in.data(), in.size()), out32.get());
    reformat_mpint_be_48(make_ptrlen(in.data(), in.size()), out48.get());
    EXPECT_EQ(out32->len, 32u);
    EXPECT_EQ(out48->len, 48u);
}

// Internal misuse stops the program with its own text; no peer input can
// get here (the reformat input is always our own classical output).
TEST(HybridDeathTest, MisuseIsAProgrammingError) {
    const bytes trailing = unhex("000000010500"), truncated = unhex("0000000205");
    strbuf_ptr out = strbuf_make();
    EXPECT_DEATH(reformat_mpint_be_32(make_ptrlen(trailing.data(), trailing.size()), out.get()),
                 "get_avail\\(src\\) == 0");
    EXPECT_DEATH(reformat_mpint_be_32(make_ptrlen(truncated.data(), truncated.size()), out.get()),
                 "!get_err\\(src\\)");
    EXPECT_DEATH(hybrid_client_vt.new_(&ssh_mlkem768_curve25519, true), "!is_server");
    EXPECT_DEATH(hybrid_server_vt.new_(&ssh_mlkem768_curve25519, false), "is_server");
}

} // namespace
