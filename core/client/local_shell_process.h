// A login shell of this machine on a new pseudo-terminal, driven through
// the same SessionBackend operations as a remote session.
//
// It lives on the owner's (GUI) thread, where every call must be made,
// and nothing blocks that thread:
// the master is non-blocking; a read notifier turns every read (at most
// 64 KiB) into one output event; input, window-size changes and the final
// close of the master go through one ordered queue that a write notifier
// drains, so a full pty backs up the queue, never the caller. The shell's
// exit is learnt through a pidfd and reaped with waitpid; signals go
// through the pidfd, so a recycled pid is never hit. When the shell has
// been reaped, what it left in the pty is read and delivered first, then
// one exit event, then finished().
#pragma once

#include <memory>
#include <optional>

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include "core/client/session_backend.h"

class QSocketNotifier;

namespace vendrel {

class LocalShellProcess final : public SessionBackend {
    Q_OBJECT

public:
    // The pseudo-terminal could not be made or the fork failed; no
    // process exists.
    struct SpawnError {
        enum class Kind { forkptyFailed };
        Kind kind = Kind::forkptyFailed;
        int errnoValue = 0;
        // "Could not start the shell (" + the system's message + ")".
        QString description() const;
        friend bool operator==(const SpawnError &, const SpawnError &) = default;
    };

    struct StartResult {
        std::unique_ptr<LocalShellProcess> process; // null on failure
        std::optional<SpawnError> error;
    };

    // Runs `shellPath` as a login shell (its only argument is "-" and the
    // path's last component) with exactly `environment` (a name that is
    // empty or holds "=" cannot be set and is left out), in `startFolder`
    // (empty, or a folder that cannot be entered: the inherited one), on a
    // pty of `columns` x `rows`, each clamped to 0..65535. A shell that
    // cannot be executed still starts: it ends with code 127.
    static StartResult start(const QString &shellPath, const QString &startFolder,
                             qint64 columns, qint64 rows,
                             const QMap<QString, QString> &environment);

    // A shell still running is killed and left to the process-wide reaper.
    ~LocalShellProcess() override;

    // SessionBackend
    void send(QByteArrayView data) override;
    void resize(qint64 columns, qint64 rows) override;
    // SIGHUP to a shell not yet reaped; its last output and exit follow.
    void close() override;
    // SIGKILL to a shell not yet reaped; the queue is written as far as the
    // pty takes it at once, the rest dropped, and the master closed.
    void terminate() override;

    // A consumer that cannot keep up pauses reading; the shell then blocks
    // on a full pty. The exit event waits until reading resumes, so that it
    // still comes after all output.
    void setReadingPaused(bool paused);
    bool isReadingPaused() const { return paused_; }

    pid_t pid() const { return pid_; }
    // The master is still open (it closes on end of output, terminate and
    // after the exit event).
    bool isMasterOpen() const { return master_ >= 0; }
    // The shell has not yet been reaped.
    bool isRunning() const { return !reaped_; }
    bool isFinished() const { return finished_; }
    // Input bytes queued and not yet taken by the pty.
    qsizetype pendingWriteBytes() const { return pendingBytes_; }

private:
    struct Op {
        enum class Kind { data, resize } kind;
        QByteArray bytes;  // data
        qsizetype offset;  // bytes of `bytes` already written
        quint16 columns, rows;
    };

    LocalShellProcess(pid_t pid, int master, int pidfd);

    void enqueue(Op &&op);
    // Writes queued operations until the pty is full or the queue empty;
    // false when the master is gone.
    bool drainQueue();
    void dropQueue();
    void onReadable();
    // One read into an output event: >0 bytes read, 0 would block, <0 end.
    int readOnce();
    void onChildExited();
    void deliverExit();
    void endOfOutput();
    void closeMaster();
    void signalShell(int signal);

    pid_t pid_;
    int master_;
    int pidfd_;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    QSocketNotifier *exitNotifier_ = nullptr;
    QList<Op> queue_;
    qsizetype pendingBytes_ = 0;
    std::unique_ptr<char[]> readBuffer_;
    int waitStatus_ = 0;
    bool waitFailed_ = false;
    bool paused_ = false;
    bool reaped_ = false;
    bool finished_ = false;
};

// Forks on a new pseudo-terminal of `columns` x `rows`; the child enters
// `startFolder` (when not null; a failure is ignored) and executes `path`
// with `argv` and `envp`, nothing else but resetting every signal to its
// default, clearing the signal mask and closing every descriptor above 2.
// Only async-signal-safe calls run in the child. Returns the master
// (close-on-exec, blocking) and stores the pid, or -1 with errno set.
int ptySpawn(const char *path, char *const argv[], char *const envp[], const char *startFolder,
             quint16 columns, quint16 rows, pid_t *childPid);

} // namespace vendrel
