// vendrel-session's front end: the frame transport with the application on
// standard input and output, and the three callbacks that plug it into the
// main loop.
//
// All of the front end's state lives in one vn_frontend object, so tests can
// run a front end over pipes of their own inside the test process. The
// program itself has exactly one, installed with vn_set_current_frontend so
// that the context-free hooks (modalfatalbox, nonfatal, the signal pipe) can
// reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "frontend/seat.h"
#include "protocol/frames.h"
#include "protocol/messages.h"
#include "frontend/sftp_mode.h"
#include "runtime/bufchain.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"
#include "runtime/uxsel.h"

struct Backend;
struct Conf;
struct LogState;
struct Ldisc;
struct vn_key_importer;

constexpr size_t VN_READ_BLOCK = 65536;
// Output data queued behind a full pipe is appended to the last output
// frame still wholly unwritten, up to this payload size, so that a slow
// reader gets fewer, larger frames with the same bytes.
constexpr size_t VN_MAX_MERGED_FRAME = 1 << 16;
// Terminal input queued in the helper (front end and backend together)
// above which further input frames wait unhandled for a while.
constexpr size_t VN_INPUT_BACKLOG_LIMIT = 1 << 20;
// Frames queued for the application above which event-log lines are
// dropped (and counted) instead of queued.
constexpr size_t VN_EVENTLOG_BACKLOG_LIMIT = 4 << 20;

// Splits `data` into complete frames, calling `handler` once per frame in
// order. Returns the number of bytes consumed: everything up to the first
// incomplete frame. Pure: it touches nothing but its arguments.
using vn_frame_handler = void (*)(void *ctx, unsigned char type, ptrlen payload);
size_t vn_split_frames(ptrlen data, vn_frame_handler handler, void *ctx);

struct vn_frontend {
    bufchain to_ui;         // frame bytes queued for the application
    uint64_t to_ui_written; // bytes of to_ui written so far, in total
    // The last data frame queued, while it may still take more data: its
    // header's position (counted like to_ui_written), type, lead byte and
    // payload length.
    bool open_frame;
    uint64_t open_frame_pos;
    unsigned char open_frame_type, open_frame_lead;
    size_t open_frame_len;
    // Frames queued meanwhile are written together when the holder lets
    // go, rather than one system call each.
    bool ui_flush_held = false;
    strbuf_ptr from_ui;     // unparsed input bytes (non-moving: may hold secrets)
    size_t from_ui_scanned; // leading bytes of from_ui that are held frames
    bufchain pending_input; // terminal input waiting for the backend
    // EOF specials wait for the input queued before them: each goes once
    // the backend has taken its count of input bytes in all (oldest first).
    std::deque<uint64_t> eofs_after_input;
    uint64_t input_queued, input_fed; // bytes of input, in total
    bool ui_closed;
    bool session_started;
    bool session_failed;
    sfree_ptr<char> fatal_message;
    Backend *backend;
    Conf *conf;
    LogState *logctx;
    Ldisc *ldisc;
    VnSeat vn_seat;
    VnLogPolicy vn_logpolicy;
    PendingInteraction *pending_list; // newest first
    unsigned next_pending_id;         // shared by every kind of question
    int log_escape_state;             // escape filter of the printable log
    uint64_t eventlog_dropped;        // event-log lines dropped since the last count
    // Key conversion (session start). The passphrase is kept for one silent
    // answer to the backend's question about the converted key, recognised
    // by its exact prompt text.
    const vn_key_importer *importer;
    int import_type;
    sfree_ptr<char> converted_key_path;
    secret_str converted_key_passphrase;
    sfree_ptr<char> converted_key_prompt;
    prompts_t *import_prompts; // the conversion's passphrase question
    sfree_ptr<char> private_dir; // where converted keys are written, once known
    bool private_dir_made;       // made with mkdtemp, so removed at exit
    sfree_ptr<char> proxy_key_paths[2];
    int n_proxy_key_paths;
    // The key file and certificate a jump host's session file names, as
    // files the SSH backend can read (null when it names none).
    sfree_ptr<char> jump_key_files[2];
    VnSftpPtr sftp; // SFTP mode, once the open-SFTP frame asked for it
    // Standard input and output in the program; tests substitute pipes.
    int in_fd;
    int out_fd;
};

// Sets up a front end reading in_fd and writing out_fd (out_fd should
// already be non-blocking). vn_frontend_cleanup releases what it owns, for
// tests; the program simply exits.
void vn_frontend_init(vn_frontend *fe, int in_fd, int out_fd);
void vn_frontend_cleanup(vn_frontend *fe);

void vn_set_current_frontend(vn_frontend *fe);
vn_frontend *vn_current_frontend();

// Outgoing frames. A null payload gives a frame of length 0; a null text is
// sent as the empty string.
void send_frame(vn_frontend *fe, unsigned char type, const strbuf *payload);
void send_string_frame(vn_frontend *fe, unsigned char type, const char *text);
// A payload of one leading byte and then `data`, queued without a copy in
// between (the output path: every byte the server sends passes here).
void send_data_frame(vn_frontend *fe, unsigned char type, unsigned char lead, ptrlen data);
void send_hello(vn_frontend *fe);
// Writes queued bytes. With `final` it waits until everything is written;
// otherwise it stops when the pipe is full. A broken output ends the process
// with status 1 at once.
void flush_to_ui(vn_frontend *fe, bool final);

// Incoming frames. vn_dispatch_frame handles one complete frame by type;
// unknown types are skipped.
void process_from_ui(vn_frontend *fe);
void vn_dispatch_frame(vn_frontend *fe, unsigned char type, ptrlen payload);
void service_stdin(vn_frontend *fe);

// Ends the session: the exit frame, written completely, then clean-up.
void finish(vn_frontend *fe);

// The fatal operation of the seat: records the message, marks the session
// failed and tells the application.
void vn_connection_fatal(vn_frontend *fe, const char *message);

// SIGTERM, SIGHUP and SIGINT end the session through the normal loop exit
// (and so through finish), by way of a self-pipe watched by the main loop.
// Needs uxsel_init first.
void vn_install_signal_pipe(vn_frontend *fe);

// The main loop's callbacks; ctx is the vn_frontend.
bool vn_pw_setup(void *ctx, pollwrapper *pw);
void vn_pw_check(void *ctx, pollwrapper *pw);
bool vn_continue(void *ctx, bool found_any_fd, bool ran_any_callback);
