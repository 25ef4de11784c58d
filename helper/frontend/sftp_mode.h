// SFTP mode: the helper serves the application's file operations (frames
// 10 to 12 in, 139 to 144 out) over the SFTP subsystem of its session,
// one operation at a time and in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/messages.h"
#include "runtime/bufchain.h"
#include "runtime/marshal.h"

struct vn_frontend;


// Listings larger than this are refused rather than sent.
constexpr size_t VN_SFTP_MAX_ENTRIES = 100000;
// NAME replies in a row without an entry after which a listing fails: a
// server that never reaches the end of the folder must not hold it forever.
constexpr size_t VN_SFTP_MAX_EMPTY_NAME_REPLIES = 64;
constexpr size_t VN_SFTP_MAX_LISTING_BYTES = 16777216;
// Progress frames are sent at most once per this many bytes.
constexpr uint64_t VN_SFTP_PROGRESS_STEP = 65536;
constexpr size_t VN_SFTP_UPLOAD_BLOCK = 16384;
// SFTP bytes held unread beyond which the connection stops taking more
// from the server, until operations have read them; well above the largest
// packet, so that a packet being waited for always fits.
constexpr size_t VN_SFTP_HELD_LIMIT = 4 * 1048576;

struct vn_sftp_op {
    uint32_t id;
    unsigned char op;
    char *path, *path2;
    vn_sftp_op *next;
};

struct vn_sftp_state {
    bool started;   // the open-SFTP frame switched SFTP mode on
    bool ready;     // the protocol is initialised and the ready frame sent
    bool doomed;    // initialisation failed, or the stream was lost
    bool running;   // an operation is in progress (no re-entry)
    bool stream_lost; // a packet over the limit: nothing more can be parsed
    bool held_over_limit; // the connection was told to stop taking data
    bufchain received_data;
    vn_sftp_op *op_head, *op_tail;
    uint32_t *cancelled_ids;
    size_t n_cancelled, cancelled_size;
};

void sftp_state_init(vn_frontend *fe);
void sftp_state_free(vn_frontend *fe);

void sftp_mode_started(vn_frontend *fe);
bool sftp_mode_active(vn_frontend *fe);
bool sftp_mode_ready(vn_frontend *fe);
bool sftp_mode_failed(vn_frontend *fe);

// Standard-output bytes of the session channel; returns the backlog to
// report to the backend (see sftp_mode_backlog).
size_t sftp_mode_feed(vn_frontend *fe, const void *data, size_t len);
// The SFTP bytes held unread once they are over VN_SFTP_HELD_LIMIT, 0
// below it.
size_t sftp_mode_backlog(vn_frontend *fe);
// Initialises SFTP once the backend accepts data.
void sftp_mode_begin(vn_frontend *fe);
void sftp_enqueue_op(vn_frontend *fe, BinarySource *src);
void sftp_cancel(vn_frontend *fe, uint32_t id);
void sftp_drain_ops(vn_frontend *fe);
