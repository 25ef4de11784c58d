// Values carried inside the session messages between vendrel and
// vendrel-session: dialog and text-item kinds, the structure markers of the
// specials menu, SFTP operation codes and attribute flags, and the answer
// values of the prompt, host-key, dialog and log-file replies.
//
// Plain constants so that the helpers (C-style code over byte buffers) and
// the Qt application read and write the same numbers.
#pragma once

#include <cstdint>

// Dialog frame (133): the byte after the id.
enum VnDialogKind : unsigned char {
    VN_DIALOG_WEAK_CRYPTO = 0,          // an algorithm below the warning line
    VN_DIALOG_WEAK_CACHED_HOSTKEY = 1,  // the cached host key's type is below it
    VN_DIALOG_LOGFILE_EXISTS = 2,       // answered with a VN_LOGFILE_* choice
};
inline constexpr unsigned VN_DIALOG_KIND_COUNT = 3;

// Text lists (host-key and dialog frames): the type byte of each item.
enum VnItemKind : unsigned char {
    VN_ITEM_PARAGRAPH = 0,
    VN_ITEM_DISPLAY = 1,
    VN_ITEM_SCARY_HEADING = 2,
    VN_ITEM_TITLE = 3,
    VN_ITEM_PROMPT = 4,
    VN_ITEM_BATCH_ABORT = 5,
    VN_ITEM_MORE_INFO_KEY = 6,
    VN_ITEM_MORE_INFO_VALUE_SHORT = 7,
    VN_ITEM_MORE_INFO_VALUE_BLOB = 8,
};
inline constexpr unsigned VN_ITEM_KIND_COUNT = 9;

// Specials frame (138): each entry's code is a special-command code that the
// application sends back unchanged in a special frame (7), or one of three
// structure markers. Read as signed 32-bit values the markers are -4, -3, -2.
inline constexpr std::uint32_t VN_SPECIAL_SEPARATOR = 0xFFFFFFFCu;   // -4
inline constexpr std::uint32_t VN_SPECIAL_SUBMENU = 0xFFFFFFFDu;     // -3: label = submenu title
inline constexpr std::uint32_t VN_SPECIAL_END_SUBMENU = 0xFFFFFFFEu; // -2
// Special frame (7): the highest code the helper accepts.
inline constexpr std::uint32_t VN_SPECIAL_MAX_CODE = 32;

// SFTP operation frame (11): the operation byte. Rename, download and
// upload carry a second path; the first path is always the source.
enum VnSftpOp : unsigned char {
    VN_SFTP_OP_LIST = 1,     // remote folder -> sftpEntries
    VN_SFTP_OP_STAT = 2,     // remote path -> sftpAttrs
    VN_SFTP_OP_MKDIR = 3,    // remote folder -> sftpResult
    VN_SFTP_OP_RMDIR = 4,    // remote folder -> sftpResult
    VN_SFTP_OP_REMOVE = 5,   // remote file -> sftpResult
    VN_SFTP_OP_RENAME = 6,   // old path, new path -> sftpResult
    VN_SFTP_OP_DOWNLOAD = 7, // remote source, local destination -> sftpProgress, sftpDone
    VN_SFTP_OP_UPLOAD = 8,   // local source, remote destination -> sftpProgress, sftpDone
    VN_SFTP_OP_CREATE = 9,   // remote file, created empty -> sftpResult
};
inline constexpr unsigned VN_SFTP_OP_FIRST = VN_SFTP_OP_LIST;
inline constexpr unsigned VN_SFTP_OP_LAST = VN_SFTP_OP_CREATE;

constexpr bool vn_sftp_op_has_second_path(unsigned op) {
    return op == VN_SFTP_OP_RENAME || op == VN_SFTP_OP_DOWNLOAD || op == VN_SFTP_OP_UPLOAD;
}

// Attributes in sftpEntries and sftpAttrs: u32 flags, u64 size, u32
// permissions, u64 modification time; a field is meaningful only with its
// flag set (the values of the SFTP protocol's attribute flags).
inline constexpr std::uint32_t VN_SFTP_ATTR_SIZE = 0x00000001u;
inline constexpr std::uint32_t VN_SFTP_ATTR_PERMISSIONS = 0x00000004u;
inline constexpr std::uint32_t VN_SFTP_ATTR_MODTIME = 0x00000008u;

// Prompt reply (4): the bool after the id.
inline constexpr unsigned char VN_PROMPT_CANCELLED = 0;
inline constexpr unsigned char VN_PROMPT_ANSWERED = 1;

// Host-key reply (5): the decision byte.
enum VnHostKeyDecision : unsigned char {
    VN_HOSTKEY_ABORT = 0,        // do not connect
    VN_HOSTKEY_CONNECT_ONCE = 1, // trust the key for this connection only
    VN_HOSTKEY_ACCEPT = 2,       // trust it and store it in the helper's cache
};

// Dialog reply (6) to VN_DIALOG_WEAK_CRYPTO and VN_DIALOG_WEAK_CACHED_HOSTKEY:
// the bool after the id.
inline constexpr unsigned char VN_DIALOG_REFUSED = 0;
inline constexpr unsigned char VN_DIALOG_ACCEPTED = 1;

// Dialog reply (6) to VN_DIALOG_LOGFILE_EXISTS: the choice byte.
enum VnLogFileChoice : unsigned char {
    VN_LOGFILE_CANCEL = 0,
    VN_LOGFILE_APPEND = 1,
    VN_LOGFILE_OVERWRITE = 2,
};

// Output frame (129): the byte before the data.
inline constexpr unsigned char VN_OUTPUT_STDOUT = 0;
inline constexpr unsigned char VN_OUTPUT_STDERR = 1;

// Exit frame (137): the code (signed 32-bit). Otherwise the backend's own
// status, for SSH the remote command's exit status.
inline constexpr std::int32_t VN_EXIT_FAILED = -1;           // failed, never started, or cut off
inline constexpr std::int32_t VN_EXIT_NO_STATUS = 2147483647; // ended without an exit status
