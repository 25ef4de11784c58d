// The client side of SFTP version 3: packets, request ids and reply
// matching, one send and one receive function per request type, attribute
// blocks, and pipelined downloads and uploads.
//
// Bytes travel through an SftpTransport installed with sftp_set_transport;
// the SFTP mode of the helper installs one over the session channel, tests
// install one over memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/marshal.h"

struct strbuf;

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

// How SFTP bytes reach the server and come back.
struct SftpTransport {
    virtual bool send(const void *data, size_t len) = 0;
    virtual size_t sendbuffer() = 0;
    // Waits until len bytes are available and takes them; false when they
    // never will be.
    virtual bool recv(void *buf, size_t len) = 0;

  protected:
    ~SftpTransport() = default;
};
void sftp_set_transport(SftpTransport *t);
bool sftp_senddata(const void *data, size_t len);
size_t sftp_sendbuffer();
bool sftp_recvdata(void *buf, size_t len);

struct sftp_packet {
    strbuf *data; // the whole packet: length and type bytes first when outgoing
    unsigned type;
    BinarySource src; // incoming: over the bytes after the type byte
};
sftp_packet *sftp_pkt_init(unsigned type);
void sftp_send_prepare(sftp_packet *pkt);
void sftp_pkt_free(sftp_packet *pkt);
bool sftp_send(sftp_packet *pkt); // frees the packet
sftp_packet *sftp_recv_prepare(size_t length);
bool sftp_recv_finish(sftp_packet *pkt);
// One packet from the server, or null. sftp_recv_oversized() tells whether
// the last null came from a length over the limit: the stream is then lost.
// A packet whose body cannot be read (the connection went) ends the stream
// too: every later call gives null until the next sftp_set_transport.
sftp_packet *sftp_recv();
bool sftp_recv_oversized();

struct fxp_attrs {
    uint32_t flags;
    uint64_t size;
    uint32_t uid, gid;
    uint32_t permissions;
    uint32_t atime, mtime;
};
void BinarySink_put_fxp_attrs(BinarySink *bs, const fxp_attrs &attrs);
bool BinarySource_get_fxp_attrs(BinarySource *src, fxp_attrs *attrs);

struct fxp_handle {
    char *hstring;
    size_t hlen;
};

struct fxp_name {
    char *filename, *longname;
    size_t filename_len; // as sent: more than strlen(filename) when it held a NUL
    fxp_attrs attrs;
};
struct fxp_names {
    size_t nnames;
    fxp_name *names;
};
void fxp_free_names(fxp_names *names);
fxp_name *fxp_dup_name(const fxp_name *name);
void fxp_free_name(fxp_name *name);

struct sftp_request {
    uint32_t id;
    bool registered;
    void *userdata;
};
sftp_request *sftp_alloc_request();
void sftp_register(sftp_request *req);
sftp_request *sftp_find_request(sftp_packet *pktin);
void sftp_cleanup_request();
// Gives up on a request whose reply will not be waited for any more.
void sftp_forget_request(sftp_request *req);
// Outstanding requests, for tests.
int sftp_outstanding_requests();

const char *fxp_error();
// Records an error found locally (fxp_error_type() is then -1).
void fxp_internal_error(const char *msg);
int fxp_error_type();

bool fxp_init();

// Each _send builds, sends and returns a request (not yet registered); the
// matching _recv takes the reply packet and the request, and frees both.
sftp_request *fxp_realpath_send(const char *path);
char *fxp_realpath_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_open_send(const char *path, uint32_t flags, const fxp_attrs *attrs);
fxp_handle *fxp_open_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_opendir_send(const char *path);
fxp_handle *fxp_opendir_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_close_send(fxp_handle *handle); // frees the handle
bool fxp_close_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_mkdir_send(const char *path, const fxp_attrs *attrs);
bool fxp_mkdir_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_rmdir_send(const char *path);
bool fxp_rmdir_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_remove_send(const char *path);
bool fxp_remove_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_rename_send(const char *srcfname, const char *dstfname);
bool fxp_rename_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_stat_send(const char *path);
bool fxp_stat_recv(sftp_packet *pktin, sftp_request *req, fxp_attrs *attrs);
sftp_request *fxp_fstat_send(const fxp_handle *handle);
bool fxp_fstat_recv(sftp_packet *pktin, sftp_request *req, fxp_attrs *attrs);
sftp_request *fxp_setstat_send(const char *path, const fxp_attrs &attrs);
bool fxp_setstat_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_fsetstat_send(const fxp_handle *handle, const fxp_attrs &attrs);
bool fxp_fsetstat_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_read_send(const fxp_handle *handle, uint64_t offset, uint32_t len);
// Bytes copied into buffer, or -1 (fxp_error_type() 1 is end of file).
long fxp_read_recv(sftp_packet *pktin, sftp_request *req, char *buffer, size_t len);
sftp_request *fxp_readdir_send(const fxp_handle *handle);
fxp_names *fxp_readdir_recv(sftp_packet *pktin, sftp_request *req);
sftp_request *fxp_write_send(const fxp_handle *handle, const void *buffer, uint64_t offset,
                             size_t len);
bool fxp_write_recv(sftp_packet *pktin, sftp_request *req);

// Pipelined transfers.
struct fxp_xfer;
// gotpkt's result for a packet it did not take (the caller frees it).
constexpr int XFER_PKT_NOT_TAKEN = INT32_MIN;

fxp_xfer *xfer_download_init(const fxp_handle *handle, uint64_t offset);
void xfer_download_queue(fxp_xfer *xfer);
int xfer_download_gotpkt(fxp_xfer *xfer, sftp_packet *pktin);
// Hands out the next completed block in file order (owned by the caller,
// freed with safefree); false when none is ready.
bool xfer_download_data(fxp_xfer *xfer, void **buf, size_t *len);

fxp_xfer *xfer_upload_init(const fxp_handle *handle, uint64_t offset);
bool xfer_upload_ready(fxp_xfer *xfer);
void xfer_upload_data(fxp_xfer *xfer, const char *buffer, size_t len);
int xfer_upload_gotpkt(fxp_xfer *xfer, sftp_packet *pktin);

bool xfer_done(fxp_xfer *xfer);
// Stops a transfer early: no further requests, and the replies still due
// are read and dropped, so the next request is not answered by them.
void xfer_abandon(fxp_xfer *xfer);
void xfer_set_error(fxp_xfer *xfer);
void xfer_cleanup(fxp_xfer *xfer);
