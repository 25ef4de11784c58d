// Building the records a push uploads from the library's values and the
// preferences. The time of building is handed in, so the builders read no
// clock of their own.
#pragma once

#include <optional>

#include <QString>
#include <QVariant>

#include "app/sync/model/cloud_record.h"
#include "core/sessions/saved_session.h"

namespace vendrel {

// The folder of key copies ("Vendrel/keys" under the data root) with a
// trailing "/": settings pointing into it are replaced by the original
// path kept beside them.
QString keyCopiesPrefix();

// For each non-empty value under `prefix` whose key K has a companion
// "Vendrel.OriginalPath." + K, the companion's value; then every
// "Vendrel.OriginalPath." key removed.
SettingsMap portableSettings(const SettingsMap &settings, const QString &prefix = keyCopiesPrefix());

// "Session" record: "data" the compact JSON of the session without its
// transient keys and with portable settings; "savedAt" the session's, or
// `now` when it has none.
CloudRecord makeSessionRecord(const SavedSession &session, Timestamp now,
                              const QString &prefix = keyCopiesPrefix());
// "DefaultSettings" record, the same way.
CloudRecord makeDefaultsRecord(const DefaultSettings &defaults, Timestamp now,
                               const QString &prefix = keyCopiesPrefix());
// "Pref" record for a synced key: "value" the encoded value, "changedAt"
// the time of the local change it carries (1970 for a value sent only
// because the cloud lacks it, so that any real change elsewhere wins). No
// record for a key that is not synced or a value that does not encode.
std::optional<CloudRecord> makePrefRecord(const QString &key, const QVariant &value, Timestamp changedAt);

} // namespace vendrel
