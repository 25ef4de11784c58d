// Starting a helper program as a child process: posix_spawn with pipes on
// its standard input and output, standard error on /dev/null, no other
// descriptor inherited, an explicit environment, and a pidfd to learn of
// its exit.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace vendrel {

struct SpawnedChild {
    pid_t pid = -1;
    int stdinFd = -1;  // our writing end, non-blocking, close-on-exec
    int stdoutFd = -1; // our reading end, non-blocking, close-on-exec
    int pidfd = -1;    // -1 where the kernel has no pidfds
};

// The environment a helper gets: this process's own, then `extra` (which
// replaces inherited variables of the same name), then `stateVariable`
// set to `stateValue` (which replaces both). As NAME=value entries.
QList<QByteArray> helperEnvironment(const QMap<QString, QString> &extra,
                                    const QByteArray &stateVariable, const QString &stateValue);

// Starts `program` with no arguments. On failure returns the system's
// error text in `error` and leaves nothing running or open.
SpawnedChild spawnHelper(const QString &program, const QList<QByteArray> &environment,
                         QString *error);

// A close-on-exec pidfd for the child `pid` (not yet reaped), or -1 where
// the kernel has none.
int openPidfd(pid_t pid);

// Signals the child through its pidfd when there is one (immune to pid
// reuse), else by pid.
void signalChild(pid_t pid, int pidfd, int signal);

} // namespace vendrel
