/*
 * Keeps the saved sessions and default settings in memory and carries each change through to the
 * store. Loading fills both lists at once; later changes build a modified copy and hand it to one
 * of two assign functions, which emit the change signal, rebuild the host map and rewrite the
 * jump-host files. Local saves and remote changes update memory first and write afterwards, so a
 * failed write leaves the new state in memory and the message in lastError. Deletions go the other
 * way, removing the stored file before the entry. Local operations also run the hooks that sync
 * relies on, while the remote ones leave those out.
 */
#include "app/library/model/session_library.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>

#include <QFile>

#include "app/library/model/strict_uuid.h"
#include "core/base/xdg_paths.h"
#include "core/sessions/session_order.h"
#include "core/settings/preferences.h"

namespace vendrel {
namespace {

const QString kJumpSessionKey = QStringLiteral("Vendrel.JumpSession");

// A result of -1 means that no session has the id; callers must check it before indexing.
qsizetype indexOf(const QList<SavedSession> &sessions, const QUuid &id) {
    for (qsizetype i = 0; i < sessions.size(); ++i)
        if (sessions[i].id == id)
            return i;
    return -1;
}

} // namespace

QString SessionLibrary::defaultJumpFolder() { return helperStateDir() + QStringLiteral("/sessions"); }

SessionLibrary::SessionLibrary(SessionStore &store, Preferences &preferences, QObject *parent)
    : SessionLibrary(store, preferences, defaultJumpFolder(), parent) {}

SessionLibrary::SessionLibrary(SessionStore &store, Preferences &preferences, QString jumpFolder,
                               QObject *parent)
    : ConnectionLibrary(parent), store_(store), preferences_(preferences),
      jumpFolder_(std::move(jumpFolder)), clock_(&Timestamp::now) {
    // Assigned directly, without a signal; later changes go through setKnownTags, which emits one.
    knownTags_ = preferences_.stringListValue(prefs::kKnownTags);
    // Cloud sync writes the vocabulary too; follow it.
    preferences_.watch(prefs::kKnownTags, this, [this] { rereadKnownTags(); });
    reload();
}

SessionLibrary::~SessionLibrary() = default;

void SessionLibrary::setLastError(const QString &text) {
    lastError_ = text;
    emit lastErrorChanged();
}

void SessionLibrary::clearLastError() {
    if (!lastError_)
        return;
    lastError_.reset();
    emit lastErrorChanged();
}

// The order matters to listeners: a slot called directly by sessionsChanged already sees the new
// list but still the old host map. Whoever needs host names should wait for hostsChanged.
void SessionLibrary::assignSessions(QList<SavedSession> sessions) {
    sessions_ = std::move(sessions);
    emit sessionsChanged();
    rebuildHosts();
    writeJumpHostFiles();
}

void SessionLibrary::assignDefaults(DefaultSettings defaults) {
    defaults_ = std::move(defaults);
    emit defaultsChanged();
    rebuildHosts();
    // The hop's file holds the defaults too (host keys, key files).
    writeJumpHostFiles();
}

void SessionLibrary::rebuildHosts() {
    QHash<QUuid, QString> hosts;
    hosts.reserve(sessions_.size());
    // A session without a host name of its own gets the one from the defaults, which is why a
    // change of the defaults rebuilds the map too. The new map is built aside and moved in whole,
    // so entries of deleted sessions drop out.
    for (const SavedSession &s : sessions_)
        hosts.insert(s.id, SessionStore::effectiveSettings(defaults_, s.settings).value(QStringLiteral("HostName")));
    hosts_ = std::move(hosts);
    emit hostsChanged();
}

void SessionLibrary::reload() {
    SessionStore::LoadResult loaded = store_.loadAll();
    const StoreResult<DefaultSettings> defaults = store_.loadDefaults();
    sortSessions(loaded.sessions);

    std::optional<QString> error;
    // File errors do not stop the load: the sessions that could be read are still used, and the
    // others are listed by file name. A path such as "a/b/x.json" is cut to "x.json"; without a
    // slash, lastIndexOf gives -1 and the whole text is kept.
    if (!loaded.errors.isEmpty()) {
        QStringList names;
        for (auto it = loaded.errors.cbegin(); it != loaded.errors.cend(); ++it)
            names << it.key().mid(it.key().lastIndexOf(QLatin1Char('/')) + 1);
        names.sort();
        error = QCoreApplication::translate("vendrel::SessionLibrary", "Some saved sessions could not be read: %1").arg(names.join(QStringLiteral(", ")));
    }
    // An unreadable file stays as it is until the first write of the
    // defaults moves it aside, so that nothing the user had is overwritten.
    defaultsUnreadable_ = defaults.error.has_value();
    // There is one error slot, so a failure to read the defaults takes precedence over the list of
    // unreadable sessions.
    if (defaults.error)
        error = defaults.error->message();

    // One assignment of both, so the jump-host files are built once, with
    // the loaded defaults, and never first with the empty ones.
    sessions_ = std::move(loaded.sessions);
    // When the defaults yield no value, those already in memory stay in force and defaultsChanged
    // is not emitted.
    if (defaults.value)
        defaults_ = *defaults.value;
    emit sessionsChanged();
    if (defaults.value)
        emit defaultsChanged();
    if (error)
        setLastError(*error);
    rebuildHosts();
    writeJumpHostFiles();
}

std::optional<SavedSession> SessionLibrary::session(const QUuid &id) const {
    const qsizetype i = indexOf(sessions_, id);
    if (i < 0)
        return std::nullopt;
    return sessions_[i];
}

SavedSession SessionLibrary::save(const SavedSession &session) {
    // saveAll returns one stored session for each one passed in, so the first element exists here.
    return saveAll({session}).constFirst();
}

QList<SavedSession> SessionLibrary::saveAll(const QList<SavedSession> &sessions) {
    QStringList tags;
    for (const SavedSession &session : sessions)
        if (session.appSettings)
            tags += session.appSettings->tags;
    // Runs before the sessions are assigned, so that listeners to sessionsChanged find the
    // vocabulary already extended.
    rememberTags(tags);

    QList<SavedSession> list = sessions_;
    // Maps each id to its position, which saves a search of the list for every session of a large
    // import.
    QHash<QUuid, qsizetype> index;
    index.reserve(list.size() + sessions.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        index.insert(list[i].id, i);

    // The clock is read once, so the whole batch carries the same savedAt.
    const Timestamp now = clock_();
    QList<SavedSession> stored;
    stored.reserve(sessions.size());
    for (const SavedSession &session : sessions) {
        SavedSession copy = session;
        if (copy.appSettings)
            copy.appSettings->tags = normalizedTags(copy.appSettings->tags);
        copy.savedAt = now;
        if (const auto found = index.constFind(copy.id); found != index.cend()) {
            // The creation time comes from the stored session if it has one, then from the
            // incoming copy, then from the stored session's savedAt. This must be settled before
            // list[*found] is overwritten, because `existing` refers to that same element.
            const SavedSession &existing = list[*found];
            if (existing.createdAt)
                copy.createdAt = existing.createdAt;
            else if (!copy.createdAt)
                copy.createdAt = existing.savedAt;
            list[*found] = copy;
        } else {
            if (!copy.createdAt)
                copy.createdAt = copy.savedAt;
            // The position is taken before appending: with three sessions in the list, a new one
            // gets index 3. Recording it lets a second copy of the same id later in the batch
            // replace the first instead of adding a duplicate entry.
            index.insert(copy.id, list.size());
            list.append(copy);
        }
        stored.append(std::move(copy));
    }
    // One change for the whole batch: the host index, the jump-host files
    // and the views are rebuilt once, not once a session.
    assignSessions(std::move(list));

    bool persisted = false;
    // A failed write does not stop the rest. One successful write is enough for onPersisted to
    // run, and it runs once for the batch; if several fail, lastError holds the last message.
    for (const SavedSession &copy : stored) {
        if (const auto error = store_.save(copy))
            setLastError(error->message());
        else
            persisted = true;
    }
    if (persisted && onPersisted)
        onPersisted();
    return stored;
}

std::optional<SessionStoreError> SessionLibrary::deleteSession(const QUuid &id) {
    if (auto error = store_.remove(id))
        return error;
    QList<SavedSession> list = sessions_;
    list.removeIf([&](const SavedSession &s) { return s.id == id; });
    assignSessions(std::move(list));
    if (onDeleted)
        onDeleted(id);
    // The hook is copied before the call, so the function being run stays alive even if the hook
    // is reassigned from within it.
    if (const auto gone = onSessionGone)
        gone(id);
    return std::nullopt;
}

std::optional<SavedSession> SessionLibrary::duplicate(const QUuid &id) {
    const auto source = session(id);
    if (!source)
        return std::nullopt;
    SavedSession copy(QUuid::createUuid(), QCoreApplication::translate("vendrel::SessionLibrary", "%1 copy").arg(source->name), source->folder, source->settings);
    copy.schemaVersion = 1;
    // A source naming itself has no jump host; the copy would name the
    // source and so gain one.
    if (parseStrictUuid(copy.settings.value(kJumpSessionKey)) == source->id)
        copy.settings.remove(kJumpSessionKey);
    return save(copy);
}

// Must succeed before the defaults are written. True also covers the case where there was nothing
// to move.
bool SessionLibrary::setAsideUnreadableDefaults() {
    if (!defaultsUnreadable_)
        return true;
    const QString path = store_.defaultsPath();
    const QString stamp = clock_().toDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target;
    // rename() replaces an existing target, so a free name is sought first: the plain stamp, then
    // the stamp with "-2", "-3" and so on.
    for (int n = 1;; ++n) {
        target = store_.root() + QStringLiteral("/default-settings.unreadable-") + stamp +
                 (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".json");
        if (!QFile::exists(target))
            break;
    }
    // ENOENT counts as success: the file has gone, so there is nothing left to preserve. On any
    // other error the flag stays set and the next save tries again.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0 &&
        errno != ENOENT) {
        setLastError(SessionStoreError::fileSystem(PosixError{errno, path}).message());
        return false;
    }
    defaultsUnreadable_ = false;
    return true;
}

void SessionLibrary::saveDefaults(const SettingsMap &settings) {
    // Starts from the current defaults so that fields other than the settings and savedAt are
    // carried over.
    DefaultSettings next = defaults_;
    next.settings = settings;
    next.savedAt = clock_();
    assignDefaults(std::move(next));
    if (!setAsideUnreadableDefaults())
        return;  // lastError says why; the unreadable file is kept
    if (const auto error = store_.saveDefaults(defaults_))
        setLastError(error->message());
    else if (onPersisted)
        onPersisted();
}

void SessionLibrary::applyRemoteSession(SavedSession remote) {
    if (const auto existing = session(remote.id)) {
        // Fills in what the remote copy lacks from the local one. Transient keys present locally
        // but absent remotely are kept; without this, applying a remote change would erase them. A
        // value that the remote copy does carry wins.
        if (!remote.createdAt)
            remote.createdAt = existing->createdAt;
        for (const QString &key : SavedSession::transientKeys())
            if (!remote.settings.contains(key) && existing->settings.contains(key))
                remote.settings.insert(key, existing->settings.value(key));
    }
    if (remote.appSettings)
        remote.appSettings->tags = normalizedTags(remote.appSettings->tags);

    QList<SavedSession> list = sessions_;
    const qsizetype i = indexOf(list, remote.id);
    if (i >= 0)
        list[i] = remote;
    else
        list.append(remote);
    // Unlike a local save, which appends a new session at the end, this puts the whole list back
    // in order. The remote savedAt is also left as it came, not replaced by the clock.
    sortSessions(list);
    assignSessions(std::move(list));

    if (const auto error = store_.save(remote))
        setLastError(error->message());
}

void SessionLibrary::applyRemoteDefaults(DefaultSettings remote) {
    // The same rule for transient keys as for sessions. It has to run before the assignment, which
    // replaces the local values it reads.
    for (const QString &key : SavedSession::transientKeys())
        if (!remote.settings.contains(key) && defaults_.settings.contains(key))
            remote.settings.insert(key, defaults_.settings.value(key));
    assignDefaults(std::move(remote));
    if (!setAsideUnreadableDefaults())
        return;
    if (const auto error = store_.saveDefaults(defaults_))
        setLastError(error->message());
}

void SessionLibrary::applyRemoteDeletion(const QUuid &id) {
    // If the file cannot be removed, the entry stays, so the list and the store still agree.
    if (const auto error = store_.remove(id)) {
        setLastError(error->message());
        return;
    }
    QList<SavedSession> list = sessions_;
    list.removeIf([&](const SavedSession &s) { return s.id == id; });
    assignSessions(std::move(list));
    // onDeleted is not called for a remote deletion, but whoever follows vanished sessions is
    // still told.
    if (const auto gone = onSessionGone)
        gone(id);
}

} // namespace vendrel
