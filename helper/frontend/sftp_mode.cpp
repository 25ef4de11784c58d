// SFTP mode: the session's object (start-up, the byte stream and its
// packets, outstanding requests by id, the operation queue and the
// cancellations) and the front end's host for it. The operations are in
// sftp_ops.cpp and sftp_transfer.cpp.
#include "frontend/sftp_mode.h"

#include <algorithm>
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

SftpMode::SftpMode(SftpModeHost *host) : host_(host) { bufchain_init(&received_); }

// The operation goes first: it was given a pointer to this object, so the other members must still
// exist while it is destroyed.
SftpMode::~SftpMode() {
    running_.reset();
    bufchain_clear(&received_);
}

const char *SftpMode::state_name() const {
    switch (state_) {
    case State::Off: return "off";
    case State::AwaitVersion: return "awaiting version";
    case State::AwaitHome: return "awaiting home folder";
    case State::Ready: return running_ ? "running" : "ready";
    case State::Failed: return "failed";
    }
    return "?";
}

const char *SftpMode::operation_state() const {
    return running_ ? running_->state_name() : "idle";
}

// ---------------------------------------------------------------------------
// The byte stream

size_t SftpMode::feed(const void *data, size_t len) {
    if (len)
        bufchain_add(&received_, data, len);
    // A non-zero result is remembered in `held_over_limit_`, so that the later fall below the
    // limit is reported to the host.
    size_t held = backlog();
    if (held)
        held_over_limit_ = true;
    return held;
}

// Gives the whole amount held, not the excess. With the limit of 4194304, exactly that many bytes
// give 0 and one more gives 4194305.
size_t SftpMode::backlog() const {
    size_t held = bufchain_size(&received_);
    return held > VN_SFTP_HELD_LIMIT ? held : 0;
}

// Must follow every consumption from `received_`. Clearing the flag first makes it one
// `unthrottle` per crossing, however many packets are read afterwards.
void SftpMode::after_consume() {
    if (held_over_limit_ && backlog() == 0) {
        held_over_limit_ = false;
        host_->unthrottle();
    }
}

// Takes one packet off the stream. Nothing is consumed until the packet is whole, so a partial one
// is simply looked at again on a later call. Packets too short to carry an id still return true,
// with type 0, so that the caller goes on to the next one.
bool SftpMode::next_packet(SftpReply *reply) {
    if (stream_lost_ || stream_broken_ || bufchain_size(&received_) < 4)
        return false;
    unsigned char lenbuf[4];
    bufchain_fetch(&received_, lenbuf, 4);
    size_t length = GET_32BIT_MSB_FIRST(lenbuf);
    if (length > SFTP_MAX_PACKET) {
        // The stream cannot be resynchronised after a length we refuse to
        // read.
        stream_lost_ = true;
        bufchain_consume(&received_, 4);
        after_consume();
        return false;
    }
    // The check at the top guarantees at least 4 bytes, so the subtraction cannot wrap.
    if (bufchain_size(&received_) - 4 < length)
        return false;
    bufchain_consume(&received_, 4);
    *reply = SftpReply{};
    if (length == 0) {
        after_consume();
        return true; // no type: answers nothing
    }
    // The type and id first, then the body straight into the reply: a
    // data reply's bytes are copied once here.
    unsigned char head[5];
    bufchain_fetch(&received_, head, 1);
    size_t rest = 1;
    reply->type = head[0];
    // VERSION carries no id, so its version number stays at the start of the body. For other types
    // the id is taken off: a packet of length 17 leaves a body of 12 bytes.
    if (reply->type != SSH_FXP_VERSION) {
        if (length < 5) {
            bufchain_consume(&received_, length);
            after_consume();
            reply->type = 0; // no id: answers nothing
            return true;
        }
        // The earlier fetch did not consume the type byte, so this one reads it again and the id
        // starts at `head + 1`.
        bufchain_fetch(&received_, head, 5);
        reply->id = GET_32BIT_MSB_FIRST(head + 1);
        rest = 5;
    }
    bufchain_consume(&received_, rest);
    reply->body.resize(length - rest);
    if (length > rest)
        bufchain_fetch_consume(&received_, reply->body.data(), length - rest);
    after_consume();
    return true;
}

// Says nothing of packets still held: `step` tries `next_packet` first, so whole packets that
// arrived before the end are delivered before anyone is told of it.
bool SftpMode::starved() const {
    return stream_lost_ || stream_broken_ || host_->stopped() || !host_->connected();
}

// ---------------------------------------------------------------------------
// Requests

uint32_t SftpMode::fresh_id(int tag) {
    // The lowest id from 256 up that is not outstanding: every id below
    // low_free_ is, so the search starts there rather than at 256 (with
    // many writes in flight it would otherwise walk most of them).
    uint32_t id = low_free_;
    // With 256, 257 and 259 outstanding and `low_free_` at 258, the search lands on 259, so 258 is
    // given out and `low_free_` becomes 259. The next call walks past 259 and gives 260.
    auto it = requests_.lower_bound(id);
    for (; it != requests_.end() && it->first == id; ++it)
        id++;
    // `it` is the entry just after the new id, which is the hint that spares the map a second
    // search.
    requests_.emplace_hint(it, id, tag);
    low_free_ = id + 1;
    return id;
}

uint32_t SftpMode::request_header(unsigned char *p, unsigned type, size_t body_len, int tag) {
    uint32_t id = fresh_id(tag);
    // The length counts the type byte and the id but not itself: a 20-byte body gives 25, in a
    // packet of 29 bytes.
    PUT_32BIT_MSB_FIRST(p, uint32_t(body_len + 5));
    p[4] = static_cast<unsigned char>(type);
    PUT_32BIT_MSB_FIRST(p + 5, id);
    return id;
}

void SftpMode::send_requests(const void *data, size_t len) {
    if (!len)
        return;
    if (batching_)
        put_data(batch_.get(), data, len);
    else
        host_->send(data, len);
}

uint32_t SftpMode::request(unsigned type, const std::string &body, int tag) {
    uint32_t id = fresh_id(tag);
    // Sized once: a write request carries a whole block of file data.
    strbuf_ptr pkt = batching_ ? nullptr : strbuf_make_nm();
    // While batching the packet is built directly at the end of the batch, and `pkt` stays null so
    // that nothing is sent here.
    strbuf *out = batching_ ? batch_.get() : pkt.get();
    auto *p = static_cast<unsigned char *>(strbuf_append(out, 9 + body.size()));
    PUT_32BIT_MSB_FIRST(p, uint32_t(body.size() + 5));
    p[4] = static_cast<unsigned char>(type);
    PUT_32BIT_MSB_FIRST(p + 5, id);
    if (!body.empty())
        memcpy(p + 9, body.data(), body.size());
    if (pkt)
        host_->send(pkt->u, pkt->len);
    return id;
}

void SftpMode::begin_batch() {
    if (!batch_)
        batch_ = strbuf_make_nm();
    batching_ = true;
}

void SftpMode::end_batch() {
    batching_ = false;
    // An empty batch sends nothing. The buffer is emptied but kept for the next batch.
    if (batch_ && batch_->len) {
        host_->send(batch_->u, batch_->len);
        strbuf_shrink_to(batch_.get(), 0);
    }
}

// Only an id that really was outstanding may lower `low_free_`; an unknown one such as 5 would
// otherwise make ids below 256 available.
void SftpMode::forget(uint32_t id) {
    if (requests_.erase(id))
        freed(id);
}

void SftpMode::forget_all() {
    requests_.clear();
    // With no request left, the lowest free id is the first one again.
    low_free_ = SFTP_FIRST_REQUEST_ID;
}

// ---------------------------------------------------------------------------
// Queue and cancellations

void SftpMode::enqueue(BinarySource *src) {
    uint32_t id = uint32_t(get_uint32(src));
    unsigned char code = get_byte(src);
    ptrlen path = get_string(src);
    // The second path is read only for codes that have one. Bytes left over after the expected
    // fields make the whole frame invalid, as does missing data.
    ptrlen path2 = vn_sftp_op_has_second_path(code) ? get_string(src) : PTRLEN_LITERAL("");
    if (get_err(src) || get_avail(src))
        return; // not an operation frame we can answer
    // Paths are used as text: a NUL ends them.
    auto text = [](ptrlen p) {
        const char *s = static_cast<const char *>(p.ptr);
        return std::string(s, strnlen(s, p.len));
    };
    queue_.push_back(Queued{id, code, text(path), text(path2)});
}

bool SftpMode::cancelled(uint32_t id) const {
    return std::find(cancelled_.begin(), cancelled_.end(), id) != cancelled_.end();
}

// An id is recorded whether its operation is running, queued or not yet known. Entries leave the
// list once an operation with that id or a higher one is over.
void SftpMode::cancel(uint32_t id) {
    if (id == 0 || cancelled(id))
        return;
    cancelled_.push_back(id);
}

void SftpMode::start_next() {
    // The head index advances instead of erasing from the front, and the vector is emptied once
    // drained. The entry is moved out first because `clear` would destroy it.
    Queued op = std::move(queue_[queue_head_++]);
    if (queue_head_ == queue_.size()) {
        queue_.clear();
        queue_head_ = 0;
    }
    bool transfer = op.code == VN_SFTP_OP_DOWNLOAD || op.code == VN_SFTP_OP_UPLOAD;
    // A transfer cancelled while queued is answered here without starting. Other operations are
    // started even if their id is cancelled.
    if (transfer && cancelled(op.id)) {
        strbuf_ptr sb = strbuf_make();
        put_uint32(sb.get(), op.id);
        put_bool(sb.get(), false);
        put_stringz(sb.get(), "Cancelled");
        host_->frame(VN_FRAME_SFTP_DONE, sb.get());
    } else {
        running_ = sftp_operation_new(this, op.id, op.code, op.path, op.path2);
    }
    // `step` calls this only when nothing is running, so `running_` is still null after the
    // cancelled branch.
    if (running_) {
        running_->start();
    } else {
        // Answered already (a cancelled transfer), or an unknown operation,
        // which is dropped without a reply.
        std::erase_if(cancelled_, [&](uint32_t c) { return c <= op.id; });
    }
    running_id_ = op.id;
}

// Cancellations with higher ids survive for operations still to come: after operation 7, a list of
// 5, 7 and 9 keeps only 9.
void SftpMode::finish_operation() {
    running_.reset();
    // Whatever is still outstanding answers nothing of the next one.
    forget_all();
    // Cancellations of this operation and of earlier ids are done with.
    std::erase_if(cancelled_, [&](uint32_t c) { return c <= running_id_; });
    // An oversized packet becomes fatal only here, after the running operation was told that no
    // replies are coming and has finished.
    if (stream_lost_) {
        state_ = State::Failed;
        host_->fatal("SFTP protocol error: packet too large");
    }
}

// ---------------------------------------------------------------------------
// Start-up and the loop's turns

void SftpMode::init_reply(const SftpReply *r) {
    // Called once for the version and once for the home folder, with null when no answer can come.
    // A missing version is fatal; a missing home folder is not.
    if (state_ == State::AwaitVersion) {
        // Extension pairs are of no interest.
        bool ok = false;
        // Versions up to 3 are accepted; a server answering 4, or with fewer than 4 body bytes,
        // fails the start-up.
        if (r && r->type == SSH_FXP_VERSION && r->body.size() >= 4)
            ok = GET_32BIT_MSB_FIRST(r->body.data()) <= SFTP_PROTO_VERSION;
        if (!ok) {
            state_ = State::Failed;
            host_->fatal("Server did not start the SFTP subsystem");
            return;
        }
        state_ = State::AwaitHome;
        // Recording this request as outstanding is what keeps `awaiting` true until the home
        // folder is answered.
        request(SSH_FXP_REALPATH, sftp_body_path("."));
        return;
    }
    std::string home;
    if (!r || !sftp_reply_home(*r, &home))
        home.assign(1, '.'); // (not = ".": GCC 12 misreads that inlined here)
    strbuf_ptr sb = strbuf_make();
    put_stringz(sb.get(), home.c_str());
    host_->frame(VN_FRAME_SFTP_READY, sb.get());
    state_ = State::Ready;
}

bool SftpMode::awaiting() const {
    // INIT has no id and so no entry in `requests_`; the state stands in for it. When nothing is
    // awaited, packets stay unread in `received_`.
    return state_ == State::AwaitVersion || (state_ != State::Failed && !requests_.empty());
}

// Routes a packet by state: the version goes first because it has no id to look up, then the home
// folder, then the running operation.
void SftpMode::deliver(SftpReply *r) {
    if (state_ == State::AwaitVersion) {
        init_reply(r);
        return;
    }
    // The tag stays foreign when the type is 0 or the id is not outstanding. A running operation
    // is handed such replies too, and must tell them by this tag.
    int tag = SFTP_FOREIGN;
    if (r) {
        auto it = requests_.find(r->id);
        if (r->type != 0 && it != requests_.end()) {
            tag = it->second;
            requests_.erase(it);
            freed(r->id);
        }
    } else {
        // Emptying the requests makes `awaiting` false; otherwise the loop in `step` would report
        // starvation again and again.
        forget_all();
    }
    if (state_ == State::AwaitHome) {
        // Anything else than the answer to the home folder leaves "." .
        forget_all();
        init_reply(r && tag != SFTP_FOREIGN ? r : nullptr);
        return;
    }
    // With no operation to take the reply, the requests are dropped so that nothing further is
    // awaited.
    if (!running_) {
        forget_all();
        return;
    }
    if (r)
        running_->reply(*r, tag);
    else
        running_->starved();
}

// Each pass of the loop does the first thing that applies: a held packet, starvation, a finished
// operation, the running operation's turn, then the next in the queue. It returns when none does,
// so replies already held are used before more is sent.
void SftpMode::step() {
    if (state_ == State::Off) {
        if (!host_->may_start())
            return;
        strbuf_ptr pkt = strbuf_make();
        // The length 5 covers the type byte and the 4-byte version. The packet is built by hand
        // because `request` would add an id.
        put_uint32(pkt.get(), 5);
        put_byte(pkt.get(), SSH_FXP_INIT);
        put_uint32(pkt.get(), SFTP_PROTO_VERSION);
        host_->send(pkt->u, pkt->len);
        state_ = State::AwaitVersion;
    }
    bool turned = false;
    for (;;) {
        if (state_ == State::Failed)
            return;
        SftpReply r;
        if (awaiting() && next_packet(&r)) {
            deliver(&r);
            continue;
        }
        // Reached only when no whole packet could be taken, so held replies are not lost when the
        // connection ends.
        if (awaiting() && starved()) {
            deliver(nullptr);
            continue;
        }
        if (running_ && running_->done()) {
            finish_operation();
            continue;
        }
        if (running_) {
            // A second arrival here ends the step. The flag is not reset between operations, so
            // one started after another's turn gets its `start` now but its first `turn` in a
            // later step.
            if (turned)
                return;
            // Once per turn of the loop: it may send more now.
            turned = true;
            running_->turn();
            continue;
        }
        // Several short operations can finish and start within one step, as long as their replies
        // are already held.
        if (state_ != State::Ready || queue_head_ == queue_.size() || host_->stopped())
            return;
        start_next();
    }
}

// ---------------------------------------------------------------------------
// The front end's host

namespace {

struct FrontendSftpHost final : SftpModeHost {
    vn_frontend *fe;
    explicit FrontendSftpHost(vn_frontend *f) : fe(f) {}
    bool may_start() override {
        return fe->backend && fe->session_started && fe->backend->sendok();
    }
    bool connected() override { return fe->backend && fe->backend->connected(); }
    bool stopped() override { return fe->ui_closed || fe->session_failed; }
    void send(const void *data, size_t len) override {
        if (fe->backend)
            fe->backend->send(static_cast<const char *>(data), len);
    }
    // Without a backend nothing is waiting to be sent, hence 0.
    size_t sendbuffer() override { return fe->backend ? fe->backend->sendbuffer() : 0; }
    void frame(unsigned char type, const strbuf *payload) override {
        send_frame(fe, type, payload);
    }
    void log(const char *text) override {
        if (fe->logctx)
            logevent(fe->logctx, text);
    }
    void fatal(const char *text) override { vn_connection_fatal(fe, text); }
    void unthrottle() override {
        if (fe->backend)
            fe->backend->unthrottle(0);
    }
    // Wakes asked for before the callback has run collapse into one, and the callback makes a full
    // `sftp_mode_step`.
    void wake() override { queue_idempotent_callback(&wakeup); }
    static void woken(void *ctx) { sftp_mode_step(static_cast<FrontendSftpHost *>(ctx)->fe); }
    IdempotentCallback wakeup{woken, this, false};
    // The callback holds a pointer to this host, so one still queued must be removed before the
    // host is gone. For the same reason the host must stay at one address.
    ~FrontendSftpHost() { delete_callbacks_for_context(this); }
};

} // namespace

// The order of the members matters: `mode` keeps a pointer to `host`, so it is built after it and
// destroyed before it.
struct VnSftp {
    FrontendSftpHost host;
    SftpMode mode;
    explicit VnSftp(vn_frontend *fe) : host(fe), mode(&host) {}
};

// Defined here because the header only declares `VnSftp`, and deleting it needs the full type.
void VnSftpDeleter::operator()(VnSftp *s) const { delete s; }

// A repeated call keeps the existing mode, with its queue and state.
void sftp_mode_started(vn_frontend *fe) {
    if (!fe->sftp)
        fe->sftp.reset(new VnSftp(fe));
}

bool sftp_mode_active(vn_frontend *fe) { return fe->sftp != nullptr; }

SftpMode *sftp_mode(vn_frontend *fe) { return fe->sftp ? &fe->sftp->mode : nullptr; }

size_t sftp_mode_feed(vn_frontend *fe, const void *data, size_t len) {
    // Without SFTP mode the bytes are not taken and no backlog is reported.
    return fe->sftp ? fe->sftp->mode.feed(data, len) : 0;
}

size_t sftp_mode_backlog(vn_frontend *fe) { return fe->sftp ? fe->sftp->mode.backlog() : 0; }

void sftp_enqueue_op(vn_frontend *fe, BinarySource *src) {
    if (fe->sftp)
        fe->sftp->mode.enqueue(src);
}

void sftp_cancel(vn_frontend *fe, uint32_t id) {
    if (fe->sftp)
        fe->sftp->mode.cancel(id);
}

void sftp_mode_step(vn_frontend *fe) {
    if (!fe->sftp)
        return;
    // An upload's turn sends several progress frames: one write for all.
    bool held = fe->ui_flush_held;
    fe->ui_flush_held = true;
    fe->sftp->mode.step();
    // The earlier value is restored rather than cleared, so that a caller already holding the
    // flush keeps it and only the outermost holder flushes.
    fe->ui_flush_held = held;
    if (!held)
        flush_to_ui(fe, false);
}
