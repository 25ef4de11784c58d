// ChaCha20, Poly1305 and the SSH ChaCha20-Poly1305 construction: RFC 8439
// vectors, the eight-block AVX2 keystream against the portable one, the
// packet construction against python3-cryptography's primitives, and the
// shared cipher/MAC record.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/chacha20_poly1305.h"
#include "crypto/mac.h"
#include "legacy_test_util.h"

namespace {

// RFC 8439 uses a 32-bit counter and a 96-bit nonce; its first nonce word
// is our counter's high word.
void rfc_state(chacha20_state *st, const byte_vec &key, const byte_vec &nonce96,
               uint32_t counter) {
    chacha20_key(st, key.data());
    const uint64_t c64 = uint64_t(counter) | uint64_t(nonce96[0] | nonce96[1] << 8 |
                                                      nonce96[2] << 16 | uint32_t(nonce96[3]) << 24)
                                                 << 32;
    chacha20_iv(st, c64, nonce96.data() + 4);
}

byte_vec keystream_xor(chacha20_state *st, byte_vec data) {
    for (size_t i = 0; i < data.size(); i++) {
        if (st->currentIndex == 64)
            chacha20_round(st);
        data[i] ^= st->current[st->currentIndex++];
    }
    return data;
}

TEST(ChaCha20, Rfc8439Vectors) {
    int n = 0;
    for (const VectorRecord &r : read_vectors("chacha_vectors.txt")) {
        if (r.get("alg") == "chacha20") {
            chacha20_state st;
            rfc_state(&st, unhex(r.get("key")), unhex(r.get("nonce")),
                      uint32_t(std::stoul(r.get("counter"))));
            EXPECT_EQ(tohex(keystream_xor(&st, unhex(r.get("pt")))), r.get("ct"))
                << "line " << r.line;
            // The bulk path gives the same on whole blocks.
            byte_vec pt = unhex(r.get("pt"));
            const size_t whole = pt.size() / 64;
            rfc_state(&st, unhex(r.get("key")), unhex(r.get("nonce")),
                      uint32_t(std::stoul(r.get("counter"))));
            chacha20_xor_blocks(&st, pt.data(), whole);
            EXPECT_EQ(tohex(pt).substr(0, 128 * whole), r.get("ct").substr(0, 128 * whole));
        } else {
            poly1305_state p;
            poly1305_key(&p, unhex(r.get("key")).data());
            const byte_vec msg = r.message();
            poly1305_feed(&p, msg.data(), msg.size());
            uint8_t tag[16];
            poly1305_finish(&p, tag);
            EXPECT_EQ(tohex(tag, 16), r.get("tag")) << "line " << r.line;
        }
        r.check_all_used();
        n++;
    }
    EXPECT_GE(n, 15);
}

TEST(ChaCha20, CounterCarriesIntoItsHighWord) {
    chacha20_state st;
    const byte_vec key(32, 7), nonce(8, 1);
    chacha20_key(&st, key.data());
    chacha20_iv(&st, 0xFFFFFFFFu, nonce.data());
    chacha20_round(&st);
    EXPECT_EQ(st.state[12], 0u);
    EXPECT_EQ(st.state[13], 1u);
}

// The vector forms must equal the portable one on every count of blocks
// and wherever the counter's low word wraps inside a group of eight or
// sixteen.
struct keystream_form {
    const char *name;
    void (*xor_blocks)(uint32_t state[16], uint8_t *data, size_t nblocks);
    bool (*available)();
};

TEST(ChaCha20, VectorFormsEqualPortable) {
    const keystream_form forms[] = {
        {"AVX2", chacha20_xor_blocks_avx2, chacha20_avx2_available},
        {"AVX-512VL", chacha20_xor_blocks_avx512vl, chacha20_avx512vl_available},
        {"AVX-512", chacha20_xor_blocks_avx512, chacha20_avx512_available},
    };
    int tried = 0;
    for (const keystream_form &form : forms) {
        if (!form.available())
            continue;
        tried++;
        std::mt19937_64 rng(8439);
        for (int trial = 0; trial < 200; trial++) {
            uint32_t a[16], b[16];
            for (auto &w : a)
                w = uint32_t(rng());
            if (trial % 3 == 0)
                a[12] = 0xFFFFFFFFu - uint32_t(rng() % 17);
            if (trial % 7 == 0)
                a[13] = 0xFFFFFFFFu; // the 64-bit counter wraps too
            memcpy(b, a, sizeof(a));
            // Short runs around the groups of eight, and runs of several KiB.
            const size_t blocks = trial % 2 ? rng() % 27 : rng() % 100;
            byte_vec d1 = random_vec(rng, 64 * blocks), d2 = d1;
            chacha20_xor_blocks_sw(a, d1.data(), blocks);
            form.xor_blocks(b, d2.data(), blocks);
            ASSERT_EQ(tohex(d1), tohex(d2)) << form.name << " trial " << trial;
            ASSERT_EQ(0, memcmp(a, b, sizeof(a))) << form.name << " trial " << trial;
        }
    }
    if (!tried)
        GTEST_SKIP() << "no AVX2";
}

// Poly1305 through the selected code (four lanes at a time on a processor
// with AVX2) against the portable code alone: random keys and lengths up to
// several KiB, fed in random pieces so that the long runs start from a
// non-zero accumulator; lengths on and beside the multiples of 64 and the
// point where the four-lane form takes over; keys and messages of all ones
// for the largest limbs.
TEST(Poly1305, SelectedCodeEqualsPortable) {
    std::mt19937_64 rng(1305);
    std::vector<size_t> lengths;
    for (size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 255, 256, 257, 319, 320, 321, 1024, 4096})
        lengths.push_back(n);
    for (int i = 0; i < 150; i++)
        lengths.push_back(i % 2 ? rng() % 6000 : 64 * (1 + rng() % 90) + rng() % 3 - 1);
    for (size_t t = 0; t < lengths.size(); t++) {
        byte_vec key = random_vec(rng, 32), msg = random_vec(rng, lengths[t]);
        if (t % 5 == 1)
            key.assign(32, 0xFF);
        if (t % 3 == 2)
            msg.assign(msg.size(), 0xFF);
        poly1305_state a, b;
        poly1305_key(&a, key.data());
        poly1305_key(&b, key.data());
        poly1305_feed_portable(&a, msg.data(), msg.size());
        for (size_t pos = 0; pos < msg.size();) {
            const size_t n = std::min<size_t>(msg.size() - pos, t % 4 ? rng() % 2000 : 5000);
            poly1305_feed(&b, msg.data() + pos, n);
            pos += n;
        }
        uint8_t ta[16], tb[16];
        poly1305_finish(&a, ta);
        poly1305_finish(&b, tb);
        ASSERT_EQ(tohex(ta, 16), tohex(tb, 16)) << "length " << msg.size() << " case " << t;
    }
}

// The four-lane and the eight-lane forms alone, on accumulators the
// portable code may leave (top word up to 4), against the portable code
// block by block; odd group counts send the eight-lane form's last group
// through the four-lane one.
TEST(Poly1305, VectorBlocksEqualPortable) {
    const struct {
        const char *name;
        void (*blocks)(uint64_t h[3], const uint64_t r[2], const uint8_t *p, size_t ngroups);
        bool (*available)();
    } forms[] = {
        {"AVX2", poly1305_blocks_avx2, poly1305_avx2_available},
        {"AVX-512", poly1305_blocks_avx512, poly1305_avx512_available},
    };
    int tried = 0;
    for (const auto &form : forms) {
        if (!form.available())
            continue;
        tried++;
        std::mt19937_64 rng(1306);
        for (int trial = 0; trial < 60; trial++) {
            poly1305_state p;
            poly1305_key(&p, trial % 4 ? random_vec(rng, 32).data() : byte_vec(32, 0xFF).data());
            const size_t groups = 1 + rng() % 40;
            const byte_vec msg =
                trial % 3 ? random_vec(rng, 64 * groups) : byte_vec(64 * groups, 0xFF);
            const uint64_t h[3] = {rng(), rng(), uint64_t(trial % 5)};
            uint64_t vh[3] = {h[0], h[1], h[2]};
            form.blocks(vh, p.r, msg.data(), groups);
            memcpy(p.h, h, sizeof(h));
            poly1305_feed_portable(&p, msg.data(), msg.size());
            // Equal modulo 2^130 - 5: compare the finished tags.
            poly1305_state q = p;
            memcpy(q.h, vh, sizeof(vh));
            uint8_t ta[16], tb[16];
            poly1305_finish(&p, ta);
            poly1305_finish(&q, tb);
            ASSERT_EQ(tohex(ta, 16), tohex(tb, 16)) << form.name << " trial " << trial;
            ASSERT_LE(vh[2], 4u) << form.name << " trial " << trial;
        }
    }
    if (!tried)
        GTEST_SKIP() << "no AVX2";
}

struct ccp_direction {
    cipher_ptr cipher;
    mac_ptr mac;
};
ccp_direction ccp_keyed(const byte_vec &key) {
    ccp_direction d{keyed_cipher(&ssh2_chacha20_poly1305, key, byte_vec(0)), nullptr};
    d.mac.reset(ssh2_mac_new(ssh2_chacha20_poly1305.required_mac, d.cipher.get()));
    ssh2_mac_setkey(d.mac.get(), make_ptrlen(nullptr, 0));
    return d;
}

// Sends one packet as the packet layer does; returns packet then tag.
byte_vec ccp_send(ccp_direction &d, byte_vec packet, unsigned long seq) {
    ssh_cipher_encrypt_length(d.cipher.get(), packet.data(), 4, seq);
    ssh_cipher_encrypt(d.cipher.get(), packet.data() + 4, int32_t(packet.size() - 4));
    packet.resize(packet.size() + 16);
    ssh2_mac_generate(d.mac.get(), packet.data(), int(packet.size() - 16), seq);
    ssh_cipher_next_message(d.cipher.get());
    ssh2_mac_next_message(d.mac.get());
    return packet;
}

// Receives as the packet layer does: length from a copy, the MAC, then
// the rest.
bool ccp_receive(ccp_direction &d, byte_vec &wire, unsigned long seq) {
    uint8_t len[4];
    memcpy(len, wire.data(), 4);
    ssh_cipher_decrypt_length(d.cipher.get(), len, 4, seq);
    const bool ok = ssh2_mac_verify(d.mac.get(), wire.data(), int(wire.size() - 16), seq);
    if (ok) {
        ssh_cipher_decrypt(d.cipher.get(), wire.data() + 4, int32_t(wire.size() - 20));
        memcpy(wire.data(), len, 4);
        wire.resize(wire.size() - 16);
    }
    return ok;
}

// One oracle line "ccp KEY SEQ PACKET WIRE TAG": sent, it gives the wire
// form and tag; received, the packet again.
void check_reference_packet(const std::vector<std::string> &f) {
    const byte_vec key = unhex(f[1]), packet = unhex(f[3]);
    const unsigned long seq = std::stoul(f[2]);
    ccp_direction out = ccp_keyed(key);
    byte_vec wire = ccp_send(out, packet, seq);
    ASSERT_EQ(tohex(wire), f[4] + f[5]) << "seq " << seq << " len " << packet.size();
    ccp_direction in = ccp_keyed(key);
    ASSERT_TRUE(ccp_receive(in, wire, seq));
    EXPECT_EQ(tohex(wire), f[3]);
}

TEST(ChaCha20Poly1305, PacketsMatchTheReferenceConstruction) {
    const auto cases = oracle_cases("ccp", 183, 9 * 60);
    ASSERT_GE(cases.size(), 50u);
    for (const auto &f : cases)
        check_reference_packet(f);
}

// Packets and bare Poly1305 tags of up to several KiB against
// python3-cryptography, so that the long-message forms meet the oracle.
TEST(ChaCha20Poly1305, LongMessagesMatchTheReference) {
    int packets = 0, tags = 0;
    for (const std::string &line : run_python("legacy_oracle.py", "1307 60 long")) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;)
            f.push_back(w == "-" ? std::string() : w);
        ASSERT_GE(f.size(), 5u) << line;
        if (f[0] == "poly1305") {
            poly1305_state p;
            poly1305_key(&p, unhex(f[1]).data());
            const byte_vec msg = unhex(f[3]);
            poly1305_feed(&p, msg.data(), msg.size());
            uint8_t tag[16];
            poly1305_finish(&p, tag);
            EXPECT_EQ(tohex(tag, 16), f[4]) << "length " << msg.size();
            tags++;
        } else {
            ASSERT_EQ(f.size(), 6u) << line;
            check_reference_packet(f);
            packets++;
        }
    }
    EXPECT_EQ(packets, 30);
    EXPECT_EQ(tags, 30);
}

TEST(ChaCha20Poly1305, WrongTagOrSequenceIsRefused) {
    std::mt19937_64 rng(1);
    const byte_vec key = random_vec(rng, 64);
    ccp_direction out = ccp_keyed(key), in = ccp_keyed(key);
    const byte_vec wire = ccp_send(out, random_vec(rng, 100), 5);
    for (size_t i = 0; i < wire.size(); i += 13) {
        byte_vec bad = wire;
        bad[i] ^= 0x20;
        EXPECT_FALSE(ccp_receive(in, bad, 5)) << i;
    }
    byte_vec same = wire;
    EXPECT_FALSE(ccp_receive(in, same, 6));
    EXPECT_TRUE(ccp_receive(in, same, 5));
}

TEST(ChaCha20Poly1305, SequenceNumberIsTheBigEndianNonce) {
    // Seq 0xFFFFFFFF: nonce bytes 00 00 00 00 FF FF FF FF, so the length
    // cipher's block 0 under that nonce is what masks the length.
    std::mt19937_64 rng(2);
    const byte_vec key = random_vec(rng, 64);
    chacha20_state ref;
    const uint8_t nonce[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    chacha20_key(&ref, key.data() + 32);
    chacha20_iv(&ref, 0, nonce);
    chacha20_round(&ref);
    ccp_direction d = ccp_keyed(key);
    uint8_t len[4] = {0, 0, 0, 0};
    ssh_cipher_encrypt_length(d.cipher.get(), len, 4, 0xFFFFFFFFul);
    EXPECT_EQ(tohex(len, 4), tohex(ref.current, 4));
}

TEST(ChaCha20Poly1305, PayloadOfAnyLengthContinuesTheKeystream) {
    std::mt19937_64 rng(3);
    const byte_vec key = random_vec(rng, 64);
    for (int trial = 0; trial < 40; trial++) {
        const byte_vec data = random_vec(rng, rng() % 1500);
        ccp_direction whole = ccp_keyed(key), pieces = ccp_keyed(key);
        uint8_t len[4] = {};
        ssh_cipher_encrypt_length(whole.cipher.get(), len, 4, 9);
        ssh_cipher_encrypt_length(pieces.cipher.get(), len, 4, 9);
        byte_vec a = data, b = data;
        ssh_cipher_encrypt(whole.cipher.get(), a.data(), int32_t(a.size()));
        for (size_t pos = 0; pos < b.size();) {
            const size_t n = std::min<size_t>(b.size() - pos, rng() % 200);
            ssh_cipher_encrypt(pieces.cipher.get(), b.data() + pos, int32_t(n));
            pos += n;
        }
        ASSERT_EQ(tohex(a), tohex(b)) << data.size();
    }
}

TEST(ChaCha20Poly1305, MacFedByteByByteGivesTheSameTag) {
    std::mt19937_64 rng(4);
    const byte_vec key = random_vec(rng, 64), packet = random_vec(rng, 77);
    ccp_direction a = ccp_keyed(key), b = ccp_keyed(key);
    uint8_t t1[16], t2[16];
    ssh2_mac_start(a.mac.get());
    put_uint32(a.mac.get(), 42);
    put_data(a.mac.get(), packet.data(), packet.size());
    ssh2_mac_genresult(a.mac.get(), t1);
    ssh2_mac_start(b.mac.get());
    const uint8_t seq[4] = {0, 0, 0, 42};
    for (uint8_t c : seq)
        put_byte(b.mac.get(), c);
    for (uint8_t c : packet)
        put_byte(b.mac.get(), c);
    ssh2_mac_genresult(b.mac.get(), t2);
    EXPECT_EQ(tohex(t1, 16), tohex(t2, 16));
}

TEST(ChaCha20Poly1305, EitherFaceMayBeFreedFirst) {
    std::mt19937_64 rng(5);
    const byte_vec key = random_vec(rng, 64);
    ccp_direction ref = ccp_keyed(key);
    const byte_vec expect = ccp_send(ref, byte_vec(40, 1), 3);
    for (int cipher_first = 0; cipher_first < 2; cipher_first++) {
        ccp_direction d = ccp_keyed(key);
        const byte_vec wire = ccp_send(d, byte_vec(40, 1), 3);
        EXPECT_EQ(tohex(wire), tohex(expect));
        if (cipher_first) {
            d.cipher.reset();
            // The MAC still works on the record the cipher left behind.
            uint8_t tag[16];
            ssh2_mac_start(d.mac.get());
            put_uint32(d.mac.get(), 3);
            put_data(d.mac.get(), wire.data(), wire.size() - 16);
            ssh2_mac_genresult(d.mac.get(), tag);
            EXPECT_EQ(tohex(tag, 16), tohex(byte_vec(wire.end() - 16, wire.end())));
            d.mac.reset();
        } else {
            d.mac.reset();
            byte_vec more(8, 2);
            ssh_cipher_encrypt(d.cipher.get(), more.data(), 8);
            d.cipher.reset();
        }
    }
}

TEST(ChaCha20Poly1305, CatalogueRows) {
    const cipher_desc &c = ssh2_chacha20_poly1305;
    EXPECT_STREQ(c.ssh2_name, "chacha20-poly1305@openssh.com");
    EXPECT_EQ(c.blksize, 1);
    EXPECT_EQ(c.real_key_bits, 512);
    EXPECT_EQ(c.key_bytes, 64);
    EXPECT_EQ(c.flags, CIPHER_FLAG_SEPARATE_LENGTH);
    EXPECT_STREQ(c.description, "ChaCha20");
    EXPECT_EQ(c.required_mac, &ssh2_poly1305);
    EXPECT_EQ(c.next_message, nullcipher_next_message);
    EXPECT_NE(c.encrypt_length, nullptr);
    EXPECT_NE(c.decrypt_length, nullptr);
    const mac_desc &m = ssh2_poly1305;
    EXPECT_STREQ(m.name, "");
    EXPECT_STREQ(m.etm_name, "");
    EXPECT_EQ(m.len, 16);
    EXPECT_EQ(m.key_len, 0);
    EXPECT_EQ(m.next_message, nullmac_next_message);
    ccp_direction d = ccp_keyed(byte_vec(64, 0));
    EXPECT_STREQ(ssh2_mac_text_name(d.mac.get()), "Poly1305");
    ASSERT_EQ(ssh2_ccp.n, 1);
    EXPECT_EQ(ssh2_ccp.list[0], &ssh2_chacha20_poly1305);
}

} // namespace
