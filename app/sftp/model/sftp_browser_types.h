// The values the SFTP browser's model publishes beside the helper's own
// types (core/client/session_types.h): the phase of its helper session, the
// error its requests fail with, and the small records the local side,
// transfers and edit sessions fill in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include "core/client/session_types.h"

namespace vendrel {

// The state of the browser's helper session.
struct SftpPhase {
    enum class Kind : std::uint8_t { idle, connecting, ready, ended, failed };
    Kind kind = Kind::idle;
    QString message; // failed only: what ended the session or kept it from starting

    static SftpPhase idle() { return {Kind::idle, {}}; }
    static SftpPhase connecting() { return {Kind::connecting, {}}; }
    static SftpPhase ready() { return {Kind::ready, {}}; }
    static SftpPhase ended() { return {Kind::ended, {}}; }
    static SftpPhase failed(QString message) { return {Kind::failed, std::move(message)}; }

    bool is(Kind k) const { return kind == k; }
    // "idle", "connecting", "ready", "ended" or "failed(<message>)".
    QString name() const;
    friend bool operator==(const SftpPhase &, const SftpPhase &) = default;
};

const char *sftpPhaseKindName(SftpPhase::Kind kind);

// What every request of the browser fails with; `message` is what the user
// reads (a helper's text, or one of the model's own).
struct SftpOpError {
    QString message;
    friend bool operator==(const SftpOpError &, const SftpOpError &) = default;
};

// A request's outcome: a value, or the error.
template <typename T> struct SftpOutcome {
    std::optional<T> value;
    SftpOpError error;
    bool ok() const { return value.has_value(); }
};

using SftpListCompletion = std::function<void(SftpOutcome<QList<SftpEntry>>)>;
using SftpAttrsCompletion = std::function<void(SftpOutcome<SftpAttrs>)>;
// No error: the operation succeeded.
using SftpResultCompletion = std::function<void(std::optional<SftpOpError>)>;

// One item of a local folder.
struct LocalEntry {
    QString path; // absolute; the entry's identity
    QString name;
    bool isDirectory = false; // a link to a folder is not one
    bool isSymlink = false;
    std::optional<std::int64_t> size;
    std::optional<QDateTime> mtime;
    bool isUnavailable = false;
    friend bool operator==(const LocalEntry &, const LocalEntry &) = default;
};

// The open overwrite question of a copy.
struct OverwritePrompt {
    enum class Direction : std::uint8_t { download, upload };
    Direction direction = Direction::download;
    QStringList names;
    friend bool operator==(const OverwritePrompt &, const OverwritePrompt &) = default;
};

// What the panes show of one edit session.
struct RemoteEditInfo {
    bool conflicted = false;
    std::optional<QDateTime> lastSync;
    friend bool operator==(const RemoteEditInfo &, const RemoteEditInfo &) = default;
};

// One remote file being edited in a local application. Held by shared
// pointer and compared by identity; the watcher of its local folder is
// attached by the editing code through `stopWatching`.
class RemoteEditSession {
public:
    RemoteEditSession(QString remotePath, QString localPath, SftpAttrs snapshot)
        : remotePath(std::move(remotePath)), localPath(std::move(localPath)),
          snapshot(std::move(snapshot)) {}
    virtual ~RemoteEditSession() = default;

    const QUuid id = QUuid::createUuid();
    QString remotePath;
    QString localPath;
    SftpAttrs snapshot;
    std::optional<QString> localSignature;
    bool conflicted = false;
    bool remoteDeleted = false;
    bool remoteUnreadable = false;
    bool syncing = false;
    bool savePending = false;
    // The remote attributes after our own upload failed part way (the
    // helper truncates first): a save still finding them uploads again.
    std::optional<SftpAttrs> failedUploadAttrs;

    // Ends the debounce and the watcher; the local copy stays.
    std::function<void()> stopWatching;
};

} // namespace vendrel
