/*
 * Writes a change token as a CBOR map and reads it back, refusing bytes that are not exactly one
 * such map. encode() marks the format with version 1, the one version decode() accepts. Whether
 * server, user and zone fit the present configuration is left to the caller.
 */
#include "app/sync/model/sync_token.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>

namespace vendrel {

QByteArray SyncToken::encode() const {
    QCborMap map;
    for (auto it = versions.cbegin(); it != versions.cend(); ++it)
        map.insert(it.key(), it.value());
    QCborMap root;
    root.insert(QStringLiteral("v"), 1);
    root.insert(QStringLiteral("server"), server);
    root.insert(QStringLiteral("user"), user);
    root.insert(QStringLiteral("zone"), zone);
    root.insert(QStringLiteral("versions"), map);
    return QCborValue(root).toCbor();
}

std::optional<SyncToken> SyncToken::decode(const QByteArray &bytes) {
    QCborStreamReader reader(bytes);
    const QCborValue value = QCborValue::fromCbor(reader);
    // The offset check refuses bytes that follow a complete map, which the parser alone would
    // leave unread.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != bytes.size() || !value.isMap())
        return std::nullopt;
    const QCborMap root = value.toMap();
    const QCborValue version = root.value(QStringLiteral("v"));
    const QCborValue server = root.value(QStringLiteral("server"));
    const QCborValue user = root.value(QStringLiteral("user"));
    const QCborValue versions = root.value(QStringLiteral("versions"));
    const QCborValue zone = root.value(QStringLiteral("zone"));
    // A token without "zone" is accepted and gets an empty zone; a zone of another type is
    // refused.
    if (!version.isInteger() || version.toInteger() != 1 || !server.isString() || !user.isString() ||
        !versions.isMap() || !(zone.isString() || zone.isUndefined()))
        return std::nullopt;
    SyncToken token;
    token.server = server.toString();
    token.user = user.toString();
    token.zone = zone.toString();
    const QCborMap map = versions.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One bad entry refuses the whole token, so a partial snapshot is not returned.
        if (!it.key().isString() || !it.value().isString())
            return std::nullopt;
        token.versions.insert(it.key().toString(), it.value().toString());
    }
    return token;
}

} // namespace vendrel
