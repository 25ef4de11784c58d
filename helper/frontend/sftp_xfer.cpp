// Pipelined SFTP transfers: many reads or writes in flight, their replies
// matched back to them and the data handed out in file order.
#include <cstring>

#include "frontend/sftp.h"
#include "runtime/memory.h"

struct fxp_xfer_req {
    char *buffer; // reads only
    uint32_t len, retlen;
    int complete; // 0 waiting, 1 done, -1 failed
    uint64_t offset;
    fxp_xfer_req *next, *prev;
    fxp_xfer *xfer;
    sftp_request *req; // until its reply has been matched
};

struct fxp_xfer {
    uint64_t offset, furthestdata, filesize;
    uint32_t req_totalsize, req_maxsize;
    bool eof, err;
    bool upload;
    fxp_handle *fh;
    fxp_xfer_req *head, *tail;
};

namespace {

fxp_xfer *xfer_init(const fxp_handle *fh, uint64_t offset) {
    fxp_xfer *xfer = snew<fxp_xfer>();
    xfer->fh = const_cast<fxp_handle *>(fh);
    xfer->offset = offset;
    xfer->head = xfer->tail = nullptr;
    xfer->req_totalsize = 0;
    xfer->req_maxsize = SFTP_XFER_WINDOW;
    xfer->err = false;
    xfer->filesize = UINT64_MAX;
    xfer->furthestdata = 0;
    xfer->eof = false;
    xfer->upload = false;
    return xfer;
}

fxp_xfer_req *xfer_append(fxp_xfer *xfer, uint32_t len) {
    fxp_xfer_req *rr = snew<fxp_xfer_req>();
    rr->buffer = nullptr;
    rr->len = len;
    rr->retlen = 0;
    rr->complete = 0;
    rr->offset = xfer->offset;
    rr->xfer = xfer;
    rr->req = nullptr;
    rr->next = nullptr;
    rr->prev = xfer->tail;
    if (xfer->tail)
        xfer->tail->next = rr;
    else
        xfer->head = rr;
    xfer->tail = rr;
    xfer->offset += len;
    xfer->req_totalsize += len;
    return rr;
}

void xfer_unlink(fxp_xfer *xfer, fxp_xfer_req *rr) {
    if (rr->prev)
        rr->prev->next = rr->next;
    else
        xfer->head = rr->next;
    if (rr->next)
        rr->next->prev = rr->prev;
    else
        xfer->tail = rr->prev;
    xfer->req_totalsize -= rr->len;
    // A reply that comes after this must not find its way back here.
    if (rr->req)
        sftp_forget_request(rr->req);
    safefree(rr->buffer);
    safefree(rr);
}

// The transfer request a reply belongs to, or null when the packet is not
// for this transfer (nothing has been consumed then but the id).
fxp_xfer_req *xfer_match(fxp_xfer *xfer, sftp_packet *pktin, sftp_request **reqp,
                         const char *foreign) {
    sftp_request *req = sftp_find_request(pktin);
    if (!req)
        return nullptr;
    auto *rr = static_cast<fxp_xfer_req *>(req->userdata);
    if (!rr || rr->xfer != xfer) {
        // Not ours: the request is gone from the outstanding set already,
        // so nothing will ever claim it.
        safefree(req);
        fxp_internal_error(foreign);
        return nullptr;
    }
    rr->req = nullptr;
    *reqp = req;
    return rr;
}

} // namespace

fxp_xfer *xfer_download_init(const fxp_handle *fh, uint64_t offset) {
    fxp_xfer *xfer = xfer_init(fh, offset);
    xfer_download_queue(xfer);
    return xfer;
}

void xfer_download_queue(fxp_xfer *xfer) {
    while (xfer->req_totalsize < xfer->req_maxsize && !xfer->eof && !xfer->err) {
        fxp_xfer_req *rr = xfer_append(xfer, SFTP_READ_BLOCK);
        rr->buffer = snewn<char>(SFTP_READ_BLOCK);
        sftp_request *req = fxp_read_send(xfer->fh, rr->offset, rr->len);
        req->userdata = rr;
        rr->req = req;
        sftp_register(req);
    }
}

int xfer_download_gotpkt(fxp_xfer *xfer, sftp_packet *pktin) {
    sftp_request *req = nullptr;
    fxp_xfer_req *rr =
        xfer_match(xfer, pktin, &req, "request ID is not part of the current download");
    if (!rr)
        return XFER_PKT_NOT_TAKEN;

    long retlen = fxp_read_recv(pktin, req, rr->buffer, rr->len);
    if ((retlen < 0 && fxp_error_type() == SSH_FX_EOF) || retlen == 0) {
        xfer->eof = true;
        rr->retlen = 0;
        rr->complete = 1;
    } else if (retlen < 0) {
        xfer->err = true;
        rr->complete = -1;
        return -1;
    } else {
        rr->retlen = uint32_t(retlen);
        rr->complete = 1;
        if (xfer->furthestdata < rr->offset)
            xfer->furthestdata = rr->offset;
    }

    if (rr->retlen < rr->len) {
        uint64_t filesize = rr->offset + rr->retlen;
        if (xfer->filesize > filesize)
            xfer->filesize = filesize;
    }
    if (xfer->furthestdata > xfer->filesize) {
        // Data beyond a short read: the server skipped part of the file.
        fxp_internal_error("received a short buffer from FXP_READ, but not at EOF");
        xfer->err = true;
        return -1;
    }
    return 1;
}

bool xfer_download_data(fxp_xfer *xfer, void **buf, size_t *len) {
    void *retbuf = nullptr;
    size_t retlen = 0;
    while (xfer->head && xfer->head->complete && !retbuf) {
        fxp_xfer_req *rr = xfer->head;
        if (rr->complete > 0) {
            retbuf = rr->buffer;
            retlen = rr->retlen;
            rr->buffer = nullptr; // handed to the caller
        }
        xfer_unlink(xfer, rr);
    }
    if (retbuf) {
        *buf = retbuf;
        *len = retlen;
        return true;
    }
    return false;
}

fxp_xfer *xfer_upload_init(const fxp_handle *fh, uint64_t offset) {
    fxp_xfer *xfer = xfer_init(fh, offset);
    // Done exactly when no write is outstanding.
    xfer->eof = true;
    xfer->upload = true;
    return xfer;
}

bool xfer_upload_ready(fxp_xfer *) { return sftp_sendbuffer() == 0; }

void xfer_upload_data(fxp_xfer *xfer, const char *buffer, size_t len) {
    fxp_xfer_req *rr = xfer_append(xfer, uint32_t(len));
    sftp_request *req = fxp_write_send(xfer->fh, buffer, rr->offset, len);
    req->userdata = rr;
    rr->req = req;
    sftp_register(req);
}

int xfer_upload_gotpkt(fxp_xfer *xfer, sftp_packet *pktin) {
    sftp_request *req = nullptr;
    fxp_xfer_req *rr =
        xfer_match(xfer, pktin, &req, "request ID is not part of the current upload");
    if (!rr)
        return XFER_PKT_NOT_TAKEN;
    bool ok = fxp_write_recv(pktin, req);
    xfer_unlink(xfer, rr);
    return ok ? 1 : -1;
}

bool xfer_done(fxp_xfer *xfer) { return (xfer->eof || xfer->err) && !xfer->head; }
void xfer_set_error(fxp_xfer *xfer) { xfer->err = true; }

void xfer_abandon(fxp_xfer *xfer) {
    xfer->err = true;
    for (;;) {
        // Completed requests go first, so only waiting ones are left.
        while (xfer->head && xfer->head->complete)
            xfer_unlink(xfer, xfer->head);
        if (!xfer->head)
            return;
        sftp_packet *pktin = sftp_recv();
        if (!pktin)
            return; // the stream is gone; cleanup forgets what is left
        int ret = xfer->upload ? xfer_upload_gotpkt(xfer, pktin)
                               : xfer_download_gotpkt(xfer, pktin);
        if (ret == XFER_PKT_NOT_TAKEN)
            sftp_pkt_free(pktin);
    }
}

void xfer_cleanup(fxp_xfer *xfer) {
    while (xfer->head)
        xfer_unlink(xfer, xfer->head);
    safefree(xfer);
}
