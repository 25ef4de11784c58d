// The SSH-2 transport end to end without a socket: our client transport
// over the real framer, and a scripted server over a second framer (in
// server mode), joined by byte queues. The server's side of the exchange
// is written here from the protocol (curve25519-sha256 with an Ed25519
// host key from RFC 8032, key derivation as RFC 4253 gives it), so a
// finished exchange means both ends derived the same keys: every packet
// after NEWKEYS is decrypted and MAC-checked by the other framer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/hash.h"
#include "crypto/kex.h"
#include "crypto/keyalg.h"
#include "crypto/mac.h"
#include "crypto/random_pool.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"
#include "ssh/bpp.h"
#include "ssh/compression.h"
#include "ssh/transport.h"
#include "ssh_test_support.h"

namespace {

// Runs a client transport through whole key exchanges against a scripted server, with no socket.
// Each framer has its own in and out byte queue; pump() carries bytes across and hands the server
// framer's decoded packets to ScriptedServer::handle(). The script answers the exchange, derives
// keys from the shared secret, hash and session id, and installs them one direction at a time. A
// test calls start(), queues more messages, calls pump() again, then compares what each end
// received and the endings FakeSsh recorded.
constexpr int MSG_KEX_ECDH_INIT = 30, MSG_KEX_ECDH_REPLY = 31;
const char *const client_version = "SSH-2.0-Vendrel_Test";
const char *const server_version = "SSH-2.0-ScriptedServer_1.0";

// Copies by length, so binary data with zero bytes in it comes through whole.
std::string str(ptrlen pl) { return std::string(static_cast<const char *>(pl.ptr), pl.len); }
// The result points into s and is valid only while s lives unchanged; a temporary passed here
// lasts to the end of the full expression.
ptrlen pl(const std::string &s) { return make_ptrlen(s.data(), s.size()); }
std::string unhex_s(const char *h) { return unhex(h); }

// The layer above the transport: records what reaches it and can send.
struct Higher final : SshLayer {
    // Message type and the body after it, in order of arrival.
    std::vector<std::pair<int, std::string>> got;
    const char *name() const override { return "ssh-userauth"; }
    void process_queue() override {
        while (RxPacket *p = pq_pop(in_pq))
            got.emplace_back(p->type, str(get_data(&p->src, get_avail(&p->src))));
    }
    // This only queues the packet, so a test must call pump() before looking for it at the server.
    void send(int type, const std::string &body) {
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, type);
        put_datapl(pkt, pl(body));
        pq_push(out_pq, pkt);
    }
};

// Returns SPR_OK at once, so the exchange goes on without waiting for the reply callback. The
// counter shows whether a question was asked at all.
struct AcceptingSeat final : TestSeatBase {
    int hostkey_questions = 0;
    SeatPromptReply confirm_ssh_host_key(const char *, int, const char *, char *,
                                         SeatDialogText *, HelpCtx, seat_reply_fn_t,
                                         void *) override {
        hostkey_questions++;
        return SPR_OK;
    }
};

// The server's offer: one name per list, so the outcome of negotiation is
// known in advance whatever the client prefers.
struct ServerOffer {
    // A different cipher or MAC name changes what is offered, not what the script can run:
    // install() has AES-128 SDCTR and HMAC-SHA-256 built in.
    std::string kex = "curve25519-sha256", hostkey = "ssh-ed25519", cipher = "aes128-ctr",
                mac = "hmac-sha2-256", comp = "none";
};

struct ScriptedServer {
    // Borrowed, like hostkey below: SetUp fills in both and TearDown frees them.
    PacketFramer *bpp;
    ServerOffer offer;
    keyobj *hostkey;
    // i_c and i_s are the client's and server's KEXINIT payloads with the type byte in front,
    // since the exchange hash covers them in that form.
    std::string i_c, i_s, session_id;
    std::string k, h; // this exchange's shared secret (as hashed) and hash
    // in_kex lasts from the server's KEXINIT to the client's NEWKEYS and keeps handle() from
    // sending a second KEXINIT in the same exchange.
    bool in_kex = false, sent_kexinit = false;
    // Counted when the client's NEWKEYS arrives, so an exchange that breaks off earlier does not
    // count.
    int exchanges = 0;
    std::vector<std::pair<int, std::string>> got; // what reached the server outside a kex
    // When set, replaces the server's answer to the client's ECDH value.
    std::function<void()> instead_of_ecdh_reply;

    // The body must not include the type byte, which the framer's packet constructor takes
    // separately.
    void send(int type, const std::string &body) {
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, type);
        put_datapl(pkt, pl(body));
        pq_push(&bpp->out_pq, pkt);
    }

    // Builds the payload by hand because the same bytes are needed twice: on the wire and, through
    // i_s, in the exchange hash.
    void send_kexinit() {
        strbuf *sb = strbuf_new();
        put_byte(sb, SSH2_MSG_KEXINIT);
        unsigned char cookie[16];
        random_read(cookie, 16);
        put_data(sb, cookie, 16);
        // Each pair goes client-to-server first, then server-to-client. These eight lists and the
        // two empty language lists after them make the ten that the message format requires.
        for (const std::string *l : {&offer.kex, &offer.hostkey, &offer.cipher, &offer.cipher,
                                     &offer.mac, &offer.mac, &offer.comp, &offer.comp})
            put_stringz(sb, l->c_str());
        put_stringz(sb, "");
        put_stringz(sb, "");
        put_bool(sb, false);
        put_uint32(sb, 0);
        i_s.assign(sb->s, sb->len);
        strbuf_free(sb);
        // send() supplies the type byte, so substr(1) drops it here while i_s keeps it for the
        // hash.
        send(SSH2_MSG_KEXINIT, i_s.substr(1));
        sent_kexinit = true;
        in_kex = true;
    }

    // RFC 4253 7.2: HASH(K || H || letter || session_id), extended.
    std::string derive(char letter, size_t len) {
        std::string out;
        while (out.size() < len) {
            hashobj *hh = ssh_hash_new(&ssh_sha256);
            // k and h go in as raw bytes with no length in front; k still has the form in which
            // ecdh_key_getkey wrote it.
            put_datapl(hh, pl(k));
            put_datapl(hh, pl(h));
            // The first block takes the letter and session id, later blocks all the output so far.
            // For len 48, out grows to 32 and then 64 bytes, and the return cuts it to 48.
            if (out.empty()) {
                put_byte(hh, (unsigned char)letter);
                put_datapl(hh, pl(session_id));
            } else {
                put_datapl(hh, pl(out));
            }
            unsigned char digest[32];
            ssh_hash_final(hh, digest);
            out.append(reinterpret_cast<char *>(digest), 32);
        }
        return out.substr(0, len);
    }

    // Called once per direction in each exchange: outgoing right after our NEWKEYS is flushed,
    // incoming when the client's arrives. It needs k, h and session_id of the current exchange to
    // be set.
    void install(bool outgoing) {
        // Server to client is B/D/F, client to server A/C/E.
        char base = outgoing ? 'B' : 'A';
        // Steps of two skip the other direction's letters: from 'B' the IV takes B, the cipher key
        // 'B' + 2 = D and the MAC key 'B' + 4 = F.
        std::string iv = derive(base, ssh_aes128_sdctr.blksize),
                    key = derive(char(base + 2), ssh_aes128_sdctr.key_bytes),
                    mackey = derive(char(base + 4), ssh_hmac_sha256.key_len);
        auto fn = outgoing ? ssh2_bpp_new_outgoing_crypto : ssh2_bpp_new_incoming_crypto;
        fn(bpp, &ssh_aes128_sdctr, key.data(), iv.data(), &ssh_hmac_sha256, false,
           mackey.data(), &ssh_comp_none, false, false);
    }

    // Computes the shared secret from a fresh key pair, hashes the transcript, signs the hash, and
    // sends the reply and NEWKEYS. Both KEXINITs must already be stored in i_c and i_s.
    void answer_ecdh(RxPacket *pkt) {
        std::string q_c = str(get_string(&pkt->src));
        ecdh_key *ecdh = ecdh_key_new(&ssh_ec_kex_curve25519, true);
        strbuf *q_s = strbuf_new(), *kbuf = strbuf_new_nm();
        ecdh_key_getpublic(ecdh, q_s);
        // On failure ASSERT_TRUE returns from this function alone, so the reply and the key change
        // below do not happen.
        ASSERT_TRUE(ecdh_key_getkey(ecdh, pl(q_c), kbuf));
        ecdh_key_free(ecdh);
        k.assign(kbuf->s, kbuf->len);
        strbuf_free(kbuf);

        strbuf *k_s = strbuf_new();
        ssh_key_public_blob(hostkey, k_s);
        hashobj *hh = ssh_hash_new(&ssh_sha256);
        // The order and the length prefixes are fixed by the protocol: versions, KEXINITs, host
        // key, client value, server value, then k without a further prefix. Any difference gives a
        // hash other than the client's, and the signature would not fit.
        put_stringz(hh, client_version);
        put_stringz(hh, server_version);
        put_stringpl(hh, pl(i_c));
        put_stringpl(hh, pl(i_s));
        put_stringpl(hh, ptrlen_from_strbuf(k_s));
        put_stringpl(hh, pl(q_c));
        put_stringpl(hh, ptrlen_from_strbuf(q_s));
        put_datapl(hh, pl(k));
        unsigned char digest[32];
        ssh_hash_final(hh, digest);
        h.assign(reinterpret_cast<char *>(digest), 32);
        // The first exchange's hash becomes the session id for the whole connection. Rekeys
        // replace h but must leave this alone, because derive() mixes in both.
        if (session_id.empty())
            session_id = h;

        strbuf *sig = strbuf_new(), *reply = strbuf_new();
        ssh_key_sign(hostkey, pl(h), 0, sig);
        put_stringpl(reply, ptrlen_from_strbuf(k_s));
        put_stringpl(reply, ptrlen_from_strbuf(q_s));
        put_stringpl(reply, ptrlen_from_strbuf(sig));
        send(MSG_KEX_ECDH_REPLY, std::string(reply->s, reply->len));
        send(SSH2_MSG_NEWKEYS, "");
        bpp->handle_output(); // what precedes NEWKEYS goes out under the old keys
        // Only the sending half switches now; the client may still send under its old keys until
        // its own NEWKEYS comes.
        install(true);
        for (strbuf *sb : {k_s, q_s, sig, reply})
            strbuf_free(sb);
    }

    // Takes one decoded packet from the server framer. Messages of the exchange and the service
    // request are handled here; other types are stored for the tests to compare.
    void handle(RxPacket *pkt) {
        switch (pkt->type) {
        case SSH2_MSG_KEXINIT:
            // The framer has taken the type byte off, so it is put back to give the payload as the
            // client hashed it.
            i_c = std::string(1, char(SSH2_MSG_KEXINIT)) + str(get_data(&pkt->src,
                                                                      get_avail(&pkt->src)));
            // If the client opened this exchange, the server still owes its KEXINIT. If the server
            // opened it, in_kex is already true and nothing more is sent.
            if (!in_kex)
                send_kexinit();
            return;
        case MSG_KEX_ECDH_INIT:
            if (instead_of_ecdh_reply)
                instead_of_ecdh_reply();
            else
                answer_ecdh(pkt);
            return;
        case SSH2_MSG_NEWKEYS:
            // This was the last packet under the client's old keys, so the incoming keys must be
            // in place before the next one is decoded.
            install(false);
            in_kex = false;
            exchanges++;
            return;
        case SSH2_MSG_SERVICE_REQUEST: {
            strbuf *sb = strbuf_new();
            // Accepts whatever service was asked for by echoing its name.
            put_stringpl(sb, get_string(&pkt->src));
            send(SSH2_MSG_SERVICE_ACCEPT, std::string(sb->s, sb->len));
            strbuf_free(sb);
            return;
        }
        default:
            got.emplace_back(pkt->type, str(get_data(&pkt->src, get_avail(&pkt->src))));
        }
    }
};

class TransportMemory : public ::testing::Test {
  protected:
    RecordingLogPolicy lp;
    Conf *conf = ssh_test_conf_new();
    // Members are initialised in declaration order, so lp and conf must stay declared above this
    // line.
    LogState *logctx = log_init(&lp, conf);
    FakeSsh ssh;
    AcceptingSeat seat;
    PacketLogSettings cpls{}, spls{};
    RekeyDataCounters cstats{}, sstats{};
    bufchain c_in, c_out, s_in, s_out;
    PacketFramer *cbpp = nullptr, *sbpp = nullptr;
    SshLayer *transport = nullptr;
    Higher *higher = new Higher;
    keyobj *hostkey = nullptr;
    ScriptedServer server{};

    // The order matters: the random pool before anything draws from it, the byte queues before the
    // framers point to them, and the framers before the transport takes over their packet queues.
    void SetUp() override {
        random_ref();
        for (bufchain *b : {&c_in, &c_out, &s_in, &s_out})
            bufchain_init(b);
        conf_set_bool(conf, CONF_AuthGSSAPIKEX, false);
        conf_set_bool(conf, CONF_AuthGSSAPI, false);

        std::string pub = unhex_s(
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
        std::string sec = unhex_s(
            "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
        strbuf *pubblob = strbuf_new(), *privblob = strbuf_new_nm();
        // The public blob is the algorithm name and the 32-byte key, each as a string; the private
        // blob is the 32-byte secret as a single string.
        put_stringz(pubblob, "ssh-ed25519");
        put_stringpl(pubblob, pl(pub));
        put_stringpl(privblob, pl(sec));
        hostkey = ssh_key_new_priv(&ssh_ecdsa_ed25519, ptrlen_from_strbuf(pubblob),
                                   ptrlen_from_strbuf(privblob));
        strbuf_free(pubblob);
        strbuf_free(privblob);
        ASSERT_TRUE(hostkey);

        // Both framers get the same FakeSsh and log, so an ending raised by either side shows up
        // in ssh.endings.
        cbpp = attach(ssh2_bpp_new(logctx, &cstats, false), &c_in, &c_out, &cpls);
        sbpp = attach(ssh2_bpp_new(logctx, &sstats, true), &s_in, &s_out, &spls);
        server.bpp = sbpp;
        server.hostkey = hostkey;

        // The version strings must be the ones answer_ecdh() hashes, or the two ends compute
        // different exchange hashes.
        transport = ssh2_transport_new(conf, "example.invalid", 22, "example.invalid",
                                       client_version, server_version, nullptr, &cstats,
                                       higher, nullptr);
        transport->bpp = cbpp;
        transport->seat = &seat;
        transport->ssh = &ssh;
        transport->logctx = logctx;
        transport->selfptr = &transport;
        ssh_ppl_setup_queues(transport, &cbpp->in_pq, &cbpp->out_pq);
    }

    // Takes things down in reverse order of use: the transport, then the framers, then the queues,
    // log and settings they point to. Callbacks are run after each stage, while the queues and the
    // log still exist.
    void TearDown() override {
        if (transport)
            ssh_ppl_free(transport);
        run_callbacks();
        ssh_bpp_free(cbpp);
        ssh_bpp_free(sbpp);
        run_callbacks();
        ssh_key_free(hostkey);
        for (bufchain *b : {&c_in, &c_out, &s_in, &s_out})
            bufchain_clear(b);
        log_free(logctx);
        conf_free(conf);
        random_unref();
    }

    // Returns the framer so that creating and wiring it fit in one expression. The queues and
    // settings are borrowed and must outlive it.
    PacketFramer *attach(PacketFramer *f, bufchain *in, bufchain *out, PacketLogSettings *pls) {
        f->in_raw = in;
        f->out_raw = out;
        f->pls = pls;
        f->ssh = &ssh;
        return f;
    }

    // bufchain_prefix gives just the first contiguous piece, hence the loop. The piece lies inside
    // from, so it must be added to the other queue before it is consumed. Returns whether anything
    // moved, which pump() uses to detect rest.
    static bool move(bufchain *from, bufchain *to) {
        bool moved = false;
        while (bufchain_size(from) > 0) {
            ptrlen data = bufchain_prefix(from);
            bufchain_add(to, data.ptr, data.len);
            bufchain_consume(from, data.len);
            moved = true;
        }
        return moved;
    }

    // Runs both ends until no byte moves and no callback is left, or the
    // client's connection ended.
    void pump() {
        // The limit turns two ends that keep talking for ever into a test failure instead of a
        // hang.
        for (int round = 0; round < 1000; round++) {
            run_callbacks();
            while (RxPacket *p = pq_pop(&sbpp->in_pq))
                server.handle(p);
            sbpp->handle_output();
            bool moved = move(&c_out, &s_in);
            moved |= move(&s_out, &c_in);
            if (moved) {
                // The bytes were put straight into the input queues, so each framer's input
                // callback has to be queued by hand; the next round runs it.
                queue_idempotent_callback(&cbpp->ic_in_raw);
                queue_idempotent_callback(&sbpp->ic_in_raw);
            }
            if (!ssh.endings.empty())
                return;
            // Being settled takes all three: no byte moved in this round, no callback waiting, and
            // no decoded packet left for the server.
            if (!moved && !toplevel_callback_pending() && pq_empty(&sbpp->in_pq))
                return;
        }
        FAIL() << "the two ends never settled";
    }

    // The server's KEXINIT is merely queued here and goes out in pump(). As it sets in_kex, the
    // client's KEXINIT does not make handle() send another.
    void start() {
        server.send_kexinit();
        transport->process_queue();
        pump();
    }
};

TEST_F(TransportMemory, ExchangeServiceAndRekeyCarryTheLayerAbove) {
    start();
    ASSERT_EQ(ssh.endings.size(), 0u) << ssh.only_ending();
    EXPECT_EQ(server.exchanges, 1);
    EXPECT_EQ(seat.hostkey_questions, 1);
    EXPECT_STREQ(transport->state_name(), "idle");
    EXPECT_EQ(str(ssh2_transport_get_session_id(transport)), server.session_id);
    // Negotiation took the server's one name in every list.
    EXPECT_TRUE(lp.contains("Doing ECDH key exchange with curve Curve25519, using hash SHA-256"));
    EXPECT_TRUE(lp.contains("Initialised AES-128 SDCTR"));
    EXPECT_TRUE(lp.contains("Initialised HMAC-SHA-256"));
    EXPECT_TRUE(lp.contains("ssh-ed25519 255 SHA256:"));

    // The layer above now talks through the encrypted connection, both ways
    // (with message numbers of its own range that the framer knows).
    server.send(SSH2_MSG_USERAUTH_BANNER, "to the client");
    higher->send(SSH2_MSG_USERAUTH_REQUEST, "to the server");
    pump();
    ASSERT_EQ(higher->got.size(), 1u);
    EXPECT_EQ(higher->got[0], std::make_pair(int(SSH2_MSG_USERAUTH_BANNER), std::string("to the client")));
    ASSERT_EQ(server.got.size(), 1u);
    EXPECT_EQ(server.got[0], std::make_pair(int(SSH2_MSG_USERAUTH_REQUEST), std::string("to the server")));

    // A user's rekey: a second exchange under the first one's keys, with
    // the same session id, and fresh keys afterwards.
    std::string first_keys = server.h;
    transport->special_cmd(SPECIAL_REKEY, 0);
    pump();
    ASSERT_EQ(ssh.endings.size(), 0u) << ssh.only_ending();
    EXPECT_EQ(server.exchanges, 2);
    // h goes into each derived key, so a changed h stands for changed keys. It changes because
    // cookies and ephemeral keys are new in each exchange.
    EXPECT_NE(server.h, first_keys);
    EXPECT_EQ(str(ssh2_transport_get_session_id(transport)), server.session_id);
    EXPECT_TRUE(lp.contains("Initiating key re-exchange (at user request)"));
    EXPECT_EQ(seat.hostkey_questions, 1); // the same key is not asked about again
    EXPECT_STREQ(transport->state_name(), "idle");

    // The server's rekey works the same way.
    server.send_kexinit();
    pump();
    ASSERT_EQ(ssh.endings.size(), 0u) << ssh.only_ending();
    EXPECT_EQ(server.exchanges, 3);
    EXPECT_TRUE(lp.contains("Remote side initiated key re-exchange"));

    // Messages arriving both ways show that the keys of the third exchange match, since each
    // framer must decrypt and check what the other sent.
    server.send(SSH2_MSG_USERAUTH_BANNER, "after rekeys");
    higher->send(SSH2_MSG_USERAUTH_REQUEST, "after rekeys too");
    pump();
    ASSERT_EQ(higher->got.size(), 2u);
    EXPECT_EQ(higher->got[1], std::make_pair(int(SSH2_MSG_USERAUTH_BANNER), std::string("after rekeys")));
    ASSERT_EQ(server.got.size(), 2u);
    EXPECT_EQ(server.got[1], std::make_pair(int(SSH2_MSG_USERAUTH_REQUEST), std::string("after rekeys too")));
}

TEST_F(TransportMemory, WrongMessageInTheExchangeIsAProtocolError) {
    // The packet is well formed and merely has the wrong type at this point, so the framer lets it
    // through and the transport has to refuse it.
    server.instead_of_ecdh_reply = [&] { server.send(SSH2_MSG_SERVICE_ACCEPT, ""); };
    start();
    EXPECT_EQ(ssh.only_ending(),
              "proto_error: Received unexpected packet when expecting ECDH reply, type 6 "
              "(SSH2_MSG_SERVICE_ACCEPT)");
    EXPECT_TRUE(higher->got.empty());
}

TEST_F(TransportMemory, NoCommonCipherEndsBeforeTheExchange) {
    server.offer.cipher = "no-such-cipher@example.invalid";
    start();
    // FakeSsh records sw_abort and sw_abort_deferred under the same kind, so this does not tell
    // which of them the transport called.
    EXPECT_EQ(ssh.only_ending(),
              "sw_abort: Couldn't agree a client-to-server cipher (available: "
              "no-such-cipher@example.invalid)");
}

} // namespace
