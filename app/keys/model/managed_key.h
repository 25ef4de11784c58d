// The value types of the key manager: a managed key file as the key
// manager describes it, the two store formats, and one recorded install of
// a key's public half on a server.
#pragma once

#include <cstddef>
#include <optional>

#include <QString>
#include <QUuid>

#include "core/base/timestamp.h"

namespace vendrel {

enum class KeyStoreFormat {
    openSSH, // an OpenSSH new-format private key
    zvk,     // a native key file
};

// "openSSH" / "zvk", and back (nothing for any other text).
QString rawValue(KeyStoreFormat format);
std::optional<KeyStoreFormat> keyStoreFormatFromRaw(const QString &raw);
// "OpenSSH" / "ZVK v3", translated.
QString displayName(KeyStoreFormat format);

struct ManagedKey {
    QString path; // absolute path of the key file: its identity
    KeyStoreFormat format = KeyStoreFormat::openSSH;
    QString keyType;     // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
    QString comment;     // empty when unknown
    bool encrypted = false;
    QString fingerprint; // "SHA256:" and the unpadded base64 digest
    QString publicLine;  // "type base64[ comment]"

    // "Ed25519", "ECDSA P-384", ...; an unknown type as it is.
    QString typeLabel() const;

    friend bool operator==(const ManagedKey &, const ManagedKey &) = default;
};

struct KeyInstallRecord {
    QString fingerprint;
    std::optional<QUuid> sessionID; // the saved session used, when there was one
    QString user;                   // empty when unknown
    QString host;
    QString port;
    Timestamp installedAt;

    // [user@]host[:port], the port left out when empty or "22".
    QString label() const;

    friend bool operator==(const KeyInstallRecord &, const KeyInstallRecord &) = default;
};

std::size_t qHash(const KeyInstallRecord &record, std::size_t seed = 0);

} // namespace vendrel
