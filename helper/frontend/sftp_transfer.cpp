// SFTP mode: downloads and uploads, with progress and cancellation.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/frontend.h"
#include "frontend/sftp_mode.h"
#include "frontend/sftp_ops.h"
#include "runtime/callback.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

// "path: system error", as local file errors are shown.
char *local_error(const char *path, int err) { return dupprintf("%s: %s", path, strerror(err)); }

void send_progress(vn_frontend *fe, uint32_t id, uint64_t done, uint64_t total) {
    strbuf *sb = strbuf_new();
    put_uint32(sb, id);
    put_uint64(sb, done);
    put_uint64(sb, total);
    send_frame(fe, VN_FRAME_SFTP_PROGRESS, sb);
    strbuf_free(sb);
}

// Counts bytes and sends a progress frame whenever another step is done.
struct Progress {
    vn_frontend *fe;
    uint32_t id;
    uint64_t total, done = 0, reported = 0;

    void add(size_t n) {
        done += n;
        if (done - reported >= VN_SFTP_PROGRESS_STEP) {
            send_progress(fe, id, done, total);
            reported = done;
        }
    }
};

bool stop_requested(vn_frontend *fe, uint32_t id) {
    return vn_sftp_cancelled(fe, id) || fe->ui_closed || fe->session_failed;
}

bool write_all(int fd, const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

// A download is written to a fresh file beside its target and renamed over
// it only when complete, so a failed or cancelled download leaves the
// target as it was.
struct LocalTarget {
    char *path = nullptr; // the target
    char *temp = nullptr; // the file being written
    int fd = -1;

    // Null on success, otherwise the error text.
    char *open(const char *target, mode_t mode) {
        path = dupstr(target);
        struct stat st;
        if (lstat(target, &st) == 0) {
            // The target itself is replaced, so a link would not be
            // followed; it is refused as opening it with no-follow would.
            if (S_ISLNK(st.st_mode))
                return local_error(target, ELOOP);
            if (S_ISDIR(st.st_mode))
                return local_error(target, EISDIR);
        }
        const char *slash = strrchr(target, '/');
        char *dir = slash ? dupprintf("%.*s", int(slash - target), target) : dupstr(".");
        const char *base = slash ? slash + 1 : target;
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
            safefree(temp);
            temp = dupprintf("%s/.%s.%ld-%u.part", *dir ? dir : "/", base, long(getpid()),
                             counter++);
            fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        int err = errno;
        safefree(dir);
        if (fd < 0) {
            safefree(temp);
            temp = nullptr;
            return local_error(target, err);
        }
        return nullptr;
    }

    // Null on success, otherwise the error text; the temporary is gone.
    char *commit() {
        int err = close(fd) < 0 ? errno : 0;
        fd = -1;
        if (!err && rename(temp, path) < 0)
            err = errno;
        if (err) {
            unlink(temp);
            return local_error(path, err);
        }
        safefree(temp);
        temp = nullptr;
        return nullptr;
    }

    // Removes the partial file; the target stays as it was.
    void discard() {
        if (fd >= 0)
            close(fd);
        fd = -1;
        if (temp)
            unlink(temp);
        safefree(temp);
        temp = nullptr;
    }

    ~LocalTarget() {
        discard();
        safefree(path);
    }
};

} // namespace

void vn_sftp_download(vn_frontend *fe, uint32_t id, const char *remote, const char *local) {
    constexpr unsigned char DONE = VN_FRAME_SFTP_DONE;

    fxp_attrs attrs{};
    sftp_request *req = fxp_stat_send(remote);
    sftp_packet *pkt = vn_sftp_await(fe, req);
    if (!pkt || !fxp_stat_recv(pkt, req, &attrs))
        attrs = fxp_attrs{};
    uint64_t total = (attrs.flags & SSH_FILEXFER_ATTR_SIZE) ? attrs.size : 0;
    // The server's permission bits without execute bits; the umask applies.
    mode_t mode = (attrs.flags & SSH_FILEXFER_ATTR_PERMISSIONS) ? (attrs.permissions & 0666)
                                                                 : 0644;

    req = fxp_open_send(remote, SSH_FXF_READ, nullptr);
    pkt = vn_sftp_await(fe, req);
    if (!pkt) {
        vn_sftp_reply(fe, DONE, id, false, "connection lost");
        return;
    }
    fxp_handle *fh = fxp_open_recv(pkt, req);
    if (!fh) {
        vn_sftp_reply(fe, DONE, id, false, vn_sftp_refusal());
        return;
    }

    LocalTarget target;
    if (char *err = target.open(local, mode)) {
        vn_sftp_close_handle(fe, fh);
        vn_sftp_reply(fe, DONE, id, false, err);
        safefree(err);
        return;
    }

    Progress progress{fe, id, total};
    bool ok = false, write_error = false;
    fxp_xfer *xfer = xfer_download_init(fh, 0);
    for (;;) {
        if (xfer_done(xfer)) {
            ok = true;
            break;
        }
        if (stop_requested(fe, id))
            break;
        xfer_download_queue(xfer);
        pkt = sftp_recv();
        if (!pkt) {
            if (sftp_recv_oversized())
                fe->sftp.stream_lost = true;
            break;
        }
        int ret = xfer_download_gotpkt(xfer, pkt);
        if (ret <= 0) {
            if (ret == XFER_PKT_NOT_TAKEN)
                sftp_pkt_free(pkt);
            break;
        }
        void *vbuf;
        size_t len;
        while (xfer_download_data(xfer, &vbuf, &len)) {
            if (!write_error && !write_all(target.fd, vbuf, len))
                write_error = true;
            safefree(vbuf);
            if (!write_error)
                progress.add(len);
        }
        if (write_error)
            break;
        vn_sftp_poll_stdin(fe);
    }
    if (!ok)
        xfer_abandon(xfer);
    xfer_cleanup(xfer);

    // Settled before the reply goes out, so the application never sees a
    // partial file.
    char *commit_error = nullptr;
    if (ok)
        commit_error = target.commit();
    else
        target.discard();
    vn_sftp_close_handle(fe, fh);

    if (vn_sftp_cancelled(fe, id))
        vn_sftp_reply(fe, DONE, id, false, "Cancelled");
    else if (commit_error)
        vn_sftp_reply(fe, DONE, id, false, commit_error);
    else
        vn_sftp_reply(fe, DONE, id, ok, ok ? "" : "download failed");
    safefree(commit_error);
}

void vn_sftp_upload(vn_frontend *fe, uint32_t id, const char *local, const char *remote) {
    constexpr unsigned char DONE = VN_FRAME_SFTP_DONE;

    int fd = open(local, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) < 0) {
        char *err = local_error(local, errno);
        if (fd >= 0)
            close(fd);
        vn_sftp_reply(fe, DONE, id, false, err);
        safefree(err);
        return;
    }
    uint64_t total = st.st_size > 0 ? uint64_t(st.st_size) : 0;

    fxp_attrs attrs{};
    attrs.flags = SSH_FILEXFER_ATTR_PERMISSIONS;
    attrs.permissions = st.st_mode & 0777;
    sftp_request *req = fxp_open_send(remote, SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_TRUNC,
                                      &attrs);
    sftp_packet *pkt = vn_sftp_await(fe, req);
    if (!pkt) {
        close(fd);
        vn_sftp_reply(fe, DONE, id, false, "connection lost");
        return;
    }
    fxp_handle *fh = fxp_open_recv(pkt, req);
    if (!fh) {
        close(fd);
        vn_sftp_reply(fe, DONE, id, false, vn_sftp_refusal());
        return;
    }

    Progress progress{fe, id, total};
    bool eof = false, err = false;
    fxp_xfer *xfer = xfer_upload_init(fh, 0);
    char buffer[VN_SFTP_UPLOAD_BLOCK];
    for (;;) {
        if ((eof || err) && xfer_done(xfer))
            break;
        if (stop_requested(fe, id)) {
            err = true;
            break;
        }
        while (!eof && !err && xfer_upload_ready(xfer)) {
            ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                err = true;
            } else if (n == 0) {
                eof = true;
            } else {
                xfer_upload_data(xfer, buffer, size_t(n));
                progress.add(size_t(n));
            }
        }
        if (eof || err || !toplevel_callback_pending()) {
            if (!xfer_done(xfer)) {
                pkt = sftp_recv();
                if (!pkt) {
                    // No reply can ever come for what is outstanding.
                    if (sftp_recv_oversized())
                        fe->sftp.stream_lost = true;
                    err = true;
                    break;
                }
                int ret = xfer_upload_gotpkt(xfer, pkt);
                if (ret == XFER_PKT_NOT_TAKEN)
                    sftp_pkt_free(pkt);
                if (ret <= 0)
                    err = true;
            }
            vn_sftp_poll_stdin(fe);
        } else {
            // Let the connection push queued data out.
            run_toplevel_callbacks();
        }
    }
    if (err)
        xfer_abandon(xfer);
    xfer_cleanup(xfer);
    close(fd);
    vn_sftp_close_handle(fe, fh);

    if (vn_sftp_cancelled(fe, id))
        vn_sftp_reply(fe, DONE, id, false, "Cancelled");
    else
        vn_sftp_reply(fe, DONE, id, !err, err ? "upload failed" : "");
}
