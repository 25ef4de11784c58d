// One record of the sync zone as every installation reads and writes it:
// a record type, a record name and a few fields, each either bytes or a
// point in time. On a WebDAV server a record is the file
// "<record name>.json" in the zone's collection, holding
//   {"recordType": T, "fields": {name: {"bytes": base64} | {"date": unix seconds}}}
#pragma once

#include <optional>
#include <variant>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>

#include "core/base/timestamp.h"

namespace vendrel {

namespace cloud {
inline constexpr char kZoneName[] = "VendrelZone";
inline constexpr char kSessionType[] = "Session";
inline constexpr char kDefaultsType[] = "DefaultSettings";
inline constexpr char kPrefType[] = "Pref";
inline constexpr char kDefaultsRecordName[] = "defaultSettings";
inline constexpr char kDataField[] = "data";
inline constexpr char kSavedAtField[] = "savedAt";
inline constexpr char kValueField[] = "value";
inline constexpr char kChangedAtField[] = "changedAt";
} // namespace cloud

using CloudValue = std::variant<QByteArray, Timestamp>;

struct CloudRecord {
    QString recordType;
    QString recordName;
    QMap<QString, CloudValue> fields;
    // The server's version of the record as last read (a WebDAV ETag
    // without its weak marker); empty for a record the server has not
    // given us. A save of a record with a tag only succeeds over that
    // version; one without only when the server has none.
    QString changeTag;

    std::optional<QByteArray> bytes(const QString &field) const;
    std::optional<Timestamp> date(const QString &field) const;

    // The file form above (compact JSON). changeTag is not part of it.
    QByteArray toFileBytes() const;
    // No value and `*why` set for anything but that form: no JSON object,
    // a missing or non-string type, a field that is neither form, bad
    // base64, a date that is not a finite number. `recordName` is given
    // by the caller (it is the file's name).
    static std::optional<CloudRecord> fromFileBytes(const QByteArray &bytes, const QString &recordName,
                                                    QString *why = nullptr);

    friend bool operator==(const CloudRecord &, const CloudRecord &) = default;
};

// "session-" + the UUID as upper-case hyphenated text.
QString sessionRecordName(const QUuid &id);
// "pref-" + the key.
QString prefRecordName(const QString &key);
// Whether `name` can be a record name: non-empty, at most 255 characters
// of letters, digits, '-', '_', '.' (no '/', no "..", no leading '.'), so
// that it is safe as a file name on the server.
bool isValidRecordName(const QString &name);

} // namespace vendrel
