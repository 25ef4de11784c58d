// Describing key files without the key helper and without a passphrase:
// only the unencrypted header parts of OpenSSH's new private-key format and
// of the native key-file format are read. A file is "a key" when its public
// part can be read; nothing here decrypts or verifies anything.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include "app/keys/model/managed_key.h"

namespace vendrel {

// A cursor over SSH wire-format bytes. A read that runs past the end
// returns nothing and leaves the cursor where it was.
class KeyBlobReader {
public:
    explicit KeyBlobReader(QByteArrayView data) : data_(data) {}

    std::optional<std::uint32_t> uint32();
    // A length, then that many bytes (a view into the reader's data).
    std::optional<QByteArrayView> bytes();
    // bytes() decoded as UTF-8, invalid sequences replaced.
    std::optional<QString> string();

private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

// The lines of a text: every one of U+000A..U+000D, U+0085, U+2028 and
// U+2029 ends a line, so a CR LF pair leaves an empty line between.
QList<QStringView> splitKeyLines(QStringView text);

// Standard base64 with padding, strictly: a character outside the alphabet
// or bad padding gives nothing.
std::optional<QByteArray> decodeBase64Strict(QStringView text);

// "SHA256:" and the unpadded standard base64 of the blob's SHA-256 (43
// characters).
QString keyFingerprint(QByteArrayView publicBlob);
// "type base64", and " comment" when the comment is not empty.
QString keyPublicLine(const QString &keyType, QByteArrayView publicBlob, const QString &comment);

// The first line of an OpenSSH new-format private key.
inline constexpr char kOpenSSHArmourBegin[] = "-----BEGIN OPENSSH PRIVATE KEY-----";

// The readers of the two formats; nothing when the text is not such a key.
std::optional<ManagedKey> parseOpenSSHKey(const QString &path, QStringView text);
std::optional<ManagedKey> parseNativeKey(const QString &path, QStringView text);
// Either, by the text's first line.
std::optional<ManagedKey> parseKeyText(const QString &path, QStringView text);

// A hint made fit for a file name: every character that is not a letter,
// mark or digit (of any script) or one of "._-" becomes "-", runs of "-"
// shrink to one, "-" and "." are trimmed from both ends; "key" if nothing
// is left.
QString sanitizedFileName(const QString &hint);

// The key files' size limit: larger files are not keys.
inline constexpr qint64 kMaxKeyFileSize = 1024 * 1024;

// The UTF-8 text of a regular file of at most kMaxKeyFileSize bytes;
// nothing for anything else (a FIFO, a device, a folder, a larger file,
// bytes that are not UTF-8). Never blocks on a FIFO. The file's bytes are
// wiped once decoded; the caller wipes the text.
std::optional<QString> readKeyFileText(const QString &path);

} // namespace vendrel
