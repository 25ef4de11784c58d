/*
 * Turns a record into compact JSON and back, and builds and checks the names that records go by.
 * Each field is written as an object with one key, either "bytes" with base64 text or "date" with
 * Unix seconds, and that key tells the reader which type to restore. The record's name is not part
 * of the JSON, so the reader needs it from the caller. Reading yields a whole record or none: the
 * first bad field ends it, with the reason in the optional why text.
 */
#include "app/sync/model/cloud_record.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonObject>

namespace vendrel {

namespace {
void setWhy(QString *why, const QString &text) {
    if (why)
        *why = text;
}
} // namespace

// A missing field and one that holds a date both give nullopt, so a caller can't tell them apart.
// An empty byte array still counts as a value.
std::optional<QByteArray> CloudRecord::bytes(const QString &field) const {
    auto it = fields.constFind(field);
    if (it == fields.cend() || !std::holds_alternative<QByteArray>(*it))
        return std::nullopt;
    return std::get<QByteArray>(*it);
}

std::optional<Timestamp> CloudRecord::date(const QString &field) const {
    auto it = fields.constFind(field);
    if (it == fields.cend() || !std::holds_alternative<Timestamp>(*it))
        return std::nullopt;
    return std::get<Timestamp>(*it);
}

QByteArray CloudRecord::toFileBytes() const {
    QJsonObject jsonFields;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QJsonObject value;
        if (const auto *b = std::get_if<QByteArray>(&*it))
            value.insert(QStringLiteral("bytes"), QString::fromLatin1(b->toBase64()));
        else
            value.insert(QStringLiteral("date"), std::get<Timestamp>(*it).unixSeconds());
        jsonFields.insert(it.key(), value);
    }
    QJsonObject root;
    root.insert(QStringLiteral("recordType"), recordType);
    root.insert(QStringLiteral("fields"), jsonFields);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<CloudRecord> CloudRecord::fromFileBytes(const QByteArray &bytes, const QString &recordName,
                                                      QString *why) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        setWhy(why, QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    const QJsonValue type = root.value(QStringLiteral("recordType"));
    const QJsonValue jsonFields = root.value(QStringLiteral("fields"));
    if (!type.isString() || type.toString().isEmpty()) {
        setWhy(why, QStringLiteral("recordType is not a string"));
        return std::nullopt;
    }
    if (!jsonFields.isObject()) {
        setWhy(why, QStringLiteral("fields is not an object"));
        return std::nullopt;
    }
    CloudRecord record;
    record.recordType = type.toString();
    record.recordName = recordName;
    const QJsonObject object = jsonFields.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonObject value = it.value().toObject();
        // Just one key is allowed, so a field with both "bytes" and "date" is refused and neither
        // is preferred. Extra keys beside recordType and fields are ignored.
        if (!it.value().isObject() || value.size() != 1) {
            setWhy(why, QStringLiteral("field %1 is malformed").arg(it.key()));
            return std::nullopt;
        }
        if (value.contains(QStringLiteral("bytes"))) {
            const QJsonValue text = value.value(QStringLiteral("bytes"));
            // Without the abort option, Qt skips characters that aren't base64 and would return
            // altered data.
            auto decoded = QByteArray::fromBase64Encoding(text.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            // A value such as 5 becomes an empty string, which decodes without error, so the type
            // check is what refuses it. A real empty string gives an empty byte array.
            if (!text.isString() || !decoded) {
                setWhy(why, QStringLiteral("field %1 is not base64").arg(it.key()));
                return std::nullopt;
            }
            record.fields.insert(it.key(), *decoded);
        } else if (value.contains(QStringLiteral("date"))) {
            const QJsonValue seconds = value.value(QStringLiteral("date"));
            if (!seconds.isDouble() || !std::isfinite(seconds.toDouble())) {
                setWhy(why, QStringLiteral("field %1 is not a date").arg(it.key()));
                return std::nullopt;
            }
            record.fields.insert(it.key(), Timestamp::fromUnixSeconds(seconds.toDouble()));
        } else {
            setWhy(why, QStringLiteral("field %1 is malformed").arg(it.key()));
            return std::nullopt;
        }
    }
    return record;
}

QString sessionRecordName(const QUuid &id) {
    return QStringLiteral("session-") + id.toString(QUuid::WithoutBraces).toUpper();
}

// The key goes in unchanged, so one with a slash or more than 250 characters gives a name that
// isValidRecordName refuses.
QString prefRecordName(const QString &key) { return QStringLiteral("pref-") + key; }

// Used as a file name, an accepted name can't be hidden, lead to a parent folder or hold a slash:
// "a.b" passes, while ".a", "a..b" and "a/b" fail. With only ASCII let through, 255 characters are
// also 255 bytes in UTF-8.
bool isValidRecordName(const QString &name) {
    if (name.isEmpty() || name.size() > 255 || name.startsWith(u'.') || name.contains(QStringLiteral("..")))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '-' || u == '_' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace vendrel
