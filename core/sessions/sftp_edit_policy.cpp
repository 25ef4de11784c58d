/*
 * Decides from a fresh stat, the baseline and an optional content check whether an edited copy may
 * replace the remote file, giving upload only when all of them agree.
 */
#include "core/sessions/sftp_edit_policy.h"

namespace vendrel {

bool SftpEditPolicy::sameMetadata(const SftpAttrs &a, const SftpAttrs &b)
{
    // std::optional's == is exactly the agreement wanted: both absent, or
    // both present and equal.
    return a.mtime == b.mtime && a.size == b.size;
}

SftpEditDecision SftpEditPolicy::decide(bool localChanged, const std::optional<SftpAttrs> &remote,
                                        const SftpAttrs &baseline,
                                        std::optional<bool> contentMatches)
{
    // Tested first, so a vanished file is reported even when the local copy is unchanged.
    if (!remote)
        return SftpEditDecision::remoteMissing;
    if (!localChanged)
        return SftpEditDecision::skip;
    if (!sameMetadata(*remote, baseline))
        return SftpEditDecision::conflict;
    // Equal size and time do not prove equal content, so the caller must compare and ask again.
    if (!contentMatches)
        return SftpEditDecision::verifyContent;
    return *contentMatches ? SftpEditDecision::upload : SftpEditDecision::conflict;
}

} // namespace vendrel
