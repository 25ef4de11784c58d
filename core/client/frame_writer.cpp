/*
 * Keeps a queue of frames and pushes it into a descriptor, resuming mid-frame where the last write
 * stopped. append() writes only if the queue was empty; otherwise the frame waits for flush(). A
 * failed pipe, shutdown() or close() sets broken_, which is never cleared, so the writer cannot be
 * reused. Public methods take the mutex, while flushLocked() and dropLocked() need it already
 * held.
 */
#include "core/client/frame_writer.h"

#include <cerrno>

#include <unistd.h>

#include "core/base/secret.h"

namespace vendrel {

FrameWriter::~FrameWriter() { close(); }

FrameWriter::State FrameWriter::append(QByteArray &&frame) {
    std::lock_guard lock(mutex_);
    if (broken_ || fd_ < 0) {
        wipe(frame);
        return State::dropped;
    }
    const bool wasEmpty = frames_.empty();
    pending_ += frame.size();
    frames_.push_back(std::move(frame));
    frame = QByteArray();
    // Older frames are still waiting for flush(), and this one must stay behind them.
    if (!wasEmpty)
        return State::pending;
    return flushLocked();
}

FrameWriter::State FrameWriter::flush() {
    std::lock_guard lock(mutex_);
    return flushLocked();
}

FrameWriter::State FrameWriter::flushLocked() {
    if (broken_ || fd_ < 0)
        return State::dropped;
    while (!frames_.empty()) {
        QByteArray &front = frames_.front();
        const ssize_t n = ::write(fd_, front.constData() + offset_,
                                  static_cast<std::size_t>(front.size() - offset_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return State::pending;
            // The helper has gone (EPIPE) or the pipe failed: nothing more
            // can reach it.
            broken_ = true;
            dropLocked();
            return State::dropped;
        }
        // A write may take part of a frame: 4 of 10 bytes leaves offset_ at 4, and the next write
        // sends the other 6.
        offset_ += n;
        pending_ -= n;
        if (offset_ == front.size()) {
            wipe(front);
            frames_.pop_front();
            offset_ = 0;
        }
    }
    return State::drained;
}

void FrameWriter::dropLocked() {
    for (QByteArray &f : frames_)
        wipe(f);
    frames_.clear();
    offset_ = 0;
    pending_ = 0;
}

void FrameWriter::shutdown() {
    std::lock_guard lock(mutex_);
    broken_ = true;
    dropLocked();
}

void FrameWriter::close() {
    std::lock_guard lock(mutex_);
    broken_ = true;
    dropLocked();
    if (fd_ >= 0)
        ::close(fd_);
    // Lets the destructor call close() again without closing a descriptor number that has since
    // been reused.
    fd_ = -1;
}

qsizetype FrameWriter::pendingBytes() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

bool FrameWriter::isOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0 && !broken_;
}

} // namespace vendrel
