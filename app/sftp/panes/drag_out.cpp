/*
 * Carries remote entries out of a pane as drag data, and turns one entry into a local file that
 * other applications can take. makeRemoteDragData builds the in-process data, then starts the
 * download and adds the URL of the path where the file will appear. The download runs on through
 * the model's callback, which renames or cleans up. On the receiving side, droppedRemoteEntries
 * recovers the entries by object type and model.
 */
#include "app/sftp/panes/drag_out.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_file_names.h"
#include "core/base/xdg_paths.h"

namespace vendrel {

SftpEntryMimeData::SftpEntryMimeData(SftpBrowserModel *model, QList<SftpEntry> entries)
    : model_(model), entries_(std::move(entries)) {
    QStringList names;
    for (const SftpEntry &e : entries_)
        names.append(e.name);
    setData(QString::fromLatin1(kSftpEntryMimeType), names.join(QLatin1Char('\n')).toUtf8());
}

// The cast succeeds only for an object made in this process, so the MIME type string alone is not
// enough. If the source model has been destroyed, its QPointer reads null and the comparison
// fails.
std::optional<QList<SftpEntry>> droppedRemoteEntries(const QMimeData *data, const SftpBrowserModel *model) {
    const auto *ours = qobject_cast<const SftpEntryMimeData *>(data);
    if (!ours || !model || ours->model() != model)
        return std::nullopt;
    return ours->entries();
}

void removeStaleDragFolders() {
    static const QRegularExpression pattern(QStringLiteral("^drag-[0-9a-f-]{36}$"));
    QDir root(cacheRoot());
    const QFileInfoList items = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // A link is skipped even if its name matches, so nothing is deleted through it.
    for (const QFileInfo &item : items)
        if (!item.isSymLink() && pattern.match(item.fileName()).hasMatch())
            QDir(item.absoluteFilePath()).removeRecursively();
}

std::optional<DragDownload> startDragDownload(SftpBrowserModel &model, const SftpEntry &entry,
                                              const QString &remotePath,
                                              std::function<void(std::optional<QString>)> done) {
    if (!isSafeFileName(entry.name))
        return std::nullopt;
    static bool cleaned = false;
    if (!cleaned) {
        // The sweep must run before the new folder exists, because that folder's name matches the
        // same pattern.
        cleaned = true;
        removeStaleDragFolders();
    }
    DragDownload drag;
    drag.folder = cacheRoot() + QStringLiteral("/drag-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    drag.finalPath = drag.folder + QLatin1Char('/') + entry.name;
    if (const QString error = makePrivateFolder(drag.folder); !error.isEmpty()) {
        if (done)
            done(error);
        return drag;
    }
    // Hidden until whole; the folder is this drag's alone.
    const QString partial = drag.folder + QStringLiteral("/.vendrel-partial");
    // The callback may run after this function has returned, so it holds its own copies of the
    // paths. A failed rename becomes the error, which then takes the same cleanup path as a failed
    // download.
    model.downloadForDrag(entry, remotePath, partial,
                          [folder = drag.folder, partial, finalPath = drag.finalPath,
                           done = std::move(done)](std::optional<QString> error) {
                              if (!error && !QDir().rename(partial, finalPath))
                                  error = QCoreApplication::translate("SftpPanes", "Could not finish the dragged copy %1").arg(finalPath);
                              if (error)
                                  QDir(folder).removeRecursively();
                              if (done)
                                  done(error);
                          });
    return drag;
}

SftpEntryMimeData *makeRemoteDragData(SftpBrowserModel &model, const QList<SftpEntry> &group,
                                      const SftpEntry &entry) {
    auto *data = new SftpEntryMimeData(&model, group);
    if (const auto drag = startDragDownload(model, entry, model.resolveRemotePath(entry.name), {}))
        data->setUrls({QUrl::fromLocalFile(drag->finalPath)});
    return data;
}

} // namespace vendrel
