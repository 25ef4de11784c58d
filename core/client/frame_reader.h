// A cursor over one frame's payload. A read that needs more bytes than
// remain sets the sticky `truncated` state and returns an empty value; the
// caller checks `truncated()` once at the end. Bytes left after the last
// field are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include "core/client/session_types.h"

namespace vendrel {

class FrameReader {
public:
    explicit FrameReader(QByteArrayView payload) : data_(payload) {}

    std::uint8_t byte();
    bool boolean(); // any nonzero byte is true
    std::uint32_t uint32();
    std::int32_t int32(); // a uint32 read as two's complement
    std::uint64_t uint64();
    // `count` bytes; a negative count also truncates.
    QByteArrayView bytes(qsizetype count);
    QByteArrayView blob(); // uint32 length, then the bytes
    QString string();       // a blob as UTF-8, invalid sequences replaced
    SftpAttrs attrs();
    QList<DialogTextItem> textItems();
    QByteArrayView rest();

    bool truncated() const { return truncated_; }
    qsizetype remaining() const { return data_.size() - pos_; }

    // How many items of at least `minItemBytes` each can still follow: a
    // bound for reserving, so a count of 0xFFFFFFFF allocates nothing big.
    qsizetype plausibleCount(std::uint32_t count, qsizetype minItemBytes) const;

private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
    bool truncated_ = false;
};

} // namespace vendrel
