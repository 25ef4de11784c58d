// The ordered outgoing buffer on a helper's standard input. Frames are
// appended whole under a lock from any thread and written without ever
// blocking: what the pipe does not take now waits for the owner's write
// notifier. Every frame is wiped once it has been written or dropped.
#pragma once

#include <deque>
#include <mutex>

#include <QByteArray>

namespace vendrel {

class FrameWriter {
public:
    enum class State {
        drained, // nothing left to write
        pending, // bytes wait for the pipe to take more
        dropped, // the pipe is gone or closed; the frame was dropped
    };

    explicit FrameWriter(int fd) : fd_(fd) {}
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;
    ~FrameWriter();

    // Queues `frame` (taking it over) and writes what the pipe takes at
    // once, when nothing was waiting before it.
    State append(QByteArray &&frame);
    // Writes queued bytes until the pipe is full or the queue is empty.
    State flush();
    // Drops and wipes everything queued, and refuses later frames; the
    // descriptor stays open until close().
    void shutdown();
    // shutdown() and closes the descriptor. Call it on the thread that owns
    // the write notifier, once the notifier is disabled.
    void close();

    qsizetype pendingBytes() const;
    bool isOpen() const;

private:
    State flushLocked();
    void dropLocked();

    mutable std::mutex mutex_;
    int fd_;
    bool broken_ = false;
    std::deque<QByteArray> frames_;
    qsizetype offset_ = 0; // bytes of frames_.front() already written
    qsizetype pending_ = 0;
};

} // namespace vendrel
