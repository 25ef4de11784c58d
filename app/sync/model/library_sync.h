// What sync keeps in step, on the engine's behalf: the saved sessions and
// default settings of the session library, and the synced preferences.
// The merge (the newer copy wins by its time stamps), the choice of what
// to upload, the pending deletions with their times, and the settling of a
// push, including writes that met another machine's first.
#pragma once

#include <functional>

#include <QMap>
#include <QSet>
#include <QUuid>

#include "app/library/model/session_library.h"
#include "app/sync/model/pref_tracker.h"
#include "app/sync/model/sync_engine.h"

namespace vendrel {

class LibrarySync : public SyncParticipant {
public:
    // None of them is owned; each outlives this object.
    LibrarySync(SessionLibrary *library, Preferences *preferences, PrefTracker *tracker,
                std::function<Timestamp()> now);

    // Called with a session's id before a remote deletion removes it, so
    // that open panes lose their link first (Connections::savedSessionDeleted).
    std::function<void(const QUuid &)> savedSessionDeleted;

    // The library's onDeleted: the session's deletion waits for the next
    // run, with its time.
    void recordPendingDeletion(const QUuid &id);
    // Upper-case UUID text to the deletion's time (seconds since 1970).
    QMap<QString, double> pendingDeletions() const;

    const QSet<QString> &appliedRemoteIDs() const { return applied_; }

    void beginRun() override;
    Applied applyChanges(const ZoneChanges &changes) override;
    Push preparePush(const std::optional<QSet<QString>> &allIDs, Timestamp runTime) override;
    SaveOutcome takeSaveReply(const SaveReply &reply, bool retry) override;
    Push resolveConflicts(const QMap<QString, std::optional<CloudRecord>> &serverCopies) override;
    void settlePush() override;

private:
    // Each returns whether the record was applied.
    bool applySessionRecord(const CloudRecord &record);
    bool applyDefaultsRecord(const CloudRecord &record);
    bool applyPrefRecord(const CloudRecord &record);
    void applyDeletion(const QString &name);
    void savePendingDeletions(const QMap<QString, double> &pending);
    Timestamp referenceTime() const;

    SessionLibrary *library_;
    Preferences *prefs_;
    PrefTracker *tracker_;
    std::function<Timestamp()> now_;

    QSet<QString> applied_;
    QMap<QString, QString> versions_;  // the server's version of each known record
    QSet<QString> listed_;             // every record the last fetch listed

    // The push under way.
    Timestamp runTime_;
    PrefTracker::DirtyMap dirtyAtStart_;
    QStringList attemptedKeys_;
    QMap<QString, CloudRecord> sentRecords_;
    QMap<QString, QString> sentDeletions_;  // record name to UUID text
    QSet<QString> failedDeletions_;         // UUID texts
    QSet<QString> revivedDeletions_;        // UUID texts dropped for a newer copy
};

} // namespace vendrel
