/*
 * Turns the helper's byte stream into session events. feed cuts the bytes into frames of a type
 * byte, a big-endian length and a payload, and decodeFrame reads each payload through a
 * FrameReader, which notes when it runs out of data. Neighbouring output events are joined on the
 * way out. An incomplete frame waits in buffer_, where start_ marks the first unread byte, and
 * buffered bytes are wiped before their memory is let go, as they may hold keys.
 */
#include "core/client/frame_decoder.h"

#include <cstring>
#include <utility>

#include "core/base/secret.h"
#include "core/client/frame_reader.h"
#include "protocol/keyjob.h"
#include "protocol/messages.h"

namespace vendrel {

namespace {

// The least payload bytes one list item can take, for bounding reserve().
constexpr qsizetype kMinPromptField = 4 + 1;
constexpr qsizetype kMinSpecial = 4 + 4 + 4;
constexpr qsizetype kMinSftpEntry = 4 + 4 + 24;

// Reads the four length bytes after the type byte: 00 00 01 2C gives 300. Going through unsigned
// char keeps bytes from 0x80 up from being sign-extended. The caller must have checked that a
// whole header is there.
std::uint32_t readLength(const char *header) {
    const auto *p = reinterpret_cast<const unsigned char *>(header);
    return (std::uint32_t(p[1]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 8) |
           std::uint32_t(p[4]);
}

PromptRequest readPrompt(FrameReader &r) {
    PromptRequest p;
    p.id = r.uint32();
    p.name = r.string();
    p.instruction = r.string();
    p.toServer = r.boolean();
    p.fromServer = r.boolean();
    const std::uint32_t count = r.uint32();
    p.fields.reserve(r.plausibleCount(count, kMinPromptField));
    // `count` comes from the wire and may be far larger than the payload can hold; the loop ends
    // once the reader runs out, and decodeFrame then discards the half-read request.
    for (std::uint32_t i = 0; i < count && !r.truncated(); ++i) {
        PromptRequest::Field f;
        f.prompt = r.string();
        f.echo = r.boolean();
        p.fields.append(std::move(f));
    }
    return p;
}

HostKeyRequest readHostKey(FrameReader &r) {
    HostKeyRequest h;
    h.id = r.uint32();
    h.host = r.string();
    h.port = r.uint32();
    h.keyType = r.string();
    h.keyString = r.string();
    h.text = r.textItems();
    return h;
}

DialogRequest readDialog(FrameReader &r) {
    DialogRequest d;
    d.id = r.uint32();
    // An unknown kind is asked as a plain yes/no confirmation.
    d.kind = dialogKindFromRaw(r.byte()).value_or(DialogRequest::Kind::weakCrypto);
    d.text = r.textItems();
    return d;
}

QList<SessionSpecial> readSpecials(FrameReader &r) {
    const std::uint32_t count = r.uint32();
    QList<SessionSpecial> out;
    out.reserve(r.plausibleCount(count, kMinSpecial));
    for (std::uint32_t i = 0; i < count && !r.truncated(); ++i) {
        SessionSpecial s;
        s.name = r.string();
        s.code = r.uint32();
        s.argument = r.int32();
        out.append(std::move(s));
    }
    return out;
}

SessionEvent readEntries(FrameReader &r) {
    SftpEntriesEvent e;
    e.id = r.uint32();
    if (r.boolean()) {
        const std::uint32_t count = r.uint32();
        QList<SftpEntry> entries;
        entries.reserve(r.plausibleCount(count, kMinSftpEntry));
        for (std::uint32_t i = 0; i < count && !r.truncated(); ++i) {
            SftpEntry entry;
            entry.name = r.string();
            entry.longname = r.string();
            entry.attrs = r.attrs();
            entries.append(std::move(entry));
        }
        e.entries = std::move(entries);
    } else {
        e.error = r.string();
    }
    return e;
}

KeygenResultEvent readKeygenResult(FrameReader &r) {
    KeygenResultEvent e;
    // Any status but failure counts as success, as for every boolean.
    if (r.byte() != VN_KEYJOB_FAILED) {
        KeygenResult k;
        // Both key blobs are read as views and handed straight to Secret, so no QByteArray copy of
        // a private key is made here.
        const QByteArrayView zvk = r.blob();
        k.zvk = Secret(std::string_view(zvk.data(), std::size_t(zvk.size())));
        const QByteArrayView openSSH = r.blob();
        k.openSSHPrivate = Secret(std::string_view(openSSH.data(), std::size_t(openSSH.size())));
        k.publicLine = r.string();
        k.rfc4716 = r.string();
        k.fingerprint = r.string();
        k.keyDescription = r.string();
        e.result = std::move(k);
    } else {
        e.error = r.string();
    }
    return e;
}

// A reply whose success carries nothing more: the error text only on failure.
QString readOkOrError(FrameReader &r) { return r.boolean() ? QString() : r.string(); }

// The order of the reads is the wire format, so fields cannot be reordered here alone. Nothing in
// it checks for a short payload, which decodeFrame does afterwards. An unknown type yields no
// event.
std::optional<SessionEvent> decodePayload(std::uint8_t type, FrameReader &r) {
    switch (type) {
    case VN_FRAME_HELLO: {
        HelloEvent e;
        e.version = r.uint32();
        e.zarvoVersion = r.string();
        return e;
    }
    case VN_FRAME_OUTPUT: {
        OutputEvent e;
        e.isStderr = r.byte() == VN_OUTPUT_STDERR;
        // Copies the bytes, because the view points into memory that the caller owns or that feed
        // will move or wipe.
        e.data = r.rest().toByteArray();
        return e;
    }
    case VN_FRAME_EVENTLOG: return EventLogEvent{r.string()};
    case VN_FRAME_PROMPT: return PromptEvent{readPrompt(r)};
    case VN_FRAME_HOSTKEY: return HostKeyEvent{readHostKey(r)};
    case VN_FRAME_DIALOG: return DialogEvent{readDialog(r)};
    case VN_FRAME_FATAL: return FatalEvent{r.string()};
    case VN_FRAME_NONFATAL: return NonFatalEvent{r.string()};
    case VN_FRAME_ECHOEDIT: {
        EchoEditEvent e;
        e.echo = r.boolean();
        e.edit = r.boolean();
        return e;
    }
    case VN_FRAME_EXIT: {
        ExitEvent e;
        e.code = r.int32();
        e.error = r.string();
        return e;
    }
    case VN_FRAME_SPECIALS: return SpecialsEvent{readSpecials(r)};
    case VN_FRAME_SFTP_READY: return SftpReadyEvent{r.string()};
    case VN_FRAME_SFTP_ENTRIES: return readEntries(r);
    case VN_FRAME_SFTP_ATTRS: {
        SftpAttrsEvent e;
        e.id = r.uint32();
        if (r.boolean())
            e.attrs = r.attrs();
        else
            e.error = r.string();
        return e;
    }
    case VN_FRAME_SFTP_RESULT: {
        SftpResultEvent e;
        e.id = r.uint32();
        e.error = readOkOrError(r);
        return e;
    }
    case VN_FRAME_SFTP_PROGRESS: {
        SftpProgressEvent e;
        e.id = r.uint32();
        e.done = r.uint64();
        e.total = r.uint64();
        return e;
    }
    case VN_FRAME_SFTP_DONE: {
        SftpDoneEvent e;
        e.id = r.uint32();
        e.error = readOkOrError(r);
        return e;
    }
    case VN_FRAME_KEYJOB_RESULT: return readKeygenResult(r);
    case VN_FRAME_KEYJOB_PROGRESS: return KeygenProgressEvent{r.uint32()};
    default: return std::nullopt;
    }
}

// Appends `event`, joining it onto a preceding output event of its stream.
void appendMerged(std::vector<SessionEvent> &out, SessionEvent &&event) {
    // Only direct neighbours are joined, which keeps the order against other events: stdout "ab",
    // stdout "cd", stderr "x", stdout "e" become "abcd", "x", "e".
    if (auto *next = event.get<OutputEvent>(); next && !out.empty()) {
        if (auto *last = out.back().get<OutputEvent>(); last && last->isStderr == next->isStderr) {
            last->data.append(next->data);
            return;
        }
    }
    out.push_back(std::move(event));
}

} // namespace

const char *decodeErrorName(DecodeError error) {
    switch (error) {
    case DecodeError::none: return "none";
    case DecodeError::protocolError: return "protocolError";
    case DecodeError::truncated: return "truncated";
    }
    return "?";
}

// Tests for truncation once, after all reads, so whatever was built from a short payload is
// dropped here. No event together with no error means an unknown type, which feed skips.
FrameDecodeResult decodeFrame(std::uint8_t type, QByteArrayView payload) {
    FrameReader r(payload);
    std::optional<SessionEvent> event = decodePayload(type, r);
    if (r.truncated())
        return {std::nullopt, DecodeError::truncated};
    return {std::move(event), DecodeError::none};
}

// feed joins output within one call; this does the same for a list the caller has put together,
// such as the events of several calls.
std::vector<SessionEvent> mergeOutput(std::vector<SessionEvent> events) {
    std::vector<SessionEvent> out;
    out.reserve(events.size());
    for (SessionEvent &e : events)
        appendMerged(out, std::move(e));
    return out;
}

// Takes start_ along with the buffer and resets both in `other`; a start_ left behind would point
// past its emptied buffer.
FrameDecoder::FrameDecoder(FrameDecoder &&other) noexcept
    : buffer_(std::exchange(other.buffer_, QByteArray())), start_(std::exchange(other.start_, 0)) {}

FrameDecoder &FrameDecoder::operator=(FrameDecoder &&other) noexcept {
    // Without this test a self-assignment would wipe the very bytes it has to keep. Otherwise the
    // old bytes are wiped before their block is replaced.
    if (this != &other) {
        wipe(buffer_);
        buffer_ = std::exchange(other.buffer_, QByteArray());
        start_ = std::exchange(other.start_, 0);
    }
    return *this;
}

FrameDecoder::~FrameDecoder() { wipe(buffer_); }

// On an error the events decoded earlier in the same call are dropped as well. A frame with an
// oversized length is not consumed, so its header stays at the front and later calls fail the same
// way; a truncated frame is consumed.
FrameDecoder::Result FrameDecoder::feed(QByteArrayView bytes) {
    Result result;
    // Frames are cut straight from `bytes` while nothing is buffered (the
    // common case of whole frames per read); only a tail is copied.
    const bool direct = buffered() == 0;
    if (!direct) {
        const qsizetype need = buffer_.size() + bytes.size();
        if (need > buffer_.capacity()) {
            // Grow by hand so the old block is wiped before it is freed.
            QByteArray bigger;
            // Doubling keeps copies few when a frame arrives in many pieces: with capacity 4096,
            // 4000 bytes held and 200 new ones, 4200 are needed and 8192 reserved. Only the unread
            // part from start_ on is carried over.
            bigger.reserve(std::max(need, buffer_.capacity() * 2));
            bigger.append(QByteArrayView(buffer_).sliced(start_));
            wipe(buffer_);
            buffer_ = std::move(bigger);
            start_ = 0;
        }
        buffer_.append(bytes);
    }
    // Taken after the append above, which may have replaced the block. The payload views cut from
    // it hold until the buffer is changed below the loop.
    const char *data = direct ? bytes.data() : buffer_.constData() + start_;
    const qsizetype size = direct ? bytes.size() : buffer_.size() - start_;

    qsizetype pos = 0;
    while (size - pos >= qsizetype(VN_FRAME_HEADER_LEN)) {
        const auto type = static_cast<std::uint8_t>(data[pos]);
        const std::uint32_t length = readLength(data + pos);
        // Tested before the payload has arrived, so an oversized length is refused at once and
        // never waited for.
        if (length > maxPayload) {
            result.events.clear();
            result.error = DecodeError::protocolError;
            result.errorType = type;
            break;
        }
        if (size - pos - qsizetype(VN_FRAME_HEADER_LEN) < qsizetype(length))
            break;
        const QByteArrayView payload(data + pos + VN_FRAME_HEADER_LEN, qsizetype(length));
        pos += qsizetype(VN_FRAME_HEADER_LEN) + qsizetype(length);
        FrameDecodeResult frame = decodeFrame(type, payload);
        if (frame.error != DecodeError::none) {
            result.events.clear();
            result.error = frame.error;
            result.errorType = type;
            break;
        }
        if (frame.event)
            appendMerged(result.events, std::move(*frame.event));
    }

    if (direct) {
        if (pos < size) {
            // buffer_ is empty and start_ is 0 here, so growing it leaves no old bytes behind that
            // would need wiping.
            if (buffer_.capacity() < size - pos)
                buffer_.reserve(size - pos);
            buffer_.append(QByteArrayView(data + pos, size - pos));
        }
    } else {
        start_ += pos;
        compact();
    }
    return result;
}

void FrameDecoder::compact() {
    if (start_ == 0)
        return;
    const qsizetype rest = buffer_.size() - start_;
    if (rest == 0) {
        secureWipe(buffer_.data(), static_cast<std::size_t>(buffer_.size()));
        // A big frame's block is not kept around once it has been consumed.
        if (buffer_.capacity() > (1 << 20))
            buffer_ = QByteArray();
        else
            buffer_.resize(0);
        start_ = 0;
        return;
    }
    // Move the unconsumed tail to the front only when it is small against
    // what was consumed, so a long frame arriving in pieces is not moved
    // again and again.
    if (rest > start_)
        return;
    char *p = buffer_.data();
    // With start_ 300 and rest 100 the tail moves to bytes 0 to 99, and bytes 100 to 399, the
    // tail's old copy included, are wiped before resize cuts them off. With the two numbers
    // swapped nothing moves.
    std::memmove(p, p + start_, static_cast<std::size_t>(rest));
    secureWipe(p + rest, static_cast<std::size_t>(start_));
    buffer_.resize(rest);
    start_ = 0;
}

} // namespace vendrel
