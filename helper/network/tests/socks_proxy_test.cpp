// The SOCKS 4 and 5 negotiators against a scripted proxy on loopback.
#include <gtest/gtest.h>

#include "network/socks.h"
#include "proxy_test_client.h"

namespace {

// Taking ints lets the tables write values above 127, such as 0xff, without a cast, and the string
// keeps embedded zero bytes that a C literal would end at.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s.push_back(char(v));
    return s;
}

// The comparison covers everything the proxy has received so far, not just the latest message.
// Later waits in a test must therefore expect the earlier messages plus the new one.
bool wait_received(const TestServer &proxy, const std::string &expected) {
    return run_until([&] { return proxy.received() == expected; });
}

TEST(Socks4Proxy, RequestsByAddressType) {
    struct {
        bool numeric;
        const char *user;
        // Version 4, command 1 (connect), the port in network order, four address bytes, then the
        // user name and its zero. Port 8080 is 0x1f, 0x90: 31 * 256 + 144.
        std::string request;
    } cases[] = {
        {true, "bob", bytes({4, 1, 0x1f, 0x90, 127, 0, 0, 1}) + "bob" + bytes({0})},
        // SOCKS 4A: 0.0.0.1, the user name, then the name for the proxy to look up.
        {false, "bob", bytes({4, 1, 0x1f, 0x90, 0, 0, 0, 1}) + "bob" + bytes({0}) + "db" +
                           bytes({0})},
        {false, "", bytes({4, 1, 0x1f, 0x90, 0, 0, 0, 1, 0}) + "db" + bytes({0})},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_SOCKS4, k.user);
        // Leaves the look-up of "db" to the proxy, which is what makes the 4A form of the request
        // appear.
        conf_set_int(r.g.conf, CONF_ProxyDNS, FORCE_ON);
        Socket *s = k.numeric ? r.open_address(ADDRFAMILY_IPV4, 8080) : r.open("db", 8080);
        // Written before the negotiation is done, so it has to be held back: the next wait wants
        // the request alone, and the last one wants "early" straight after it.
        sk_write(s, "early", 5);
        ASSERT_TRUE(wait_received(r.proxy, k.request));
        // Code 90 grants the request. The banner shares the send with the eight-byte reply, so the
        // test passes if exactly eight bytes are taken as the reply and the rest reaches the
        // client.
        r.proxy.send(0, bytes({0, 90, 0, 0, 0, 0, 0, 0}) + "banner");
        ASSERT_TRUE(run_until([&] { return r.c.data == "banner"; }));
        ASSERT_TRUE(wait_received(r.proxy, k.request + "early"));
    }
}

TEST(Socks4Proxy, Failures) {
    struct {
        std::string reply;
        const char *error;
    } cases[] = {
        {bytes({4, 90, 0, 0, 0, 0, 0, 0}),
         "SOCKS proxy response contained reply version number 4 (expected 0)"},
        {bytes({0, 91, 0, 0, 0, 0, 0, 0}), "SOCKS server reported failure to connect"},
        {bytes({0, 92, 0, 0, 0, 0, 0, 0}), "SOCKS server wanted IDENTD on client"},
        {bytes({0, 93, 0, 0, 0, 0, 0, 0}), "Username and IDENTD on client don't agree"},
        {bytes({0, 94, 0, 0, 0, 0, 0, 0}), "SOCKS server sent unrecognised error code 94"},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_SOCKS4);
        r.open_address(ADDRFAMILY_IPV4, 22);
        // With no user name the request is 1 + 1 + 2 + 4 bytes plus the name's terminating zero,
        // nine in all.
        ASSERT_TRUE(run_until([&] { return r.proxy.received().size() == 9; }));
        // Half a reply decides nothing.
        r.proxy.send(0, k.reply.substr(0, 4));
        // The hoped-for outcome is that nothing happens, so this wait gets its own bound of 50
        // instead of the default.
        EXPECT_FALSE(run_until([&] { return r.c.closings > 0; }, 50));
        r.proxy.send(0, k.reply.substr(4));
        ASSERT_TRUE(run_until([&] { return r.c.closings > 0; }));
        EXPECT_EQ(r.c.close_msg, std::string("Proxy error: ") + k.error);
    }
    ProxyRig r(PROXY_SOCKS4);
    r.open_address(ADDRFAMILY_IPV6, 22);
    ASSERT_TRUE(run_until([&] { return r.c.closings > 0; }));
    EXPECT_EQ(r.c.close_msg, "Proxy error: SOCKS version 4 does not support IPv6");
    // The request has just four bytes for an address, so an IPv6 destination is refused before
    // anything is sent.
    EXPECT_EQ(r.proxy.received(), "");
}

TEST(Socks5Proxy, OfferedMethods) {
    struct {
        const char *user, *pass;
        // Passed to open(). When true, the password methods are offered even with no credentials
        // configured, since they can be prompted for.
        bool itr;
        // Version 5, the number of methods, then the methods in order of offer: 0 none, 3 CHAP, 2
        // password. A user name without a password or a prompt still offers none alone.
        std::string greeting;
    } cases[] = {
        {"", "", false, bytes({5, 1, 0})},
        {"u", "", false, bytes({5, 1, 0})},
        {"u", "p", false, bytes({5, 3, 0, 3, 2})},
        {"", "", true, bytes({5, 3, 0, 3, 2})},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_SOCKS5, k.user, k.pass);
        r.open("db", 22, k.itr);
        // The size is printed on failure because the greeting itself is made of unprintable bytes.
        EXPECT_TRUE(wait_received(r.proxy, k.greeting)) << r.proxy.received().size();
    }
}

// Method 0, then the connect request by address type, then each shape of
// bound address in the reply skipped before the destination's data.
TEST(Socks5Proxy, ConnectRequestAndBoundAddresses) {
    struct {
        int family; // 0: a name left to the proxy
        // Version 5, command 1 (connect), a zero, the address type, the address and the port. Type
        // 3 is a name behind a length byte, so "db" becomes 3, 2, 'd', 'b'; types 1 and 4 are raw
        // IPv4 and IPv6 addresses of 4 and 16 bytes.
        std::string request;
        // The same layout with a result code in second place. The length to skip depends on the
        // type: for "bound.x" it is one length byte, seven characters and two port bytes.
        std::string reply;
    } cases[] = {
        {0, bytes({5, 1, 0, 3, 2}) + "db" + bytes({0, 22}),
         bytes({5, 0, 0, 3, 7}) + "bound.x" + bytes({4, 0})},
        {ADDRFAMILY_IPV4, bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 22}),
         bytes({5, 0, 0, 1, 10, 0, 0, 1, 4, 0})},
        {ADDRFAMILY_IPV6,
         bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 22}),
         bytes({5, 0, 0, 4}) + std::string(16, '\1') + bytes({4, 0})},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_SOCKS5);
        // With prompts off and no credentials the greeting offers method 0 alone, which the next
        // wait relies on.
        k.family ? r.open_address(k.family, 22, false) : r.open("db", 22, false);
        ASSERT_TRUE(wait_received(r.proxy, bytes({5, 1, 0})));
        r.proxy.send(0, bytes({5, 0}));
        ASSERT_TRUE(wait_received(r.proxy, bytes({5, 1, 0}) + k.request));
        // The reply arrives in two pieces, the second with the server's data.
        r.proxy.send(0, k.reply.substr(0, k.reply.size() - 1));
        // A count of 2 means the destination is connected; the proxy's own connection accounts for
        // the first. With the last port byte missing, the second report must not come yet.
        EXPECT_FALSE(run_until([&] { return r.c.connected == 2; }, 50));
        r.proxy.send(0, k.reply.substr(k.reply.size() - 1) + "SSH-2.0-x");
        ASSERT_TRUE(run_until([&] { return r.c.data == "SSH-2.0-x"; }));
        // The data arrived together with the end of the reply, so this checks that the connection
        // was reported before its data was passed on.
        EXPECT_FALSE(r.c.data_before_connect);
    }
}

TEST(Socks5Proxy, PasswordAuthenticationAfterAPrompt) {
    ProxyRig r(PROXY_SOCKS5, "alice", "");
    // The configured password is empty, so it has to come from this scripted answer.
    r.c.realseat.answers = {"s3cret"};
    r.open("db", 22);
    ASSERT_TRUE(wait_received(r.proxy, bytes({5, 3, 0, 3, 2})));
    r.proxy.send(0, bytes({5, 2}));
    // The password exchange has its own version number, 1, followed by user name and password,
    // each behind a length byte.
    std::string auth = bytes({1, 5}) + "alice" + bytes({6}) + "s3cret";
    ASSERT_TRUE(wait_received(r.proxy, bytes({5, 3, 0, 3, 2}) + auth));
    EXPECT_EQ(r.c.realseat.prompt_title, "SOCKS proxy authentication");
    // One prompt is enough: the user name is already configured and is not asked for again.
    EXPECT_EQ(r.c.realseat.prompts_seen, std::vector<std::string>{"Proxy password: "});
    r.proxy.send(0, bytes({1, 0}));
    // The connect request may go out only after the proxy has accepted the password with status 0.
    ASSERT_TRUE(wait_received(r.proxy, bytes({5, 3, 0, 3, 2}) + auth + bytes({5, 1, 0, 3, 2}) +
                                         "db" + bytes({0, 22})));
    r.proxy.send(0, bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(run_until([&] { return r.c.connected == 2; }));
}

// The challenge and the success status in one reply; the response is
// checked against RFC 2202's HMAC-MD5 test case 2.
TEST(Socks5Proxy, ChapChallengeAndStatusInOneReply) {
    // The password is the HMAC key of that test case, and the challenge sent below is its data.
    ProxyRig r(PROXY_SOCKS5, "u", "Jefe");
    r.open("db", 22, false);
    std::string sent = bytes({5, 3, 0, 3, 2});
    ASSERT_TRUE(wait_received(r.proxy, sent));
    r.proxy.send(0, bytes({5, 3}));
    // CHAP messages carry a version, a count of attributes, then type, length and value for each.
    // Here two are sent: 0x11 offers algorithm 0x85 (HMAC-MD5), and 2 gives the user name.
    sent += bytes({1, 2, 0x11, 1, 0x85, 2, 1}) + "u";
    ASSERT_TRUE(wait_received(r.proxy, sent));
    std::string challenge = "what do ya want for nothing?";
    // An attribute we do not know is skipped; then the algorithm, the
    // challenge, and in the same reply the status.
    r.proxy.send(0, bytes({1, 4, 0x7f, 2, 9, 9, 0x11, 1, 0x85, 3, int(challenge.size())}) +
                      challenge + bytes({0, 1, 0}));
    // One attribute, type 4, holding the 16-byte digest of the challenge.
    sent += bytes({1, 1, 4, 16, 0x75, 0x0c, 0x78, 0x3e, 0x6a, 0xb0, 0xb5, 0x03, 0xea, 0xa8, 0x6e,
                   0x31, 0x0a, 0x5d, 0xb7, 0x38});
    // The connect request follows with no further reply from the proxy, because the status that
    // came with the challenge already reported success.
    sent += bytes({5, 1, 0, 3, 2}) + "db" + bytes({0, 22});
    ASSERT_TRUE(wait_received(r.proxy, sent));
    r.proxy.send(0, bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}) + "go");
    ASSERT_TRUE(run_until([&] { return r.c.data == "go"; }));
}

TEST(Socks5Proxy, ChapAttributesAfterTheStatusAreStillTheReplys) {
    ProxyRig r(PROXY_SOCKS5, "u", "p");
    r.open("db", 22, false);
    std::string sent = bytes({5, 3, 0, 3, 2}) + bytes({1, 2, 0x11, 1, 0x85, 2, 1}) + "u";
    ASSERT_TRUE(wait_received(r.proxy, bytes({5, 3, 0, 3, 2})));
    r.proxy.send(0, bytes({5, 3}));
    ASSERT_TRUE(wait_received(r.proxy, sent));
    // Success, then an attribute of five bytes that a careless reader
    // would take for the start of the connect reply.
    r.proxy.send(0, bytes({1, 2, 0, 1, 0, 0x7e, 3, 5, 1, 0}));
    sent += bytes({5, 1, 0, 3, 2}) + "db" + bytes({0, 22});
    ASSERT_TRUE(wait_received(r.proxy, sent));
    r.proxy.send(0, bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}) + "go");
    ASSERT_TRUE(run_until([&] { return r.c.data == "go"; }));
    EXPECT_EQ(r.c.closings, 0);
}

TEST(Socks5Proxy, Failures) {
    const std::string greeting = bytes({5, 3, 0, 3, 2});
    struct {
        std::vector<std::string> replies; // one per step the client waits at
        // The first reply picks the method, or fails outright. A second one answers that method's
        // own exchange or, after method 0, the connect request. A CHAP status of two bytes counts
        // as a failure even when both are zero.
        const char *error;
    } cases[] = {
        {{bytes({4, 0})}, "SOCKS proxy returned unexpected reply version 4 (expected 5)"},
        {{bytes({5, 0xff})}, "SOCKS server rejected every authentication method we offered"},
        {{bytes({5, 1})}, "SOCKS server asked for auth method 1 (GSSAPI), which we did not offer"},
        {{bytes({5, 7})}, "SOCKS server asked for auth method 7 (unknown), which we did not offer"},
        {{bytes({5, 2}), bytes({5, 0})}, "SOCKS 5 password reply had version number 5 (expected 1)"},
        {{bytes({5, 2}), bytes({1, 1})}, "SOCKS 5 server rejected our password"},
        {{bytes({5, 3}), bytes({2, 1})}, "SOCKS 5 CHAP reply had version number 2 (expected 1)"},
        {{bytes({5, 3}), bytes({1, 0})}, "SOCKS 5 CHAP reply sent no attributes"},
        {{bytes({5, 3}), bytes({1, 1, 0, 1, 1})}, "SOCKS 5 CHAP authentication failed"},
        {{bytes({5, 3}), bytes({1, 1, 0, 2, 0, 0})}, "SOCKS 5 CHAP authentication failed"},
        {{bytes({5, 0}), bytes({5, 9, 0, 1})}, "SOCKS proxy failed to connect, error 9 (unknown)"},
        {{bytes({5, 0}), bytes({5, 5, 0, 1})},
         "SOCKS proxy failed to connect, error 5 (connection refused)"},
        {{bytes({5, 0}), bytes({5, 0, 0, 2})},
         "SOCKS proxy response included unknown address type 2"},
        {{bytes({5, 0}), bytes({1, 0, 0, 1})},
         "SOCKS proxy returned unexpected reply version 1 (expected 5)"},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_SOCKS5, "u", "p");
        r.open("db", 22);
        size_t seen = 0;
        for (auto &reply : k.replies) {
            // Waits for the client to send something new before answering, so that a reply never
            // overtakes the step it belongs to. The first pass waits for the greeting, the second
            // for what the chosen method sends.
            ASSERT_TRUE(run_until([&] { return r.proxy.received().size() > seen; })) << k.error;
            seen = r.proxy.received().size();
            r.proxy.send(0, reply);
        }
        ASSERT_TRUE(run_until([&] { return r.c.closings > 0; })) << k.error;
        EXPECT_EQ(r.c.close_msg, std::string("Proxy error: ") + k.error);
        // The connection to the proxy was reported, but the destination never was.
        EXPECT_EQ(r.c.connected, 1);
    }
}

TEST(Socks5Proxy, NamesTooLongForOneLengthByte) {
    // 256 is the first length that does not fit in one byte.
    std::string long_name(256, 'n');
    struct {
        // The method the proxy picks decides which check is reached: 2 and 3 each test the user
        // name with their own message, and 0 goes straight to the host name.
        int method;
        std::string user, pass, host;
        const char *error;
    } cases[] = {
        {2, long_name, "p", "db", "SOCKS 5 authentication cannot support usernames longer than 255 chars"},
        {2, "u", long_name, "db", "SOCKS 5 authentication cannot support passwords longer than 255 chars"},
        {3, long_name, "p", "db",
         "SOCKS 5 CHAP authentication cannot support usernames longer than 255 chars"},
        {0, "u", "p", long_name, "SOCKS 5 cannot support host names longer than 255 chars"},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_SOCKS5, k.user.c_str(), k.pass.c_str());
        r.open(k.host.c_str(), 22, false);
        // Overlong names do not disturb the greeting; their length matters once a message has to
        // carry them.
        ASSERT_TRUE(wait_received(r.proxy, bytes({5, 3, 0, 3, 2})));
        r.proxy.send(0, bytes({5, k.method}));
        ASSERT_TRUE(run_until([&] { return r.c.closings > 0; })) << k.error;
        EXPECT_EQ(r.c.close_msg, std::string("Proxy error: ") + k.error);
        // The check must come before any part of the message is written, or the proxy would be
        // left with a truncated one.
        EXPECT_EQ(r.proxy.received(), bytes({5, 3, 0, 3, 2})) << "nothing more was sent";
    }
}

TEST(Socks5Proxy, Texts) {
    EXPECT_STREQ(socks5_method_name(0), "none");
    EXPECT_STREQ(socks5_method_name(3), "CHAP");
    EXPECT_STREQ(socks5_method_name(255), "unknown");
    // Code 0 means success in a reply, so it has no error text.
    EXPECT_STREQ(socks5_reply_text(0), "unknown");
    EXPECT_STREQ(socks5_reply_text(6), "TTL expired");
    EXPECT_STREQ(socks5_reply_text(8), "address type not supported");
}

} // namespace
