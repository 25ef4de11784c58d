// SFTP version 3: message numbers, status codes, open flags, attribute
// flags, the limits SFTP mode keeps to, and attribute blocks. SFTP mode
// (sftp_mode.h) builds its requests and reads its replies with these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/marshal.h"

enum {
    SSH_FXP_INIT = 1, SSH_FXP_VERSION = 2, SSH_FXP_OPEN = 3, SSH_FXP_CLOSE = 4,
    SSH_FXP_READ = 5, SSH_FXP_WRITE = 6, SSH_FXP_FSTAT = 8, SSH_FXP_SETSTAT = 9,
    SSH_FXP_FSETSTAT = 10, SSH_FXP_OPENDIR = 11, SSH_FXP_READDIR = 12,
    SSH_FXP_REMOVE = 13, SSH_FXP_MKDIR = 14, SSH_FXP_RMDIR = 15,
    SSH_FXP_REALPATH = 16, SSH_FXP_STAT = 17, SSH_FXP_RENAME = 18,
    SSH_FXP_STATUS = 101, SSH_FXP_HANDLE = 102, SSH_FXP_DATA = 103,
    SSH_FXP_NAME = 104, SSH_FXP_ATTRS = 105,
};

enum {
    SSH_FX_OK = 0, SSH_FX_EOF = 1, SSH_FX_NO_SUCH_FILE = 2, SSH_FX_PERMISSION_DENIED = 3,
    SSH_FX_FAILURE = 4, SSH_FX_BAD_MESSAGE = 5, SSH_FX_NO_CONNECTION = 6,
    SSH_FX_CONNECTION_LOST = 7, SSH_FX_OP_UNSUPPORTED = 8,
};

enum : uint32_t {
    SSH_FXF_READ = 0x01, SSH_FXF_WRITE = 0x02, SSH_FXF_APPEND = 0x04,
    SSH_FXF_CREAT = 0x08, SSH_FXF_TRUNC = 0x10, SSH_FXF_EXCL = 0x20,
};

enum : uint32_t {
    SSH_FILEXFER_ATTR_SIZE = 0x1, SSH_FILEXFER_ATTR_UIDGID = 0x2,
    SSH_FILEXFER_ATTR_PERMISSIONS = 0x4, SSH_FILEXFER_ATTR_ACMODTIME = 0x8,
    SSH_FILEXFER_ATTR_EXTENDED = 0x80000000,
};

constexpr uint32_t SFTP_PROTO_VERSION = 3;
// Longest packet accepted from the server (length field, not counting itself).
constexpr size_t SFTP_MAX_PACKET = 1048576;
constexpr uint32_t SFTP_FIRST_REQUEST_ID = 256;
constexpr size_t SFTP_READ_BLOCK = 32768;
constexpr uint32_t SFTP_XFER_WINDOW = 1048576;

struct fxp_attrs {
    uint32_t flags;
    uint64_t size;
    uint32_t uid, gid;
    uint32_t permissions;
    uint32_t atime, mtime;
};
void BinarySink_put_fxp_attrs(BinarySink *bs, const fxp_attrs &attrs);
bool BinarySource_get_fxp_attrs(BinarySource *src, fxp_attrs *attrs);
