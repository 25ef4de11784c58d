// The Telnet backend in-process against a loopback server of our own that
// plays the Telnet server byte by byte: the opening proposals, passive
// mode, the negotiation rules, subnegotiation replies and their escaping,
// the data stream both ways, special commands and the close.
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>

#include "backend_session.h"
#include "backends/backends.h"
#include "runtime/seat.h"

namespace {

// Telnet command bytes, then option numbers. They are plain int so that they mix freely with
// character literals and small numbers in the lists given to bytes().
enum : int {
    IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240,
    BINARY = 0, ECHO_ = 1, SGA = 3, STATUS = 5, TTYPE = 24, NAWS = 31, TSPEED = 32,
    OLD_ENV = 36, NEW_ENV = 39,
};

// Narrows each value to one char and appends it, so 255 becomes the byte 0xff and a 0 is kept as
// data. A string built from a plain literal would end at its first NUL.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s += char(c);
    return s;
}

// Seven proposals of three bytes, 21 in all, and start() compares them as one string, so their
// order counts. OLD_ENV is absent because the client offers it only after NEW_ENV is refused.
const std::string OPENING = bytes({IAC, WILL, NAWS, IAC, WILL, TSPEED, IAC, WILL, TTYPE,
                                   IAC, WILL, NEW_ENV, IAC, DO, ECHO_, IAC, WILL, SGA,
                                   IAC, DO, SGA});

// A server request whose answer is known and has no side effects: sent
// after a request that must get no answer, it proves nothing else came.
const std::string PROBE = bytes({IAC, DO, STATUS});
const std::string PROBE_REPLY = bytes({IAC, WONT, STATUS});

// The framework builds a new fixture for each test, so server, session and stream position start
// afresh. The session is declared after the server and is therefore destroyed before it.
struct TelnetTest : ::testing::Test {
    TestServer server{ADDRFAMILY_IPV4};
    BackendSession s{&telnet_backend};
    size_t seen = 0; // bytes of the client's stream already checked

    // Settings are read from s.conf, so a test changes them before it calls this. An active start
    // also consumes OPENING, which leaves `seen` at 21 and lets the next check begin right behind
    // it; a passive start consumes nothing. A failed ASSERT here returns from start() only, not
    // from the calling test.
    void start(bool passive = false) {
        conf_set_bool(s.conf, CONF_PassiveTelnet, passive);
        ASSERT_TRUE(s.start("127.0.0.1", server.port)) << s.error;
        ASSERT_TRUE(run_until([&] { return server.conns.size() == 1 && backend_sendok(s.be); }));
        if (!passive) {
            ASSERT_TRUE(next_bytes(OPENING.size()));
            EXPECT_EQ(last, OPENING);
        }
    }
    // What the latest next_bytes() took. It is shorter than asked for when the wait failed, and
    // the next call overwrites it.
    std::string last;
    // The next n bytes the client sends.
    bool next_bytes(size_t n) {
        // Waits for at least n bytes but takes no more than n; a surplus stays for the next call,
        // so unexpected output shows up as a mismatch there. On failure it still takes what has
        // come, which lets the caller print it.
        bool ok = run_until([&] { return server.received().size() >= seen + n; });
        last = server.received().substr(seen, n);
        seen += last.size();
        return ok;
    }
    // Sends server bytes and expects exactly `reply` before the probe's answer.
    void exchange(const std::string &from_server, const std::string &reply) {
        // The probe travels behind the request in the same send, so its answer has to follow any
        // answer to the request. With an empty `reply`, three bytes are awaited: if the client
        // wrongly sent WILL TTYPE, those three bytes would fill the wait and differ from
        // PROBE_REPLY.
        server.send(0, from_server + PROBE);
        ASSERT_TRUE(next_bytes(reply.size() + PROBE_REPLY.size()))
            << "got " << testing::PrintToString(last);
        EXPECT_EQ(last, reply + PROBE_REPLY);
    }
};

TEST_F(TelnetTest, DescriptorAndMenu) {
    EXPECT_STREQ(telnet_backend.id, "telnet");
    EXPECT_STREQ(telnet_backend.displayname_tc, "Telnet");
    EXPECT_STREQ(telnet_backend.displayname_lc, "Telnet");
    EXPECT_EQ(telnet_backend.protocol, PROT_TELNET);
    EXPECT_EQ(telnet_backend.default_port, 23);
    EXPECT_EQ(telnet_backend.flags, 0u);
    EXPECT_EQ(telnet_backend.serial_parity_mask, 0u);

    start();
    struct {
        const char *name;
        SessionSpecialCode code;
    } menu[] = {{"Are You There", SPECIAL_AYT},   {"Break", SPECIAL_BREAK},
                {"Synch", SPECIAL_SYNCH},         {"Erase Character", SPECIAL_EC},
                {"Erase Line", SPECIAL_EL},       {"Go Ahead", SPECIAL_GA},
                {"No Operation", SPECIAL_NOP},    {nullptr, SPECIAL_SEP},
                {"Abort Process", SPECIAL_ABORT}, {"Abort Output", SPECIAL_AO},
                {"Interrupt Process", SPECIAL_IP}, {"Suspend Process", SPECIAL_SUSP},
                {nullptr, SPECIAL_SEP},           {"End Of Record", SPECIAL_EOR},
                {"End Of File", SPECIAL_EOF},     {nullptr, SPECIAL_EXITMENU}};
    const SessionSpecial *sp = backend_get_specials(s.be);
    ASSERT_NE(sp, nullptr);
    // The table includes the separators and the closing SPECIAL_EXITMENU, so the grouping and the
    // end of the list are checked too. Those entries carry no name, and for them only the code is
    // compared.
    for (size_t i = 0; i < sizeof(menu) / sizeof(menu[0]); i++) {
        EXPECT_EQ(sp[i].code, menu[i].code) << i;
        if (menu[i].name) {
            EXPECT_STREQ(sp[i].name, menu[i].name);
        }
    }
    // -1 stands for a connection that is still open; the tests of the close expect 0 after an
    // orderly end and INT_MAX after an error.
    EXPECT_EQ(backend_exitcode(s.be), -1);
    EXPECT_FALSE(s.seat.trusted);
}

TEST_F(TelnetTest, ActiveStartLogsEachProposal) {
    start();
    for (const char *line :
         {"client negotiation: WILL NAWS", "client negotiation: WILL TSPEED",
          "client negotiation: WILL TTYPE", "client negotiation: WILL NEW_ENVIRON",
          "client negotiation: DO ECHO", "client negotiation: WILL SGA",
          "client negotiation: DO SGA"})
        EXPECT_TRUE(test_log_contains(line)) << line;
    // The old environment option is a fallback and must not be proposed next to the new one.
    EXPECT_FALSE(test_log_contains("OLD_ENVIRON"));
    // Until the server agrees to echo and to suppress go-ahead, the client echoes and edits lines
    // itself. A number that is neither of these two options reads as off.
    EXPECT_TRUE(backend_ldisc_option_state(s.be, LD_ECHO));
    EXPECT_TRUE(backend_ldisc_option_state(s.be, LD_EDIT));
    EXPECT_FALSE(backend_ldisc_option_state(s.be, 2));
}

TEST_F(TelnetTest, PassiveStartWaitsForTheServer) {
    // A passive start consumes no opening, so the first exchange also proves that the client sent
    // nothing on connecting: an early proposal would come ahead of PROBE_REPLY.
    start(true);
    // An unknown option is refused without waking the passive side up.
    exchange(PROBE, PROBE_REPLY);
    // The first request the client accepts wakes it up. It agrees with WILL TTYPE, as it had not
    // offered that itself, and then sends only the echo and go-ahead proposals. NAWS, TSPEED and
    // NEW_ENV still wait for the server to ask.
    exchange(bytes({IAC, DO, TTYPE}),
             bytes({IAC, WILL, TTYPE, IAC, DO, ECHO_, IAC, WILL, SGA, IAC, DO, SGA}));
    EXPECT_TRUE(test_log_contains("server negotiation: DO TTYPE"));
    // Once only.
    exchange(bytes({IAC, DO, NAWS}), bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24,
                                            IAC, SE}));
}

TEST_F(TelnetTest, NegotiationRules) {
    // The common rule is that a request is answered only when it changes something the client had
    // not already asked for; this keeps two sides from acknowledging each other for ever. TSPEED
    // shows it: DO after our WILL is silent, DONT gets WONT, a second DONT is silent, and a new DO
    // gets WILL.
    struct Case {
        const char *what;
        // Steps run in order on one connection, and an empty answer means silence. The order
        // decides the environment cases: DONT NEW_ENV as the first answer brings the offer of
        // OLD_ENV, but after a DO it is a plain withdrawal and brings WONT alone. If NEW_ENV is
        // accepted late, the client takes it, withdraws OLD_ENV and refuses a DO OLD_ENV that was
        // still on its way.
        std::vector<std::pair<std::string, std::string>> steps; // server sends, client answers
    } cases[] = {
        {"unknown options", {{bytes({IAC, WILL, STATUS}), bytes({IAC, DONT, STATUS})},
                             {bytes({IAC, WONT, STATUS}), ""},
                             {bytes({IAC, DONT, STATUS}), ""}}},
        {"server may not echo for us", {{bytes({IAC, DO, ECHO_}), bytes({IAC, WONT, ECHO_})},
                                        {bytes({IAC, DONT, ECHO_}), ""}}},
        {"terminal options are ours", {{bytes({IAC, WILL, TTYPE}), bytes({IAC, DONT, TTYPE})},
                                       {bytes({IAC, WONT, NAWS}), ""}}},
        {"accepted proposals are not acknowledged", {{bytes({IAC, DO, TTYPE}), ""},
                                                     {bytes({IAC, DO, TTYPE}), ""}}},
        {"withdrawal is answered", {{bytes({IAC, DO, TSPEED}), ""},
                                    {bytes({IAC, DONT, TSPEED}), bytes({IAC, WONT, TSPEED})},
                                    {bytes({IAC, DONT, TSPEED}), ""},
                                    {bytes({IAC, DO, TSPEED}), bytes({IAC, WILL, TSPEED})}}},
        {"refused proposal", {{bytes({IAC, DONT, TTYPE}), ""}}},
        {"binary both ways", {{bytes({IAC, WILL, BINARY}), bytes({IAC, DO, BINARY})},
                              {bytes({IAC, DO, BINARY}), bytes({IAC, WILL, BINARY})}}},
        {"old environment fallback",
         {{bytes({IAC, DONT, NEW_ENV}), bytes({IAC, WILL, OLD_ENV})},
          {bytes({IAC, DO, OLD_ENV}), ""}}},
        {"new environment withdrawn later",
         {{bytes({IAC, DO, NEW_ENV}), ""},
          {bytes({IAC, DONT, NEW_ENV}), bytes({IAC, WONT, NEW_ENV})}}},
        {"new environment accepted while old is requested",
         {{bytes({IAC, DONT, NEW_ENV}), bytes({IAC, WILL, OLD_ENV})},
          {bytes({IAC, DO, NEW_ENV}), bytes({IAC, WILL, NEW_ENV, IAC, WONT, OLD_ENV})},
          {bytes({IAC, DO, OLD_ENV}), bytes({IAC, WONT, OLD_ENV})}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Option states last as long as the connection, so each case needs its own server and
        // client.
        TestServer server2(ADDRFAMILY_IPV4);
        BackendSession s2(&telnet_backend);
        ASSERT_TRUE(s2.start("127.0.0.1", server2.port)) << s2.error;
        ASSERT_TRUE(run_until([&] { return server2.received().size() >= OPENING.size(); }));
        // Plays the part of the fixture's `seen` for this connection, starting behind the opening.
        size_t at = OPENING.size();
        for (auto &[from, reply] : c.steps) {
            server2.send(0, from + PROBE);
            std::string want = reply + PROBE_REPLY;
            ASSERT_TRUE(run_until([&] { return server2.received().size() >= at + want.size(); }));
            // The substring runs to the end of what was received, so surplus bytes fail the
            // comparison as well.
            EXPECT_EQ(server2.received().substr(at), want);
            at += want.size();
        }
    }
}

TEST_F(TelnetTest, EchoAndEditingFollowTheServer) {
    start();
    // Starting up may already have counted some calls, so the test compares against this base.
    int updates = test_ldisc_echoedit_calls();
    exchange(bytes({IAC, WILL, ECHO_}), "");
    EXPECT_FALSE(backend_ldisc_option_state(s.be, LD_ECHO));
    EXPECT_TRUE(backend_ldisc_option_state(s.be, LD_EDIT));
    exchange(bytes({IAC, WILL, SGA}), "");
    EXPECT_FALSE(backend_ldisc_option_state(s.be, LD_EDIT));
    // One update for each of the two changes, echo and then editing.
    EXPECT_EQ(test_ldisc_echoedit_calls(), updates + 2);
    // Withdrawing an accepted option is acknowledged, and local echo comes back. Editing stays
    // off, since it follows the server's SGA and not its echo.
    exchange(bytes({IAC, WONT, ECHO_}), bytes({IAC, DONT, ECHO_}));
    EXPECT_TRUE(backend_ldisc_option_state(s.be, LD_ECHO));
    EXPECT_EQ(test_ldisc_echoedit_calls(), updates + 3);
    // Our own SGA does not touch line editing.
    exchange(bytes({IAC, DONT, SGA}), "");
    EXPECT_FALSE(backend_ldisc_option_state(s.be, LD_EDIT));
}

TEST_F(TelnetTest, WindowSizeEscapesIac) {
    start();
    backend_size(s.be, 100, 30); // NAWS not active yet: only stored
    // The client had proposed NAWS already, so the DO gets no WILL, only the size stored a moment
    // ago. Had backend_size() sent it at once, those bytes would stand first and break the
    // comparison.
    exchange(bytes({IAC, DO, NAWS}), bytes({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}));
    struct {
        int w, h;
        // Width, then height, each as two bytes with the high one first, and each 255 doubled. 511
        // is 1 * 256 + 255 and becomes 1, 255, 255; 65535 by 65535 is four bytes of 255 and
        // becomes eight.
        std::string body;
    } cases[] = {{255, 24, bytes({0, 255, 255, 0, 24})},
                 {511, 255, bytes({1, 255, 255, 0, 255, 255})},
                 {65535, 65535, bytes({255, 255, 255, 255, 255, 255, 255, 255})},
                 {80, 24, bytes({0, 80, 0, 24})}};
    for (auto &c : cases) {
        backend_size(s.be, c.w, c.h);
        // Only the body is escaped. The IAC bytes of the frame stay single, or the server could
        // not tell where the subnegotiation ends.
        std::string want = bytes({IAC, SB, NAWS}) + c.body + bytes({IAC, SE});
        ASSERT_TRUE(next_bytes(want.size()));
        EXPECT_EQ(last, want) << c.w << "x" << c.h;
        EXPECT_TRUE(test_log_contains("client subnegotiation: SB NAWS " + std::to_string(c.w) +
                                      "," + std::to_string(c.h)));
    }
}

TEST_F(TelnetTest, DataToTheServerIsEscaped) {
    start();
    struct {
        // Without BINARY a NUL follows each CR, even one that stands before LF: "\r\r\n" leaves as
        // CR NUL CR NUL LF. The literal is split after \xff because a hex escape would otherwise
        // swallow the b.
        std::string typed, sent;
    } cases[] = {{"ls\r", bytes({'l', 's', '\r', 0})},
                 {std::string("a\xff" "b", 3), bytes({'a', IAC, IAC, 'b'})},
                 {"\r\r\n", bytes({'\r', 0, '\r', 0, '\n'})},
                 {"plain", "plain"}};
    for (auto &c : cases) {
        backend_send(s.be, c.typed.data(), c.typed.size());
        ASSERT_TRUE(next_bytes(c.sent.size()));
        EXPECT_EQ(last, c.sent);
    }
    // An empty send must add nothing; a stray byte would appear ahead of the reply checked next.
    backend_send(s.be, "", 0);
    // With our BINARY on, CR goes alone; IAC is still doubled.
    exchange(bytes({IAC, DO, BINARY}), bytes({IAC, WILL, BINARY}));
    std::string typed = "x\r\xff";
    backend_send(s.be, typed.data(), typed.size());
    // Three bytes typed make four sent: x, a CR without its NUL, and the doubled IAC.
    ASSERT_TRUE(next_bytes(4));
    EXPECT_EQ(last, bytes({'x', '\r', IAC, IAC}));
}

TEST_F(TelnetTest, DataFromTheServerIsUnescaped) {
    start();
    // Thirteen bytes shrink to nine: the NUL after CR goes, IAC IAC becomes one 255, and the
    // command IAC 249 disappears. CR LF stays as it is, and so does the NUL that does not follow a
    // CR.
    server.send(0, bytes({'a', '\r', 0, 'b', '\r', '\n', IAC, IAC, 0, 'c', IAC, 249, 'd'}));
    std::string want = bytes({'a', '\r', 'b', '\r', '\n', 255, 0, 'c', 'd'});
    ASSERT_TRUE(run_until([&] { return s.seat.out.size() >= want.size(); }));
    EXPECT_EQ(s.seat.out, want);
    // A CR split from its NUL across reads is still one CR.
    s.seat.out.clear();
    server.send(0, "x\r");
    // Waiting here forces the NUL into a later read. The CR must be passed on at once, and the
    // backend has to remember it to drop the NUL that comes next.
    ASSERT_TRUE(run_until([&] { return s.seat.out == "x\r"; }));
    // The y gives the wait something to end on. If the NUL were kept, the third byte would be that
    // NUL and the comparison would fail.
    server.send(0, bytes({0, 'y'}));
    ASSERT_TRUE(run_until([&] { return s.seat.out.size() >= 3; }));
    EXPECT_EQ(s.seat.out, "x\ry");
    // Server BINARY: a NUL after CR is data.
    s.seat.out.clear();
    exchange(bytes({IAC, WILL, BINARY}), bytes({IAC, DO, BINARY}));
    server.send(0, bytes({'\r', 0, 'z'}));
    ASSERT_TRUE(run_until([&] { return s.seat.out.size() >= 3; }));
    EXPECT_EQ(s.seat.out, bytes({'\r', 0, 'z'}));
}

TEST_F(TelnetTest, LargeOutputArrivesWhole) {
    start();
    // The repeating alphabet makes lost or swapped pieces visible, and it holds no CR or IAC, so
    // output and input have the same length.
    std::string big;
    for (int i = 0; i < 20000; i++)
        big += char('a' + i % 26);
    server.send(0, big);
    ASSERT_TRUE(run_until([&] { return s.seat.out.size() >= big.size(); }));
    EXPECT_EQ(s.seat.out, big);
}

TEST_F(TelnetTest, TerminalTypeAndSpeed) {
    // The type is sent in upper case, so Ab becomes AB. The byte 0xff has no case; it is doubled
    // on the wire but logged once.
    conf_set_str(s.conf, CONF_TerminalType, "vt100-Ab\xff");
    conf_set_str(s.conf, CONF_TerminalSpeed, "9600,9600");
    start();
    // After the option, 1 means SEND and 0 means IS. The reply ends in three IAC bytes: two for
    // the 0xff in the name and one that belongs to SE.
    exchange(bytes({IAC, SB, TTYPE, 1, IAC, SE}),
             bytes({IAC, SB, TTYPE, 0}) + "VT100-AB" + bytes({IAC, IAC, IAC, SE}));
    EXPECT_TRUE(test_log_contains("server subnegotiation: SB TTYPE SEND"));
    EXPECT_TRUE(test_log_contains("client subnegotiation: SB TTYPE IS VT100-AB\xff"));
    exchange(bytes({IAC, SB, TSPEED, 1, IAC, SE}),
             bytes({IAC, SB, TSPEED, 0}) + "9600,9600" + bytes({IAC, SE}));
    EXPECT_TRUE(test_log_contains("client subnegotiation: SB TSPEED IS 9600,9600"));
    // Requests of other shapes get no reply.
    exchange(bytes({IAC, SB, TTYPE, 1, 1, IAC, SE}), "");
    EXPECT_TRUE(test_log_contains("server subnegotiation: SB TTYPE <something weird>\r\n"));
    // A SEND must be exactly one byte; an empty body counts as malformed just like one with a byte
    // too many.
    exchange(bytes({IAC, SB, TSPEED, IAC, SE}), "");
    EXPECT_TRUE(test_log_contains("server subnegotiation: SB TSPEED <something weird>"));
    // An option the client does not know is still read up to its SE, so that the probe behind it
    // is taken as a command.
    exchange(bytes({IAC, SB, STATUS, 1, IAC, SE}), "");
}

TEST_F(TelnetTest, EnvironmentReplies) {
    struct Case {
        const char *what;
        int option;
        // The bytes between the option and IAC SE, starting with 1 for SEND. Names in it do not
        // filter the reply: the request for X is answered with K.
        std::string request;
        // Decides the OLD_ENV codes when the request gives no hint. The NEW_ENV cases leave it
        // false and still get 0 before a name and 1 before a value.
        bool rfc;
        std::vector<std::pair<const char *, const char *>> env;
        const char *user;
        // What follows IS: a code before each name and another before each value, with the user
        // last. A byte of 1, 2 or 3 inside the text gets a 2 in front, and IAC is doubled. For
        // OLD_ENV the last code in the request marks names: 1, 'T' gives 1 for names and 0 for
        // values although rfc is true, while 1, 'T', 0, 'U' ends on 0 and gives the opposite.
        std::string reply_body;
        std::vector<std::string> log;
    } cases[] = {
        {"nothing to say", NEW_ENV, bytes({1}), false, {}, "", "",
         {"client subnegotiation: SB NEW_ENVIRON IS <nothing>"}},
        {"variables and the user", NEW_ENV, bytes({1}), false,
         {{"LANG", "C"}, {"A", "x=y"}}, "bob",
         bytes({0, 'A', 1, 'x', '=', 'y', 0, 'L', 'A', 'N', 'G', 1, 'C', 0, 'U', 'S', 'E', 'R',
                1, 'b', 'o', 'b'}),
         {"client subnegotiation: SB NEW_ENVIRON IS:", "    A=x=y", "    LANG=C",
          "    USER=bob"}},
        {"codes and IAC in names and values are escaped", NEW_ENV, bytes({1, 0, 'X'}), false,
         {{"K\x01\x02", "v\x03\xff"}}, "",
         bytes({0, 'K', 2, 1, 2, 2, 1, 'v', 2, 3, IAC, IAC}), {}},
        {"old environment, codes swapped by default", OLD_ENV, bytes({1}), false,
         {{"T", "1"}}, "", bytes({1, 'T', 0, '1'}), {"server subnegotiation: SB OLD_ENVIRON SEND"}},
        {"old environment, RFC codes", OLD_ENV, bytes({1}), true, {{"T", "1"}}, "",
         bytes({0, 'T', 1, '1'}), {}},
        {"old environment, the request decides", OLD_ENV, bytes({1, 1, 'T'}), true,
         {{"T", "1"}}, "", bytes({1, 'T', 0, '1'}), {}},
        {"old environment, the last code decides", OLD_ENV, bytes({1, 1, 'T', 0, 'U'}), false,
         {{"T", "1"}}, "", bytes({0, 'T', 1, '1'}), {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server2(ADDRFAMILY_IPV4);
        BackendSession s2(&telnet_backend);
        conf_set_bool(s2.conf, CONF_RFCEnviron, c.rfc);
        conf_set_str(s2.conf, CONF_UserName, c.user);
        // Variables go in before the start. The reply lists them by name, so A precedes LANG
        // although LANG was set first.
        for (auto &[k, v] : c.env)
            conf_set_str_str(s2.conf, CONF_Environment, k, v);
        ASSERT_TRUE(s2.start("127.0.0.1", server2.port)) << s2.error;
        ASSERT_TRUE(run_until([&] { return server2.received().size() >= OPENING.size(); }));
        std::string request = bytes({IAC, SB, c.option}) + c.request + bytes({IAC, SE});
        // The request comes without a DO for the option before it, and the client answers all the
        // same, even for OLD_ENV, which it has not offered.
        server2.send(0, request + PROBE);
        // The 0 for IS is present even when there is nothing to report, so the server gets an
        // answer in each case.
        std::string want = bytes({IAC, SB, c.option, 0}) + c.reply_body + bytes({IAC, SE}) +
                           PROBE_REPLY;
        size_t at = OPENING.size();
        ASSERT_TRUE(run_until([&] { return server2.received().size() >= at + want.size(); }));
        EXPECT_EQ(server2.received().substr(at), want);
        for (auto &line : c.log)
            EXPECT_TRUE(test_log_contains(line)) << line;
    }
}

TEST_F(TelnetTest, OverlongSubnegotiationIsCut) {
    start();
    // Far past the cap, with IAC IAC inside; the stream stays in step.
    std::string request = bytes({IAC, SB, TTYPE, 1});
    // One byte in a thousand is an IAC, which puts 100 of them into the 100000 bytes, some on both
    // sides of the cap.
    for (int i = 0; i < 100000; i++)
        request += i % 1000 ? 'q' : char(IAC);
    // Doubles each IAC in the body, starting behind the four header bytes. The insertion moves the
    // original one place on; i++ inside the call steps onto it and the loop's own step passes it,
    // so no IAC is doubled twice.
    for (size_t i = 4; i < request.size(); i++)
        if ((unsigned char)request[i] == IAC)
            request.insert(i++, 1, char(IAC));
    request += bytes({IAC, SE}) + "after";
    // The body starts with SEND, but what is left after the cut is not a lone SEND, so there is no
    // reply.
    exchange(request, "");
    // Plain text right behind the SE shows that the excess was skipped and the end found;
    // otherwise pieces of the body would show up in the output.
    ASSERT_TRUE(run_until([&] { return s.seat.out == "after"; }));
    EXPECT_TRUE(test_log_contains("server subnegotiation: SB TTYPE longer than 65536 bytes"));
    EXPECT_TRUE(test_log_contains("server subnegotiation: SB TTYPE <something weird>"));
    // A full-sized environment request still gets its answer.
    std::string env = bytes({IAC, SB, NEW_ENV, 1}) + std::string(70000, 'z') + bytes({IAC, SE});
    // This body exceeds the cap too, but an environment request needs no exact length. The test
    // sets no variables or user, so the answer is a bare IS.
    exchange(env, bytes({IAC, SB, NEW_ENV, 0, IAC, SE}));
}

TEST_F(TelnetTest, SpecialCommands) {
    start();
    struct {
        SessionSpecialCode code;
        // The command byte that follows IAC; each of these codes sends exactly those two bytes.
        int byte;
    } cases[] = {{SPECIAL_BREAK, 243}, {SPECIAL_EOF, 236}, {SPECIAL_NOP, 241},
                 {SPECIAL_AYT, 246},   {SPECIAL_EC, 247},  {SPECIAL_EL, 248},
                 {SPECIAL_GA, 249},    {SPECIAL_ABORT, 238}, {SPECIAL_AO, 245},
                 {SPECIAL_IP, 244},    {SPECIAL_SUSP, 237}, {SPECIAL_EOR, 239}};
    for (auto &c : cases) {
        backend_special(s.be, c.code, 0);
        ASSERT_TRUE(next_bytes(2));
        EXPECT_EQ(last, bytes({IAC, c.byte})) << c.code;
    }
    // Codes without a Telnet meaning, and a ping while the server's SGA
    // is not on, send nothing: the next bytes are the end of line.
    backend_special(s.be, SPECIAL_PING, 0);
    backend_special(s.be, SPECIAL_REKEY, 0);
    backend_special(s.be, SPECIAL_SIGINT, 0);
    backend_special(s.be, SPECIAL_EOL, 0);
    // If one of the three calls above had sent a command, its IAC would be read here in place of
    // CR LF.
    ASSERT_TRUE(next_bytes(2));
    EXPECT_EQ(last, "\r\n");
    // Once the server's SGA is on, a ping goes out as a NOP, the same 241 as in the table.
    exchange(bytes({IAC, WILL, SGA}), "");
    backend_special(s.be, SPECIAL_PING, 0);
    ASSERT_TRUE(next_bytes(2));
    EXPECT_EQ(last, bytes({IAC, 241}));
    // Synch: IAC in band, DM out of band.
    backend_special(s.be, SPECIAL_SYNCH, 0);
    ASSERT_TRUE(next_bytes(1));
    EXPECT_EQ(last, bytes({IAC}));
    ASSERT_TRUE(run_until([&] { return server.received_urgent() == bytes({242}); }));
    // Also shows that Synch left only its IAC in the normal stream: a DM sent in band would come
    // ahead of WILL BINARY.
    exchange(bytes({IAC, DO, BINARY}), bytes({IAC, WILL, BINARY}));
    backend_special(s.be, SPECIAL_EOL, 0);
    ASSERT_TRUE(next_bytes(1));
    EXPECT_EQ(last, "\r");
}

TEST_F(TelnetTest, UrgentDataIsSkippedUpToTheMark) {
    start();
    // What precedes the urgent byte is flushed; the DM ends the synch.
    server.send(0, "before");
    // This text must be delivered before the urgent byte is sent, or it could be flushed with the
    // junk.
    ASSERT_TRUE(run_until([&] { return s.seat.out == "before"; }));
    // The last IAC belongs to the urgent byte: together they form IAC DM, although they travel
    // separately.
    server.send(0, bytes({'j', 'u', 'n', 'k', IAC}));
    server.send_urgent(0, 242);
    server.send(0, "after");
    // 11 is the length of "beforeafter". If the junk got through, the wait would end on
    // "beforejunka" and the comparison would fail.
    ASSERT_TRUE(run_until([&] { return s.seat.out.size() >= 11; }));
    EXPECT_EQ(s.seat.out, "beforeafter");
}

TEST_F(TelnetTest, EndsOnTheServersClose) {
    start();
    server.send_eof(0);
    ASSERT_TRUE(s.wait_closed());
    // An orderly close is a normal exit: code 0, one exit and one disconnect notice, and no fatal
    // error.
    EXPECT_EQ(backend_exitcode(s.be), 0);
    EXPECT_EQ(s.seat.remote_exits, 1);
    EXPECT_EQ(s.seat.remote_disconnects, 1);
    EXPECT_TRUE(s.seat.fatals.empty());
    // Harmless after the close.
    backend_send(s.be, "x", 1);
    backend_size(s.be, 10, 10);
    backend_special(s.be, SPECIAL_AYT, 0);
}

TEST_F(TelnetTest, ResetIsFatal) {
    start();
    server.reset(0);
    ASSERT_TRUE(s.wait_closed());
    // INT_MAX tells a broken connection from an orderly end. The user sees one fatal message, the
    // system's own text for the error.
    EXPECT_EQ(backend_exitcode(s.be), INT_MAX);
    ASSERT_EQ(s.seat.fatals.size(), 1u);
    EXPECT_EQ(s.seat.fatals[0], strerror(ECONNRESET));
}

TEST(TelnetBackend, StartUp) {
    {
        BackendSession s(&telnet_backend);
        // Port -1 selects the default, 23. The result is not checked because it depends on what
        // listens on this machine; the log lines are enough.
        s.start("127.0.0.1", -1);
        EXPECT_TRUE(test_log_contains("Looking up host \"127.0.0.1\" for Telnet connection"));
        EXPECT_TRUE(test_log_contains("Connecting to 127.0.0.1 port 23"));
    }
    {
        BackendSession s(&telnet_backend);
        // The name ending .invalid is reserved and does not resolve, so the start fails in the
        // lookup and leaves no backend behind.
        EXPECT_FALSE(s.start("no-such-host.invalid", 23));
        EXPECT_EQ(s.be, nullptr);
    }
    {
        TestServer server(ADDRFAMILY_IPV4);
        BackendSession s(&telnet_backend);
        // The connection still goes to the loopback server. The log host only replaces the name
        // reported back, and its port is cut off.
        conf_set_str(s.conf, CONF_LogHost, "shown.example:2323");
        ASSERT_TRUE(s.start("127.0.0.1", server.port)) << s.error;
        EXPECT_STREQ(s.realhost.get(), "shown.example");
    }
}

TEST(TelnetBackend, OptionNames) {
    // The codes lie at the edges of the gaps between known names: 49 and 50, 137 and 138, 254 and
    // 255.
    struct {
        int code;
        const char *name;
    } cases[] = {{0, "BINARY"},        {24, "TTYPE"},         {36, "OLD_ENVIRON"},
                 {49, "FORWARD_X"},    {50, "<unknown>"},     {137, "<unknown>"},
                 {138, "PRAGMA_LOGON"}, {140, "PRAGMA_HEARTBEAT"}, {254, "<unknown>"},
                 {255, "EXOPL"}};
    for (auto &c : cases) {
        TestServer server(ADDRFAMILY_IPV4);
        BackendSession s(&telnet_backend);
        ASSERT_TRUE(s.start("127.0.0.1", server.port)) << s.error;
        ASSERT_TRUE(run_until([&] { return server.received().size() >= OPENING.size(); }));
        // The byte after WILL is always taken as the option, so code 255 is sent once and not read
        // as a new IAC.
        server.send(0, bytes({IAC, WILL, c.code}));
        std::string line = std::string("server negotiation: WILL ") + c.name;
        // Waits for the log line itself, so no probe is needed; options without a name are logged
        // as well.
        EXPECT_TRUE(run_until([&] { return test_log_contains(line); })) << c.code;
    }
}

} // namespace
