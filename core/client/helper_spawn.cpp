#include "core/client/helper_spawn.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QSet>

extern char **environ;

namespace vendrel {

namespace {

QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

void closeFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

constexpr int kOutputPipeSize = 1 << 20;

} // namespace

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

QList<QByteArray> helperEnvironment(const QMap<QString, QString> &extra,
                                    const QByteArray &stateVariable, const QString &stateValue) {
    QSet<QByteArray> replaced;
    QList<QByteArray> extraEntries;
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        const QByteArray name = it.key().toLocal8Bit();
        // A name with "=" or nothing at all cannot be set.
        if (name.isEmpty() || name.contains('=') || name == stateVariable)
            continue;
        replaced.insert(name);
        extraEntries.append(name + '=' + it.value().toLocal8Bit());
    }
    replaced.insert(stateVariable);

    QList<QByteArray> out;
    for (char **e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        const qsizetype eq = entry.indexOf('=');
        const QByteArray name = eq < 0 ? entry : entry.left(eq);
        if (!replaced.contains(name))
            out.append(entry);
    }
    out.append(extraEntries);
    out.append(stateVariable + '=' + QFile::encodeName(stateValue));
    return out;
}

SpawnedChild spawnHelper(const QString &program, const QList<QByteArray> &environment,
                         QString *error) {
    SpawnedChild child;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Close-on-exec everywhere: the child's ends reach it only through
    // dup2 below, which clears the flag on the copy. The child's ends stay
    // blocking; the key helper reads with blocking calls.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        const int err = errno;
        for (int *fd : {&in[0], &in[1], &out[0], &out[1]})
            closeFd(*fd);
        *error = errorText(err);
        return {};
    }

    const QByteArray path = QFile::encodeName(program);
    std::vector<char *> envp;
    envp.reserve(static_cast<std::size_t>(environment.size()) + 1);
    for (const QByteArray &e : environment)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(path.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Descriptors the application opened without close-on-exec (its own
    // or a library's) must not reach the helper either.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with default signal handling and an empty mask,
    // whatever this process ignores (SIGPIPE) or blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    closeFd(in[0]);
    closeFd(out[1]);
    if (rc != 0) {
        closeFd(in[1]);
        closeFd(out[0]);
        *error = errorText(rc);
        return {};
    }
    setNonBlocking(in[1]);
    setNonBlocking(out[0]);
    // A larger pipe for the helper's output means fewer, larger reads and
    // fewer wake-ups of both sides under bulk output; the default where
    // the system refuses.
    ::fcntl(out[0], F_SETPIPE_SZ, kOutputPipeSize);
    child.pid = pid;
    child.stdinFd = in[1];
    child.stdoutFd = out[0];
    child.pidfd = openPidfd(pid);
    return child;
}

void signalChild(pid_t pid, int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0)
        return;
    if (pidfd >= 0 && errno == ESRCH)
        return; // already exited
#else
    (void)pidfd;
#endif
    if (pid > 0)
        ::kill(pid, signal);
}

} // namespace vendrel
