// Frame layout shared by vendrel, vendrel-session and vendrel-keygen: one
// type byte, a 32-bit big-endian payload length, then the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Frame types. 1 to 12 go to vendrel-session, 13 to vendrel-keygen; 128 to
// 144 come from vendrel-session, 128, 145 and 146 from vendrel-keygen.
enum VnFrameType : unsigned char {
    VN_FRAME_OPEN = 1,
    VN_FRAME_INPUT = 2,
    VN_FRAME_RESIZE = 3,
    VN_FRAME_PROMPT_REPLY = 4,
    VN_FRAME_HOSTKEY_REPLY = 5,
    VN_FRAME_DIALOG_REPLY = 6,
    VN_FRAME_SPECIAL = 7,
    VN_FRAME_CLOSE = 8,
    VN_FRAME_CHANGE_SETTINGS = 9,
    VN_FRAME_OPEN_SFTP = 10,
    VN_FRAME_SFTP_OP = 11,
    VN_FRAME_SFTP_CANCEL = 12,
    VN_FRAME_KEYJOB = 13,

    VN_FRAME_HELLO = 128,
    VN_FRAME_OUTPUT = 129,
    VN_FRAME_EVENTLOG = 130,
    VN_FRAME_PROMPT = 131,
    VN_FRAME_HOSTKEY = 132,
    VN_FRAME_DIALOG = 133,
    VN_FRAME_FATAL = 134,
    VN_FRAME_NONFATAL = 135,
    VN_FRAME_ECHOEDIT = 136,
    VN_FRAME_EXIT = 137,
    VN_FRAME_SPECIALS = 138,
    VN_FRAME_SFTP_READY = 139,
    VN_FRAME_SFTP_ENTRIES = 140,
    VN_FRAME_SFTP_ATTRS = 141,
    VN_FRAME_SFTP_RESULT = 142,
    VN_FRAME_SFTP_PROGRESS = 143,
    VN_FRAME_SFTP_DONE = 144,
    VN_FRAME_KEYJOB_RESULT = 145,
    VN_FRAME_KEYJOB_PROGRESS = 146,
};

// One type byte and a big-endian 32-bit payload length.
inline constexpr std::size_t VN_FRAME_HEADER_LEN = 5;
// Protocol version in both helpers' hello frames.
inline constexpr unsigned long VN_PROTOCOL_VERSION = 1;
// The application takes a larger payload as malformed data.
inline constexpr std::uint32_t VN_MAX_FRAME_PAYLOAD = 64u << 20;

// The frame's name for logs and test output; nullptr for an unknown type.
constexpr const char *vn_frame_name(unsigned type) {
    switch (type) {
    case VN_FRAME_OPEN: return "open";
    case VN_FRAME_INPUT: return "input";
    case VN_FRAME_RESIZE: return "resize";
    case VN_FRAME_PROMPT_REPLY: return "promptReply";
    case VN_FRAME_HOSTKEY_REPLY: return "hostKeyReply";
    case VN_FRAME_DIALOG_REPLY: return "dialogReply";
    case VN_FRAME_SPECIAL: return "special";
    case VN_FRAME_CLOSE: return "close";
    case VN_FRAME_CHANGE_SETTINGS: return "changeSettings";
    case VN_FRAME_OPEN_SFTP: return "openSftp";
    case VN_FRAME_SFTP_OP: return "sftpOp";
    case VN_FRAME_SFTP_CANCEL: return "sftpCancel";
    case VN_FRAME_KEYJOB: return "keyJob";
    case VN_FRAME_HELLO: return "hello";
    case VN_FRAME_OUTPUT: return "output";
    case VN_FRAME_EVENTLOG: return "eventLog";
    case VN_FRAME_PROMPT: return "prompt";
    case VN_FRAME_HOSTKEY: return "hostKey";
    case VN_FRAME_DIALOG: return "dialog";
    case VN_FRAME_FATAL: return "fatal";
    case VN_FRAME_NONFATAL: return "nonfatal";
    case VN_FRAME_ECHOEDIT: return "echoEdit";
    case VN_FRAME_EXIT: return "exit";
    case VN_FRAME_SPECIALS: return "specials";
    case VN_FRAME_SFTP_READY: return "sftpReady";
    case VN_FRAME_SFTP_ENTRIES: return "sftpEntries";
    case VN_FRAME_SFTP_ATTRS: return "sftpAttrs";
    case VN_FRAME_SFTP_RESULT: return "sftpResult";
    case VN_FRAME_SFTP_PROGRESS: return "sftpProgress";
    case VN_FRAME_SFTP_DONE: return "sftpDone";
    case VN_FRAME_KEYJOB_RESULT: return "keyJobResult";
    case VN_FRAME_KEYJOB_PROGRESS: return "keyJobProgress";
    default: return nullptr;
    }
}
