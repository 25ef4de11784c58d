// The application's reading half of the helper frame protocol: the byte
// stream a helper writes, cut into frames and decoded into SessionEvents.
// Pure: bytes in, events out, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

#include "core/client/session_event.h"
#include "protocol/frames.h"

namespace vendrel {

enum class DecodeError : std::uint8_t {
    none,
    // A header announced a payload over FrameDecoder::maxPayload.
    protocolError,
    // A payload ended before its type's last field.
    truncated,
};

const char *decodeErrorName(DecodeError error);

// One frame's type and payload to an event. Nothing (and no error) for a
// type a helper never sends; DecodeError::truncated for a short payload.
struct FrameDecodeResult {
    std::optional<SessionEvent> event;
    DecodeError error = DecodeError::none;
};
FrameDecodeResult decodeFrame(std::uint8_t type, QByteArrayView payload);

class FrameDecoder {
public:
    // A payload of exactly this length is accepted; one byte more is a
    // protocol error.
    static constexpr std::uint32_t maxPayload = VN_MAX_FRAME_PAYLOAD;

    struct Result {
        std::vector<SessionEvent> events; // empty when `error` is set
        DecodeError error = DecodeError::none;
        std::uint8_t errorType = 0; // the offending frame's type byte
    };

    FrameDecoder() = default;
    FrameDecoder(const FrameDecoder &) = delete;
    FrameDecoder &operator=(const FrameDecoder &) = delete;
    FrameDecoder(FrameDecoder &&) noexcept;
    FrameDecoder &operator=(FrameDecoder &&) noexcept;
    ~FrameDecoder();

    // Appends `bytes` and returns the events of every frame now complete,
    // in order, runs of output merged. On an error the events of this call
    // are dropped; the frames before the failing one have been consumed, an
    // oversized header stays (so the next call fails again), a truncated
    // frame is consumed.
    Result feed(QByteArrayView bytes);

    // Bytes received and not yet consumed.
    qsizetype buffered() const { return buffer_.size() - start_; }

private:
    void compact();

    // Unconsumed bytes are buffer_[start_, size). Consumed bytes are wiped
    // before they are released or reused: a key job's result carries key
    // material.
    QByteArray buffer_;
    qsizetype start_ = 0;
};

// Joins consecutive output events of the same stream.
std::vector<SessionEvent> mergeOutput(std::vector<SessionEvent> events);

} // namespace vendrel
