// Frame transport with the application, the end of a session, and the main
// loop's three callbacks.
#include "frontend/frontend.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include "frontend/keyimport.h"
#include "frontend/seat.h"
#include "frontend/session.h"
#include "frontend/sshproxy.h"
#include "network/proxy.h"
#include "runtime/backend.h"
#include "runtime/conf.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/random.h"

static vn_frontend *current_frontend = nullptr;

void vn_set_current_frontend(vn_frontend *fe) { current_frontend = fe; }
vn_frontend *vn_current_frontend() { return current_frontend; }

void vn_frontend_init(vn_frontend *fe, int in_fd, int out_fd) {
    *fe = vn_frontend{};
    bufchain_init(&fe->to_ui);
    bufchain_init(&fe->pending_input);
    fe->from_ui = strbuf_make_nm();
    fe->vn_seat.fe = fe;
    fe->vn_logpolicy.fe = fe;
    fe->next_pending_id = 1;
    fe->importer = vn_default_key_importer();
    fe->in_fd = in_fd;
    fe->out_fd = out_fd;
    set_ssh_proxy_connector(sshproxy_new_connection);
}

void vn_frontend_cleanup(vn_frontend *fe) {
    fe->sftp.reset();
    bufchain_clear(&fe->to_ui);
    bufchain_clear(&fe->pending_input);
    fe->eofs_after_input.clear();
    fe->from_ui.reset();
    fe->fatal_message.reset();
    fe->converted_key_path.reset();
    fe->converted_key_passphrase.reset();
    for (auto &path : fe->proxy_key_paths)
        path.reset();
    fe->n_proxy_key_paths = 0;
    for (auto &path : fe->jump_key_files)
        path.reset();
    fe->converted_key_prompt.reset();
    fe->private_dir.reset();
    vn_pending_clear(fe);
    free_prompts(fe->import_prompts);
    fe->import_prompts = nullptr;
    if (fe->ldisc)
        ldisc_free(fe->ldisc);
    fe->ldisc = nullptr;
    if (fe->backend)
        backend_free(fe->backend);
    fe->backend = nullptr;
    if (fe->logctx)
        log_free(fe->logctx);
    fe->logctx = nullptr;
    if (fe->conf)
        conf_free(fe->conf);
    fe->conf = nullptr;
    if (current_frontend == fe)
        current_frontend = nullptr;
}

// ---------------------------------------------------------------------------
// Outgoing frames

// Appends data to the open data frame when it is of the same kind, none of
// it has been written and it has room; the application reads the same
// bytes, in one frame instead of several.
static bool merge_into_open_frame(vn_frontend *fe, unsigned char type, unsigned char lead,
                                  ptrlen data) {
    if (!fe->open_frame || fe->open_frame_type != type || fe->open_frame_lead != lead ||
        fe->open_frame_pos < fe->to_ui_written ||
        data.len > VN_MAX_MERGED_FRAME - fe->open_frame_len)
        return false;
    fe->open_frame_len += data.len;
    bufchain_add(&fe->to_ui, data.ptr, data.len);
    unsigned char length[4];
    PUT_32BIT_MSB_FIRST(length, uint32_t(fe->open_frame_len));
    bufchain_overwrite(&fe->to_ui, size_t(fe->open_frame_pos - fe->to_ui_written) + 1, length,
                       sizeof(length));
    return true;
}

// Queues the header and the payload's two parts, then writes what it can.
static void queue_frame(vn_frontend *fe, unsigned char type, ptrlen head, ptrlen rest) {
    vn_assert_msg(rest.len <= 0xFFFFFFFFu - head.len, "frame payload too long");
    unsigned char header[VN_FRAME_HEADER_LEN];
    header[0] = type;
    PUT_32BIT_MSB_FIRST(header + 1, uint32_t(head.len + rest.len));
    fe->open_frame = false;
    fe->open_frame_pos = fe->to_ui_written + bufchain_size(&fe->to_ui);
    bufchain_add(&fe->to_ui, header, sizeof(header));
    if (head.len)
        bufchain_add(&fe->to_ui, head.ptr, head.len);
    if (rest.len)
        bufchain_add(&fe->to_ui, rest.ptr, rest.len);
    if (!fe->ui_flush_held)
        flush_to_ui(fe, false);
}

void send_frame(vn_frontend *fe, unsigned char type, const strbuf *payload) {
    queue_frame(fe, type, payload ? ptrlen_from_strbuf(payload) : make_ptrlen(nullptr, 0),
                make_ptrlen(nullptr, 0));
}

void send_data_frame(vn_frontend *fe, unsigned char type, unsigned char lead, ptrlen data) {
    if (merge_into_open_frame(fe, type, lead, data))
        return; // the pipe is full: the loop writes once it can take more
    queue_frame(fe, type, make_ptrlen(&lead, 1), data);
    if (data.len < VN_MAX_MERGED_FRAME) {
        fe->open_frame = true;
        fe->open_frame_type = type;
        fe->open_frame_lead = lead;
        fe->open_frame_len = 1 + data.len;
    }
}

void send_string_frame(vn_frontend *fe, unsigned char type, const char *text) {
    strbuf_ptr sb = strbuf_make();
    put_stringz(sb.get(), text ? text : "");
    send_frame(fe, type, sb.get());
    sb.reset();
}

void send_hello(vn_frontend *fe) {
    strbuf_ptr sb = strbuf_make();
    put_uint32(sb.get(), VN_PROTOCOL_VERSION);
    put_stringz(sb.get(), ver);
    send_frame(fe, VN_FRAME_HELLO, sb.get());
    sb.reset();
}

// Waits without a time-out until `fd` can take more bytes. Errors and
// hang-ups also end the wait: the next write meets them.
static void wait_writable(int fd) {
    struct pollfd pfd = {fd, POLLOUT, 0};
    while (poll(&pfd, 1, -1) < 0 && errno == EINTR) {
    }
}

void flush_to_ui(vn_frontend *fe, bool final) {
    // Several queued blocks go in one system call.
    constexpr size_t MAX_BLOCKS = 64;
    ptrlen blocks[MAX_BLOCKS];
    struct iovec iov[MAX_BLOCKS];
    while (bufchain_size(&fe->to_ui) > 0) {
        size_t nblocks = bufchain_prefixes(&fe->to_ui, blocks, MAX_BLOCKS);
        for (size_t i = 0; i < nblocks; i++)
            iov[i] = {const_cast<void *>(blocks[i].ptr), blocks[i].len};
        ssize_t n = writev(fe->out_fd, iov, int(nblocks));
        if (n > 0) {
            bufchain_consume(&fe->to_ui, size_t(n));
            fe->to_ui_written += uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!final)
                return; // the loop watches for writability and calls again
            wait_writable(fe->out_fd);
            continue;
        }
        // The application is gone: nobody is left to tell, and nothing
        // else may be written, so no clean-up either.
        _exit(1);
    }
}

// ---------------------------------------------------------------------------
// Incoming frames

size_t vn_split_frames(ptrlen data, vn_frame_handler handler, void *ctx) {
    const unsigned char *p = static_cast<const unsigned char *>(data.ptr);
    size_t offset = 0;
    while (data.len - offset >= VN_FRAME_HEADER_LEN) {
        unsigned char type = p[offset];
        size_t length = GET_32BIT_MSB_FIRST(p + offset + 1);
        size_t body = offset + VN_FRAME_HEADER_LEN;
        if (data.len - body < length)
            break; // completed by a later read
        handler(ctx, type, make_ptrlen(p + body, length));
        offset = body + length;
    }
    return offset;
}

// Frames that must keep their place behind terminal input: the input
// itself and specials (an EOF ends the input before it, a break follows it).
static bool ordered_with_input(unsigned char type) {
    return type == VN_FRAME_INPUT || type == VN_FRAME_SPECIAL;
}

// Terminal input held in the helper (front end and backend together).
static size_t input_backlog(vn_frontend *fe) {
    return bufchain_size(&fe->pending_input) + (fe->backend ? fe->backend->sendbuffer() : 0);
}

// Whether held input drains without anything more from the application:
// a running backend that takes input and asks nothing. Otherwise the
// application's answer may be behind the input, so reading goes on.
static bool input_drains_alone(vn_frontend *fe) {
    return fe->backend && fe->session_started && fe->backend->sendok() && !fe->pending_list;
}

void process_from_ui(vn_frontend *fe) {
    // Complete frames are handled in order, except that while too much
    // terminal input waits, the input and the frames ordered with it stay
    // in the buffer and the control frames behind them (answers, close,
    // resize, settings) are handled at once, so that input never holds up
    // the answer it waits for. Bytes before `from_ui_scanned` are known to
    // be held frames.
    // A handler that runs a nested loop reads more into the buffer; the
    // walk below goes on to those bytes.
    static bool walking = false;
    if (walking)
        return;
    walking = true;
    strbuf *buf = fe->from_ui.get();
    size_t rd = fe->from_ui_scanned, wr = fe->from_ui_scanned;
    bool holding = wr > 0;
    while (!fe->ui_closed && buf->len - rd >= VN_FRAME_HEADER_LEN) {
        unsigned char type = buf->u[rd];
        size_t length = GET_32BIT_MSB_FIRST(buf->u + rd + 1);
        if (length > VN_MAX_FRAME_PAYLOAD) {
            std::string msg =
                str_printf("Frame of type %u from the application announces %zu bytes, "
                           "more than the largest frame (%u bytes)",
                           unsigned(type), length, unsigned(VN_MAX_FRAME_PAYLOAD));
            vn_connection_fatal(fe, msg.c_str());
            fe->ui_closed = true;
            break;
        }
        size_t whole = VN_FRAME_HEADER_LEN + length;
        if (buf->len - rd < whole)
            break; // completed by a later read
        if (!holding && ordered_with_input(type) && input_backlog(fe) >= VN_INPUT_BACKLOG_LIMIT)
            holding = true;
        if (holding && ordered_with_input(type)) {
            memmove(buf->u + wr, buf->u + rd, whole);
            wr += whole;
            rd += whole;
            continue;
        }
        rd += whole;
        vn_dispatch_frame(fe, type, make_ptrlen(buf->u + rd - length, length));
    }
    fe->from_ui_scanned = wr;
    size_t rest = buf->len - rd;
    memmove(buf->u + wr, buf->u + rd, rest);
    smemclr(buf->u + wr + rest, rd - wr);
    strbuf_shrink_to(buf, wr + rest);
    walking = false;
}

// Held frames go back through the handlers once the backlog has room.
static void release_held_frames(vn_frontend *fe) {
    if (fe->from_ui_scanned > 0 && input_backlog(fe) < VN_INPUT_BACKLOG_LIMIT) {
        fe->from_ui_scanned = 0;
        process_from_ui(fe);
    }
}

// One read of at most one block, straight into the unparsed bytes (which
// are wiped when they go); end of input and errors close the session.
static void read_from_ui(vn_frontend *fe) {
    strbuf *buf = fe->from_ui.get();
    size_t before = buf->len;
    ssize_t n = read(fe->in_fd, strbuf_append(buf, VN_READ_BLOCK), VN_READ_BLOCK);
    strbuf_shrink_to(buf, before + (n > 0 ? size_t(n) : 0));
    if (n > 0)
        process_from_ui(fe);
    else if (n == 0 || errno != EINTR)
        fe->ui_closed = true;
}

void service_stdin(vn_frontend *fe) { read_from_ui(fe); }

// ---------------------------------------------------------------------------
// Session end

void vn_connection_fatal(vn_frontend *fe, const char *message) {
    fe->fatal_message.reset(dupstr(message ? message : ""));
    fe->session_failed = true;
    send_string_frame(fe, VN_FRAME_FATAL, fe->fatal_message.get());
}

void finish(vn_frontend *fe) {
    vn_report_dropped_eventlog(fe);
    int code = VN_EXIT_FAILED;
    if (fe->backend && !fe->session_failed)
        code = fe->backend->exitcode();

    strbuf_ptr sb = strbuf_make();
    put_uint32(sb.get(), uint32_t(code));
    put_stringz(sb.get(), fe->fatal_message ? fe->fatal_message.get() : "");
    send_frame(fe, VN_FRAME_EXIT, sb.get());
    sb.reset();
    // The exit frame is the last thing the application hears from us.
    flush_to_ui(fe, true);

    vn_remove_temp_files(fe);
    if (fe->logctx)
        logflush(fe->logctx);

    random_save_seed();
}

// ---------------------------------------------------------------------------
// Termination signals

// Signal handlers may only poke the pipe; the loop does the rest.
static int signal_pipe[2] = {-1, -1};
static vn_frontend *signal_frontend = nullptr;

static void termination_signal(int) {
    int saved = errno;
    char byte = 0;
    ssize_t ignored = write(signal_pipe[1], &byte, 1);
    (void)ignored; // a full pipe already holds a wake-up
    errno = saved;
}

static void signal_pipe_readable(int fd, int) {
    char drain[64];
    while (read(fd, drain, sizeof(drain)) > 0) {
    }
    if (signal_frontend)
        signal_frontend->ui_closed = true;
}

void vn_install_signal_pipe(vn_frontend *fe) {
    vn_assert(signal_pipe[0] < 0);
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        signal_pipe[0] = signal_pipe[1] = -1;
        return; // without it the helper still ends on a close frame
    }
    signal_frontend = fe;
    uxsel_set(signal_pipe[0], SELECT_R, signal_pipe_readable);
    zarvo_signal(SIGTERM, termination_signal);
    zarvo_signal(SIGHUP, termination_signal);
    zarvo_signal(SIGINT, termination_signal);
}

// ---------------------------------------------------------------------------
// Main loop callbacks

static void feed_pending_input(vn_frontend *fe) {
    while (fe->backend) {
        if (!fe->eofs_after_input.empty() && fe->input_fed == fe->eofs_after_input.front()) {
            fe->eofs_after_input.pop_front();
            fe->backend->special(SPECIAL_EOF, 0);
            continue;
        }
        if (bufchain_size(&fe->pending_input) == 0 || !fe->backend->sendok() ||
            fe->backend->sendbuffer() >= VN_INPUT_BACKLOG_LIMIT)
            break;
        ptrlen block = bufchain_prefix(&fe->pending_input);
        size_t len = block.len;
        if (!fe->eofs_after_input.empty())
            len = size_t(std::min<uint64_t>(len, fe->eofs_after_input.front() - fe->input_fed));
        fe->backend->send(static_cast<const char *>(block.ptr), len);
        bufchain_consume(&fe->pending_input, len);
        fe->input_fed += len;
    }
}

bool vn_pw_setup(void *ctx, pollwrapper *pw) {
    vn_frontend *fe = static_cast<vn_frontend *>(ctx);
    // While input waits beyond its limit and will drain by itself, the
    // application's frames are left unread once a limit's worth of them is
    // held too, so that a fast writer cannot make the helper buffer without
    // bound.
    if (!fe->ui_closed &&
        (fe->from_ui->len < VN_INPUT_BACKLOG_LIMIT || !input_drains_alone(fe)))
        pollwrap_add_fd_rwx(pw, fe->in_fd, SELECT_R);
    if (bufchain_size(&fe->to_ui) > 0)
        pollwrap_add_fd_rwx(pw, fe->out_fd, SELECT_W);
    return true;
}

void vn_pw_check(void *ctx, pollwrapper *pw) {
    vn_frontend *fe = static_cast<vn_frontend *>(ctx);
    if (!fe->ui_closed && pollwrap_check_fd_rwx(pw, fe->in_fd, SELECT_R))
        read_from_ui(fe);
    if (pollwrap_check_fd_rwx(pw, fe->out_fd, SELECT_W))
        flush_to_ui(fe, false);
    if (fe->backend && fe->session_started && fe->backend->connected())
        fe->backend->unthrottle(fe->sftp ? sftp_mode_backlog(fe) : bufchain_size(&fe->to_ui));
    feed_pending_input(fe);
    release_held_frames(fe);
}

bool vn_continue(void *ctx, bool, bool) {
    vn_frontend *fe = static_cast<vn_frontend *>(ctx);
    // SFTP mode takes its turn first: a connection that has gone still
    // gets its operations answered.
    sftp_mode_step(fe);
    if (fe->ui_closed || fe->session_failed)
        return false;
    if (fe->backend && fe->session_started && !fe->backend->connected())
        return false;
    feed_pending_input(fe);
    release_held_frames(fe);
    if (fe->ui_closed || fe->session_failed)
        return false;
    if (fe->sftp) {
        sftp_mode_step(fe);
        if (fe->ui_closed || fe->session_failed)
            return false;
    }
    return true;
}
