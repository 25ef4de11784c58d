// Reading the members of a JSON object with every type checked by hand:
// QJsonValue converts silently ("1" to 0, 1.5 to 1), the files must not.
#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "core/base/timestamp.h"
#include "core/sessions/settings_map.h"

namespace vendrel {

// Each reader leaves `out` alone and returns true for an absent or null
// optional member; it returns false, with why() telling which member and
// what was wrong, for a missing required member or a wrong type. The first
// failure sticks.
class JsonFields {
public:
    // `path` names the object in messages ("appSettings.monitor").
    explicit JsonFields(const QJsonObject &object, QString path = QString());

    bool string(const char *key, QString &out, bool required);
    bool int64(const char *key, qint64 &out, bool required);
    bool boolean(const char *key, bool &out);
    bool uuid(const char *key, QUuid &out);
    bool time(const char *key, std::optional<Timestamp> &out);
    bool stringMap(const char *key, SettingsMap &out);
    bool stringList(const char *key, QStringList &out);
    // The member as an object when present and not null.
    bool object(const char *key, std::optional<QJsonObject> &out);

    bool ok() const { return why_.isEmpty(); }
    QString why() const { return why_; }
    QString pathOf(const char *key) const;

private:
    // Null when absent or JSON null; false on a required one.
    bool fetch(const char *key, bool required, QJsonValue &value);
    bool fail(const char *key, const QString &problem);

    const QJsonObject &object_;
    QString path_;
    QString why_;
};

// Parses bytes that must be one JSON object.
std::optional<QJsonObject> parseJsonObject(const QByteArray &bytes, QString *why);

} // namespace vendrel
