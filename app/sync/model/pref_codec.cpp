/*
 * Turns preference values into CBOR bytes and back, with kSynced as the one authority on which
 * keys take part and what type each has. Both directions look the key up first and then switch on
 * its type, so a value or item of the wrong type gives no result instead of being converted.
 * PrefTracker walks the same table to find changes, and compares values by their encoded bytes.
 */
#include "app/sync/model/pref_codec.h"

#include <limits>

#include <QCborArray>
#include <QCborStreamReader>
#include <QCborValue>
#include <QStringList>

namespace vendrel {

namespace {
using T = PreferenceType;
// The order here is the order syncedPrefKeys() hands out. Changing a key's type makes
// decodePrefValue() refuse the records already written with the old type.
constexpr SyncedPref kSynced[] = {
    {prefs::kThemeMode, T::String},
    {prefs::kAppIcon, T::String},
    {prefs::kAppleLanguages, T::StringList},
    {prefs::kUpdatePolicy, T::String},
    {prefs::kUpdateFrequency, T::String},
    {prefs::kAppLockEnabled, T::Bool},
    {prefs::kAppLockLockOnLaunch, T::Bool},
    {prefs::kAppLockIdleMinutes, T::Int},
    {prefs::kCollapsedSettingCategories, T::StringList},
    {prefs::kKnownTags, T::StringList},
    {prefs::kSnippets, T::Bytes},
};
} // namespace

std::span<const SyncedPref> syncedPrefKeys() { return kSynced; }

const SyncedPref *findSyncedPref(const QString &key) {
    for (const SyncedPref &pref : kSynced)
        if (key == QLatin1StringView(pref.key))
            return &pref;
    return nullptr;
}

std::optional<QByteArray> encodePrefValue(const QString &key, const QVariant &value) {
    const SyncedPref *pref = findSyncedPref(key);
    if (!pref || !value.isValid())
        return std::nullopt;
    QCborValue cbor;
    switch (pref->type) {
    case T::Bool:
        if (value.typeId() != QMetaType::Bool)
            return std::nullopt;
        cbor = QCborValue(value.toBool());
        break;
    case T::Int: {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // toLongLong() would turn true into 1 and the text "5" into 5, both with ok set, so these
        // two types are refused by name.
        if (!ok || value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::QString)
            return std::nullopt;
        cbor = QCborValue(qint64(n));
        break;
    }
    case T::String:
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        cbor = QCborValue(value.toString());
        break;
    case T::StringList: {
        if (value.typeId() != QMetaType::QStringList)
            return std::nullopt;
        QCborArray array;
        for (const QString &s : value.toStringList())
            array.append(s);
        cbor = QCborValue(array);
        break;
    }
    case T::Bytes:
        if (value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        cbor = QCborValue(value.toByteArray());
        break;
    default:
        return std::nullopt;
    }
    return cbor.toCbor();
}

std::optional<QVariant> decodePrefValue(const QString &key, const QByteArray &bytes) {
    const SyncedPref *pref = findSyncedPref(key);
    if (!pref)
        return std::nullopt;
    // A stream reader is used because it tells where parsing stopped: the bytes 01 02 begin with a
    // valid 1 but leave the offset at 1 of 2, so they are refused.
    QCborStreamReader reader(bytes);
    const QCborValue cbor = QCborValue::fromCbor(reader);
    // One item and nothing after it.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != bytes.size())
        return std::nullopt;
    switch (pref->type) {
    case T::Bool:
        if (!cbor.isBool())
            return std::nullopt;
        return QVariant(cbor.toBool());
    case T::Int: {
        if (!cbor.isInteger())
            return std::nullopt;
        const qint64 n = cbor.toInteger();
        // The result is handed out as an int, so a wider number is refused rather than cut:
        // 2147483647 passes, 2147483648 gives no value.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return std::nullopt;
        return QVariant(int(n));
    }
    case T::String:
        if (!cbor.isString())
            return std::nullopt;
        return QVariant(cbor.toString());
    case T::StringList: {
        if (!cbor.isArray())
            return std::nullopt;
        QStringList list;
        for (const QCborValue &item : cbor.toArray()) {
            // One item that is not a string voids the whole list, so a caller never gets a list
            // with entries silently left out.
            if (!item.isString())
                return std::nullopt;
            list.append(item.toString());
        }
        return QVariant(list);
    }
    case T::Bytes:
        if (!cbor.isByteArray())
            return std::nullopt;
        return QVariant(cbor.toByteArray());
    default:
        return std::nullopt;
    }
}

} // namespace vendrel
