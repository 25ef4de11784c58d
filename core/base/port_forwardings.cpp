/*
 * Converts lists of port forwardings to and from the text of a ZarvoMap, and checks their
 * addresses. Each forwarding becomes one pair, with id() as the key and the destination as the
 * value, and decode() takes that key apart again. Decoding looks only at the form of the key, so
 * ports and hosts need isValid() besides.
 */
#include "core/base/port_forwardings.h"

#include "core/base/decimal_text.h"
#include "core/base/zarvo_map.h"

namespace vendrel {

QString PortForwarding::letter(Kind kind) {
    switch (kind) {
    case Kind::local:
        return QStringLiteral("L");
    case Kind::remote:
        return QStringLiteral("R");
    case Kind::dynamic:
        return QStringLiteral("D");
    }
    return QString();
}

std::optional<PortForwarding::Kind> PortForwarding::kindFromLetter(QStringView letter) {
    if (letter == u"L")
        return Kind::local;
    if (letter == u"R")
        return Kind::remote;
    if (letter == u"D")
        return Kind::dynamic;
    return std::nullopt;
}

// "4", "L" and "8080" give "4L8080"; decode() relies on this order.
QString PortForwarding::id() const {
    return addressFamily + letter(kind) + source;
}

bool PortForwarding::isValidSource(QStringView text) {
    // The last colon separates, so "::1:8080" is the address "::1" with port 8080. A bare "8080"
    // will do, but ":8080" will not.
    qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0)
        return readPort(text).has_value();
    return colon > 0 && readPort(text.mid(colon + 1)).has_value();
}

bool PortForwarding::isValidDestination(QStringView text) {
    qsizetype colon = text.lastIndexOf(u':');
    // colon > 0 rules out both a missing colon (-1) and an empty host (0).
    return colon > 0 && readPort(text.mid(colon + 1)).has_value();
}

bool PortForwarding::isValid(const PortForwarding &forwarding) {
    return isValidSource(forwarding.source) &&
           (forwarding.kind == Kind::dynamic || isValidDestination(forwarding.destination));
}

namespace PortForwardingsCodec {

QString encode(const QList<PortForwarding> &forwardings) {
    ZarvoPairs pairs;
    pairs.reserve(forwardings.size());
    for (const PortForwarding &f : forwardings)
        pairs.append({f.id(), f.kind == PortForwarding::Kind::dynamic ? QString() : f.destination});
    return ZarvoMap::encode(pairs);
}

QList<PortForwarding> decode(QStringView text) {
    QList<PortForwarding> forwardings;
    for (const auto &[key, value] : ZarvoMap::decode(text)) {
        // An entry that cannot be read is skipped and the others are kept.
        QStringView rest = key;
        if (rest.isEmpty())
            continue;
        PortForwarding f;
        QChar first = rest[0];
        if (first == u'4' || first == u'6') {
            f.addressFamily = QString(first);
            rest = rest.mid(1);
        } else if (first == u'A') {
            // "A" leaves addressFamily empty, so "AL8080" is written back as "L8080".
            rest = rest.mid(1);
        }
        if (rest.isEmpty())
            continue;
        auto kind = PortForwarding::kindFromLetter(rest.left(1));
        f.source = rest.mid(1).toString();
        if (!kind || f.source.isEmpty())
            continue;
        f.kind = *kind;
        // "L" with the destination "D" is the older way of writing a
        // dynamic forwarding.
        if (f.kind == PortForwarding::Kind::local && value == u"D")
            f.kind = PortForwarding::Kind::dynamic;
        // An older entry loses its "D" here: "L1080" with the value "D" becomes dynamic without a
        // destination and is encoded as "D1080".
        if (f.kind != PortForwarding::Kind::dynamic)
            f.destination = value;
        forwardings.append(f);
    }
    return forwardings;
}

} // namespace PortForwardingsCodec
} // namespace vendrel
