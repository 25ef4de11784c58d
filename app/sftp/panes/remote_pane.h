// The Files tab's remote pane: the server folder's header, its error strip
// and editing notice, the rows, the toolbar, the context menu, the alerts,
// drops of local files (each one upload) and drags out.
//
// The selection is by name, resolved against the listing whenever it is
// used, and it is cleared when the folder changes, so an action never
// reaches a namesake in another folder.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "app/sftp/panes/pane_selection.h"
#include "core/client/session_types.h"

class QDialog;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QToolButton;

namespace vendrel {

class SftpBrowserModel;
class SftpPaneHeader;
class SftpPaneListView;
class SftpRowListModel;
class SftpSpinner;

class SftpRemotePane : public QWidget {
    Q_OBJECT

public:
    // Files above this many bytes ask before they open for editing.
    static constexpr std::uint64_t kLargeFileBytes = 52'428'800;

    explicit SftpRemotePane(SftpBrowserModel &model, QWidget *parent = nullptr);
    ~SftpRemotePane() override;

    SftpBrowserModel &model() const { return model_; }

    // -- view state ---------------------------------------------------------------
    const SftpPaneSelection &selection() const { return selection_; }
    bool showHidden() const { return showHidden_; }
    void setShowHidden(bool on);
    QList<SftpEntry> visibleEntries() const { return visible_; }
    QList<SftpEntry> selectedEntries() const;

    // -- what the gestures do -----------------------------------------------------------
    void clickEntry(const QString &name, Qt::KeyboardModifiers modifiers);
    void openEntry(const SftpEntry &entry);    // the double click
    void openInEditor(const SftpEntry &entry); // asks first above the large-file size
    void goUp();
    // The context menu of a row; the caller owns it.
    QMenu *entryMenu(const SftpEntry &entry);
    // The Delete key and the toolbar's delete: the selection without "..".
    void deleteSelected();
    // Items dropped on the pane: each local file one upload; our own
    // entries nothing. True when something was taken.
    bool dropData(const QMimeData *data);
    // What a drag of `entry` carries (the download for other applications
    // starts now); the caller owns it.
    QMimeData *dragData(const SftpEntry &entry);

    // -- parts, for the view and tests ---------------------------------------------------
    SftpPaneHeader *header() const { return header_; }
    SftpPaneListView *list() const { return list_; }
    SftpRowListModel *rows() const { return rows_; }
    QToolButton *hiddenButton() const { return hiddenButton_; }
    QPushButton *copyButton() const { return copy_; }
    QPushButton *moveButton() const { return move_; }
    QToolButton *openButton() const { return open_; }
    QToolButton *renameButton() const { return rename_; }
    QToolButton *newFolderButton() const { return newFolder_; }
    QToolButton *newFileButton() const { return newFile_; }
    QToolButton *deleteButton() const { return delete_; }
    QLabel *errorStrip() const { return errorStrip_; }
    QWidget *noticeStrip() const { return noticeStrip_; }
    QLabel *emptyLabel() const { return emptyLabel_; }
    SftpSpinner *spinner() const { return spinner_; }
    // The alert or prompt now open, if any.
    QDialog *openDialog() const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColours();
    void rebuildRows();
    void selectionChanged();
    void updateToolbar();
    void updateOverlay();
    void updateStrips();
    void placeOverlay();
    QList<SftpEntry> groupOf(const SftpEntry &entry) const;
    void askDelete(const QList<SftpEntry> &entries);
    void askNewFolder();
    void askNewFile();
    void askRename(const SftpEntry &entry);
    void showDialog(QDialog *dialog);
    void startDrag(int row);

    SftpBrowserModel &model_;
    SftpPaneSelection selection_;
    bool showHidden_ = true;
    QString shownPath_;
    QList<SftpEntry> visible_;

    SftpPaneHeader *header_;
    QToolButton *hiddenButton_;
    QLabel *errorStrip_;
    QWidget *noticeStrip_;
    QLabel *noticeText_;
    SftpRowListModel *rows_;
    SftpPaneListView *list_;
    QLabel *emptyLabel_;
    SftpSpinner *spinner_;
    QPushButton *copy_;
    QPushButton *move_;
    QToolButton *open_;
    QToolButton *rename_;
    QToolButton *newFolder_;
    QToolButton *newFile_;
    QToolButton *delete_;
    QPointer<QDialog> dialog_;
};

} // namespace vendrel
