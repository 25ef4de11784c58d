// The local side of the browser: the listing (by lstat, so a link is never
// taken for what it points to), typed paths, and the local pane's Trash,
// new folder, new file and rename. Everything here runs synchronously on
// the GUI thread.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_file_names.h"

namespace vendrel {

namespace {

QString invalidTypedName(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel", "%1 is not a valid file name").arg(name);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

LocalEntry localEntryAt(const QString &path) {
    LocalEntry e;
    e.path = path;
    e.name = QFileInfo(path).fileName();
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return e;
    // The mode is that of the item itself, so a link to a folder has isSymlink true and
    // isDirectory false.
    e.isSymlink = S_ISLNK(st.st_mode);
    e.isDirectory = S_ISDIR(st.st_mode);
    // The size stays without a value for a folder, whose st_size says nothing about its contents;
    // trashLocal counts that as 0.
    if (!e.isDirectory)
        e.size = std::int64_t(st.st_size);
    // Whole seconds first, then the nanoseconds cut down to milliseconds: 1999999 ns adds 1 ms.
    e.mtime = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC)
                  .addMSecs(st.st_mtim.tv_nsec / 1000000);
    return e;
}

std::optional<QString> moveToTrash(const QString &path) {
    const QString cannot = QCoreApplication::translate("SftpBrowserModel", "Could not move to the Trash");
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Private, as the Trash Qt makes itself.
    auto folder = [](const QString &p) {
        // mkdir comes first and an existing name is looked at only after EEXIST. Because of lstat,
        // a link standing in for the folder is refused even when it points to one.
        struct stat st {};
        const QByteArray name = QFile::encodeName(p);
        return ::mkdir(name.constData(), 0700) == 0 ||
               (errno == EEXIST && ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode));
    };
    // Parents come before children, since mkdir makes a single level; the first failure stops the
    // chain before the item is touched.
    if (home.isEmpty() || !QDir().mkpath(home) || !folder(home + QStringLiteral("/Trash")) ||
        !folder(home + QStringLiteral("/Trash/files")) || !folder(home + QStringLiteral("/Trash/info")))
        return cannot;
    QFile file(path);
    // On success Qt sets file.fileName() to the item's new place in the Trash, which is what the
    // check further down reads.
    if (!file.moveToTrash()) {
        const QString why = file.errorString();
        return why.isEmpty() ? cannot : why;
    }
    // A trash that ended up relative to the working directory is no Trash:
    // the item goes back where it was.
    if (!QDir::isAbsolutePath(file.fileName())) {
        ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData());
        return cannot;
    }
    return std::nullopt;
}

// The listing is read again even when the switch keeps its value; only the signal depends on a
// change.
void SftpBrowserModel::setShowHiddenLocal(bool on) {
    if (showHiddenLocal_ != on) {
        showHiddenLocal_ = on;
        emit showHiddenLocalChanged();
    }
    reloadLocal();
}

void SftpBrowserModel::reloadLocal() {
    QList<LocalEntry> out;
    // Hidden means a leading ".": QDir's own filter also asks the file
    // system, which is not what the switch promises.
    QDirIterator it(localPath_, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                    QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (!showHiddenLocal_ && name.startsWith(QLatin1Char('.')))
            continue;
        // The iterator supplies just the path; the details come from lstat, so links are listed as
        // links.
        out.append(localEntryAt(path));
    }
    sortLocalListing(out);
    setLocalEntries(std::move(out));
}

void SftpBrowserModel::goToLocalPath(const QString &text) {
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return;
    const QString expanded = expandLocalTilde(typed);
    const QFileInfo info(expanded);
    if (info.isDir()) {
        // The canonical path has links and ".." resolved, so localPath_ holds the real absolute
        // folder whatever form was typed.
        setLocalPath(info.canonicalFilePath());
        reloadLocal();
        return;
    }
    // The banner quotes the text as typed, not the expanded path.
    setErrorBanner(QCoreApplication::translate("SftpBrowserModel", "No such folder: %1").arg(typed));
}

// Takes the path as given, without the trimming, tilde expansion and folder check of
// goToLocalPath.
void SftpBrowserModel::openLocalFolder(const QString &path) {
    setLocalPath(path);
    reloadLocal();
}

void SftpBrowserModel::trashLocal(const QStringList &paths) {
    for (const QString &path : paths) {
        // Read before the move: afterwards there is nothing left at this path to take the name and
        // size from.
        const LocalEntry e = localEntryAt(path);
        // A negative size must not reach the cast, where -1 would become the largest 64-bit
        // number.
        const std::uint64_t total =
            e.isDirectory || !e.size || *e.size < 0 ? 0 : std::uint64_t(*e.size);
        const SftpHistoryEntry row =
            SftpHistoryEntry::make(e.name, SftpHistoryEntry::Op::deleteLocal, path, total);
        // The row goes in before the work starts, and its id is the link by which finishHistory
        // settles it.
        appendHistory(row);
        // Only a move to the Trash: a failure leaves the item where it is.
        const std::optional<QString> why = moveToTrash(path);
        if (!why) {
            finishHistory(row.id, std::nullopt);
            continue;
        }
        // One failure does not stop the others: the loop goes on with the next path, and a later
        // failure sets the banner again.
        finishHistory(row.id, *why);
        setErrorBanner(QStringLiteral("%1: %2").arg(e.name, *why));
    }
    reloadLocal();
}

void SftpBrowserModel::makeLocalFolder(const QString &name) {
    if (!isSafeFileName(name)) {
        setErrorBanner(invalidTypedName(name));
        return;
    }
    const QString target = QDir(localPath_).filePath(name);
    const SftpHistoryEntry row =
        SftpHistoryEntry::make(name, SftpHistoryEntry::Op::mkdirLocal, target);
    appendHistory(row);
    // No existence test beforehand: mkdir itself fails on a taken name. The umask narrows 0777,
    // for example to 0755 under 022.
    if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0) {
        // errno is read at once, before another call can overwrite it.
        const QString why = errnoText(errno);
        finishHistory(row.id, why);
        setErrorBanner(why);
        return;
    }
    finishHistory(row.id, std::nullopt);
    reloadLocal();
}

void SftpBrowserModel::createLocalFile(const QString &name) {
    if (!isSafeFileName(name)) {
        setErrorBanner(invalidTypedName(name));
        return;
    }
    const QString target = QDir(localPath_).filePath(name);
    const SftpHistoryEntry row =
        SftpHistoryEntry::make(name, SftpHistoryEntry::Op::createLocal, target);
    appendHistory(row);
    // O_CREAT with O_EXCL tests and creates in one step, so an existing file is neither opened nor
    // truncated, and a link at that name is refused too.
    const int fd = ::open(QFile::encodeName(target).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        finishHistory(row.id, std::nullopt);
    } else {
        // errno still belongs to open here, as close runs only in the other branch.
        const QString text =
            errno == EEXIST
                ? QCoreApplication::translate("SftpBrowserModel", "%1 already exists").arg(name)
                : QCoreApplication::translate("SftpBrowserModel", "Could not create %1").arg(name);
        finishHistory(row.id, text);
        setErrorBanner(text);
    }
    // Also after a failure, so that an item which already held the name shows up in the listing.
    reloadLocal();
}

void SftpBrowserModel::renameLocal(const QString &path, const QString &newName) {
    if (!isSafeFileName(newName)) {
        setErrorBanner(invalidTypedName(newName));
        return;
    }
    const QFileInfo info(path);
    // The row is named after the old name and carries the new one as its detail.
    const SftpHistoryEntry row =
        SftpHistoryEntry::make(info.fileName(), SftpHistoryEntry::Op::renameLocal, newName);
    appendHistory(row);
    // The item stays in its own folder: isSafeFileName has already ruled out a "/" in the new
    // name.
    const QString target = info.dir().filePath(newName);
    // Never replaces, not even one created a moment ago; a file system
    // without the flag refuses the rename.
    if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                    QFile::encodeName(target).constData(), RENAME_NOREPLACE) != 0) {
        const QString why = errnoText(errno);
        finishHistory(row.id, why);
        setErrorBanner(why);
        return;
    }
    finishHistory(row.id, std::nullopt);
    reloadLocal();
}

} // namespace vendrel
