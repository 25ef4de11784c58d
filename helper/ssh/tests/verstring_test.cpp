// The version exchange against stub servers: banner lines, line endings,
// the length limit, version agreement, the drop-start setting and the
// remote-bug table. Every case runs with its bytes delivered at once and
// one byte at a time.
#include <gtest/gtest.h>

#include "network/proxy.h"
#include "runtime/conf.h"
#include "ssh/verstring.h"
#include "ssh_test_support.h"

namespace {

// Keeps the last major version the exchange reports. It stays 0 until got_ssh_version is called,
// so the tests read 0 as "no version was agreed".
struct Receiver final : ssh_version_receiver {
    int major = 0;
    void got_ssh_version(int v) override { major = v; }
};

// Everything a test may check after one exchange, copied into plain values so that it outlives the
// harness that produced it. An empty remote means that no version line was recorded.
struct Outcome {
    int major = 0;
    std::string ending; // "kind: message", or empty
    std::string remote, sent;
    unsigned bugs = 0;
    std::vector<std::string> log;
};

// Runs one exchange from start to finish and returns its result. An sshprot of 0 makes our side
// claim 1.5; any other value makes it claim 2.0. With bytewise set the server text arrives one
// character per feed, otherwise in a single feed. With eof set the input is closed after the last
// byte.
Outcome run_exchange(const std::string &server, bool bytewise, int sshprot = 3,
                     bool drop_start = false, bool eof = false,
                     void (*tweak)(Conf *) = nullptr) {
    FramerHarness h;
    conf_set_int(h.conf, CONF_SshProt, sshprot);
    if (drop_start)
        conf_set_int(h.conf, CONF_BugDropStart, FORCE_ON);
    // The hook runs after the other settings, so it can override them, and before
    // ssh_verstring_new, so its changes are in place when the exchange is created. It is a plain
    // function pointer, so a lambda passed here can't capture anything.
    if (tweak)
        tweak(h.conf);
    Receiver rcv;
    h.attach(ssh_verstring_new(h.conf, h.logctx, false, sshprot == 0 ? "1.5" : "2.0", &rcv,
                               false, "Zarvo"));
    if (bytewise) {
        // An empty feed comes first, so the exchange also gets a turn before any server byte has
        // arrived.
        h.feed("");
        for (char c : server)
            h.feed(std::string(1, c));
    } else {
        h.feed(server);
    }
    if (eof)
        h.eof();
    Outcome o;
    o.major = rcv.major;
    // A run that finished without an ending leaves the string empty, which is what the rows with
    // "" expect.
    if (!h.ssh.endings.empty())
        o.ending = h.ssh.only_ending();
    if (const char *r = ssh_verstring_get_remote(h.bpp))
        o.remote = r;
    o.sent = h.take_output();
    o.bugs = ssh_verstring_get_bugs(h.bpp);
    o.log = h.lp.lines;
    return o;
}

const std::string ours2 = "SSH-2.0-Zarvo_Unidentified_Local_Build\r\n";

// One row of the banner table. A major of 0 expects no agreed version and skips the check for the
// "Using SSH protocol version" log line. A null remote skips the checks on the recorded line and
// its log entry. An empty sent expects that we wrote nothing at all.
struct BannerCase {
    const char *name;
    std::string server;
    int sshprot;
    int major;
    const char *ending;
    const char *remote;
    std::string sent;
};

// The limit counts the line ending: 8 characters of prefix, 1014 of filler and 2 for CR LF make
// 1024, which is still accepted. The next string is one byte longer and must abort.
const std::string line1024 = "SSH-2.0-" + std::string(1024 - 8 - 2, 'a') + "\r\n";
const std::string line1025 = "SSH-2.0-" + std::string(1025 - 8 - 2, 'a') + "\r\n";

// The rows copy the strings defined above, so those must stay earlier in the file, where they are
// initialised first. In the rows that claim 1.5, our line is held until the server's version is
// known: 2.0 gets no line, 1.99 gets 1.5, and 1.3 brings our claim down to 1.3. Those SSH-1 lines
// end in LF alone, while ours2 ends in CR LF.
const BannerCase banner_cases[] = {
    {"plain", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", 3, 2, "", "SSH-2.0-OpenSSH_9.2p1 Debian-2",
     ours2},
    {"banner_lines_first", "Welcome\r\nSSH is not it\r\nxSSH-2.0-NotThis\r\nSSH-2.0-Yes\r\n", 3,
     2, "", "SSH-2.0-Yes", ours2},
    {"lf_only", "SSH-2.0-Yes\n", 3, 2, "", "SSH-2.0-Yes", ours2},
    {"several_cr", "SSH-2.0-Yes\r\r\r\n", 3, 2, "", "SSH-2.0-Yes", ours2},
    {"exactly_1024", line1024, 3, 2, "", nullptr, ours2},
    {"1025_aborts", line1025, 3, 0, "sw_abort: Remote SSH greeting was overlong", nullptr, ours2},
    {"1025_without_lf_aborts", "SSH-2.0-" + std::string(1100, 'b'), 3, 0,
     "sw_abort: Remote SSH greeting was overlong", nullptr, ours2},
    {"server_1_99", "SSH-1.99-Old\r\n", 3, 2, "", "SSH-1.99-Old", ours2},
    {"ssh1_only_server", "SSH-1.5-Old\n", 3, 0,
     "sw_abort: SSH protocol version 2 required by our configuration but remote only provides "
     "(old, insecure) SSH-1",
     "SSH-1.5-Old", ours2},
    {"we_claim_1_5_server_2_0", "SSH-2.0-New\r\n", 0, 0,
     "sw_abort: SSH protocol version 1 required by our configuration but not provided by "
     "remote",
     "SSH-2.0-New", ""},
    {"we_claim_1_5_server_1_99", "SSH-1.99-Both\n", 0, 1, "", "SSH-1.99-Both",
     "SSH-1.5-Zarvo_Unidentified_Local_Build\n"},
    {"we_claim_1_5_server_1_3", "SSH-1.3-Older\n", 0, 1, "", "SSH-1.3-Older",
     "SSH-1.3-Zarvo_Unidentified_Local_Build\n"},
    {"no_software_version", "SSH-2.0\r\n", 3, 2, "", "SSH-2.0", ours2},
};

// The int is an index into banner_cases and the bool selects bytewise delivery.
class Banner : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Banner, StubServer) {
    const BannerCase &c = banner_cases[std::get<0>(GetParam())];
    SCOPED_TRACE(c.name);
    Outcome o = run_exchange(c.server, std::get<1>(GetParam()), c.sshprot);
    EXPECT_EQ(o.major, c.major);
    EXPECT_EQ(o.ending, c.ending);
    if (c.remote) {
        EXPECT_EQ(o.remote, c.remote);
        bool logged = false;
        for (auto &l : o.log)
            logged |= l == std::string("Remote version: ") + c.remote;
        EXPECT_TRUE(logged);
    }
    EXPECT_EQ(o.sent, c.sent);
    if (c.major) {
        std::string want = "Using SSH protocol version " + std::to_string(c.major);
        EXPECT_NE(std::find(o.log.begin(), o.log.end(), want), o.log.end());
    }
    if (!c.sent.empty()) {
        // The log entry has no line ending, so the sent text is cut at its first CR or LF before
        // the comparison.
        std::string line = c.sent.substr(0, c.sent.find_first_of("\r\n"));
        bool claimed = false;
        for (auto &l : o.log)
            claimed |= l == "We claim version: " + line;
        EXPECT_TRUE(claimed);
    }
}

// The range follows the table size, so a new row is picked up without a change here. The 13 rows
// with two delivery modes give 26 tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, Banner,
    ::testing::Combine(::testing::Range(0, int(std::size(banner_cases))), ::testing::Bool()));

TEST(Verstring, VersionLineLoggedThroughTheControlFilter) {
    // The line itself feeds the exchange hash as sent; only its log form is
    // filtered.
    Outcome o = run_exchange("SSH-2.0-Ev\x1b]0;owned\x07il\x1b[2J\x08\r\n", false);
    // The recorded line loses only its CR LF; the escape sequences and the trailing backspace stay
    // in it.
    EXPECT_EQ(o.remote, "SSH-2.0-Ev\x1b]0;owned\x07il\x1b[2J\x08");
    EXPECT_NE(std::find(o.log.begin(), o.log.end(), "Remote version: SSH-2.0-Evil"), o.log.end());
    for (const std::string &l : o.log)
        EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
}

// The 256 characters include the prefix, so the quoted text is "SSH-2.0-" followed by 248 filler
// letters.
TEST(Verstring, OverlongLogsTheFirst256Characters) {
    Outcome o = run_exchange(line1025, false);
    std::string want = "Remote version begins: \"" + line1025.substr(0, 256) + "...\"";
    EXPECT_NE(std::find(o.log.begin(), o.log.end(), want), o.log.end());
}

TEST(Verstring, OurLineGoesEarlyUnlessDropStart) {
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop);
        FramerHarness h;
        if (drop)
            conf_set_int(h.conf, CONF_BugDropStart, FORCE_ON);
        Receiver rcv;
        h.attach(ssh_verstring_new(h.conf, h.logctx, false, "2.0", &rcv, false, "Zarvo"));
        // This feed has no line ending, so the server's version is still incomplete. By default
        // our line must already be out; with drop-start on it must wait for the CR LF below. The
        // second check relies on take_output emptying the buffer, as it expects "" when our line
        // went early.
        h.feed("SSH-2.0-Partial");
        EXPECT_EQ(h.take_output(), drop ? "" : ours2);
        h.feed("\r\n");
        EXPECT_EQ(h.take_output(), drop ? ours2 : "");
        EXPECT_EQ(rcv.major, 2);
    }
}

// Covers closing with no input, after a complete banner line, and in the middle of a version line.
// The unfinished "SSH-2.0-Half" must not be taken as a version.
TEST(Verstring, EndOfInputBeforeTheLineIsARemoteError) {
    for (const char *partial : {"", "Banner\r\n", "SSH-2.0-Half"}) {
        Outcome o = run_exchange(partial, false, 3, false, true);
        EXPECT_EQ(o.ending, "remote_error: Remote side unexpectedly closed network connection")
            << partial;
        EXPECT_EQ(o.major, 0);
    }
}

TEST(Verstring, BareConnectionUsesTheSharingPrefix) {
    FramerHarness h;
    Receiver rcv;
    h.attach(ssh_verstring_new(h.conf, h.logctx, true, "2.0", &rcv, false, "Zarvo"));
    std::string prefix = ssh_bare_connection_prefix;
    ASSERT_EQ(prefix.size(), 42u);
    // With the bare-connection argument set, an ordinary SSH-2.0 line counts as banner text and is
    // skipped. Only the line that starts with the sharing prefix is taken as the version.
    h.feed("SSH-2.0-NotForUs\r\n" + prefix + "2.0-Peer\r\n");
    EXPECT_EQ(rcv.major, 2);
    EXPECT_EQ(h.take_output(), prefix + "2.0-Zarvo_Unidentified_Local_Build\r\n");
    EXPECT_EQ(std::string(ssh_verstring_get_remote(h.bpp)), prefix + "2.0-Peer");
}

// The flags are compared for equality, so an extra flag fails a row just as a missing one does.
struct BugCase {
    const char *softver;
    unsigned bugs;
};

// Several rows sit on either side of a version boundary: OpenSSH 6.6.1 and 6.7, mod_sftp 0.9.8 and
// 0.9.9, dropbear 0.51 and 0.52. Keep such pairs together when a pattern changes, as they show
// where a match must stop.
const BugCase bug_cases[] = {
    {"OpenSSH_9.2p1 Debian-2+deb12u3", 0},
    {"OpenSSH_7.4p1", BUG_RSA_SHA2_CERT_USERAUTH},
    {"OpenSSH_6.6.1", BUG_SENDS_LATE_REQUEST_REPLY},
    {"OpenSSH_6.7", 0},
    {"OpenSSH_2.5.2p2",
     BUG_SSH2_RSA_PADDING | BUG_SSH2_REKEY | BUG_SSH2_OLDGEX | BUG_SENDS_LATE_REQUEST_REPLY},
    {"OpenSSH_2.1.1", BUG_SSH2_PK_SESSIONID | BUG_SSH2_REKEY | BUG_SENDS_LATE_REQUEST_REPLY},
    {"2.1.0 SSH Secure Shell", BUG_SSH2_HMAC},
    {"2.0.10 F-Secure SSH", BUG_SSH2_HMAC | BUG_SSH2_DERIVEKEY},
    {"2.0.0 VShell", 0},
    {"2.1 foo", BUG_SSH2_HMAC},
    {"mod_sftp/0.9.8", BUG_SSH2_RSA_PADDING},
    {"mod_sftp/0.9.9", 0},
    {"1.36_sshlib GlobalSCAPE", BUG_SSH2_MAXPKT},
    {"WeOnlyDo-2.1.3", BUG_SSH2_REKEY},
    {"Sun_SSH_1.0.1", BUG_SSH2_REKEY},
    {"dropbear_0.48", BUG_SENDS_LATE_REQUEST_REPLY},
    {"dropbear_0.51", BUG_SENDS_LATE_REQUEST_REPLY},
    {"dropbear_0.52", 0},
};

TEST(Verstring, BugFlagsFromTheServerVersion) {
    for (const BugCase &c : bug_cases) {
        SCOPED_TRACE(c.softver);
        Outcome o = run_exchange(std::string("SSH-2.0-") + c.softver + "\r\n", false);
        EXPECT_EQ(o.bugs, c.bugs);
        // One log line per flag set.
        size_t believed = 0;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        for (auto &l : o.log)
            believed += l.rfind("We believe remote version", 0) == 0;
        // Counts the set bits: the OpenSSH_2.5.2p2 row has four flags and so needs four log lines,
        // and a row with 0 needs none.
        EXPECT_EQ(believed, size_t(__builtin_popcount(c.bugs)));
    }
}

// The last argument, 0, makes our side claim 1.5, so these SSH-1 servers are accepted. One
// trailing character is enough to lose the match: 1.2.22 sets a flag and 1.2.22x sets none.
TEST(Verstring, Ssh1BugFlagsNeedExactVersions) {
    Outcome o = run_exchange("SSH-1.5-Cisco-1.25\n", false, 0);
    EXPECT_EQ(o.bugs, BUG_CHOKES_ON_SSH1_IGNORE | BUG_NEEDS_SSH1_PLAIN_PASSWORD |
                          BUG_CHOKES_ON_RSA);
    o = run_exchange("SSH-1.5-1.2.22\n", false, 0);
    EXPECT_EQ(o.bugs, BUG_CHOKES_ON_SSH1_IGNORE);
    o = run_exchange("SSH-1.5-1.2.22x\n", false, 0);
    EXPECT_EQ(o.bugs, 0u);
}

// By the table this version gets only BUG_SENDS_LATE_REQUEST_REPLY. FORCE_OFF removes that flag,
// and the two FORCE_ON settings add flags the table doesn't give it, so both directions are
// covered.
TEST(Verstring, ForcedSettingsOverrideTheTable) {
    Outcome o = run_exchange("SSH-2.0-OpenSSH_6.6.1\r\n", false, 3, false, false, [](Conf *c) {
        conf_set_int(c, CONF_BugChanReq, FORCE_OFF);
        conf_set_int(c, CONF_BugIgnore2, FORCE_ON);
        conf_set_int(c, CONF_BugFilterKexinit, FORCE_ON);
    });
    EXPECT_EQ(o.bugs, BUG_CHOKES_ON_SSH2_IGNORE | BUG_REQUIRES_FILTERED_KEXINIT);
    EXPECT_NE(std::find(o.log.begin(), o.log.end(),
                        "We believe remote version has SSH-2 ignore bug"),
              o.log.end());
    EXPECT_NE(std::find(o.log.begin(), o.log.end(),
                        "We believe remote version requires us to filter our KEXINIT"),
              o.log.end());
}

// Components compare as numbers, so 1.10 is above 1.9, and a missing component counts as zero, so
// "2" equals "2.0". The result is checked as exactly 1, 0 or -1, not just by its sign.
TEST(Verstring, VersionOrder) {
    struct {
        const char *a, *b;
        int cmp;
    } cases[] = {{"2.0", "1.99", 1}, {"1.99", "2.0", -1}, {"1.5", "1.5", 0},
                 {"1.10", "1.9", 1}, {"10.0", "9.9", 1}, {"2", "2.0", 0}};
    for (auto &c : cases)
        EXPECT_EQ(ssh_versioncmp(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
    // 1.99 is how a server announces that it speaks both SSH-1 and SSH-2, so it counts as
    // including version 2.
    EXPECT_TRUE(ssh_version_includes_v2("1.99"));
    EXPECT_TRUE(ssh_version_includes_v2("2.0"));
    EXPECT_FALSE(ssh_version_includes_v2("1.5"));
}

} // namespace
