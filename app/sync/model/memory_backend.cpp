/*
 * Plays the server from a map of records, with the same version checks on writes and with failures
 * that can be ordered in advance. Each request does its work and fixes its reply during the call,
 * then delivers it through a zero timer, so callers get the answer from the event loop and never
 * from inside their own call. A change token is a snapshot of names and tags, and fetchChanges
 * finds what is new or gone by comparing it with the map.
 */
#include "app/sync/model/memory_backend.h"

#include <QTimer>

#include "app/sync/model/sync_token.h"

namespace vendrel {

namespace {
const QString &memoryServer() {
    static const QString server = QStringLiteral("memory:");
    return server;
}
} // namespace

MemoryBackend::MemoryBackend(QObject *parent) : QObject(parent) {}

void MemoryBackend::setAccount(AccountStatus status, const QString &reason) {
    account_ = status;
    reason_ = reason;
}

// Errors queue up per kind of call and are used in order, one for each request; a count of zero or
// less adds none.
void MemoryBackend::failNext(Call call, const SyncError &error, int times) {
    for (int i = 0; i < times; ++i)
        failures_[call].append(error);
}

// Unlike failNext, this lasts for every save or deletion of the name until clearRecordFailures.
void MemoryBackend::failRecord(const QString &name, const SyncError &error) { recordFailures_.insert(name, error); }
void MemoryBackend::hideRecord(const QString &name, bool hidden) {
    if (hidden)
        hidden_.insert(name);
    else
        hidden_.remove(name);
}
void MemoryBackend::clearRecordFailures() {
    recordFailures_.clear();
    hidden_.clear();
}

// One counter serves all records and is never reset, so a record deleted and made again cannot get
// an old tag back.
QString MemoryBackend::nextTag() { return QStringLiteral("v%1").arg(++version_); }

// The generation rises only when there was no zone. After dropZone the next zone has a new number,
// which makes tokens from the old one useless for comparison.
void MemoryBackend::makeZone() {
    if (!zone_)
        ++zoneGeneration_;
    zone_ = true;
}

// Another machine's write: it skips the version check and takes a new tag, so a client still
// holding the old tag meets a conflict.
void MemoryBackend::putFromElsewhere(CloudRecord record) {
    makeZone();
    record.changeTag = nextTag();
    records_.insert(record.recordName, record);
}

void MemoryBackend::removeFromElsewhere(const QString &name) { records_.remove(name); }

void MemoryBackend::dropZone() {
    zone_ = false;
    records_.clear();
}

// Counts and announces the request even when it is going to fail. The signal comes before the
// queue is read, so a directly connected slot can still change the outcome of this very request.
std::optional<SyncError> MemoryBackend::takeFailure(Call call) {
    ++calls_[call];
    emit requested(call);
    auto it = failures_.find(call);
    if (it == failures_.end() || it->isEmpty())
        return std::nullopt;
    return it->takeFirst();
}

void MemoryBackend::accountStatus(std::function<void(AccountReply)> done) {
    AccountReply reply;
    reply.error = takeFailure(Call::AccountStatus);
    reply.status = account_;
    reply.reason = reason_;
    // With `this` as context, a reply still waiting when the backend is destroyed is dropped and
    // not delivered.
    QTimer::singleShot(0, this, [done = std::move(done), reply] { done(reply); });
}

void MemoryBackend::ensureZone(std::function<void(std::optional<SyncError>)> done) {
    std::optional<SyncError> error = takeFailure(Call::EnsureZone);
    if (!error)
        makeZone();
    QTimer::singleShot(0, this, [done = std::move(done), error] { done(error); });
}

void MemoryBackend::fetchChanges(const QByteArray &token, std::function<void(FetchReply)> done) {
    FetchReply reply;
    reply.error = takeFailure(Call::FetchChanges);
    if (!reply.error && !zone_)
        reply.error = SyncError::make(SyncErrorCode::ZoneNotFound);
    std::optional<SyncToken> since;
    // A token that cannot be decoded is an error the caller must handle, while a readable one from
    // another server or zone generation just turns this into a full fetch.
    if (!reply.error && !token.isEmpty()) {
        since = SyncToken::decode(token);
        if (!since)
            reply.error = SyncError::make(SyncErrorCode::ChangeTokenExpired);
        else if (since->server != memoryServer() || since->zone != QString::number(zoneGeneration_))
            since.reset();  // another server, or a zone made again
    }
    if (!reply.error) {
        ZoneChanges &changes = reply.changes;
        changes.fullFetch = !since;
        SyncToken next{memoryServer(), {}, QString::number(zoneGeneration_), {}};
        // With a token of a=v1, b=v2 and a map of a=v3, c=v4, the changes are a and c, and b is
        // reported deleted. The new token holds a=v3, c=v4.
        for (const CloudRecord &record : std::as_const(records_)) {
            changes.allIDs.insert(record.recordName);
            // The name is already in allIDs but gets no version, which is how LibrarySync knows to
            // hold back a pending deletion. Being absent from the new token, the record is
            // delivered once it can be read again.
            if (hidden_.contains(record.recordName))
                continue;  // a failed read: neither new nor deleted, and not in the snapshot
            next.versions.insert(record.recordName, record.changeTag);
            changes.versions.insert(record.recordName, record.changeTag);
            if (!since || since->versions.value(record.recordName) != record.changeTag)
                changes.records.append(record);
        }
        // Tested against the map and not against what was readable, so a hidden record is not
        // taken for a deleted one. A full fetch has no snapshot and reports no deletions.
        if (since)
            for (auto it = since->versions.cbegin(); it != since->versions.cend(); ++it)
                if (!records_.contains(it.key()))
                    changes.deletedIDs.append(it.key());
        changes.changeToken = next.encode();
    }
    QTimer::singleShot(0, this, [done = std::move(done), reply] { done(reply); });
}

void MemoryBackend::fetchRecord(const QString &name, std::function<void(RecordReply)> done) {
    RecordReply reply;
    reply.error = takeFailure(Call::FetchRecord);
    if (!reply.error && !zone_)
        reply.error = SyncError::make(SyncErrorCode::ZoneNotFound);
    // A name that is not there is no error: the reply then has neither record nor error.
    if (!reply.error && records_.contains(name))
        reply.record = records_.value(name);
    QTimer::singleShot(0, this, [done = std::move(done), reply] { done(reply); });
}

// Each record and deletion gets its own result, and one that fails does not stop the rest. A
// failure queued for the whole call leaves the map untouched and both result lists empty.
void MemoryBackend::save(const QList<CloudRecord> &records, const QList<RecordDeletion> &deletions,
                         std::function<void(SaveReply)> done) {
    SaveReply reply;
    reply.error = takeFailure(Call::Save);
    if (!reply.error) {
        for (CloudRecord record : records) {
            const QString &name = record.recordName;
            auto existing = records_.constFind(name);
            if (!zone_) {
                reply.saved.insert(name, SyncError::make(SyncErrorCode::ZoneNotFound));
            } else if (recordFailures_.contains(name)) {
                reply.saved.insert(name, recordFailures_.value(name));
            } else if (!isValidRecordName(name)) {
                reply.saved.insert(name, SyncError::make(SyncErrorCode::InternalError));
            } else if (record.changeTag.isEmpty() ? existing != records_.cend()
                                                  : (existing == records_.cend() ||
                                                     existing->changeTag != record.changeTag)) {
                // Reached when an untagged record meets an existing one, or a tagged one finds its
                // version gone: sending v3 over v5, or over nothing, is refused.
                reply.saved.insert(name, SyncError::make(SyncErrorCode::ServerRecordChanged));
            } else {
                // The saved record goes back with its new tag, which the caller needs for its next
                // write.
                record.changeTag = nextTag();
                records_.insert(name, record);
                reply.saved.insert(name, record);
            }
        }
        // The version is compared only if the record exists, so deleting an absent one gives
        // UnknownItem whatever tag it carries. An untagged deletion of an existing record is
        // refused as changed.
        for (const RecordDeletion &deletion : deletions) {
            const QString &name = deletion.recordName;
            if (!zone_)
                reply.deleted.insert(name, SyncError::make(SyncErrorCode::ZoneNotFound));
            else if (recordFailures_.contains(name))
                reply.deleted.insert(name, recordFailures_.value(name));
            else if (records_.contains(name) && records_.value(name).changeTag != deletion.changeTag)
                reply.deleted.insert(name, SyncError::make(SyncErrorCode::ServerRecordChanged));
            else if (records_.remove(name) == 0)
                reply.deleted.insert(name, SyncError::make(SyncErrorCode::UnknownItem));
            else
                reply.deleted.insert(name, std::nullopt);
        }
    }
    QTimer::singleShot(0, this, [done = std::move(done), reply] { done(reply); });
}

} // namespace vendrel
