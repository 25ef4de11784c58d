/*
 * Decodes payload fields by moving one position through a view of the bytes. Field reads go
 * through bytes(), which checks the length and advances; on failure it jumps to the end, so later
 * fields come back zero or empty. Fields must be read in the order they were written. Returned
 * views point into the caller's payload and last only as long as it does.
 */
#include "core/client/frame_reader.h"

#include <algorithm>


#include "protocol/messages.h"

namespace vendrel {

QByteArrayView FrameReader::bytes(qsizetype count) {
    if (truncated_ || count < 0 || count > remaining()) {
        truncated_ = true;
        pos_ = data_.size();
        return {};
    }
    QByteArrayView out = data_.sliced(pos_, count);
    pos_ += count;
    return out;
}

std::uint8_t FrameReader::byte() {
    QByteArrayView b = bytes(1);
    return b.isEmpty() ? 0 : static_cast<std::uint8_t>(b[0]);
}

bool FrameReader::boolean() { return byte() != 0; }

std::uint32_t FrameReader::uint32() {
    QByteArrayView b = bytes(4);
    if (b.isEmpty())
        return 0;
    // Unsigned, because a plain char of 0x80 or more may be negative and would fill the upper bits
    // of the result.
    const auto *p = reinterpret_cast<const unsigned char *>(b.data());
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::int32_t FrameReader::int32() { return static_cast<std::int32_t>(uint32()); }

std::uint64_t FrameReader::uint64() {
    // Two statements fix the order; inside one | expression the halves could be read either way
    // round.
    const std::uint64_t high = uint32();
    const std::uint64_t low = uint32();
    return (high << 32) | low;
}

QByteArrayView FrameReader::blob() {
    const std::uint32_t length = uint32();
    if (truncated_)
        return {};
    // Compared in 64 bits before the cast, as a large length could turn negative where qsizetype
    // has 32 bits.
    if (length > static_cast<std::uint64_t>(remaining())) {
        truncated_ = true;
        pos_ = data_.size();
        return {};
    }
    return bytes(static_cast<qsizetype>(length));
}

QString FrameReader::string() { return QString::fromUtf8(blob()); }

QByteArrayView FrameReader::rest() { return bytes(remaining()); }

SftpAttrs FrameReader::attrs() {
    // All four fields, 24 bytes, are read whatever the flags say; skipping an unflagged one would
    // shift those after it.
    const std::uint32_t flags = uint32();
    const std::uint64_t size = uint64();
    const std::uint32_t permissions = uint32();
    const std::uint64_t mtime = uint64();
    SftpAttrs out;
    if (truncated_)
        return out;
    if (flags & VN_SFTP_ATTR_SIZE)
        out.size = size;
    if (flags & VN_SFTP_ATTR_PERMISSIONS)
        out.permissions = permissions;
    if (flags & VN_SFTP_ATTR_MODTIME) {
        // Seconds beyond what a date holds are clamped, never wrapped.
        const qint64 secs = static_cast<qint64>(std::min<std::uint64_t>(mtime, 1ull << 50));
        // Qt::UTC, not QTimeZone::utc(): a date with a time-zone object
        // carries a heap block of its own, one per entry of a listing.
        out.mtime = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    }
    return out;
}

QList<DialogTextItem> FrameReader::textItems() {
    const std::uint32_t count = uint32();
    QList<DialogTextItem> items;
    // One kind byte and a string length per item at least.
    items.reserve(plausibleCount(count, 5));
    // An item cut short is dropped and ends the loop; the complete ones before it are kept.
    for (std::uint32_t i = 0; i < count && !truncated_; ++i) {
        DialogTextItem item;
        // Kinds this side does not know read as plain paragraphs.
        item.kind = dialogTextKindFromRaw(byte()).value_or(DialogTextItem::Kind::paragraph);
        item.text = string();
        if (!truncated_)
            items.append(std::move(item));
    }
    return items;
}

qsizetype FrameReader::plausibleCount(std::uint32_t count, qsizetype minItemBytes) const {
    // With 23 bytes left and 5 per item, a count of 1000 gives 4.
    return std::min<qsizetype>(static_cast<qsizetype>(count), remaining() / minItemBytes);
}

} // namespace vendrel
