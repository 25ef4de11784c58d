#include "app/shell/update/update_signature.h"

#include "crypto/keyalg.h"
#include "runtime/defs.h"

#include <QStringList>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vendrel {
namespace {

constexpr char kAlgorithm[] = "ssh-ed25519";

void putString(QByteArray &out, const QByteArray &s) {
    const auto n = static_cast<quint32>(s.size());
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    out.append(s);
}

// The raw 32-byte key, from either accepted form; empty when malformed.
QByteArray rawPublicKey(const QString &publicKey) {
    const QString text = publicKey.trimmed();
    if (text.startsWith(QLatin1String(kAlgorithm) + QLatin1Char(' '))) {
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto blob = QByteArray::fromBase64Encoding(words.value(1).toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
        // string "ssh-ed25519", string key (32 bytes).
        QByteArray expect;
        putString(expect, QByteArray(kAlgorithm));
        if (!blob || blob.decoded.size() != expect.size() + 4 + 32 || !blob.decoded.startsWith(expect))
            return {};
        return blob.decoded.right(32);
    }
    const auto raw = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!raw || raw.decoded.size() != 32)
        return {};
    return raw.decoded;
}

} // namespace

QByteArray updateSignedMessage(const QString &version, const QString &sha256Hex) {
    return QByteArrayLiteral("vendrel-update ") + version.toUtf8() + ' ' + sha256Hex.toLatin1();
}

bool isUpdatePublicKey(const QString &publicKey) {
    return !rawPublicKey(publicKey).isEmpty();
}

bool verifyUpdateSignature(const QString &publicKey, const QString &version,
                           const QString &sha256Hex, const QByteArray &signatureBase64) {
    const QByteArray key = rawPublicKey(publicKey);
    if (key.isEmpty())
        return false;
    const auto sig = QByteArray::fromBase64Encoding(signatureBase64.trimmed(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!sig || sig.decoded.size() != 64)
        return false;

    QByteArray pubBlob, sigBlob;
    putString(pubBlob, QByteArray(kAlgorithm));
    putString(pubBlob, key);
    putString(sigBlob, QByteArray(kAlgorithm));
    putString(sigBlob, sig.decoded);

    std::unique_ptr<keyobj, keyobj_deleter> k(
        ssh_key_new_pub(&ssh_ecdsa_ed25519, make_ptrlen(pubBlob.constData(), size_t(pubBlob.size()))));
    if (!k)
        return false;
    const QByteArray message = updateSignedMessage(version, sha256Hex);
    return ssh_key_verify(k.get(), make_ptrlen(sigBlob.constData(), size_t(sigBlob.size())),
                          make_ptrlen(message.constData(), size_t(message.size())));
}

} // namespace vendrel

// The two program hooks the helpers' cryptography expects of every program
// that links it, defined here beside their only user so that the linker
// takes them with it. Neither should run while verifying; a fatal one (out
// of memory) ends the process with its text on standard error.
void modalfatalbox(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fputs("vendrel: fatal: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
    std::fflush(stderr);
    std::abort();
}

void nonfatal(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fputs("vendrel: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
}
