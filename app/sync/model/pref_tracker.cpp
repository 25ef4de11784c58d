/*
 * Finds local preference changes by comparing the current values with a snapshot, and stores a
 * time for each changed key in the dirty map. A write from the cloud can raise the same change
 * signal, so it sets applyingRemote_ and updates the snapshot itself, which keeps it from being
 * marked. The dirty map lives in the preferences and is loaded afresh for each update, so marks
 * outlast the tracker.
 */
#include "app/sync/model/pref_tracker.h"

#include <QSettings>

#include "app/sync/model/pref_codec.h"

namespace vendrel {

PrefTracker::PrefTracker(Preferences *preferences, std::function<Timestamp()> now, QObject *parent)
    : QObject(parent), prefs_(preferences), now_(std::move(now)) {
    // Taken before the signal is connected, so the first change has starting values to be compared
    // with.
    snapshot_ = currentPrefSnapshot();
    connect(prefs_, &Preferences::changed, this, [this](const QString &key) {
        if (findSyncedPref(key))
            prefsDidChange();
    });
}

std::optional<QVariant> PrefTracker::value(const QString &key) const {
    if (!prefs_->contains(key))
        return std::nullopt;
    return prefs_->value(key);
}

QMap<QString, QVariant> PrefTracker::currentPrefSnapshot() const {
    QMap<QString, QVariant> out;
    for (const SyncedPref &pref : syncedPrefKeys()) {
        const QString key = QString::fromLatin1(pref.key);
        if (std::optional<QVariant> v = value(key))
            out.insert(key, *v);
    }
    return out;
}

bool PrefTracker::equalTyped(const QString &key, const QVariant &a, const QVariant &b) const {
    // Values are equal when their encodings are; two values that both fail to encode for the key
    // also compare equal.
    return encodePrefValue(key, a) == encodePrefValue(key, b);
}

void PrefTracker::prefsDidChange() {
    QStringList changed;
    for (const SyncedPref &pref : syncedPrefKeys()) {
        const QString key = QString::fromLatin1(pref.key);
        const std::optional<QVariant> now = value(key);
        const auto seen = snapshot_.constFind(key);
        if (!now && seen == snapshot_.cend())
            continue;
        if (now && seen != snapshot_.cend() && equalTyped(key, *now, seen.value()))
            continue;
        // The snapshot moves on even while a cloud value is being applied, so a later pass does
        // not report that value as a local change.
        if (now)
            snapshot_.insert(key, *now);
        else
            snapshot_.remove(key);
        changed.append(key);
    }
    if (changed.isEmpty() || applyingRemote_)
        return;
    // The new marks are merged into the stored ones: keys changed earlier keep their time, and a
    // key changed again gets the newer one.
    DirtyMap dirty = loadDirtyPrefs();
    const double at = now_().unixSeconds();
    for (const QString &key : changed)
        dirty.insert(key, at);
    saveDirtyPrefs(dirty);
    if (onLocalChange)
        onLocalChange();
}

PrefTracker::DirtyMap PrefTracker::loadDirtyPrefs() const {
    DirtyMap out;
    if (prefs_->contains(prefs::kICloudPrefsDirty)) {
        const QVariantMap stored = prefs_->mapValue(prefs::kICloudPrefsDirty);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            const int type = it.value().typeId();
            if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong ||
                type == QMetaType::UInt || type == QMetaType::ULongLong)
                out.insert(it.key(), it.value().toDouble());
        }
        return out;
    }
    // The older form is a plain true, which the typed reader cannot see as
    // a map; look at the stored text itself.
    QSettings raw(prefs_->filePath(), QSettings::IniFormat);
    if (raw.value(QString::fromLatin1(prefs::kICloudPrefsDirty)).toString() != QLatin1String("true"))
        return out;
    double at = prefs_->doubleValue(prefs::kICloudPrefsChangedAt);
    // The negated test sends zero, a negative number and NaN alike to the present time.
    if (!(at > 0))
        at = now_().unixSeconds();
    for (const SyncedPref &pref : syncedPrefKeys())
        out.insert(QString::fromLatin1(pref.key), at);
    return out;
}

void PrefTracker::saveDirtyPrefs(const DirtyMap &map) {
    if (map.isEmpty()) {
        prefs_->remove(prefs::kICloudPrefsDirty);
        // The older form is not of the typed kind remove() sees.
        QSettings raw(prefs_->filePath(), QSettings::IniFormat);
        if (raw.contains(QString::fromLatin1(prefs::kICloudPrefsDirty))) {
            raw.remove(QString::fromLatin1(prefs::kICloudPrefsDirty));
            raw.sync();
        }
    } else {
        QVariantMap stored;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            stored.insert(it.key(), it.value());
        prefs_->setMap(prefs::kICloudPrefsDirty, stored);
    }
    prefs_->remove(prefs::kICloudPrefsChangedAt);
}

void PrefTracker::seedPrefIfMissing(const QString &key, const QVariant &value) {
    if (prefs_->contains(key))
        return;
    // The snapshot comes first: when setValue() reports the change, prefsDidChange() finds both
    // values equal and marks nothing. In the other order the seed could be taken for a local
    // change.
    snapshot_.insert(key, value);
    prefs_->setValue(key, value);
}

void PrefTracker::writeRemoteValue(const QString &key, const QVariant &value) {
    applyingRemote_ = true;
    prefs_->setValue(key, value);
    // Read back rather than copied from the argument, so the snapshot holds what the preferences
    // now return.
    if (std::optional<QVariant> stored = this->value(key))
        snapshot_.insert(key, *stored);
    // The older form loads as all eleven keys, so dropping one synced key here stores the other
    // ten as a map.
    DirtyMap dirty = loadDirtyPrefs();
    if (dirty.remove(key))
        saveDirtyPrefs(dirty);
    if (onPrefApplied)
        onPrefApplied(key);
    // Lowered only after the callback, so synced preferences that onPrefApplied changes during the
    // call are not marked either.
    applyingRemote_ = false;
}

void PrefTracker::removeRemoteValue(const QString &key) {
    applyingRemote_ = true;
    prefs_->remove(key);
    snapshot_.remove(key);
    DirtyMap dirty = loadDirtyPrefs();
    if (dirty.remove(key))
        saveDirtyPrefs(dirty);
    if (onPrefApplied)
        onPrefApplied(key);
    applyingRemote_ = false;
}

} // namespace vendrel
