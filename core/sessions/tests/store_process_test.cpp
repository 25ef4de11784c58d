// The store seen from outside the process: killed mid-save, traced while
// saving, and run as a user without rights to the files.
//
// Each test starts this same binary again as a child that runs only
// StoreChild.Run; the environment says what the child does.
#include "core/sessions/session_store.h"

#include <cerrno>
#include <iostream>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char **environ;

using namespace vendrel;

namespace {

// These two variables are the whole contract between startChild() and StoreChild.Run: the first
// picks the child's job, the second names the folder it works in.
const char kModeVar[] = "VN_STORE_CHILD";
const char kRootVar[] = "VN_STORE_ROOT";
// A fixed id makes each child save to the same file, whose path the parent can work out without
// hearing from the child.
const QUuid kLoopId = QUuid::fromString(QStringLiteral("5E55101E-0000-4000-8000-00000000C0DE"));

// readlink() adds no terminating zero, so the array is built from the returned length. A failed
// call gives an empty path. /proc/self/exe exists on Linux.
QByteArray selfPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

// Plain data without a destructor: the process and the descriptor are released by waitChild(),
// which should be called once for a started child.
struct Child {
    // Stays -1 when the child could not be started, which the tests check before they wait for it
    // or signal it.
    pid_t pid = -1;
    int progressFd = -1;  // the child's fd 3, when asked for
};

// Starts `prefix` + this binary running StoreChild.Run, with `mode` and
// `root` in its environment.
Child startChild(const QList<QByteArray> &prefix, const char *mode, const QString &root, bool progress) {
    // The program to run comes first: the tool in the prefix when there is one, otherwise this
    // binary itself.
    QList<QByteArray> args = prefix;
    args << selfPath() << "--gtest_filter=StoreChild.Run";
    // The pointers lead into the arrays held by args, so that list must stay alive and unchanged
    // until the spawn call has returned. The same goes for env and envp below.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    // Both vectors need a closing null pointer, which is how the spawn call finds their end.
    argv.push_back(nullptr);

    // The child's own settings are put in first and the inherited entries of the same names are
    // left out below, so no variable appears twice with different values.
    QList<QByteArray> env{QByteArray(kModeVar) + '=' + mode, QByteArray(kRootVar) + '=' + QFile::encodeName(root),
                          // LeakSanitizer cannot run under ptrace, and a killed child has nothing to report.
                          "ASAN_OPTIONS=detect_leaks=0"};
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!entry.startsWith(kModeVar) && !entry.startsWith(kRootVar) && !entry.startsWith("ASAN_OPTIONS="))
            env.append(entry);
    }
    std::vector<char *> envp;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    Child child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (progress) {
        // Both ends are marked close-on-exec, while the copy that the spawn action makes at
        // descriptor 3 is not. The child therefore keeps the write end at 3 and nothing else of
        // the pipe. Its standard output goes to /dev/null, which keeps the test report of each
        // killed child out of this one.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return child;
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    const QByteArray program = args.first();
    // Returns an error number instead of setting errno. A tool such as strace or setpriv in the
    // prefix is started here and then runs this binary.
    const int rc = ::posix_spawnp(&child.pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end. As long as it held one, the pipe would not report end
    // of file when the child dies, and awaitProgress() would sit out its full 30 seconds.
    if (progress) {
        ::close(fds[1]);
        child.progressFd = fds[0];
    }
    // After a failed spawn the content of pid is unspecified, so it is set back to the value
    // callers test for.
    if (rc != 0)
        child.pid = -1;
    return child;
}

// Collects the child and closes the progress pipe. The result is the raw wait status, to be read
// with WIFEXITED, WIFSIGNALED and their companions; a wait interrupted by a signal is simply
// repeated.
int waitChild(const Child &child) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (child.progressFd >= 0)
        ::close(child.progressFd);
    return status;
}

// Waits up to 30 s for the child's next progress byte.
bool awaitProgress(const Child &child) {
    // poll() also returns 1 when the child has closed its end. The read then yields 0 bytes, so a
    // dead child gives false at once and not after the timeout.
    pollfd p{child.progressFd, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1)
        return false;
    char c;
    return ::read(child.progressFd, &c, 1) == 1;
}

bool isRoot() { return ::geteuid() == 0; }

// QTemporaryDir makes its folder private to its owner, so another user needs this mode to reach
// anything below it.
void makeTraversable(const QString &path) { ::chmod(QFile::encodeName(path).constData(), 0755); }

// The mode is set after writing with chmod(), since the mode of a newly created file also depends
// on the umask. An ASSERT here leaves this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes, mode_t mode) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// --- what the child does ---

void saveForever(const QString &root) {
    // Never returns: it ends through SIGKILL from the parent or through one of the two exits
    // below.
    SessionStore store(root);
    // Seeded with the process id so that successive children write different sequences of sizes,
    // and the moment of the kill meets files of different lengths.
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> size(0, 300000);
    for (;;) {
        // Notes of changing length, so that a torn write could not parse.
        SavedSession s(kLoopId, QStringLiteral("loop"), QString(), {{QStringLiteral("HostName"), QStringLiteral("h")}},
                       Timestamp::now());
        // The note has 0 to 300000 characters, so a save can take long enough for a kill to land
        // within it.
        s.appSettings = SessionAppSettings{MonitorConfig::defaultConfig(), {}, QString(size(random), QLatin1Char('n'))};
        // save() returns an error when it fails and an empty value on success. _exit() ends the
        // child without the test framework's closing work, and the parent reads the code from the
        // wait status.
        if (store.save(s))
            ::_exit(2);
        // One byte follows each completed save, so after reading n bytes the parent knows that n
        // saves have finished.
        if (::write(3, "+", 1) != 1)
            ::_exit(3);
    }
}

// Neither "deep" nor "Vendrel" exists yet, so the trace also shows the store making each missing
// folder on the way.
void saveOnce(const QString &root) {
    SessionStore store(root + QStringLiteral("/deep/Vendrel"));
    EXPECT_FALSE(store.save(SavedSession(kLoopId, QStringLiteral("traced"), QString(), {})));
}

// Run as nobody over files that root prepared (see RunsWithoutRights).
void withoutRights(const QString &root) {
    // The ASSERT returns from this lambda alone, which protects the dereferences below it but lets
    // the remaining checks run.
    const auto expectFailure = [](const std::optional<SessionStoreError> &e, int code, const QString &path) {
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, SessionStoreError::Kind::FileSystem);
        EXPECT_EQ(e->posixCode, code);
        EXPECT_EQ(e->path, path);
    };

    // Root's folder, 0755: no sessions folder can be made, nor the folder's
    // mode set.
    SessionStore readOnly(root + QStringLiteral("/ro"));
    const SavedSession s(QUuid::createUuid(), QStringLiteral("n"), QString(), {});
    // The two codes differ because the refusals do: making an entry in a folder without write
    // permission gives EACCES, while changing the mode of a folder owned by someone else gives
    // EPERM. The error names the folder that was refused, not the file that was to be saved.
    expectFailure(readOnly.save(s), EACCES, readOnly.sessionsFolder());
    expectFailure(readOnly.saveDefaults(DefaultSettings()), EPERM, readOnly.root());

    // A sessions folder that cannot be listed: one error, under the folder.
    SessionStore locked(root + QStringLiteral("/locked"));
    // A folder that cannot be read must not look like an empty one, so the failure has to appear
    // among the errors even though there are no sessions.
    auto result = locked.loadAll();
    EXPECT_TRUE(result.sessions.isEmpty());
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_EQ(result.errors.firstKey(), locked.sessionsFolder());
    EXPECT_EQ(result.errors.first().posixCode, EACCES);

    // Readable and unreadable files side by side; the readable one holds a
    // secret the store cannot rewrite away, and that failure stays silent.
    SessionStore mixed(root + QStringLiteral("/mixed"));
    // One unreadable file must not hide its neighbours: the readable session is returned and the
    // other file is reported under its own path.
    result = mixed.loadAll();
    ASSERT_EQ(result.sessions.size(), 1);
    // The setting is gone from the loaded session although the file still holds it, which the
    // parent confirms afterwards.
    EXPECT_FALSE(result.sessions[0].settings.contains(QStringLiteral("ProxyPassword")));
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_TRUE(result.errors.firstKey().endsWith(QStringLiteral("/secret.json")));
    EXPECT_EQ(result.errors.first().posixCode, EACCES);
    // The reason shown to people is the system's own text for the error code.
    EXPECT_EQ(result.errors.first().reason(), QString::fromLocal8Bit(strerror(EACCES)));
    auto defaults = mixed.loadDefaults();
    ASSERT_FALSE(defaults);
    EXPECT_EQ(defaults.error->posixCode, EACCES);
    EXPECT_EQ(defaults.error->path, mixed.defaultsPath());
    // Removing a file needs write permission on its folder, so this fails even though the file
    // itself can be read.
    expectFailure(mixed.remove(result.sessions[0].id), EACCES, mixed.sessionPath(result.sessions[0].id));
}

} // namespace

// In an ordinary run the mode variable is not set and this test skips itself. In a child it is the
// one test selected, and a failed expectation makes the process exit with a non-zero status, which
// the parent sees.
TEST(StoreChild, Run) {
    const QByteArray mode = qgetenv(kModeVar);
    if (mode.isEmpty())
        GTEST_SKIP() << "the child half of the store's process tests";
    // Decoded with the counterpart of the encodeName() call in startChild(), so a path with
    // non-ASCII characters comes through intact.
    const QString root = QFile::decodeName(qgetenv(kRootVar));
    if (mode == "saveloop")
        saveForever(root);
    else if (mode == "once")
        saveOnce(root);
    else if (mode == "nobody")
        withoutRights(root);
    else
        FAIL() << "unknown mode " << mode.constData();
}

// Each round starts a child that saves without pause, kills it at a random moment and then reads
// the target file. The target may be missing or hold an older save, but it must always parse.
TEST(StoreProcess, KilledMidSaveNeverLeavesATargetThatDoesNotParse) {
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/Vendrel");
    SessionStore store(root);
    const QString target = store.sessionPath(kLoopId);
    // The fixed seed repeats the same waits from run to run; where in a save the kill lands still
    // depends on the machine's timing.
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> savesFirst(0, 3), extraMicros(0, 4000);
    int seen = 0;
    // All rounds share one folder. Once a save has completed, later rounds find that file even
    // when their own child dies before it saves anything.
    for (int round = 0; round < 300; ++round) {
        Child child = startChild({}, "saveloop", root, true);
        ASSERT_GT(child.pid, 0);
        // With 0 saves to wait for, the kill can come while the child is still starting or making
        // its first save, so the folders' creation is interrupted too.
        const int wait = savesFirst(random);
        for (int i = 0; i < wait; ++i)
            if (!awaitProgress(child)) {
                // Exit 2 is a failed save (a full disk, say), 3 a closed pipe.
                const int status = waitChild(child);
                FAIL() << "round " << round << ": no save from the child, which "
                       << (WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status))
                                             : "died of signal " + std::to_string(WTERMSIG(status)));
            }
        // A random moment inside the next save, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::microseconds(extraMicros(random)));
        ::kill(child.pid, SIGKILL);
        // The child has to be collected before the file is read, so that nothing can still be
        // writing to it.
        const int status = waitChild(child);
        // Any other end means the child stopped before the kill reached it, for instance because a
        // save failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;

        QFile file(target);
        // No target is a valid state: it means that no save has reached its rename yet.
        if (!file.exists())
            continue;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString why;
        const auto s = SavedSession::fromJsonBytes(file.readAll(), &why);
        ASSERT_TRUE(s) << "round " << round << ": " << why.toStdString();
        EXPECT_EQ(s->id, kLoopId);
        // Counts the rounds that really had a file to parse; the check after the loop keeps the
        // test from passing with almost none.
        ++seen;
    }
    EXPECT_GT(seen, 200);
    // Kills inside a save leave its temporary file; some must have, or the
    // rounds tested nothing. They are not sessions.
    const QStringList leftovers = QDir(store.sessionsFolder()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    // The names begin with a dot, so the listing above has to ask for hidden files to see them.
    EXPECT_GT(leftovers.size(), 0);
    std::cout << leftovers.size() << " kills landed inside a save\n";
    // The saves all used one id, so exactly one session may come back. The leftover temporary
    // files must appear neither as sessions nor as errors.
    const auto loaded = store.loadAll();
    EXPECT_EQ(loaded.sessions.size(), 1);
    EXPECT_TRUE(loaded.errors.isEmpty());
}

// Runs a single save under strace, reduces the log to the calls that touch the store's files, and
// compares their order with a fixed list.
TEST(StoreProcess, TraceShowsExclusivePrivateCreateAndFsyncBeforeRename) {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed (tools/install-deps installs it)";
    // strace can be installed and still be refused the right to trace, as in some containers, so a
    // trivial command is tried first.
    if (QProcess::execute(strace, {QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                   QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
    QTemporaryDir temp;
    const QString log = temp.path() + QStringLiteral("/trace");
    const QString root = temp.path() + QStringLiteral("/data");
    // -f follows threads and child processes and puts the process id at the start of each line,
    // which the pattern below relies on. The %desc group is needed besides %file because write and
    // fsync take a descriptor and no path.
    const Child child = startChild({QFile::encodeName(strace), "-f", "-qq", "-s", "512", "-o", QFile::encodeName(log),
                                    "-e", "trace=%file,%desc"},
                                   "once", root, false);
    ASSERT_GT(child.pid, 0);
    const int status = waitChild(child);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(file.readAll());
    // strace passes on the exit status of the program it traced, so a failed save in the child
    // shows here. The end of the trace is printed to help find the cause.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << trace.right(2000).toStdString();

    const QString folder = root + QStringLiteral("/deep/Vendrel/sessions");
    const QString target = folder + QLatin1Char('/') + uuidText(kLoopId) + QStringLiteral(".json");
    // Our own calls, in order, out of everything the process does.
    const QRegularExpression call(QStringLiteral(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+))"));
    // The pattern above captures the call's name, its arguments and its numeric result. Lines of
    // another form, such as signals, do not match and are skipped.
    QStringList calls;
    // Carried from the opening calls to the later ones: write and fsync show nothing but a number,
    // so the descriptor is what ties them to the temporary file or the folder.
    QString tempFd, folderFd, tempName;
    for (const QString &line : trace.split(QLatin1Char('\n'))) {
        const auto m = call.match(line);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1), args = m.captured(2), result = m.captured(3);
        // Which of the two calls appears depends on the C library and the architecture. The path
        // is the text between the first pair of quotes, shortened by the temporary folder, so it
        // reads "/data/deep". A mode other than 0700 leaves a "?" that makes the final comparison
        // fail visibly.
        if ((name == QLatin1String("mkdir") || name == QLatin1String("mkdirat")) && args.contains(root)) {
            calls.append(QStringLiteral("mkdir ") + args.section(QLatin1Char('"'), 1, 1).mid(temp.path().size()) +
                         (args.endsWith(QLatin1String("0700")) ? QStringLiteral(" 0700") : QStringLiteral(" ?")));
        } else if ((name == QLatin1String("chmod") || name == QLatin1String("fchmodat")) && args.contains(folder)) {
            calls.append(args.endsWith(QLatin1String("0700")) ? QStringLiteral("chmod 0700") : QStringLiteral("chmod ?"));
        } else if (name == QLatin1String("openat") && args.contains(folder + QStringLiteral("/."))) {
            // A path in the sessions folder that starts with a dot is taken as the temporary file.
            // Its name and descriptor are kept to recognise the later calls.
            tempName = args.section(QLatin1Char('"'), 1, 1);
            tempFd = result;
            // O_EXCL with O_CREAT makes the open fail if the name already exists, so an existing
            // file or link is not written through.
            const bool flags = args.contains(QLatin1String("O_CREAT")) && args.contains(QLatin1String("O_EXCL")) &&
                               args.contains(QLatin1String("O_CLOEXEC")) && args.contains(QLatin1String("O_WRONLY"));
            calls.append(QStringLiteral("open tmp") + (flags ? QStringLiteral(" excl") : QStringLiteral(" ?")) +
                         (args.endsWith(QLatin1String("0600")) ? QStringLiteral(" 0600") : QStringLiteral(" ?")));
        } else if (name == QLatin1String("openat") && args.contains(QLatin1Char('"') + folder + QLatin1Char('"')) &&
                   args.contains(QLatin1String("O_DIRECTORY"))) {
            // The quotes on both sides of the path demand the folder itself and not a file inside
            // it.
            folderFd = result;
            calls.append(QStringLiteral("open folder"));
        } else if (name == QLatin1String("write") && !tempFd.isEmpty() && args.startsWith(tempFd + QLatin1Char(','))) {
            // The comma after the number keeps descriptor 3 from matching 30. Each write is
            // listed, so the expected list also says that this small session goes out in one call.
            calls.append(QStringLiteral("write tmp"));
        } else if (name == QLatin1String("fsync") && args == tempFd && !tempFd.isEmpty()) {
            calls.append(QStringLiteral("fsync tmp"));
            // The system may hand out the same number again once the file is closed. A text that
            // matches no descriptor keeps later writes to that number from being counted as the
            // temporary file's.
            tempFd = QStringLiteral("closed");
        } else if (name == QLatin1String("fsync") && args == folderFd && !folderFd.isEmpty()) {
            calls.append(QStringLiteral("fsync folder"));
        } else if ((name == QLatin1String("rename") || name.startsWith(QLatin1String("renameat"))) &&
                   args.contains(target)) {
            // The rename must name both the temporary file seen earlier and the target; any other
            // source is marked with "?".
            calls.append(args.contains(tempName) && !tempName.isEmpty() ? QStringLiteral("rename tmp") : QStringLiteral("rename ?"));
        }
    }
    EXPECT_TRUE(tempName.endsWith(QStringLiteral(".tmp")));
    // The order is the point. The data is flushed before the rename, so after a crash the target's
    // name does not lead to content that never reached the disk. The folder is flushed after the
    // rename, because the new name is an entry in the folder and needs its own flush.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("mkdir /data 0700"), QStringLiteral("mkdir /data/deep 0700"),
                                  QStringLiteral("mkdir /data/deep/Vendrel 0700"),
                                  QStringLiteral("mkdir /data/deep/Vendrel/sessions 0700"), QStringLiteral("chmod 0700"),
                                  QStringLiteral("open tmp excl 0600"), QStringLiteral("write tmp"),
                                  QStringLiteral("fsync tmp"), QStringLiteral("rename tmp"),
                                  QStringLiteral("open folder"), QStringLiteral("fsync folder")}))
        << calls.join(QStringLiteral(", ")).toStdString();
}

// Root prepares three folders and then runs the checks of withoutRights() as another user. Root
// itself passes most permission checks, so the failures could not be provoked in this process.
TEST(StoreProcess, RunsWithoutRights) {
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (!isRoot() || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv to prepare files that another user cannot touch";
    QTemporaryDir temp;
    const QString root = temp.path();
    makeTraversable(root);

    // Owned by root with mode 0755: the other user can enter and list it but can create nothing in
    // it.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/ro")));
    makeTraversable(root + QStringLiteral("/ro"));

    // The outer folder stays open and the sessions folder gets 0700, so the failure arises at the
    // listing and not on the way there.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/locked/sessions")));
    makeTraversable(root + QStringLiteral("/locked"));
    ::chmod(QFile::encodeName(root + QStringLiteral("/locked/sessions")).constData(), 0700);

    // Used here for its paths; the files are written directly so that each gets the exact mode and
    // content its check needs.
    SessionStore mixed(root + QStringLiteral("/mixed"));
    // The ProxyPassword entry gives loadAll() something to strip, and so a reason to rewrite a
    // file it has no right to change.
    SavedSession readable(QUuid::createUuid(), QStringLiteral("r"), QString(),
                          {{QStringLiteral("ProxyPassword"), QStringLiteral("p")}}, Timestamp::now());
    const QString readablePath = mixed.sessionPath(readable.id);
    writeFile(readablePath, readable.toJsonBytes(), 0644);
    writeFile(mixed.sessionsFolder() + QStringLiteral("/secret.json"),
              SavedSession(QUuid::createUuid(), QStringLiteral("s"), QString(), {}).toJsonBytes(), 0600);
    writeFile(mixed.defaultsPath(), DefaultSettings().toJsonBytes(), 0600);
    // The folders were made under the current umask, which may be stricter, so their modes are set
    // explicitly.
    makeTraversable(mixed.root());
    makeTraversable(mixed.sessionsFolder());

    // Supplementary groups are dropped as well, since changing the user and group ids alone would
    // leave root's memberships in force. The test binary itself must be reachable for that user,
    // or the child cannot start.
    const Child child = startChild({QFile::encodeName(setpriv), "--reuid=nobody", "--regid=nogroup", "--clear-groups"},
                                   "nobody", root, false);
    ASSERT_GT(child.pid, 0);
    const int status = waitChild(child);
    // Covers all expectations in withoutRights(): a single failed one gives the child a non-zero
    // exit status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (see its output)";

    // Nothing of root's was changed by the failed calls.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/ro/sessions")));
    // Confirms that the refused remove() left the file in place.
    EXPECT_TRUE(QFileInfo::exists(readablePath));
    QFile kept(readablePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("ProxyPassword"));  // its rewrite failed, silently
}
