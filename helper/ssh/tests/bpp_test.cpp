// The SSH-2 framer's and the bare framer's edges: malformed lengths and
// padding, the CBC length search on garbage, packets without a type byte,
// unimplemented types, EXT_INFO placement, delayed compression, the CBC
// IGNORE workaround and the end of input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "crypto/cipher.h"
#include "crypto/mac.h"
#include "crypto/random_pool.h"
#include "runtime/strbuf.h"
#include "ssh/bpp.h"
#include "ssh/compression.h"
#include "ssh_test_support.h"

namespace {

// One reference on the random pool is taken before the suite's first test and dropped after its
// last, so the pool is up whenever a test here makes a framer.
class Bpp : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { random_ref(); }
    static void TearDownTestSuite() { random_unref(); }
};

// An unencrypted SSH-2 packet with the given padding length.
std::string clear_packet(const std::string &payload, int pad = -1) {
    // A negative pad asks for the smallest padding of at least 4 bytes that makes the packet, its
    // 4-byte length field included, a multiple of 8. A 1-byte payload gives 5 + 1 + 4 = 10, so pad
    // grows to 10 and the packet is 16 bytes. A pad passed in is used unchecked, which is how a
    // test builds a packet with a padding length that breaks the rules.
    if (pad < 0) {
        pad = 4;
        while ((5 + payload.size() + size_t(pad)) % 8)
            pad++;
    }
    std::string p(4, '\0');
    // The length field counts the padding-length byte, the payload and the padding, but not
    // itself: for the 1-byte payload above, 1 + 1 + 10 = 12.
    PUT_32BIT_MSB_FIRST(p.data(), uint32_t(1 + payload.size() + size_t(pad)));
    p += char(pad);
    p += payload;
    p += std::string(size_t(pad), '\0');
    return p;
}

// Just the 4-byte big-endian length. A caller appends the body itself, so the length can disagree
// with it, or can serve as the whole header of a bare packet.
std::string length_only(uint32_t len) {
    std::string p(4, '\0');
    PUT_32BIT_MSB_FIRST(p.data(), len);
    return p;
}

std::string payload_of(RxPacket *p) {
    // Reading through p->src moves its cursor to the end, so a second call on the same packet
    // would return the type byte alone. The type goes back in front because it is kept in p->type
    // rather than in the data still to be read.
    ptrlen rest = get_data(&p->src, get_avail(&p->src));
    return std::string(1, char(p->type)) + std::string(static_cast<const char *>(rest.ptr), rest.len);
}

// Splits unencrypted SSH-2 output into payloads.
std::vector<std::string> clear_payloads(const std::string &wire) {
    std::vector<std::string> v;
    // Expects well-formed packets without a MAC, as an unkeyed framer writes them. Each turn needs
    // the length and the padding-length byte, hence the 5. A 16-byte packet with length 12 and
    // padding 10 yields 12 - 10 - 1 = 1 payload byte, and the next packet starts 4 + 12 bytes
    // further on.
    for (size_t pos = 0; pos + 5 <= wire.size();) {
        uint32_t len = GET_32BIT_MSB_FIRST(wire.data() + pos);
        unsigned char pad = static_cast<unsigned char>(wire[pos + 4]);
        v.push_back(wire.substr(pos + 5, len - pad - 1));
        pos += 4 + len;
    }
    return v;
}

// The ending is spelt as only_ending() gives it: the kind of ending, a colon and the message.
struct AbortCase {
    const char *name;
    std::string input;
    const char *ending;
};

TEST_F(Bpp, MalformedInputAborts) {
    // In each row one thing is wrong. Padding 3 has length 12 and 16 bytes in all, so alignment is
    // right. Padding 12 in a length of 12 would leave a payload of -1 bytes. Length 13 makes 17
    // bytes, not a multiple of 8. 36868 + 4 = 36872 is a multiple of 8, so size alone refuses it,
    // and 0xFFFFFFFC + 4 wraps to 0, which also looks aligned. The last two bring just one 8-byte
    // block, so the decision has to come from that block.
    const AbortCase cases[] = {
        {"padding_3", clear_packet("12345678", 3),
         "sw_abort: Invalid padding length on received packet"},
        {"padding_not_below_length", length_only(12) + std::string(1, 12) + std::string(11, 'x'),
         "sw_abort: Invalid padding length on received packet"},
        {"length_plus_4_not_block_aligned", length_only(13) + std::string(13, 'x'),
         "sw_abort: Incoming packet was garbled on decryption"},
        {"length_too_big", length_only(36868) + std::string(4, 'x'),
         "sw_abort: Incoming packet was garbled on decryption"},
        {"length_negative", length_only(0xFFFFFFFC) + std::string(4, 'x'),
         "sw_abort: Incoming packet was garbled on decryption"},
    };
    for (const AbortCase &c : cases) {
        SCOPED_TRACE(c.name);
        FramerHarness h;
        h.attach(ssh2_bpp_new(h.logctx, nullptr, false));
        h.feed(c.input);
        EXPECT_EQ(h.ssh.only_ending(), c.ending);
        // A framer that has ended reads nothing more.
        h.feed(clear_packet("\x02"));
        // End of input after an abort must not be reported as a second ending; the count below
        // would then be 2.
        h.eof();
        EXPECT_EQ(h.ssh.endings.size(), 1u);
        EXPECT_TRUE(h.pop_all().empty());
    }
}

// An ETM framer pair sharing keys, for length-limit tests.
struct EtmPair {
    // A 16-byte AES-128 key, a 16-byte IV for one cipher block and a 32-byte HMAC-SHA-256 key.
    // They are fixed, so two framers keyed from the same object understand each other.
    std::string key = std::string(16, 'k'), iv = std::string(16, 'i'), mk = std::string(32, 'm');
    // Keys one direction of a framer: the sender needs out true and the receiver out false. The
    // true after the MAC algorithm selects encrypt-then-MAC, and the null after the MAC key means
    // no compression.
    void keys(PacketFramer *bpp, bool out) {
        (out ? ssh2_bpp_new_outgoing_crypto : ssh2_bpp_new_incoming_crypto)(
            bpp, &ssh_aes128_sdctr, key.data(), iv.data(), &ssh_hmac_sha256, true, mk.data(),
            nullptr, false, false);
    }
};

TEST_F(Bpp, EtmLengthLimit) {
    // A 36848-byte payload makes a length field of exactly 36864.
    for (size_t payload : {size_t(36848), size_t(36860)}) {
        SCOPED_TRACE(payload);
        EtmPair k;
        FramerHarness tx, rx;
        tx.attach(ssh2_bpp_new(tx.logctx, nullptr, false));
        rx.attach(ssh2_bpp_new(rx.logctx, nullptr, false));
        k.keys(tx.bpp, true);
        k.keys(rx.bpp, false);
        run_callbacks();
        TxPacket *pkt = ssh_bpp_new_pktout(tx.bpp, 94);
        // One byte less than the payload size, because the type byte 94 is the payload's first
        // byte.
        put_padding(pkt, payload - 1, 'p');
        pq_push(&tx.bpp->out_pq, pkt);
        run_callbacks();
        std::string wire = tx.take_output();
        // ETM sends the length field unencrypted, so it can be read straight off the wire.
        uint32_t len = GET_32BIT_MSB_FIRST(wire.data());
        rx.feed(wire);
        if (payload == 36848) {
            EXPECT_EQ(len, 36864u);
            EXPECT_TRUE(rx.ssh.endings.empty());
            EXPECT_EQ(rx.pop_all().size(), 1u);
        } else {
            EXPECT_GT(len, 36864u);
            EXPECT_EQ(rx.ssh.only_ending(), "sw_abort: Incoming packet length field was garbled");
        }
    }
}

TEST_F(Bpp, EtmWrongMacAborts) {
    EtmPair k;
    FramerHarness tx, rx;
    tx.attach(ssh2_bpp_new(tx.logctx, nullptr, false));
    rx.attach(ssh2_bpp_new(rx.logctx, nullptr, false));
    k.keys(tx.bpp, true);
    k.keys(rx.bpp, false);
    run_callbacks();
    pq_push(&tx.bpp->out_pq, ssh_bpp_new_pktout(tx.bpp, 2));
    run_callbacks();
    std::string wire = tx.take_output();
    // The MAC is the tail of the packet, so flipping a bit of the last byte leaves length and
    // ciphertext intact and the MAC check is what must catch it.
    wire[wire.size() - 1] ^= 1;
    rx.feed(wire);
    EXPECT_EQ(rx.ssh.only_ending(), "sw_abort: Incorrect MAC received on packet");
}

TEST_F(Bpp, CbcLengthSearchGivesUpOnGarbage) {
    std::string key(16, 'k'), iv(16, 'i'), mk(20, 'm');
    FramerHarness h;
    h.attach(ssh2_bpp_new(h.logctx, nullptr, false));
    // The false after ssh_hmac_sha1 selects the MAC over the plaintext, so with CBC the length
    // field is encrypted. This is the combination in which the framer looks for the packet's end
    // by trying MACs instead of believing the length.
    ssh2_bpp_new_incoming_crypto(h.bpp, &ssh_aes128_cbc, key.data(), iv.data(), &ssh_hmac_sha1,
                                 false, mk.data(), nullptr, false, false);
    run_callbacks();
    std::mt19937 rng(7);
    // 36868 bytes, one 16-byte block short of the largest packet plus its 20-byte SHA-1 MAC. The
    // fixed seed makes the same garbage on each run.
    std::string garbage(36864 + 20 - 16, '\0');
    for (char &c : garbage)
        c = char(rng());
    h.feed(garbage);
    EXPECT_TRUE(h.ssh.endings.empty()) << "no decision before 36864 bytes were tried";
    // This block brings the total to 36864 + 20 = 36884 bytes, where the search has no longer
    // packet left to try and gives up.
    h.feed(std::string(16, 'z'));
    EXPECT_EQ(h.ssh.only_ending(), "sw_abort: No valid incoming packet found");
}

// The search runs over whatever has arrived: packets of many sizes, fed
// in pieces that split blocks and MACs anywhere, open as when fed whole;
// a packet whose length field is right but whose MAC is not is searched
// past, up to the largest packet, and then refused.
TEST_F(Bpp, CbcLengthSearchAcrossPieces) {
    std::string key(32, 'k'), iv(16, 'i'), mk(20, 'm');
    FramerHarness tx, rx;
    tx.attach(ssh2_bpp_new(tx.logctx, nullptr, false));
    rx.attach(ssh2_bpp_new(rx.logctx, nullptr, false));
    ssh2_bpp_new_outgoing_crypto(tx.bpp, &ssh_aes256_cbc, key.data(), iv.data(), &ssh_hmac_sha1,
                                 false, mk.data(), nullptr, false, false);
    ssh2_bpp_new_incoming_crypto(rx.bpp, &ssh_aes256_cbc, key.data(), iv.data(), &ssh_hmac_sha1,
                                 false, mk.data(), nullptr, false, false);
    run_callbacks();
    std::vector<std::string> sent;
    // In front of the n bytes stand 4 length bytes, the padding length and the type. At n = 10
    // these fill the first 16-byte block exactly and the padding starts a new one; 11 and 12 spill
    // over into it. The big sizes make the search run over many blocks.
    for (size_t n : {0, 1, 10, 11, 12, 27, 100, 1000, 16384, 32768}) {
        std::string body(n, '\0');
        // The bytes depend on both position and size, so a shifted body or one swapped with
        // another packet's would not compare equal.
        for (size_t i = 0; i < n; i++)
            body[i] = char(i * 7 + n);
        TxPacket *p = ssh_bpp_new_pktout(tx.bpp, 94);
        put_data(p, body.data(), body.size());
        pq_push(&tx.bpp->out_pq, p);
        run_callbacks();
        sent.push_back(std::string(1, char(94)) + body);
    }
    std::string wire = tx.take_output();
    std::mt19937 rng(3);
    for (size_t at = 0; at < wire.size();) {
        // Pieces of 1 to 70 bytes, shorter and longer than a 16-byte block and the 20-byte MAC, so
        // the cuts fall in different places in both.
        size_t piece = std::min(wire.size() - at, size_t(rng() % 70 + 1));
        rx.feed(wire.substr(at, piece));
        at += piece;
    }
    std::vector<std::string> got;
    // The CBC sender puts an IGNORE in front of a packet when its raw output is empty, so types
    // other than 94 are skipped before comparing.
    for (RxPacket *p : rx.pop_all())
        if (p->type == 94)
            got.push_back(payload_of(p));
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(rx.ssh.endings.empty());

    TxPacket *p = ssh_bpp_new_pktout(tx.bpp, 94);
    put_data(p, "abc", 3);
    pq_push(&tx.bpp->out_pq, p);
    run_callbacks();
    wire = tx.take_output();
    wire.back() ^= 1;
    rx.feed(wire);
    EXPECT_TRUE(rx.ssh.endings.empty()) << "a wrong MAC alone decides nothing";
    // The damaged packet takes at least 16 bytes plus 20 of MAC and is still buffered, so 36864
    // more bytes carry the search past the 36884 at which it ends.
    rx.feed(std::string(36864, 'z'));
    EXPECT_EQ(rx.ssh.only_ending(), "sw_abort: No valid incoming packet found");
}

TEST_F(Bpp, TypelessAndUnimplementedPackets) {
    FramerHarness h;
    h.attach(ssh2_bpp_new(h.logctx, nullptr, false));
    // These four packets take sequence numbers 0 to 3. The empty payload has no type byte and is
    // still delivered, under a type code of its own. 0x3e is type 62 and 0xc8 is type 200. The
    // literal is split after \x3e because the letters abc would otherwise be read as more hex
    // digits.
    h.feed(clear_packet("") + clear_packet("\x3e" "abc") + clear_packet("\xc8") +
           clear_packet("\x02"));
    std::vector<RxPacket *> got = h.pop_all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->type, SSH_MSG_NO_TYPE_CODE);
    EXPECT_EQ(got[1]->type, SSH2_MSG_IGNORE);
    EXPECT_EQ(got[1]->sequence, 3u);
    // Types 62 and 200 are answered with their sequence numbers, 1 and 2.
    run_callbacks();
    std::vector<std::string> replies = clear_payloads(h.take_output());
    ASSERT_EQ(replies.size(), 2u);
    // Type 3 is SSH2_MSG_UNIMPLEMENTED, followed by the refused packet's sequence number. The
    // explicit length 5 keeps the zero bytes, at which a plain literal would stop.
    EXPECT_EQ(replies[0], std::string("\x03\0\0\0\x01", 5));
    EXPECT_EQ(replies[1], std::string("\x03\0\0\0\x02", 5));
}

struct ExtInfoCase {
    const char *name;
    std::vector<std::string> payloads;
    const char *ending; // empty: accepted
};

TEST_F(Bpp, ExtInfoPlacement) {
    // The least valid bodies: NEWKEYS is type 21, EXT_INFO 7 with a count of zero extensions,
    // USERAUTH_SUCCESS 52, USERAUTH_FAILURE 51 with an empty method list and a false flag, and
    // IGNORE 2 with an empty string.
    const std::string newkeys(1, char(21)), ext("\x07\0\0\0\0", 5), success(1, char(52)),
        failure("\x33\0\0\0\0\0", 6), ignore("\x02\0\0\0\0", 5);
    // An EXT_INFO away from NEWKEYS can't be judged when it arrives; the packet after it decides.
    // That is why the second and third rows differ only in their last payload.
    const ExtInfoCase cases[] = {
        {"after_first_newkeys", {newkeys, ext, ignore}, ""},
        {"before_userauth_success", {newkeys, ignore, ext, success}, ""},
        {"not_followed_by_success", {newkeys, ignore, ext, failure},
         "proto_error: Remote side sent SSH2_MSG_EXT_INFO not either preceded by NEWKEYS or "
         "followed by USERAUTH_SUCCESS"},
        {"after_success", {newkeys, ignore, success, ext},
         "proto_error: Remote side sent SSH2_MSG_EXT_INFO after USERAUTH_SUCCESS"},
    };
    for (const ExtInfoCase &c : cases) {
        SCOPED_TRACE(c.name);
        FramerHarness h;
        h.attach(ssh2_bpp_new(h.logctx, nullptr, false));
        for (const std::string &p : c.payloads) {
            h.feed(clear_packet(p));
            // NEWKEYS is followed by new incoming keys, here with a null cipher and MAC, so that
            // the later packets can still be built by clear_packet.
            if (p == newkeys)
                ssh2_bpp_new_incoming_crypto(h.bpp, nullptr, nullptr, nullptr, nullptr, false,
                                             nullptr, nullptr, false, false);
            run_callbacks();
        }
        EXPECT_EQ(h.ssh.endings.empty() ? "" : h.ssh.only_ending(), std::string(c.ending));
    }
}

TEST_F(Bpp, DelayedCompressionWaitsForTheAuthenticationAnswer) {
    for (bool succeed : {false, true}) {
        SCOPED_TRACE(succeed);
        FramerHarness h;
        h.attach(ssh2_bpp_new(h.logctx, nullptr, false));
        // With null cipher and MAC the output stays readable by clear_payloads. The true after
        // ssh_zlib asks for compression that starts after authentication.
        ssh2_bpp_new_outgoing_crypto(h.bpp, nullptr, nullptr, nullptr, nullptr, false, nullptr,
                                     &ssh_zlib, true, false);
        ssh2_bpp_new_incoming_crypto(h.bpp, nullptr, nullptr, nullptr, nullptr, false, nullptr,
                                     &ssh_zlib, true, false);
        EXPECT_TRUE(h.lp.contains("Will enable zlib (RFC1950) compression after user "
                                  "authentication"));
        EXPECT_TRUE(h.lp.contains("Will enable zlib (RFC1950) decompression after user "
                                  "authentication"));
        // The first byte of payload is the packet type, so payload must not be empty. The
        // callbacks run before it returns, so what the framer is willing to send is in its raw
        // output by then.
        auto send = [&](const std::string &payload) {
            TxPacket *p = ssh_bpp_new_pktout(h.bpp, static_cast<unsigned char>(payload[0]));
            put_data(p, payload.data() + 1, payload.size() - 1);
            pq_push(&h.bpp->out_pq, p);
            run_callbacks();
        };
        // The service request leaves; output then blocks until an
        // authentication request is queued, which goes with what waited.
        send("\x05service");
        EXPECT_EQ(clear_payloads(h.take_output()), std::vector<std::string>{"\x05service"});
        send("\x50global");
        // Type 80 is held back although nothing is wrong with it: once the service request has
        // left, only an authentication request, type 50, opens the way.
        EXPECT_EQ(h.take_output(), "");
        EXPECT_TRUE(ssh2_bpp_rekey_inadvisable(h.bpp));
        send("\x32request");
        EXPECT_EQ(clear_payloads(h.take_output()),
                  (std::vector<std::string>{"\x50global", "\x32request"}));
        // With a request sent and not yet answered, the framer can't know whether the next packet
        // has to be compressed, so it holds it. The literal is split because the a of "after" is a
        // hex digit.
        send("\x50" "after");
        EXPECT_EQ(h.take_output(), "");

        // Type 52 accepts the authentication and type 51 refuses it. Either answer settles the
        // question and lets the waiting packet out.
        h.feed(clear_packet(succeed ? std::string(1, char(52)) : std::string("\x33\0\0\0\0\0", 6)));
        run_callbacks();
        // After a failure, output blocks again behind the next request.
        EXPECT_EQ(ssh2_bpp_rekey_inadvisable(h.bpp), !succeed);
        std::vector<std::string> out = clear_payloads(h.take_output());
        ASSERT_EQ(out.size(), 1u);
        if (!succeed) {
            EXPECT_EQ(out[0], "\x50" "after");
        } else {
            EXPECT_TRUE(h.lp.contains("Initialised delayed zlib (RFC1950) compression"));
            EXPECT_TRUE(h.lp.contains("Initialised delayed zlib (RFC1950) decompression"));
            // Compression begins with this very packet, so a new decompressor with no history can
            // read it. clear_payloads still finds the payload because compression works inside the
            // packet framing.
            ssh_decompressor_ptr d = ssh_decompressor_new(&ssh_zlib);
            strbuf_ptr plain;
            ASSERT_TRUE(ssh_decompressor_decompress(d.get(), ptrlen{out[0].data(), out[0].size()},
                                                    &plain));
            ASSERT_TRUE(plain);
            EXPECT_EQ(std::string(plain->s, plain->len), "\x50" "after");
        }
    }
}

TEST_F(Bpp, CbcIgnoreOnlyWhenTheLastPacketHasLeft) {
    std::string key(32, 'k'), iv(16, 'i'), mk(32, 'm');
    FramerHarness tx, rx;
    tx.attach(ssh2_bpp_new(tx.logctx, nullptr, false));
    rx.attach(ssh2_bpp_new(rx.logctx, nullptr, false));
    ssh2_bpp_new_outgoing_crypto(tx.bpp, &ssh_aes256_cbc, key.data(), iv.data(),
                                 &ssh_hmac_sha256, false, mk.data(), nullptr, false, false);
    ssh2_bpp_new_incoming_crypto(rx.bpp, &ssh_aes256_cbc, key.data(), iv.data(),
                                 &ssh_hmac_sha256, false, mk.data(), nullptr, false, false);
    run_callbacks();
    auto send = [&](unsigned char type) {
        pq_push(&tx.bpp->out_pq, ssh_bpp_new_pktout(tx.bpp, type));
        run_callbacks();
    };
    send(80); // raw output empty: an IGNORE first
    send(81); // the first is still queued: none
    rx.feed(tx.take_output());
    send(82); // everything has left: an IGNORE again
    rx.feed(tx.take_output());
    std::vector<int> types;
    for (RxPacket *p : rx.pop_all())
        types.push_back(p->type);
    // 2 is IGNORE. It stands before 80 and 82, which met an empty raw output, and not before 81.
    EXPECT_EQ(types, (std::vector<int>{2, 80, 81, 2, 82}));

    // A server that chokes on IGNORE gets none.
    FramerHarness quiet;
    quiet.attach(ssh2_bpp_new(quiet.logctx, nullptr, false));
    quiet.bpp->remote_bugs = BUG_CHOKES_ON_SSH2_IGNORE;
    ssh2_bpp_new_outgoing_crypto(quiet.bpp, &ssh_aes256_cbc, key.data(), iv.data(),
                                 &ssh_hmac_sha256, false, mk.data(), nullptr, false, false);
    pq_push(&quiet.bpp->out_pq, ssh_bpp_new_pktout(quiet.bpp, 80));
    run_callbacks();
    // One packet of one block plus padding, and a MAC.
    EXPECT_EQ(quiet.take_output().size(), 16u + 32u);
}

TEST_F(Bpp, EndOfInput) {
    struct {
        bool expect_close;
        const char *ending;
    } cases[] = {
        {false, "remote_error: Remote side unexpectedly closed network connection"},
        {true, "remote_eof: Remote side closed network connection"},
    };
    // The two kinds of ending are tried with both framers, as each has to hold the end back until
    // its queue is empty.
    for (auto &c : cases) {
        for (bool bare : {false, true}) {
            SCOPED_TRACE(std::string(c.ending) + (bare ? " bare" : ""));
            FramerHarness h;
            h.attach(bare ? ssh2_bare_bpp_new(h.logctx) : ssh2_bpp_new(h.logctx, nullptr, false));
            h.bpp->expect_close = c.expect_close;
            // DISCONNECT, type 1, with reason 11, an empty description and an empty language: 1 +
            // 4 + 4 + 4 = 13 bytes. The bare framing puts just the length 13 in front.
            std::string disconnect("\x01\0\0\0\x0b\0\0\0\0\0\0\0\0", 13);
            h.feed(bare ? length_only(13) + disconnect : clear_packet(disconnect));
            h.eof();
            // The queued packet is seen first.
            EXPECT_TRUE(h.ssh.endings.empty());
            // Emptying the queue is what allows the end to be reported; the callback run below
            // then delivers it.
            EXPECT_EQ(h.pop_all().size(), 1u);
            run_callbacks();
            EXPECT_EQ(h.ssh.only_ending(), c.ending);
        }
    }
}

TEST_F(Bpp, BareFramer) {
    FramerHarness h;
    h.attach(ssh2_bare_bpp_new(h.logctx));
    EXPECT_EQ(h.bpp->max_payload, 16384u);
    // A bare packet is a length counting type and data, with no padding and no MAC: 3 for the type
    // and "ab". The second, of unknown type 62, has sequence number 1, which the reply below
    // repeats.
    h.feed(length_only(3) + "\x5e" "ab" + length_only(1) + "\x3e");
    std::vector<RxPacket *> got = h.pop_all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(payload_of(got[0]), "\x5e" "ab");
    EXPECT_EQ(got[0]->sequence, 0u);
    run_callbacks();
    EXPECT_EQ(h.take_output(), length_only(5) + std::string("\x03\0\0\0\x01", 5));

    TxPacket *p = ssh_bpp_new_pktout(h.bpp, 94);
    put_stringz(p, "hi");
    pq_push(&h.bpp->out_pq, p);
    run_callbacks();
    // put_stringz writes a 4-byte length and the text without its terminator, so the packet is 1 +
    // 4 + 2 = 7 bytes.
    EXPECT_EQ(h.take_output(), length_only(7) + std::string("\x5e\0\0\0\x02hi", 7));

    // A length of 0 has no room for the type byte, and 36864 is already too large here, though the
    // SSH-2 framer accepts it.
    for (uint32_t bad : {0u, 36864u}) {
        FramerHarness b;
        b.attach(ssh2_bare_bpp_new(b.logctx));
        b.feed(length_only(bad));
        EXPECT_EQ(b.ssh.only_ending(), "sw_abort: Invalid packet length received") << bad;
    }
    FramerHarness e;
    e.attach(ssh2_bare_bpp_new(e.logctx));
    // Refused even as the first packet, a place where another framing might allow it.
    e.feed(length_only(5) + std::string("\x07\0\0\0\0", 5));
    EXPECT_EQ(e.ssh.only_ending(),
              "proto_error: Remote side sent SSH2_MSG_EXT_INFO in bare connection protocol");
}

TEST_F(Bpp, RekeyCountersSeeWholePacketsWithoutTheMac) {
    RekeyDataCounters stats;
    // Both directions start as running countdowns of 100 bytes.
    stats.out.running = stats.in.running = true;
    stats.out.remaining = stats.in.remaining = 100;
    FramerHarness h;
    h.attach(ssh2_bpp_new(h.logctx, &stats, false));
    pq_push(&h.bpp->out_pq, ssh_bpp_new_pktout(h.bpp, 2)); // 16 bytes on the wire
    run_callbacks();
    EXPECT_EQ(stats.out.remaining, 84u);
    // A 90-byte payload needs 5 + 90 + 9 = 104 bytes, more than the 100 left, so the counter stops
    // and is marked expired.
    h.feed(clear_packet(std::string(90, '\x02')));
    EXPECT_FALSE(stats.in.running);
    EXPECT_TRUE(stats.in.expired);
}

} // namespace

namespace {

// A framer freed while it waits for the layers to drain its queue at the
// end of input must leave no callback behind (ASan sees the use after free).
TEST_F(Bpp, FreedWhileWaitingToReportTheEnd) {
    FramerHarness h;
    h.attach(ssh2_bpp_new(h.logctx, nullptr, false));
    // This IGNORE is not popped, so the framer is still waiting when it is freed.
    h.feed(clear_packet(std::string("\x02\0\0\0\0", 5)));
    h.eof();
    ssh_bpp_free(h.bpp);
    h.bpp = nullptr;
    // Anything left queued for the freed framer would run here.
    run_callbacks();
    EXPECT_TRUE(h.ssh.endings.empty());
}

} // namespace
