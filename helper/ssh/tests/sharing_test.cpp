// Connection sharing, the upstream's side: share names, the rendezvous
// folder (its checks, the salt, the per-target name against Python's
// SHA-256, the decision, clean-up), the peer-credential check, and the
// downstream protocol over a stand-in connection layer: banner and length
// limits, channel number translation both ways, DATA split to the
// downstream's packet size, forwarding requests, X11 hand-over refused,
// and the clean-up that leaves nothing behind on the server.
#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crypto/random_pool.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "ssh/connection2_internal.h"
#include "ssh/sharing.h"
#include "ssh/verstring.h"
#include "sharing_fakes.h"
#include "ssh_test_support.h"

namespace {

// The length matters beyond this test: BannerLimits subtracts the same 46 to build lines that end
// exactly on and just past the size limit, so a longer or shorter prefix has to be carried over
// there too.
TEST(Sharing, BannerPrefixIs46BytesNamingOurDomain) {
    std::string prefix = ssh_share_banner_prefix;
    EXPECT_EQ(prefix.size(), 46u);
    EXPECT_EQ(prefix.size(), SSH_SHARE_BANNER_PREFIX_LEN);
    // With "2.0-" taking four bytes, the bare-connection prefix itself must be 42 bytes long.
    EXPECT_EQ(prefix, std::string(ssh_bare_connection_prefix) + "2.0-");
    // A domain after "@", and no hyphen before the version so that the
    // software version is the text after the second hyphen.
    std::string bare = ssh_bare_connection_prefix;
    ASSERT_NE(bare.find('@'), std::string::npos);
    EXPECT_NE(bare.find(".invalid-"), std::string::npos);
    // find() returns the first hyphen, so finding it in the last position proves it is the sole
    // one. After "2.0-" is appended, the second hyphen is the prefix's last byte and the software
    // version starts right behind it.
    EXPECT_EQ(bare.find('-'), bare.size() - 1);
}

// Each row gives one combination of protocol, user and port. Port 22 is left out of the name and
// any other port is appended; the user goes in front for PROT_SSH when it is not empty, while the
// PROT_SSHCONN rows expect the host alone even with "alice" configured.
TEST(Sharing, ShareNames) {
    struct Case {
        int protocol;
        const char *user;
        int port;
        const char *want;
    } cases[] = {
        {PROT_SSH, "alice", 22, "alice@example.org"},
        {PROT_SSH, "alice", 2222, "alice@example.org:2222"},
        {PROT_SSH, "", 22, "example.org"},
        {PROT_SSH, "", 2222, "example.org:2222"},
        {PROT_SSHCONN, "alice", 22, "example.org"},
        {PROT_SSHCONN, "alice", 2222, "example.org:2222"},
    };
    for (const Case &c : cases) {
        Conf *conf = ssh_test_conf_new();
        conf_set_int(conf, CONF_Protocol, c.protocol);
        conf_set_str(conf, CONF_UserName, c.user);
        // Switched off so that the rows with an empty user describe a session without a login
        // name, whoever runs the test.
        conf_set_bool(conf, CONF_UserNameFromEnvironment, false);
        std::string name = ssh_share_sockname("example.org", c.port, conf);
        EXPECT_EQ(name, c.want) << c.protocol << " " << c.user << " " << c.port;
        conf_free(conf);
    }
}

// ---------------------------------------------------------------------------
// Rendezvous

struct ScratchDir {
    std::string path;
    // mkdtemp writes the chosen characters over the X's, so the template has to be a writable
    // array and not a pointer to a literal. The result is 15 characters long and the folder has
    // mode 0700, which is why tests that let another user in must widen it first.
    ScratchDir() {
        char templ[] = "/tmp/vsh-XXXXXX"; // short: Unix socket paths are limited
        path = mkdtemp(templ);
    }
    // Runs after the fixture's TearDown, because scratch is a member of the fixture, and takes
    // along whatever a failed test left in the folder.
    ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Gives each rendezvous test its own base folder path inside a scratch folder. The base itself is
// not created here: a test either makes it in the state it wants to examine or leaves it to the
// code under test.
struct Rendezvous : ::testing::Test {
    ScratchDir scratch;
    // The initialiser reads scratch.path, so this member has to stay declared after scratch.
    std::string base = scratch.path + "/b";
    Conf *conf = ssh_test_conf_new();
    // A rendezvous that finds no salt has to make a fresh one of 64 bytes, so the random pool is
    // held for the length of the test and released again in TearDown.
    void SetUp() override { random_ref(); }
    void TearDown() override {
        conf_free(conf);
        random_unref();
    }
    // up and down say which roles the call may take, and the result says which one it got. The
    // target name is fixed: the Python command and prepare_target spell out the same
    // "user@host:2222", and the three must agree or the expected folder names no longer match.
    int share(bool up, bool down, ShareRendezvous *r) {
        return platform_ssh_share_in(base.c_str(), "user@host:2222", conf, nullplug_plug,
                                     nullplug_plug, up, down, r);
    }
};

TEST_F(Rendezvous, FolderChecksGiveTheirTexts) {
    // The expected text quotes the mode as 755, so this relies on a umask that takes nothing away
    // from 0755, such as 022.
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ShareRendezvous r;
    EXPECT_EQ(share(true, true, &r), SHARE_NONE);
    // Falling back to an empty string turns a missing error text into a failed comparison;
    // building a std::string from a null pointer would be undefined.
    EXPECT_EQ(std::string(r.general_err ? r.general_err.get() : ""),
              base + ": directory has overgenerous permissions 755 (expected 700)");
    share_rendezvous_clear(&r);

    // Giving a folder to another uid takes root. The mode is put right first, so that ownership is
    // the one thing left to object to.
    if (getuid() == 0) {
        ASSERT_EQ(chmod(base.c_str(), 0700), 0);
        ASSERT_EQ(chown(base.c_str(), 4242, 4242), 0);
        EXPECT_EQ(share(true, true, &r), SHARE_NONE);
        EXPECT_EQ(std::string(r.general_err ? r.general_err.get() : ""),
                  base + ": directory owned by uid 4242, not by us");
        share_rendezvous_clear(&r);
    }

    ASSERT_EQ(rmdir(base.c_str()), 0);
    // The temporary stream is destroyed at the end of the statement, so the plain file is complete
    // before share() runs. mkdir then fails with EEXIST as it would for a folder, but what is
    // there cannot serve as one, and the mkdir error is what gets reported.
    std::ofstream(base) << "not a folder";
    EXPECT_EQ(share(true, true, &r), SHARE_NONE);
    EXPECT_EQ(std::string(r.general_err ? r.general_err.get() : ""), base + ": mkdir: File exists");
    share_rendezvous_clear(&r);
}

TEST_F(Rendezvous, UpstreamThenDownstreamUnderTheSaltedName) {
    ShareRendezvous up;
    // Both roles are allowed. The downstream role is tried and fails, which is why downstream_err
    // is filled in although the call succeeds as upstream.
    ASSERT_EQ(share(true, true, &up), SHARE_UPSTREAM)
        << (up.downstream_err ? up.downstream_err.get() : "");
    ASSERT_NE(up.sock, nullptr);
    ASSERT_NE(up.downstream_err, nullptr); // nobody was listening yet

    struct stat st;
    std::string salt = base + "/salt";
    ASSERT_EQ(stat(salt.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    EXPECT_EQ(st.st_size, 64);
    ASSERT_EQ(stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The folder's name, by Python's SHA-256 over the salt and the share
    // name, each as an SSH string.
    std::string cmd = "/usr/bin/python3 -c \"import hashlib,struct,sys;"
                      "s=open(sys.argv[1],'rb').read();n=sys.argv[2].encode();"
                      "print(hashlib.sha256(struct.pack('>I',len(s))+s+struct.pack('>I',len(n))+n)"
                      ".hexdigest())\" '" + salt + "' 'user@host:2222'";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[100] = {};
    ASSERT_NE(fgets(buf, sizeof(buf), p), nullptr);
    pclose(p);
    // fgets keeps the newline that print adds, so just the 64 hex digits are taken.
    std::string want = base + "/" + std::string(buf, 64);
    EXPECT_EQ(std::string(up.dirname.get()), want);
    EXPECT_EQ(std::string(up.logtext.get()), want + "/socket");
    ASSERT_EQ(stat(want.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ShareRendezvous down;
    // The same call as the first one now finds a listener and joins it. A downstream gets no
    // dirname: the per-target folder is the upstream's to remove.
    EXPECT_EQ(share(true, true, &down), SHARE_DOWNSTREAM);
    EXPECT_EQ(std::string(down.logtext.get()), want + "/socket");
    EXPECT_EQ(down.dirname, nullptr);
    share_rendezvous_clear(&down);

    // Downstream refused by the settings: nobody may listen twice.
    ShareRendezvous second;
    EXPECT_EQ(share(true, false, &second), SHARE_UPSTREAM);
    share_rendezvous_clear(&second);

    // Cleanup comes before clear because it needs the names held in the result; clear then
    // releases them. What goes is the per-target folder, so a later session for the same target
    // finds the same salt and arrives at the same name.
    platform_ssh_share_cleanup(&up);
    EXPECT_NE(stat(want.c_str(), &st), 0);
    EXPECT_EQ(stat(salt.c_str(), &st), 0); // the base folder and salt stay
    share_rendezvous_clear(&up);
}

TEST_F(Rendezvous, ShortSaltIsAnError) {
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    // Five bytes stand where 64 are expected. The salt is not quietly replaced, which would give
    // the target a different folder name from the one other sessions derived.
    std::ofstream(base + "/salt") << "short";
    ShareRendezvous r;
    EXPECT_EQ(share(true, true, &r), SHARE_NONE);
    EXPECT_EQ(std::string(r.general_err ? r.general_err.get() : ""),
              base + "/salt: read: unexpected EOF");
    share_rendezvous_clear(&r);
}

TEST_F(Rendezvous, LoginNamesOf32CharactersFitTheSocketPath) {
    // The base comes to 15 + 17 + 32 = 64 characters, the hashed name with its slash adds 65 and
    // "/socket" adds 7, giving 136. That is more than the 108 bytes Linux has in sun_path, so both
    // roles have to reach the socket without spelling out the whole path in the address.
    base = scratch.path + "/zarvo-connshare." + std::string(32, 'u');
    ShareRendezvous up, down;
    ASSERT_EQ(share(true, false, &up), SHARE_UPSTREAM)
        << (up.upstream_err ? up.upstream_err.get() : "");
    EXPECT_EQ(share(false, true, &down), SHARE_DOWNSTREAM)
        << (down.downstream_err ? down.downstream_err.get() : "");
    EXPECT_EQ(std::string(down.logtext.get()), std::string(up.dirname.get()) + "/socket");
    share_rendezvous_clear(&down);
    platform_ssh_share_cleanup(&up);
    struct stat st;
    // dirname is still readable here: cleanup removes the folder on disk and leaves the text in
    // place until share_rendezvous_clear.
    EXPECT_NE(stat((std::string(up.dirname.get())).c_str(), &st), 0);
    share_rendezvous_clear(&up);
}

// Another local user: a child process running as nobody.
struct AttackerUser {
    uid_t uid = 0;
    gid_t gid = 0;
    // Playing another user takes root, so callers skip the test when this returns false. It also
    // fills in uid and gid, which the parent uses for the expected error texts and the child for
    // become(), so it has to be called before the fork.
    bool available() {
        struct passwd *pw = getpwnam("nobody");
        if (getuid() != 0 || !pw)
            return false;
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        return true;
    }
    void become() {
        // The group is changed first, since a process that has given up root may no longer switch
        // to a foreign group. This runs in a forked child, where _exit ends the process without
        // running the parent's test framework or destructors a second time. Status 2 marks a
        // failure here; the callers use other numbers.
        if (setgid(gid) < 0 || setuid(uid) < 0)
            _exit(2);
    }
};

std::string file_text(const std::string &path) {
    // A file that cannot be opened reads as an empty string, so a comparison with known contents
    // also fails when the file is gone.
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A folder the attacker may write in, like /tmp (sticky, open to all).
void make_tmp_like(const std::string &path) {
    // Opens the 0700 scratch folder to everyone. The sticky bit keeps users from removing or
    // renaming entries that belong to somebody else, while each may still create entries and
    // replace their own.
    ASSERT_EQ(chmod(path.c_str(), 01777), 0);
}

TEST_F(Rendezvous, PlantedSymlinkIsRefusedAndNothingChangesBehindIt) {
    AttackerUser other;
    if (!other.available())
        GTEST_SKIP() << "needs root and the nobody user to play another user";
    make_tmp_like(scratch.path);
    // One of the victim's own private folders, which passes every check
    // when reached through the link.
    std::string victim_dir = scratch.path + "/victims-own";
    ASSERT_EQ(mkdir(victim_dir.c_str(), 0700), 0);
    pid_t pid = fork();
    if (pid == 0) {
        other.become();
        // The link is made in the child so that it belongs to the other user. The status tells the
        // steps apart: 0 for success, 3 for a failed symlink and 2 from become().
        _exit(symlink(victim_dir.c_str(), base.c_str()) == 0 ? 0 : 3);
    }
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ShareRendezvous r;
    EXPECT_EQ(share(true, true, &r), SHARE_NONE);
    // The target would pass the checks on owner and mode, so this text can come only from looking
    // at the link itself and not following it.
    EXPECT_EQ(std::string(r.general_err ? r.general_err.get() : ""),
              base + ": is a symbolic link, not a directory");
    share_rendezvous_clear(&r);
    // ls -A also lists names that start with a dot but leaves out "." and "..", so its output is
    // empty exactly when the folder is. A salt or a per-target folder created through the link
    // would show up here.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + victim_dir + "')\"").c_str()), 0)
        << "something was written behind the link";
}

TEST_F(Rendezvous, ForeignOwnedFolderIsRefused) {
    AttackerUser other;
    if (!other.available())
        GTEST_SKIP() << "needs root and the nobody user to play another user";
    make_tmp_like(scratch.path);
    pid_t pid = fork();
    if (pid == 0) {
        other.become();
        // The mode is the accepted 0700, which leaves the owner as the one difference from a
        // folder of our own.
        _exit(mkdir(base.c_str(), 0700) == 0 ? 0 : 3);
    }
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ShareRendezvous r;
    EXPECT_EQ(share(true, true, &r), SHARE_NONE);
    EXPECT_EQ(std::string(r.general_err ? r.general_err.get() : ""),
              base + ": directory owned by uid " + std::to_string(other.uid) + ", not by us");
    share_rendezvous_clear(&r);
}

// The salt and per-target folder a rendezvous in `dir` will use.
std::string prepare_target(const std::string &dir, const unsigned char salt[64]) {
    // The stream is a temporary and is closed at the end of this statement, so the salt is on disk
    // before any rendezvous reads it. The folder `dir` has to exist already.
    std::ofstream(dir + "/salt", std::ios::binary)
        .write(reinterpret_cast<const char *>(salt), 64);
    // The name is derived from the salt just written, so a rendezvous in `dir` computes the same
    // one and finds this folder instead of making its own.
    std::string target = dir + "/" + share_target_dirname(salt, "user@host:2222");
    mkdir(target.c_str(), 0700);
    return target;
}

TEST_F(Rendezvous, UpstreamSocketOfAnotherUserIsNeverJoined) {
    AttackerUser other;
    if (!other.available())
        GTEST_SKIP() << "needs root and the nobody user to play another user";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    unsigned char salt[64] = {1, 2, 3};
    std::string target = prepare_target(base, salt);
    // Only root can put a socket in our folder, but whoever listens on it
    // is what counts: the peer credentials are those of listen()'s caller.
    sockaddr_un su{};
    su.sun_family = AF_UNIX;
    snprintf(su.sun_path, sizeof(su.sun_path), "%s/socket", target.c_str());
    int l = socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding is done by the parent, which owns the folder. The child inherits the descriptor and
    // calls listen() itself, so that the peer credentials become those of the other user.
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr *>(&su), sizeof(su)), 0);
    int sync[2];
    ASSERT_EQ(pipe(sync), 0);
    pid_t pid = fork();
    if (pid == 0) {
        other.become();
        // The byte sent after listen() tells the parent that a connection can now succeed. Without
        // that wait, share() could run too early and fail with a refused connection in place of
        // the credential check.
        if (listen(l, 4) < 0)
            _exit(3);
        char b = 'L';
        (void)!write(sync[1], &b, 1);
        // Report whether anything ever arrived from the victim.
        int a = accept(l, nullptr, nullptr);
        // If the peer closes without writing, read returns 0 and got stays 0, giving status 0; any
        // nonzero byte received gives status 4. The accept before it blocks until someone
        // connects, so the child ends only once share() has actually made its connection.
        char got = 0;
        (void)!read(a, &got, 1);
        _exit(got ? 4 : 0);
    }
    close(l);
    char b;
    ASSERT_EQ(read(sync[0], &b, 1), 1);
    ShareRendezvous r;
    // The upstream role is not allowed here, so the refusal cannot be followed by listening and
    // has to surface as SHARE_NONE with its text.
    EXPECT_EQ(share(false, true, &r), SHARE_NONE);
    EXPECT_EQ(std::string(r.downstream_err ? r.downstream_err.get() : ""),
              target + "/socket: upstream run by uid " + std::to_string(other.uid) + ", not by us");
    share_rendezvous_clear(&r);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the foreign upstream got data";
    close(sync[0]);
    close(sync[1]);
}

// Another user keeps swapping what the base path points to while this process attempts 2000
// rendezvous. A check made on one folder and a use of the other would show up in one of three
// places: a connection counted by the child, a role other than SHARE_NONE, or changed contents in
// the file behind "lock".
TEST_F(Rendezvous, FlippedSymlinkNeverJoinsTheAttackerOrTruncatesOurFiles) {
    AttackerUser other;
    if (!other.available())
        GTEST_SKIP() << "needs root and the nobody user to play another user";
    make_tmp_like(scratch.path);
    unsigned char salt[64] = {9, 8, 7};
    // A private folder of the victim's that passes the checks, with the
    // same salt and per-target folder the attacker's copy has.
    std::string mine = scratch.path + "/mine";
    ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
    // The salt and target name match in both folders, so a path built after looking at one still
    // exists when the link has moved to the other.
    prepare_target(mine, salt);
    std::string precious = scratch.path + "/precious";
    std::ofstream(precious) << "keep me";
    // The attacker's folder: its "lock" points at the victim's file and a
    // socket listens where the victim would connect.
    std::string theirs = scratch.path + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    std::string their_target = prepare_target(theirs, salt);
    // Opening this name for writing with truncation, and following the link, would empty the file
    // that the last check reads back.
    ASSERT_EQ(symlink(precious.c_str(), (their_target + "/lock").c_str()), 0);
    // -h changes the owner of the "lock" link itself, leaving the file it points to ours. This has
    // to come after everything in the folder is in place.
    ASSERT_EQ(std::system(("chown -R -h " + std::to_string(other.uid) + " '" + theirs + "'").c_str()),
              0);

    // report carries the child's ready byte and later its count; stop carries one byte from the
    // parent to end the flipping.
    int report[2], stop[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(stop), 0);
    pid_t pid = fork();
    if (pid == 0) {
        other.become();
        sockaddr_un su{};
        su.sun_family = AF_UNIX;
        snprintf(su.sun_path, sizeof(su.sun_path), "%s/socket", their_target.c_str());
        // Non-blocking, so that accept() in the loop returns at once when nobody has connected and
        // the flipping goes on.
        int l = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (bind(l, reinterpret_cast<sockaddr *>(&su), sizeof(su)) < 0 || listen(l, 64) < 0)
            _exit(3);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        std::string tmp = scratch.path + "/flip";
        unsigned joined = 0;
        // The new link is made under a spare name and renamed over the base, which replaces it in
        // one step. The base therefore exists at every moment and points to one folder or the
        // other. The sticky parent folder permits this because both links belong to the child.
        if (symlink(mine.c_str(), tmp.c_str()) < 0 || rename(tmp.c_str(), base.c_str()) < 0)
            _exit(4);
        char c = 'R';
        (void)!write(report[1], &c, 1);
        // Ends the child by itself if the parent stops early and never sends the stop byte.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (unsigned i = 0; std::chrono::steady_clock::now() < deadline; i++) {
            unlink(tmp.c_str());
            // Even rounds point to the folder that passes the checks, odd rounds to the other one.
            if (symlink((i & 1 ? theirs : mine).c_str(), tmp.c_str()) < 0 ||
                rename(tmp.c_str(), base.c_str()) < 0)
                _exit(4);
            int a = accept(l, nullptr, nullptr);
            if (a >= 0) {
                joined++;
                close(a);
            }
            if (read(stop[0], &c, 1) == 1)
                break;
        }
        (void)!write(report[1], &joined, sizeof(joined));
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies makes the reads below
    // return end of file instead of waiting for ever.
    close(report[1]);
    close(stop[0]);
    char ready;
    ASSERT_EQ(read(report[0], &ready, 1), 1);
    int downstreams = 0, upstreams = 0;
    for (int i = 0; i < 2000; i++) {
        ShareRendezvous r;
        // The upstream role is allowed in every third round, from 0 to 1998, which is 667 of the
        // 2000; the others may only join.
        int result = share(i % 3 == 0, true, &r);
        downstreams += result == SHARE_DOWNSTREAM;
        upstreams += result == SHARE_UPSTREAM;
        if (result == SHARE_UPSTREAM)
            platform_ssh_share_cleanup(&r);
        share_rendezvous_clear(&r);
    }
    (void)!write(stop[1], "x", 1);
    // Starts at a value other than 0, so that a failed read cannot pass for "no connections".
    unsigned joined = ~0u;
    ASSERT_EQ(read(report[0], &joined, sizeof(joined)), ssize_t(sizeof(joined)));
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(joined, 0u) << "a session connected to the attacker's socket";
    // No successes are expected at all, not even through our own folder: the base is a symbolic
    // link in both positions, and that alone is grounds for refusal.
    EXPECT_EQ(downstreams, 0);
    EXPECT_EQ(upstreams, 0);
    EXPECT_EQ(file_text(precious), "keep me");
    close(report[0]);
    close(stop[1]);
}

// ---------------------------------------------------------------------------
// The downstream protocol

struct Upstream : ::testing::Test {
    // The members initialise one another in order of declaration: the log takes the policy and the
    // settings, and the sharing state takes the log and the connection layer. Moving one above
    // what it uses would hand over something not yet constructed.
    RecordingLogPolicy lp;
    Conf *conf = ssh_test_conf_new();
    LogState *logctx = log_init(&lp, conf);
    FakeShareConnLayer cl;
    ssh_sharing_state *st = share_new_unlistened_upstream(logctx, &cl);
    std::vector<std::unique_ptr<FakeShareSocket>> socks;
    int fds[2] = {-1, -1};

    void TearDown() override {
        // The sharing state goes first, while the sockets, the log and the connection layer it was
        // given still exist. The fake sockets do not delete themselves on close(), so socks still
        // owns each of them afterwards.
        sharestate_free(st);
        socks.clear();
        log_free(logctx);
        conf_free(conf);
        if (fds[0] >= 0) {
            close(fds[0]);
            close(fds[1]);
        }
    }
    static Socket *make(accept_ctx_t ctx, Plug *plug) {
        // Passed to plug_accepting as the constructor for the accepted connection. The context
        // carries the fake made in connect(); storing the plug in it is what lets feed() and
        // plug_closing reach the new downstream later. Ownership stays with socks.
        auto *s = static_cast<FakeShareSocket *>(ctx.p);
        s->plg = plug;
        return s;
    }
    // A downstream that has passed its banner; our banner already out.
    FakeShareSocket *connect(bool with_banner = true) {
        // One socket pair serves every downstream of a test. Both ends belong to this process, so
        // the peer-credential check sees our own uid; the protocol bytes do not travel over it but
        // through feed() and the fake's `written`.
        if (fds[0] < 0) {
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        }
        socks.push_back(std::make_unique<FakeShareSocket>());
        FakeShareSocket *s = socks.back().get();
        EXPECT_EQ(plug_accepting(share_listen_plug(st), make, {fds[0], s}), 0);
        if (with_banner)
            feed(s, std::string(ssh_share_banner_prefix) + "Zarvo_Test\r\n");
        return s;
    }
    void feed(FakeShareSocket *s, const std::string &bytes) {
        // Hands the bytes over as if they had arrived in a single read, bypassing any real socket.
        plug_receive(s->plg, 0, bytes.data(), bytes.size());
    }
    // The packets written to a downstream after its banner line.
    static std::vector<std::pair<int, std::string>> packets(FakeShareSocket *s) {
        std::vector<std::pair<int, std::string>> out;
        // Everything up to the first newline is the banner. The tests that call this have
        // activated the state before, so the banner is there and a byte of value 10 inside a
        // packet is not mistaken for its end.
        size_t pos = s->written.find('\n');
        pos = pos == std::string::npos ? 0 : pos + 1;
        while (pos + 5 <= s->written.size()) {
            // The length counts the type byte but not itself. A packet with a 4-byte payload has n
            // = 5: the payload is the n - 1 = 4 bytes from pos + 5, and the next packet starts 4 +
            // 5 = 9 bytes further on.
            uint32_t n = GET_32BIT_MSB_FIRST(s->written.data() + pos);
            out.emplace_back(uint8_t(s->written[pos + 4]), s->written.substr(pos + 5, n - 1));
            pos += 4 + n;
        }
        return out;
    }
    std::string disconnect_text(FakeShareSocket *s) {
        // Looks at the last packet, since nothing should follow a DISCONNECT. Its payload is a
        // four-byte reason code, then the text's length at offset 4 and the text at offset 8. An
        // empty result means the downstream was not disconnected this way.
        auto p = packets(s);
        if (p.empty() || p.back().first != SSH2_MSG_DISCONNECT)
            return "";
        return p.back().second.substr(8, GET_32BIT_MSB_FIRST(p.back().second.data() + 4));
    }
};

TEST_F(Upstream, BannerFollowsActivationAndHoldsEarlyPackets) {
    FakeShareSocket *s = connect();
    EXPECT_EQ(s->written, ""); // no server version yet
    // A packet sent before our banner waits for it.
    feed(s, share_packet(SSH2_MSG_IGNORE, sshstr("x")));
    EXPECT_TRUE(cl.sent.empty());
    share_activate(st, "SSH-2.0-OpenSSH_9.2p1 Debian-2");
    // The server's own "SSH-2.0-" is dropped and the rest of its version goes behind the sharing
    // prefix, which is why nothing could be sent before activation.
    EXPECT_EQ(s->written, std::string(ssh_share_banner_prefix) + "OpenSSH_9.2p1 Debian-2\r\n");
    ASSERT_EQ(cl.sent.size(), 1u);
    EXPECT_EQ(cl.sent[0].type, SSH2_MSG_IGNORE);
    EXPECT_TRUE(lp.contains("Connection sharing downstream #1: Downstream version string: " +
                            std::string(ssh_share_banner_prefix) + "Zarvo_Test"));
    // A later downstream gets the banner at once, with the next id.
    FakeShareSocket *s2 = connect(false);
    EXPECT_EQ(s2->written, std::string(ssh_share_banner_prefix) + "OpenSSH_9.2p1 Debian-2\r\n");
    // The second downstream has not sent its banner yet, but it counts from the moment it is
    // accepted.
    EXPECT_EQ(share_ndownstreams(st), 2);
    EXPECT_TRUE(lp.contains("Connection sharing downstream #2: connected"));
}

// The limit is 16400 characters without the line end. The second row reaches it with 46 + 16354;
// the third has one character more and no newline, so it must be refused without waiting for the
// line to finish. The last row lacks the prefix's final hyphen.
TEST_F(Upstream, BannerLimits) {
    share_activate(st, "SSH-2.0-Peer");
    struct Case {
        std::string bytes;
        const char *disconnect; // null: accepted
    } cases[] = {
        {std::string(ssh_share_banner_prefix) + "\r\n", nullptr},
        {std::string(ssh_share_banner_prefix) + std::string(16400 - 46, 'v') + "\n", nullptr},
        {std::string(ssh_share_banner_prefix) + std::string(16401 - 46, 'v'),
         "Version string far too long\n"},
        {"SSH-2.0-OpenSSH_9.2\r\n", "Version string did not have expected prefix\n"},
        {std::string(ssh_share_banner_prefix).substr(0, 45) + "\n",
         "Version string did not have expected prefix\n"},
    };
    for (const Case &c : cases) {
        FakeShareSocket *s = connect(false);
        feed(s, c.bytes);
        if (c.disconnect) {
            EXPECT_EQ(disconnect_text(s), c.disconnect);
            EXPECT_TRUE(s->closed);
        } else {
            EXPECT_FALSE(s->closed) << c.bytes.substr(0, 60);
        }
    }
}

// The length field may be at most 16396, which with its own four bytes makes 16400. The error text
// quotes that sum, so a field of 16397 is reported as 16401 and a field of 0 as 4. Zero is refused
// because a packet needs at least its type byte.
TEST_F(Upstream, PacketLengthLimits) {
    share_activate(st, "SSH-2.0-Peer");
    struct Case {
        uint32_t len;
        const char *disconnect;
    } cases[] = {{16396, nullptr}, {16397, "Bad packet length 16401\n"}, {0, "Bad packet length 4\n"}};
    for (const Case &c : cases) {
        FakeShareSocket *s = connect();
        // Built by hand because share_packet adds one for the type and so cannot express a length
        // of 0.
        std::string pkt = be32(c.len);
        if (c.len)
            pkt += char(SSH2_MSG_IGNORE) + std::string(c.len - 1, 'i');
        feed(s, pkt);
        if (c.disconnect) {
            EXPECT_EQ(disconnect_text(s), c.disconnect);
        } else {
            EXPECT_FALSE(s->closed);
            EXPECT_EQ(cl.sent.back().payload.size(), size_t(c.len - 1));
        }
    }
    FakeShareSocket *s = connect();
    feed(s, share_packet(200, ""));
    EXPECT_EQ(disconnect_text(s), "Unexpected packet type 200\n");
}

void server_says(ssh_sharing_connstate *cs, int type, const std::string &payload) {
    // Takes the place of the connection layer, which would pass on a server message to the
    // downstream that owns the channel or request. The payload has no length or type in front, and
    // cs is normally the fake's last_cs.
    cs->got_pkt_from_server(type, make_ptrlen(payload.data(), payload.size()));
}

TEST_F(Upstream, ChannelNumbersTranslatedBothWaysAndDataSplit) {
    share_activate(st, "SSH-2.0-Peer");
    FakeShareSocket *s = connect();
    // The downstream opens its channel 7 and takes 100-byte packets.
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN,
                         sshstr("session") + be32(7) + be32(65536) + be32(100)));
    ASSERT_EQ(cl.sent.size(), 1u);
    // The downstream's 7 has become 256, the first number the fake gives out; the window and
    // packet size are unchanged.
    EXPECT_EQ(cl.sent[0].payload, sshstr("session") + be32(256) + be32(65536) + be32(100));
    EXPECT_EQ(cl.sent[0].id, 1u);
    ssh_sharing_connstate *cs = cl.last_cs;
    ASSERT_NE(cs, nullptr);

    // The server's answers reach the downstream under its own number.
    server_says(cs, SSH2_MSG_CHANNEL_OPEN_CONFIRMATION,
                be32(256) + be32(4000) + be32(1 << 20) + be32(32768));
    // With the downstream's limit of 100 bytes, these 250 must arrive as packets of 100, 100 and
    // 50, each with its own channel number and length.
    server_says(cs, SSH2_MSG_CHANNEL_DATA, be32(256) + sshstr(std::string(250, 'd')));
    server_says(cs, SSH2_MSG_CHANNEL_EXTENDED_DATA, be32(256) + be32(1) + sshstr("err"));
    server_says(cs, SSH2_MSG_CHANNEL_DATA, be32(999) + sshstr("unknown channel: dropped"));
    auto p = packets(s);
    // One confirmation, three pieces of data and one extended data packet. The message for channel
    // 999 adds nothing, and it does not end the connection either.
    ASSERT_EQ(p.size(), 5u);
    // Only the recipient is translated, from 256 to 7. The server's own number 4000 goes through
    // as it is, so the downstream can address the server directly with it afterwards.
    EXPECT_EQ(p[0], std::make_pair(int(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION),
                                   be32(7) + be32(4000) + be32(1 << 20) + be32(32768)));
    EXPECT_EQ(p[1], std::make_pair(int(SSH2_MSG_CHANNEL_DATA), be32(7) + sshstr(std::string(100, 'd'))));
    EXPECT_EQ(p[2], std::make_pair(int(SSH2_MSG_CHANNEL_DATA), be32(7) + sshstr(std::string(100, 'd'))));
    EXPECT_EQ(p[3], std::make_pair(int(SSH2_MSG_CHANNEL_DATA), be32(7) + sshstr(std::string(50, 'd'))));
    EXPECT_EQ(p[4], std::make_pair(int(SSH2_MSG_CHANNEL_EXTENDED_DATA), be32(7) + be32(1) + sshstr("err")));

    // The downstream talks to the server's number, passed on unchanged.
    feed(s, share_packet(SSH2_MSG_CHANNEL_DATA, be32(4000) + sshstr("typed")));
    EXPECT_EQ(cl.sent.back().payload, be32(4000) + sshstr("typed"));

    // Both sides close: the reservation goes only after the second CLOSE.
    feed(s, share_packet(SSH2_MSG_CHANNEL_CLOSE, be32(4000)));
    // The server may still send messages for 256 until its own CLOSE arrives. Releasing the number
    // now would let a new channel take it and receive them.
    EXPECT_TRUE(cl.deleted.empty());
    server_says(cs, SSH2_MSG_CHANNEL_CLOSE, be32(256));
    EXPECT_EQ(cl.deleted, std::vector<unsigned>{256});
    EXPECT_EQ(packets(s).back(), std::make_pair(int(SSH2_MSG_CHANNEL_CLOSE), be32(7)));
}

TEST_F(Upstream, ServerOpenedChannelAndRefusedRequests) {
    share_activate(st, "SSH-2.0-Peer");
    FakeShareSocket *s = connect();
    // A remote forwarding of the downstream's: the server's open goes to it
    // unchanged; its confirmation gets an upstream number as sender.
    feed(s, share_packet(SSH2_MSG_GLOBAL_REQUEST,
                         sshstr("tcpip-forward") + '\1' + sshstr("127.0.0.1") + be32(8022)));
    ssh_sharing_connstate *cs = cl.last_cs;
    ASSERT_NE(cs, nullptr);
    // The server's approval makes the forwarding active and is relayed to the downstream, which
    // asked for a reply.
    server_says(cs, SSH2_MSG_REQUEST_SUCCESS, "");
    std::string open = sshstr("forwarded-tcpip") + be32(77) + be32(1000) + be32(2000) +
                       sshstr("127.0.0.1") + be32(8022) + sshstr("127.0.0.1") + be32(5555);
    server_says(cs, SSH2_MSG_CHANNEL_OPEN, open);
    EXPECT_EQ(packets(s).back(), std::make_pair(int(SSH2_MSG_CHANNEL_OPEN), open));
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION,
                         be32(77) + be32(3) + be32(5000) + be32(6000)));
    // Here it is the sender that is translated: the downstream's 3 becomes 256, while the
    // recipient 77 is the server's number and stays.
    EXPECT_EQ(cl.sent.back().payload, be32(77) + be32(256) + be32(5000) + be32(6000));
    // A second confirmation for it is no longer half-open: a protocol error.
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION,
                         be32(77) + be32(3) + be32(5000) + be32(6000)));
    EXPECT_EQ(disconnect_text(s), "CHANNEL_OPEN_CONFIRMATION packet cited unknown channel 77");

    FakeShareSocket *s2 = connect();
    size_t before = cl.sent.size();
    // Global requests of an unknown kind are settled by the upstream itself. The first wants a
    // reply and gets a failure; the second does not and gets silence, hence the single packet
    // below. The '\0' is a char, so it really is appended as a byte, which a "" literal would not
    // be.
    feed(s2, share_packet(SSH2_MSG_GLOBAL_REQUEST, sshstr("keepalive@example.org") + '\1'));
    feed(s2, share_packet(SSH2_MSG_GLOBAL_REQUEST, sshstr("no-reply@example.org") + '\0'));
    EXPECT_EQ(cl.sent.size(), before); // nothing reached the server
    auto p = packets(s2);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].first, SSH2_MSG_REQUEST_FAILURE);
    feed(s2, share_packet(SSH2_MSG_CHANNEL_REQUEST, be32(12345) + sshstr("x11-req") + '\1'));
    EXPECT_EQ(disconnect_text(s2), "X11 forwarding request for unrecognised channel 12345");
    FakeShareSocket *s3 = connect();
    // The request stops after the want-reply flag, with the host and port missing, so it cannot be
    // decoded.
    feed(s3, share_packet(SSH2_MSG_GLOBAL_REQUEST, sshstr("tcpip-forward") + '\1'));
    EXPECT_EQ(disconnect_text(s3), "Truncated GLOBAL_REQUEST packet");
}

// The upstream needs to learn whether the server granted the forwarding even when the downstream
// does not care. It therefore sets the flag in the relayed request and has to keep the resulting
// answer to itself, as the downstream is not expecting one.
TEST_F(Upstream, ForwardingWithoutWantReplyGetsOneAndTheReplyIsSwallowed) {
    share_activate(st, "SSH-2.0-Peer");
    FakeShareSocket *s = connect();
    feed(s, share_packet(SSH2_MSG_GLOBAL_REQUEST,
                         sshstr("tcpip-forward") + '\0' + sshstr("localhost") + be32(9000)));
    ASSERT_EQ(cl.sent.size(), 1u);
    EXPECT_EQ(cl.sent[0].payload, sshstr("tcpip-forward") + '\1' + sshstr("localhost") + be32(9000));
    EXPECT_EQ(cl.sent[0].note, "upstream added want_reply flag");
    EXPECT_EQ(cl.globreqs_queued, 1);
    EXPECT_EQ(cl.rportfwds, std::vector<std::string>{"localhost:9000"});
    server_says(cl.last_cs, SSH2_MSG_REQUEST_SUCCESS, "");
    EXPECT_TRUE(packets(s).empty());

    // A cancel with a reply wanted is answered; an unknown one fails here.
    feed(s, share_packet(SSH2_MSG_GLOBAL_REQUEST,
                         sshstr("cancel-tcpip-forward") + '\1' + sshstr("localhost") + be32(9000)));
    // The record is removed when the cancel is relayed, before the server has answered. That is
    // why repeating the cancel finds no such forwarding and fails without the server's help.
    EXPECT_EQ(cl.rportfwds_removed, 1);
    EXPECT_EQ(cl.sent.back().note, "");
    server_says(cl.last_cs, SSH2_MSG_REQUEST_SUCCESS, "");
    feed(s, share_packet(SSH2_MSG_GLOBAL_REQUEST,
                         sshstr("cancel-tcpip-forward") + '\1' + sshstr("localhost") + be32(9000)));
    auto p = packets(s);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].first, SSH2_MSG_REQUEST_SUCCESS);
    EXPECT_EQ(p[1].first, SSH2_MSG_REQUEST_FAILURE);

    // Refused by the connection layer: answered at once.
    cl.refuse_rportfwd = true;
    feed(s, share_packet(SSH2_MSG_GLOBAL_REQUEST,
                         sshstr("tcpip-forward") + '\1' + sshstr("localhost") + be32(9001)));
    EXPECT_EQ(packets(s).back().first, SSH2_MSG_REQUEST_FAILURE);
}

TEST_F(Upstream, GoneDownstreamLeavesNothingOnTheServer) {
    share_activate(st, "SSH-2.0-Peer");
    FakeShareSocket *s = connect();
    // Open channel 256, channel 257 awaiting confirmation, an active
    // forwarding, a half-open server channel, and a forwarding whose
    // answer is still to come.
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN, sshstr("session") + be32(1) + be32(100) + be32(100)));
    // Kept for the rest of the test, because the server's answers go on arriving for this
    // downstream after its socket has closed.
    ssh_sharing_connstate *cs = cl.last_cs;
    server_says(cs, SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, be32(256) + be32(10) + be32(1) + be32(1));
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN, sshstr("session") + be32(2) + be32(100) + be32(100)));
    feed(s, share_packet(SSH2_MSG_GLOBAL_REQUEST,
                         sshstr("tcpip-forward") + '\1' + sshstr("") + be32(7000)));
    server_says(cs, SSH2_MSG_REQUEST_SUCCESS, "");
    server_says(cs, SSH2_MSG_CHANNEL_OPEN, sshstr("forwarded-tcpip") + be32(30) + be32(1) + be32(1));
    feed(s, share_packet(SSH2_MSG_GLOBAL_REQUEST,
                         sshstr("tcpip-forward") + '\0' + sshstr("") + be32(7001)));
    // Marks the end of the set-up traffic, so that what the disconnection itself triggers can be
    // examined separately.
    size_t before = cl.sent.size();

    plug_closing(s->plg, PLUGCLOSE_NORMAL, nullptr);
    std::vector<FakeShareConnLayer::Sent> cleanup(cl.sent.begin() + long(before), cl.sent.end());
    // Three things can be undone at once: the half-open channel 30, the open channel with the
    // server's number 10, and the active forwarding on port 7000. Channel 257 has no server number
    // yet and port 7001 has no answer yet, so those two must wait.
    ASSERT_EQ(cleanup.size(), 3u);
    EXPECT_EQ(cleanup[0].type, SSH2_MSG_CHANNEL_OPEN_FAILURE);
    EXPECT_EQ(cleanup[0].payload, be32(30) + be32(2) +
                                      sshstr("Zarvo downstream no longer available") + sshstr("en"));
    EXPECT_EQ(cleanup[1].type, SSH2_MSG_CHANNEL_CLOSE);
    EXPECT_EQ(cleanup[1].payload, be32(10));
    // Sent without the want-reply flag, so that no further answer has to be waited for and
    // matched.
    EXPECT_EQ(cleanup[2].payload, sshstr("cancel-tcpip-forward") + '\0' + sshstr("") + be32(7000));
    for (auto &c : cleanup)
        EXPECT_EQ(c.note, "cleanup after downstream went away");
    EXPECT_EQ(share_ndownstreams(st), 1); // answers are still owed

    // The server confirms the late channel: the upstream closes it.
    server_says(cs, SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, be32(257) + be32(11) + be32(1) + be32(1));
    EXPECT_EQ(cl.sent.back().type, SSH2_MSG_CHANNEL_CLOSE);
    // The confirmation is what reveals the server's number 11, without which no CLOSE could be
    // addressed.
    EXPECT_EQ(cl.sent.back().payload, be32(11));
    // The pending forwarding is granted, then cancelled on the spot.
    server_says(cs, SSH2_MSG_REQUEST_SUCCESS, "");
    EXPECT_EQ(cl.sent.back().payload, sshstr("cancel-tcpip-forward") + '\0' + sshstr("") + be32(7001));
    server_says(cs, SSH2_MSG_CHANNEL_CLOSE, be32(256));
    // Channel 257 is still waiting for the server's CLOSE, so the downstream's state must stay
    // although its socket is long gone.
    EXPECT_EQ(cl.no_more_downstreams, 0);
    // The last outstanding answer. With it the count drops to 0 and the connection layer is told,
    // once, that no downstreams remain; cs is not used after this point.
    server_says(cs, SSH2_MSG_CHANNEL_CLOSE, be32(257));
    EXPECT_EQ(cl.deleted, (std::vector<unsigned>{256, 257}));
    EXPECT_EQ(share_ndownstreams(st), 0);
    EXPECT_EQ(cl.no_more_downstreams, 1);
    EXPECT_EQ(cl.rportfwds_removed, 2);
    EXPECT_TRUE(lp.contains("Connection sharing downstream #1: disconnected"));
}

TEST_F(Upstream, RefusedX11ChannelIsClosedOnTheServer) {
    share_activate(st, "SSH-2.0-Peer");
    FakeShareSocket *s = connect();
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN, sshstr("session") + be32(1) + be32(100) + be32(100)));
    ssh_sharing_connstate *cs = cl.last_cs;
    server_says(cs, SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, be32(256) + be32(10) + be32(1) + be32(1));
    // The downstream's x11-req reaches the server with a substitute
    // authority; an unknown protocol is refused here.
    feed(s, share_packet(SSH2_MSG_CHANNEL_REQUEST,
                         be32(10) + sshstr("x11-req") + '\1' + '\0' + sshstr("MIT-MAGIC-COOKIE-1") +
                             sshstr("00112233445566778899aabbccddeeff") + be32(3)));
    // The downstream's own cookie stays on this side and the server gets the fake's fixed one in
    // its place. The flags, the protocol name and the screen number 3 are unchanged.
    EXPECT_EQ(cl.sent.back().payload,
              be32(10) + sshstr("x11-req") + '\1' + '\0' + sshstr("MIT-MAGIC-COOKIE-1") +
                  sshstr("f00dfeedf00dfeedf00dfeedf00dfeed") + be32(3));
    feed(s, share_packet(SSH2_MSG_CHANNEL_REQUEST,
                         be32(10) + sshstr("x11-req") + '\1' + '\0' + sshstr("NOT-A-PROTOCOL") +
                             sshstr("00") + be32(0)));
    // Answered under the downstream's own number 1, although the request named the server's 10.
    EXPECT_EQ(packets(s).back(), std::make_pair(int(SSH2_MSG_CHANNEL_FAILURE), be32(1)));

    // An X11 connection handed over: the downstream is asked to open it,
    // and the server's messages wait meanwhile.
    share_channel *sc = share_channel_by_server_id(cs, 10);
    ASSERT_NE(sc, nullptr);
    unsigned xid = cl.alloc_sharing_channel(cs);
    // xid is 257, the next number from the fake, and 55 is the server's number for the new
    // channel. The downstream is sent 55 as the sender in the open, so its answer will cite that
    // number.
    cs->setup_x11_channel(sc, xid, 55, 1000, 2000, 128, "10.0.0.1", 6010, 'l', 11, 0, "ab", 2);
    std::string open = sshstr("x11") + be32(55) + be32(1000) + be32(2000) + sshstr("10.0.0.1") +
                       be32(6010);
    EXPECT_EQ(packets(s).back(), std::make_pair(int(SSH2_MSG_CHANNEL_OPEN), open));
    size_t before = cl.sent.size();
    // One request wants a reply and the other does not. Both are held, since it is not yet known
    // whether the downstream will take the channel.
    server_says(cs, SSH2_MSG_CHANNEL_REQUEST, be32(xid) + sshstr("probe@example.org") + '\1');
    server_says(cs, SSH2_MSG_CHANNEL_REQUEST, be32(xid) + sshstr("quiet@example.org") + '\0');
    EXPECT_EQ(cl.sent.size(), before);

    // Refused: closed on the server, the pending request answered.
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN_FAILURE, be32(55) + be32(2) + sshstr("no") + sshstr("")));
    // Two packets for the refusal: the CLOSE, and one failure for the request that wanted a reply.
    // The quiet one is dropped without an answer.
    ASSERT_EQ(cl.sent.size(), before + 2);
    EXPECT_EQ(cl.sent[before].type, SSH2_MSG_CHANNEL_CLOSE);
    EXPECT_EQ(cl.sent[before].payload, be32(55));
    EXPECT_EQ(cl.sent[before + 1].type, SSH2_MSG_CHANNEL_FAILURE);
    EXPECT_EQ(cl.sent[before + 1].payload, be32(55));
    EXPECT_EQ(cl.sent[before + 1].note, "downstream refused X channel open");
    // Later requests are answered at once; the server's CLOSE ends it.
    server_says(cs, SSH2_MSG_CHANNEL_REQUEST, be32(xid) + sshstr("late@example.org") + '\1');
    EXPECT_EQ(cl.sent.back().type, SSH2_MSG_CHANNEL_FAILURE);
    // The upstream has closed its side, but the number stays reserved until the server's CLOSE, as
    // with an ordinary channel.
    EXPECT_TRUE(cl.deleted.empty());
    server_says(cs, SSH2_MSG_CHANNEL_CLOSE, be32(xid));
    EXPECT_EQ(cl.deleted, std::vector<unsigned>{xid});
}

TEST_F(Upstream, AcceptedX11ChannelGetsTheGreetingAndTheWindow) {
    share_activate(st, "SSH-2.0-Peer");
    FakeShareSocket *s = connect();
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN, sshstr("session") + be32(1) + be32(100) + be32(100)));
    ssh_sharing_connstate *cs = cl.last_cs;
    server_says(cs, SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, be32(256) + be32(10) + be32(1) + be32(1));
    feed(s, share_packet(SSH2_MSG_CHANNEL_REQUEST,
                         be32(10) + sshstr("x11-req") + '\0' + '\0' + sshstr("MIT-MAGIC-COOKIE-1") +
                             sshstr("00112233445566778899aabbccddeeff") + be32(0)));
    unsigned xid = cl.alloc_sharing_channel(cs);
    cs->setup_x11_channel(share_channel_by_server_id(cs, 10), xid, 55, 1000, 2000, 128,
                          "10.0.0.1", 6010, 'B', 11, 0, "ab", 2);
    // Arrives before the downstream has accepted, so it has to be kept and delivered after the
    // greeting.
    server_says(cs, SSH2_MSG_CHANNEL_DATA, be32(xid) + sshstr("reply"));
    // Too small a window is a protocol error; so is an unknown channel.
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, be32(55) + be32(9) + be32(4096) + be32(512)));
    // The held greeting (the downstream's own MIT cookie, big-endian) and
    // data go to the downstream's channel 9; the server may send 4096
    // minus what it was granted already (128 + the greeting).
    std::string cookie = unhex("00112233445566778899aabbccddeeff");
    // The length 12 is given explicitly because the header contains zero bytes, which would cut a
    // plain literal short. In big-endian order it holds 0x0b = 11, the 18 characters of the
    // protocol name and the 16 bytes of the cookie. The name is padded by two to 20, so the
    // greeting is 12 + 20 + 16 = 48 bytes.
    std::string greeting = std::string("B\0\0\x0b\0\0\0\x12\0\x10\0\0", 12) + "MIT-MAGIC-COOKIE-1" +
                           std::string(2, '\0') + cookie;
    auto p = packets(s);
    ASSERT_GE(p.size(), 2u);
    // The last two packets are what matters, as the channel open and earlier replies come before
    // them. The greeting and the "ab" passed to setup_x11_channel travel as one packet, and the
    // server's later data follows in its own.
    EXPECT_EQ(p[p.size() - 2], std::make_pair(int(SSH2_MSG_CHANNEL_DATA), be32(9) + sshstr(greeting + "ab")));
    EXPECT_EQ(p.back(), std::make_pair(int(SSH2_MSG_CHANNEL_DATA), be32(9) + sshstr("reply")));
    EXPECT_EQ(cl.sent.back().type, SSH2_MSG_CHANNEL_WINDOW_ADJUST);
    // 4096 - 128 - 48 = 3920. The "ab" is not subtracted as well.
    EXPECT_EQ(cl.sent.back().payload, be32(55) + be32(4096 - 128 - uint32_t(greeting.size())));
    EXPECT_EQ(cl.sent.back().note, "window adjustment after downstream accepted X channel");
    // From now on it is an ordinary channel of the downstream.
    server_says(cs, SSH2_MSG_CHANNEL_EOF, be32(xid));
    EXPECT_EQ(packets(s).back(), std::make_pair(int(SSH2_MSG_CHANNEL_EOF), be32(9)));

    unsigned xid2 = cl.alloc_sharing_channel(cs);
    cs->setup_x11_channel(share_channel_by_server_id(cs, 10), xid2, 56, 1000, 2000, 128,
                          "10.0.0.1", 6011, 'l', 11, 0, "", 0);
    // One byte below the smallest window accepted for an X11 channel, so the downstream is
    // disconnected.
    feed(s, share_packet(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, be32(56) + be32(8) + be32(255) + be32(512)));
    EXPECT_EQ(disconnect_text(s), "Initial window size for x11 channel must be at least 256 (got 255)");
}

TEST(SharingPeer, OtherUsersAreRefused) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    Conf *conf = ssh_test_conf_new();
    FakeShareConnLayer cl;
    ssh_sharing_state *st = share_new_unlistened_upstream(nullptr, &cl);
    ScratchDir dir;
    // mkdtemp leaves the folder at 0700, in which the other user could not even reach the socket.
    // Connecting also needs write permission on the socket file, hence the 0777 further down. The
    // refusal must come from the credentials and not from the file system.
    chmod(dir.path.c_str(), 0755);
    std::string path = dir.path + "/sock";
    int l = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un su{};
    su.sun_family = AF_UNIX;
    snprintf(su.sun_path, sizeof(su.sun_path), "%s", path.c_str());
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr *>(&su), sizeof(su)), 0);
    chmod(path.c_str(), 0777);
    ASSERT_EQ(listen(l, 1), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Group before user, as root is needed for both.
        if (setgid(65534) < 0 || setuid(65534) < 0)
            _exit(2);
        int c = socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(c, reinterpret_cast<sockaddr *>(&su), sizeof(su)) < 0)
            _exit(3);
        // Blocks until the parent closes its end, so the peer process is still alive while its
        // credentials are examined.
        char b;
        (void)!read(c, &b, 1);
        _exit(0);
    }
    int a = accept(l, nullptr, nullptr);
    ASSERT_GE(a, 0);
    // Static, so that the lambda can set it without a capture and still convert to a plain
    // function pointer. It is reset by hand because a static keeps its value when the test is
    // repeated in one process.
    static bool constructed;
    constructed = false;
    auto ctor = [](accept_ctx_t, Plug *) -> Socket * {
        constructed = true;
        return nullptr;
    };
    // The uid is checked before the constructor is called. No Socket takes over the descriptor,
    // nothing is counted as a downstream, and closing `a` is left to the caller.
    EXPECT_NE(plug_accepting(share_listen_plug(st), ctor, {a, nullptr}), 0);
    EXPECT_FALSE(constructed);
    EXPECT_EQ(share_ndownstreams(st), 0);
    // Has to come before waitpid: it ends the child's read, and without it both processes would
    // wait for each other.
    close(a);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(l);
    sharestate_free(st);
    conf_free(conf);
}

} // namespace
