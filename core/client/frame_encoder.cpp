/*
 * Builds the byte arrays for the commands sent to a helper. Each function hands frame() a lambda
 * that lists the payload fields, or forwards to an overload that does, and frame() runs it twice
 * over a Sink, first to learn the length and then to fill the buffer. Fields carry no names or
 * tags, so their order in a lambda is the wire format and must match what the receiver reads.
 * Nothing is kept between calls.
 */
#include "core/client/frame_encoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "protocol/keyjob.h"
#include "protocol/messages.h"

namespace vendrel::SessionProtocol {

namespace {

// Counts on the first pass (no buffer), writes on the second, so every
// frame is made in one allocation of its exact size.
class Sink {
public:
    explicit Sink(char *out = nullptr) : out_(out) {}

    void byte(std::uint8_t v) { raw(reinterpret_cast<const char *>(&v), 1); }
    // Most significant byte first, as FrameReader::uint32() expects: 80 goes out as 00 00 00 50.
    void uint32(std::uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        raw(b, 4);
    }
    void blob(QByteArrayView bytes) {
        uint32(static_cast<std::uint32_t>(bytes.size()));
        raw(bytes.data(), bytes.size());
    }
    void string(std::string_view utf8) { blob(QByteArrayView(utf8.data(), qsizetype(utf8.size()))); }
    // Text as UTF-8 without an intermediate copy that would outlive the frame.
    void string(const QString &text) {
        QByteArray utf8 = text.toUtf8();
        blob(utf8);
        wipe(utf8);
    }
    // While counting, out_ is null and only size_ moves. The n > 0 test also keeps memcpy away
    // from the null pointer an empty view may hold. Bounds are not checked here: writing relies on
    // the counting pass having seen the same bytes.
    void raw(const char *data, qsizetype n) {
        if (out_ && n > 0)
            std::memcpy(out_ + size_, data, static_cast<std::size_t>(n));
        size_ += n;
    }
    qsizetype size() const { return size_; }

private:
    char *out_;
    qsizetype size_ = 0;
};

// fill must emit the same bytes on both calls, since a longer second pass would run past the
// buffer. The type byte and length take five bytes, which VN_FRAME_HEADER_LEN has to equal. The
// length field leaves out the header: a resize says 8.
template <typename Fill>
QByteArray frame(std::uint8_t type, Fill &&fill) {
    Sink counter;
    fill(counter);
    const qsizetype length = counter.size();
    QByteArray out(qsizetype(VN_FRAME_HEADER_LEN) + length, Qt::Uninitialized);
    Sink writer(out.data());
    writer.byte(type);
    writer.uint32(static_cast<std::uint32_t>(length));
    fill(writer);
    return out;
}

// Code-point order: UTF-16 order differs from it once surrogates meet
// characters from U+E000 up, so compare as UCS-4.
bool codePointLess(const QString &a, const QString &b) {
    // U+1F600 is D83D DE00 in UTF-16 and would sort before U+FF5E; as whole code points, 0x1F600
    // comes after 0xFF5E.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

// Keys and values alternate with no pair count, so only the payload length marks the end; an empty
// map gives an empty payload.
QByteArray settingsFrame(SettingsCommand command, const HelperSettings &settings) {
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(static_cast<std::size_t>(settings.size()));
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        pairs.emplace_back(it.key(), it.value());
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &x, const auto &y) { return codePointLess(x.first, y.first); });
    return frame(static_cast<std::uint8_t>(command), [&](Sink &s) {
        for (const auto &[key, value] : pairs) {
            s.string(key);
            s.string(value);
        }
    });
}

QByteArray inputFrame(QByteArrayView bytes) {
    return frame(VN_FRAME_INPUT, [&](Sink &s) { s.raw(bytes.data(), bytes.size()); });
}

QByteArray resizeFrame(std::uint32_t columns, std::uint32_t rows) {
    return frame(VN_FRAME_RESIZE, [&](Sink &s) {
        s.uint32(columns);
        s.uint32(rows);
    });
}

QByteArray promptReplyFrame(std::uint32_t requestId,
                            const std::optional<std::vector<Secret>> &answers) {
    // A cancelled prompt and an empty answer list both make a 5-byte payload and differ only in
    // the status byte. Answers carry no count; each is a length and its bytes, in list order.
    return frame(VN_FRAME_PROMPT_REPLY, [&](Sink &s) {
        s.uint32(requestId);
        s.byte(answers ? VN_PROMPT_ANSWERED : VN_PROMPT_CANCELLED);
        if (answers)
            for (const Secret &a : *answers)
                s.string(a.view());
    });
}

QByteArray promptReplyFrame(const PromptRequest &request,
                            const std::optional<std::vector<Secret>> &answers) {
    return promptReplyFrame(request.id, answers);
}

QByteArray hostKeyReplyFrame(std::uint32_t requestId, HostKeyDecision decision) {
    return frame(VN_FRAME_HOSTKEY_REPLY, [&](Sink &s) {
        s.uint32(requestId);
        s.byte(toRaw(decision));
    });
}

QByteArray hostKeyReplyFrame(const HostKeyRequest &request, HostKeyDecision decision) {
    return hostKeyReplyFrame(request.id, decision);
}

QByteArray dialogReplyFrame(std::uint32_t requestId, bool yes) {
    return frame(VN_FRAME_DIALOG_REPLY, [&](Sink &s) {
        s.uint32(requestId);
        s.byte(yes ? VN_DIALOG_ACCEPTED : VN_DIALOG_REFUSED);
    });
}

QByteArray dialogReplyFrame(const DialogRequest &request, bool yes) {
    return dialogReplyFrame(request.id, yes);
}

QByteArray logFileChoiceFrame(std::uint32_t requestId, LogFileChoice choice) {
    // Same frame type and layout as dialogReplyFrame(), with the choice as the last byte.
    return frame(VN_FRAME_DIALOG_REPLY, [&](Sink &s) {
        s.uint32(requestId);
        s.byte(toRaw(choice));
    });
}

QByteArray logFileChoiceFrame(const DialogRequest &request, LogFileChoice choice) {
    return logFileChoiceFrame(request.id, choice);
}

QByteArray specialFrame(std::uint32_t code, std::int32_t argument) {
    return frame(VN_FRAME_SPECIAL, [&](Sink &s) {
        s.uint32(code);
        // The cast keeps the bits, so -1 travels as FF FF FF FF and reads back as -1 in two's
        // complement.
        s.uint32(static_cast<std::uint32_t>(argument));
    });
}

QByteArray specialFrame(const SessionSpecial &special) {
    return specialFrame(special.code, special.argument);
}

QByteArray closeFrame() {
    return frame(VN_FRAME_CLOSE, [](Sink &) {});
}

QByteArray sftpOpFrame(std::uint32_t requestId, SftpOp op, const QString &path,
                       const QString &secondPath) {
    return frame(VN_FRAME_SFTP_OP, [&](Sink &s) {
        s.uint32(requestId);
        s.byte(toRaw(op));
        s.string(path);
        // For an operation with one path the field is left out altogether, not sent as an empty
        // string.
        if (sftpOpHasSecondPath(op))
            s.string(secondPath);
    });
}

QByteArray sftpCancelFrame(std::uint32_t requestId) {
    return frame(VN_FRAME_SFTP_CANCEL, [&](Sink &s) { s.uint32(requestId); });
}

QByteArray keygenGenerateFrame(const QString &algorithm, std::uint32_t bits,
                               const QString &comment, const Secret &passphrase,
                               std::uint8_t formatVersion) {
    // The operation byte comes first because both key jobs share one frame type and their fields
    // differ after it.
    return frame(VN_FRAME_KEYJOB, [&](Sink &s) {
        s.byte(VN_KEYJOB_OP_GENERATE);
        s.string(algorithm);
        s.uint32(bits);
        s.string(comment);
        s.string(passphrase.view());
        s.byte(formatVersion);
    });
}

QByteArray keygenConvertFrame(QByteArrayView keyFile, const Secret &passphrase,
                              std::uint8_t formatVersion) {
    return frame(VN_FRAME_KEYJOB, [&](Sink &s) {
        s.byte(VN_KEYJOB_OP_CONVERT);
        // Length-prefixed raw bytes, with no text conversion that could alter the file.
        s.blob(keyFile);
        s.string(passphrase.view());
        s.byte(formatVersion);
    });
}

} // namespace vendrel::SessionProtocol
