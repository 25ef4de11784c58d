/*
 * Reads typed members out of a JSON object and keeps the first problem as a message for the user.
 * The readers all go through fetch(), which handles absent and null members and refuses to go on
 * after a failure, then check the type and write `out` only once the whole value has passed. A
 * caller can therefore chain reads and look at ok() and why() at the end. parseJsonObject() comes
 * before this and turns raw bytes into the object to read.
 */
#include "core/sessions/json_fields.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace vendrel {
namespace {

// A free function with a fixed context, as JsonFields is no QObject; translations of these
// messages are looked up under that context name.
QString tr(const char *text) { return QCoreApplication::translate("vendrel::SessionFiles", text); }

// The standard hyphenated form, either letter case, no braces.
bool isUuidText(const QString &text) {
    // Checked first, so that the loop can index all 36 places.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

// The object is kept by reference, not copied, so it must outlive this reader.
JsonFields::JsonFields(const QJsonObject &object, QString path) : object_(object), path_(std::move(path)) {}

// With the path "appSettings.monitor" and the key "on" this gives "appSettings.monitor.on"; at the
// top level it is the key alone.
QString JsonFields::pathOf(const char *key) const {
    const QString name = QString::fromUtf8(key);
    return path_.isEmpty() ? name : path_ + QLatin1Char('.') + name;
}

// Returns false so that a reader can return its result directly. The message is never empty, which
// ok() relies on, because it holds at least the quotes.
bool JsonFields::fail(const char *key, const QString &problem) {
    if (why_.isEmpty())
        why_ = QStringLiteral("\"%1\" %2").arg(pathOf(key), problem);
    return false;
}

bool JsonFields::fetch(const char *key, bool required, QJsonValue &value) {
    if (!ok())
        return false;
    value = object_.value(QLatin1String(key));
    // Absent and null become the same Null value, so the readers need a single isNull() test for
    // an optional member that is not there.
    if (value.isUndefined() || value.isNull()) {
        value = QJsonValue(QJsonValue::Null);
        return required ? fail(key, tr("is missing")) : true;
    }
    return true;
}

bool JsonFields::string(const char *key, QString &out, bool required) {
    QJsonValue v;
    if (!fetch(key, required, v))
        return false;
    if (v.isNull())
        return true;
    if (!v.isString())
        return fail(key, tr("must be a string"));
    out = v.toString();
    return true;
}

bool JsonFields::int64(const char *key, qint64 &out, bool required) {
    QJsonValue v;
    if (!fetch(key, required, v))
        return false;
    if (v.isNull())
        return true;
    // A number that is an exact integer within 64 bits: toInteger() gives
    // its default for 1.5 or 2^63, so two different defaults tell.
    const qint64 a = v.toInteger(0), b = v.toInteger(1);
    if (!v.isDouble() || a != b)
        return fail(key, tr("must be a whole number"));
    out = a;
    return true;
}

bool JsonFields::boolean(const char *key, bool &out) {
    QJsonValue v;
    if (!fetch(key, false, v))
        return false;
    if (v.isNull())
        return true;
    if (!v.isBool())
        return fail(key, tr("must be true or false"));
    out = v.toBool();
    return true;
}

bool JsonFields::uuid(const char *key, QUuid &out) {
    QString text;
    if (!string(key, text, true))
        return false;
    // Needed before the conversion, as QUuid::fromString() also takes other forms, such as one in
    // braces.
    if (!isUuidText(text))
        return fail(key, tr("is not a UUID"));
    out = QUuid::fromString(text);
    return true;
}

bool JsonFields::time(const char *key, std::optional<Timestamp> &out) {
    QJsonValue v;
    if (!fetch(key, false, v))
        return false;
    if (v.isNull())
        return true;
    // Fractions of a second are allowed here, unlike in int64().
    if (!v.isDouble())
        return fail(key, tr("must be a number of seconds"));
    out = Timestamp::fromSecondsSince2001(v.toDouble());
    return true;
}

bool JsonFields::stringMap(const char *key, SettingsMap &out) {
    QJsonValue v;
    // Always required, so null has already failed here and needs no test of its own.
    if (!fetch(key, true, v))
        return false;
    if (!v.isObject())
        return fail(key, tr("must be an object"));
    const QJsonObject object = v.toObject();
    // Filled on the side: if the third entry is not a string, the caller's map keeps its old
    // content instead of two new entries.
    SettingsMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return fail(key, tr("holds \"%1\", which is not a string").arg(it.key()));
        map.insert(it.key(), it.value().toString());
    }
    out = std::move(map);
    return true;
}

bool JsonFields::stringList(const char *key, QStringList &out) {
    QJsonValue v;
    if (!fetch(key, false, v))
        return false;
    if (v.isNull())
        return true;
    if (!v.isArray())
        return fail(key, tr("must be a list"));
    QStringList list;
    // One wrong item refuses the whole list; none is skipped or converted.
    for (const QJsonValue item : v.toArray()) {
        if (!item.isString())
            return fail(key, tr("must hold only strings"));
        list.append(item.toString());
    }
    out = std::move(list);
    return true;
}

bool JsonFields::object(const char *key, std::optional<QJsonObject> &out) {
    QJsonValue v;
    if (!fetch(key, false, v))
        return false;
    if (v.isNull())
        return true;
    if (!v.isObject())
        return fail(key, tr("must be an object"));
    // To read this object with a JsonFields of its own, the caller must keep `out` alive as long
    // as that reader.
    out = v.toObject();
    return true;
}

std::optional<QJsonObject> parseJsonObject(const QByteArray &bytes, QString *why) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        if (why)
            *why = tr("Not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return std::nullopt;
    }
    // Valid JSON can still be an array at the top level, which has no members to read.
    if (!doc.isObject()) {
        if (why)
            *why = tr("Not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

} // namespace vendrel
