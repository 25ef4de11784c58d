// SFTP version 3, client side: framing, request matching and the requests.
#include "frontend/sftp.h"

#include <cstring>
#include <iterator>

#include "runtime/defs.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"
#include "runtime/tree234.h"

// ---------------------------------------------------------------------------
// Transport

namespace {
SftpTransport *transport = nullptr;
bool last_recv_oversized = false;
// A length was taken from the stream but not the packet after it (the
// connection went meanwhile): what follows is no packet boundary.
bool stream_broken = false;
} // namespace

void sftp_set_transport(SftpTransport *t) {
    transport = t;
    stream_broken = false;
}
bool sftp_senddata(const void *data, size_t len) { return transport && transport->send(data, len); }
size_t sftp_sendbuffer() { return transport ? transport->sendbuffer() : 0; }
bool sftp_recvdata(void *buf, size_t len) { return transport && transport->recv(buf, len); }

// ---------------------------------------------------------------------------
// Errors

namespace {

const char *fxp_error_message = nullptr;
int fxp_errtype = -1;

const char *const status_messages[] = {
    "unexpected OK response",   "end of file",     "no such file or directory",
    "permission denied",        "failure",         "bad message",
    "no connection",            "connection lost", "operation unsupported",
};

// The status of a STATUS reply, or -1 when it cannot be read (with the
// error recorded).
int fxp_got_status(sftp_packet *pktin) {
    unsigned long code = get_uint32(&pktin->src);
    if (get_err(&pktin->src)) {
        fxp_internal_error("malformed FXP_STATUS packet");
        return -1;
    }
    fxp_errtype = int(code > 0x7FFFFFFF ? 0x7FFFFFFF : code);
    fxp_error_message = code < std::size(status_messages) ? status_messages[code]
                                                           : "unknown error code";
    return fxp_errtype;
}

// For requests answered by a bare STATUS: true when it says OK.
bool fxp_expect_ok(sftp_packet *pktin) {
    if (pktin->type != SSH_FXP_STATUS) {
        fxp_internal_error("expected FXP_STATUS packet");
        return false;
    }
    return fxp_got_status(pktin) == SSH_FX_OK;
}

// A reply of the wrong type: a STATUS explains itself, anything else is a
// protocol error.
void fxp_unexpected(sftp_packet *pktin) {
    if (pktin->type == SSH_FXP_STATUS)
        fxp_got_status(pktin);
    else
        fxp_internal_error("expected FXP_STATUS packet");
}

} // namespace

void fxp_internal_error(const char *msg) {
    fxp_error_message = msg;
    fxp_errtype = -1;
}

const char *fxp_error() { return fxp_error_message ? fxp_error_message : ""; }
int fxp_error_type() { return fxp_errtype; }

// ---------------------------------------------------------------------------
// Packets

sftp_packet *sftp_pkt_init(unsigned type) {
    sftp_packet *pkt = snew<sftp_packet>();
    pkt->data = strbuf_new_nm();
    pkt->type = type;
    pkt->src = BinarySource();
    put_uint32(pkt->data, 0); // length, filled in by sftp_send_prepare
    put_byte(pkt->data, 0);   // type
    return pkt;
}

void sftp_send_prepare(sftp_packet *pkt) {
    vn_assert(pkt->data->len - 4 <= 0xFFFFFFFFu);
    PUT_32BIT_MSB_FIRST(pkt->data->u, uint32_t(pkt->data->len - 4));
    pkt->data->u[4] = static_cast<unsigned char>(pkt->type);
}

void sftp_pkt_free(sftp_packet *pkt) {
    if (!pkt)
        return;
    strbuf_free(pkt->data);
    safefree(pkt);
}

bool sftp_send(sftp_packet *pkt) {
    sftp_send_prepare(pkt);
    bool ok = sftp_senddata(pkt->data->u, pkt->data->len);
    sftp_pkt_free(pkt);
    return ok;
}

sftp_packet *sftp_recv_prepare(size_t length) {
    sftp_packet *pkt = snew<sftp_packet>();
    pkt->data = strbuf_new();
    strbuf_append(pkt->data, length);
    pkt->type = 0;
    pkt->src = BinarySource(pkt->data->u, length);
    return pkt;
}

bool sftp_recv_finish(sftp_packet *pkt) {
    pkt->type = get_byte(&pkt->src);
    return !get_err(&pkt->src);
}

sftp_packet *sftp_recv() {
    last_recv_oversized = false;
    if (stream_broken)
        return nullptr;
    unsigned char lenbuf[4];
    if (!sftp_recvdata(lenbuf, 4))
        return nullptr;
    size_t length = GET_32BIT_MSB_FIRST(lenbuf);
    if (length > SFTP_MAX_PACKET) {
        last_recv_oversized = true;
        return nullptr;
    }
    sftp_packet *pkt = sftp_recv_prepare(length);
    if (!sftp_recvdata(pkt->data->u, length)) {
        stream_broken = true;
        sftp_pkt_free(pkt);
        return nullptr;
    }
    if (!sftp_recv_finish(pkt)) {
        sftp_pkt_free(pkt);
        return nullptr;
    }
    return pkt;
}

bool sftp_recv_oversized() { return last_recv_oversized; }

// ---------------------------------------------------------------------------
// Attributes and names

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
    if (a->flags & SSH_FILEXFER_ATTR_EXTENDED) {
        unsigned long count = get_uint32(src);
        for (unsigned long i = 0; i < count && !get_err(src); i++) {
            get_string(src);
            get_string(src);
        }
    }
    return !get_err(src);
}

void fxp_free_names(fxp_names *names) {
    if (!names)
        return;
    for (size_t i = 0; i < names->nnames; i++) {
        safefree(names->names[i].filename);
        safefree(names->names[i].longname);
    }
    safefree(names->names);
    safefree(names);
}

fxp_name *fxp_dup_name(const fxp_name *name) {
    fxp_name *copy = snew<fxp_name>();
    copy->filename = dupstr(name->filename);
    copy->longname = dupstr(name->longname);
    copy->attrs = name->attrs;
    return copy;
}

void fxp_free_name(fxp_name *name) {
    safefree(name->filename);
    safefree(name->longname);
    safefree(name);
}

// ---------------------------------------------------------------------------
// Requests

namespace {

tree234 *sftp_requests = nullptr;

int sftp_reqcmp(void *av, void *bv) {
    uint32_t a = static_cast<sftp_request *>(av)->id, b = static_cast<sftp_request *>(bv)->id;
    return a < b ? -1 : a > b ? 1 : 0;
}

int sftp_reqfind(void *av, void *bv) {
    uint32_t a = *static_cast<uint32_t *>(av), b = static_cast<sftp_request *>(bv)->id;
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

sftp_request *sftp_alloc_request() {
    if (!sftp_requests)
        sftp_requests = newtree234(sftp_reqcmp);
    // The ids in use are distinct and at least 256, so the element at index
    // i has id 256 + i exactly when no id below it is free.
    int lo = 0, hi = count234(sftp_requests);
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        auto *r = static_cast<sftp_request *>(index234(sftp_requests, mid));
        if (r->id == SFTP_FIRST_REQUEST_ID + uint32_t(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    sftp_request *req = snew<sftp_request>();
    req->id = SFTP_FIRST_REQUEST_ID + uint32_t(lo);
    req->registered = false;
    req->userdata = nullptr;
    add234(sftp_requests, req);
    return req;
}

void sftp_register(sftp_request *req) { req->registered = true; }

sftp_request *sftp_find_request(sftp_packet *pktin) {
    if (!pktin) {
        fxp_internal_error("did not receive a valid SFTP packet\n");
        return nullptr;
    }
    uint32_t id = uint32_t(get_uint32(&pktin->src));
    if (get_err(&pktin->src)) {
        fxp_internal_error("did not receive a valid SFTP packet\n");
        return nullptr;
    }
    auto *req = sftp_requests ? static_cast<sftp_request *>(
                                    find234(sftp_requests, &id, sftp_reqfind))
                              : nullptr;
    if (!req || !req->registered) {
        fxp_internal_error("request ID mismatch\n");
        return nullptr;
    }
    del234(sftp_requests, req);
    return req;
}

void sftp_cleanup_request() {
    if (!sftp_requests)
        return;
    while (void *r = delpos234(sftp_requests, 0))
        safefree(r);
    freetree234(sftp_requests);
    sftp_requests = nullptr;
}

void sftp_forget_request(sftp_request *req) {
    if (sftp_requests)
        del234(sftp_requests, req);
    safefree(req);
}

int sftp_outstanding_requests() { return sftp_requests ? count234(sftp_requests) : 0; }

// ---------------------------------------------------------------------------
// Version exchange

bool fxp_init() {
    sftp_packet *pkt = sftp_pkt_init(SSH_FXP_INIT);
    put_uint32(pkt->data, SFTP_PROTO_VERSION);
    sftp_send(pkt);

    sftp_packet *pktin = sftp_recv();
    if (!pktin) {
        fxp_internal_error("could not connect");
        return false;
    }
    bool ok = false;
    if (pktin->type != SSH_FXP_VERSION) {
        fxp_internal_error("did not receive FXP_VERSION");
    } else {
        unsigned long remotever = get_uint32(&pktin->src);
        if (get_err(&pktin->src))
            fxp_internal_error("malformed FXP_VERSION packet");
        else if (remotever > SFTP_PROTO_VERSION)
            fxp_internal_error("remote protocol is more advanced than we support");
        else
            ok = true; // extension pairs are of no interest
    }
    sftp_pkt_free(pktin);
    return ok;
}

// ---------------------------------------------------------------------------
// The requests

namespace {

sftp_packet *request_packet(unsigned type, sftp_request **req) {
    *req = sftp_alloc_request();
    sftp_packet *pkt = sftp_pkt_init(type);
    put_uint32(pkt->data, (*req)->id);
    return pkt;
}

sftp_request *send_path_request(unsigned type, const char *path) {
    sftp_request *req;
    sftp_packet *pkt = request_packet(type, &req);
    put_stringz(pkt->data, path);
    sftp_send(pkt);
    return req;
}

sftp_request *send_handle_request(unsigned type, const fxp_handle *h) {
    sftp_request *req;
    sftp_packet *pkt = request_packet(type, &req);
    put_string(pkt->data, h->hstring, h->hlen);
    sftp_send(pkt);
    return req;
}

void finish_recv(sftp_packet *pktin, sftp_request *req) {
    safefree(req);
    sftp_pkt_free(pktin);
}

bool recv_ok(sftp_packet *pktin, sftp_request *req) {
    bool ok = fxp_expect_ok(pktin);
    finish_recv(pktin, req);
    return ok;
}

fxp_handle *recv_handle(sftp_packet *pktin, sftp_request *req) {
    fxp_handle *h = nullptr;
    if (pktin->type == SSH_FXP_HANDLE) {
        ptrlen hs = get_string(&pktin->src);
        if (get_err(&pktin->src)) {
            fxp_internal_error("received malformed FXP_HANDLE");
        } else {
            h = snew<fxp_handle>();
            h->hstring = snewn<char>(hs.len ? hs.len : 1);
            memcpy(h->hstring, hs.ptr, hs.len);
            h->hlen = hs.len;
        }
    } else {
        fxp_unexpected(pktin);
    }
    finish_recv(pktin, req);
    return h;
}

bool recv_attrs(sftp_packet *pktin, sftp_request *req, fxp_attrs *attrs) {
    bool ok = false;
    if (pktin->type == SSH_FXP_ATTRS) {
        if (BinarySource_get_fxp_attrs(&pktin->src, attrs))
            ok = true;
        else
            fxp_internal_error("malformed SSH_FXP_ATTRS packet");
    } else {
        fxp_unexpected(pktin);
    }
    finish_recv(pktin, req);
    return ok;
}

} // namespace

sftp_request *fxp_realpath_send(const char *path) { return send_path_request(SSH_FXP_REALPATH, path); }

char *fxp_realpath_recv(sftp_packet *pktin, sftp_request *req) {
    char *result = nullptr;
    if (pktin->type == SSH_FXP_NAME) {
        unsigned long count = get_uint32(&pktin->src);
        if (get_err(&pktin->src) || count != 1) {
            fxp_internal_error("REALPATH did not return name count of 1\n");
        } else {
            ptrlen name = get_string(&pktin->src);
            if (get_err(&pktin->src))
                fxp_internal_error("REALPATH returned malformed FXP_NAME\n");
            else
                result = mkstr(name);
        }
    } else {
        fxp_unexpected(pktin);
    }
    finish_recv(pktin, req);
    return result;
}

sftp_request *fxp_open_send(const char *path, uint32_t flags, const fxp_attrs *attrs) {
    sftp_request *req;
    sftp_packet *pkt = request_packet(SSH_FXP_OPEN, &req);
    put_stringz(pkt->data, path);
    put_uint32(pkt->data, flags);
    if (attrs)
        BinarySink_put_fxp_attrs(pkt->data, *attrs);
    else
        put_uint32(pkt->data, 0);
    sftp_send(pkt);
    return req;
}

fxp_handle *fxp_open_recv(sftp_packet *pktin, sftp_request *req) { return recv_handle(pktin, req); }

sftp_request *fxp_opendir_send(const char *path) { return send_path_request(SSH_FXP_OPENDIR, path); }

fxp_handle *fxp_opendir_recv(sftp_packet *pktin, sftp_request *req) {
    return recv_handle(pktin, req);
}

sftp_request *fxp_close_send(fxp_handle *handle) {
    sftp_request *req = send_handle_request(SSH_FXP_CLOSE, handle);
    safefree(handle->hstring);
    safefree(handle);
    return req;
}

bool fxp_close_recv(sftp_packet *pktin, sftp_request *req) { return recv_ok(pktin, req); }

sftp_request *fxp_mkdir_send(const char *path, const fxp_attrs *attrs) {
    sftp_request *req;
    sftp_packet *pkt = request_packet(SSH_FXP_MKDIR, &req);
    put_stringz(pkt->data, path);
    if (attrs)
        BinarySink_put_fxp_attrs(pkt->data, *attrs);
    else
        put_uint32(pkt->data, 0);
    sftp_send(pkt);
    return req;
}

bool fxp_mkdir_recv(sftp_packet *pktin, sftp_request *req) { return recv_ok(pktin, req); }

sftp_request *fxp_rmdir_send(const char *path) { return send_path_request(SSH_FXP_RMDIR, path); }
bool fxp_rmdir_recv(sftp_packet *pktin, sftp_request *req) { return recv_ok(pktin, req); }

sftp_request *fxp_remove_send(const char *path) { return send_path_request(SSH_FXP_REMOVE, path); }
bool fxp_remove_recv(sftp_packet *pktin, sftp_request *req) { return recv_ok(pktin, req); }

sftp_request *fxp_rename_send(const char *srcfname, const char *dstfname) {
    sftp_request *req;
    sftp_packet *pkt = request_packet(SSH_FXP_RENAME, &req);
    put_stringz(pkt->data, srcfname);
    put_stringz(pkt->data, dstfname);
    sftp_send(pkt);
    return req;
}

bool fxp_rename_recv(sftp_packet *pktin, sftp_request *req) { return recv_ok(pktin, req); }

sftp_request *fxp_stat_send(const char *path) { return send_path_request(SSH_FXP_STAT, path); }

bool fxp_stat_recv(sftp_packet *pktin, sftp_request *req, fxp_attrs *attrs) {
    return recv_attrs(pktin, req, attrs);
}

sftp_request *fxp_fstat_send(const fxp_handle *handle) {
    return send_handle_request(SSH_FXP_FSTAT, handle);
}

bool fxp_fstat_recv(sftp_packet *pktin, sftp_request *req, fxp_attrs *attrs) {
    return recv_attrs(pktin, req, attrs);
}

sftp_request *fxp_setstat_send(const char *path, const fxp_attrs &attrs) {
    sftp_request *req;
    sftp_packet *pkt = request_packet(SSH_FXP_SETSTAT, &req);
    put_stringz(pkt->data, path);
    BinarySink_put_fxp_attrs(pkt->data, attrs);
    sftp_send(pkt);
    return req;
}

bool fxp_setstat_recv(sftp_packet *pktin, sftp_request *req) { return recv_ok(pktin, req); }

sftp_request *fxp_fsetstat_send(const fxp_handle *handle, const fxp_attrs &attrs) {
    sftp_request *req;
    sftp_packet *pkt = request_packet(SSH_FXP_FSETSTAT, &req);
    put_string(pkt->data, handle->hstring, handle->hlen);
    BinarySink_put_fxp_attrs(pkt->data, attrs);
    sftp_send(pkt);
    return req;
}

bool fxp_fsetstat_recv(sftp_packet *pktin, sftp_request *req) { return recv_ok(pktin, req); }

sftp_request *fxp_read_send(const fxp_handle *handle, uint64_t offset, uint32_t len) {
    sftp_request *req;
    sftp_packet *pkt = request_packet(SSH_FXP_READ, &req);
    put_string(pkt->data, handle->hstring, handle->hlen);
    put_uint64(pkt->data, offset);
    put_uint32(pkt->data, len);
    sftp_send(pkt);
    return req;
}

long fxp_read_recv(sftp_packet *pktin, sftp_request *req, char *buffer, size_t len) {
    long result = -1;
    if (pktin->type == SSH_FXP_DATA) {
        ptrlen data = get_string(&pktin->src);
        if (get_err(&pktin->src)) {
            fxp_internal_error("READ returned malformed SSH_FXP_DATA packet");
        } else if (data.len > len) {
            fxp_internal_error("READ returned more bytes than requested");
        } else {
            memcpy(buffer, data.ptr, data.len);
            result = long(data.len);
        }
    } else {
        fxp_unexpected(pktin);
    }
    finish_recv(pktin, req);
    return result;
}

sftp_request *fxp_readdir_send(const fxp_handle *handle) {
    return send_handle_request(SSH_FXP_READDIR, handle);
}

fxp_names *fxp_readdir_recv(sftp_packet *pktin, sftp_request *req) {
    fxp_names *ret = nullptr;
    if (pktin->type == SSH_FXP_NAME) {
        BinarySource *src = &pktin->src;
        unsigned long count = get_uint32(src);
        // Every name takes at least two string lengths and the flags.
        if (get_err(src) || get_avail(src) / 12 < count) {
            fxp_internal_error("malformed FXP_NAME packet");
        } else if (count >= 29826162UL) {
            fxp_internal_error("unreasonably large FXP_NAME packet");
        } else {
            ret = snew<fxp_names>();
            ret->nnames = 0;
            ret->names = snewn<fxp_name>(count ? count : 1);
            for (unsigned long i = 0; i < count; i++) {
                ptrlen filename = get_string(src);
                ptrlen longname = get_string(src);
                fxp_attrs attrs{};
                BinarySource_get_fxp_attrs(src, &attrs);
                if (get_err(src))
                    break;
                fxp_name &n = ret->names[ret->nnames++];
                n.filename = mkstr(filename);
                n.filename_len = filename.len;
                n.longname = mkstr(longname);
                n.attrs = attrs;
            }
            if (get_err(src)) {
                fxp_internal_error("malformed FXP_NAME packet");
                fxp_free_names(ret);
                ret = nullptr;
            }
        }
    } else {
        fxp_unexpected(pktin);
    }
    finish_recv(pktin, req);
    return ret;
}

sftp_request *fxp_write_send(const fxp_handle *handle, const void *buffer, uint64_t offset,
                             size_t len) {
    sftp_request *req;
    sftp_packet *pkt = request_packet(SSH_FXP_WRITE, &req);
    put_string(pkt->data, handle->hstring, handle->hlen);
    put_uint64(pkt->data, offset);
    put_string(pkt->data, buffer, len);
    sftp_send(pkt);
    return req;
}

bool fxp_write_recv(sftp_packet *pktin, sftp_request *req) { return recv_ok(pktin, req); }
