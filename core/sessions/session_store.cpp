/*
 * Keeps the session library as JSON files under one root: a file per session in a subfolder, with
 * the default settings beside it. loadAll() lists the folder, reads each file into a Candidate,
 * settles ids found twice and sorts the result; a file that fails is reported under its path
 * without stopping the others. On the way it notes in sourceFiles_ and duplicateFiles_ which files
 * do not carry the name their id calls for. save() and remove() use these notes to clear such
 * files away, so they know only strays found by the latest loadAll(). Transient keys are stripped
 * on reading and on writing.
 */
#include "core/sessions/session_store.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "core/base/xdg_paths.h"
#include "core/sessions/session_order.h"

namespace vendrel {
namespace {

const QString kDefaultsFile = QStringLiteral("default-settings.json");
const QString kSessionsFolder = QStringLiteral("sessions");

// `bytes` counts only when `error` is empty; an empty file gives empty bytes and no error.
struct ReadFile {
    QByteArray bytes;
    std::optional<PosixError> error;
};

// `raw` is the path as the file system has it (a listed name need not be
// valid UTF-8); `path` names it in errors.
ReadFile readWholeFile(const QByteArray &raw, const QString &path) {
    const int fd = ::open(raw.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {{}, PosixError{errno, path}};
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        // One read may return less than the chunk, so only 0 means the end of the file. A
        // 100000-byte file takes at least two reads with data and then the one that returns 0. A
        // read interrupted by a signal is tried again.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Kept before close(), which may overwrite errno.
            const int err = errno;
            ::close(fd);
            return {{}, PosixError{err, path}};
        }
        bytes.append(chunk, n);
    }
    ::close(fd);
    return {bytes, std::nullopt};
}

std::optional<Timestamp> modificationTime(const struct stat &st) {
    return Timestamp::fromUnixTime(static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
}

std::optional<Timestamp> modificationTime(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return modificationTime(st);
}

// Exactly the extension "json", case-sensitive; ".json" alone is a hidden
// file without one.
bool isSessionFileName(const QByteArray &name) { return name.size() > 5 && name.endsWith(".json"); }

// A file that is already gone counts as removed, so callers can pass paths that may not exist.
std::optional<SessionStoreError> removeIfPresent(const QByteArray &raw) {
    if (::unlink(raw.constData()) != 0 && errno != ENOENT)
        return SessionStoreError::fileSystem(PosixError{errno, QFile::decodeName(raw)});
    return std::nullopt;
}

} // namespace

// A file that was read successfully. `session` is already stripped, and hadTransientKeys remembers
// that the file on disk is not. rawPath serves for comparing and deleting, `path` for messages.
struct SessionStore::Candidate {
    SavedSession session;
    QString path;
    QByteArray rawPath;
    bool hadTransientKeys = false;
};

QString SessionStore::defaultRoot() { return dataRoot(); }

SessionStore::SessionStore(QString root) : root_(std::move(root)), clock_(&Timestamp::now) {}

QString SessionStore::sessionsFolder() const { return root_ + QLatin1Char('/') + kSessionsFolder; }

// The name depends on the id alone, so renaming a session or moving it to another folder keeps its
// file.
QString SessionStore::sessionPath(const QUuid &id) const {
    return sessionsFolder() + QLatin1Char('/') + uuidText(id) + QStringLiteral(".json");
}

QString SessionStore::defaultsPath() const { return root_ + QLatin1Char('/') + kDefaultsFile; }

std::optional<SessionStore::Candidate> SessionStore::readSessionFile(const QByteArray &rawPath,
                                                                     std::optional<Timestamp> modified,
                                                                     LoadResult &result) {
    const QString path = QFile::decodeName(rawPath);
    const ReadFile file = readWholeFile(rawPath, path);
    if (file.error) {
        result.errors.insert(path, SessionStoreError::fileSystem(*file.error));
        return std::nullopt;
    }
    QString why;
    auto session = SavedSession::fromJsonBytes(file.bytes, &why);
    if (!session) {
        result.errors.insert(path, SessionStoreError::invalidContent(path, why));
        return std::nullopt;
    }
    // Unknown keys are dropped on reading, so accepting a higher version could lose its data at
    // the next save. Lower numbers pass.
    if (session->schemaVersion > SavedSession::currentSchemaVersion) {
        result.errors.insert(path, SessionStoreError::unsupportedSchema(path, session->schemaVersion));
        return std::nullopt;
    }
    // From here on savedAt is set in every candidate; the duplicate check in loadAll()
    // dereferences it without asking.
    if (!session->savedAt)
        session->savedAt = modified ? *modified : clock_();
    Candidate c;
    c.path = path;
    c.rawPath = rawPath;
    c.session = session->strippingTransientKeys();
    // Stripping can only remove keys, so a different size means that at least one was there.
    c.hadTransientKeys = c.session.settings.size() != session->settings.size();
    return c;
}

SessionStore::LoadResult SessionStore::loadAll() {
    LoadResult result;
    // Cleared before anything can fail: after a failed listing no notes from an earlier load
    // remain.
    sourceFiles_.clear();
    duplicateFiles_.clear();

    const QString folder = sessionsFolder();
    const QByteArray rawFolder = QFile::encodeName(folder);
    DIR *dir = ::opendir(rawFolder.constData());
    if (!dir) {
        const int err = errno;
        // A folder that does not exist yet is an empty library, not an error.
        if (err != ENOENT)
            result.errors.insert(folder, SessionStoreError::fileSystem(PosixError{err, folder}));
        return result;
    }
    struct Entry {
        QByteArray name;
        std::optional<Timestamp> modified;
    };
    QList<Entry> entries;
    // readdir() returns null both at the end and on failure, and only errno tells them apart. It
    // is therefore zeroed before every call, again at the end of the loop body because the calls
    // in there may leave it set.
    errno = 0;
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (isSessionFileName(name)) {
            struct stat st {};
            std::optional<Timestamp> modified;
            if (::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0)
                modified = modificationTime(st);
            entries.append({name, modified});
        }
        errno = 0;
    }
    const int listError = errno;
    ::closedir(dir);
    // A listing that broke off yields no sessions at all, only the error, so a partial library is
    // not taken for the whole.
    if (listError != 0) {
        result.errors.insert(folder, SessionStoreError::fileSystem(PosixError{listError, folder}));
        return result;
    }
    // The directory's own order differs between file systems; by name, ties
    // in the library's order come out the same everywhere.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });

    QList<Candidate> candidates;
    // Holds positions in `candidates`, not pointers, because append() may move the elements.
    QHash<QUuid, qsizetype> byId;
    for (const Entry &entry : entries) {
        auto candidate = readSessionFile(rawFolder + '/' + entry.name, entry.modified, result);
        if (!candidate)
            continue;
        const QUuid id = candidate->session.id;
        const auto seen = byId.constFind(id);
        if (seen == byId.cend()) {
            byId.insert(id, candidates.size());
            candidates.append(std::move(*candidate));
            continue;
        }
        // One id in two files: the newer copy wins; on a tie the file named
        // after the id does. The other is reported and left on disk.
        Candidate &kept = candidates[*seen];
        const QByteArray ownName = QFile::encodeName(sessionPath(id));
        // With savedAt 100 kept and 200 read, the second wins. With 100 and 100 it wins only if
        // its file is named after the id; otherwise the earlier file name stays.
        const bool newer = *kept.session.savedAt < *candidate->session.savedAt ||
                           (*kept.session.savedAt == *candidate->session.savedAt && candidate->rawPath == ownName);
        // After this `kept` is the winner and *candidate the loser, whichever came first, so the
        // lines below handle only the loser. Both share the id, so byId stays right.
        if (newer)
            std::swap(kept, *candidate);
        result.errors.insert(candidate->path, SessionStoreError::duplicateId(candidate->path, kept.path));
        // One id can gather several entries: three files with the same id leave two here, and
        // remove() deletes them all.
        duplicateFiles_.insert(id, candidate->rawPath);
        // The older copy stays for the user to look at, but not with a
        // secret in it.
        if (candidate->hadTransientKeys)
            (void)writeAtomically(candidate->session.toJsonBytes(), QFile::decodeName(candidate->rawPath));
    }

    // Has to run before the saves below, since save() looks up the misnamed file here in order to
    // delete it once the proper one is written.
    for (const Candidate &c : candidates) {
        if (c.rawPath != QFile::encodeName(sessionPath(c.session.id)))
            sourceFiles_.insert(c.session.id, c.rawPath);
    }
    for (const Candidate &c : candidates) {
        // A secret found in a file goes at once; failing that is not worth
        // failing the load for.
        if (c.hadTransientKeys)
            (void)save(c.session);
        result.sessions.append(c.session);
    }
    sortSessions(result.sessions);
    return result;
}

StoreResult<DefaultSettings> SessionStore::loadDefaults() {
    const QString path = defaultsPath();
    struct stat st {};
    // Only a missing file means plain defaults. Any other stat() failure falls through to the
    // read, which reports its own error.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT)
        return {DefaultSettings(), std::nullopt};
    const ReadFile file = readWholeFile(QFile::encodeName(path), path);
    if (file.error)
        return {std::nullopt, SessionStoreError::fileSystem(*file.error)};
    QString why;
    auto defaults = DefaultSettings::fromJsonBytes(file.bytes, &why);
    if (!defaults)
        return {std::nullopt, SessionStoreError::invalidContent(path, why)};
    if (defaults->schemaVersion > SavedSession::currentSchemaVersion)
        return {std::nullopt, SessionStoreError::unsupportedSchema(path, defaults->schemaVersion)};
    // Filled in before the rewrite below, which gives the file a new modification time; the
    // rewritten file thus still carries the old one as savedAt.
    if (!defaults->savedAt) {
        const auto modified = modificationTime(path);
        defaults->savedAt = modified ? *modified : clock_();
    }
    DefaultSettings stripped = defaults->strippingTransientKeys();
    if (stripped.settings.size() != defaults->settings.size())
        (void)saveDefaults(stripped);
    return {stripped, std::nullopt};
}

std::optional<SessionStoreError> SessionStore::save(const SavedSession &session) {
    const QString target = sessionPath(session.id);
    // A failed write returns before the notes are touched, and the old file stays in place.
    if (auto error = writeAtomically(session.strippingTransientKeys().toJsonBytes(), target))
        return error;
    const QByteArray rawTarget = QFile::encodeName(target);
    // If the kept copy came from another name and the older one sat under the id's own name, the
    // write above has just replaced that older copy, so it is no duplicate any more.
    duplicateFiles_.remove(session.id, rawTarget);
    // Only now that the proper file holds the session may the old name go,
    // or a stale copy (and whatever secret it held) would outlive the save
    // and come back at the next load.
    const auto source = sourceFiles_.constFind(session.id);
    if (source != sourceFiles_.cend()) {
        if (*source != rawTarget)
            (void)removeIfPresent(*source);
        sourceFiles_.erase(source);
    }
    return std::nullopt;
}

std::optional<SessionStoreError> SessionStore::saveDefaults(const DefaultSettings &defaults) {
    return writeAtomically(defaults.strippingTransientKeys().toJsonBytes(), defaultsPath());
}

// save() leaves savedAt as given; this one sets it to the current time first. The argument is
// unchanged, so a caller has to go on with the returned copy to match what is on disk.
StoreResult<SavedSession> SessionStore::stampAndSave(const SavedSession &session) {
    SavedSession copy = session;
    copy.savedAt = clock_();
    if (auto error = save(copy))
        return {std::nullopt, error};
    return {copy, std::nullopt};
}

StoreResult<DefaultSettings> SessionStore::stampAndSaveDefaults(const DefaultSettings &defaults) {
    DefaultSettings copy = defaults;
    copy.savedAt = clock_();
    if (auto error = saveDefaults(copy))
        return {std::nullopt, error};
    return {copy, std::nullopt};
}

std::optional<SessionStoreError> SessionStore::remove(const QUuid &id) {
    QList<QByteArray> files{QFile::encodeName(sessionPath(id))};
    if (const auto source = sourceFiles_.constFind(id); source != sourceFiles_.cend())
        files.append(*source);
    // Older copies too, or the session would come back from one of them.
    files.append(duplicateFiles_.values(id));
    // An error does not stop the loop: every file is tried and the first error is returned. The
    // notes are dropped only after full success, so a repeated call goes through the same files
    // again, and those already deleted count as done.
    std::optional<SessionStoreError> first;
    for (const QByteArray &file : files) {
        auto error = removeIfPresent(file);
        if (error && !first)
            first = error;
    }
    if (!first) {
        sourceFiles_.remove(id);
        duplicateFiles_.remove(id);
    }
    return first;
}

std::optional<SessionStoreError> SessionStore::writeAtomically(const QByteArray &data, const QString &target) {
    if (auto error = writeFileAtomically(data, target))
        return SessionStoreError::fileSystem(*error);
    return std::nullopt;
}

} // namespace vendrel
