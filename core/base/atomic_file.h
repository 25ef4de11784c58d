// Writing a whole file so that readers see either the old content or the
// new one, never a part, also when the process dies or the machine stops
// midway.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace vendrel {

// A failed file-system call: the system error number and the file or folder
// it concerned.
struct PosixError {
    int code = 0;  // errno; EIO when the system gave none
    QString path;

    // The system's text for `code` ("Permission denied").
    QString reason() const;
    // "<path>: <reason>", for showing.
    QString message() const;
    friend bool operator==(const PosixError &, const PosixError &) = default;
};

// Writes `data` to `target` (an absolute path):
//   1. creates the missing folders above it, each with mode 0700;
//   2. sets the target's folder to mode 0700;
//   3. writes the data with one write() into ".<UUID>.tmp" beside the target,
//      created with O_CREAT|O_EXCL|O_CLOEXEC and mode 0600, and fsyncs it;
//   4. renames it onto the target in one step and fsyncs the folder, so the
//      new name survives a crash too.
// On failure the old target is unchanged and no temporary file stays;
// folders made in step 1 stay.
std::optional<PosixError> writeFileAtomically(const QByteArray &data, const QString &target);

// Step 1 alone: `path` and every missing parent, each created with mode 0700.
// Existing folders keep their mode.
std::optional<PosixError> makeFoldersPrivate(const QString &path);

} // namespace vendrel
