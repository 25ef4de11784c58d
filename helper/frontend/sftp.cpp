// SFTP version 3: attribute blocks.
#include "frontend/sftp.h"

// The fields follow the flag word in a fixed order, which the reader below relies on. With flags
// 0x5 (size and permissions) the block is 4 + 8 + 4 = 16 bytes.
void BinarySink_put_fxp_attrs(BinarySink *bs, const fxp_attrs &a) {
    // Extended pairs are never sent.
    uint32_t flags = a.flags & ~SSH_FILEXFER_ATTR_EXTENDED;
    put_uint32(bs, flags);
    if (flags & SSH_FILEXFER_ATTR_SIZE)
        put_uint64(bs, a.size);
    if (flags & SSH_FILEXFER_ATTR_UIDGID) {
        put_uint32(bs, a.uid);
        put_uint32(bs, a.gid);
    }
    if (flags & SSH_FILEXFER_ATTR_PERMISSIONS)
        put_uint32(bs, a.permissions);
    if (flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        put_uint32(bs, a.atime);
        put_uint32(bs, a.mtime);
    }
}

// A field whose flag is clear is left untouched, so callers must test `flags` before using it. The
// result is false when the data ran short.
bool BinarySource_get_fxp_attrs(BinarySource *src, fxp_attrs *a) {
    a->flags = uint32_t(get_uint32(src));
    if (a->flags & SSH_FILEXFER_ATTR_SIZE)
        a->size = get_uint64(src);
    if (a->flags & SSH_FILEXFER_ATTR_UIDGID) {
        a->uid = uint32_t(get_uint32(src));
        a->gid = uint32_t(get_uint32(src));
    }
    if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS)
        a->permissions = uint32_t(get_uint32(src));
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        a->atime = uint32_t(get_uint32(src));
        a->mtime = uint32_t(get_uint32(src));
    }
    // The pairs are read only to step past them, leaving `src` at whatever follows the block.
    // Checking the error in the loop stops a huge count with little data behind it from spinning.
    if (a->flags & SSH_FILEXFER_ATTR_EXTENDED) {
        unsigned long count = get_uint32(src);
        for (unsigned long i = 0; i < count && !get_err(src); i++) {
            get_string(src);
            get_string(src);
        }
    }
    return !get_err(src);
}
