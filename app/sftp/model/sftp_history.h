// The browser's history: one row per operation that changed something or
// moved bytes, oldest first. A row is added running and finished exactly
// once; at most 100 rows are kept, or more only while more are running.
#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

namespace vendrel {

struct SftpHistoryEntry {
    enum class Op : std::uint8_t {
        download,
        upload,
        moveToLocal,
        moveToRemote,
        editOpen,
        editSave,
        editReload,
        deleteRemote,
        deleteLocal,
        renameRemote,
        renameLocal,
        mkdirRemote,
        mkdirLocal,
        createRemote,
        createLocal,
    };
    struct State {
        enum class Kind : std::uint8_t { running, done, failed };
        Kind kind = Kind::running;
        QString error; // failed only
        static State running() { return {Kind::running, {}}; }
        static State done() { return {Kind::done, {}}; }
        static State failed(QString text) { return {Kind::failed, std::move(text)}; }
        friend bool operator==(const State &, const State &) = default;
    };

    QUuid id = QUuid::createUuid();
    QString name;
    Op op = Op::download;
    std::optional<QString> detail;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    State state = State::running();
    QDateTime startedAt = QDateTime::currentDateTimeUtc();
    std::optional<QDateTime> endedAt;

    bool isRunning() const { return state.kind == State::Kind::running; }

    // A new running row.
    static SftpHistoryEntry make(QString name, Op op, std::optional<QString> detail = {},
                                 std::uint64_t total = 0);

    friend bool operator==(const SftpHistoryEntry &, const SftpHistoryEntry &) = default;
};

const char *sftpHistoryOpName(SftpHistoryEntry::Op op);

namespace SftpHistory {

inline constexpr qsizetype kLimit = 100;

// Appends `entry`, then drops the oldest finished rows over the limit.
void append(QList<SftpHistoryEntry> &history, SftpHistoryEntry entry);
// The first row with `id`, when running: done, or failed with `error`.
// Whether a row changed.
bool finish(QList<SftpHistoryEntry> &history, const QUuid &id, const std::optional<QString> &error,
            const QDateTime &now);
// Removes every finished row; whether any went.
bool clearFinished(QList<SftpHistoryEntry> &history);
// The first row with `id`, or null.
SftpHistoryEntry *find(QList<SftpHistoryEntry> &history, const QUuid &id);

} // namespace SftpHistory

} // namespace vendrel
