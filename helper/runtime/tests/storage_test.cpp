// The storage directory: paths and their overrides, file-name escaping,
// session files, the host-key cache (also under concurrent writers) and
// the random seed file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "runtime/memory.h"
#include "runtime/storage.h"
#include "settings_test_support.h"

namespace {

// Copies the text before safefree releases the original, so the caller can compare a plain
// std::string and leaks nothing. The pointer must not be null, since std::string cannot be built
// from one.
std::string take(char *s) {
    std::string out(s);
    safefree(s);
    return out;
}

// Sorted because readdir returns names in no set order, while the callers compare whole lists. A
// directory that cannot be opened gives the same empty list as an empty one.
std::vector<std::string> dir_entries(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *dp = opendir(dir.c_str())) {
        while (struct dirent *de = readdir(dp))
            if (strcmp(de->d_name, ".") && strcmp(de->d_name, ".."))
                out.push_back(de->d_name);
        closedir(dp);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(StoragePaths, BaseDirectoryAndOverrides) {
    ScratchStore store;
    // The folder /x need not exist: in this test the paths are only compared as text.
    setenv("ZARVODIR", "/x", 1);
    EXPECT_EQ(take(make_filename(INDEX_HOSTKEYS, nullptr)), "/x/sshhostkeys");
    EXPECT_EQ(take(make_filename(INDEX_HOSTKEYS_TMP, nullptr)), "/x/sshhostkeys.tmp");
    EXPECT_EQ(take(make_filename(INDEX_RANDSEED, nullptr)), "/x/randomseed");
    // The name is escaped as well as placed: the space in "my ca" comes out as %20.
    EXPECT_EQ(take(make_filename(INDEX_HOSTCA, "my ca")), "/x/sshhostcas/my%20ca");
    const char *jump = "vendrel-jump-0F3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F8";
    EXPECT_EQ(take(make_filename(INDEX_SESSION, jump)), std::string("/x/sessions/") + jump);
    // An empty name and a null one both stand for the default session, whose name is then escaped
    // like the others.
    EXPECT_EQ(take(make_filename(INDEX_SESSION, "")), "/x/sessions/Default%20Settings");
    EXPECT_EQ(take(make_filename(INDEX_SESSION, nullptr)), "/x/sessions/Default%20Settings");

    // Overrides replace what they name and ignore ZARVODIR: the sessions one is a directory that
    // gets "/a" added, the seed one is the complete file path.
    setenv("ZARVOSESSIONS", "/s", 1);
    setenv("ZARVOSSHHOSTKEYS", "", 1); // set but empty is still used
    setenv("ZARVORANDOMSEED", "/r/seed", 1);
    setenv("ZARVOSSHHOSTCAS", "/c", 1);
    EXPECT_EQ(take(make_filename(INDEX_SESSION, "a")), "/s/a");
    EXPECT_EQ(take(make_filename(INDEX_HOSTKEYS, nullptr)), "");
    // The temporary's name is the cache's path with ".tmp" added, so an empty override leaves just
    // the suffix.
    EXPECT_EQ(take(make_filename(INDEX_HOSTKEYS_TMP, nullptr)), ".tmp");
    EXPECT_EQ(take(make_filename(INDEX_RANDSEED, nullptr)), "/r/seed");
    EXPECT_EQ(take(make_filename(INDEX_HOSTCADIR, nullptr)), "/c");
    // The environment belongs to the whole process. An override left set would send later tests in
    // the same run away from their scratch directory.
    for (const char *v : {"ZARVOSESSIONS", "ZARVOSSHHOSTKEYS", "ZARVORANDOMSEED", "ZARVOSSHHOSTCAS"})
        unsetenv(v);
}

TEST(StoragePaths, WithoutZarvodirTheConfigThenLegacyDirectory) {
    ScratchStore store;
    unsetenv("ZARVODIR");
    std::string home = store.path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // The legacy directory under HOME, which comes before the one under the
    // password database's home (that one may exist on the machine running
    // the test, so this one is made to exist too).
    ASSERT_EQ(mkdir((home + "/.zarvo").c_str(), 0700), 0);
    // Only the legacy directory exists so far, so it is chosen. Making .config/zarvo next shows
    // that the config directory wins once it is there.
    EXPECT_EQ(take(make_filename(INDEX_DIR, nullptr)), home + "/.zarvo");
    ASSERT_EQ(mkdir((home + "/.config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/.config/zarvo").c_str(), 0700), 0);
    EXPECT_EQ(take(make_filename(INDEX_DIR, nullptr)), home + "/.config/zarvo");
    // The xdg directory is never made. XDG_CONFIG_HOME takes the place of HOME/.config instead of
    // adding to it, so .config/zarvo is passed over although it still exists, and the legacy
    // directory is the answer.
    setenv("XDG_CONFIG_HOME", store.path("xdg").c_str(), 1);
    EXPECT_EQ(take(make_filename(INDEX_DIR, nullptr)), home + "/.zarvo");
    unsetenv("XDG_CONFIG_HOME");
    setenv("ZARVODIR", store.dir().c_str(), 1);
}

TEST(StorageNames, EscapingAndListing) {
    struct {
        const char *name, *file;
    } cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"Default Settings", "Default%20Settings"},
        {"plain+-.@_Z9", "plain+-.@_Z9"},
        {"caf\xc3\xa9%", "caf%C3%A9%25"},
    };
    ScratchStore store;
    // Each pair is checked both ways, so escaping and unescaping stay inverses. The percent sign
    // has to become %25, or a name holding one could be read back as an escape; the two UTF-8
    // bytes of the accented letter are escaped one by one.
    for (auto &c : cases) {
        EXPECT_EQ(take(make_session_filename(c.name)), c.file);
        strbuf_ptr sb = strbuf_make();
        unescape_session_filename(sb.get(), c.file);
        EXPECT_STREQ(sb->s, c.name);
    }
    strbuf_ptr odd = strbuf_make();
    // An escape needs two hex digits. "%4" has one, so it is kept as ordinary text.
    unescape_session_filename(odd.get(), "x%4");
    EXPECT_STREQ(odd->s, "x%4");

    ASSERT_EQ(mkdir(store.path("sessions").c_str(), 0700), 0);
    write_file(store.path("sessions/a%20b%2Fc"), "");
    // A directory among the session files must not be listed as a session: the expected list has
    // only the regular file, under its unescaped name.
    ASSERT_EQ(mkdir(store.path("sessions/subdir").c_str(), 0700), 0);
    settings_e *e = enum_settings_start();
    strbuf_ptr sb = strbuf_make();
    std::vector<std::string> names;
    while (enum_settings_next(e, sb.get())) {
        names.emplace_back(sb->s);
        // One buffer serves the whole loop, so it is emptied after each name has been copied out.
        strbuf_shrink_to(sb.get(), 0);
    }
    enum_settings_finish(e);
    EXPECT_EQ(names, std::vector<std::string>{"a b/c"});

    // A missing directory lists nothing.
    host_ca_enum *he = enum_host_ca_start();
    EXPECT_FALSE(enum_host_ca_next(he, sb.get()));
    enum_host_ca_finish(he);
}

TEST(StorageSessionFiles, LineParsing) {
    ScratchStore store;
    ASSERT_EQ(mkdir(store.path("sessions").c_str(), 0700), 0);
    // One file holds the awkward lines. "k=v=w" splits at its first equals sign, the earlier of
    // two "k" lines wins, the CR before a line feed is dropped, a line without an equals sign
    // gives no key, and the last line counts without a line feed.
    write_file(store.path("sessions/s"),
               "k=v=w\nnoequals\nempty=\nk=second\ncr=val\r\nlast=no newline");
    settings_r *h = open_settings_r("s");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(settings_r_lookup(h, "k"), "v=w");
    EXPECT_STREQ(settings_r_lookup(h, "empty"), "");
    EXPECT_STREQ(settings_r_lookup(h, "cr"), "val");
    EXPECT_STREQ(settings_r_lookup(h, "last"), "no newline");
    EXPECT_EQ(settings_r_lookup(h, "noequals"), nullptr);
    close_settings_r(h);
    EXPECT_EQ(open_settings_r("missing"), nullptr);
    // Closing a null handle has to be harmless, so a caller may pass on the result of a failed
    // open. A crash here is what would fail the test.
    close_settings_r(nullptr);
}

TEST(StorageSessionFiles, WriterFormatAndErrors) {
    ScratchStore store;
    sfree_ptr<char> err;
    // Nobody has made the sessions directory yet, so opening the writer must create it; its mode
    // is checked further down.
    settings_w *w = open_settings_w("new one", &err);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(err, nullptr);
    write_setting_s(w, "A", "x y");
    // A line break in a value would start a line of another key: the
    // value stops where a reader would stop it.
    write_setting_s(w, "L", "one\nProxyMethod=5");
    write_setting_s(w, "R", "two\rmore");
    write_setting_i(w, "B", -3);
    FontSpec *f = fontspec_new("Mono 10");
    // The font is saved under the given key with "Name" added, hence FontName in the expected
    // file.
    write_setting_fontspec(w, "Font", f);
    fontspec_free(f);
    Filename *fn = filename_from_str("/p");
    write_setting_filename(w, "F", fn);
    filename_free(fn);
    // Closed before the file is read, so that no output still held in a buffer is missed.
    close_settings_w(w);
    EXPECT_EQ(read_file(store.path("sessions/new%20one")), "A=x y\nL=one\nR=two\nB=-3\nFontName=Mono 10\nF=/p\n");
    EXPECT_EQ(file_mode(store.path("sessions")), 0700u);
    // Session files can hold a proxy password.
    EXPECT_EQ(file_mode(store.path("sessions/new%20one")), 0600u);
    del_settings("new one");
    EXPECT_FALSE(file_exists(store.path("sessions/new%20one")));

    // The sessions "directory" is a regular file: making it fails.
    write_file(store.path("blocker"), "");
    setenv("ZARVOSESSIONS", store.path("blocker/sessions").c_str(), 1);
    EXPECT_EQ(open_settings_w("x", &err), nullptr);
    ASSERT_NE(err, nullptr);
    // Finding the prefix at position 0 means the message starts with it. The system's reason after
    // "mkdir: " is left open.
    EXPECT_EQ(std::string(err.get()).rfind("Unable to save session: " + store.path("blocker/sessions") + ": mkdir: ", 0), 0u)
        << err.get();
    unsetenv("ZARVOSESSIONS");
}

// ---------------------------------------------------------------- host keys

TEST(StorageHostKeys, CheckMatchesTypePortAndHostExactly) {
    ScratchStore store;
    // The last record has no line feed and must still be found, as the case for "other" checks.
    write_file(store.path("sshhostkeys"),
               "ssh-rsa@22:server1 R\nssh-ed25519@22:server1 K\nssh-ed25519@2222:other Z");
    struct {
        const char *host;
        int port;
        const char *type, *key;
        // 0 means the stored key is the same, 1 that there is no record for this type, port and
        // host, and 2 that there is one with a different key.
        int expected;
    } cases[] = {
        {"server1", 22, "ssh-ed25519", "K", 0},
        {"server1", 22, "ssh-ed25519", "K2", 2},
        {"server1", 2222, "ssh-ed25519", "K", 1},
        {"server10", 22, "ssh-ed25519", "K", 1},
        {"server", 22, "ssh-ed25519", "K", 1},
        {"Server1", 22, "ssh-ed25519", "K", 1},
        {"server1", 22, "ssh-rsa", "R", 0},
        {"other", 2222, "ssh-ed25519", "Z", 0},
        {"server1", 2, "ssh-ed25519", "K", 1},
        {"server1\nssh-ed25519@22:server1", 22, "ssh-ed25519", "K", 1},
        {"server1 ", 22, "ssh-ed25519", "K", 1},
        {"server1", 22, "ssh-ed 25519", "K", 1},
    };
    // The near misses must all give 1, not 2: "server" and "server10" against server1, port 2
    // against 22, a different letter case, and names containing a space or a line feed, which
    // could otherwise match text running across fields or lines.
    for (auto &c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(check_stored_host_key(c.host, c.port, c.type, c.key), c.expected);
    }
    // Asks only whether a record exists, so no key is passed.
    EXPECT_TRUE(have_ssh_host_key("server1", 22, "ssh-rsa"));
    EXPECT_FALSE(have_ssh_host_key("server1", 23, "ssh-rsa"));
}

TEST(StorageHostKeys, StoreReplacesOnlyTheSameTypePortAndHost) {
    ScratchStore store;
    EXPECT_EQ(check_stored_host_key("h", 22, "ssh-rsa", "A"), 1); // no cache yet
    write_file(store.path("sshhostkeys"),
               "ssh-rsa@22:h OLD1\nssh-rsa@2222:h KEEP\nssh-ed25519@22:h KEEP2\n"
               "ssh-rsa@22:h OLD2\nssh-rsa@22:hh KEEP3"); // last line lacks its "\n"
    // Both old records for ssh-rsa, port 22 and host h go, while those differing in port, type or
    // host stay in order. The unfinished last line gains its line feed, without which the new
    // record, added at the end, would run into it.
    store_host_key(nullptr, "h", 22, "ssh-rsa", "NEW");
    EXPECT_EQ(read_file(store.path("sshhostkeys")),
              "ssh-rsa@2222:h KEEP\nssh-ed25519@22:h KEEP2\nssh-rsa@22:hh KEEP3\n"
              "ssh-rsa@22:h NEW\n");
    EXPECT_EQ(check_stored_host_key("h", 22, "ssh-rsa", "NEW"), 0);
    // Only the cache and its lock remain: no temporary left behind.
    EXPECT_EQ(dir_entries(store.dir()), (std::vector<std::string>{"sshhostkeys", "sshhostkeys.lock"}));
}

TEST(StorageHostKeys, StoreMakesTheBaseDirectory) {
    ScratchStore store;
    // Neither "deep" nor "er" exists, so storing a key has to create both levels.
    setenv("ZARVODIR", store.path("deep/er").c_str(), 1);
    store_host_key(nullptr, "h", 22, "ssh-ed25519", "K");
    EXPECT_EQ(read_file(store.path("deep/er/sshhostkeys")), "ssh-ed25519@22:h K\n");
    EXPECT_EQ(file_mode(store.path("deep/er")), 0700u);
    setenv("ZARVODIR", store.dir().c_str(), 1);
}

TEST(StorageHostKeys, RefusesFieldsThatWouldSplitALine) {
    ScratchStore store;
    write_file(store.path("sshhostkeys"), "ssh-rsa@22:good K\n");
    // A record is one line of the form type@port:host, a space, then the key. White space in the
    // host or type would shift the fields, and a line feed in any of them would add a record of
    // its own; an empty host is refused too.
    struct {
        const char *host, *type, *key;
    } bad[] = {
        {"evil\nssh-rsa@22:victim", "ssh-rsa", "K"},
        {"a b", "ssh-rsa", "K"},
        {"tab\there", "ssh-rsa", "K"},
        {"h", "ssh-rsa\r", "K"},
        {"h", "ssh rsa", "K"},
        {"h", "ssh-rsa", "K\nssh-rsa@22:victim K"},
        {"", "ssh-rsa", "K"},
    };
    for (auto &c : bad) {
        SCOPED_TRACE(c.host);
        // Captured anew for each case, so one case's message cannot satisfy the check of another.
        testing::internal::CaptureStderr();
        store_host_key(nullptr, c.host, 22, c.type, c.key);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("NONFATAL: Unable to store host key"),
                  std::string::npos);
    }
    EXPECT_EQ(read_file(store.path("sshhostkeys")), "ssh-rsa@22:good K\n");
    // Two of the refused cases carried a record for "victim"; neither may have reached the cache.
    EXPECT_EQ(check_stored_host_key("victim", 22, "ssh-rsa", "K"), 1);
}

TEST(StorageHostKeys, AFailedWriteKeepsTheOldCache) {
    ScratchStore store;
    std::string old;
    for (int i = 0; i < 200; i++)
        old += "ssh-ed25519@22:host" + std::to_string(i) + " KEY" + std::to_string(i) + "\n";
    write_file(store.path("sshhostkeys"), old);
    // A file-size limit below the new cache's size makes the temporary's
    // write fail (EFBIG) whatever the permissions.
    EXPECT_TRUE(in_fresh_process([&] {
        // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error
        // that the code can report.
        signal(SIGXFSZ, SIG_IGN);
        // The 200 lines come to 5780 bytes, so the limit is 2890. The rewritten cache cannot fit,
        // while the short captured message can.
        struct rlimit rl = {old.size() / 2, old.size() / 2};
        // The limit holds for the rest of the process's life, and without privileges a lowered
        // hard limit cannot be raised again; hence the forked child.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
        testing::internal::CaptureStderr();
        store_host_key(nullptr, "newhost", 22, "ssh-ed25519", "NEWKEY");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("NONFATAL: Unable to store host key: write("), std::string::npos) << err;
    }));
    EXPECT_EQ(read_file(store.path("sshhostkeys")), old);
    EXPECT_EQ(dir_entries(store.dir()), (std::vector<std::string>{"sshhostkeys", "sshhostkeys.lock"}));

    // An unreadable cache (a directory) is reported and left alone.
    ScratchStore store2;
    // A directory can be opened for reading, but reading from it fails, so the error comes from
    // the read step and not from the open.
    ASSERT_EQ(mkdir(store2.path("sshhostkeys").c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    store_host_key(nullptr, "h", 22, "ssh-rsa", "K");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("NONFATAL: Unable to store host key: read("),
              std::string::npos);
    EXPECT_EQ(dir_entries(store2.dir()), (std::vector<std::string>{"sshhostkeys", "sshhostkeys.lock"}));
}

TEST(StorageWriteErrors, EachTextNamesTheStepThePathAndTheReason) {
    // Failures a root-run test can cause: a directory or a regular file
    // where the other is needed, and a file-size limit.
    ScratchStore store;
    // The lock's name is the cache path with ".lock" added, so a directory of that name makes the
    // first case fail before the cache is touched.
    ASSERT_EQ(mkdir(store.path("keys.lock").c_str(), 0700), 0);
    write_file(store.path("blocker"), "");
    ASSERT_EQ(mkdir(store.path("seed-dir").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(store.path("sessions").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(store.path("sessions/taken").c_str(), 0700), 0);
    // Each case points one override at a path that cannot work, runs one call and gives the
    // complete text expected on standard error.
    struct {
        const char *var, *leaf;
        std::function<void()> run;
        std::string want;
    } cases[] = {
        {"ZARVOSSHHOSTKEYS", "keys", [] { store_host_key(nullptr, "h", 22, "ssh-rsa", "K"); },
         "NONFATAL: Unable to store host key: open(\"" + store.path("keys.lock") +
             "\") returned 'Is a directory'\n"},
        {"ZARVOSSHHOSTKEYS", "blocker/keys",
         [] { store_host_key(nullptr, "h", 22, "ssh-rsa", "K"); },
         "NONFATAL: Unable to store host key: open(\"" + store.path("blocker/keys.lock") +
             "\") returned 'Not a directory'\n"},
        {"ZARVORANDOMSEED", "seed-dir", [] { write_random_seed("abc", 3); },
         "NONFATAL: Unable to write random seed: open(\"" + store.path("seed-dir") +
             "\") returned 'Is a directory'\n"},
        {"ZARVORANDOMSEED", "blocker/seed", [] { write_random_seed("abc", 3); },
         "NONFATAL: Unable to write random seed: open(\"" + store.path("blocker/seed") +
             "\") returned 'Not a directory'\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.want);
        setenv(c.var, store.path(c.leaf).c_str(), 1);
        testing::internal::CaptureStderr();
        c.run();
        // Compared whole, not searched, so a second message or stray output fails as well.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
        unsetenv(c.var);
    }

    // A write cut short by the file-size limit (which leaves room for the
    // captured standard error).
    EXPECT_TRUE(in_fresh_process([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {1024, 1024};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
        setenv("ZARVORANDOMSEED", store.path("fresh-seed").c_str(), 1);
        // Of the 4096 bytes, 1024 fit. The first write is therefore cut short without an error,
        // and "File too large" appears only when the remaining 3072 are tried.
        std::string seed(4096, 'x');
        testing::internal::CaptureStderr();
        write_random_seed(seed.data(), seed.size());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "NONFATAL: Unable to write random seed: write returned 'File too large'\n");
    }));

    // A session whose file name is taken by a directory.
    setenv("ZARVOSESSIONS", store.path("sessions").c_str(), 1);
    sfree_ptr<char> err;
    // "taken" needs no escaping, so its file path is exactly the directory made above. This error
    // comes back through the pointer, not on standard error.
    EXPECT_EQ(open_settings_w("taken", &err), nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(std::string(err.get()), "Unable to save session: open(\"" + store.path("sessions/taken") +
                                    "\") returned 'Is a directory'");
    unsetenv("ZARVOSESSIONS");
}

TEST(StorageHostKeys, SixteenProcessesStoringAtOnceLoseNothing) {
    ScratchStore store;
    write_file(store.path("sshhostkeys"), "ssh-rsa@22:preexisting TRUSTED\n");
    const int nproc = 16, per_proc = 8;
    int gate[2];
    // The pipe is a starting gate: a read blocks while any process holds the write end open, and
    // returns 0 once the last copy is closed.
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> kids;
    for (int p = 0; p < nproc; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child must drop its inherited write end, or the gate would never open for
            // anyone.
            close(gate[1]);
            char c;
            // Every child starts when the parent closes the gate.
            while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            for (int i = 0; i < per_proc; i++) {
                // Names such as p3h5 belong to one process and one round, so no record replaces
                // another and all 128 must survive.
                std::string host = "p" + std::to_string(p) + "h" + std::to_string(i);
                store_host_key(nullptr, host.c_str(), 22, "ssh-ed25519", ("K" + host).c_str());
            }
            // Leaves without returning from the test body, which would fork more children from the
            // loop and let the ScratchStore destructor remove the directory the others are using.
            _exit(0);
        }
        kids.push_back(pid);
    }
    close(gate[0]);
    // Opens the gate, after all sixteen children have been forked.
    close(gate[1]);
    for (pid_t pid : kids) {
        int status = 0;
        // Every child has to finish before the cache is read, or records still on their way would
        // look lost.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(check_stored_host_key("preexisting", 22, "ssh-rsa", "TRUSTED"), 0);
    for (int p = 0; p < nproc; p++)
        for (int i = 0; i < per_proc; i++) {
            std::string host = "p" + std::to_string(p) + "h" + std::to_string(i);
            EXPECT_EQ(check_stored_host_key(host.c_str(), 22, "ssh-ed25519", ("K" + host).c_str()), 0)
                << host;
        }
    std::string cache = read_file(store.path("sshhostkeys"));
    // 1 + 16 * 8 = 129 lines. The lookups above would miss a duplicated or stray record; the count
    // does not.
    EXPECT_EQ(std::count(cache.begin(), cache.end(), '\n'), 1 + nproc * per_proc);
    EXPECT_EQ(dir_entries(store.dir()), (std::vector<std::string>{"sshhostkeys", "sshhostkeys.lock"}));
}

// ---------------------------------------------------------------- seed

void collect(void *ctx, const void *data, size_t len) {
    // Appends, so a seed handed over in several pieces is joined in order. The context must point
    // to a std::string.
    static_cast<std::string *>(ctx)->append(static_cast<const char *>(data), len);
}

TEST(StorageRandomSeed, WriteCreatesPrivateFileAndReadGivesItBack) {
    ScratchStore store;
    setenv("ZARVODIR", store.path("new").c_str(), 1);
    std::string got;
    // With no directory or file yet, reading leaves the string empty, which also lets the later
    // read be compared with the seed alone.
    read_random_seed(collect, &got);
    EXPECT_EQ(got, "");

    std::string seed(1300, '\0');
    // As 7 is odd, each run of 256 bytes passes through every byte value, zero and line feed
    // included, so treating the seed as text would show.
    for (size_t i = 0; i < seed.size(); i++)
        seed[i] = char(i * 7 + 3);
    write_random_seed(seed.data(), seed.size());
    EXPECT_EQ(file_mode(store.path("new")), 0700u);
    EXPECT_EQ(file_mode(store.path("new/randomseed")), 0600u);
    read_random_seed(collect, &got);
    EXPECT_EQ(got, seed);
    setenv("ZARVODIR", store.dir().c_str(), 1);
}

TEST(StorageRandomSeed, AnExistingLooseFileIsTightenedAndOverwrittenFromTheStart) {
    ScratchStore store;
    write_file(store.path("randomseed"), "0123456789");
    ASSERT_EQ(chmod(store.path("randomseed").c_str(), 0644), 0);
    write_random_seed("abc", 3);
    EXPECT_EQ(file_mode(store.path("randomseed")), 0600u);
    // Three bytes replace "012" and the other seven stay: the file is overwritten in place, not
    // truncated.
    EXPECT_EQ(read_file(store.path("randomseed")), "abc3456789");

    write_file(store.path("blocker"), "");
    setenv("ZARVORANDOMSEED", store.path("blocker/seed").c_str(), 1);
    testing::internal::CaptureStderr();
    write_random_seed("abc", 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("NONFATAL: Unable to write random seed: open(\""),
              std::string::npos);
    unsetenv("ZARVORANDOMSEED");
}

} // namespace
