// The change token of the record-file backends: what the last fetch saw
// (record name to version) and for which server and user, as CBOR. The
// engine stores it without looking inside; a token made for another
// server or user counts as none.
#pragma once

#include <optional>

#include <QByteArray>
#include <QMap>
#include <QString>

namespace vendrel {

struct SyncToken {
    QString server;
    QString user;
    // Which instance of the zone the snapshot is of: a zone removed and
    // made again is another one, and its token counts as none.
    QString zone;
    QMap<QString, QString> versions;

    QByteArray encode() const;
    // No value for bytes that are not such a token.
    static std::optional<SyncToken> decode(const QByteArray &bytes);
};

} // namespace vendrel
