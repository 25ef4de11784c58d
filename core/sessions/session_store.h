// The saved sessions and the default settings as JSON files on the local
// disk, under one root folder:
//   sessions/<ID>.json      one SavedSession each, named after its id
//   default-settings.json   the DefaultSettings
// Transient keys never reach a file. Every write goes through
// writeFileAtomically (folder 0700, file 0600, one rename). The store runs
// synchronously on the calling thread (the GUI thread).
#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include "core/sessions/saved_session.h"
#include "core/sessions/session_store_error.h"

namespace vendrel {

// A value, or the error that prevented it.
template <typename T>
struct StoreResult {
    std::optional<T> value;
    std::optional<SessionStoreError> error;
    explicit operator bool() const { return value.has_value(); }
};

class SessionStore {
public:
    // $XDG_DATA_HOME/Vendrel (default ~/.local/share/Vendrel); created at
    // the first write.
    static QString defaultRoot();

    explicit SessionStore(QString root = defaultRoot());

    const QString &root() const { return root_; }
    QString sessionsFolder() const;
    QString sessionPath(const QUuid &id) const;
    QString defaultsPath() const;

    // The clock behind stampAndSave and the savedAt of files whose date
    // cannot be read; tests set their own.
    void setClock(std::function<Timestamp()> clock) { clock_ = std::move(clock); }

    struct LoadResult {
        QList<SavedSession> sessions;  // in the library's order
        // Location (a file, or the sessions folder when it could not be
        // listed) to what went wrong there.
        QMap<QString, SessionStoreError> errors;
    };
    // Reads every "*.json" of the sessions folder. A session kept in a file
    // not named after its id loads normally and is moved to its proper
    // name by its next save; of two files with one id the newer savedAt
    // wins and the other is reported. A stored transient key is removed
    // from its file at once (best effort). Never fails as a whole.
    LoadResult loadAll();

    // The default settings; without a file, schema 1, an empty map and no
    // savedAt.
    StoreResult<DefaultSettings> loadDefaults();

    // Writes the session without its transient keys to sessions/<ID>.json,
    // then removes the file it was loaded from when that had another name.
    std::optional<SessionStoreError> save(const SavedSession &session);
    std::optional<SessionStoreError> saveDefaults(const DefaultSettings &defaults);
    // Saves a copy stamped with the current time and returns it.
    StoreResult<SavedSession> stampAndSave(const SavedSession &session);
    StoreResult<DefaultSettings> stampAndSaveDefaults(const DefaultSettings &defaults);

    // Removes the session's file, and any other file it was loaded from; a
    // missing file is success.
    std::optional<SessionStoreError> remove(const QUuid &id);

    // The atomic writer every file goes through.
    static std::optional<SessionStoreError> writeAtomically(const QByteArray &data, const QString &target);

    // Protocol ssh, port 22, xterm-256color, 60 s pings, TCP keepalives.
    static const SettingsMap &builtInDefaults();
    // builtInDefaults overlaid by the defaults' map, overlaid by `settings`;
    // a later layer wins, an empty value included, and no key is removed.
    static SettingsMap effectiveSettings(const DefaultSettings &defaults, const SettingsMap &settings);

private:
    struct Candidate;
    std::optional<Candidate> readSessionFile(const QByteArray &rawPath, std::optional<Timestamp> modified,
                                             LoadResult &result);

    QString root_;
    std::function<Timestamp()> clock_;
    // Where each loaded session came from when that was not its own name,
    // and the older copies of sessions found twice.
    // Paths as the file system spells them.
    QHash<QUuid, QByteArray> sourceFiles_;
    QMultiHash<QUuid, QByteArray> duplicateFiles_;
};

} // namespace vendrel
