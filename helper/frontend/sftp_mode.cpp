// SFTP mode: the operation queue, the transport over the session channel,
// and the simple (one request, one reply) operations. Transfers are in
// sftp_transfer.cpp.
#include "frontend/sftp_mode.h"

#include <cstring>

#include "frontend/frontend.h"
#include "frontend/sftp.h"
#include "frontend/sftp_ops.h"
#include "runtime/backend.h"
#include "runtime/callback.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"
#include "runtime/uxsel.h"

// ---------------------------------------------------------------------------
// Transport over the session channel

namespace {

struct RecvLoop {
    vn_frontend *fe;
    int status;
};

bool any_fd_registered() {
    int state, rwx;
    return first_fd(&state, &rwx) >= 0;
}

bool recv_setup(void *ctx, pollwrapper *pw) {
    auto *rl = static_cast<RecvLoop *>(ctx);
    vn_frontend *fe = rl->fe;
    if (!toplevel_callback_pending() && !any_fd_registered()) {
        rl->status = -1; // nothing could ever deliver data
        return false;
    }
    if (!fe->ui_closed)
        pollwrap_add_fd_rwx(pw, fe->in_fd, SELECT_R);
    if (bufchain_size(&fe->to_ui) > 0)
        pollwrap_add_fd_rwx(pw, fe->out_fd, SELECT_W);
    return true;
}

void recv_check(void *ctx, pollwrapper *pw) {
    vn_frontend *fe = static_cast<RecvLoop *>(ctx)->fe;
    if (!fe->ui_closed && pollwrap_check_fd_rwx(pw, fe->in_fd, SELECT_R))
        service_stdin(fe);
    if (pollwrap_check_fd_rwx(pw, fe->out_fd, SELECT_W))
        flush_to_ui(fe, false);
}

bool recv_continue(void *ctx, bool, bool) {
    auto *rl = static_cast<RecvLoop *>(ctx);
    vn_frontend *fe = rl->fe;
    if (rl->status || fe->ui_closed || fe->session_failed)
        return false;
    // A closed connection delivers nothing more.
    if (!fe->backend || !fe->backend->connected())
        return false;
    return bufchain_size(&fe->sftp.received_data) == 0;
}

struct ChannelTransport final : SftpTransport {
    vn_frontend *fe = nullptr;

    bool send(const void *data, size_t len) override {
        if (!fe->backend)
            return false;
        fe->backend->send(static_cast<const char *>(data), len);
        return true;
    }
    size_t sendbuffer() override { return fe->backend ? fe->backend->sendbuffer() : 0; }
    bool recv(void *buf, size_t len) override {
        bufchain *rd = &fe->sftp.received_data;
        while (bufchain_size(rd) < len) {
            if (fe->sftp.stream_lost || fe->ui_closed || fe->session_failed || !fe->backend ||
                !fe->backend->connected())
                return false;
            RecvLoop rl{fe, 0};
            cli_main_loop(recv_setup, recv_check, recv_continue, &rl);
            if (rl.status < 0)
                return false;
        }
        bufchain_fetch_consume(rd, buf, len);
        if (fe->sftp.held_over_limit && sftp_mode_backlog(fe) == 0) {
            fe->sftp.held_over_limit = false;
            if (fe->backend)
                fe->backend->unthrottle(0);
        }
        return true;
    }
};

ChannelTransport channel_transport;

void free_op(vn_sftp_op *op) {
    safefree(op->path);
    safefree(op->path2);
    safefree(op);
}

} // namespace

// ---------------------------------------------------------------------------
// State

void sftp_state_init(vn_frontend *fe) {
    fe->sftp = vn_sftp_state{};
    bufchain_init(&fe->sftp.received_data);
}

void sftp_state_free(vn_frontend *fe) {
    bufchain_clear(&fe->sftp.received_data);
    while (vn_sftp_op *op = fe->sftp.op_head) {
        fe->sftp.op_head = op->next;
        free_op(op);
    }
    fe->sftp.op_tail = nullptr;
    safefree(fe->sftp.cancelled_ids);
    fe->sftp.cancelled_ids = nullptr;
    fe->sftp.n_cancelled = fe->sftp.cancelled_size = 0;
}

void sftp_mode_started(vn_frontend *fe) {
    fe->sftp.started = true;
    channel_transport.fe = fe;
    sftp_set_transport(&channel_transport);
}

bool sftp_mode_active(vn_frontend *fe) { return fe->sftp.started; }
bool sftp_mode_ready(vn_frontend *fe) { return fe->sftp.ready; }
bool sftp_mode_failed(vn_frontend *fe) { return fe->sftp.doomed; }

size_t sftp_mode_feed(vn_frontend *fe, const void *data, size_t len) {
    if (len)
        bufchain_add(&fe->sftp.received_data, data, len);
    size_t backlog = sftp_mode_backlog(fe);
    if (backlog)
        fe->sftp.held_over_limit = true;
    return backlog;
}

size_t sftp_mode_backlog(vn_frontend *fe) {
    size_t held = bufchain_size(&fe->sftp.received_data);
    return held > VN_SFTP_HELD_LIMIT ? held : 0;
}

// ---------------------------------------------------------------------------
// Shared helpers of the operations

sftp_packet *vn_sftp_await(vn_frontend *fe, sftp_request *req) {
    sftp_register(req);
    sftp_packet *pkt = sftp_recv();
    if (!pkt && sftp_recv_oversized())
        fe->sftp.stream_lost = true;
    sftp_request *got = sftp_find_request(pkt);
    if (got == req)
        return pkt;
    // Answers another request, or nothing at all: that request is gone
    // from the outstanding set now, and ours will not be waited for.
    safefree(got);
    sftp_forget_request(req);
    sftp_pkt_free(pkt);
    return nullptr;
}

const char *vn_sftp_refusal() {
    const char *text = fxp_error();
    return *text ? text : "operation failed";
}

void vn_sftp_reply(vn_frontend *fe, unsigned char type, uint32_t id, bool ok, const char *text) {
    strbuf *sb = strbuf_new();
    put_uint32(sb, id);
    put_bool(sb, ok);
    put_stringz(sb, text);
    send_frame(fe, type, sb);
    strbuf_free(sb);
}

// The application reads the attribute flags with the SFTP protocol's values.
static_assert(SSH_FILEXFER_ATTR_SIZE == VN_SFTP_ATTR_SIZE &&
              SSH_FILEXFER_ATTR_PERMISSIONS == VN_SFTP_ATTR_PERMISSIONS &&
              SSH_FILEXFER_ATTR_ACMODTIME == VN_SFTP_ATTR_MODTIME);

void vn_sftp_put_attrs(BinarySink *bs, const fxp_attrs &a) {
    put_uint32(bs, a.flags);
    put_uint64(bs, (a.flags & SSH_FILEXFER_ATTR_SIZE) ? a.size : 0);
    put_uint32(bs, (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) ? a.permissions : 0);
    put_uint64(bs, (a.flags & SSH_FILEXFER_ATTR_ACMODTIME) ? uint64_t(a.mtime) : 0);
}

void vn_sftp_close_handle(vn_frontend *fe, fxp_handle *h) {
    sftp_request *req = fxp_close_send(h);
    if (sftp_packet *pkt = vn_sftp_await(fe, req))
        fxp_close_recv(pkt, req); // its result changes nothing
}

bool vn_sftp_cancelled(vn_frontend *fe, uint32_t id) {
    for (size_t i = 0; i < fe->sftp.n_cancelled; i++)
        if (fe->sftp.cancelled_ids[i] == id)
            return true;
    return false;
}

void vn_sftp_poll_stdin(vn_frontend *fe) {
    if (fe->ui_closed)
        return;
    pollwrapper *pw = pollwrap_new();
    pollwrap_add_fd_rwx(pw, fe->in_fd, SELECT_R);
    int ret = pollwrap_poll_instant(pw);
    bool readable = ret > 0 && (pollwrap_get_fd_events(pw, fe->in_fd) != 0);
    pollwrap_free(pw);
    if (readable)
        service_stdin(fe);
}

// ---------------------------------------------------------------------------
// Start-up

void sftp_mode_begin(vn_frontend *fe) {
    if (!fe->sftp.started || fe->sftp.ready || fe->sftp.doomed)
        return;
    if (!fe->backend || !fe->session_started || !fe->backend->sendok())
        return;
    fe->sftp.running = true;
    if (!fxp_init()) {
        fe->sftp.doomed = true;
        fe->sftp.running = false;
        vn_connection_fatal(fe, "Server did not start the SFTP subsystem");
        return;
    }
    sftp_request *req = fxp_realpath_send(".");
    char *home = nullptr;
    if (sftp_packet *pkt = vn_sftp_await(fe, req))
        home = fxp_realpath_recv(pkt, req);
    send_string_frame(fe, VN_FRAME_SFTP_READY, home ? home : ".");
    safefree(home);
    fe->sftp.ready = true;
    fe->sftp.running = false;
}

// ---------------------------------------------------------------------------
// The queue

void sftp_enqueue_op(vn_frontend *fe, BinarySource *src) {
    uint32_t id = uint32_t(get_uint32(src));
    unsigned char code = get_byte(src);
    ptrlen path = get_string(src);
    ptrlen path2 = vn_sftp_op_has_second_path(code) ? get_string(src) : PTRLEN_LITERAL("");
    if (get_err(src) || get_avail(src))
        return; // not an operation frame we can answer
    vn_sftp_op *op = snew<vn_sftp_op>();
    op->id = id;
    op->op = code;
    op->path = mkstr(path);
    op->path2 = mkstr(path2);
    op->next = nullptr;
    if (fe->sftp.op_tail)
        fe->sftp.op_tail->next = op;
    else
        fe->sftp.op_head = op;
    fe->sftp.op_tail = op;
}

void sftp_cancel(vn_frontend *fe, uint32_t id) {
    if (id == 0 || vn_sftp_cancelled(fe, id))
        return;
    sgrowarray(fe->sftp.cancelled_ids, fe->sftp.cancelled_size, fe->sftp.n_cancelled);
    fe->sftp.cancelled_ids[fe->sftp.n_cancelled++] = id;
}

static void forget_cancellations_up_to(vn_frontend *fe, uint32_t id) {
    size_t kept = 0;
    for (size_t i = 0; i < fe->sftp.n_cancelled; i++)
        if (fe->sftp.cancelled_ids[i] > id)
            fe->sftp.cancelled_ids[kept++] = fe->sftp.cancelled_ids[i];
    fe->sftp.n_cancelled = kept;
}

static void run_op(vn_frontend *fe, const vn_sftp_op *op) {
    switch (op->op) {
    case VN_SFTP_OP_LIST:
        vn_sftp_list(fe, op->id, op->path);
        break;
    case VN_SFTP_OP_STAT:
        vn_sftp_stat(fe, op->id, op->path);
        break;
    case VN_SFTP_OP_MKDIR:
    case VN_SFTP_OP_RMDIR:
    case VN_SFTP_OP_REMOVE:
    case VN_SFTP_OP_RENAME:
    case VN_SFTP_OP_CREATE:
        vn_sftp_simple(fe, op->id, op->op, op->path, op->path2);
        break;
    case VN_SFTP_OP_DOWNLOAD:
        vn_sftp_download(fe, op->id, op->path, op->path2);
        break;
    case VN_SFTP_OP_UPLOAD:
        vn_sftp_upload(fe, op->id, op->path, op->path2);
        break;
    default:
        break; // unknown operations are dropped without a reply
    }
}

void sftp_drain_ops(vn_frontend *fe) {
    vn_sftp_state &st = fe->sftp;
    if (st.running)
        return;
    st.running = true;
    while (st.op_head && st.ready && !st.doomed && !fe->ui_closed && !fe->session_failed) {
        vn_sftp_op *op = st.op_head;
        st.op_head = op->next;
        if (!st.op_head)
            st.op_tail = nullptr;
        bool transfer = op->op == VN_SFTP_OP_DOWNLOAD || op->op == VN_SFTP_OP_UPLOAD;
        if (transfer && vn_sftp_cancelled(fe, op->id))
            vn_sftp_reply(fe, VN_FRAME_SFTP_DONE, op->id, false, "Cancelled");
        else
            run_op(fe, op);
        forget_cancellations_up_to(fe, op->id);
        free_op(op);
        if (st.stream_lost) {
            // The byte stream cannot be resynchronised after a length we
            // refused to read.
            st.doomed = true;
            vn_connection_fatal(fe, "SFTP protocol error: packet too large");
        }
    }
    st.running = false;
}

// ---------------------------------------------------------------------------
// One request, one reply

void vn_sftp_stat(vn_frontend *fe, uint32_t id, const char *path) {
    sftp_request *req = fxp_stat_send(path);
    sftp_packet *pkt = vn_sftp_await(fe, req);
    if (!pkt) {
        vn_sftp_reply(fe, VN_FRAME_SFTP_ATTRS, id, false, "connection lost");
        return;
    }
    fxp_attrs attrs{};
    if (!fxp_stat_recv(pkt, req, &attrs)) {
        vn_sftp_reply(fe, VN_FRAME_SFTP_ATTRS, id, false, vn_sftp_refusal());
        return;
    }
    strbuf *sb = strbuf_new();
    put_uint32(sb, id);
    put_bool(sb, true);
    vn_sftp_put_attrs(sb, attrs);
    send_frame(fe, VN_FRAME_SFTP_ATTRS, sb);
    strbuf_free(sb);
}

void vn_sftp_simple(vn_frontend *fe, uint32_t id, unsigned char code, const char *path,
                    const char *path2) {
    sftp_request *req = nullptr;
    switch (code) {
    case VN_SFTP_OP_MKDIR:
        req = fxp_mkdir_send(path, nullptr);
        break;
    case VN_SFTP_OP_RMDIR:
        req = fxp_rmdir_send(path);
        break;
    case VN_SFTP_OP_REMOVE:
        req = fxp_remove_send(path);
        break;
    case VN_SFTP_OP_RENAME:
        req = fxp_rename_send(path, path2);
        break;
    default: // VN_SFTP_OP_CREATE: fails when the file exists
        req = fxp_open_send(path, SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_EXCL, nullptr);
        break;
    }
    sftp_packet *pkt = vn_sftp_await(fe, req);
    if (!pkt) {
        vn_sftp_reply(fe, VN_FRAME_SFTP_RESULT, id, false, "connection lost");
        return;
    }
    bool ok;
    switch (code) {
    case VN_SFTP_OP_MKDIR:
        ok = fxp_mkdir_recv(pkt, req);
        break;
    case VN_SFTP_OP_RMDIR:
        ok = fxp_rmdir_recv(pkt, req);
        break;
    case VN_SFTP_OP_REMOVE:
        ok = fxp_remove_recv(pkt, req);
        break;
    case VN_SFTP_OP_RENAME:
        ok = fxp_rename_recv(pkt, req);
        break;
    default:
        if (fxp_handle *h = fxp_open_recv(pkt, req)) {
            vn_sftp_close_handle(fe, h);
            ok = true;
        } else {
            ok = false;
        }
        break;
    }
    vn_sftp_reply(fe, VN_FRAME_SFTP_RESULT, id, ok, ok ? "" : vn_sftp_refusal());
}

void vn_sftp_list(vn_frontend *fe, uint32_t id, const char *path) {
    sftp_request *req = fxp_opendir_send(path);
    sftp_packet *pkt = vn_sftp_await(fe, req);
    if (!pkt) {
        vn_sftp_reply(fe, VN_FRAME_SFTP_ENTRIES, id, false, "connection lost");
        return;
    }
    fxp_handle *dir = fxp_opendir_recv(pkt, req);
    if (!dir) {
        vn_sftp_reply(fe, VN_FRAME_SFTP_ENTRIES, id, false, vn_sftp_refusal());
        return;
    }

    strbuf *entries = strbuf_new();
    size_t count = 0, unusable = 0, empty_replies = 0;
    const char *failure = nullptr; // the listing is only complete at end of folder
    for (;;) {
        req = fxp_readdir_send(dir);
        pkt = vn_sftp_await(fe, req);
        if (!pkt) {
            failure = "connection lost";
            break;
        }
        fxp_names *names = fxp_readdir_recv(pkt, req);
        if (!names) {
            if (fxp_error_type() != SSH_FX_EOF)
                failure = vn_sftp_refusal();
            break;
        }
        empty_replies = names->nnames ? 0 : empty_replies + 1;
        for (size_t i = 0; i < names->nnames; i++) {
            const fxp_name &n = names->names[i];
            // No file can have such a name, and the application would
            // build a wrong path from it: "." and ".." pass as sent, and so
            // do control characters (the application shows them escaped).
            if (n.filename_len == 0 || strlen(n.filename) != n.filename_len ||
                strchr(n.filename, '/')) {
                unusable++;
                continue;
            }
            put_stringz(entries, n.filename);
            put_stringz(entries, n.longname);
            vn_sftp_put_attrs(entries, n.attrs);
            count++;
        }
        fxp_free_names(names);
        if (empty_replies >= VN_SFTP_MAX_EMPTY_NAME_REPLIES) {
            failure = "directory listing made no progress";
            break;
        }
        if (count > VN_SFTP_MAX_ENTRIES || entries->len > VN_SFTP_MAX_LISTING_BYTES) {
            failure = "directory too large to list";
            break;
        }
    }
    vn_sftp_close_handle(fe, dir);
    if (unusable && fe->logctx)
        logeventf(fe->logctx,
                  "%zu entries of the listing of %s left out: a name that was empty or held "
                  "\"/\" or a NUL", unusable, path);

    strbuf *sb = strbuf_new();
    put_uint32(sb, id);
    put_bool(sb, !failure);
    if (failure) {
        put_stringz(sb, failure);
    } else {
        put_uint32(sb, count);
        put_datapl(sb, ptrlen_from_strbuf(entries));
    }
    send_frame(fe, VN_FRAME_SFTP_ENTRIES, sb);
    strbuf_free(sb);
    strbuf_free(entries);
}
