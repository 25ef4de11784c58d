/*
 * Turns key install records into JSON and back. Both directions spell the member names themselves,
 * so a change to one needs the same change in the other. Decoding is all or nothing: one bad
 * element rejects the whole text, while an empty array is valid and gives an empty list.
 */
#include "app/keys/model/install_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "core/sessions/saved_session.h"

namespace vendrel {

QByteArray encodeInstallRecords(const QList<KeyInstallRecord> &records) {
    QJsonArray array;
    for (const KeyInstallRecord &r : records) {
        QJsonObject o;
        o.insert(QLatin1String("fingerprint"), r.fingerprint);
        // Leaving the member out is how "no session" is stored; the decoder reads its absence the
        // same way.
        if (r.sessionID)
            o.insert(QLatin1String("sessionID"), uuidText(*r.sessionID));
        o.insert(QLatin1String("user"), r.user);
        o.insert(QLatin1String("host"), r.host);
        o.insert(QLatin1String("port"), r.port);
        o.insert(QLatin1String("installedAt"), r.installedAt.secondsSince2001());
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<KeyInstallRecord>> decodeInstallRecords(const QByteArray &json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<KeyInstallRecord> records;
    const QJsonArray array = doc.array();
    records.reserve(array.size());
    for (const QJsonValue &v : array) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        KeyInstallRecord r;
        // The table points into this round's r, so it has to be built anew for each record. The
        // port is text like the others: "22" is accepted, the number 22 is refused.
        const struct {
            const char *key;
            QString *field;
        } strings[] = {{"fingerprint", &r.fingerprint},
                       {"user", &r.user},
                       {"host", &r.host},
                       {"port", &r.port}};
        for (const auto &s : strings) {
            const QJsonValue member = o.value(QLatin1String(s.key));
            if (!member.isString())
                return std::nullopt;
            *s.field = member.toString();
        }
        const QJsonValue at = o.value(QLatin1String("installedAt"));
        if (!at.isDouble())
            return std::nullopt;
        r.installedAt = Timestamp::fromSecondsSince2001(at.toDouble());
        const QJsonValue id = o.value(QLatin1String("sessionID"));
        if (id.isString()) {
            const QUuid uuid = QUuid::fromString(id.toString());
            // Malformed text parses to a null UUID. Refusing it keeps a damaged link from passing
            // for a record without a session.
            if (uuid.isNull())
                return std::nullopt;
            r.sessionID = uuid;
        } else if (!id.isUndefined() && !id.isNull()) {
            // A JSON null counts as absent, but a number, boolean, array or object fails the
            // decode.
            return std::nullopt;
        }
        records.append(std::move(r));
    }
    return records;
}

} // namespace vendrel
