// The preferences that travel between machines and the form of their
// values in "Pref" records: the CBOR encoding of the value, typed by one
// table so that a reader never takes a value of another type.
#pragma once

#include <optional>
#include <span>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "core/settings/preference_keys.h"

namespace vendrel {

struct SyncedPref {
    const char *key;
    // Bool, Int, String, StringList or Bytes.
    PreferenceType type;
};

// The synced keys in their fixed order (the push visits them so).
std::span<const SyncedPref> syncedPrefKeys();
const SyncedPref *findSyncedPref(const QString &key);

// The CBOR bytes of `value` for a synced key; no value for a key that is
// not synced or a value that does not convert to the key's type.
std::optional<QByteArray> encodePrefValue(const QString &key, const QVariant &value);
// The value (QVariant of bool, int, QString, QStringList or QByteArray), or
// no value for a key that is not synced, bytes that are not one CBOR item,
// or an item of another type.
std::optional<QVariant> decodePrefValue(const QString &key, const QByteArray &bytes);

} // namespace vendrel
