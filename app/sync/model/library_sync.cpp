/*
 * Merges the server's changes into the library and preferences, then works out what to send back.
 * applyChanges notes the server's versions and the names it applied; preparePush reads both to tag
 * its writes and to avoid echoing what just arrived. takeSaveReply sorts the answers,
 * resolveConflicts decides each lost race by time and builds a second push, and settlePush clears
 * the marks of what was dealt with. Pending deletions and dirty marks live outside this object's
 * fields and are read again at each step, so changes made while a reply is awaited are not lost.
 */
#include "app/sync/model/library_sync.h"

#include <syslog.h>

#include "app/sync/model/pref_codec.h"
#include "app/sync/model/record_builder.h"

namespace vendrel {

namespace {

// The fixed "%s" keeps a percent sign in a record name from being read as a format.
void logLine(const QString &line) { syslog(LOG_WARNING, "%s", line.toUtf8().constData()); }

// Stands in for a missing time and loses to any real one. Two missing times compare equal, so
// neither side counts as newer.
constexpr Timestamp kDistantPast = Timestamp::fromSecondsSince2001(-1e18);

const QString kSessionPrefix = QStringLiteral("session-");
const QString kPrefPrefix = QStringLiteral("pref-");


// The session id a "session-" record name stands for, when it is one.
std::optional<QUuid> sessionIdOf(const QString &name) {
    // QUuid also parses the braced form, which is 38 characters long; the length test admits only
    // the 36-character hyphenated text.
    if (!name.startsWith(kSessionPrefix))
        return std::nullopt;
    const QString rest = name.mid(kSessionPrefix.size());
    const QUuid id = QUuid::fromString(rest);
    if (id.isNull() || rest.size() != 36)
        return std::nullopt;
    return id;
}

Timestamp dateOr(const CloudRecord &record, const char *field, Timestamp fallback) {
    return record.date(QString::fromLatin1(field)).value_or(fallback);
}

} // namespace

LibrarySync::LibrarySync(SessionLibrary *library, Preferences *preferences, PrefTracker *tracker,
                         std::function<Timestamp()> now)
    : library_(library), prefs_(preferences), tracker_(tracker), now_(std::move(now)) {}

// The time after which a local edit counts as unsent. Before the first successful run it is
// kDistantPast, so everything with a savedAt counts.
Timestamp LibrarySync::referenceTime() const {
    const double last = prefs_->doubleValue(prefs::kICloudLastSyncAt);
    return last > 0 ? Timestamp::fromUnixSeconds(last) : kDistantPast;
}

// --- pending deletions -----------------------------------------------------

QMap<QString, double> LibrarySync::pendingDeletions() const {
    // The list is the set; the times beside it (a list written by an older
    // version has none: those count as deleted at the last successful run,
    // so a later edit elsewhere still wins).
    const QVariantMap times = prefs_->mapValue(prefs::kICloudPendingSessionDeletionTimes);
    const double fallback = std::max(0.0, prefs_->doubleValue(prefs::kICloudLastSyncAt));
    QMap<QString, double> out;
    for (const QString &text : prefs_->stringListValue(prefs::kICloudPendingSessionDeletions))
        out.insert(text, times.contains(text) ? times.value(text).toDouble() : fallback);
    return out;
}

// Writes the list and the times together. pendingDeletions() goes by the list alone, so a time
// without a list entry would be ignored, and an entry without a time would get the fallback.
void LibrarySync::savePendingDeletions(const QMap<QString, double> &pending) {
    if (pending.isEmpty()) {
        prefs_->remove(prefs::kICloudPendingSessionDeletions);
        prefs_->remove(prefs::kICloudPendingSessionDeletionTimes);
        return;
    }
    QVariantMap times;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        times.insert(it.key(), it.value());
    prefs_->setStringList(prefs::kICloudPendingSessionDeletions, pending.keys());
    prefs_->setMap(prefs::kICloudPendingSessionDeletionTimes, times);
}

// Deleting the same id again replaces its time, so a remote edit must then be later than the
// newest deletion to bring the session back.
void LibrarySync::recordPendingDeletion(const QUuid &id) {
    QMap<QString, double> pending = pendingDeletions();
    pending.insert(uuidText(id), now_().unixSeconds());
    savePendingDeletions(pending);
}

// --- pull and merge --------------------------------------------------------

void LibrarySync::beginRun() { applied_.clear(); }

// Must run before preparePush, which takes its tags from versions_ and tells unreadable records
// from absent ones by listed_. Both are replaced, not merged, so the change set has to describe
// the whole zone and not just what is new.
SyncParticipant::Applied LibrarySync::applyChanges(const ZoneChanges &changes) {
    versions_ = changes.versions;
    listed_ = changes.allIDs;
    Applied applied;
    for (const CloudRecord &record : changes.records) {
        bool done = false;
        bool session = false;
        if (record.recordType == QLatin1String(cloud::kSessionType)) {
            done = applySessionRecord(record);
            session = true;
        } else if (record.recordType == QLatin1String(cloud::kDefaultsType)) {
            done = applyDefaultsRecord(record);
        } else if (record.recordType == QLatin1String(cloud::kPrefType)) {
            done = applyPrefRecord(record);
        }
        // Sessions count in both totals: two sessions and one preference give records 3 and
        // sessions 2. Deletions are not counted, and a record of another type is passed over.
        if (done) {
            ++applied.records;
            if (session)
                ++applied.sessions;
        }
    }
    for (const QString &name : changes.deletedIDs)
        applyDeletion(name);
    return applied;
}

bool LibrarySync::applySessionRecord(const CloudRecord &record) {
    const std::optional<QByteArray> data = record.bytes(QString::fromLatin1(cloud::kDataField));
    const std::optional<Timestamp> savedAt = record.date(QString::fromLatin1(cloud::kSavedAtField));
    std::optional<SavedSession> session = data ? SavedSession::fromJsonBytes(*data) : std::nullopt;
    // A record must be the session it is named after, or it could replace
    // another one.
    if (!session || !savedAt || sessionRecordName(session->id) != record.recordName) {
        logLine(QStringLiteral("iCloud sync: dropping unusable record ") + record.recordName);
        return false;
    }
    const QString text = uuidText(session->id);
    // The comparison is strict. With a deletion at 500, a copy saved at 500 or 480 is refused and
    // the deletion still goes out; one saved at 501 cancels it.
    QMap<QString, double> pending = pendingDeletions();
    if (pending.contains(text)) {
        // Deleted here: only an edit made elsewhere after the deletion
        // brings the session back (and drops the deletion).
        if (!(savedAt->unixSeconds() > pending.value(text)))
            return false;
        pending.remove(text);
        savePendingDeletions(pending);
        revivedDeletions_.insert(text);
    }
    const std::optional<SavedSession> local = library_->session(session->id);
    const Timestamp localTime = local && local->savedAt ? *local->savedAt : kDistantPast;
    // On equal times the local session stays, so reading back our own upload changes nothing.
    if (!(localTime < *savedAt))
        return false;
    // Keeps preparePush from sending the session straight back. With a last run at 1000 and a copy
    // saved at 1200, it would otherwise look like a local edit made since that run.
    applied_.insert(record.recordName);
    library_->applyRemoteSession(std::move(*session));
    return true;
}

bool LibrarySync::applyDefaultsRecord(const CloudRecord &record) {
    const std::optional<QByteArray> data = record.bytes(QString::fromLatin1(cloud::kDataField));
    std::optional<DefaultSettings> defaults = data ? DefaultSettings::fromJsonBytes(*data) : std::nullopt;
    if (!defaults || record.recordName != QLatin1String(cloud::kDefaultsRecordName)) {
        logLine(QStringLiteral("iCloud sync: dropping unusable record ") + record.recordName);
        return false;
    }
    // A record without a date gets kDistantPast, which does not beat even local defaults that have
    // no time themselves.
    defaults->savedAt = dateOr(record, cloud::kSavedAtField, kDistantPast);
    const Timestamp localTime = library_->defaults().savedAt.value_or(kDistantPast);
    if (!(localTime < *defaults->savedAt))
        return false;
    applied_.insert(record.recordName);
    library_->applyRemoteDefaults(std::move(*defaults));
    return true;
}

// Only keys in the synced list are written, so a record cannot set some other preference. A clean
// key takes the server's value without comparing times, since there is no local change to protect;
// a dirty one is held to the test below.
bool LibrarySync::applyPrefRecord(const CloudRecord &record) {
    if (!record.recordName.startsWith(kPrefPrefix))
        return false;
    const QString key = record.recordName.mid(kPrefPrefix.size());
    if (!findSyncedPref(key))
        return false;
    const std::optional<QByteArray> bytes = record.bytes(QString::fromLatin1(cloud::kValueField));
    const std::optional<QVariant> value = bytes ? decodePrefValue(key, *bytes) : std::nullopt;
    if (!value)
        return false;
    const PrefTracker::DirtyMap dirty = tracker_->loadDirtyPrefs();
    if (dirty.contains(key)) {
        // A local change not yet uploaded loses only to a later one.
        const std::optional<Timestamp> changedAt = record.date(QString::fromLatin1(cloud::kChangedAtField));
        // A copy without a time cannot win over a local change, nor can one with the same time.
        if (!changedAt || !(changedAt->unixSeconds() > dirty.value(key)))
            return false;
    }
    applied_.insert(record.recordName);
    tracker_->writeRemoteValue(key, *value);
    return true;
}

// Handles sessions and preferences. A removed defaults record matches neither form and leaves the
// local defaults alone; preparePush uploads them again when it is given the names in the zone and
// theirs is not there.
void LibrarySync::applyDeletion(const QString &name) {
    if (const std::optional<QUuid> id = sessionIdOf(name)) {
        QMap<QString, double> pending = pendingDeletions();
        if (pending.remove(uuidText(*id)))
            savePendingDeletions(pending);  // deleted here too: nothing left to send
        const std::optional<SavedSession> local = library_->session(*id);
        if (!local)
            return;
        // Edited here since the last run: the edit is newer than anything
        // the other machine saw, so the session stays and is sent again.
        if (local->savedAt && referenceTime() < *local->savedAt)
            return;
        // The hook is optional, and calling an empty std::function would throw. It has to come
        // before the removal, while the session still exists for whoever is using it.
        if (savedSessionDeleted)
            savedSessionDeleted(*id);
        library_->applyRemoteDeletion(*id);
        return;
    }
    if (name.startsWith(kPrefPrefix)) {
        const QString key = name.mid(kPrefPrefix.size());
        // Removed elsewhere: removed here too unless changed here since.
        if (findSyncedPref(key) && !tracker_->loadDirtyPrefs().contains(key) && tracker_->value(key))
            tracker_->removeRemoteValue(key);
    }
}

// --- push ------------------------------------------------------------------

SyncParticipant::Push LibrarySync::preparePush(const std::optional<QSet<QString>> &allIDs, Timestamp runTime) {
    runTime_ = runTime;
    sentRecords_.clear();
    sentDeletions_.clear();
    failedDeletions_.clear();
    attemptedKeys_.clear();
    const Timestamp reference = referenceTime();
    // Without a list of names nothing counts as missing, so only real local changes are sent.
    auto missingInCloud = [&allIDs](const QString &name) { return allIDs && !allIDs->contains(name); };
    Push push;
    auto add = [&](CloudRecord record) {
        // The tag makes the save conditional on the version last seen. For a name not in versions_
        // it is empty, and the save then succeeds only if the server has no such record. The copy
        // in sentRecords_ is what resolveConflicts sends again.
        record.changeTag = versions_.value(record.recordName);
        sentRecords_.insert(record.recordName, record);
        push.records.append(std::move(record));
    };

    for (const SavedSession &session : library_->sessions()) {
        const QString name = sessionRecordName(session.id);
        // With a last run at 1000, a session saved at 1200 goes out, and one saved at 900 only if
        // its name is missing from the zone. A session with no savedAt is likewise sent only when
        // missing.
        const bool candidate = reference < session.savedAt.value_or(kDistantPast) || missingInCloud(name);
        if (candidate && !applied_.contains(name))
            add(makeSessionRecord(session, runTime));
    }

    const QString defaultsName = QString::fromLatin1(cloud::kDefaultsRecordName);
    const DefaultSettings &defaults = library_->defaults();
    if ((reference < defaults.savedAt.value_or(kDistantPast) || missingInCloud(defaultsName)) &&
        !applied_.contains(defaultsName))
        add(makeDefaultsRecord(defaults, runTime));

    // These times are kept until settlePush, which compares them with the marks then in force to
    // notice a key changed during the push.
    dirtyAtStart_ = tracker_->loadDirtyPrefs();
    for (const SyncedPref &pref : syncedPrefKeys()) {
        const QString key = QString::fromLatin1(pref.key);
        const QString name = prefRecordName(key);
        const bool dirty = dirtyAtStart_.contains(key);
        if (!(dirty || missingInCloud(name)) || applied_.contains(name))
            continue;
        // Noted before the value is looked at, so a key that was set and removed again without
        // ever reaching the server also loses its mark in settlePush.
        attemptedKeys_.append(key);
        const std::optional<QVariant> value = tracker_->value(key);
        if (value) {
            // The time of the local change; a value sent only because the
            // cloud lacks it carries 1970, so any real change elsewhere wins.
            const Timestamp changedAt = Timestamp::fromUnixSeconds(dirty ? dirtyAtStart_.value(key) : 0);
            if (std::optional<CloudRecord> record = makePrefRecord(key, *value, changedAt))
                add(std::move(*record));
        } else if (dirty && versions_.contains(name)) {
            // Removed here: the cloud's copy goes too.
            sentDeletions_.insert(name, QString());
            push.deletions.append(RecordDeletion(name, versions_.value(name)));
        }
    }

    const QMap<QString, double> pending = pendingDeletions();
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const QString name = kSessionPrefix + it.key();
        // Listed but unreadable: its version is unknown; wait for a read.
        if (listed_.contains(name) && !versions_.contains(name))
            continue;
        sentDeletions_.insert(name, it.key());
        // Without a version: only when the server has none (already gone).
        push.deletions.append(RecordDeletion(name, versions_.value(name)));
    }
    return push;
}

// Sorts the answers into done, conflict and error. On the first try a changed server record is a
// conflict to resolve; with `retry` set it becomes the error, so a record that keeps changing
// cannot make the push go round for ever.
SyncParticipant::SaveOutcome LibrarySync::takeSaveReply(const SaveReply &reply, bool retry) {
    SaveOutcome outcome;
    std::optional<SyncError> error;
    for (auto it = reply.saved.cbegin(); it != reply.saved.cend(); ++it) {
        if (const CloudRecord *saved = std::get_if<CloudRecord>(&it.value())) {
            // The next write of this record has to name the version the server has just given it.
            if (!saved->changeTag.isEmpty())
                versions_.insert(it.key(), saved->changeTag);
            continue;
        }
        const SyncError &failure = std::get<SyncError>(it.value());
        if (failure.code == SyncErrorCode::ServerRecordChanged && !retry) {
            logLine(QStringLiteral("iCloud sync: ") + it.key() + QStringLiteral(" changed remotely during push"));
            outcome.conflicts.append(it.key());
            continue;
        }
        logLine(QStringLiteral("iCloud sync: save failed for ") + it.key() + QStringLiteral(": ") +
                failure.lastErrorText());
        // A later failure replaces an earlier one, so the outcome carries the last one met; the
        // log has them all.
        error = failure;
    }
    for (auto it = reply.deleted.cbegin(); it != reply.deleted.cend(); ++it) {
        // No error and UnknownItem both mean the record is gone, which is all a deletion wants.
        if (!it.value() || it.value()->code == SyncErrorCode::UnknownItem)
            continue;
        if (it.value()->code == SyncErrorCode::ServerRecordChanged) {
            if (!retry) {
                outcome.conflicts.append(it.key());
                continue;
            }
            error = *it.value();
            continue;
        }
        logLine(QStringLiteral("iCloud sync: failed to delete ") + it.key() + QStringLiteral(": ") +
                it.value()->text);
        // The text is a UUID for a session and empty for a preference. A session noted here keeps
        // its pending deletion in settlePush and is tried again in the next run; the failure does
        // not become the outcome's error.
        const QString text = sentDeletions_.value(it.key());
        if (!text.isEmpty())
            failedDeletions_.insert(text);
    }
    // An error overrides the conflicts: with two conflicts and one failed save, the caller gets
    // the error and nothing to resolve.
    if (error) {
        outcome.error = error;
        outcome.conflicts.clear();
    }
    return outcome;
}

// Takes the server's present copy of each conflicting name, or nothing where it has none, and
// either accepts that copy or sends ours again under the tag just read. The apply functions used
// here write to the library and preferences at once, so a copy that wins needs no second pass.
SyncParticipant::Push LibrarySync::resolveConflicts(const QMap<QString, std::optional<CloudRecord>> &serverCopies) {
    Push again;
    for (auto it = serverCopies.cbegin(); it != serverCopies.cend(); ++it) {
        const QString &name = it.key();
        const std::optional<CloudRecord> &copy = it.value();
        // Without a copy the tag is empty, so a record is sent again as a new one.
        const QString tag = copy ? copy->changeTag : QString();
        if (copy)
            versions_.insert(name, tag);
        else
            versions_.remove(name);

        if (sentDeletions_.contains(name)) {
            if (!copy)
                continue;  // gone meanwhile: done
            const QString text = sentDeletions_.value(name);
            bool newerThere = false;
            if (!text.isEmpty()) {
                // A session edited elsewhere after it was deleted here wins.
                const double deletedAt = pendingDeletions().value(text, now_().unixSeconds());
                // The time is tested first because applySessionRecord has effects. With a deletion
                // at 500, a copy saved at 600 is applied and the deletion dropped; one saved at
                // 400 is deleted again with its new tag. A copy that is later but unusable is not
                // applied either, so it is deleted too.
                newerThere = dateOr(*copy, cloud::kSavedAtField, kDistantPast).unixSeconds() > deletedAt &&
                             applySessionRecord(*copy);
            } else {
                const QString key = name.mid(kPrefPrefix.size());
                // The same contest for a preference removed here: its dirty time from the start of
                // the push stands for the removal.
                newerThere = dateOr(*copy, cloud::kChangedAtField, kDistantPast).unixSeconds() >
                                 dirtyAtStart_.value(key) &&
                             applyPrefRecord(*copy);
            }
            if (!newerThere)
                again.deletions.append(RecordDeletion(name, tag));
            continue;
        }

        // Names that were not part of this push are ignored.
        const auto sent = sentRecords_.constFind(name);
        if (sent == sentRecords_.cend())
            continue;
        bool newerThere = false;
        if (copy) {
            if (sent->recordType == QLatin1String(cloud::kPrefType)) {
                // The tracker's rule: a clean key takes the copy; a dirty one
                // only a later change.
                newerThere = applyPrefRecord(*copy);
            } else if (sent->recordType == QLatin1String(cloud::kSessionType)) {
                // False means that ours is at least as new, or that the copy could not be used; in
                // both cases our record is sent over it.
                newerThere = applySessionRecord(*copy);
            } else {
                newerThere = applyDefaultsRecord(*copy);
            }
        }
        if (!newerThere) {
            // Copied out first, because the insert below overwrites the entry that `sent` refers
            // to.
            CloudRecord record = *sent;
            record.changeTag = tag;
            sentRecords_.insert(name, record);
            again.records.append(record);
        }
    }
    return again;
}

// Ends the push by dropping the marks of what was dealt with. It consults failedDeletions_ but
// keeps no list of failed saves, so call it only once the saves are known to have gone through.
void LibrarySync::settlePush() {
    // Read again, not taken from dirtyAtStart_: a key marked at 100 and changed at 130 during the
    // push no longer matches and stays dirty for the next run.
    PrefTracker::DirtyMap dirty = tracker_->loadDirtyPrefs();
    bool dirtyChanged = false;
    for (const QString &key : std::as_const(attemptedKeys_)) {
        // A key changed again during the push keeps its newer mark.
        if (dirtyAtStart_.contains(key) && dirty.contains(key) && dirtyAtStart_.value(key) == dirty.value(key)) {
            dirty.remove(key);
            dirtyChanged = true;
        }
    }
    if (dirtyChanged || prefs_->contains(prefs::kICloudPrefsChangedAt))
        tracker_->saveDirtyPrefs(dirty);

    // Read again: a deletion recorded during the push stays.
    QMap<QString, double> pending = pendingDeletions();
    const QMap<QString, double> before = pending;
    // Empty texts belong to preferences, which have no pending entry. Failed deletions stay in the
    // list with their original time, so the next run judges remote edits by the same moment.
    for (const QString &text : std::as_const(sentDeletions_))
        if (!text.isEmpty() && !failedDeletions_.contains(text))
            pending.remove(text);
    if (pending != before)
        savePendingDeletions(pending);
    // dirtyAtStart_ can stay as it is, since preparePush overwrites it before it is used again.
    attemptedKeys_.clear();
    sentRecords_.clear();
    sentDeletions_.clear();
    failedDeletions_.clear();
}

} // namespace vendrel
