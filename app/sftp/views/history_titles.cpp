/*
 * Turns a history entry into the texts and symbol its row shows. One constant table maps each
 * operation to its titles, its symbol and its progress flag; titlesOf() finds the row and the
 * title, symbol and progress functions read from it. Time and byte count are formatted apart from
 * the table.
 */
#include "app/sftp/views/history_titles.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimeZone>

namespace vendrel {

namespace {

using Op = SftpHistoryEntry::Op;

// The titles are untranslated source strings. QT_TRANSLATE_NOOP only marks them for the
// translation tools, since a constexpr table cannot call the translator; sftpHistoryTitle()
// translates them when asked. The context "TransferStrip" has to be the same in both places, or
// the lookup finds nothing and the English text is shown.
struct Titles {
    Op op;
    const char *running;
    const char *done;
    const char *failed;
    // Belongs to the operation and not its state, so a row keeps its symbol when it finishes or
    // fails.
    const char *symbol;
    bool progress;
};

// One row per operation: its three titles, its symbol, and whether it
// moves bytes the user may want to stop.
constexpr Titles kTitles[] = {
    {Op::download, QT_TRANSLATE_NOOP("TransferStrip", "Downloading"),
     QT_TRANSLATE_NOOP("TransferStrip", "Downloaded"), QT_TRANSLATE_NOOP("TransferStrip", "Download failed"),
     "arrow.down.doc", true},
    {Op::upload, QT_TRANSLATE_NOOP("TransferStrip", "Uploading"), QT_TRANSLATE_NOOP("TransferStrip", "Uploaded"),
     QT_TRANSLATE_NOOP("TransferStrip", "Upload failed"), "arrow.up.doc", true},
    {Op::moveToLocal, QT_TRANSLATE_NOOP("TransferStrip", "Moving to Local"),
     QT_TRANSLATE_NOOP("TransferStrip", "Moved to Local"), QT_TRANSLATE_NOOP("TransferStrip", "Move to Local failed"),
     "tray.and.arrow.down", true},
    {Op::moveToRemote, QT_TRANSLATE_NOOP("TransferStrip", "Moving to Remote"),
     QT_TRANSLATE_NOOP("TransferStrip", "Moved to Remote"),
     QT_TRANSLATE_NOOP("TransferStrip", "Move to Remote failed"), "tray.and.arrow.up", true},
    {Op::editOpen, QT_TRANSLATE_NOOP("TransferStrip", "Opening for Edit"),
     QT_TRANSLATE_NOOP("TransferStrip", "Opened for Edit"), QT_TRANSLATE_NOOP("TransferStrip", "Open for Edit failed"),
     "square.and.pencil", true},
    {Op::editSave, QT_TRANSLATE_NOOP("TransferStrip", "Saving to Remote"),
     QT_TRANSLATE_NOOP("TransferStrip", "Saved to Remote"), QT_TRANSLATE_NOOP("TransferStrip", "Save to Remote failed"),
     "square.and.arrow.down", true},
    {Op::editReload, QT_TRANSLATE_NOOP("TransferStrip", "Reloading Remote Copy"),
     QT_TRANSLATE_NOOP("TransferStrip", "Reloaded Remote Copy"), QT_TRANSLATE_NOOP("TransferStrip", "Reload failed"),
     "arrow.clockwise", true},
    {Op::deleteRemote, QT_TRANSLATE_NOOP("TransferStrip", "Deleting (remote)"),
     QT_TRANSLATE_NOOP("TransferStrip", "Deleted (remote)"), QT_TRANSLATE_NOOP("TransferStrip", "Remote delete failed"),
     "trash", false},
    {Op::deleteLocal, QT_TRANSLATE_NOOP("TransferStrip", "Deleting (local)"),
     QT_TRANSLATE_NOOP("TransferStrip", "Deleted (local)"), QT_TRANSLATE_NOOP("TransferStrip", "Local delete failed"),
     "trash", false},
    {Op::renameRemote, QT_TRANSLATE_NOOP("TransferStrip", "Renaming (remote)"),
     QT_TRANSLATE_NOOP("TransferStrip", "Renamed (remote)"), QT_TRANSLATE_NOOP("TransferStrip", "Remote rename failed"),
     "pencil", false},
    {Op::renameLocal, QT_TRANSLATE_NOOP("TransferStrip", "Renaming (local)"),
     QT_TRANSLATE_NOOP("TransferStrip", "Renamed (local)"), QT_TRANSLATE_NOOP("TransferStrip", "Local rename failed"),
     "pencil", false},
    {Op::mkdirRemote, QT_TRANSLATE_NOOP("TransferStrip", "Creating Folder (remote)"),
     QT_TRANSLATE_NOOP("TransferStrip", "New Folder (remote)"), QT_TRANSLATE_NOOP("TransferStrip", "Remote mkdir failed"),
     "folder.badge.plus", false},
    {Op::mkdirLocal, QT_TRANSLATE_NOOP("TransferStrip", "Creating Folder (local)"),
     QT_TRANSLATE_NOOP("TransferStrip", "New Folder (local)"), QT_TRANSLATE_NOOP("TransferStrip", "Local mkdir failed"),
     "folder.badge.plus", false},
    {Op::createRemote, QT_TRANSLATE_NOOP("TransferStrip", "Creating File (remote)"),
     QT_TRANSLATE_NOOP("TransferStrip", "New File (remote)"), QT_TRANSLATE_NOOP("TransferStrip", "Remote create failed"),
     "doc.badge.plus", false},
    {Op::createLocal, QT_TRANSLATE_NOOP("TransferStrip", "Creating File (local)"),
     QT_TRANSLATE_NOOP("TransferStrip", "New File (local)"), QT_TRANSLATE_NOOP("TransferStrip", "Local create failed"),
     "doc.badge.plus", false},
};

// A linear search by value, so the order of the rows is free apart from the first, which is also
// the fallback. A new operation needs a row of its own.
const Titles &titlesOf(Op op) {
    for (const Titles &t : kTitles)
        if (t.op == op)
            return t;
    // An operation without a row gets the download row: its titles, its symbol and its progress
    // flag.
    return kTitles[0];
}

} // namespace

// Translates on each call and keeps no result, so a row asked again after a language change gets
// the new text. For an upload the three states give "Uploading", "Uploaded" and "Upload failed".
QString sftpHistoryTitle(const SftpHistoryEntry &entry) {
    const Titles &t = titlesOf(entry.op);
    switch (entry.state.kind) {
    case SftpHistoryEntry::State::Kind::running:
        return QCoreApplication::translate("TransferStrip", t.running);
    case SftpHistoryEntry::State::Kind::done:
        return QCoreApplication::translate("TransferStrip", t.done);
    // Leaves the switch for the return below it, which gives the failed title. There is no default
    // case, so compilers that check enum switches can point out a state added later.
    case SftpHistoryEntry::State::Kind::failed:
        break;
    }
    return QCoreApplication::translate("TransferStrip", t.failed);
}

const char *sftpHistorySymbolName(SftpHistoryEntry::Op op) { return titlesOf(op).symbol; }

bool sftpHistoryShowsProgress(SftpHistoryEntry::Op op) { return titlesOf(op).progress; }

QString sftpHistoryTime(const SftpHistoryEntry &entry) {
    // Made once; the fixed pattern keeps the same width in every locale.
    static const QString kPattern = QStringLiteral("HH:mm:ss");
    // A running entry has no end time and shows its start; once endedAt is set, the same row shows
    // that time instead.
    const QDateTime at = entry.endedAt.value_or(entry.startedAt);
    // The pattern has no date, so entries from different days can show the same text.
    return at.toLocalTime().toString(kPattern);
}

// Qt takes a signed 64-bit size, so larger counts are capped at INT64_MAX, where a plain cast
// would turn them negative. In SI units with two decimals, 2048 bytes are 2.048 kB and show as
// "2.05 kB" in an English locale.
QString sftpByteCount(std::uint64_t bytes) {
    // Decimal units, as file sizes are shown elsewhere on the desktop.
    return QLocale().formattedDataSize(qint64(std::min<std::uint64_t>(bytes, INT64_MAX)), 2,
                                       QLocale::DataSizeSIFormat);
}

} // namespace vendrel
