// Internal to SFTP mode: the operations and the helpers they share.
#pragma once

#include <cstdint>

#include "frontend/sftp.h"

struct vn_frontend;

// Registers req and waits for its reply; null when there is none (the
// connection ended, or the packet answers something else).
sftp_packet *vn_sftp_await(vn_frontend *fe, sftp_request *req);
// The last error text, "operation failed" when there is none.
const char *vn_sftp_refusal();
// A frame of u32 id, bool ok, str text.
void vn_sftp_reply(vn_frontend *fe, unsigned char type, uint32_t id, bool ok, const char *text);
// Attributes as the application reads them: flags, size, permissions, mtime.
void vn_sftp_put_attrs(BinarySink *bs, const fxp_attrs &attrs);
// Closes a remote handle and waits for the reply, whose result is ignored.
void vn_sftp_close_handle(vn_frontend *fe, fxp_handle *h);
bool vn_sftp_cancelled(vn_frontend *fe, uint32_t id);
// Reads frames that are waiting, without blocking.
void vn_sftp_poll_stdin(vn_frontend *fe);

void vn_sftp_list(vn_frontend *fe, uint32_t id, const char *path);
void vn_sftp_stat(vn_frontend *fe, uint32_t id, const char *path);
void vn_sftp_simple(vn_frontend *fe, uint32_t id, unsigned char code, const char *path,
                    const char *path2);
void vn_sftp_download(vn_frontend *fe, uint32_t id, const char *remote, const char *local);
void vn_sftp_upload(vn_frontend *fe, uint32_t id, const char *local, const char *remote);
