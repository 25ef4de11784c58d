// SFTP mode's downloads and uploads: many reads or writes in flight, data
// written out in file order, progress and cancellation, each a state
// machine stepped by replies and the loop's turns.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "frontend/sftp.h"
#include "frontend/sftp_ops.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

// "path: system error", as local file errors are shown.
std::string local_error(const std::string &path, int err) { return path + ": " + strerror(err); }

// Counts bytes and sends a progress frame whenever another step is done.
struct Progress {
    SftpMode *mode;
    uint32_t id;
    uint64_t total, done = 0, reported = 0;

    void add(size_t n) {
        done += n;
        if (done - reported >= VN_SFTP_PROGRESS_STEP) {
            strbuf_ptr sb = strbuf_make();
            put_uint32(sb.get(), id);
            put_uint64(sb.get(), done);
            put_uint64(sb.get(), total);
            mode->frame(VN_FRAME_SFTP_PROGRESS, sb.get());
            reported = done;
        }
    }
};

bool writev_all(int fd, struct iovec *iov, size_t n) {
    while (n > 0) {
        ssize_t done = writev(fd, iov, int(n));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        size_t left = size_t(done);
        while (n > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            iov++;
            n--;
        }
        if (n > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

// A download is written to a fresh file beside its target and renamed over
// it only when complete, so a failed or cancelled download leaves the
// target as it was.
struct LocalTarget {
    std::string path; // the target
    std::string temp; // the file being written
    int fd = -1;

    // Empty on success, otherwise the error text.
    std::string open(const std::string &target, mode_t mode, unsigned serial) {
        path = target;
        struct stat st;
        if (lstat(target.c_str(), &st) == 0) {
            // The target itself is replaced, so a link would not be
            // followed; it is refused as opening it with no-follow would.
            if (S_ISLNK(st.st_mode))
                return local_error(target, ELOOP);
            if (S_ISDIR(st.st_mode))
                return local_error(target, EISDIR);
        }
        size_t slash = target.rfind('/');
        std::string dir = slash != std::string::npos ? target.substr(0, slash) : ".";
        std::string base = slash != std::string::npos ? target.substr(slash + 1) : target;
        if (dir.empty())
            dir = "/";
        for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
            temp = dir + "/." + base + "." + std::to_string(long(getpid())) + "-" +
                   std::to_string(serial + unsigned(attempt)) + ".part";
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            int err = errno;
            temp.clear();
            return local_error(target, err);
        }
        return {};
    }

    // Empty on success, otherwise the error text; the temporary is gone.
    std::string commit() {
        int err = close(fd) < 0 ? errno : 0;
        fd = -1;
        if (!err && rename(temp.c_str(), path.c_str()) < 0)
            err = errno;
        if (err) {
            unlink(temp.c_str());
            temp.clear();
            return local_error(path, err);
        }
        temp.clear();
        return {};
    }

    // Removes the partial file; the target stays as it was.
    void discard() {
        if (fd >= 0)
            close(fd);
        fd = -1;
        if (!temp.empty())
            unlink(temp.c_str());
        temp.clear();
    }

    ~LocalTarget() { discard(); }
};

class DownloadOp final : public SftpOperation {
  public:
    DownloadOp(SftpMode *m, uint32_t id, std::string remote, std::string local)
        : SftpOperation(m, id), remote_(std::move(remote)), local_(std::move(local)),
          progress_{m, id, 0} {}

    void start() override {
        mode_->request(SSH_FXP_STAT, sftp_body_path(remote_));
        state_ = State::Stat;
    }

    void reply(SftpReply &r, int tag) override {
        switch (state_) {
        case State::Stat:
            if (tag == SFTP_FOREIGN) {
                mode_->forget_all();
                open_remote(nullptr);
            } else {
                open_remote(&r);
            }
            return;
        case State::Open: {
            if (tag == SFTP_FOREIGN) {
                foreign();
                return;
            }
            SftpError err;
            if (!sftp_reply_handle(r, &handle_, &err)) {
                finish(VN_FRAME_SFTP_DONE, false, err.refusal());
                return;
            }
            open_local();
            return;
        }
        case State::Reading:
            // Written, and more reads sent, at the loop's turn: the replies
            // that came together go out in one write.
            if (tag == SFTP_FOREIGN || !take_block(r))
                abandon();
            return;
        case State::Draining:
            if (tag != SFTP_FOREIGN)
                drop_block(r.id);
            if (blocks_.empty())
                end_transfer();
            return;
        case State::Closing:
            if (tag == SFTP_FOREIGN)
                mode_->forget_all();
            send_result();
            return;
        default:
            return;
        }
    }

    void starved() override {
        switch (state_) {
        case State::Stat:
            open_remote(nullptr);
            return;
        case State::Open:
            finish(VN_FRAME_SFTP_DONE, false, "connection lost");
            return;
        case State::Reading:
        case State::Draining:
            // No reply can ever come for what is outstanding.
            blocks_.clear();
            end_transfer();
            return;
        case State::Closing:
            send_result();
            return;
        default:
            return;
        }
    }

    void turn() override {
        if (state_ != State::Reading)
            return;
        write_blocks();
        if (write_error_)
            abandon();
        else
            advance();
    }

    const char *state_name() const override {
        switch (state_) {
        case State::Start: return "download: not started";
        case State::Stat: return "download: reading size";
        case State::Open: return "download: opening";
        case State::Reading: return "download: reading";
        case State::Draining: return "download: abandoning reads";
        case State::Closing: return "download: closing";
        }
        return "?";
    }

  private:
    enum class State { Start, Stat, Open, Reading, Draining, Closing };
    struct Block {
        uint32_t request;
        uint64_t offset;
        uint32_t len;
        bool complete = false;
        std::string data; // the reply's body, the file's bytes within it
        size_t start = 0, size = 0;
    };

    bool stop_requested() { return mode_->cancelled(id_) || mode_->stopped(); }

    void open_remote(const SftpReply *stat_reply) {
        fxp_attrs attrs{};
        SftpError ignored;
        if (!stat_reply || !sftp_reply_attrs(*stat_reply, &attrs, &ignored))
            attrs = fxp_attrs{};
        progress_.total = (attrs.flags & SSH_FILEXFER_ATTR_SIZE) ? attrs.size : 0;
        // The server's permission bits without execute bits; the umask applies.
        mode_bits_ = (attrs.flags & SSH_FILEXFER_ATTR_PERMISSIONS) ? (attrs.permissions & 0666)
                                                                    : 0644;
        mode_->request(SSH_FXP_OPEN, sftp_body_open(remote_, SSH_FXF_READ, nullptr));
        state_ = State::Open;
    }

    void open_local() {
        std::string err = target_.open(local_, mode_bits_, mode_->temp_serials(100));
        if (!err.empty()) {
            local_failure_ = err;
            close_remote();
            return;
        }
        state_ = State::Reading;
        queue_reads();
        advance();
    }

    void queue_reads() {
        mode_->begin_batch();
        while (in_flight_ < SFTP_XFER_WINDOW && !eof_ && !err_) {
            Block b;
            b.offset = next_offset_;
            b.len = uint32_t(SFTP_READ_BLOCK);
            strbuf_ptr body = strbuf_make();
            put_string(body.get(), handle_.data(), handle_.size());
            put_uint64(body.get(), b.offset);
            put_uint32(body.get(), b.len);
            b.request = mode_->request(SSH_FXP_READ, std::string(body->s, body->len));
            next_offset_ += b.len;
            in_flight_ += b.len;
            blocks_.push_back(std::move(b));
        }
        mode_->end_batch();
    }

    // The loop's head: finished, stopped, or more reads.
    void advance() {
        if ((eof_ || err_) && blocks_.empty()) {
            ok_ = true;
            end_transfer();
            return;
        }
        if (stop_requested()) {
            abandon();
            return;
        }
        queue_reads();
    }

    Block *find_block(uint32_t request) {
        for (Block &b : blocks_)
            if (b.request == request && !b.complete)
                return &b;
        return nullptr;
    }

    void drop_block(uint32_t request) {
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            if (it->request == request) {
                in_flight_ -= it->len;
                blocks_.erase(it);
                return;
            }
        }
    }

    // False on a failed read or a reply that is not one of ours.
    bool take_block(SftpReply &r) {
        Block *b = find_block(r.id);
        if (!b)
            return false;
        SftpError err;
        bool got = sftp_reply_data_span(r, b->len, &b->start, &b->size, &err);
        if (got)
            b->data = std::move(r.body); // kept as it came: no copy
        if ((!got && err.code == SSH_FX_EOF) || (got && b->size == 0)) {
            eof_ = true;
            b->data.clear();
            b->size = 0;
        } else if (!got) {
            err_ = true;
            b->complete = true; // answered: nothing more comes for it
            return false;
        } else if (furthest_data_ < b->offset) {
            furthest_data_ = b->offset;
        }
        b->complete = true;
        if (b->size < b->len && file_size_ > b->offset + b->size)
            file_size_ = b->offset + b->size;
        if (furthest_data_ > file_size_) {
            // Data beyond a short read: the server skipped part of the file.
            err_ = true;
            return false;
        }
        return true;
    }

    // Every block complete in file order goes out, many in one system call.
    void write_blocks() {
        constexpr size_t MAX_IOV = 64;
        while (!blocks_.empty() && blocks_.front().complete) {
            struct iovec iov[MAX_IOV];
            size_t taken = 0, n = 0;
            for (auto it = blocks_.begin(); it != blocks_.end() && it->complete && n < MAX_IOV;
                 ++it, ++taken) {
                if (it->size)
                    iov[n++] = {it->data.data() + it->start, it->size};
            }
            if (!write_error_ && n && !writev_all(target_.fd, iov, n))
                write_error_ = true;
            // Written (or, after a write error, dropped): out of the window.
            // Progress goes block by block, as if each were written alone.
            for (; taken > 0; taken--) {
                if (!write_error_)
                    progress_.add(blocks_.front().size);
                in_flight_ -= blocks_.front().len;
                blocks_.pop_front();
            }
        }
    }

    // Stops early: no further reads, and the replies still due are read
    // and dropped, so the next request is not answered by them.
    void abandon() {
        err_ = true;
        ok_ = false;
        while (!blocks_.empty() && blocks_.front().complete) {
            in_flight_ -= blocks_.front().len;
            blocks_.pop_front();
        }
        if (blocks_.empty()) {
            end_transfer();
            return;
        }
        // Completed blocks behind a waiting one are no longer of use.
        std::erase_if(blocks_, [&](const Block &b) { return b.complete; });
        state_ = State::Draining;
    }

    void end_transfer() {
        mode_->forget_all();
        blocks_.clear();
        // Settled before the reply goes out, so the application never sees
        // a partial file.
        if (ok_)
            commit_error_ = target_.commit();
        else
            target_.discard();
        close_remote();
    }

    void close_remote() {
        mode_->request(SSH_FXP_CLOSE, sftp_body_handle(handle_));
        state_ = State::Closing;
    }

    void send_result() {
        if (!local_failure_.empty())
            finish(VN_FRAME_SFTP_DONE, false, local_failure_.c_str());
        else if (mode_->cancelled(id_))
            finish(VN_FRAME_SFTP_DONE, false, "Cancelled");
        else if (!commit_error_.empty())
            finish(VN_FRAME_SFTP_DONE, false, commit_error_.c_str());
        else
            finish(VN_FRAME_SFTP_DONE, ok_, ok_ ? "" : "download failed");
    }

    State state_ = State::Start;
    std::string remote_, local_, handle_;
    mode_t mode_bits_ = 0644;
    LocalTarget target_;
    Progress progress_;
    std::deque<Block> blocks_; // in file order
    uint64_t next_offset_ = 0, furthest_data_ = 0, file_size_ = UINT64_MAX;
    uint32_t in_flight_ = 0;
    bool eof_ = false, err_ = false, ok_ = false, write_error_ = false;
    std::string local_failure_, commit_error_;
};

// Writes sent in one turn of the loop at most, so that a fast channel does
// not keep the loop from its other work.
constexpr int UPLOAD_BLOCKS_PER_TURN = 64;
// Writes read from the file in one system call and handed to the channel
// in one send: the channel then cuts full-size packets from them and the
// layers below run once for all of them, not once per write.
constexpr size_t UPLOAD_BATCH_BLOCKS = 16;

class UploadOp final : public SftpOperation {
  public:
    UploadOp(SftpMode *m, uint32_t id, std::string local, std::string remote)
        : SftpOperation(m, id), local_(std::move(local)), remote_(std::move(remote)),
          progress_{m, id, 0} {}

    ~UploadOp() override {
        if (fd_ >= 0)
            close(fd_);
    }

    void start() override {
        // Opened without waiting (a FIFO would block until a writer came),
        // and only a regular file is read: anything else may never end or
        // may block the loop.
        fd_ = open(local_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (fd_ < 0 || fstat(fd_, &st) < 0) {
            std::string err = local_error(local_, errno);
            finish(VN_FRAME_SFTP_DONE, false, err.c_str());
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            std::string err = local_ + ": " +
                              (S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file");
            finish(VN_FRAME_SFTP_DONE, false, err.c_str());
            return;
        }
        progress_.total = st.st_size > 0 ? uint64_t(st.st_size) : 0;
        fxp_attrs attrs{};
        attrs.flags = SSH_FILEXFER_ATTR_PERMISSIONS;
        attrs.permissions = st.st_mode & 0777;
        mode_->request(SSH_FXP_OPEN,
                       sftp_body_open(remote_, SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_TRUNC,
                                      &attrs));
        state_ = State::Open;
    }

    void reply(SftpReply &r, int tag) override {
        switch (state_) {
        case State::Open: {
            if (tag == SFTP_FOREIGN) {
                foreign();
                return;
            }
            SftpError err;
            if (!sftp_reply_handle(r, &handle_, &err)) {
                finish(VN_FRAME_SFTP_DONE, false, err.refusal());
                return;
            }
            state_ = State::Writing;
            advance();
            return;
        }
        case State::Writing: {
            SftpError err;
            if (tag == SFTP_FOREIGN) {
                err_ = true;
            } else {
                writes_--;
                if (!sftp_reply_ok(r, &err))
                    err_ = true;
            }
            advance();
            return;
        }
        case State::Closing:
            if (tag == SFTP_FOREIGN)
                mode_->forget_all();
            send_result();
            return;
        default:
            return;
        }
    }

    void starved() override {
        switch (state_) {
        case State::Open:
            finish(VN_FRAME_SFTP_DONE, false, "connection lost");
            return;
        case State::Writing:
            err_ = true;
            writes_ = 0;
            end_transfer();
            return;
        case State::Closing:
            send_result();
            return;
        default:
            return;
        }
    }

    void turn() override {
        if (state_ == State::Writing)
            advance();
    }

    const char *state_name() const override {
        switch (state_) {
        case State::Start: return "upload: not started";
        case State::Open: return "upload: opening";
        case State::Writing: return err_ ? "upload: collecting replies" : "upload: writing";
        case State::Closing: return "upload: closing";
        }
        return "?";
    }

  private:
    enum class State { Start, Open, Writing, Closing };

    void advance() {
        if ((eof_ || err_) && writes_ == 0) {
            end_transfer();
            return;
        }
        if (stop_requested()) {
            err_ = true;
            if (writes_ == 0)
                end_transfer();
            return;
        }
        for (int sent = 0; !eof_ && !err_ && mode_->sendbuffer() == 0;) {
            if (sent >= UPLOAD_BLOCKS_PER_TURN) {
                mode_->wake();
                return;
            }
            sent += send_batch(
                std::min<size_t>(UPLOAD_BATCH_BLOCKS, size_t(UPLOAD_BLOCKS_PER_TURN - sent)));
        }
        if ((eof_ || err_) && writes_ == 0)
            end_transfer();
    }

    bool stop_requested() { return mode_->cancelled(id_) || mode_->stopped(); }

    // Reads up to `blocks` writes' worth of the file straight into their
    // request packets, laid out back to back, and sends those read; sets
    // end of file or error instead when the read gives nothing. Returns
    // the number of writes sent.
    int send_batch(size_t blocks) {
        const size_t head = 9 + 4 + handle_.size() + 8 + 4;
        const size_t stride = head + VN_SFTP_UPLOAD_BLOCK;
        if (batch_.empty())
            batch_.resize(stride * UPLOAD_BATCH_BLOCKS);
        struct iovec iov[UPLOAD_BATCH_BLOCKS];
        for (size_t i = 0; i < blocks; i++)
            iov[i] = {batch_.data() + i * stride + head, VN_SFTP_UPLOAD_BLOCK};
        ssize_t n;
        do {
            n = readv(fd_, iov, int(blocks));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            (n < 0 ? err_ : eof_) = true;
            return 0;
        }
        // The data fills the blocks in order: only the last may be short.
        size_t left = size_t(n), used = 0;
        uint32_t sizes[UPLOAD_BATCH_BLOCKS];
        int count = 0;
        for (; left > 0; count++) {
            size_t len = std::min(left, VN_SFTP_UPLOAD_BLOCK);
            unsigned char *p = batch_.data() + size_t(count) * stride;
            mode_->request_header(p, SSH_FXP_WRITE, head - 9 + len);
            p += 9;
            PUT_32BIT_MSB_FIRST(p, uint32_t(handle_.size()));
            memcpy(p + 4, handle_.data(), handle_.size());
            p += 4 + handle_.size();
            PUT_64BIT_MSB_FIRST(p, offset_);
            PUT_32BIT_MSB_FIRST(p + 8, uint32_t(len));
            offset_ += len;
            writes_++;
            sizes[count] = uint32_t(len);
            left -= len;
            used = size_t(count) * stride + head + len;
        }
        mode_->send_requests(batch_.data(), used);
        // Progress goes block by block, as if each were sent alone.
        for (int i = 0; i < count; i++)
            progress_.add(sizes[i]);
        return count;
    }

    void end_transfer() {
        mode_->forget_all();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        mode_->request(SSH_FXP_CLOSE, sftp_body_handle(handle_));
        state_ = State::Closing;
    }

    void send_result() {
        if (mode_->cancelled(id_))
            finish(VN_FRAME_SFTP_DONE, false, "Cancelled");
        else
            finish(VN_FRAME_SFTP_DONE, !err_, err_ ? "upload failed" : "");
    }

    State state_ = State::Start;
    std::string local_, remote_, handle_;
    int fd_ = -1;
    Progress progress_;
    secure_vector<unsigned char> batch_; // the requests being sent, wiped when it goes
    uint64_t offset_ = 0;
    size_t writes_ = 0; // outstanding
    bool eof_ = false, err_ = false;
};

} // namespace

std::unique_ptr<SftpOperation> sftp_download_new(SftpMode *mode, uint32_t id,
                                                 const std::string &remote,
                                                 const std::string &local) {
    return std::make_unique<DownloadOp>(mode, id, remote, local);
}

std::unique_ptr<SftpOperation> sftp_upload_new(SftpMode *mode, uint32_t id,
                                               const std::string &local,
                                               const std::string &remote) {
    return std::make_unique<UploadOp>(mode, id, local, remote);
}
