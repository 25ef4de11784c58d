// Authenticity of a downloaded release: the feed's digest comes from the
// same server as the archive, so only a signature made with the release key
// tells a genuine archive from a substituted one.
#pragma once

#include <QByteArray>
#include <QString>

namespace vendrel {

// The text the release key signs: "vendrel-update <version> <sha256hex>".
// Signing the version as well keeps an older signed archive from being
// offered as a newer release.
QByteArray updateSignedMessage(const QString &version, const QString &sha256Hex);

// Whether `signatureBase64` (the ".sig" file: base64 of a 64-byte Ed25519
// signature, white space around it ignored) is the release key's signature
// of updateSignedMessage(version, sha256Hex). `publicKey` is either
// base64 of the 32-byte key or an OpenSSH "ssh-ed25519 AAAA…" line.
// Anything malformed is simply not a valid signature.
bool verifyUpdateSignature(const QString &publicKey, const QString &version,
                           const QString &sha256Hex, const QByteArray &signatureBase64);

// Whether `publicKey` reads as an Ed25519 public key in one of those forms.
bool isUpdatePublicKey(const QString &publicKey);

} // namespace vendrel
