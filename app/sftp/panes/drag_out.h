// Dragging remote entries out of the remote pane. The drag's data holds the
// in-process type of our entries (which the local pane takes, with the
// model they came from) and, for a name that is safe on the disk, the file
// URL of the entry downloaded for the drag: the download starts with the
// drag into a private folder of its own under the cache folder, under a
// hidden name renamed when complete, so a receiver gets all or nothing.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QString>

#include "app/sftp/model/sftp_browser_model.h"
#include "core/client/session_types.h"

namespace vendrel {

class SftpBrowserModel;

inline constexpr char kSftpEntryMimeType[] = "application/x-vendrel-sftp-entry";

class SftpEntryMimeData final : public QMimeData {
    Q_OBJECT

public:
    SftpEntryMimeData(SftpBrowserModel *model, QList<SftpEntry> entries);
    SftpBrowserModel *model() const { return model_; }
    const QList<SftpEntry> &entries() const { return entries_; }

private:
    QPointer<SftpBrowserModel> model_;
    QList<SftpEntry> entries_;
};

// The entries a drop carries when they came from `model`'s remote pane.
std::optional<QList<SftpEntry>> droppedRemoteEntries(const QMimeData *data, const SftpBrowserModel *model);

struct DragDownload {
    QString folder;    // $XDG_CACHE_HOME/Vendrel/drag-<UUID>
    QString finalPath; // the folder and the entry's name: the drag's file URL
};

// Starts the download of `entry` (at `remotePath`) for a drag. `done` gets
// the error text, or none once the file is in place; after a failure
// neither the partial file nor the folder stays. None is returned (and
// `done` is not called) for a name unsafe on the disk.
std::optional<DragDownload> startDragDownload(SftpBrowserModel &model, const SftpEntry &entry,
                                              const QString &remotePath,
                                              std::function<void(std::optional<QString>)> done);

// The drag data of a drag from the remote pane: `group` for the local pane,
// `entry`'s download for other applications.
SftpEntryMimeData *makeRemoteDragData(SftpBrowserModel &model, const QList<SftpEntry> &group,
                                      const SftpEntry &entry);

// The folders drags of earlier runs left (run before this run's first drag).
void removeStaleDragFolders();

} // namespace vendrel
