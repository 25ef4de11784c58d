// The Files tab's local pane: the local folder's header, its rows, the
// toolbar, the context menu, the name prompts and drops of the remote
// pane's entries (downloads into the shown folder). Files from other
// applications are not taken. The selection is by path, resolved against
// the listing whenever it is used, and survives a folder change.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "app/sftp/model/sftp_browser_types.h"
#include "app/sftp/panes/pane_selection.h"

class QDialog;
class QMenu;
class QMimeData;
class QPushButton;
class QToolButton;

namespace vendrel {

class SftpBrowserModel;
class SftpPaneHeader;
class SftpPaneListView;
class SftpRowListModel;

class SftpLocalPane : public QWidget {
    Q_OBJECT

public:
    explicit SftpLocalPane(SftpBrowserModel &model, QWidget *parent = nullptr);
    ~SftpLocalPane() override;

    SftpBrowserModel &model() const { return model_; }

    // -- view state ---------------------------------------------------------------
    const SftpPaneSelection &selection() const { return selection_; }
    // The selected paths that are listed now, in listing order.
    QStringList selectedPaths() const;

    // -- what the gestures do -----------------------------------------------------------
    void clickEntry(const QString &path, Qt::KeyboardModifiers modifiers);
    void openEntry(const LocalEntry &entry); // the double click
    void goUp();
    // The context menu of an entry; the caller owns it.
    QMenu *entryMenu(const LocalEntry &entry);
    // A drop: only our remote pane's entries, downloaded into the folder.
    bool dropData(const QMimeData *data);
    // What a drag of `entry` carries (its file URL); the caller owns it.
    QMimeData *dragData(const LocalEntry &entry) const;

    // -- parts, for the view and tests ---------------------------------------------------
    SftpPaneHeader *header() const { return header_; }
    SftpPaneListView *list() const { return list_; }
    SftpRowListModel *rows() const { return rows_; }
    QToolButton *hiddenButton() const { return hiddenButton_; }
    QPushButton *copyButton() const { return copy_; }
    QPushButton *moveButton() const { return move_; }
    QToolButton *renameButton() const { return rename_; }
    QToolButton *newFolderButton() const { return newFolder_; }
    QToolButton *newFileButton() const { return newFile_; }
    QToolButton *trashButton() const { return trash_; }
    QDialog *openDialog() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void rebuildRows();
    void selectionChanged();
    void updateToolbar();
    void updateHiddenButton();
    QStringList targetsOf(const LocalEntry &entry) const;
    void trash(const QStringList &paths, bool clearAll);
    void askRename(const QString &path, const QString &name);
    void showDialog(QDialog *dialog);
    void startDrag(int row);
    const LocalEntry *entryAtRow(int row) const;

    SftpBrowserModel &model_;
    SftpPaneSelection selection_;
    bool hasParentRow_ = false;

    SftpPaneHeader *header_;
    QToolButton *hiddenButton_;
    SftpRowListModel *rows_;
    SftpPaneListView *list_;
    QPushButton *copy_;
    QPushButton *move_;
    QToolButton *rename_;
    QToolButton *newFolder_;
    QToolButton *newFile_;
    QToolButton *trash_;
    QPointer<QDialog> dialog_;
};

} // namespace vendrel
