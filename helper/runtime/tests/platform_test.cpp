#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "runtime/callback.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"
#include "runtime/timing.h"
#include "runtime/uxsel.h"

namespace {

std::string take(char *s) {
    std::string ret = s ? s : "<null>";
    safefree(s);
    return ret;
}
std::string take(sfree_ptr<char> s) { return take(s.release()); }

// A fresh directory under /tmp, removed with everything in it afterwards.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vn_platform_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const std::string &rel) const { return dir + "/" + rel; }
    void write_file(const std::string &p, const std::string &contents, mode_t mode) {
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0) << p;
        ASSERT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
    }
    static mode_t mode_of(const std::string &p) {
        struct stat st;
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    static bool is_dir(const std::string &p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    std::string dir;
};

// Runs fn with the process umask cleared, so that modes seen afterwards are
// the ones the code asked for.
template <typename F> void with_umask_zero(F fn) {
    mode_t old = umask(0);
    fn();
    umask(old);
}

// ---- Filename and FontSpec -------------------------------------------------

TEST(FilenameTest, ValueOperations) {
    Filename *a = filename_from_str("/some/path");
    Filename *b = filename_copy(a);
    Filename *c = filename_from_str("/some/pat");
    Filename *empty = filename_from_str("");

    EXPECT_STREQ(filename_to_str(b), "/some/path");
    EXPECT_NE(filename_to_str(a), filename_to_str(b)); // a real copy
    EXPECT_TRUE(filename_equal(a, b));
    EXPECT_FALSE(filename_equal(a, c));
    EXPECT_FALSE(filename_is_null(a));
    EXPECT_TRUE(filename_is_null(empty));
    Filename *space = filename_from_str(" ");
    EXPECT_FALSE(filename_is_null(space));

    for (Filename *f : {a, b, c, empty, space})
        filename_free(f);
}

TEST(FilenameTest, SerialisesAsNulTerminatedPath) {
    Filename *fn = filename_from_str("/home/u/log&H.txt");
    strbuf_ptr sb = strbuf_make();
    filename_serialise(sb.get(), fn);
    put_byte(sb.get(), 'Z');
    ASSERT_EQ(sb->len, fn->path.size() + 2);
    EXPECT_EQ(sb->s[fn->path.size()], '\0');

    BinarySource src(sb->s, sb->len);
    Filename *back = filename_deserialise(&src);
    EXPECT_TRUE(filename_equal(fn, back));
    EXPECT_EQ(get_byte(&src), 'Z'); // consumed exactly the record
    filename_free(back);

    // An exhausted source, and one with no terminator, give the empty path.
    Filename *none = filename_deserialise(&src);
    EXPECT_TRUE(filename_is_null(none));
    filename_free(none);
    BinarySource unterminated("abc", 3);
    none = filename_deserialise(&unterminated);
    EXPECT_TRUE(filename_is_null(none));
    filename_free(none);
    filename_free(fn);
}

TEST(FilenameTest, CharSanitiseOnlyReplacesSlash) {
    for (int c = 1; c < 256; c++) {
        char ch = char(c);
        EXPECT_EQ(filename_char_sanitise(ch), ch == '/' ? '.' : ch) << c;
    }
}

TEST(FontSpecTest, ValueOperationsAndSerialisation) {
    FontSpec *def = fontspec_new_default();
    EXPECT_STREQ(def->name.c_str(), "");
    FontSpec *f = fontspec_new("Monospace 12");
    FontSpec *copy = fontspec_copy(f);
    EXPECT_STREQ(copy->name.c_str(), "Monospace 12");
    EXPECT_NE(copy->name.c_str(), f->name.c_str());

    strbuf_ptr sb = strbuf_make();
    fontspec_serialise(sb.get(), f);
    fontspec_serialise(sb.get(), def);
    BinarySource src(sb->s, sb->len);
    FontSpec *b1 = fontspec_deserialise(&src);
    FontSpec *b2 = fontspec_deserialise(&src);
    FontSpec *b3 = fontspec_deserialise(&src);
    EXPECT_STREQ(b1->name.c_str(), "Monospace 12");
    EXPECT_STREQ(b2->name.c_str(), "");
    EXPECT_STREQ(b3->name.c_str(), "");
    EXPECT_TRUE(get_err(&src));
    for (FontSpec *x : {def, f, copy, b1, b2, b3})
        fontspec_free(x);
}

// ---- f_open -----------------------------------------------------------------

using FOpenTest = TempDir;

std::string read_whole(const std::string &p) {
    FILE *fp = fopen(p.c_str(), "rb");
    if (!fp)
        return "<missing>";
    std::string s;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        s.append(buf, n);
    fclose(fp);
    return s;
}

TEST_F(FOpenTest, PlainOpenUsesTheModeAsGiven) {
    Filename *fn = filename_from_str(path("log").c_str());
    FILE *fp = f_open(fn, "w", false);
    ASSERT_NE(fp, nullptr);
    fputs("one\n", fp);
    fclose(fp);
    fp = f_open(fn, "a", false);
    ASSERT_NE(fp, nullptr);
    fputs("two\n", fp);
    fclose(fp);
    EXPECT_EQ(read_whole(path("log")), "one\ntwo\n");

    fp = f_open(fn, "r", false);
    ASSERT_NE(fp, nullptr);
    EXPECT_STREQ(fgetline(fp).get(), "one\n");
    fclose(fp);
    filename_free(fn);

    Filename *missing = filename_from_str(path("nope/x").c_str());
    EXPECT_EQ(f_open(missing, "r", false), nullptr);
    EXPECT_EQ(f_open(missing, "w", true), nullptr);
    filename_free(missing);
}

TEST_F(FOpenTest, PrivateFilesAreOwnerOnlyWhetherNewOrExisting) {
    with_umask_zero([&] {
        // A new file.
        Filename *fresh = filename_from_str(path("new.key").c_str());
        FILE *fp = f_open(fresh, "wb", true);
        ASSERT_NE(fp, nullptr);
        fputs("secret", fp);
        fclose(fp);
        EXPECT_EQ(mode_of(path("new.key")), 0600u);
        EXPECT_EQ(read_whole(path("new.key")), "secret");
        filename_free(fresh);

        // An existing world-readable file is truncated and tightened too, so
        // a key written over it is not left readable by others.
        write_file(path("old.key"), "previous contents", 0644);
        Filename *old = filename_from_str(path("old.key").c_str());
        fp = f_open(old, "w", true);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(mode_of(path("old.key")), 0600u);
        fputs("new", fp);
        fclose(fp);
        EXPECT_EQ(read_whole(path("old.key")), "new");
        filename_free(old);
    });
}

TEST_F(FOpenTest, PrivateOpenDemandsAWriteMode) {
    Filename *fn = filename_from_str(path("k").c_str());
    EXPECT_DEATH(f_open(fn, "r", true), "mode");
    filename_free(fn);
}

// ---- descriptor flags -------------------------------------------------------

TEST(DescriptorFlags, CloexecAndNonblockRoundTrip) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int fd = fds[0];

    cloexec(fd);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    cloexec(fd);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(noncloexec(fd), 0);
    EXPECT_FALSE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

    EXPECT_FALSE(nonblock(fd));
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(nonblock(fd)); // already set, stays set
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(no_nonblock(fd));
    EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_FALSE(no_nonblock(fd));

    // The other flags of the descriptor survive.
    int before = fcntl(fds[1], F_GETFL);
    nonblock(fds[1]);
    no_nonblock(fds[1]);
    EXPECT_EQ(fcntl(fds[1], F_GETFL), before);
    close(fds[0]);
    close(fds[1]);
}

TEST(DescriptorFlags, FailureIsFatalWithTheCallNamed) {
    int bad = 1000;
    while (fcntl(bad, F_GETFD) >= 0)
        bad++;
    std::string prefix = std::to_string(bad) + ": fcntl\\(";
    std::string suffix = "\\): " + std::string(strerror(EBADF));
    EXPECT_EXIT(cloexec(bad), ::testing::ExitedWithCode(1), prefix + "F_GETFD" + suffix);
    EXPECT_EXIT(noncloexec(bad), ::testing::ExitedWithCode(1), prefix + "F_GETFD" + suffix);
    EXPECT_EXIT(nonblock(bad), ::testing::ExitedWithCode(1), prefix + "F_GETFL" + suffix);
    EXPECT_EXIT(no_nonblock(bad), ::testing::ExitedWithCode(1), prefix + "F_GETFL" + suffix);
}

// ---- time and user ------------------------------------------------------------

unsigned long monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long)ts.tv_sec * 1000UL + (unsigned long)ts.tv_nsec / 1000000UL;
}

TEST(Ticks, FollowTheMonotonicClockInMilliseconds) {
    unsigned long before = monotonic_ms();
    unsigned long t = getticks();
    unsigned long after = monotonic_ms();
    EXPECT_LE(before, t);
    EXPECT_LE(t, after);
}

TEST(UserName, NamesThePasswordEntryOfTheRealUser) {
    sfree_ptr<char> name = get_username();
    struct passwd *p = getpwuid(getuid());
    if (!p) {
        EXPECT_EQ(name, nullptr);
        return;
    }
    ASSERT_NE(name, nullptr);
    struct passwd *byname = getpwnam(name.get());
    ASSERT_NE(byname, nullptr) << name.get();
    EXPECT_EQ(byname->pw_uid, getuid());
}

// ---- directories and files ------------------------------------------------------

using DirTest = TempDir;

TEST_F(DirTest, MakeDirAndCheckOursCreatesPrivateDirectory) {
    with_umask_zero([&] {
        EXPECT_EQ(take(make_dir_and_check_ours(path("share").c_str())), "<null>");
        EXPECT_TRUE(is_dir(path("share")));
        EXPECT_EQ(mode_of(path("share")), 0700u);
        // Existing and right: fine again.
        EXPECT_EQ(take(make_dir_and_check_ours(path("share").c_str())), "<null>");
    });
}

TEST_F(DirTest, MakeDirAndCheckOursReportsProblems) {
    std::string loose = path("loose");
    ASSERT_EQ(mkdir(loose.c_str(), 0700), 0);
    ASSERT_EQ(chmod(loose.c_str(), 0755), 0);
    EXPECT_EQ(take(make_dir_and_check_ours(loose.c_str())),
              loose + ": directory has overgenerous permissions 755 (expected 700)");
    ASSERT_EQ(chmod(loose.c_str(), 0710), 0);
    EXPECT_EQ(take(make_dir_and_check_ours(loose.c_str())),
              loose + ": directory has overgenerous permissions 710 (expected 700)");

    std::string missing = path("no/such");
    EXPECT_EQ(take(make_dir_and_check_ours(missing.c_str())),
              missing + ": mkdir: " + strerror(ENOENT));

    // A plain file in the way is not the directory that was asked for.
    write_file(path("file"), "", 0600);
    EXPECT_EQ(take(make_dir_and_check_ours(path("file").c_str())),
              path("file") + ": mkdir: " + strerror(EEXIST));
}

TEST_F(DirTest, MakeDirAndCheckOursRejectsOtherOwners) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a directory away needs root";
    std::string theirs = path("theirs");
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(take(make_dir_and_check_ours(theirs.c_str())),
              theirs + ": directory owned by uid 65534, not by us");
}

TEST_F(DirTest, MakeDirPathCreatesEveryPrefix) {
    with_umask_zero([&] {
        std::string p = path("a//b/c");
        EXPECT_EQ(take(make_dir_path(p.c_str(), 0750)), "<null>");
        for (const char *rel : {"a", "a/b", "a/b/c"}) {
            EXPECT_TRUE(is_dir(path(rel))) << rel;
            EXPECT_EQ(mode_of(path(rel)), 0750u) << rel;
        }
        // Existing directories along the way, and at the end, are accepted.
        EXPECT_EQ(take(make_dir_path(p.c_str(), 0700)), "<null>");
        EXPECT_EQ(take(make_dir_path(path("a/b/d/").c_str(), 0700)), "<null>");
        EXPECT_TRUE(is_dir(path("a/b/d")));
        EXPECT_EQ(take(make_dir_path("/", 0700)), "<null>");
    });
}

TEST_F(DirTest, MakeDirPathHandlesRelativePaths) {
    char *old = getcwd(nullptr, 0);
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(take(make_dir_path("r1/r2", 0700)), "<null>");
    EXPECT_EQ(chdir(old), 0);
    free(old);
    EXPECT_TRUE(is_dir(path("r1/r2")));
}

TEST_F(DirTest, MakeDirPathNamesTheFirstPrefixThatFailed) {
    write_file(path("file"), "x", 0600);
    std::string p = path("file/sub/deeper");
    EXPECT_EQ(take(make_dir_path(p.c_str(), 0700)),
              path("file/sub") + ": mkdir: " + strerror(ENOTDIR));
    EXPECT_EQ(take(make_dir_path(path("file").c_str(), 0700)),
              path("file") + ": mkdir: " + strerror(EEXIST));
}

TEST_F(DirTest, MakeDirPathReportsPermissionDenied) {
    // Root ignores directory permissions, so the attempt runs in a child
    // that has become an unprivileged user.
    std::string locked = path("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::string target = locked + "/x/y";
    std::string expected = locked + "/x: mkdir: " + strerror(EACCES);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        sfree_ptr<char> err = make_dir_path(target.c_str(), 0700);
        const char *msg = err ? err.get() : "<null>";
        ssize_t ignored = write(fds[1], msg, strlen(msg));
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        got.append(buf, size_t(n));
    close(fds[0]);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, expected);
}

TEST_F(DirTest, OpenForWriteWouldLoseDataOnlyForNonEmptyRegularFiles) {
    write_file(path("empty"), "", 0600);
    write_file(path("one"), "1", 0600);
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    struct {
        std::string p;
        bool expected;
    } cases[] = {
        {path("missing"), false}, {path("empty"), false}, {path("sub"), false},
        {path("one"), true},      {"/dev/null", false},
    };
    for (const auto &c : cases) {
        Filename *fn = filename_from_str(c.p.c_str());
        EXPECT_EQ(open_for_write_would_lose_data(fn), c.expected) << c.p;
        filename_free(fn);
    }
}

// ---- signals ----------------------------------------------------------------------

volatile sig_atomic_t usr1_seen = 0;
void on_usr1(int) { usr1_seen = 1; }

TEST(Signals, InstallsWithRestartAndReturnsPreviousHandler) {
    zarvo_sighandler first = zarvo_signal(SIGUSR1, on_usr1);
    EXPECT_EQ(first, SIG_DFL);
    struct sigaction sa;
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &sa), 0);
    EXPECT_EQ(sa.sa_handler, on_usr1);
    EXPECT_TRUE(sa.sa_flags & SA_RESTART);

    usr1_seen = 0;
    raise(SIGUSR1);
    EXPECT_EQ(usr1_seen, 1);

    EXPECT_EQ(zarvo_signal(SIGUSR1, SIG_DFL), on_usr1);
    EXPECT_EQ(zarvo_signal(SIGKILL, on_usr1), SIG_ERR);
}

// ---- subprocess waiter ----------------------------------------------------------------

struct ExitRecord {
    int calls = 0;
    bool signalled = false;
    int code = -1;
    subproc_waiter *free_me = nullptr;
};

void record_exit(void *ctx, bool signalled, int code) {
    auto *r = static_cast<ExitRecord *>(ctx);
    r->calls++;
    r->signalled = signalled;
    r->code = code;
    if (r->free_me) {
        subproc_waiter_free(r->free_me);
        r->free_me = nullptr;
    }
}

// Blocks until the child has ended without reaping it, so that the waiter
// still finds it.
void await_zombie(pid_t pid) {
    siginfo_t info;
    int ret;
    do {
        ret = waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
    } while (ret < 0 && errno == EINTR);
    ASSERT_EQ(ret, 0);
}

pid_t spawn(int how) {
    pid_t pid = fork();
    if (pid == 0) {
        if (how >= 0)
            _exit(how);
        raise(-how);
        _exit(99);
    }
    return pid;
}

TEST(SubprocWaiter, ReportsExitStatusAndSignal) {
    struct {
        int how;
        bool signalled;
        int code;
    } cases[] = {
        {0, false, 0}, {7, false, 7}, {255, false, 255}, {-SIGKILL, true, SIGKILL},
        {-SIGTERM, true, SIGTERM},
    };
    for (const auto &c : cases) {
        pid_t pid = spawn(c.how);
        ASSERT_GT(pid, 0);
        subproc_waiter *w = subproc_waiter_from_pid(pid);
        ExitRecord rec;
        subproc_waiter_set_callback(w, record_exit, &rec);
        await_zombie(pid);
        EXPECT_LT(subproc_waiter_force_wait(), 0); // no children left
        EXPECT_EQ(rec.calls, 1) << c.how;
        EXPECT_EQ(rec.signalled, c.signalled) << c.how;
        EXPECT_EQ(rec.code, c.code) << c.how;
        subproc_waiter_free(w);
    }
}

TEST(SubprocWaiter, OwnerMayFreeTheWaiterFromItsCallbackAndOthersAreReapedQuietly) {
    pid_t watched = spawn(3);
    pid_t stray = spawn(4);
    ASSERT_GT(watched, 0);
    ASSERT_GT(stray, 0);
    subproc_waiter *w = subproc_waiter_from_pid(watched);
    ExitRecord rec;
    rec.free_me = w;
    subproc_waiter_set_callback(w, record_exit, &rec);
    // A waiter without a callback is simply skipped.
    subproc_waiter *silent = subproc_waiter_from_pid(stray);

    await_zombie(watched);
    await_zombie(stray);
    EXPECT_LT(subproc_waiter_force_wait(), 0);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.code, 3);
    EXPECT_EQ(rec.free_me, nullptr);
    subproc_waiter_free(silent);
}

TEST(SubprocWaiter, OnePidCannotHaveTwoWaiters) {
    pid_t pid = spawn(0);
    ASSERT_GT(pid, 0);
    subproc_waiter *w = subproc_waiter_from_pid(pid);
    EXPECT_DEATH(subproc_waiter_from_pid(pid), "twice");
    await_zombie(pid);
    subproc_waiter_force_wait();
    subproc_waiter_free(w);
}

// The path the helper really uses: SIGCHLD writes to the self-pipe, the
// event loop sees it readable and reaps. The second child is only released
// from the first one's callback, so its end can only be noticed through a
// fresh SIGCHLD arriving while the loop waits.
struct LoopRun {
    ExitRecord first, second;
    int release_fd = -1;
    bool timed_out = false;
};

void release_second(void *ctx, bool signalled, int code) {
    auto *run = static_cast<LoopRun *>(ctx);
    record_exit(&run->first, signalled, code);
    ssize_t ignored = write(run->release_fd, "go", 1);
    (void)ignored;
}

// The loop asks whether to go on only after a turn that did something: the
// queued no-op makes the turn after the deadline end the loop instead of
// waiting forever.
void no_op(void *) {}
void loop_deadline(void *ctx, unsigned long) {
    static_cast<LoopRun *>(ctx)->timed_out = true;
    queue_toplevel_callback(no_op, nullptr);
}

bool loop_continue(void *ctx, bool, bool) {
    auto *run = static_cast<LoopRun *>(ctx);
    return run->second.calls == 0 && !run->timed_out;
}

bool until_recorded(void *ctx, bool, bool) {
    auto *run = static_cast<LoopRun *>(ctx);
    return run->first.calls == 0 && !run->timed_out;
}

// A child that ended before anyone waited for it sent its SIGCHLD to
// nobody: making the waiter must still get it reaped by the loop. Run in a
// fresh process so that no earlier test's handler or pipe byte helps.
TEST(SubprocWaiterDeathTest, ChildThatEndedBeforeTheWaiterIsStillReaped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pid_t pid = spawn(5);
            await_zombie(pid);
            LoopRun run;
            subproc_waiter *w = subproc_waiter_from_pid(pid);
            subproc_waiter_set_callback(w, record_exit, &run.first);
            schedule_timer(20000, loop_deadline, &run); // a hang guard only
            cli_main_loop(cliloop_no_pw_setup, cliloop_no_pw_check, until_recorded, &run);
            _exit(run.first.calls == 1 && run.first.code == 5 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SubprocWaiter, EventLoopReapsOnSigchld) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t first = spawn(11);
    ASSERT_GT(first, 0);
    pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        char c;
        close(gate[1]);
        _exit(read(gate[0], &c, 1) == 1 ? 22 : 99);
    }
    close(gate[0]);

    LoopRun run;
    run.release_fd = gate[1];
    subproc_waiter *w1 = subproc_waiter_from_pid(first);
    subproc_waiter *w2 = subproc_waiter_from_pid(second);
    subproc_waiter_set_callback(w1, release_second, &run);
    subproc_waiter_set_callback(w2, record_exit, &run.second);

    schedule_timer(20000, loop_deadline, &run); // a hang guard, not a measurement
    cli_main_loop(cliloop_no_pw_setup, cliloop_no_pw_check, loop_continue, &run);
    expire_timer_context(&run);
    close(gate[1]);

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.first.calls, 1);
    EXPECT_EQ(run.first.code, 11);
    EXPECT_EQ(run.second.calls, 1);
    EXPECT_FALSE(run.second.signalled);
    EXPECT_EQ(run.second.code, 22);
    subproc_waiter_free(w1);
    subproc_waiter_free(w2);
}

} // namespace
