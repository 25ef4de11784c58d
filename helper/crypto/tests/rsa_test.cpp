// RSA against python3-cryptography: signatures byte for byte, OAEP and
// PKCS#1 type-2 encryption that it decrypts, plus the key checks and the
// refusals of unusable public keys.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/key_components.h"
#include "crypto/mpint.h"
#include "crypto/random_pool.h"
#include "crypto/rsa.h"
#include "rsa_test_keys.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

using rsa_ptr = std::unique_ptr<rsa_key, rsa_key_deleter>;
using key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

// Holds one reference to the random pool from before the first test until after the last, so that
// tests which encrypt need not manage it themselves.
struct RandomPool : ::testing::Environment {
    void SetUp() override { random_ref(); }
    void TearDown() override { random_unref(); }
};
// Registration happens during static initialisation, ahead of the test run. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
const auto *const pool_env = ::testing::AddGlobalTestEnvironment(new RandomPool);

// Runs one of the blob writers into a temporary strbuf and copies the result out by length, since
// blobs are binary and may contain NUL bytes.
std::string blob_of(keyobj *k, void (*writer)(keyobj *, BinarySink *)) {
    strbuf *sb = strbuf_new();
    writer(k, sb);
    std::string s(sb->s, sb->len);
    strbuf_free(sb);
    return s;
}

// Builds a public blob as name, exponent, modulus, with both numbers given in hex. Nothing is
// checked here, which lets the tests below make blobs that the reader must refuse.
std::string pub_blob(ptrlen name, const char *ehex, const char *nhex) {
    strbuf *sb = strbuf_new();
    put_stringpl(sb, name);
    mpint *e = mp_from_hex(ehex), *n = mp_from_hex(nhex);
    put_mp_ssh2(sb, e);
    put_mp_ssh2(sb, n);
    mp_free(e);
    mp_free(n);
    std::string s(sb->s, sb->len);
    strbuf_free(sb);
    return s;
}

// The ptrlen only borrows the string's bytes. Passing a temporary works inside a single call
// expression, because the temporary lives until that full expression ends; storing the result of
// pl() on a temporary would leave it dangling.
ptrlen pl(const std::string &s) { return make_ptrlen(s.data(), s.size()); }

// The signature string inside an SSH signature blob.
std::string sig_bytes(const std::string &blob, std::string *name = nullptr) {
    // The blob is two length-prefixed strings, the algorithm name and then the signature. A short
    // blob sets the source's error flag, which the expectation below reports without stopping the
    // test.
    BinarySource src(pl(blob));
    ptrlen n = get_string(&src), s = get_string(&src);
    EXPECT_FALSE(get_err(&src));
    if (name)
        *name = std::string(static_cast<const char *>(n.ptr), n.len);
    return std::string(static_cast<const char *>(s.ptr), s.len);
}

std::string sign(keyobj *k, const std::string &msg, unsigned flags) {
    strbuf *sb = strbuf_new();
    ssh_key_sign(k, pl(msg), flags, sb);
    std::string s(sb->s, sb->len);
    strbuf_free(sb);
    return s;
}

// --- catalogue --------------------------------------------------------------

struct AlgRow {
    const char *name;
    const keyalg *alg;
    // A bit mask of signing flags: 6 is 2 (SHA-256) plus 4 (SHA-512). The SHA-2 rows have 0
    // because their hash is already fixed by the name.
    unsigned supported;
};
const AlgRow alg_rows[] = {
    {"ssh-rsa", &ssh_rsa, 6},
    {"rsa-sha2-256", &ssh_rsa_sha256, 0},
    {"rsa-sha2-512", &ssh_rsa_sha512, 0},
};

TEST(KeyAlgCatalogue, RsaRowsByNameAndData) {
    for (const AlgRow &r : alg_rows) {
        SCOPED_TRACE(r.name);
        // Both lookups must return the very same descriptor, as other tests compare descriptors by
        // address.
        EXPECT_EQ(find_pubkey_alg(r.name), r.alg);
        EXPECT_EQ(find_pubkey_alg_len(ptrlen_from_asciz(r.name)), r.alg);
        EXPECT_STREQ(r.alg->ssh_id, r.name);
        EXPECT_STREQ(r.alg->cache_id, "rsa2");
        EXPECT_FALSE(r.alg->is_certificate);
        EXPECT_EQ(r.alg->base_alg, nullptr);
        EXPECT_EQ(ssh_keyalg_supported_flags(r.alg), r.supported);
        EXPECT_TRUE(ssh_keyalg_variable_size(r.alg));
        EXPECT_STREQ(sfree_ptr<char>(ssh_keyalg_desc(r.alg)).get(), "RSA");
        EXPECT_EQ(r.alg->ca_public_blob, nullptr);
        EXPECT_EQ(r.alg->check_cert, nullptr);
        EXPECT_EQ(r.alg->related_alg, nullptr);
    }
    // Near misses: lookup is case-sensitive, does not accept a longer name, and honours the given
    // length, so six characters of "ssh-rsa" are just "ssh-rs".
    EXPECT_EQ(find_pubkey_alg("RSA-SHA2-256"), nullptr);
    EXPECT_EQ(find_pubkey_alg("ssh-rsa2"), nullptr);
    EXPECT_EQ(find_pubkey_alg_len(make_ptrlen("ssh-rsa", 6)), nullptr);
}

TEST(KeyAlgCatalogue, NamesDistinctAndHostKeyTableWithinCatalogue) {
    // Compares each pair once. Lookup by name would be ambiguous if two descriptors shared an
    // ssh_id.
    for (size_t i = 0; i < n_keyalgs; i++)
        for (size_t j = i + 1; j < n_keyalgs; j++)
            EXPECT_STRNE(all_keyalgs[i]->ssh_id, all_keyalgs[j]->ssh_id);
    for (size_t i = 0; i < n_ssh2_hostkey_algs; i++) {
        bool found = false;
        // Identity is by address: a host key entry pointing at a separate copy of a descriptor
        // would fail here even with the same name.
        for (size_t j = 0; j < n_keyalgs; j++)
            found |= all_keyalgs[j] == ssh2_hostkey_algs[i].alg;
        EXPECT_TRUE(found) << ssh2_hostkey_algs[i].alg->ssh_id;
    }
    // Within the plain RSA family: SHA-512, then SHA-256, then SHA-1.
    std::vector<const keyalg *> rsa_order;
    // The filter keeps table order, so the comparison below checks the sequence and also that no
    // plain RSA entry is missing or listed twice.
    for (size_t i = 0; i < n_ssh2_hostkey_algs; i++)
        if (ssh2_hostkey_algs[i].id == HK_RSA && !ssh2_hostkey_algs[i].alg->is_certificate)
            rsa_order.push_back(ssh2_hostkey_algs[i].alg);
    EXPECT_EQ(rsa_order, (std::vector<const keyalg *>{&ssh_rsa_sha512, &ssh_rsa_sha256, &ssh_rsa}));
}

TEST(KeyAlgCatalogue, AlternateIds) {
    // With both flags set (6) the name reported for ssh-rsa is rsa-sha2-512, while signing with
    // both flags gives rsa-sha2-256, as the flavours table further down expects. The SHA-2
    // descriptors ignore the flags and give their own name.
    struct {
        const keyalg *alg;
        unsigned flags;
        const char *want;
    } rows[] = {
        {&ssh_rsa, 0, "ssh-rsa"},         {&ssh_rsa, 2, "rsa-sha2-256"},
        {&ssh_rsa, 4, "rsa-sha2-512"},    {&ssh_rsa, 6, "rsa-sha2-512"},
        {&ssh_rsa_sha256, 4, "rsa-sha2-256"}, {&ssh_rsa_sha512, 2, "rsa-sha2-512"},
    };
    for (auto &r : rows)
        EXPECT_STREQ(ssh_keyalg_alternate_ssh_id(r.alg, r.flags), r.want)
            << r.alg->ssh_id << " " << r.flags;
}

// --- parsing public keys ----------------------------------------------------

TEST(RsaPublicKey, AcceptsAndRefuses) {
    // Each hex digit is four bits, so 512 of them make 2048. Ending in f keeps the modulus odd,
    // which leaves the exponent as the only thing varied in the first rows.
    std::string n2048(512, 'f'); // 2^2048 - 1: odd
    std::string huge = "1" + std::string(4096, '0') + "1"; // 16385 bits
    std::string max = std::string(4096, 'f');              // 16384 bits
    // The accepted rows have an odd modulus of at most 16384 bits and an odd exponent above 1 and
    // below the modulus. In the "e>n" row 0x10001 is set against 0xc5, which is 197. The truncated
    // blob stops inside the modulus: 11 bytes of name, 7 of exponent and 4 of length leave 18 of
    // the modulus's 257 bytes.
    struct {
        const char *what;
        std::string blob;
        bool ok;
    } rows[] = {
        {"e=3", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "3", n2048.c_str()), true},
        {"e=65537", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "10001", n2048.c_str()), true},
        {"e=1", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "1", n2048.c_str()), false},
        {"e=2", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "2", n2048.c_str()), false},
        {"e=0", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "0", n2048.c_str()), false},
        {"e=n", pub_blob(PTRLEN_LITERAL("ssh-rsa"), n2048.c_str(), n2048.c_str()), false},
        {"e>n", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "10001", "c5"), false},
        {"even n", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "3", "fffe"), false},
        {"n=0", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "3", "0"), false},
        {"n=1", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "3", "1"), false},
        {"16384 bits", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "10001", max.c_str()), true},
        {"16385 bits", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "10001", huge.c_str()), false},
        {"other name", pub_blob(PTRLEN_LITERAL("rsa-sha2-256"), "10001", n2048.c_str()), false},
        {"truncated", pub_blob(PTRLEN_LITERAL("ssh-rsa"), "10001", n2048.c_str()).substr(0, 40),
         false},
    };
    for (auto &r : rows) {
        // The name inside the blob must be "ssh-rsa" for all three descriptors, since it names the
        // key format and not the signature hash. That is why the "other name" row is refused even
        // by ssh_rsa_sha256.
        for (const keyalg *alg : {&ssh_rsa, &ssh_rsa_sha256, &ssh_rsa_sha512}) {
            SCOPED_TRACE(std::string(r.what) + " " + alg->ssh_id);
            // Refusal shows as a null key here and as a negative bit count from
            // ssh_key_public_bits. The two paths must agree on every row.
            key_ptr k(ssh_key_new_pub(alg, pl(r.blob)));
            EXPECT_EQ(k != nullptr, r.ok);
            EXPECT_EQ(ssh_key_public_bits(alg, pl(r.blob)) >= 0, r.ok);
            if (k) {
                EXPECT_EQ(ssh_key_alg(k.get()), alg);
                EXPECT_FALSE(ssh_key_has_private(k.get()));
                // Writing the key back must give the input byte for byte, still under the name
                // ssh-rsa whatever the descriptor is.
                EXPECT_EQ(blob_of(k.get(), ssh_key_public_blob), r.blob);
            }
        }
        // The key exchange has its own entry point for reading a public key, and it must accept
        // and refuse the same rows.
        rsa_ptr kex(ssh_rsakex_newkey(pl(r.blob)));
        EXPECT_EQ(kex != nullptr, r.ok) << r.what;
    }
}

TEST(RsaPublicKey, Ssh1ReaderRefusesUnusableNumbers) {
    // In decimal the rows are e=37 with n=197, an even n of 196, e=1, and e=199 above n=197. Only
    // the first is usable.
    struct {
        const char *e, *n;
        bool ok;
    } rows[] = {{"25", "c5", true}, {"25", "c4", false}, {"1", "c5", false}, {"c7", "c5", false}};
    for (auto &r : rows) {
        strbuf *sb = strbuf_new();
        // The SSH-1 form starts with a 32-bit bit count, here 8 to match 0xc5 and 0xc4. The
        // modulus then comes before the exponent, which is the order RSA_SSH1_MODULUS_FIRST tells
        // the reader to expect.
        put_uint32(sb, 8);
        mpint *e = mp_from_hex(r.e), *n = mp_from_hex(r.n);
        put_mp_ssh1(sb, n);
        put_mp_ssh1(sb, e);
        BinarySource src(ptrlen_from_strbuf(sb));
        rsa_key key;
        BinarySource_get_rsa_ssh1_pub(&src, &key, RSA_SSH1_MODULUS_FIRST);
        EXPECT_EQ(!get_err(&src), r.ok) << r.e << " " << r.n;
        // These hold for the refused rows too: the reader flags an error on the source but still
        // fills in the key. So callers must look at get_err, and the key must be freed in both
        // cases.
        EXPECT_EQ(key.bits, 8);
        EXPECT_EQ(key.bytes, 1);
        EXPECT_TRUE(mp_cmp_eq(key.modulus.get(), n));
        // The length helper only measures the blob, so it succeeds even for numbers the reader
        // refuses, and gives -1 once a byte is missing.
        EXPECT_EQ(rsa_ssh1_public_blob_len(ptrlen_from_strbuf(sb)), ptrdiff_t(sb->len));
        EXPECT_EQ(rsa_ssh1_public_blob_len(make_ptrlen(sb->s, sb->len - 1)), -1);
        freersakey(&key);
        mp_free(e);
        mp_free(n);
        strbuf_free(sb);
    }
}

TEST(RsaPublicKey, CacheStrAndComponents) {
    rsa_key key;
    // The unique pointers take ownership of the numbers. The cache string puts the exponent first
    // and then the modulus, both in hex with an 0x prefix: 65537 becomes 0x10001.
    key.exponent.reset(mp_from_integer(65537));
    key.modulus.reset(mp_from_integer(0xC5));
    EXPECT_STREQ(sfree_ptr<char>(rsastr_fmt(&key)).get(), "0x10001,0xc5");
    freersakey(&key);

    const TestRsaKey &tk = python_rsa_key(512);
    rsa_ptr k(rsa_key_from_test_key(tk));
    ASSERT_TRUE(k);
    std::unique_ptr<key_components, key_components_deleter> kc(ssh_key_components(k.get()));
    const char *names[] = {"key_type", "public_modulus", "public_exponent", "private_exponent",
                           "private_p", "private_q", "private_inverse_q_mod_p"};
    // Fatal on purpose: the loops below index seven components without further checks.
    ASSERT_EQ(kc->components.size(), 7u);
    EXPECT_EQ(kc->components[0].type, COMPONENT_TEXT);
    EXPECT_STREQ(kc->components[0].str->s, "RSA");
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(kc->components[i].name, names[i]);
    // Component 0 is the text "RSA" and has no number behind it, so component i matches test key
    // entry i - 1: n, e, d, p, q and then the inverse of q.
    for (size_t i = 1; i < 7; i++) {
        ASSERT_EQ(kc->components[i].type, COMPONENT_MPINT);
        sfree_ptr<char> hex(mp_get_hex(kc->components[i].mp.get()));
        // python's p > q order matches our canonical form
        static const int from[] = {0, 0, 1, 2, 3, 4, 5};
        EXPECT_EQ(hex.get(), tk.hex[size_t(from[i])]) << names[i];
    }
}

// --- private keys -----------------------------------------------------------

TEST(RsaPrivateKey, CheckCanonicalisesAndRefuses) {
    const TestRsaKey &tk = python_rsa_key(512);
    // Assembles a private key with no checks at all, so that rsa_verify sees exactly the values
    // given. The exponents always come from the test key; the primes, modulus and inverse vary by
    // call.
    auto build = [&](const char *p, const char *q, const char *n, const char *iqmp) {
        rsa_key *k = rsa_key_new();
        k->modulus.reset(mp_from_hex(n));
        k->exponent.reset(mp_from_hex(tk.hex[1].c_str()));
        k->private_exponent.reset(mp_from_hex(tk.hex[2].c_str()));
        k->p.reset(mp_from_hex(p));
        k->q.reset(mp_from_hex(q));
        k->inverse_q_mod_p.reset(mp_from_hex(iqmp));
        return rsa_ptr(k);
    };
    const char *n = tk.hex[0].c_str(), *p = tk.hex[3].c_str(), *q = tk.hex[4].c_str(),
               *iqmp = tk.hex[5].c_str();

    // Swapped primes and a wrong inverse: accepted, and put right.
    rsa_ptr swapped = build(q, p, n, "1234");
    // rsa_verify changes the key it is given: it exchanges the primes so that p > q and computes
    // the inverse afresh, so the bogus 0x1234 must be gone in the values read back next.
    ASSERT_TRUE(rsa_verify(swapped.get()));
    sfree_ptr<char> hp(mp_get_hex(swapped->p.get())), hq(mp_get_hex(swapped->q.get())),
        hi(mp_get_hex(swapped->inverse_q_mod_p.get()));
    EXPECT_EQ(std::string(hp.get()), tk.hex[3]);
    EXPECT_EQ(std::string(hq.get()), tk.hex[4]);
    EXPECT_EQ(std::string(hi.get()), tk.hex[5]);

    EXPECT_TRUE(rsa_verify(build(p, q, n, iqmp).get()));
    EXPECT_FALSE(rsa_verify(build(p, p, n, iqmp).get())) << "p = q";
    // p = q with n = p^2 passes the product and exponent checks (d is right
    // modulo p - 1); it must be refused before q is inverted modulo p.
    mpint_ptr pm(mp_from_hex(p));
    mpint_ptr psq(mp_mul(pm.get(), pm.get()));
    sfree_ptr<char> psq_hex(mp_get_hex(psq.get()));
    EXPECT_FALSE(rsa_verify(build(p, p, psq_hex.get(), iqmp).get())) << "p = q, n = p^2";
    EXPECT_FALSE(rsa_verify(build(p, "1", n, iqmp).get())) << "q < 2";
    EXPECT_FALSE(rsa_verify(build(p, "2", n, iqmp).get())) << "even q";
    std::string other_n = tk.hex[0];
    // Swaps the last hex digit for a different odd one, f to d and anything else to f. The modulus
    // keeps its length and stays odd, so it is the product of the primes that no longer fits.
    other_n.back() = other_n.back() == 'f' ? 'd' : 'f';
    EXPECT_FALSE(rsa_verify(build(p, q, other_n.c_str(), iqmp).get())) << "pq != n";
    rsa_ptr bad_d = build(p, q, n, iqmp);
    // Adding 2 keeps d odd, as a valid d must be, but moves the product ed by 2e, so it is no
    // longer 1 modulo p - 1 and q - 1.
    mp_add_integer_into(bad_d->private_exponent.get(), bad_d->private_exponent.get(), 2);
    EXPECT_FALSE(rsa_verify(bad_d.get())) << "ed != 1";
}

TEST(RsaPrivateKey, NewPrivRoundTripAndRefusesBadKeys) {
    const TestRsaKey &tk = python_rsa_key(1024);
    rsa_ptr k(rsa_key_from_test_key(tk));
    ASSERT_TRUE(k);
    EXPECT_EQ(ssh_key_alg(k.get()), &ssh_rsa);
    EXPECT_TRUE(ssh_key_has_private(k.get()));
    // The private blob does not stand alone: ssh_key_new_priv takes it together with the public
    // blob. The OpenSSH form is read by itself from one source.
    std::string pub = blob_of(k.get(), ssh_key_public_blob);
    std::string priv = blob_of(k.get(), ssh_key_private_blob);
    std::string osh = blob_of(k.get(), ssh_key_openssh_blob);
    for (const keyalg *alg : {&ssh_rsa, &ssh_rsa_sha256, &ssh_rsa_sha512}) {
        // The same two blobs load under every RSA descriptor. Only the descriptor on the resulting
        // key differs, which the equal OpenSSH blobs below confirm.
        key_ptr k2(ssh_key_new_priv(alg, pl(pub), pl(priv)));
        ASSERT_TRUE(k2);
        EXPECT_EQ(ssh_key_alg(k2.get()), alg);
        EXPECT_EQ(blob_of(k2.get(), ssh_key_openssh_blob), osh);
        // The OpenSSH reader always gives ssh-rsa, whatever was asked for.
        BinarySource src(pl(osh));
        key_ptr k3(ssh_key_new_priv_openssh(alg, &src));
        ASSERT_TRUE(k3);
        EXPECT_EQ(ssh_key_alg(k3.get()), &ssh_rsa);
        // The reader must consume exactly one key and leave nothing over, since it takes a source
        // that may hold further data.
        EXPECT_EQ(get_avail(&src), 0u);
    }
    // Twenty bytes are far too few for the private numbers of a 1024-bit key, so this fails while
    // parsing, before the numbers can be checked against each other.
    EXPECT_FALSE(key_ptr(ssh_key_new_priv(&ssh_rsa, pl(pub), pl(priv.substr(0, 20)))));
    // A private half from another key fails the check.
    rsa_ptr other(rsa_key_from_test_key(python_rsa_key(512)));
    std::string other_priv = blob_of(other.get(), ssh_key_private_blob);
    EXPECT_FALSE(key_ptr(ssh_key_new_priv(&ssh_rsa, pl(pub), pl(other_priv))));
}

// --- signatures -------------------------------------------------------------

struct Flavour {
    // One way of making a signature: the descriptor the key is loaded under and the flags passed
    // when signing, then the name expected in the blob and the hash the Python oracle should use.
    const keyalg *alg;
    unsigned flags;
    const char *name;
    const char *pyhash;
};
// With both SHA-2 flags set, signing settles on SHA-256. A key loaded under a SHA-2 descriptor
// needs no flags, because the descriptor already fixes the hash.
const Flavour flavours[] = {
    {&ssh_rsa, 0, "ssh-rsa", "sha1"},
    {&ssh_rsa, SSH_AGENT_RSA_SHA2_256, "rsa-sha2-256", "sha256"},
    {&ssh_rsa, SSH_AGENT_RSA_SHA2_512, "rsa-sha2-512", "sha512"},
    {&ssh_rsa, SSH_AGENT_RSA_SHA2_256 | SSH_AGENT_RSA_SHA2_512, "rsa-sha2-256", "sha256"},
    {&ssh_rsa_sha256, 0, "rsa-sha2-256", "sha256"},
    {&ssh_rsa_sha512, 0, "rsa-sha2-512", "sha512"},
};

// A signature is verified under the name in its blob, not under the signer's descriptor. An
// ssh_rsa key signing with the SHA-256 flag makes a blob that ssh_rsa_sha256 must verify.
const keyalg *verifier_for(const char *name) { return find_pubkey_alg(name); }

TEST(RsaSignature, MatchesPythonCryptography) {
    for (int bits : {1024, 2048}) {
        const TestRsaKey &tk = python_rsa_key(bits);
        rsa_ptr base(rsa_key_from_test_key(tk));
        ASSERT_TRUE(base);
        std::string pub = blob_of(base.get(), ssh_key_public_blob);
        std::string priv = blob_of(base.get(), ssh_key_private_blob);
        for (const Flavour &f : flavours) {
            key_ptr k(ssh_key_new_priv(f.alg, pl(pub), pl(priv)));
            // These cover the empty message and, at 55 bytes, the longest one that SHA-1 and
            // SHA-256 pad into a single 64-byte block; 300 bytes need several blocks for all three
            // hashes.
            const size_t lens[] = {0, 1, 55, 300};
            // One Python run signs all four messages, which saves starting the interpreter for
            // each. The colon before each message keeps the empty one present as an argument; the
            // results are matched to lens by position.
            std::string args = std::string("sign ") + tk.nums + " " + f.pyhash;
            for (size_t len : lens)
                args += " :" + tohex(pattern_message(len));
            auto wants = run_python("rsa_oracle.py", args);
            ASSERT_EQ(wants.size(), 4u);
            for (size_t li = 0; li < 4; li++) {
                size_t len = lens[li];
                auto m = pattern_message(len);
                std::string msg(m.begin(), m.end());
                SCOPED_TRACE(std::to_string(bits) + " " + f.alg->ssh_id + " flags " +
                             std::to_string(f.flags) + " len " + std::to_string(len));
                std::string blob = sign(k.get(), msg, f.flags), name;
                std::string s = sig_bytes(blob, &name);
                EXPECT_EQ(name, f.name);
                std::vector<std::string> want = {wants[li]};
                std::string got = tohex(s.data(), s.size());
                // The oracle writes the full modulus width. Its leading zero bytes are removed,
                // two digits at a time, only while it is longer than our signature, so a signature
                // of ours that lost a nonzero byte still fails the comparison.
                if (!strcmp(f.name, "ssh-rsa")) {
                    // Leading zeros dropped on the SHA-1 form only.
                    while (want[0].size() > got.size() && want[0].compare(0, 2, "00") == 0)
                        want[0].erase(0, 2);
                } else {
                    // The SHA-2 forms have a fixed width, 128 bytes for a 1024-bit key, zeros
                    // included.
                    EXPECT_EQ(s.size(), size_t(bits / 8));
                }
                EXPECT_EQ(got, want[0]);

                key_ptr v(ssh_key_new_pub(verifier_for(f.name), pl(pub)));
                EXPECT_TRUE(ssh_key_verify(v.get(), pl(blob), pl(msg)));
                EXPECT_FALSE(ssh_key_verify(v.get(), pl(blob), pl(msg + "x")));
                // Any other descriptor refuses a blob not named as its own.
                for (const keyalg *other : {&ssh_rsa, &ssh_rsa_sha256, &ssh_rsa_sha512}) {
                    if (other == verifier_for(f.name))
                        continue;
                    key_ptr o(ssh_key_new_pub(other, pl(pub)));
                    EXPECT_FALSE(ssh_key_verify(o.get(), pl(blob), pl(msg)));
                }
            }
        }
    }
}

// The reverse of sig_bytes: wraps any bytes under any name, so that a test can alter the signature
// number and keep the framing valid.
std::string sig_blob(const char *name, const std::string &s) {
    strbuf *sb = strbuf_new();
    put_stringz(sb, name);
    put_string(sb, s.data(), s.size());
    std::string out(sb->s, sb->len);
    strbuf_free(sb);
    return out;
}

TEST(RsaSignature, RefusesTamperedAndOutOfRange) {
    rsa_ptr k(rsa_key_from_test_key(python_rsa_key(1024)));
    std::string msg = "message";
    std::string blob = sign(k.get(), msg, SSH_AGENT_RSA_SHA2_256);
    std::string s = sig_bytes(blob);
    key_ptr v(ssh_key_new_pub(&ssh_rsa_sha256, pl(blob_of(k.get(), ssh_key_public_blob))));
    // The unaltered signature goes through the same rewrapping first. The refusals below can then
    // be put down to the change made and not to sig_blob.
    ASSERT_TRUE(ssh_key_verify(v.get(), pl(sig_blob("rsa-sha2-256", s)), pl(msg)));
    // Leading zero bytes do not change the number.
    EXPECT_TRUE(ssh_key_verify(v.get(), pl(sig_blob("rsa-sha2-256", std::string(3, '\0') + s)),
                               pl(msg)));

    // One flipped bit in the first, middle and last byte, at 0, 64 and 127 for a full 128-byte
    // signature. In the first byte the flip may also push the number past the modulus, and that
    // must be refused as well.
    for (size_t i : {size_t(0), s.size() / 2, s.size() - 1}) {
        std::string t = s;
        t[i] ^= 0x40;
        EXPECT_FALSE(ssh_key_verify(v.get(), pl(sig_blob("rsa-sha2-256", t)), pl(msg))) << i;
    }
    // s + n is the same residue but is not a valid signature value.
    mpint *sv = mp_from_bytes_be(pl(s));
    // Both addends are below 2^1024, so the sum can need 1025 bits; the extra word holds the
    // carry, without which the sum would wrap.
    mpint *sum = mp_make_sized(k->modulus->nw + 1);
    mp_add_into(sum, sv, k->modulus.get());
    // Bytes are appended from the most significant down. Testing i before decrementing it lets the
    // unsigned counter include byte 0 and stop there. The result may start with zero bytes, which
    // do not change the number.
    std::string big;
    for (size_t i = mp_max_bytes(sum); i-- > 0;)
        big += char(mp_get_byte(sum, i));
    EXPECT_FALSE(ssh_key_verify(v.get(), pl(sig_blob("rsa-sha2-256", big)), pl(msg)));
    // The modulus itself is the smallest number out of range, written in its full 128 bytes.
    std::string nbytes;
    for (size_t i = 128; i-- > 0;)
        nbytes += char(mp_get_byte(k->modulus.get(), i));
    EXPECT_FALSE(ssh_key_verify(v.get(), pl(sig_blob("rsa-sha2-256", nbytes)), pl(msg)));
    mp_free(sum);
    mp_free(sv);
    // With its last byte gone, the signature string claims more than the blob still holds. The
    // empty blob next lacks even a name.
    EXPECT_FALSE(ssh_key_verify(v.get(), pl(blob.substr(0, blob.size() - 1)), pl(msg)));
    EXPECT_FALSE(ssh_key_verify(v.get(), pl(std::string()), pl(msg)));
}

TEST(RsaSignature, SshRsaDropsLeadingZeroByte) {
    // A 512-bit key keeps thousands of signatures quick and still has room for SHA-256, which
    // needs 54 of its 64 bytes.
    const TestRsaKey &tk = python_rsa_key(512);
    rsa_ptr k(rsa_key_from_test_key(tk));
    key_ptr v(ssh_key_new_pub(&ssh_rsa, pl(blob_of(k.get(), ssh_key_public_blob))));
    // A signature is below 2^(8(k-1)) for between one message in 256 and
    // one in 512, by the size of the modulus: 20000 tries all miss with a
    // chance under 1e-16.
    int found = 0;
    for (int i = 0; i < 20000 && found < 1; i++) {
        std::string msg = "msg " + std::to_string(i);
        std::string blob = sign(k.get(), msg, 0);
        std::string s = sig_bytes(blob);
        // The full width is 512 / 8 = 64 bytes, so anything shorter has had at least one leading
        // zero byte dropped.
        if (s.size() < 64) {
            found++;
            EXPECT_TRUE(ssh_key_verify(v.get(), pl(blob), pl(msg)));
            // The same key and message under SHA-256 must give all 64 bytes, since dropping zeros
            // belongs to the ssh-rsa form alone.
            std::string sha2 = sig_bytes(sign(k.get(), msg, SSH_AGENT_RSA_SHA2_256));
            EXPECT_EQ(sha2.size(), 64u);
            auto want = run_python("rsa_oracle.py",
                                   "sign " + tk.nums + " sha1 " + tohex(msg.data(), msg.size()));
            // Every leading zero byte goes (one in 256 of these signatures
            // is below 2^(8(k-2)) too); the oracle's form has all 64 bytes.
            EXPECT_EQ(std::string(2 * (64 - s.size()), '0') + tohex(s.data(), s.size()),
                      want.at(0));
        }
    }
    EXPECT_EQ(found, 1);
}

TEST(RsaSignature, ShortKeysByFlavour) {
    // A 400-bit modulus: 50 bytes, enough for SHA-1 (38) but not SHA-256
    // (54) or SHA-512 (86).
    std::string n400 = "c" + std::string(98, '0') + "1";
    // The modulus has 100 hex digits. The leading c sets the top bit, making it exactly 400 bits,
    // and the final 1 makes it odd. Its factors do not matter, because a public key is only
    // checked for size and parity.
    std::string blob = pub_blob(PTRLEN_LITERAL("ssh-rsa"), "10001", n400.c_str());
    key_ptr k(ssh_key_new_pub(&ssh_rsa, pl(blob)));
    ASSERT_TRUE(k);
    EXPECT_EQ(ssh_key_invalid(k.get(), 0), nullptr);
    // For flags 6 the message names rsa-sha2-256, the same choice that signing makes. The caller
    // owns the returned text and frees it.
    struct {
        unsigned flags;
        const char *msg;
    } rows[] = {
        {2, "400-bit RSA key is too short to generate rsa-sha2-256 signatures"},
        {4, "400-bit RSA key is too short to generate rsa-sha2-512 signatures"},
        {6, "400-bit RSA key is too short to generate rsa-sha2-256 signatures"},
    };
    for (auto &r : rows) {
        sfree_ptr<char> m(ssh_key_invalid(k.get(), r.flags));
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m.get(), r.msg);
    }
    key_ptr k256(ssh_key_new_pub(&ssh_rsa_sha256, pl(blob)));
    // A short key must make verification return false. It must not reach the assertion in
    // rsa_pkcs1_signature_string, which ends the process when the padding cannot fit.
    EXPECT_FALSE(ssh_key_verify(k256.get(), pl(sig_blob("rsa-sha2-256", "x")), pl("m")));
}

TEST(RsaSignature, PaddingLayout) {
    // The fixed part is three bytes of framing (00, 01 and a later 00), the DER header and the
    // digest: 3 + 15 + 20 = 38 for SHA-1, 3 + 19 + 32 = 54 for SHA-256 and 3 + 19 + 64 = 86 for
    // SHA-512.
    struct {
        const hash_desc *h;
        size_t fixed;
    } rows[] = {{&ssh_sha1, 38}, {&ssh_sha256, 54}, {&ssh_sha512, 86}};
    for (auto &r : rows) {
        // Every byte beyond the fixed part becomes one FF. An extra of 0 is the smallest size
        // allowed and has no FF bytes, so the closing zero sits right after the 01.
        for (size_t extra : {0, 1, 10}) {
            size_t k = r.fixed + extra;
            secure_bytes s = rsa_pkcs1_signature_string(k, r.h, PTRLEN_LITERAL("abc"));
            ASSERT_EQ(s.size(), k);
            EXPECT_EQ(s[0], 0);
            EXPECT_EQ(s[1], 1);
            for (size_t i = 0; i < extra; i++)
                EXPECT_EQ(s[2 + i], 0xFF);
            EXPECT_EQ(s[2 + extra], 0);
            // 0x30 is the DER tag of a SEQUENCE, the start of the structure that names the hash;
            // the digest itself fills the last hlen bytes.
            EXPECT_EQ(s[3 + extra], 0x30);
            unsigned char d[64];
            hash_simple(r.h, PTRLEN_LITERAL("abc"), d);
            EXPECT_EQ(memcmp(s.data() + k - r.h->hlen, d, r.h->hlen), 0);
        }
    }
}

TEST(RsaSignatureDeathTest, ProgrammingErrors) {
    EXPECT_DEATH(rsa_pkcs1_signature_string(100, &ssh_md5, PTRLEN_LITERAL("")),
                 "bad hash algorithm for RSA PKCS#1");
    // 53 is one byte less than the 54 that SHA-256 needs.
    EXPECT_DEATH(rsa_pkcs1_signature_string(53, &ssh_sha256, PTRLEN_LITERAL("")),
                 "nbytes >= fixed_parts");
}

// --- encryption -------------------------------------------------------------

TEST(RsaKex, OaepDecryptedByPythonAndBack) {
    // The longest input is k - 2 * hlen - 2 bytes for a k-byte modulus: 128 - 40 - 2 = 86 and 256
    // - 64 - 2 = 190.
    struct {
        int bits;
        const hash_desc *h;
        const char *py;
        size_t maxlen;
    } rows[] = {{1024, &ssh_sha1, "sha1", 86}, {2048, &ssh_sha256, "sha256", 190}};
    for (auto &r : rows) {
        const TestRsaKey &tk = python_rsa_key(r.bits);
        rsa_ptr priv(rsa_key_from_test_key(tk));
        rsa_ptr pub(ssh_rsakex_newkey(pl(blob_of(priv.get(), ssh_key_public_blob))));
        ASSERT_TRUE(pub);
        EXPECT_EQ(ssh_rsakex_klen(pub.get()), r.bits);
        for (size_t len : {size_t(1), size_t(33), r.maxlen}) {
            SCOPED_TRACE(std::to_string(r.bits) + " " + std::to_string(len));
            // The transport encrypts an SSH-2 mpint in string form.
            strbuf *secret = strbuf_new();
            auto m = pattern_message(len);
            // Turns the pattern into a valid mpint: a 4-byte length, then a value whose top byte
            // is made nonzero and below 0x80, so it is positive and without needless zeros. For 33
            // bytes the length says 29. The 1-byte case is left as it is and cannot be an mpint.
            if (len >= 5) {
                m[4] &= 0x7F;
                m[4] |= 0x01;
                PUT_32BIT_MSB_FIRST(m.data(), uint32_t(len - 4));
            }
            put_data(secret, m.data(), m.size());
            // OAEP is randomised, so the ciphertext cannot be compared with a fixed one; it is
            // decrypted by Python and by our own code instead.
            strbuf *ct = ssh_rsakex_encrypt(pub.get(), r.h, ptrlen_from_strbuf(secret));
            EXPECT_EQ(ct->len, size_t(r.bits / 8));
            auto dec = run_python("rsa_oracle.py", std::string("oaep-decrypt ") + tk.nums + " " +
                                                       r.py + " " + tohex(ct->u, ct->len));
            EXPECT_EQ(dec.at(0), tohex(m));
            mpint *x = ssh_rsakex_decrypt(priv.get(), r.h, ptrlen_from_strbuf(ct));
            // Encryption takes any bytes, but our decryption also parses an mpint out of them, so
            // the 1-byte message comes back as null.
            EXPECT_EQ(x != nullptr, len >= 5);
            if (x) {
                mpint *want = mp_from_bytes_be(make_ptrlen(m.data() + 4, len - 4));
                EXPECT_TRUE(mp_cmp_eq(x, want));
                mp_free(want);
                mp_free(x);
            }
            strbuf_free(ct);
            strbuf_free(secret);
        }
        // A python ciphertext of an mpint string decrypts; one byte short fails.
        auto pyct = run_python("rsa_oracle.py", std::string("oaep-encrypt ") + tk.nums + " " +
                                                    r.py + " 0000000201ff");
        // The plaintext is the length 00000002 and then 01ff, so the value is 0x1ff, or 511.
        auto ctb = unhex(pyct.at(0));
        mpint *x = ssh_rsakex_decrypt(priv.get(), r.h, make_ptrlen(ctb.data(), ctb.size()));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(mp_get_integer(x), 0x1FFu);
        mp_free(x);
        EXPECT_EQ(ssh_rsakex_decrypt(priv.get(), r.h, make_ptrlen(ctb.data(), ctb.size() - 1)),
                  nullptr);
        // One flipped ciphertext bit changes the whole decrypted block, so the OAEP check fails
        // and no number is returned.
        ctb[10] ^= 1;
        EXPECT_EQ(ssh_rsakex_decrypt(priv.get(), r.h, make_ptrlen(ctb.data(), ctb.size())),
                  nullptr);
        // Trailing bytes after the mpint are refused.
        pyct = run_python("rsa_oracle.py", std::string("oaep-encrypt ") + tk.nums + " " + r.py +
                                               " 0000000201ff00");
        ctb = unhex(pyct.at(0));
        EXPECT_EQ(ssh_rsakex_decrypt(priv.get(), r.h, make_ptrlen(ctb.data(), ctb.size())),
                  nullptr);
    }
}

TEST(RsaKexDeathTest, OaepLengthLimit) {
    rsa_ptr pub(rsa_key_from_test_key(python_rsa_key(2048)));
    // One byte over the limit of 190 for a 2048-bit key and SHA-256.
    std::string data(191, 'x');
    EXPECT_DEATH(ssh_rsakex_encrypt(pub.get(), &ssh_sha256, pl(data)),
                 "in.len > 0 && in.len <= k - 2\\*HLEN - 2");
}

TEST(RsaSsh1, EncryptionDecryptedByPython) {
    const TestRsaKey &tk = python_rsa_key(1024);
    rsa_ptr k(rsa_key_from_test_key(tk));
    // The size of the SSH-1 block in bytes, 1024 / 8, which the encryption needs.
    k->bytes = 128;
    // 117 is 128 - 11, the longest message that leaves the eight padding bytes OpenSSL wants. 124
    // is 128 - 4, the longest our own code takes: two leading bytes, one padding byte and a zero.
    for (size_t len : {size_t(1), size_t(32), size_t(117), size_t(124)}) {
        SCOPED_TRACE(len);
        auto m = pattern_message(len);
        std::vector<unsigned char> buf(128);
        // Encryption works in place: the message goes in at the front of the buffer, and the
        // ciphertext then fills all 128 bytes.
        memcpy(buf.data(), m.data(), len);
        ASSERT_TRUE(rsa_ssh1_encrypt(buf.data(), int(len), k.get()));
        if (len <= 128 - 11) { // OpenSSL insists on 8 bytes of padding
            auto dec = run_python("rsa_oracle.py", "pkcs1-decrypt " + tk.nums + " " + tohex(buf));
            EXPECT_EQ(dec.at(0), tohex(m));
        }

        mpint *c = mp_from_bytes_be(make_ptrlen(buf.data(), buf.size()));
        strbuf *out = strbuf_new();
        EXPECT_TRUE(rsa_ssh1_decrypt_pkcs1(c, k.get(), out));
        EXPECT_EQ(tohex(out->u, out->len), tohex(m));
        strbuf_free(out);
        // The raw decryption shows the layout: 00 02, nonzero padding, 00.
        mpint *raw = rsa_ssh1_decrypt(c, k.get());
        // mp_get_byte counts from the least significant end, so byte j of the block is number 127
        // - j. For a 117-byte message the padding is at 125 down to 118, the zero at 117 and the
        // message below it.
        EXPECT_EQ(mp_get_byte(raw, 127), 0u);
        EXPECT_EQ(mp_get_byte(raw, 126), 2u);
        for (size_t i = 2; i < 128 - len - 1; i++)
            EXPECT_NE(mp_get_byte(raw, 127 - i), 0u) << i;
        EXPECT_EQ(mp_get_byte(raw, len), 0u);
        mp_free(raw);
        mp_free(c);
    }
    std::vector<unsigned char> buf(128);
    // 125 bytes would need a block of at least 129 with the framing and one padding byte, so the
    // call returns false.
    EXPECT_FALSE(rsa_ssh1_encrypt(buf.data(), 125, k.get()));
}

TEST(RsaSsh1, PaddingBytesAreNonzeroAndSpread) {
    // Over many encryptions the padding bytes take every value 1..255 and
    // never 0; the bias-free construction keeps the counts near uniform.
    rsa_ptr k(rsa_key_from_test_key(python_rsa_key(512)));
    k->bytes = 64;
    std::vector<int> counts(256);
    // Each round gives 64 - 4 - 3 = 57 padding bytes, so 120 rounds give 6840, or about 27 for
    // each of the 255 possible values.
    for (int round = 0; round < 120; round++) {
        std::vector<unsigned char> buf(64, 0xAA);
        ASSERT_TRUE(rsa_ssh1_encrypt(buf.data(), 4, k.get()));
        mpint *c = mp_from_bytes_be(make_ptrlen(buf.data(), buf.size()));
        mpint *raw = rsa_ssh1_decrypt(c, k.get());
        for (size_t i = 2; i < 64 - 4 - 1; i++)
            counts[mp_get_byte(raw, 63 - i)]++;
        mp_free(raw);
        mp_free(c);
    }
    EXPECT_EQ(counts[0], 0);
    int seen = 0;
    for (int v = 1; v < 256; v++)
        seen += counts[size_t(v)] > 0;
    // A few values may be missing without failing the test, which keeps a random run from failing
    // by bad luck; a zero among the padding is never tolerated.
    EXPECT_GT(seen, 250);
}

TEST(RsaSsh1, ExactlyOnePaddingByte) {
    rsa_ptr k(rsa_key_from_test_key(python_rsa_key(512)));
    k->bytes = 64;
    std::vector<unsigned char> buf(64, 0x55);
    // 60 bytes are the most that fit in 64: the padding is the single byte at 61, between the 2 at
    // 62 and the zero at 60, and the message starts at 59. One more byte, tried at the end, is
    // refused.
    ASSERT_TRUE(rsa_ssh1_encrypt(buf.data(), 60, k.get()));
    mpint *c = mp_from_bytes_be(make_ptrlen(buf.data(), buf.size()));
    mpint *raw = rsa_ssh1_decrypt(c, k.get());
    EXPECT_EQ(mp_get_byte(raw, 62), 2u);
    EXPECT_NE(mp_get_byte(raw, 61), 0u);
    EXPECT_EQ(mp_get_byte(raw, 60), 0u);
    EXPECT_EQ(mp_get_byte(raw, 59), 0x55u);
    mp_free(raw);
    mp_free(c);
    std::vector<unsigned char> buf2(64);
    EXPECT_FALSE(rsa_ssh1_encrypt(buf2.data(), 61, k.get()));
}

TEST(RsaSsh1, AgentFormRoundTripAndFingerprintShape) {
    rsa_ptr k(rsa_key_from_test_key(python_rsa_key(512)));
    strbuf *sb = strbuf_new();
    rsa_ssh1_private_blob_agent(sb, k.get());
    BinarySource src(ptrlen_from_strbuf(sb));
    // The agent form holds the whole private key, so it reads back with nothing but the source,
    // and the reader must use it all up.
    rsa_ptr k2(BinarySource_get_rsa_ssh1_priv_agent(&src));
    EXPECT_FALSE(get_err(&src));
    EXPECT_EQ(get_avail(&src), 0u);
    EXPECT_TRUE(mp_cmp_eq(k2->private_exponent.get(), k->private_exponent.get()));
    EXPECT_TRUE(mp_cmp_eq(k2->p.get(), k->p.get()));
    EXPECT_TRUE(mp_cmp_eq(k2->q.get(), k->q.get()));
    strbuf_free(sb);

    k->comment.reset(dupstr("c o"));
    std::string s = sfree_ptr<char>(rsa_ssh1_fingerprint(k.get())).get();
    EXPECT_EQ(s.substr(0, 4), "512 ");
    // "512 " is 4 characters, the MD5 digest is 16 hex pairs with 15 colons, 47 in all, and " c o"
    // is another 4. The comment's inner space is printed as it stands.
    EXPECT_EQ(s.size(), 4 + 47 + 4);
    EXPECT_EQ(s.substr(s.size() - 4), " c o");
    // The array and the strings in it are separate allocations: one pointer frees the array, and
    // the vector takes over each string. The loop from 1 relies on the MD5 slot being index 0, the
    // only one filled for an SSH-1 key.
    sfree_ptr<char *> fps(rsa_ssh1_fake_all_fingerprints(k.get()));
    std::vector<sfree_ptr<char>> fp(fps.get(), fps.get() + SSH_N_FPTYPES);
    EXPECT_EQ(std::string(fp[FINGERPRINT_MD5].get()), s);
    for (int i = 1; i < SSH_N_FPTYPES; i++)
        EXPECT_EQ(fp[size_t(i)], nullptr);

    // The copy owns its own numbers and comment, so freeing it leaves k usable. freersapriv drops
    // just the private half, and freersakey then clears the rest; each leaves null pointers
    // behind.
    rsa_key copy;
    duprsakey(&copy, k.get());
    EXPECT_STREQ(copy.comment.get(), "c o");
    EXPECT_TRUE(mp_cmp_eq(copy.inverse_q_mod_p.get(), k->inverse_q_mod_p.get()));
    freersapriv(&copy);
    EXPECT_EQ(copy.private_exponent.get(), nullptr);
    EXPECT_NE(copy.modulus.get(), nullptr);
    freersakey(&copy);
    EXPECT_EQ(copy.modulus.get(), nullptr);
    EXPECT_EQ(copy.comment.get(), nullptr);
}

} // namespace
