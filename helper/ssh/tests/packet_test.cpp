// Packet queues, the layer helpers, the common SSH-2 filter, name lists,
// packet type names and log censoring.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "runtime/callback.h"
#include "runtime/logging.h"
#include "runtime/strbuf.h"
#include "ssh/bpp.h"
#include "ssh/ssh1.h"
#include "ssh_test_support.h"

namespace {

// Builds a packet as if it had been received. The reader covers exactly the bytes of body, and
// formal_size is set to the same count because the queues add it up in total_size.
RxPacket *pktin(int type, const std::string &body = "") {
    RxPacket *p = ssh_new_pktin(body.size());
    memcpy(p->data, body.data(), body.size());
    p->type = type;
    // Reads from the packet's own copy, since body is often a temporary that is gone before the
    // packet is handled.
    p->src = BinarySource(p->data, body.size());
    p->formal_size = body.size();
    return p;
}

// Shared by the queue tests, so each test that checks it sets it to zero first.
int callback_runs = 0;
void count_callback(void *) { callback_runs++; }

TEST(PacketQueue, EmptyQueues) {
    PktInQueue a, b, dest;
    IdempotentCallback ic = {count_callback, nullptr, false};
    dest.ic = &ic;
    EXPECT_EQ(pq_pop(&a), nullptr);
    EXPECT_EQ(a.total_size, 0u);
    callback_runs = 0;
    pq_concatenate(&dest, &a, &b);
    // Gives a wrongly queued callback the chance to run; without this the zero count below would
    // prove nothing.
    run_callbacks();
    EXPECT_TRUE(pq_empty(&dest));
    EXPECT_EQ(callback_runs, 0);
}

TEST(PacketQueue, OrderSizesAndConcatenation) {
    PktInQueue a, b;
    IdempotentCallback ic = {count_callback, nullptr, false};
    a.ic = &ic;
    callback_runs = 0;
    pq_push(&a, pktin(1, "xx"));
    pq_push(&b, pktin(3, "yyy"));
    // Goes in ahead of type 1, so a holds types 0 and 1 with sizes 1 + 2 = 3. Adding the three
    // bytes of b later makes 6.
    pq_push_front(&a, pktin(0, "z"));
    EXPECT_EQ(a.total_size, 3u);
    // Concatenating into one of the sources keeps order: a, then b.
    pq_concatenate(&a, &a, &b);
    EXPECT_EQ(a.total_size, 6u);
    EXPECT_TRUE(pq_empty(&b));
    std::vector<int> types;
    for (RxPacket *p = pq_peek(&a); p; p = pq_after(&a, p, false))
        types.push_back(p->type);
    EXPECT_EQ(types, (std::vector<int>{0, 1, 3}));
    pq_in_clear(&a);
    EXPECT_EQ(a.total_size, 0u);
    run_callbacks();
    // Only a lower bound, because several pushes may be served by one run of the callback.
    EXPECT_GE(callback_runs, 1);
}

TEST(PacketQueue, PoppedPacketSurvivesWhenPushedAgain) {
    PktInQueue a, b;
    pq_push(&a, pktin(94, "payload"));
    // A popped packet is still valid here but waits on the free list, which run_callbacks empties.
    // It must be pushed again before that call, or p would dangle.
    RxPacket *p = pq_pop(&a);
    pq_push(&b, p); // leaves the free list
    run_callbacks();
    RxPacket *q = pq_pop(&b);
    ASSERT_EQ(q, p);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(q->data), 7), "payload");
    run_callbacks(); // now it goes
}

TEST(PacketQueue, OutgoingPacketsGrowAndCount) {
    PktOutQueue q;
    TxPacket *p = ssh_new_packet();
    for (int i = 0; i < 1000; i++)
        put_uint32(p, unsigned(i));
    EXPECT_EQ(p->length, 4000u);
    EXPECT_EQ(p->formal_size, 4000u);
    // The thousand values take four bytes each, so the last one, 999, starts at 999 * 4 = 3996.
    // Reading it back shows that the data survived the buffer's growth.
    EXPECT_EQ(GET_32BIT_MSB_FIRST(p->data + 3996), 999u);
    pq_push(&q, p);
    EXPECT_EQ(q.total_size, 4000u);
    pq_out_clear(&q);
    EXPECT_TRUE(pq_empty(&q));
}

// Each call moves list past the word it returns. Empty items are skipped, so the leading, doubled
// and trailing commas give no words and the third call fails.
TEST(CommaSep, Words) {
    ptrlen list = PTRLEN_LITERAL(",,a,,b,");
    ptrlen w;
    ASSERT_TRUE(get_commasep_word(&list, &w));
    EXPECT_TRUE(ptrlen_eq_string(w, "a"));
    ASSERT_TRUE(get_commasep_word(&list, &w));
    EXPECT_TRUE(ptrlen_eq_string(w, "b"));
    EXPECT_FALSE(get_commasep_word(&list, &w));

    strbuf_ptr sb = strbuf_make();
    // The first word goes into an empty buffer and gets no comma; the second is given one in
    // front.
    add_to_commasep(sb.get(), "one");
    add_to_commasep_pl(sb.get(), PTRLEN_LITERAL("two"));
    EXPECT_STREQ(sb->s, "one,two");
}

TEST(Names, PacketTypesByContext) {
    // Numbers from 30 and from 60 are reused by the different key exchange and authentication
    // methods, so a type has a name only together with its context. Type 60, for one, has two
    // names below, and 30 has none without a kex context.
    struct {
        int kex, auth, type;
        const char *name;
    } cases[] = {
        {0, 0, 1, "SSH2_MSG_DISCONNECT"},
        {0, 0, 20, "SSH2_MSG_KEXINIT"},
        {0, 0, 30, "unknown"},
        {SSH2_PKTCTX_DHGROUP, 0, 30, "SSH2_MSG_KEXDH_INIT"},
        {SSH2_PKTCTX_DHGEX, 0, 34, "SSH2_MSG_KEX_DH_GEX_REQUEST"},
        {SSH2_PKTCTX_ECDHKEX, 0, 31, "SSH2_MSG_KEX_ECDH_REPLY"},
        {SSH2_PKTCTX_HYBRIDKEX, 0, 30, "SSH2_MSG_KEX_HYBRID_INIT"},
        {SSH2_PKTCTX_GSSKEX, 0, 41, "SSH2_MSG_KEXGSS_GROUP"},
        {SSH2_PKTCTX_RSAKEX, 0, 32, "SSH2_MSG_KEXRSA_DONE"},
        {SSH2_PKTCTX_RSAKEX, 0, 33, "unknown"},
        {0, SSH2_PKTCTX_PUBLICKEY, 60, "SSH2_MSG_USERAUTH_PK_OK"},
        {0, SSH2_PKTCTX_PASSWORD, 60, "SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ"},
        {0, SSH2_PKTCTX_KBDINTER, 61, "SSH2_MSG_USERAUTH_INFO_RESPONSE"},
        {0, SSH2_PKTCTX_GSSAPI, 66, "SSH2_MSG_USERAUTH_GSSAPI_MIC"},
        {0, SSH2_PKTCTX_PASSWORD, 61, "unknown"},
        {0, 0, 100, "SSH2_MSG_CHANNEL_FAILURE"},
        {0, 0, 256, "unknown"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(ssh2_pkt_type(c.kex, c.auth, c.type), c.name) << c.type;
    EXPECT_STREQ(ssh1_pkt_type(72), "SSH1_CMSG_AUTH_CCARD_RESPONSE");
    EXPECT_STREQ(ssh1_pkt_type(26), "unknown");
    // Reasons 0 and 16 lie just outside the named range of 1 to 15.
    EXPECT_STREQ(ssh2_disconnect_reason(0), "unknown");
    EXPECT_STREQ(ssh2_disconnect_reason(2), "protocol error");
    EXPECT_STREQ(ssh2_disconnect_reason(15), "illegal user name");
    EXPECT_STREQ(ssh2_disconnect_reason(16), "unknown");
}

// A layer that records what reaches it past the common filter.
struct FilterLayer final : SshLayer {
    std::vector<int> seen;
    bool ended = false;
    bool ssh1 = false;
    void process_queue() override {
        // A true result means the session has ended, and the layer must return without touching
        // its queue. Otherwise what is left at the head is not a common message, and the loop
        // below drains the queue into seen.
        if (ssh1 ? ssh1_common_filter_queue(this) : ssh2_common_filter_queue(this)) {
            ended = true;
            return;
        }
        while (RxPacket *p = pq_pop(in_pq))
            seen.push_back(p->type);
    }
};

// Encodes an SSH string: a four-byte big-endian length, then the bytes. str("en") is 0, 0, 0, 2,
// 'e', 'n', six bytes in all.
std::string str(const std::string &s) {
    std::string out(4, '\0');
    PUT_32BIT_MSB_FIRST(out.data(), uint32_t(s.size()));
    return out + s;
}
std::string u32(uint32_t v) {
    std::string out(4, '\0');
    PUT_32BIT_MSB_FIRST(out.data(), v);
    return out;
}

TEST(CommonFilter, HandlesTheTransportMessages) {
    FramerHarness h;
    h.attach(ssh2_bare_bpp_new(h.logctx));
    auto *layer = new FilterLayer;
    layer->bpp = h.bpp;
    layer->ssh = &h.ssh;
    layer->logctx = h.logctx;
    ssh_ppl_setup_queues(layer, &h.bpp->in_pq, &h.bpp->out_pq);

    pq_push(&h.bpp->in_pq, pktin(SSH2_MSG_IGNORE, str("x")));
    // The body is a display flag byte, the message and a language tag, here empty.
    pq_push(&h.bpp->in_pq, pktin(SSH2_MSG_DEBUG, std::string(1, '\0') + str("note") + str("")));
    // Server text passes the control-character filter before the log.
    pq_push(&h.bpp->in_pq,
            pktin(SSH2_MSG_DEBUG, std::string(1, '\0') + str("\x1b[2Jsec\x1b]0;t\x07ond\r") + str("")));
    // A count beyond the strings present stops quietly at the shortage.
    pq_push(&h.bpp->in_pq,
            pktin(SSH2_MSG_EXT_INFO, u32(5) + str("server-sig-algs") +
                                         str("ssh-ed25519,rsa-sha2-512") + str("other")));
    // Type 94 is not a transport message, so the filter has to leave it for the layer.
    pq_push(&h.bpp->in_pq, pktin(94, "data"));
    // Nothing above calls process_queue directly; the pushes only arrange for it, and the whole
    // batch is handled here.
    run_callbacks();
    EXPECT_EQ(layer->seen, std::vector<int>{94});
    EXPECT_TRUE(h.lp.contains("Remote debug message: note"));
    // The clear-screen sequence, the title sequence and the carriage return are all removed, which
    // joins "sec" and "ond".
    EXPECT_TRUE(h.lp.contains("Remote debug message: second"));
    // The one complete name and value pair takes effect although the count promised five, and it
    // lists only the SHA-512 variant. The shortage does not end the session either, as the empty
    // endings show.
    EXPECT_TRUE(h.bpp->ext_info_rsa_sha512_ok);
    EXPECT_FALSE(h.bpp->ext_info_rsa_sha256_ok);
    EXPECT_TRUE(h.ssh.endings.empty());

    // Reason 11 has a name, while 0 and 16 fall on either side of the named range and are reported
    // as unknown with their number.
    for (uint32_t reason : {0u, 11u, 16u}) {
        // only_ending expects a single ending, so the one from the previous round has to go first.
        h.ssh.endings.clear();
        layer->ended = false;
        pq_push(&h.bpp->in_pq,
                pktin(SSH2_MSG_DISCONNECT, u32(reason) + str("b\x1b[1;1Hy\x1b[2Je\x7f") + str("en")));
        run_callbacks();
        EXPECT_TRUE(layer->ended);
        const char *text = reason == 11 ? "by application" : "unknown";
        EXPECT_EQ(h.ssh.only_ending(), "remote_error: Remote side sent disconnect message\ntype " +
                                           std::to_string(reason) + " (" + text +
                                           "):\n\"bye\"");
        pq_pop(&h.bpp->in_pq); // a real ending would have freed the layer
    }
    ssh_ppl_free(layer);
}

TEST(CommonFilter, Ssh1ServerTextsFiltered) {
    FramerHarness h;
    h.attach(ssh2_bare_bpp_new(h.logctx));
    auto *layer = new FilterLayer;
    // Must be set before the callbacks run, since process_queue picks its filter by it. The framer
    // is an SSH-2 one but serves only for its queues here, as the packets are pushed straight into
    // them.
    layer->ssh1 = true;
    layer->bpp = h.bpp;
    layer->ssh = &h.ssh;
    layer->logctx = h.logctx;
    ssh_ppl_setup_queues(layer, &h.bpp->in_pq, &h.bpp->out_pq);
    pq_push(&h.bpp->in_pq, pktin(SSH1_MSG_DEBUG, str("de\x1b[31mbug\x1b]2;x\x07")));
    // An SSH-1 disconnect carries just a string, so the ending below has no type or reason in it.
    // The cursor sequence ends at the H, which leaves "g" and "one".
    pq_push(&h.bpp->in_pq, pktin(SSH1_MSG_DISCONNECT, str("g\x1b[Hone\x05")));
    run_callbacks();
    EXPECT_TRUE(h.lp.contains("Remote debug message: debug"));
    EXPECT_TRUE(layer->ended);
    EXPECT_EQ(h.ssh.only_ending(), "remote_error: Remote side sent disconnect message:\n\"gone\"");
    pq_pop(&h.bpp->in_pq);
    ssh_ppl_free(layer);
}

TEST(Layers, ReplaceHandsOverQueuesAndSelfPointer) {
    FramerHarness h;
    h.attach(ssh2_bare_bpp_new(h.logctx));
    SshLayer *base = nullptr;
    auto *first = new FilterLayer;
    // The layer knows where its owner keeps the pointer to it, so a replacement can redirect base
    // without the owner's help.
    first->selfptr = &base;
    base = first;
    first->ssh = &h.ssh;
    ssh_ppl_setup_queues(first, &h.bpp->in_pq, &h.bpp->out_pq);
    auto *second = new FilterLayer;
    // The first layer is given up to this call and is not used or freed by the test afterwards.
    // The second was never given queues of its own, so the packet that reaches it below proves the
    // handover.
    ssh_ppl_replace(first, second);
    EXPECT_EQ(base, second);
    pq_push(&h.bpp->in_pq, pktin(94));
    run_callbacks();
    EXPECT_EQ(second->seen, std::vector<int>{94});
    ssh_ppl_free(second);
}

TEST(Censor, BlanksWhatTheLogMustNotShow) {
    PacketLogSettings pls;
    pls.omit_data = true;
    logblank_t b[MAX_BLANKS];
    struct Case {
        const char *name;
        int type;
        bool client;
        std::string body;
        int authctx;
        // Each entry is the offset, length and type of one blanked stretch, in the order in which
        // the censor reports them.
        std::vector<std::array<int, 3>> blanks;
    };
    // This prefix is 8 + 18 + 12 = 38 bytes long. A flag byte follows, so the password field
    // starts at 39. Its blank covers the length word too, 4 + 6 = 10 for "secret", which keeps the
    // password's length out of the log. A password change blanks both strings as one stretch, 7 +
    // 9 = 16.
    const std::string pw = str("user") + str("ssh-connection") + str("password");
    const Case cases[] = {
        {"password", SSH2_MSG_USERAUTH_REQUEST, true, pw + std::string(1, '\0') + str("secret"), 0,
         {{int(pw.size() + 1), 10, PKTLOG_BLANK}}},
        {"password_change", SSH2_MSG_USERAUTH_REQUEST, true,
         pw + std::string(1, '\1') + str("old") + str("newer"), 0,
         {{int(pw.size() + 1), 16, PKTLOG_BLANK}}},
        {"password_truncated", SSH2_MSG_USERAUTH_REQUEST, true, pw + std::string(1, '\0') + "ab",
         0, {}},
        {"from_server", SSH2_MSG_USERAUTH_REQUEST, false, pw + std::string(1, '\0') + str("s"), 0,
         {}},
        {"kbdint_response", SSH2_MSG_USERAUTH_INFO_RESPONSE, true, u32(1) + str("answer"),
         SSH2_PKTCTX_KBDINTER, {{4, 10, PKTLOG_BLANK}}},
        {"info_response_other_context", SSH2_MSG_USERAUTH_INFO_RESPONSE, true,
         u32(1) + str("answer"), SSH2_PKTCTX_PASSWORD, {}},
        {"x11_cookie", SSH2_MSG_CHANNEL_REQUEST, true,
         u32(0) + str("x11-req") + std::string(2, '\0') + str("MIT-MAGIC-COOKIE-1") + str("c00k"),
         0, {{4 + 11 + 2 + 22, 8, PKTLOG_BLANK}}},
        {"channel_data", SSH2_MSG_CHANNEL_DATA, false, u32(3) + str("hello"), 0,
         {{4, 9, PKTLOG_OMIT}}},
        {"extended_data", SSH2_MSG_CHANNEL_EXTENDED_DATA, true, u32(3) + u32(1) + str("err"), 0,
         {{8, 7, PKTLOG_OMIT}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same type 61 body is blanked in the keyboard-interactive context and left alone in
        // the password one, so the context has to be set for each case.
        pls.authctx = c.authctx;
        int n = ssh2_censor_packet(&pls, c.type, c.client, ptrlen{c.body.data(), c.body.size()}, b);
        // Stops the test on a mismatch, because the loop below uses n to index the expected
        // blanks.
        ASSERT_EQ(n, int(c.blanks.size()));
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(b[i].offset, c.blanks[size_t(i)][0]);
            EXPECT_EQ(b[i].len, c.blanks[size_t(i)][1]);
            EXPECT_EQ(b[i].type, c.blanks[size_t(i)][2]);
        }
    }
    // Data is shown when asked for; a password never is.
    pls.omit_data = false;
    pls.authctx = 0;
    // Picks cases by position: 7 is channel_data and 0, used below, is password. Inserting or
    // moving table rows means changing these indexes.
    EXPECT_EQ(ssh2_censor_packet(&pls, SSH2_MSG_CHANNEL_DATA, false,
                                 ptrlen{cases[7].body.data(), cases[7].body.size()}, b),
              0);
    ASSERT_EQ(ssh2_censor_packet(&pls, SSH2_MSG_USERAUTH_REQUEST, true,
                                 ptrlen{cases[0].body.data(), cases[0].body.size()}, b),
              1);
    EXPECT_EQ(b[0].type, PKTLOG_BLANK);
}

} // namespace

namespace {

TEST(Endings, RefusedInteractions) {
    FakeSsh ssh;
    ssh_spr_close(&ssh, SPR_USER_ABORT, "host key verification");
    // A user abort puts the context into its message, whereas the software abort below reports its
    // own text and leaves the context out.
    EXPECT_EQ(ssh.only_ending(), "user_close: User aborted at host key verification");
    ssh.endings.clear();
    ssh_spr_close(&ssh, make_spr_sw_abort_static("No host key accepted"), "host key");
    EXPECT_EQ(ssh.only_ending(), "sw_abort: No host key accepted");
}

} // namespace
