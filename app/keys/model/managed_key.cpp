/*
 * Turns the key manager's value types into text: store formats into raw and shown names, key types
 * into short labels, install records into an address. Raw format names can also be read back, and
 * install records can be hashed for use in Qt's hash containers.
 */
#include "app/keys/model/managed_key.h"

#include <QCoreApplication>
#include <QHashFunctions>

namespace vendrel {

QString rawValue(KeyStoreFormat format) {
    return format == KeyStoreFormat::zvk ? QStringLiteral("zvk") : QStringLiteral("openSSH");
}

std::optional<KeyStoreFormat> keyStoreFormatFromRaw(const QString &raw) {
    if (raw == QLatin1String("openSSH"))
        return KeyStoreFormat::openSSH;
    if (raw == QLatin1String("zvk"))
        return KeyStoreFormat::zvk;
    return std::nullopt;
}

QString displayName(KeyStoreFormat format) {
    return format == KeyStoreFormat::zvk
               ? QCoreApplication::translate("KeyStoreFormat", "ZVK v3")
               : QCoreApplication::translate("KeyStoreFormat", "OpenSSH");
}

QString ManagedKey::typeLabel() const {
    static const struct {
        const char *type;
        const char *label;
    } kLabels[] = {
        {"ssh-ed25519", "Ed25519"},
        {"ssh-ed448", "Ed448"},
        {"ssh-rsa", "RSA"},
        {"ssh-dss", "DSA"},
    };
    for (const auto &row : kLabels)
        if (keyType == QLatin1String(row.type))
            return QString::fromLatin1(row.label);
    const QLatin1String ecdsa("ecdsa-sha2-nistp");
    // What follows the prefix is the curve size, so "ecdsa-sha2-nistp384" becomes "ECDSA P-384".
    if (keyType.startsWith(ecdsa))
        return QStringLiteral("ECDSA P-") + keyType.mid(ecdsa.size());
    return keyType;
}

QString KeyInstallRecord::label() const {
    QString text = host;
    if (!port.isEmpty() && port != QLatin1String("22"))
        text += QLatin1Char(':') + port;
    if (!user.isEmpty())
        text = user + QLatin1Char('@') + text;
    return text;
}

// Mixes in the same fields that operator== compares, so equal records hash alike; keep the two in
// step. A record without a session contributes a fixed value instead of an id's hash.
std::size_t qHash(const KeyInstallRecord &record, std::size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, record.fingerprint);
    seed = combine(seed, record.sessionID ? qHash(*record.sessionID) : std::size_t(0x5eed));
    seed = combine(seed, record.user);
    seed = combine(seed, record.host);
    seed = combine(seed, record.port);
    seed = combine(seed, qHash(record.installedAt));
    return seed;
}

} // namespace vendrel
