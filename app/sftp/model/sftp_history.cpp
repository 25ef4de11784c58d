/*
 * Builds history rows and applies their one change of state, on a list that the caller owns and
 * passes in. A row leaves make already running, enters through append and is settled by finish,
 * which looks it up by id because its position may have shifted in the meantime. Running rows are
 * exempt from both the trimming in append and from clearFinished, so a later finish can still find
 * its row.
 */
#include "app/sftp/model/sftp_history.h"

namespace vendrel {

SftpHistoryEntry SftpHistoryEntry::make(QString name, Op op, std::optional<QString> detail,
                                        std::uint64_t total) {
    SftpHistoryEntry e;
    e.name = std::move(name);
    e.op = op;
    e.detail = std::move(detail);
    e.total = total;
    return e;
}

const char *sftpHistoryOpName(SftpHistoryEntry::Op op) {
    using Op = SftpHistoryEntry::Op;
    switch (op) {
    case Op::download:
        return "download";
    case Op::upload:
        return "upload";
    case Op::moveToLocal:
        return "moveToLocal";
    case Op::moveToRemote:
        return "moveToRemote";
    case Op::editOpen:
        return "editOpen";
    case Op::editSave:
        return "editSave";
    case Op::editReload:
        return "editReload";
    case Op::deleteRemote:
        return "deleteRemote";
    case Op::deleteLocal:
        return "deleteLocal";
    case Op::renameRemote:
        return "renameRemote";
    case Op::renameLocal:
        return "renameLocal";
    case Op::mkdirRemote:
        return "mkdirRemote";
    case Op::mkdirLocal:
        return "mkdirLocal";
    case Op::createRemote:
        return "createRemote";
    case Op::createLocal:
        return "createLocal";
    }
    return "?";
}

namespace SftpHistory {

void append(QList<SftpHistoryEntry> &history, SftpHistoryEntry entry) {
    history.append(std::move(entry));
    // Zero or negative up to the limit, and the loop then does nothing. At 101 rows it is 1, so
    // the oldest finished row goes; when too few rows are finished, the loop runs off the end with
    // some excess left.
    qsizetype excess = history.size() - kLimit;
    for (qsizetype i = 0; excess > 0 && i < history.size();) {
        if (history[i].isRunning()) {
            ++i;
            continue;
        }
        // The next row slides into index i, so i must not advance here.
        history.removeAt(i);
        --excess;
    }
}

SftpHistoryEntry *find(QList<SftpHistoryEntry> &history, const QUuid &id) {
    for (SftpHistoryEntry &e : history)
        if (e.id == id)
            return &e;
    return nullptr;
}

bool finish(QList<SftpHistoryEntry> &history, const QUuid &id, const std::optional<QString> &error,
            const QDateTime &now) {
    SftpHistoryEntry *e = find(history, id);
    // A second finish for the same row changes nothing: the first result and end time stand.
    if (!e || !e->isRunning())
        return false;
    e->endedAt = now;
    e->state = error ? SftpHistoryEntry::State::failed(*error) : SftpHistoryEntry::State::done();
    return true;
}

bool clearFinished(QList<SftpHistoryEntry> &history) {
    return history.removeIf([](const SftpHistoryEntry &e) { return !e.isRunning(); }) > 0;
}

} // namespace SftpHistory

} // namespace vendrel
