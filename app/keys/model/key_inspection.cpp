#include "app/keys/model/key_inspection.h"

#include <QCryptographicHash>

#include "core/base/secret.h"

namespace vendrel {

namespace {

bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QStringView trimmedSpaces(QStringView s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && isSpaceOrTab(s[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

bool isLineBreak(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A decimal integer as an optional sign and digits; 0 for anything else
// and for a negative or overlong number.
qsizetype lineCount(QStringView s) {
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        negative = s[i++] == QLatin1Char('-');
    if (i == s.size())
        return 0;
    qint64 n = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        if (n > (qint64(1) << 40))
            return 0;
        n = n * 10 + (c - u'0');
    }
    return negative ? 0 : qsizetype(n);
}

// A decoded public blob, wiped on release along with whatever it held.
struct WipedBytes {
    QByteArray bytes;
    ~WipedBytes() { wipe(bytes); }
};

ManagedKey describe(const QString &path, KeyStoreFormat format, const QString &keyType,
                    const QString &comment, bool encrypted, QByteArrayView blob) {
    ManagedKey k;
    k.path = path;
    k.format = format;
    k.keyType = keyType;
    k.comment = comment;
    k.encrypted = encrypted;
    k.fingerprint = keyFingerprint(blob);
    k.publicLine = keyPublicLine(keyType, blob, comment);
    return k;
}

} // namespace

std::optional<std::uint32_t> KeyBlobReader::uint32() {
    if (data_.size() - pos_ < 4)
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(data_.data() + pos_);
    pos_ += 4;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::optional<QByteArrayView> KeyBlobReader::bytes() {
    const qsizetype start = pos_;
    const std::optional<std::uint32_t> length = uint32();
    if (!length || quint64(data_.size() - pos_) < *length) {
        pos_ = start;
        return std::nullopt;
    }
    const QByteArrayView out = data_.sliced(pos_, qsizetype(*length));
    pos_ += qsizetype(*length);
    return out;
}

std::optional<QString> KeyBlobReader::string() {
    const std::optional<QByteArrayView> b = bytes();
    if (!b)
        return std::nullopt;
    return QString::fromUtf8(*b);
}

QList<QStringView> splitKeyLines(QStringView text) {
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i].unicode())) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.sliced(start));
    return lines;
}

std::optional<QByteArray> decodeBase64Strict(QStringView text) {
    // Qt accepts a missing final padding; standard base64 does not.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // The text may encode a private section: its copy is wiped.
    WipedBytes ascii;
    ascii.bytes.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
        ascii.bytes.append(char(c.unicode()));
    }
    auto decoded =
        QByteArray::fromBase64Encoding(ascii.bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        wipe(decoded.decoded);
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

QString keyFingerprint(QByteArrayView publicBlob) {
    const QByteArray digest = QCryptographicHash::hash(publicBlob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

QString keyPublicLine(const QString &keyType, QByteArrayView publicBlob, const QString &comment) {
    QString line = keyType + QLatin1Char(' ') +
                   QString::fromLatin1(publicBlob.toByteArray().toBase64());
    if (!comment.isEmpty())
        line += QLatin1Char(' ') + comment;
    return line;
}

std::optional<ManagedKey> parseOpenSSHKey(const QString &path, QStringView text) {
    const QList<QStringView> lines = splitKeyLines(text);
    QString body;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("-----END")))
            break;
        body += trimmedSpaces(lines[i]);
    }
    std::optional<QByteArray> decoded = decodeBase64Strict(body);
    wipe(body);
    if (!decoded)
        return std::nullopt;
    // The unencrypted private section is key material: wiped on return.
    WipedBytes data{std::move(*decoded)};
    static constexpr char kMagic[] = "openssh-key-v1"; // and its zero byte: 15 bytes
    if (data.bytes.size() <= 15 || QByteArrayView(data.bytes).first(15) != QByteArrayView(kMagic, 15))
        return std::nullopt;

    KeyBlobReader r(QByteArrayView(data.bytes).sliced(15));
    const std::optional<QString> cipher = r.string();
    const std::optional<QString> kdf = r.string();
    const std::optional<QByteArrayView> kdfOptions = r.bytes();
    const std::optional<std::uint32_t> count = r.uint32();
    if (!cipher || !kdf || !kdfOptions || !count || *count == 0)
        return std::nullopt;
    const std::optional<QByteArrayView> publicBlob = r.bytes();
    if (!publicBlob)
        return std::nullopt;
    const bool encrypted = *cipher != QLatin1String("none") || *kdf != QLatin1String("none");

    QString comment;
    if (!encrypted) {
        if (const std::optional<QByteArrayView> privateSection = r.bytes()) {
            // The comment is the last string before the padding, whose first
            // byte (1) makes the next length read fail. The fields before it
            // are private: looked at, never decoded.
            KeyBlobReader p(*privateSection);
            p.uint32();
            p.uint32();
            std::optional<QByteArrayView> last;
            while (const std::optional<QByteArrayView> field = p.bytes())
                last = field;
            if (last)
                comment = QString::fromUtf8(*last);
        }
    }

    KeyBlobReader blob(*publicBlob);
    const std::optional<QString> keyType = blob.string();
    if (!keyType)
        return std::nullopt;
    return describe(path, KeyStoreFormat::openSSH, *keyType, comment, encrypted, *publicBlob);
}

std::optional<ManagedKey> parseNativeKey(const QString &path, QStringView text) {
    const QList<QStringView> lines = splitKeyLines(text);
    const QStringView first = lines.front();
    const qsizetype colon = first.indexOf(QLatin1Char(':'));
    if (colon < 0 || !first.startsWith(QLatin1String("Zarvo-User-Key-File-")))
        return std::nullopt;
    const QString keyType = trimmedSpaces(first.sliced(colon + 1)).toString();

    bool encrypted = false;
    QString comment;
    QString base64;
    static const QLatin1String kEncryption("Encryption:"), kComment("Comment:"),
        kPublicLines("Public-Lines:");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (line.startsWith(kEncryption)) {
            encrypted = !trimmedSpaces(line.sliced(kEncryption.size())).startsWith(
                QLatin1String("none"));
        } else if (line.startsWith(kComment)) {
            comment = trimmedSpaces(line.sliced(kComment.size())).toString();
        } else if (line.startsWith(kPublicLines)) {
            const qsizetype n = lineCount(trimmedSpaces(line.sliced(kPublicLines.size())));
            for (qsizetype j = i + 1; j < lines.size() && j <= i + n; ++j)
                base64 += lines[j];
            break;
        }
    }
    const std::optional<QByteArray> blob = decodeBase64Strict(base64);
    if (!blob || blob->isEmpty())
        return std::nullopt;
    return describe(path, KeyStoreFormat::zvk, keyType, comment, encrypted, *blob);
}

std::optional<ManagedKey> parseKeyText(const QString &path, QStringView text) {
    if (text.startsWith(QLatin1String(kOpenSSHArmourBegin)))
        return parseOpenSSHKey(path, text);
    return parseNativeKey(path, text);
}

QString sanitizedFileName(const QString &hint) {
    QString out;
    out.reserve(hint.size());
    const QList<uint> scalars = hint.toUcs4();
    for (const uint scalar : scalars) {
        const char32_t c = scalar;
        const bool keep = QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'.' ||
                          c == U'_' || c == U'-';
        if (!keep) {
            if (!out.endsWith(QLatin1Char('-')))
                out += QLatin1Char('-');
        } else if (c == U'-') {
            if (!out.endsWith(QLatin1Char('-')))
                out += QLatin1Char('-');
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    qsizetype begin = 0, end = out.size();
    auto trimmable = [](QChar ch) { return ch == QLatin1Char('-') || ch == QLatin1Char('.'); };
    while (begin < end && trimmable(out[begin]))
        ++begin;
    while (end > begin && trimmable(out[end - 1]))
        --end;
    out = out.mid(begin, end - begin);
    return out.isEmpty() ? QStringLiteral("key") : out;
}

} // namespace vendrel
