// Whether a remote file edited in a local application may be uploaded over
// the remote one. A pure decision: the SFTP browser gathers the inputs (a
// fresh stat of the remote file, the attributes it had when downloaded, and
// whether the local copy really changed) and acts on the answer.
#pragma once

#include <optional>

#include "core/client/session_types.h"

namespace vendrel {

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
SftpEditDecision decide(bool localChanged, const std::optional<SftpAttrs> &remote,
                        const SftpAttrs &baseline, std::optional<bool> contentMatches);

// Whether two attribute sets agree on modification time and size (both
// absent agrees; one absent never does). Permissions take no part.
bool sameMetadata(const SftpAttrs &a, const SftpAttrs &b);

} // namespace SftpEditPolicy

} // namespace vendrel
