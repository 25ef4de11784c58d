// DES, ChaCha20 and Poly1305 (each vector path the processor has, and the
// portable one), HMAC, Argon2i and the decapsulation of ML-KEM and
// sntrup761 on poisoned secrets. In the memcheck build
// (VENDREL_CT_VALGRIND) valgrind fails the run on any branch or memory
// address that depends on them; in every build the results must still be
// right: published vectors, or values python3-cryptography gave.
#include <gtest/gtest.h>

#include <cstring>

#include "cipher_test_util.h"
#include "pq_test_util.h"
#include "crypto/chacha20_poly1305.h"
#include "crypto/ct.h"
#include "crypto/hash.h"
#include "crypto/kdf.h"
#include "crypto/kem.h"
#include "crypto/mac.h"
#include "crypto/mlkem.h"
#include "crypto/ntru.h"
#include "runtime/strbuf.h"

namespace {

void poison(bytes &b) { ct_poison(b.data(), b.size()); }
std::string revealed(bytes b) {
    ct_unpoison(b.data(), b.size());
    return hex(b);
}
std::string revealed(const void *p, size_t len) {
    const auto *u = static_cast<const uint8_t *>(p);
    return revealed(bytes(u, u + len));
}
bytes sha256_of(const bytes &b) {
    bytes out(32);
    hash_simple(&ssh_sha256, make_ptrlen(b.data(), b.size()), out.data());
    return out;
}

TEST(SymmetricConstantTime, DesAndTripleDes) {
    // The classic DES vector: "Now is t" under 0123456789abcdef.
    for (auto [alg, keylen] : {std::pair{&ssh_des, 8}, std::pair{&ssh_3des_ssh2, 24}}) {
        bytes key;
        for (int i = 0; i < keylen / 8; i++) {
            bytes k = unhex("0123456789abcdef");
            key.insert(key.end(), k.begin(), k.end());
        }
        bytes iv(8, 0), buf = unhex("4e6f772069732074");
        poison(key);
        poison(buf);
        cipher_ptr c = keyed(alg, key, iv);
        ssh_cipher_encrypt(c.get(), buf.data(), 8);
        // Three equal keys make EDE one DES.
        EXPECT_EQ(revealed(buf), "3fa40e8a984d4815") << alg->description;
        cipher_ptr d = keyed(alg, key, iv);
        ssh_cipher_decrypt(d.get(), buf.data(), 8);
        EXPECT_EQ(revealed(buf), "4e6f772069732074");
    }
}

TEST(SymmetricConstantTime, ChaCha20EveryPath) {
    // RFC 8439 2.3.2's key, nonce and counter 1, eight blocks of keystream.
    const char *first = "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
                        "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e";
    const char *all = "72c7362b23695ec32e3bb820c0e160ca57801560d6dde1d77e62be7c8e0b9736";
    using fn = void (*)(uint32_t[16], uint8_t *, size_t);
    std::vector<std::pair<const char *, fn>> paths = {{"portable", chacha20_xor_blocks_sw}};
    if (chacha20_avx2_available())
        paths.push_back({"avx2", chacha20_xor_blocks_avx2});
    for (auto [name, xor_blocks] : paths) {
        bytes key(32);
        for (int i = 0; i < 32; i++)
            key[i] = uint8_t(i);
        poison(key);
        chacha20_state st;
        chacha20_key(&st, key.data());
        const uint8_t nonce[8] = {0, 0, 0, 0x4a, 0, 0, 0, 0};
        chacha20_iv(&st, 1 | uint64_t(0x09000000) << 32, nonce);
        bytes buf(512, 0);
        xor_blocks(st.state, buf.data(), 8);
        EXPECT_EQ(revealed(buf).substr(0, 128), first) << name;
        EXPECT_EQ(revealed(sha256_of(buf)), all) << name;
    }
}

TEST(SymmetricConstantTime, Poly1305EveryPath) {
    // RFC 8439 2.5.2's key over 400 bytes: long enough for the vector path.
    bytes key = unhex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    bytes msg(400);
    for (size_t i = 0; i < msg.size(); i++)
        msg[i] = uint8_t(i * 7 + 3);
    poison(key);
    poison(msg);
    using fn = void (*)(poly1305_state *, const uint8_t *, size_t);
    for (auto [name, feed] : {std::pair<const char *, fn>{"dispatching", poly1305_feed},
                              std::pair<const char *, fn>{"portable", poly1305_feed_portable}}) {
        poly1305_state p;
        poly1305_key(&p, key.data());
        feed(&p, msg.data(), 5); // a partial block first, then the rest
        feed(&p, msg.data() + 5, msg.size() - 5);
        uint8_t tag[16];
        poly1305_finish(&p, tag);
        EXPECT_EQ(revealed(tag, 16), "6f73b033b8b332e199188d9af75d22e4") << name;
    }
    if (poly1305_avx2_available()) {
        // The four-lane form alone, against the portable one on the same h.
        poly1305_state a, b;
        poly1305_key(&a, key.data());
        poly1305_key(&b, key.data());
        poly1305_blocks_avx2(a.h, a.r, msg.data(), 6);
        poly1305_feed_portable(&b, msg.data(), 384);
        uint8_t ta[16], tb[16];
        poly1305_finish(&a, ta);
        poly1305_finish(&b, tb);
        EXPECT_EQ(revealed(ta, 16), revealed(tb, 16));
    }
}

TEST(SymmetricConstantTime, HmacAndItsCheck) {
    // RFC 4231 test case 2.
    bytes key = {'J', 'e', 'f', 'e'};
    std::string text = "what do ya want for nothing?";
    bytes data(text.begin(), text.end());
    poison(key);
    poison(data);
    struct {
        const mac_desc *alg;
        const char *want;
    } cases[] = {
        {&ssh_hmac_sha256, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {&ssh_hmac_sha512, "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                           "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {&ssh_hmac_sha1, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    };
    for (auto &c : cases) {
        mac_ptr m(ssh2_mac_new(c.alg, nullptr));
        ssh2_mac_setkey(m.get(), make_ptrlen(key.data(), key.size()));
        ssh2_mac_start(m.get());
        put_data(m.get(), data.data(), data.size());
        bytes out(size_t(c.alg->len));
        ssh2_mac_genresult(m.get(), out.data());
        EXPECT_EQ(revealed(out), c.want) << c.alg->name;
        // The comparison with a secret candidate runs over the whole MAC.
        bytes candidate = out;
        candidate.back() ^= 1;
        poison(candidate);
        bool ok = ssh2_mac_verresult(m.get(), candidate.data());
        ct_unpoison(&ok, sizeof(ok));
        EXPECT_FALSE(ok);
    }
}

TEST(SymmetricConstantTime, Argon2i) {
    // RFC 9106 5.2. Argon2d and Argon2id's later slices choose blocks by
    // their contents by design, so only Argon2i's addressing is checked.
    bytes P(32, 1), S(16, 2), K(8, 3), X(12, 4);
    poison(P);
    poison(K);
    strbuf_ptr out = strbuf_make_nm();
    argon2(Argon2i, 32, 3, 4, 32, out.get(), make_ptrlen(P.data(), P.size()),
           make_ptrlen(S.data(), S.size()), make_ptrlen(K.data(), K.size()),
           make_ptrlen(X.data(), X.size()));
    EXPECT_EQ(revealed(out->u, out->len),
              "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8");
}

TEST(SymmetricConstantTime, MlkemDecapsulation) {
    ScopedRandomPool pool;
    for (const mlkem_params *params : {&mlkem_params_512, &mlkem_params_768, &mlkem_params_1024}) {
        strbuf_ptr ek = strbuf_make(), dk = strbuf_make_nm(), c = strbuf_make(),
                   k = strbuf_make_nm();
        mlkem_keygen(ek.get(), dk.get(), params);
        ASSERT_TRUE(mlkem_encaps(c.get(), k.get(), params, ptrlen_from_strbuf(ek.get())));
        // The secret vector s and the rejection seed z; the copy of ek and
        // its hash in between are public.
        size_t slen = 384 * size_t(params->k);
        ct_poison(dk->u, slen);
        ct_poison(dk->u + dk->len - 32, 32);
        for (bool tamper : {false, true}) {
            bytes cb(c->u, c->u + c->len);
            if (tamper)
                cb[7] ^= 0x20;
            strbuf_ptr got = strbuf_make_nm();
            ASSERT_TRUE(mlkem_decaps(got.get(), params, ptrlen_from_strbuf(dk.get()),
                                     make_ptrlen(cb.data(), cb.size())));
            EXPECT_EQ(revealed(got->u, got->len) == revealed(k->u, k->len), !tamper);
        }
    }
}

TEST(SymmetricConstantTime, NtruDecapsulation) {
    ScopedRandomPool pool;
    strbuf_ptr ek = strbuf_make(), c = strbuf_make(), k = strbuf_make_nm();
    kem_dk *dk = kem_keygen(&ssh_ntru, ek.get());
    ASSERT_TRUE(kem_encaps(&ssh_ntru, c.get(), k.get(), ptrlen_from_strbuf(ek.get())));
    const ntru_keypair *kp = ntru_dk_keypair(dk);
    ct_poison(kp->f3.data(), kp->p * sizeof(uint16_t));
    ct_poison(kp->ginv.data(), kp->p * sizeof(uint16_t));
    ct_poison(kp->rho.data(), kp->p * sizeof(uint16_t));
    for (bool tamper : {false, true}) {
        bytes cb(c->u, c->u + c->len);
        if (tamper)
            cb[3] ^= 1;
        strbuf_ptr got = strbuf_make_nm();
        ASSERT_TRUE(kem_decaps(dk, got.get(), make_ptrlen(cb.data(), cb.size())));
        EXPECT_EQ(revealed(got->u, got->len) == revealed(k->u, k->len), !tamper);
    }
    ct_unpoison(kp->f3.data(), kp->p * sizeof(uint16_t));
    ct_unpoison(kp->ginv.data(), kp->p * sizeof(uint16_t));
    ct_unpoison(kp->rho.data(), kp->p * sizeof(uint16_t));
    kem_free_dk(dk);
}

} // namespace
