// Reading the 207 Multi-Status reply of a Depth 1 PROPFIND of the zone's
// collection: record name to ETag. Only a complete, well-formed reply that
// lists the collection itself counts, so that a damaged or foreign reply
// can never read as "every record was deleted".
#pragma once

#include <optional>

#include <QByteArray>
#include <QMap>
#include <QString>

namespace vendrel {

struct WebDavListing {
    // Record name ("<name>.json" in the collection) to its ETag without
    // the weak marker; empty when the server gave none.
    QMap<QString, QString> entries;
    // The collection's own identity (the property "zone" of the namespace
    // kZoneNamespace, set when this application made it); empty when none.
    QString zoneId;
};

inline constexpr char kZoneNamespace[] = "urn:vendrel:sync";

// `collectionPath` is the collection's URL path, ending in "/". Files that
// are not record files (other names, subfolders) are left out. No value
// and `*why` set for anything but a well-formed multistatus document that
// holds the collection's own entry.
std::optional<WebDavListing> parseWebDavListing(const QByteArray &xml, const QString &collectionPath,
                                                QString *why = nullptr);

// An ETag header's value without a leading "W/": Apache marks a file
// changed within the last second weak and lists the same tag strong later.
QString normalizeETag(const QByteArray &value);

} // namespace vendrel
