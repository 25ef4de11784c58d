// The proxy socket with the Telnet negotiator against a stub proxy server
// on loopback, refused local commands, refused names, and seat borrowing.
#include <cstring>
#include <gtest/gtest.h>

#include "net_test_support.h"
#include "proxy_test_client.h"
#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

namespace {

// Opens connections to named destinations through a Telnet proxy played by a loopback TestServer,
// and checks both the bytes that reach the proxy and what the client's plug, interactor and seat
// are told. The connection tests fill a ConfGuard, open a socket for a Client, and then pump
// run_until, because connecting, prompting and many failures are reported through callbacks. While
// the proxy may need the user, the Client's seat pointer is lent out, so tests compare it with
// realseat to see that it came back. The later tests cover local commands, which are refused, and
// the borrowing and announcing rules on bare interactors without any socket.
Conf *telnet_proxy_conf(ConfGuard &g, int proxyport) {
    conf_set_int(g.conf, CONF_ProxyMethod, PROXY_TELNET);
    conf_set_str(g.conf, CONF_ProxyHost, "127.0.0.1");
    conf_set_int(g.conf, CONF_ProxyPort, proxyport);
    return g.conf;
}

TEST(TelnetProxy, CarriesTheSessionAfterItsCommand) {
    TestServer proxy(ADDRFAMILY_IPV4);
    ConfGuard g;
    telnet_proxy_conf(g, proxy.port);
    Client c;
    Socket *s = connect_via(c, g.conf, "db.example", 22);
    ASSERT_EQ(sk_socket_error(s), nullptr);
    // Written before the proxy has even accepted: must follow the command.
    sk_write(s, "first", 5);
    // The whole stream is compared, so this proves the order and that nothing extra is sent. The
    // proxy has not answered yet, so the connection counts as complete once the command is out.
    ASSERT_TRUE(run_until([&] { return proxy.received() == "connect db.example 22\nfirst"; }));
    // Once for the connection to the proxy, once for the way through it.
    EXPECT_EQ(c.connected, 2);
    // The proxy's banner and then the destination's data, in one packet.
    proxy.send(0, "proxy ok\r\nSSH-2.0-x");
    // The Telnet method does not interpret the proxy's answer: "proxy ok" reaches the client as
    // session data, just like the bytes after it.
    ASSERT_TRUE(run_until([&] { return c.data == "proxy ok\r\nSSH-2.0-x"; }));
    EXPECT_FALSE(c.data_before_connect);
    sk_write(s, "more", 4);
    ASSERT_TRUE(run_until([&] { return proxy.received() == "connect db.example 22\nfirstmore"; }));
    // The list is exact and ordered. The command's final newline is logged as a backslash and an
    // n, so the message stays on one line.
    std::vector<std::string> expected = {
        "Will use Telnet proxy at 127.0.0.1:" + std::to_string(proxy.port) +
            " to connect to db.example:22",
        "Looking up host \"127.0.0.1\" for proxy",
        "Connecting to Telnet proxy at 127.0.0.1 port " + std::to_string(proxy.port),
        "Sending Telnet proxy command: connect db.example 22\\n",
    };
    EXPECT_EQ(c.proxy_msgs, expected);
    EXPECT_EQ(c.seat, &c.realseat) << "the seat came back";
    sk_close(s);
}

TEST(TelnetProxy, PasswordHiddenInTheLogButSent) {
    TestServer proxy(ADDRFAMILY_IPV4);
    ConfGuard g;
    telnet_proxy_conf(g, proxy.port);
    // The doubled backslashes put two-character escapes into the setting. The proxy code expands
    // them, so the proxy gets a real CR LF, while the log shows them in escaped form again.
    conf_set_str(g.conf, CONF_ProxyTelnetCommand, "login %user %pass\\r\\nconnect %host %port\\n");
    conf_set_str(g.conf, CONF_ProxyUsername, "bob");
    conf_set_str(g.conf, CONF_ProxyPassword, "hunter2");
    Client c;
    Socket *s = connect_via(c, g.conf, "dest", 4000);
    ASSERT_TRUE(run_until(
        [&] { return proxy.received() == "login bob hunter2\r\nconnect dest 4000\n"; }));
    ASSERT_FALSE(c.proxy_msgs.empty());
    EXPECT_EQ(c.proxy_msgs.back(),
              "Sending Telnet proxy command: login bob *password*\\r\\nconnect dest 4000\\n");
    // Every message is searched, not just the command line, so the password cannot slip out
    // through an earlier one.
    for (auto &m : c.proxy_msgs)
        EXPECT_EQ(m.find("hunter2"), std::string::npos);
    // Both credentials are configured, so there is nothing to ask the user.
    EXPECT_EQ(c.realseat.prompt_calls, 0);
    sk_close(s);
}

TEST(TelnetProxy, AsksOnlyForWhatIsMissing) {
    TestServer proxy(ADDRFAMILY_IPV4);
    ConfGuard g;
    telnet_proxy_conf(g, proxy.port);
    conf_set_str(g.conf, CONF_ProxyTelnetCommand, "%user:%pass %host\\n");
    // The user name is set and the password left empty, so of the two placeholders only %pass
    // needs a prompt.
    conf_set_str(g.conf, CONF_ProxyUsername, "bob");
    Client c;
    c.realseat.answers = {"pw"};
    Socket *s = connect_via(c, g.conf, "dest", 1);
    EXPECT_EQ(c.realseat.prompt_calls, 0) << "prompting starts from a callback";
    ASSERT_TRUE(run_until([&] { return proxy.received() == "bob:pw dest\n"; }));
    EXPECT_EQ(c.realseat.prompt_calls, 1);
    EXPECT_EQ(c.realseat.prompt_title, "Telnet proxy authentication");
    // A single prompt in the list shows that the known user name was not asked for again.
    EXPECT_EQ(c.realseat.prompts_seen, std::vector<std::string>{"Proxy password: "});
    // The proxy layer introduces itself on the user's seat, so the user can tell who is asking for
    // the password.
    EXPECT_NE(c.realseat.banner_text.find("Making proxy Telnet connection to 127.0.0.1 port"),
              std::string::npos);
    // The typed password is used for the command but not written back into the caller's Conf,
    // which still holds the empty string.
    EXPECT_STREQ(conf_get_str(g.conf, CONF_ProxyPassword), "") << "the session's own is kept";
    sk_close(s);
}

TEST(TelnetProxy, WithoutAnInteractorSendsTheGap) {
    TestServer proxy(ADDRFAMILY_IPV4);
    ConfGuard g;
    telnet_proxy_conf(g, proxy.port);
    conf_set_str(g.conf, CONF_ProxyTelnetCommand, "[%pass] %host\\n");
    Client c;
    // The last argument passes a null interactor. With no seat to prompt on, %pass expands to
    // nothing and the command is sent as "[] dest".
    Socket *s = connect_via(c, g.conf, "dest", 1, false);
    ASSERT_TRUE(run_until([&] { return proxy.received() == "[] dest\n"; }));
    EXPECT_EQ(c.realseat.prompt_calls, 0);
    sk_close(s);
}

TEST(TelnetProxy, PromptAbortsEndTheConnection) {
    // A user abort keeps its own close type and plain message, while a software abort becomes an
    // ordinary error with the "Proxy error: " prefix.
    struct {
        SeatPromptReplyKind kind;
        PlugCloseType close;
        const char *msg;
    } cases[] = {{SPRK_USER_ABORT, PLUGCLOSE_USER_ABORT, "User aborted connection setup"},
                 {SPRK_SW_ABORT, PLUGCLOSE_ERROR, "Proxy error: no prompts here"}};
    for (auto &k : cases) {
        TestServer proxy(ADDRFAMILY_IPV4);
        ConfGuard g;
        telnet_proxy_conf(g, proxy.port);
        // No user name is configured, so this command forces the prompt that the seat then ends
        // with the case's reply.
        conf_set_str(g.conf, CONF_ProxyTelnetCommand, "%user\\n");
        Client c;
        c.realseat.reply = k.kind;
        Socket *s = connect_via(c, g.conf, "dest", 1);
        ASSERT_TRUE(run_until([&] { return c.closings > 0; }));
        EXPECT_EQ(c.last_close, k.close);
        EXPECT_EQ(c.close_msg, k.msg);
        // The seat is already back when closing has been reported, before sk_close, so the client
        // can use it to show the error.
        EXPECT_EQ(c.seat, &c.realseat);
        sk_close(s);
    }
}

TEST(TelnetProxy, NamesWithLineBreaksNeverReachTheProxy) {
    // The command is line based, so a line break inside a name would end it early and start
    // another: the first host would yield a second line "connect evil 25". The last case is
    // refused although the default command seen above has no %user in it, so the user name is
    // checked whether or not it is used.
    struct {
        const char *host;
        const char *user;
        const char *error;
    } cases[] = {
        {"db\r\nconnect evil 25", "", "Proxy error: Host name contains CR, LF or NUL"},
        {"db\n", "", "Proxy error: Host name contains CR, LF or NUL"},
        {"db", "bob\r\nx", "Proxy error: User name contains CR, LF or NUL"},
    };
    for (auto &k : cases) {
        TestServer proxy(ADDRFAMILY_IPV4);
        ConfGuard g;
        telnet_proxy_conf(g, proxy.port);
        conf_set_str(g.conf, CONF_ProxyUsername, k.user);
        Client c;
        Socket *s = connect_via(c, g.conf, k.host, 22);
        // These names are known from the start, so the error is on the socket when the call
        // returns, without running the event loop.
        ASSERT_NE(sk_socket_error(s), nullptr);
        EXPECT_STREQ(sk_socket_error(s), k.error);
        EXPECT_TRUE(c.proxy_msgs.empty()) << "nothing was built";
        sk_close(s);
        // Waits for something that must not happen: the condition has to stay false until the
        // limit of 100 runs out, which shows that no connection reached the proxy.
        EXPECT_FALSE(run_until([&] { return !proxy.conns.empty(); }, 100));
    }
    // A prompted user name is checked too.
    TestServer proxy(ADDRFAMILY_IPV4);
    ConfGuard g;
    telnet_proxy_conf(g, proxy.port);
    conf_set_str(g.conf, CONF_ProxyTelnetCommand, "%user %host\\n");
    Client c;
    // This name is known only once the prompt is answered, by which time the socket has been
    // handed out, so the refusal comes through closing instead of the socket's error.
    c.realseat.answers = {"bob\nconnect evil 25"};
    Socket *s = connect_via(c, g.conf, "dest", 22);
    ASSERT_TRUE(run_until([&] { return c.closings > 0; }));
    EXPECT_EQ(c.close_msg, "Proxy error: User name contains CR, LF or NUL");
    // The check comes before the command is written, so the proxy sees not even a part of it.
    EXPECT_EQ(proxy.received(), "");
    sk_close(s);
}

TEST(ProxyFramework, ErrorsOfTheProxyItself) {
    // Each setup fails before new_connection returns. The .invalid domain is reserved and never
    // resolves, and 70000 exceeds 65535; that last error comes without the "Proxy error: " prefix.
    struct {
        int method;
        const char *host;
        int port;
        const char *error;
    } cases[] = {
        {PROXY_SSH_TCPIP, "127.0.0.1", 1080, "Proxy error: SSH jump hosts are not available"},
        {9, "127.0.0.1", 1080, "Proxy error: Unknown proxy method"},
        {PROXY_TELNET, "no-such-host.invalid", 23,
         "Proxy error: Unable to resolve proxy host name"},
        {PROXY_TELNET, "127.0.0.1", 70000, "Port number 70000 is out of range"},
    };
    for (auto &k : cases) {
        ConfGuard g;
        conf_set_int(g.conf, CONF_ProxyMethod, k.method);
        conf_set_str(g.conf, CONF_ProxyHost, k.host);
        conf_set_int(g.conf, CONF_ProxyPort, k.port);
        Client c;
        Socket *s = connect_via(c, g.conf, "dest", 22);
        ASSERT_NE(sk_socket_error(s), nullptr) << k.method;
        EXPECT_STREQ(sk_socket_error(s), k.error);
        // Closing comes before the seat check because here the seat is only required to be back
        // once the socket is closed.
        sk_close(s);
        EXPECT_EQ(c.seat, &c.realseat) << "closing returns the seat";
    }
}

TEST(LocalCommands, ProxyMethodFiveIsRefusedAfterLoggingTheCommand) {
    ConfGuard g;
    conf_set_int(g.conf, CONF_ProxyMethod, PROXY_CMD);
    // All four placeholders are filled from the settings and the destination, giving "nc jump 2222
    // dest 22" in the log below.
    conf_set_str(g.conf, CONF_ProxyTelnetCommand, "nc %proxyhost %proxyport %host %port");
    conf_set_str(g.conf, CONF_ProxyHost, "jump");
    conf_set_int(g.conf, CONF_ProxyPort, 2222);
    Client c;
    Socket *s = connect_via(c, g.conf, "dest", 22);
    // The refusal is not visible on return; it arrives later through closing, after the command
    // has been logged.
    EXPECT_EQ(sk_socket_error(s), nullptr);
    ASSERT_TRUE(run_until([&] { return c.closings > 0; }));
    EXPECT_EQ(c.proxy_msgs,
              std::vector<std::string>{"Starting local proxy command: nc jump 2222 dest 22"});
    EXPECT_EQ(c.last_close, PLUGCLOSE_ERROR);
    EXPECT_EQ(c.close_msg, "Local commands are not supported in this build of Vendrel");
    EXPECT_EQ(c.seat, &c.realseat);
    sk_close(s);

    // An excluded destination is reached directly: no command at all.
    conf_set_str(g.conf, CONF_ProxyExcludeList, "dest");
    TestServer server(ADDRFAMILY_IPV4);
    Client d;
    // The address is supplied ready-made, so the name "dest" needs no lookup.
    std::vector<sk_addr_entry> e = {loopback_entry(ADDRFAMILY_IPV4)};
    Socket *direct = new_connection(sk_addr_from_entries("dest", e), "dest", server.port, false,
                                    true, true, false, &d, g.conf, &d);
    // A direct connection reports success once, where one through the proxy reports it twice.
    ASSERT_TRUE(run_until([&] { return d.connected == 1; }));
    EXPECT_TRUE(d.proxy_msgs.empty());
    sk_close(direct);
}

TEST(LocalCommands, PreConnectCommand) {
    TestServer server(ADDRFAMILY_IPV4);
    // A command that can be expanded is logged and then refused, which fails the connection. One
    // that mentions %user or %pass is only logged as unsupported, and the connection goes ahead
    // without it.
    struct {
        const char *cmd;
        bool refused;
        const char *logline;
    } cases[] = {
        {"ping -c1 %host", true, "Running pre-connect command: ping -c1 127.0.0.1"},
        {"knock %user", false,
         "Pre-connect command: references to %user or %pass not supported"},
        {"knock %pass", false,
         "Pre-connect command: references to %user or %pass not supported"},
    };
    for (auto &k : cases) {
        ConfGuard g;
        conf_set_str(g.conf, CONF_PreConnectCommand, k.cmd);
        conf_set_str(g.conf, CONF_ProxyUsername, "keepme");
        Client c;
        // The log lines are shared between cases, and the whole list is compared below, so
        // leftovers from the previous case must go.
        test_log_lines.clear();
        std::vector<sk_addr_entry> e = {loopback_entry(ADDRFAMILY_IPV4)};
        Socket *s = new_main_connection(sk_addr_from_entries("127.0.0.1", e), "127.0.0.1",
                                        server.port, false, true, true, false, &c, g.conf, &c,
                                        test_logctx());
        EXPECT_EQ(test_log_lines, std::vector<std::string>{k.logline});
        if (k.refused) {
            ASSERT_NE(sk_socket_error(s), nullptr);
            EXPECT_STREQ(sk_socket_error(s),
                         "Local commands are not supported in this build of Vendrel");
        } else {
            EXPECT_EQ(sk_socket_error(s), nullptr);
            ASSERT_TRUE(run_until([&] { return c.connected == 1; }));
        }
        // The user name set above must survive, so handling the command leaves the caller's Conf
        // as it was.
        EXPECT_STREQ(conf_get_str(g.conf, CONF_ProxyUsername), "keepme");
        sk_close(s);
    }
}

TEST(LocalCommands, SubprocessRefused) {
    Client c;
    subproc_waiter *w = nullptr;
    // A refusal still yields a socket, one carrying the error, which has to be closed like any
    // other.
    Socket *s = platform_start_subprocess("true", &c, "plugin", &w);
    EXPECT_STREQ(sk_socket_error(s), "Local commands are not supported in this build of Vendrel");
    EXPECT_EQ(w, nullptr);
    sk_close(s);
}

// ---------------------------------------------------------------------------

struct Layer final : Interactor {
    std::string name;
    // The pointer that borrowing and returning swap through get_seat and set_seat.
    Seat *seat;
    // parent belongs to the base class, so it is assigned in the body. It links a proxy layer to
    // the one it works for, and is null for the primary.
    Layer(const char *n, Seat *s, Interactor *p) : name(n), seat(s) { parent = p; }
    sfree_ptr<char> description() override { return sfree_ptr<char>(dupstr(name.c_str())); }
    LogPolicy *logpolicy() override { return nullptr; }
    Seat *get_seat() override { return seat; }
    void set_seat(Seat *s) override { seat = s; }
};

TEST(Interactor, BorrowAnnounceAndReturn) {
    TestSeat real;
    Layer primary("raw connection to dest", &real, nullptr);
    Layer proxy("Telnet connection to px port 23", nullptr, &primary);

    interactor_return_seat(&primary);
    EXPECT_EQ(primary.seat, &real) << "returning an unborrowed seat changes nothing";

    // Borrowing hands out the real seat and leaves a substitute in the primary, which holds back
    // its output until the return.
    proxy.seat = interactor_borrow_seat(&primary);
    EXPECT_EQ(proxy.seat, &real);
    EXPECT_NE(primary.seat, &real);
    EXPECT_EQ(interactor_borrow_seat(&primary), &real) << "a second borrower gets the real one";

    seat_stdout(primary.seat, "buffered", 8);
    EXPECT_EQ(real.out, "");
    interactor_announce(&proxy);
    EXPECT_EQ(real.banner_text, "Making proxy Telnet connection to px port 23\r\n");

    // Stands for a trust state left behind by the proxy layer; returning the seat must set it to
    // true again.
    real.trusted = false;
    // One call restores the seat, releases the held output, resets the trust state and announces
    // the primary, since the proxy was the last to talk.
    interactor_return_seat(&primary);
    EXPECT_EQ(primary.seat, &real);
    EXPECT_EQ(real.out, "buffered");
    EXPECT_TRUE(real.trusted);
    EXPECT_EQ(real.banner_text, "Making proxy Telnet connection to px port 23\r\n"
                                "\r\n"
                                "Making primary raw connection to dest\r\n");
    size_t shown = real.banner_text.size();
    interactor_announce(&primary);
    EXPECT_EQ(real.banner_text.size(), shown) << "the last to talk is not announced again";

    // Two steps from the primary by way of proxy, hence "proxy^2"; a layer one step away is just
    // "proxy".
    Layer deeper("inner", &real, &proxy);
    interactor_announce(&deeper);
    EXPECT_NE(real.banner_text.find("Making proxy^2 inner\r\n"), std::string::npos);
}

TEST(Interactor, PrimaryAloneIsNeverAnnounced) {
    TestSeat real;
    Layer primary("p", &real, nullptr);
    // No proxy has talked on this seat, so there is no one to tell the primary apart from.
    interactor_announce(&primary);
    EXPECT_EQ(real.banner_text, "");
}

} // namespace
