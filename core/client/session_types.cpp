/*
 * Turns the helper protocol's enums into raw bytes and back, and answers small questions about
 * SFTP entries and operations. Outward the conversion is a bare cast, as the enumerators are
 * defined from the protocol constants. Inward a number is checked against its range before the
 * cast, so a value outside it becomes nullopt, which the caller has to handle.
 */
#include "core/client/session_types.h"

#include <sys/stat.h>

#include "protocol/messages.h"

namespace vendrel {

namespace {

// SFTP permissions carry the POSIX file-type bits.
constexpr std::uint32_t kFileTypeMask = S_IFMT;
constexpr std::uint32_t kDirectoryType = S_IFDIR;
constexpr std::uint32_t kSymlinkType = S_IFLNK;

// Permissions decide alone when present; the first letter of longname is only the fallback. The
// whole masked type is compared because types share bits: a block device, 0060000, contains the
// directory bit 0040000.
bool hasType(const SftpEntry &e, std::uint32_t type, QLatin1Char letter) {
    if (e.attrs.permissions)
        return (*e.attrs.permissions & kFileTypeMask) == type;
    return e.longname.startsWith(letter);
}

} // namespace

bool SftpEntry::isDirectory() const { return hasType(*this, kDirectoryType, QLatin1Char('d')); }
bool SftpEntry::isSymlink() const { return hasType(*this, kSymlinkType, QLatin1Char('l')); }

bool sftpOpHasSecondPath(SftpOp op) { return vn_sftp_op_has_second_path(toRaw(op)); }

std::uint8_t toRaw(DialogTextItem::Kind kind) { return static_cast<std::uint8_t>(kind); }
std::uint8_t toRaw(DialogRequest::Kind kind) { return static_cast<std::uint8_t>(kind); }
std::uint8_t toRaw(HostKeyDecision decision) { return static_cast<std::uint8_t>(decision); }
std::uint8_t toRaw(LogFileChoice choice) { return static_cast<std::uint8_t>(choice); }
std::uint8_t toRaw(SftpOp op) { return static_cast<std::uint8_t>(op); }

std::optional<DialogTextItem::Kind> dialogTextKindFromRaw(unsigned raw) {
    if (raw >= VN_ITEM_KIND_COUNT)
        return std::nullopt;
    return static_cast<DialogTextItem::Kind>(raw);
}

std::optional<DialogRequest::Kind> dialogKindFromRaw(unsigned raw) {
    if (raw >= VN_DIALOG_KIND_COUNT)
        return std::nullopt;
    return static_cast<DialogRequest::Kind>(raw);
}

// Only an upper bound is tested, so accept must stay the highest enumerator.
std::optional<HostKeyDecision> hostKeyDecisionFromRaw(unsigned raw) {
    if (raw > toRaw(HostKeyDecision::accept))
        return std::nullopt;
    return static_cast<HostKeyDecision>(raw);
}

std::optional<LogFileChoice> logFileChoiceFromRaw(unsigned raw) {
    if (raw > toRaw(LogFileChoice::overwrite))
        return std::nullopt;
    return static_cast<LogFileChoice>(raw);
}

std::optional<SftpOp> sftpOpFromRaw(unsigned raw) {
    // This range has a lower bound too, so a number below the first operation is refused.
    if (raw < VN_SFTP_OP_FIRST || raw > VN_SFTP_OP_LAST)
        return std::nullopt;
    return static_cast<SftpOp>(raw);
}

const char *sftpOpName(SftpOp op) {
    switch (op) {
    case SftpOp::ls: return "ls";
    case SftpOp::stat: return "stat";
    case SftpOp::mkdir: return "mkdir";
    case SftpOp::rmdir: return "rmdir";
    case SftpOp::remove: return "remove";
    case SftpOp::rename: return "rename";
    case SftpOp::get: return "get";
    case SftpOp::put: return "put";
    case SftpOp::create: return "create";
    }
    // Reached only by a value that matches no enumerator; without a default label the compiler can
    // warn about an unnamed one.
    return "?";
}

} // namespace vendrel
