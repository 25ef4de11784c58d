/*
 * Turns sessions, default settings and single preferences into cloud records that make sense on
 * another machine. The session and defaults builders strip transient keys, use portableSettings()
 * to swap paths of local key copies for the originals, and store compact JSON beside a time. The
 * preference builder stores the codec's bytes instead, and gives no record when there are none.
 */
#include "app/sync/model/record_builder.h"

#include "app/sync/model/pref_codec.h"
#include "core/base/xdg_paths.h"

namespace vendrel {

namespace {
const QString &originalPathPrefix() {
    static const QString prefix = QStringLiteral("Vendrel.OriginalPath.");
    return prefix;
}
} // namespace

// The closing slash keeps a sibling folder such as "keys-old" from passing the prefix test.
QString keyCopiesPrefix() { return dataRoot() + QStringLiteral("/keys/"); }

SettingsMap portableSettings(const SettingsMap &settings, const QString &prefix) {
    SettingsMap out;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // Companions are looked up in the input map below, so leaving them out of the result does
        // not disturb the replacement.
        if (it.key().startsWith(originalPathPrefix()))
            continue;
        QString value = it.value();
        if (!value.isEmpty() && value.startsWith(prefix)) {
            // With prefix "/d/keys/", a value "/d/keys/a" whose companion holds "/home/a" goes out
            // as "/home/a". Without a companion it stays "/d/keys/a".
            auto original = settings.constFind(originalPathPrefix() + it.key());
            if (original != settings.cend())
                value = original.value();
        }
        out.insert(it.key(), value);
    }
    return out;
}

CloudRecord makeSessionRecord(const SavedSession &session, Timestamp now, const QString &prefix) {
    SavedSession portable = session.strippingTransientKeys();
    portable.settings = portableSettings(portable.settings, prefix);
    CloudRecord record;
    record.recordType = QString::fromLatin1(cloud::kSessionType);
    record.recordName = sessionRecordName(session.id);
    record.fields.insert(QString::fromLatin1(cloud::kDataField), portable.toJsonBytes(JsonLayout::Compact));
    // A session that knows its own time keeps it, so a late upload does not make it look newer
    // than it is.
    record.fields.insert(QString::fromLatin1(cloud::kSavedAtField), session.savedAt.value_or(now));
    return record;
}

CloudRecord makeDefaultsRecord(const DefaultSettings &defaults, Timestamp now, const QString &prefix) {
    DefaultSettings portable = defaults.strippingTransientKeys();
    portable.settings = portableSettings(portable.settings, prefix);
    CloudRecord record;
    record.recordType = QString::fromLatin1(cloud::kDefaultsType);
    record.recordName = QString::fromLatin1(cloud::kDefaultsRecordName);
    record.fields.insert(QString::fromLatin1(cloud::kDataField), portable.toJsonBytes(JsonLayout::Compact));
    record.fields.insert(QString::fromLatin1(cloud::kSavedAtField), defaults.savedAt.value_or(now));
    return record;
}

std::optional<CloudRecord> makePrefRecord(const QString &key, const QVariant &value, Timestamp changedAt) {
    const std::optional<QByteArray> encoded = encodePrefValue(key, value);
    if (!encoded)
        return std::nullopt;
    CloudRecord record;
    record.recordType = QString::fromLatin1(cloud::kPrefType);
    record.recordName = prefRecordName(key);
    record.fields.insert(QString::fromLatin1(cloud::kValueField), *encoded);
    record.fields.insert(QString::fromLatin1(cloud::kChangedAtField), changedAt);
    return record;
}

} // namespace vendrel
