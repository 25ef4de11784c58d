// What a history row says about its entry: the title by operation and
// state, the operation's symbol, the time shown and the byte counts.
#pragma once

#include <cstdint>

#include <QString>

#include "app/sftp/model/sftp_history.h"

namespace vendrel {

// "Downloading", "Downloaded", "Download failed", ... (translated).
QString sftpHistoryTitle(const SftpHistoryEntry &entry);
// The icon name of an operation, the same in every state.
const char *sftpHistorySymbolName(SftpHistoryEntry::Op op);
// Transfers show a bar and a cancel button while running; the rest a spinner.
bool sftpHistoryShowsProgress(SftpHistoryEntry::Op op);
// The end time when finished, else the start, as local "HH:mm:ss"
// (one formatter for the whole process).
QString sftpHistoryTime(const SftpHistoryEntry &entry);
// A byte count as a file size in the user's locale ("2.05 kB").
QString sftpByteCount(std::uint64_t bytes);

} // namespace vendrel
