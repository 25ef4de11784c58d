// The application's one model of the saved sessions and the default
// settings. It lives on the GUI thread; every read and write of the store
// happens synchronously there. Besides the two lists it keeps three derived
// things current: the host name of every session, the tag vocabulary
// ("knownTags" in the preferences) and the jump-host session files that
// vendrel-session reads when a session reaches its server through another
// saved session.
//
// Change hooks run after every assignment: to the sessions, the host map
// is rebuilt and the jump-host files rewritten; to the defaults, the same
// (a hop must not run with stale host keys or key files). Errors are kept
// in lastError(), which the library only ever sets; the window clears it.
#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "app/terminal/model/connection_library.h"
#include "app/terminal/model/connection_request.h"
#include "core/base/timestamp.h"
#include "core/sessions/quick_connect.h"
#include "core/sessions/saved_session.h"
#include "core/sessions/session_store.h"

namespace vendrel {

class Preferences;
class ZarvoCommandLine;

// A jump-host session file's text, and the settings that had to be left
// out of it because the line format cannot carry them.
struct JumpHostFile {
    QByteArray text;
    QStringList skippedKeys;
};

class SessionLibrary final : public ConnectionLibrary {
    Q_OBJECT

public:
    // The 15 tag suggestions every user has.
    static const QStringList &builtInTags();
    // $XDG_DATA_HOME/Vendrel/zarvo/sessions: where vendrel-session looks
    // for saved sessions (ZARVODIR's "sessions").
    static QString defaultJumpFolder();

    // Reads "knownTags" and loads every session and the default settings at
    // once. The store and the preferences outlive the library.
    SessionLibrary(SessionStore &store, Preferences &preferences, QObject *parent = nullptr);
    SessionLibrary(SessionStore &store, Preferences &preferences, QString jumpFolder,
                   QObject *parent = nullptr);
    ~SessionLibrary() override;

    // --- state -------------------------------------------------------------
    // In the library's order after loading; a new session is appended.
    const QList<SavedSession> &sessions() const { return sessions_; }
    const DefaultSettings &defaults() const override { return defaults_; }
    // Session id to the HostName of its effective settings ("" for none).
    const QHash<QUuid, QString> &hosts() const { return hosts_; }
    const std::optional<QString> &lastError() const { return lastError_; }
    const QStringList &knownTags() const { return knownTags_; }
    SessionStore &store() const { return store_; }
    const QString &jumpFolder() const { return jumpFolder_; }

    // Set by cloud sync. onPersisted runs after a local save of a session or
    // of the defaults reached the store (the window also calls it after a
    // delete); onDeleted after a local delete. Sync's own operations call
    // neither.
    std::function<void()> onPersisted;
    std::function<void(const QUuid &)> onDeleted;

    // For the command-line launch and the window's alert.
    void setLastError(const QString &text);
    void clearLastError();

    // Where savedAt and createdAt come from; tests set their own.
    void setClock(std::function<Timestamp()> clock) { clock_ = std::move(clock); }

    // --- sessions ----------------------------------------------------------
    void reload();
    std::optional<SavedSession> session(const QUuid &id) const;
    // Stores the session (tags normalised, new ones remembered, savedAt now,
    // createdAt kept) and returns it as stored. A write error goes to
    // lastError; the list keeps the new version.
    SavedSession save(const SavedSession &session);
    // save() for many sessions at once (an import): one sessionsChanged and
    // one rebuild of what derives from the list. The same session twice
    // is stored twice, the later copy winning.
    QList<SavedSession> saveAll(const QList<SavedSession> &sessions);
    // Deletes the session's file, then the entry; a missing file is fine.
    // On failure nothing changes and the store's error is returned.
    std::optional<SessionStoreError> deleteSession(const QUuid &id);
    // A saved copy named "<name> copy" without tags, note or monitoring.
    std::optional<SavedSession> duplicate(const QUuid &id);
    void saveDefaults(const SettingsMap &settings);

    // Cloud sync: no callbacks; errors go to lastError.
    void applyRemoteSession(SavedSession remote);
    void applyRemoteDefaults(DefaultSettings remote);
    void applyRemoteDeletion(const QUuid &id);

    // --- tags and folders --------------------------------------------------
    // Built-in, then known, then the sessions' tags; one per lower-case form.
    QStringList allTags() const;
    // The distinct folders ("" included), in code-point order.
    QStringList folders() const;
    void rememberTags(const QStringList &tags);
    static QStringList normalizedTags(const QStringList &tags);
    static std::optional<QString> normalizedTag(const QString &tag);
    // Trimmed, inner horizontal white space as single spaces each (runs
    // kept), lower-cased without regard to the locale; may be empty.
    static QString normalizeTag(const QString &tag);
    void rebuildHosts();

    // --- jump hosts --------------------------------------------------------
    // Points the map's proxy settings at the jump session's file when its
    // "Vendrel.JumpSession" names another session than `sessionId`.
    static void applyJumpHost(SettingsMap &settings, const std::optional<QUuid> &sessionId);
    std::optional<SavedSession> jumpSession(const SettingsMap &settings,
                                            const std::optional<QUuid> &excluding) const;
    void writeJumpHostFiles();
    // "vendrel-jump-<UPPER-CASE UUID>".
    static QString jumpFileName(const QUuid &id);
    // The file vendrel-session reads for jump session `jump` under `defaults`.
    static JumpHostFile jumpHostFile(const DefaultSettings &defaults, const SavedSession &jump);

    // --- connection requests -----------------------------------------------
    SettingsMap effectiveSettings(const SavedSession &session) const override;
    ConnectionRequest quickConnectRequest(const QuickConnect &target) const;
    // The connection a command line asks for, or nothing (no destination;
    // or an unknown session name, which sets lastError).
    std::optional<ConnectionRequest> request(const std::optional<QString> &loadSession,
                                             const SettingsMap &commandLineSettings);
    std::optional<ConnectionRequest> request(const ZarvoCommandLine &commandLine);
    static bool hasDestination(const SettingsMap &settings);

signals:
    void sessionsChanged();
    void defaultsChanged();
    void hostsChanged();
    void lastErrorChanged();
    void knownTagsChanged();

private:
    void assignSessions(QList<SavedSession> sessions);
    void assignDefaults(DefaultSettings defaults);
    void setKnownTags(QStringList tags);
    void rereadKnownTags();
    // Moves an unreadable default-settings.json aside before it is first
    // overwritten; false (lastError set) when that failed.
    bool setAsideUnreadableDefaults();

    SessionStore &store_;
    Preferences &preferences_;
    QString jumpFolder_;
    std::function<Timestamp()> clock_;

    QList<SavedSession> sessions_;
    DefaultSettings defaults_;
    QHash<QUuid, QString> hosts_;
    std::optional<QString> lastError_;
    QStringList knownTags_;
    bool defaultsUnreadable_ = false;
};

} // namespace vendrel
