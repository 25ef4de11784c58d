/*
 * Moves a prepared tree to the install's place by renames and then replaces the process with the
 * program found there. The waiting swap is one process-wide optional, which both the exit hook and
 * the discard empty before they act. Renames and the exec go through the operations passed in,
 * while folder removal and the executable check act on the file system directly.
 */
#include "app/shell/update/update_swap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace vendrel {

std::optional<PendingUpdateSwap> PendingUpdateSwap::current;

SwapOperations SwapOperations::system() {
    SwapOperations ops;
    ops.rename = [](const QString &from, const QString &to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    ops.exec = [](const QString &program) {
        const QByteArray path = QFile::encodeName(program);
        char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
        ::execv(path.constData(), argv);
    };
    ops.printError = [](const QString &line) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    };
    ops.pid = ::getpid();
    return ops;
}

SwapOutcome runUpdateSwap(const PendingUpdateSwap &swap, const SwapOperations &ops) {
    // For target /opt/vendrel and pid 4711 the backup is /opt/vendrel.old-4711, a sibling of the
    // target.
    const QString backup = swap.target + QStringLiteral(".old-") + QString::number(ops.pid);
    SwapOutcome outcome = SwapOutcome::Replaced;
    if (!ops.rename(swap.target, backup)) {
        outcome = SwapOutcome::NotReplaced;
    } else if (!ops.rename(swap.staged, swap.target)) {
        if (ops.rename(backup, swap.target)) {
            outcome = SwapOutcome::RolledBack;
        } else {
            ops.printError(QStringLiteral("Vendrel update failed; previous app kept at ") + backup);
            // Nothing stands at the target now, so this leaves before the clean-up and the exec;
            // the staging folder stays too.
            return SwapOutcome::RollbackFailed;
        }
    }
    // Only paths this swap named itself are removed.
    if (outcome == SwapOutcome::Replaced)
        QDir(backup).removeRecursively();
    QDir(swap.staging).removeRecursively();
    const QString program = swap.target + QStringLiteral("/bin/vendrel");
    if (QFileInfo(program).isExecutable())
        ops.exec(program);
    return outcome;
}

void runPendingUpdateSwapAtExit() {
    if (!PendingUpdateSwap::current)
        return;
    const PendingUpdateSwap swap = *PendingUpdateSwap::current;
    PendingUpdateSwap::current.reset();
    runUpdateSwap(swap, SwapOperations::system());
}

void discardPendingUpdateSwap() {
    if (!PendingUpdateSwap::current)
        return;
    // Copied because the reset destroys it; QDir takes an empty path as the current directory,
    // hence the check before the removal.
    const QString staging = PendingUpdateSwap::current->staging;
    PendingUpdateSwap::current.reset();
    if (!staging.isEmpty())
        QDir(staging).removeRecursively();
}

} // namespace vendrel
