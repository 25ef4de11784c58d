// The Rlogin backend in-process against a loopback server of our own: the
// startup string, the user-name question, the server's acknowledgement,
// window sizes after the urgent 0x80, and the privileged source port.
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backend_session.h"
#include "backends/backends.h"
#include "runtime/seat.h"

namespace {

using namespace std::string_literals;

// Each test gets a loopback server and a session that is configured but not started, so it can
// change settings before connecting. Members are destroyed in reverse order, which frees the
// backend before the server it talks to.
struct RloginTest : ::testing::Test {
    TestServer server{ADDRFAMILY_IPV4};
    BackendSession s{&rlogin_backend};

    void SetUp() override {
        conf_set_str(s.conf, CONF_LocalUserName, "alice");
        conf_set_str(s.conf, CONF_UserName, "bob");
        conf_set_int(s.conf, CONF_TermWidth, 100);
        conf_set_int(s.conf, CONF_TermHeight, 40);
        conf_set_str(s.conf, CONF_TerminalType, "xterm");
    }
    void start() {
        ASSERT_TRUE(s.start("127.0.0.1", server.port)) << s.error;
        // Waiting for both ends matters: tests go on to use connection 0 of the server, which
        // exists only after the accept has been handled.
        ASSERT_TRUE(run_until([&] { return server.conns.size() == 1 && backend_sendok(s.be); }));
    }
    // Waits for at least n bytes, not exactly n. The tests then compare the whole content, so
    // bytes too many fail there.
    bool wait_received(size_t n) {
        return run_until([&] { return server.received().size() >= n; });
    }
};

TEST_F(RloginTest, Descriptor) {
    EXPECT_STREQ(rlogin_backend.id, "rlogin");
    EXPECT_STREQ(rlogin_backend.displayname_tc, "Rlogin");
    EXPECT_STREQ(rlogin_backend.displayname_lc, "Rlogin");
    EXPECT_EQ(rlogin_backend.protocol, PROT_RLOGIN);
    EXPECT_EQ(rlogin_backend.default_port, 513);
    EXPECT_EQ(rlogin_backend.flags, 0u);
}

// The startup string is a zero byte, then the local user, the remote user and "terminal/speed",
// each ended by a zero byte. Only the number before the comma is sent: "38400,38400" gives
// "xterm/38400". A speed without a number, "fast", leaves nothing after the slash.
TEST_F(RloginTest, StartupString) {
    struct {
        const char *term, *speed;
        // The expected strings carry the s suffix, which keeps the embedded zero bytes; a plain
        // literal would end at the first one.
        std::string sent;
    } cases[] = {{"xterm", "38400,38400", "\0alice\0bob\0xterm/38400\0"s},
                 {"vt100", "9600", "\0alice\0bob\0vt100/9600\0"s},
                 {"xterm", "fast", "\0alice\0bob\0xterm/\0"s}};
    for (auto &c : cases) {
        TestServer server2(ADDRFAMILY_IPV4);
        BackendSession s2(&rlogin_backend);
        conf_set_str(s2.conf, CONF_LocalUserName, "alice");
        conf_set_str(s2.conf, CONF_UserName, "bob");
        conf_set_str(s2.conf, CONF_TerminalType, c.term);
        conf_set_str(s2.conf, CONF_TerminalSpeed, c.speed);
        ASSERT_TRUE(s2.start("127.0.0.1", server2.port)) << s2.error;
        ASSERT_TRUE(run_until([&] { return server2.received().size() >= c.sent.size(); }));
        EXPECT_EQ(server2.received(), c.sent) << c.speed;
        EXPECT_TRUE(backend_sendok(s2.be));
        EXPECT_FALSE(s2.seat.trusted);
        EXPECT_EQ(s2.seat.prompt_calls, 0);
    }
}

// Follows the question through its two stages: left open, then answered. While it is open the
// connection is up, but nothing may be sent and the seat still counts as trusted.
TEST_F(RloginTest, AsksForTheUserName) {
    conf_set_str(s.conf, CONF_UserName, "");
    s.seat.reply = SPRK_PENDING;
    ASSERT_TRUE(s.start("127.0.0.1", server.port)) << s.error;
    ASSERT_TRUE(run_until([&] { return s.seat.prompt_calls == 1; }));
    EXPECT_EQ(s.seat.prompt_title, "Rlogin login name");
    ASSERT_EQ(s.seat.prompts_seen.size(), 1u);
    EXPECT_EQ(s.seat.prompts_seen[0], "rlogin username: ");
    ASSERT_NE(s.seat.last_prompts, nullptr);
    EXPECT_TRUE(s.seat.last_prompts->to_server);
    EXPECT_FALSE(s.seat.last_prompts->from_server);
    EXPECT_TRUE(s.seat.last_prompts->prompts[0]->echo);
    // Nothing goes out while the question is open.
    EXPECT_FALSE(backend_sendok(s.be));
    EXPECT_TRUE(s.seat.trusted);
    // The answer has to be in the seat before the callback runs, because the callback is what lets
    // the backend pick it up and go on.
    s.seat.reply = SPRK_ANSWERED;
    s.seat.answers = {"carol"};
    s.seat.last_prompts->callback(s.seat.last_prompts->callback_ctx);
    std::string want = "\0alice\0carol\0xterm/38400\0"s;
    ASSERT_TRUE(wait_received(want.size()));
    EXPECT_EQ(server.received(), want);
    EXPECT_TRUE(backend_sendok(s.be));
    EXPECT_FALSE(s.seat.trusted);
}

// A cancelled question ends the session with exit code 0 in both rows. A user's abort is quiet and
// gives one remote exit; a software abort passes the seat's reason on as one fatal error.
TEST_F(RloginTest, UserNameQuestionCancelled) {
    struct {
        SeatPromptReplyKind reply;
        size_t fatals;
    } cases[] = {{SPRK_USER_ABORT, 0}, {SPRK_SW_ABORT, 1}};
    for (auto &c : cases) {
        TestServer server2(ADDRFAMILY_IPV4);
        BackendSession s2(&rlogin_backend);
        s2.seat.reply = c.reply;
        ASSERT_TRUE(s2.start("127.0.0.1", server2.port)) << s2.error;
        ASSERT_TRUE(s2.wait_closed());
        EXPECT_EQ(backend_exitcode(s2.be), 0);
        ASSERT_EQ(s2.seat.fatals.size(), c.fatals);
        if (c.fatals)
            EXPECT_EQ(s2.seat.fatals[0], "no prompts here");
        else
            EXPECT_EQ(s2.seat.remote_exits, 1);
        // Once the server has seen our end of file, no more bytes can follow, so the empty check
        // after it is final.
        ASSERT_TRUE(run_until([&] { return server2.peer_eof(); }));
        EXPECT_EQ(server2.received(), "") << "nothing was sent";
    }
}

TEST_F(RloginTest, OnlyTheFirstNulIsTheAcknowledgement) {
    start();
    // Twelve bytes go out and eleven reach the seat: the leading zero is swallowed as the
    // acknowledgement, the one between the words is data.
    server.send(0, "\0hello\0world"s);
    ASSERT_TRUE(run_until([&] { return s.seat.out.size() >= 11; }));
    EXPECT_EQ(s.seat.out, "hello\0world"s);
    TestServer server2(ADDRFAMILY_IPV4);
    BackendSession s2(&rlogin_backend);
    ASSERT_TRUE(s2.start("127.0.0.1", server2.port)) << s2.error;
    ASSERT_TRUE(run_until([&] { return server2.conns.size() == 1; }));
    // When the first byte is not zero, it is ordinary output and must not be lost.
    server2.send(0, "no ack");
    ASSERT_TRUE(run_until([&] { return s2.seat.out == "no ack"; }));
}

// Sizes are held back until the server sends 0x80 as urgent data; from then on each resize is sent
// at once. The checks slice the received bytes by the lengths already accounted for, so an extra
// message would shift and break a later comparison.
TEST_F(RloginTest, WindowSizesAfterTheServerAsks) {
    start();
    std::string startup = "\0alice\0bob\0xterm/38400\0"s;
    ASSERT_TRUE(wait_received(startup.size()));
    backend_size(s.be, 132, 50); // only stored
    server.send_urgent(0, 0x01); // not a size request
    server.send_urgent(0, 0x80);
    // Twelve bytes: FF FF, "ss", then rows, columns and two zero pixel sizes, each as 16 bits with
    // the high byte first. 50 rows are 00 32 and 132 columns 00 84.
    std::string msg = "\xff\xffss\x00\x32\x00\x84\0\0\0\0"s;
    ASSERT_TRUE(wait_received(startup.size() + msg.size()));
    EXPECT_EQ(server.received().substr(startup.size()), msg);
    // From now on every resize goes out, modulo 16 bits.
    backend_size(s.be, 65536 + 80, 24);
    std::string msg2 = "\xff\xffss\x00\x18\x00\x50\0\0\0\0"s;
    ASSERT_TRUE(wait_received(startup.size() + msg.size() + msg2.size()));
    EXPECT_EQ(server.received().substr(startup.size() + msg.size()), msg2);
    // Data is not touched.
    backend_send(s.be, "\xff\r", 2);
    ASSERT_TRUE(wait_received(startup.size() + msg.size() + msg2.size() + 2));
    EXPECT_EQ(server.received().substr(startup.size() + msg.size() + msg2.size()), "\xff\r");
    EXPECT_EQ(backend_get_specials(s.be), nullptr);
    EXPECT_FALSE(backend_ldisc_option_state(s.be, LD_ECHO));
    EXPECT_FALSE(backend_ldisc_option_state(s.be, LD_EDIT));
}

TEST_F(RloginTest, EndsOnClose) {
    start();
    server.send_eof(0);
    ASSERT_TRUE(s.wait_closed());
    EXPECT_EQ(backend_exitcode(s.be), 0);
    EXPECT_TRUE(s.seat.fatals.empty());

    // The other way to end, on a fresh pair: a reset gives INT_MAX and one fatal error, where the
    // end of file above gave 0 and none.
    TestServer server2(ADDRFAMILY_IPV4);
    BackendSession s2(&rlogin_backend);
    conf_set_str(s2.conf, CONF_UserName, "bob");
    ASSERT_TRUE(s2.start("127.0.0.1", server2.port)) << s2.error;
    ASSERT_TRUE(run_until([&] { return server2.conns.size() == 1 && backend_sendok(s2.be); }));
    server2.reset(0);
    ASSERT_TRUE(s2.wait_closed());
    EXPECT_EQ(backend_exitcode(s2.be), INT_MAX);
    ASSERT_EQ(s2.seat.fatals.size(), 1u);
}

TEST_F(RloginTest, StartUpRules) {
    BackendSession s2(&rlogin_backend);
    // Only the log matters here, so the result is ignored. A negative port selects the backend's
    // default, 513.
    s2.start("127.0.0.1", -1);
    EXPECT_TRUE(test_log_contains("Looking up host \"127.0.0.1\" for rlogin connection"));
    EXPECT_TRUE(test_log_contains("Connecting to 127.0.0.1 port 513"));
}

// The source port below 1024 that rlogind trusts is root's alone.
TEST(RloginBackend, UnprivilegedUserIsToldWhy) {
    TestServer server(ADDRFAMILY_IPV4);
    // Returns the start-up error, or an empty string if starting worked. The text is copied into
    // the returned string before the local session, which owns it, is destroyed.
    auto attempt = [&]() -> std::string {
        BackendSession s(&rlogin_backend);
        conf_set_str(s.conf, CONF_UserName, "bob");
        if (s.start("127.0.0.1", server.port))
            return "";
        return s.error.get();
    };
    std::string want = "Rlogin needs a privileged local port (below 1024), which this user "
                       "may not use: "s + strerror(EACCES);
    if (geteuid() != 0) {
        EXPECT_EQ(attempt(), want);
        return;
    }
    // Root could bind the port, so the attempt has to run as another user. That happens in a child
    // process, since giving up root cannot be undone for the rest of the tests.
    passwd *nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no unprivileged user to become";
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipefd[0]);
        // The group goes first: after setuid() the process would no longer have the right to
        // change it.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(2);
        std::string got = attempt();
        ssize_t ignored = write(pipefd[1], got.data(), got.size());
        (void)ignored;
        // _exit() ends the child without running the exit handlers and buffered output it
        // inherited from the test process.
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or the read loop below would never see
    // the end of the pipe.
    close(pipefd[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof(buf))) > 0;)
        got.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 2 means the change of user failed, so got would say nothing about the backend.
    ASSERT_EQ(WEXITSTATUS(status), 0) << "could not become nobody";
    EXPECT_EQ(got, want);
}

} // namespace
