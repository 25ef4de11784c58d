// The swap of a verified update into place, run at exit after the
// application's own teardown, in this process: two renames in one folder
// (atomic, no copying, no shell), a rollback when the second fails, and an
// exec of the new program.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vendrel {

// A prepared update waiting for the quit: `staged` (the verified tree, a
// folder inside `staging`), `target` (the running install's root, the
// place to replace) and `staging` (the private folder beside the target).
struct PendingUpdateSwap {
    QString staged;
    QString target;
    QString staging;

    // The one prepared swap of this process; the installer sets it, a
    // refused quit discards it, the quit handling reads it.
    static std::optional<PendingUpdateSwap> current;
};

// What the swap does to the system, replaceable so that a test can fail a
// step or record the exec instead of replacing the process.
struct SwapOperations {
    std::function<bool(const QString &from, const QString &to)> rename;
    std::function<void(const QString &program)> exec; // returns only on failure
    std::function<void(const QString &line)> printError;
    qint64 pid = 0;

    // rename(2), execv(2) with no arguments but the program, standard error,
    // getpid().
    static SwapOperations system();
};

enum class SwapOutcome {
    Replaced,      // the new tree stands at the target
    NotReplaced,   // the first rename failed: the old tree was never moved
    RolledBack,    // the second rename failed and the old tree is back
    RollbackFailed // the old tree is kept at the backup; the message was printed
};

// `<target>` → `<target>.old-<pid>`, staged → `<target>`; on failure the
// backup is renamed back, and if that fails "Vendrel update failed;
// previous app kept at <backup>" goes to standard error. Then the backup
// (after a replacement) and the staging folder are removed, and
// `<target>/bin/vendrel` is executed when it exists (the new program, or
// the old one after a failed swap).
SwapOutcome runUpdateSwap(const PendingUpdateSwap &swap, const SwapOperations &ops);

// For the quit handling's exit hook: runs PendingUpdateSwap::current, if
// any, with the system's operations. Returns only when there was none or
// the exec failed.
void runPendingUpdateSwapAtExit();

// Removes the staging folder of a swap that will not run and clears
// PendingUpdateSwap::current.
void discardPendingUpdateSwap();

} // namespace vendrel
