// Whether a remote file edited in a local application may be uploaded over
// the remote one. A pure decision: the SFTP browser gathers the inputs (a
// fresh stat of the remote file, the attributes it had when downloaded, and
// whether the local copy really changed) and acts on the answer.
#pragma once

#include <optional>

#include <QDateTime>
#include <QtGlobal>

namespace vendrel {

// The remote attributes the decision compares. Stands in for the SFTP
// attribute record of the helper client until both live in one place;
// permissions never take part.
struct SftpEditAttrs {
    std::optional<quint64> size;
    std::optional<QDateTime> mtime;
};

enum class SftpEditDecision {
    upload,        // upload the local copy over the remote file
    skip,          // the local copy did not change
    conflict,      // the remote file changed since the baseline: ask the user
    remoteMissing, // the remote file no longer exists
    verifyContent, // attributes agree: compare the remote content first
};

namespace SftpEditPolicy {

// localChanged: the local copy differs from what was downloaded; remote:
// the remote attributes now, absent when the file was not found; baseline:
// the attributes at the last synchronisation; contentMatches: absent on the
// first call, then whether the remote content still equals the baseline's.
SftpEditDecision decide(bool localChanged, const std::optional<SftpEditAttrs> &remote,
                        const SftpEditAttrs &baseline, std::optional<bool> contentMatches);

// Whether two attribute sets agree on modification time and size (both
// absent agrees; one absent never does).
bool sameMetadata(const SftpEditAttrs &a, const SftpEditAttrs &b);

} // namespace SftpEditPolicy

} // namespace vendrel
