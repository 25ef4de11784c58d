#include "core/client/local_shell_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "core/base/secret.h"
#include "core/client/child_reaper.h"
#include "core/client/helper_spawn.h"

namespace vendrel {

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;
// One read per activation: a pty hands out at most its line discipline's
// 4 KiB per read, and a read that finds it empty waits in the kernel for
// the pty's buffer work, so reading on until EAGAIN costs more than it
// saves (and lengthens the loop's gaps).
constexpr int kReadsPerActivation = 1;
// After the shell has been reaped, what is left in the pty is read up to
// this many chunks; more can only come from a background job that still
// holds the terminal, and it would otherwise keep the exit back forever.
constexpr int kDrainReads = 256;
// Without pidfds, the shell's exit is polled this often.
constexpr std::chrono::milliseconds kExitPoll{50};

quint16 clampDimension(qint64 v) { return static_cast<quint16>(std::clamp<qint64>(v, 0, 65535)); }

void retire(QSocketNotifier *&notifier) {
    if (notifier) {
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
        notifier = nullptr;
    }
}

} // namespace

// -- the fork ----------------------------------------------------------------

int ptySpawn(const char *path, char *const argv[], char *const envp[], const char *startFolder,
             quint16 columns, quint16 rows, pid_t *childPid) {
    // Everything the child uses is made here, before the fork.
    struct winsize size = {};
    size.ws_row = rows;
    size.ws_col = columns;
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigset_t all, none, saved;
    sigfillset(&all);
    sigemptyset(&none);
    struct rlimit files = {};
    const int maxFd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? int(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                          : 1 << 16;

    // No signal may run one of this process's handlers in the child before
    // its dispositions are reset; it stays pending until the mask clears.
    ::pthread_sigmask(SIG_BLOCK, &all, &saved);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        // The child: async-signal-safe calls only. An ignored disposition
        // (this process ignores SIGPIPE) would survive execve.
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                ::sigaction(s, &byDefault, nullptr);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Nothing of this process (other sessions' ptys, helper pipes) may
        // reach the shell.
        if (::close_range(STDERR_FILENO + 1, ~0U, 0) != 0)
            for (int fd = STDERR_FILENO + 1; fd < maxFd; ++fd)
                ::close(fd);
        if (startFolder)
            (void)!::chdir(startFolder);
        ::execve(path, argv, envp);
        ::_exit(127);
    }
    const int err = errno;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) {
        errno = err;
        return -1;
    }
    // At once: children spawned later must not inherit it.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    *childPid = pid;
    return master;
}

// -- start and end -----------------------------------------------------------

QString LocalShellProcess::SpawnError::description() const {
    return QCoreApplication::translate("LocalShellProcess", "Could not start the shell (%1)")
        .arg(QString::fromLocal8Bit(std::strerror(errnoValue)));
}

LocalShellProcess::StartResult LocalShellProcess::start(const QString &shellPath,
                                                        const QString &startFolder,
                                                        qint64 columns, qint64 rows,
                                                        const QMap<QString, QString> &environment) {
    const QByteArray path = QFile::encodeName(shellPath);
    const QByteArray loginName = '-' + QFile::encodeName(QFileInfo(shellPath).fileName());
    const QByteArray folder = QFile::encodeName(startFolder);

    std::vector<QByteArray> entries;
    entries.reserve(std::size_t(environment.size()));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        const QByteArray name = it.key().toLocal8Bit();
        // Such a name cannot be set; the shell would see a different one.
        if (name.isEmpty() || name.contains('=') || name.contains('\0'))
            continue;
        entries.push_back(name + '=' + it.value().toLocal8Bit());
    }
    std::vector<char *> envp;
    envp.reserve(entries.size() + 1);
    for (QByteArray &e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(loginName.constData()), nullptr};

    pid_t pid = 0;
    const int master =
        ptySpawn(path.constData(), argv, envp.data(), folder.isEmpty() ? nullptr : folder.constData(),
                 clampDimension(columns), clampDimension(rows), &pid);
    StartResult result;
    if (master < 0) {
        result.error = SpawnError{SpawnError::Kind::forkptyFailed, errno};
        return result;
    }
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    result.process.reset(new LocalShellProcess(pid, master, openPidfd(pid)));
    return result;
}

LocalShellProcess::LocalShellProcess(pid_t pid, int master, int pidfd)
    : pid_(pid), master_(master), pidfd_(pidfd), readBuffer_(new char[kReadChunk]) {
    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &LocalShellProcess::onReadable);
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] {
        if (drainQueue() && queue_.isEmpty() && writeNotifier_)
            writeNotifier_->setEnabled(false);
    });
    if (pidfd_ >= 0) {
        exitNotifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(exitNotifier_, &QSocketNotifier::activated, this, &LocalShellProcess::onChildExited);
    } else {
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            onChildExited();
            if (reaped_)
                poll->deleteLater();
        });
        poll->start(kExitPoll);
    }
}

LocalShellProcess::~LocalShellProcess() {
    retire(exitNotifier_);
    closeMaster();
    if (!reaped_) {
        signalShell(SIGKILL);
        adoptChild(pid_, pidfd_, std::chrono::milliseconds(0));
    } else if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

void LocalShellProcess::signalShell(int signal) {
    // Once reaped, the pid may belong to anyone.
    if (!reaped_ && pid_ > 0)
        signalChild(pid_, pidfd_, signal);
}

void LocalShellProcess::close() { signalShell(SIGHUP); }

void LocalShellProcess::terminate() {
    signalShell(SIGKILL);
    // What the pty takes now is written in order; the rest is dropped.
    drainQueue();
    closeMaster();
}

void LocalShellProcess::closeMaster() {
    retire(readNotifier_);
    retire(writeNotifier_);
    dropQueue();
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

// -- the write queue -----------------------------------------------------------

void LocalShellProcess::send(QByteArrayView data) {
    if (data.isEmpty())
        return;
    enqueue(Op{Op::Kind::data, data.toByteArray(), 0, 0, 0});
}

void LocalShellProcess::resize(qint64 columns, qint64 rows) {
    enqueue(Op{Op::Kind::resize, {}, 0, clampDimension(columns), clampDimension(rows)});
}

void LocalShellProcess::enqueue(Op &&op) {
    if (master_ < 0) {
        wipe(op.bytes); // the pty is gone: dropped without a word
        return;
    }
    pendingBytes_ += op.bytes.size();
    queue_.append(std::move(op));
    if (queue_.size() == 1 && drainQueue() && queue_.isEmpty())
        return;
    if (writeNotifier_ && !queue_.isEmpty())
        writeNotifier_->setEnabled(true);
}

bool LocalShellProcess::drainQueue() {
    if (master_ < 0)
        return false;
    while (!queue_.isEmpty()) {
        Op &op = queue_.front();
        if (op.kind == Op::Kind::resize) {
            struct winsize size = {};
            size.ws_row = op.rows;
            size.ws_col = op.columns;
            ::ioctl(master_, TIOCSWINSZ, &size); // an error changes nothing
            queue_.removeFirst();
            continue;
        }
        while (op.offset < op.bytes.size()) {
            const ssize_t n = ::write(master_, op.bytes.constData() + op.offset,
                                      std::size_t(op.bytes.size() - op.offset));
            if (n > 0) {
                op.offset += n;
                pendingBytes_ -= n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true; // the pty is full; the write notifier resumes
            break; // the terminal is gone: the rest of this input is lost
        }
        pendingBytes_ -= op.bytes.size() - op.offset;
        wipe(op.bytes);
        queue_.removeFirst();
    }
    return true;
}

void LocalShellProcess::dropQueue() {
    for (Op &op : queue_)
        wipe(op.bytes);
    queue_.clear();
    pendingBytes_ = 0;
}

// -- reading -------------------------------------------------------------------

void LocalShellProcess::setReadingPaused(bool paused) {
    paused_ = paused;
    if (readNotifier_)
        readNotifier_->setEnabled(!paused);
    if (!paused && reaped_ && !finished_)
        deliverExit();
}

int LocalShellProcess::readOnce() {
    ssize_t n;
    do
        n = ::read(master_, readBuffer_.get(), std::size_t(kReadChunk));
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (n <= 0)
        return -1; // end of file, or EIO once no one holds the terminal
    QByteArray bytes(readBuffer_.get(), n);
    secureWipe(readBuffer_.get(), std::size_t(n));
    emit sessionEvent(OutputEvent{std::move(bytes), false});
    return 1;
}

void LocalShellProcess::onReadable() {
    QPointer<LocalShellProcess> alive(this);
    for (int i = 0; i < kReadsPerActivation && !paused_ && master_ >= 0; ++i) {
        const int r = readOnce();
        if (!alive)
            return;
        if (r < 0)
            endOfOutput();
        if (r <= 0)
            return;
    }
}

void LocalShellProcess::endOfOutput() {
    // The pty is of no further use; the exit still comes from the pidfd.
    closeMaster();
}

// -- the shell's exit ----------------------------------------------------------

void LocalShellProcess::onChildExited() {
    if (reaped_)
        return;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid_, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return; // not yet
    reaped_ = true;
    waitStatus_ = status;
    waitFailed_ = r < 0;
    retire(exitNotifier_);
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
    if (!paused_)
        deliverExit();
}

void LocalShellProcess::deliverExit() {
    QPointer<LocalShellProcess> alive(this);
    // The shell's last output first: it may still sit in the pty.
    for (int i = 0; i < kDrainReads && master_ >= 0 && !paused_; ++i) {
        const int r = readOnce();
        if (!alive)
            return;
        if (r <= 0)
            break;
    }
    if (paused_ || finished_)
        return; // resumed reading delivers the exit
    finished_ = true;
    closeMaster();
    if (!waitFailed_) {
        ExitEvent exit;
        if (WIFSIGNALED(waitStatus_)) {
            const int signal = WTERMSIG(waitStatus_);
            exit.code = 128 + signal;
            exit.error =
                QCoreApplication::translate("LocalShellProcess", "Terminated by signal %1")
                    .arg(signal);
        } else {
            exit.code = WEXITSTATUS(waitStatus_);
        }
        emit sessionEvent(exit);
        if (!alive)
            return;
    }
    emit finished();
}

} // namespace vendrel
