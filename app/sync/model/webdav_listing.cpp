/*
 * Turns the XML body of a collection listing into a map from record name to entity tag, plus the
 * collection's own identity. parseWebDavListing walks the children of the root and hands each
 * response element to readResponse; both use one stream reader, so an error met at any depth stays
 * in it and is seen at the end. Entries gather in a local listing that is returned only once the
 * whole document has been read without error and the collection's own entry was met. Otherwise the
 * partly filled listing is dropped and the reason goes to the caller's string, if one was given.
 */
#include "app/sync/model/webdav_listing.h"

#include <QUrl>
#include <QXmlStreamReader>

#include "app/sync/model/cloud_record.h"

namespace vendrel {

namespace {
const QString kDav = QStringLiteral("DAV:");

void setWhy(QString *why, const QString &text) {
    if (why)
        *why = text;
}

// The path of an href, which may be a full URL or a path, percent-decoded.
QString hrefPath(const QString &href) {
    const QUrl url(href.trimmed());
    return url.path(QUrl::FullyDecoded);
}

struct Response {
    QString href;
    QString etag;
    bool haveEtag = false;
    QString zoneId;
};

// One <D:response>: its href and the getetag of a propstat with 200.
bool readResponse(QXmlStreamReader &xml, Response &out) {
    // Returns false at the end tag of the response as well as on an error. Each branch must
    // consume its child up to the end tag, or the loop would end early on the child's own end.
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() == kDav && xml.name() == u"href") {
            out.href = xml.readElementText();
        } else if (xml.namespaceUri() == kDav && xml.name() == u"propstat") {
            // Held per propstat because the status may follow the properties; nothing reaches
            // `out` until the status is known.
            QString etag;
            bool have = false;
            QString zone;
            QString status;
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == kDav && xml.name() == u"prop") {
                    while (xml.readNextStartElement()) {
                        if (xml.namespaceUri() == kDav && xml.name() == u"getetag") {
                            etag = xml.readElementText();
                            have = true;
                        } else if (xml.namespaceUri() == QLatin1String(kZoneNamespace) && xml.name() == u"zone") {
                            zone = xml.readElementText().trimmed();
                        } else {
                            xml.skipCurrentElement();
                        }
                    }
                } else if (xml.namespaceUri() == kDav && xml.name() == u"status") {
                    status = xml.readElementText();
                } else {
                    xml.skipCurrentElement();
                }
            }
            if (status.contains(QStringLiteral(" 200 "))) {
                if (have) {
                    out.etag = normalizeETag(etag.trimmed().toUtf8());
                    out.haveEtag = !out.etag.isEmpty();
                }
                if (!zone.isEmpty())
                    out.zoneId = zone;
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    return !xml.hasError();
}
} // namespace

QString normalizeETag(const QByteArray &value) {
    QByteArray tag = value.trimmed();
    // The quotes stay part of the tag: W/"abc" and "abc" both give "abc" with its quotes.
    if (tag.startsWith("W/"))
        tag = tag.mid(2);
    return QString::fromLatin1(tag);
}

std::optional<WebDavListing> parseWebDavListing(const QByteArray &bytes, const QString &collectionPath,
                                                QString *why) {
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.namespaceUri() != kDav || xml.name() != u"multistatus") {
        setWhy(why, QStringLiteral("not a multistatus document"));
        return std::nullopt;
    }
    WebDavListing listing;
    bool sawCollection = false;
    QString base = collectionPath;
    // With the slash in place, "/dav/Zone/" cannot be a prefix of a sibling such as
    // "/dav/ZoneOld/a.json".
    if (!base.endsWith(u'/'))
        base += u'/';
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() != kDav || xml.name() != u"response") {
            xml.skipCurrentElement();
            continue;
        }
        Response response;
        if (!readResponse(xml, response))
            break;
        QString path = hrefPath(response.href);
        // A server may list the collection with or without its final slash; both count as the
        // collection itself.
        if (path == base || path + u'/' == base) {
            sawCollection = true;
            listing.zoneId = response.zoneId;
            continue;
        }
        if (!path.startsWith(base))
            continue;
        const QString file = path.mid(base.size());
        if (!file.endsWith(QStringLiteral(".json")) || file.contains(u'/'))
            continue;
        const QString name = file.chopped(5);
        if (!isValidRecordName(name))
            continue;
        // A record without a tag is still entered, with an empty one, so it counts as present. If
        // a name is listed twice, the later entry replaces the earlier.
        listing.entries.insert(name, response.haveEtag ? response.etag : QString());
    }
    // Whatever follows the root element must be well-formed too, and the
    // document must be complete.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    // The loop above also ends quietly on a parse error, so a truncated reply is told from a
    // complete one only here.
    if (xml.hasError()) {
        setWhy(why, QStringLiteral("malformed listing: %1").arg(xml.errorString()));
        return std::nullopt;
    }
    if (!sawCollection) {
        setWhy(why, QStringLiteral("the listing does not hold the collection"));
        return std::nullopt;
    }
    return listing;
}

} // namespace vendrel
