// SFTP mode: the helper serves the application's file operations (frames
// 10 to 12 in, 139 to 144 out) over the SFTP subsystem of its session,
// one operation at a time and in arrival order.
//
// `SftpMode` is one object per session. The poll loop feeds it the
// channel's bytes and calls `step` at each of its turns (the moments it may
// send); replies and those turns move each operation's state machine on.
// Nothing in it waits: it never runs the poll loop itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/sftp.h"
#include "protocol/messages.h"
#include "runtime/bufchain.h"
#include "runtime/marshal.h"
#include "runtime/strbuf.h"

struct strbuf;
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

// What SFTP mode needs of its session. The helper's front end is one;
// tests use their own.
struct SftpModeHost {
    // The channel takes data (the session is up and ready for it).
    virtual bool may_start() = 0;
    // The channel can still deliver bytes.
    virtual bool connected() = 0;
    // The application went or the session failed: nothing more is done.
    virtual bool stopped() = 0;
    virtual void send(const void *data, size_t len) = 0;
    virtual size_t sendbuffer() = 0;
    virtual void frame(unsigned char type, const strbuf *payload) = 0;
    virtual void log(const char *text) = 0;
    virtual void fatal(const char *text) = 0;
    // Held data fell back below the limit: the connection may read again.
    virtual void unthrottle() = 0;
    // Asks for another turn of the loop soon, though nothing else happens.
    virtual void wake() = 0;

  protected:
    ~SftpModeHost() = default;
};

// One reply from the server: type, the id (absent for VERSION) and the
// bytes after it.
struct SftpReply {
    unsigned type = 0;
    uint32_t id = 0;
    std::string body;
};

class SftpOperation;

class SftpMode {
  public:
    explicit SftpMode(SftpModeHost *host);
    ~SftpMode();
    SftpMode(const SftpMode &) = delete;
    SftpMode &operator=(const SftpMode &) = delete;

    // Bytes of the session channel; returns the backlog to report.
    size_t feed(const void *data, size_t len);
    // The bytes held unread once over VN_SFTP_HELD_LIMIT, 0 below it.
    size_t backlog() const;
    // An operation frame; frames that do not parse are dropped.
    void enqueue(BinarySource *src);
    void cancel(uint32_t id);
    // A turn of the poll loop: starts SFTP once the channel takes data,
    // moves the running operation on, starts the next.
    void step();

    bool ready() const { return state_ == State::Ready; }
    bool failed() const { return state_ == State::Failed; }
    const char *state_name() const;
    // The running operation's state, "idle" when none runs.
    const char *operation_state() const;
    size_t outstanding() const { return requests_.size(); }

    // --- for the operations -------------------------------------------------
    // Sends a request packet (type, fresh id, body) and records it as
    // outstanding under the tag; returns the id.
    uint32_t request(unsigned type, const std::string &body, int tag = 0);
    // A request laid out by the caller: the 9 bytes at `p` get the packet
    // length, the type and a fresh id, recorded as outstanding under the
    // tag; the body of `body_len` bytes follows them. Returns the id.
    uint32_t request_header(unsigned char *p, unsigned type, size_t body_len, int tag = 0);
    // Sends requests laid out with request_header, whole packets back to
    // back (held while batching).
    void send_requests(const void *data, size_t len);
    // Requests made between these two go out in one send: one channel
    // message for many small requests, rather than one each.
    void begin_batch();
    void end_batch();
    // Drops an outstanding request: a reply to it is then foreign.
    void forget(uint32_t id);
    void forget_all();
    bool cancelled(uint32_t id) const;
    // No reply can come any more for what is outstanding.
    bool starved() const;
    size_t sendbuffer() { return host_->sendbuffer(); }
    bool stopped() { return host_->stopped(); }
    void frame(unsigned char type, const strbuf *payload) { host_->frame(type, payload); }
    void log(const char *text) { host_->log(text); }
    void wake() { host_->wake(); }
    // The first of n serial numbers for temporary file names, distinct
    // within the session.
    unsigned temp_serials(unsigned n) {
        unsigned first = temp_serial_;
        temp_serial_ += n;
        return first;
    }

  private:
    enum class State { Off, AwaitVersion, AwaitHome, Ready, Failed };
    struct Queued {
        uint32_t id;
        unsigned char code;
        std::string path, path2;
    };

    // The next whole packet, if one is held; sets stream_lost_ on a length
    // over the limit.
    bool next_packet(SftpReply *reply);
    void after_consume();
    // Someone waits for a packet: the version, or an outstanding request.
    bool awaiting() const;
    // A packet to whoever waits for it; null when none will come.
    void deliver(SftpReply *reply);
    void start_next();
    void finish_operation();
    void init_reply(const SftpReply *reply);
    uint32_t fresh_id(int tag);

    SftpModeHost *host_;
    State state_ = State::Off;
    mutable bufchain received_; // size queries take a non-const chain
    bool held_over_limit_ = false;
    bool stream_lost_ = false; // a length over the limit: nothing more parses
    bool stream_broken_ = false; // the connection went with a packet cut short
    std::map<uint32_t, int> requests_; // outstanding request ids, with their tags
    // Every id from 256 below this is outstanding.
    uint32_t low_free_ = SFTP_FIRST_REQUEST_ID;
    void freed(uint32_t id) {
        if (id < low_free_)
            low_free_ = id;
    }
    std::vector<Queued> queue_;
    size_t queue_head_ = 0;
    std::vector<uint32_t> cancelled_;
    std::unique_ptr<SftpOperation> running_;
    uint32_t running_id_ = 0;
    unsigned temp_serial_ = 0;
    bool batching_ = false;
    strbuf_ptr batch_; // requests held while batching
};

// The front end's side: the session's SFTP mode, made by the open-SFTP
// frame and owned by the front end.
struct VnSftp;
struct VnSftpDeleter {
    void operator()(VnSftp *s) const;
};
using VnSftpPtr = std::unique_ptr<VnSftp, VnSftpDeleter>;
void sftp_mode_started(vn_frontend *fe);
SftpMode *sftp_mode(vn_frontend *fe);
bool sftp_mode_active(vn_frontend *fe);
size_t sftp_mode_feed(vn_frontend *fe, const void *data, size_t len);
size_t sftp_mode_backlog(vn_frontend *fe);
void sftp_enqueue_op(vn_frontend *fe, BinarySource *src);
void sftp_cancel(vn_frontend *fe, uint32_t id);
// A turn of the poll loop (see SftpMode::step).
void sftp_mode_step(vn_frontend *fe);
