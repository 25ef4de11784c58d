// The synced preferences' side of sync: notices local changes of the
// eleven keys through the Preferences signals, keeps the time of each
// change until it was uploaded (the dirty map, "iCloudPrefsDirty"), writes
// values from the cloud without counting them as local changes, and seeds
// a value without marking it.
//
// Values are compared in the codec's typed form, so a preferences file
// re-read as text never counts as a change.
#pragma once

#include <functional>
#include <optional>

#include <QMap>
#include <QObject>
#include <QSet>
#include <QVariant>

#include "core/base/timestamp.h"
#include "core/settings/preferences.h"

namespace vendrel {

class PrefTracker : public QObject {
    Q_OBJECT
public:
    using DirtyMap = QMap<QString, double>;  // key to the local change's time, seconds since 1970

    // `preferences` outlives the tracker; `now` is the time of a change.
    PrefTracker(Preferences *preferences, std::function<Timestamp()> now, QObject *parent = nullptr);

    // Called after a local change was marked (the engine schedules a run).
    std::function<void()> onLocalChange;
    // Called after a value from the cloud was written or removed.
    std::function<void(const QString &key)> onPrefApplied;

    // Each synced key that has a value, with it.
    QMap<QString, QVariant> currentPrefSnapshot() const;
    // Compares every synced key with the snapshot and marks the changed ones.
    void prefsDidChange();

    // The stored map; the older form (true, with "iCloudPrefsChangedAt")
    // reads as every synced key dirty since that time (now when absent).
    DirtyMap loadDirtyPrefs() const;
    // Writes the dictionary form (none when empty) and drops the older form's time.
    void saveDirtyPrefs(const DirtyMap &map);

    // Writes `value` when the key has none, without marking it.
    void seedPrefIfMissing(const QString &key, const QVariant &value);
    // A value from the cloud: written, in the snapshot, the mark dropped.
    void writeRemoteValue(const QString &key, const QVariant &value);
    // The cloud no longer has the key's record: the local value goes too.
    void removeRemoteValue(const QString &key);

    // The current value of a synced key, when it has one.
    std::optional<QVariant> value(const QString &key) const;

private:
    bool equalTyped(const QString &key, const QVariant &a, const QVariant &b) const;

    Preferences *prefs_;
    std::function<Timestamp()> now_;
    QMap<QString, QVariant> snapshot_;
    bool applyingRemote_ = false;
};

} // namespace vendrel
