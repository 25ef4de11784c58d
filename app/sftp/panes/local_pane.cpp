/*
 * Shows the model's local folder as rows and turns clicks, buttons, menus and drags into calls on
 * the model. Changes come back as model signals, which rebuild the rows, the header and the
 * toolbar, so the handlers here don't edit the listing themselves. The selection holds paths
 * rather than row numbers, and is matched against the current listing when an action needs it. The
 * optional parent row shifts row numbers by one against the model's entries, and entryAtRow undoes
 * that shift.
 */
#include "app/sftp/panes/local_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_edit_opener.h"
#include "app/sftp/panes/drag_out.h"
#include "app/sftp/panes/open_with.h"
#include "app/sftp/panes/pane_chrome.h"
#include "app/sftp/panes/pane_dialogs.h"
#include "app/sftp/panes/pane_list_view.h"
#include "app/sftp/panes/pane_rows.h"

namespace vendrel {

namespace {

// Works on the text alone: "/home/a" becomes "/home/a/.." and then "/home", without following
// links. Both callers rule out "/" and the empty path first.
QString parentOf(const QString &path) { return QDir::cleanPath(path + QStringLiteral("/..")); }

} // namespace

// Members are initialised in the order the class declares them, so rows_ must stay declared before
// list_, which receives it here.
SftpLocalPane::SftpLocalPane(SftpBrowserModel &model, QWidget *parent)
    : QWidget(parent), model_(model), header_(new SftpPaneHeader("laptopcomputer", this)),
      hiddenButton_(makeToolButton("eye.slash", QString(), this)), rows_(new SftpRowListModel(this)),
      list_(new SftpPaneListView(rows_, this)),
      copy_(makeTextButton(QCoreApplication::translate("SftpLocalPane", "Copy"),
                           QCoreApplication::translate("SftpLocalPane", "Copy selected to the remote folder"), this)),
      move_(makeTextButton(
          QCoreApplication::translate("SftpLocalPane", "Move"),
          QCoreApplication::translate("SftpLocalPane", "Copy to the remote folder, then move the originals to Trash"),
          this)),
      rename_(makeToolButton("character.cursor.ibeam", QCoreApplication::translate("SftpLocalPane", "Rename"), this)),
      newFolder_(makeToolButton("folder.badge.plus", QCoreApplication::translate("SftpLocalPane", "New Folder"), this)),
      newFile_(makeToolButton("doc.badge.plus", QCoreApplication::translate("SftpLocalPane", "New File"), this)),
      trash_(makeToolButton("trash", QCoreApplication::translate("SftpLocalPane", "Move to Trash"), this)) {
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *refresh = makeToolButton("arrow.clockwise", QCoreApplication::translate("SftpLocalPane", "Refresh"), this);
    header_->addAction(hiddenButton_);
    header_->addAction(refresh);
    layout->addWidget(header_);
    layout->addWidget(list_, 1);

    auto *toolbar = new SftpPaneToolbar(this);
    toolbar->addItem(copy_);
    toolbar->addItem(move_);
    toolbar->addDivider();
    for (QToolButton *b : {rename_, newFolder_, newFile_, trash_})
        toolbar->addItem(b);
    layout->addWidget(toolbar);

    // The rows ask for the selection through this test instead of storing it, so selection_
    // remains the one place where it is kept.
    rows_->setSelectedTest([this](const QString &path) { return selection_.contains(path); });

    connect(header_, &SftpPaneHeader::upClicked, this, &SftpLocalPane::goUp);
    connect(header_, &SftpPaneHeader::navigate, this, [this](const QString &text) { model_.goToLocalPath(text); });
    // The button's look is not touched here. It follows showHiddenLocalChanged, so it stays right
    // when the setting is changed from elsewhere too.
    connect(hiddenButton_, &QToolButton::clicked, this, [this] { model_.setShowHiddenLocal(!model_.showHiddenLocal()); });
    connect(refresh, &QToolButton::clicked, this, [this] { model_.reloadLocal(); });

    connect(list_, &SftpPaneListView::rowClicked, this, [this](int row, Qt::KeyboardModifiers mods) {
        if (const LocalEntry *e = entryAtRow(row))
            clickEntry(e->path, mods);
    });
    connect(list_, &SftpPaneListView::rowActivated, this, [this](int row) {
        // The parent row has no LocalEntry, so it must be handled before the lookup. For clicks,
        // menus and drags the lookup gives null on that row, and nothing happens.
        if (hasParentRow_ && row == 0)
            goUp();
        else if (const LocalEntry *e = entryAtRow(row))
            openEntry(*e);
    });
    connect(list_, &SftpPaneListView::rowMenuRequested, this, [this](int row, const QPoint &at) {
        if (const LocalEntry *e = entryAtRow(row)) {
            QMenu *menu = entryMenu(*e);
            // popup() returns at once, so the menu can't be deleted here. It deletes itself on
            // closing; otherwise each right click would leave one more menu as a child of the
            // pane.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        }
    });
    connect(list_, &SftpPaneListView::rowDragStarted, this, &SftpLocalPane::startDrag);

    // The paths are worked out at the click, so the upload takes what is selected and listed at
    // that moment.
    connect(copy_, &QPushButton::clicked, this, [this] { model_.uploadWithOverwriteCheck(selectedPaths()); });
    connect(move_, &QPushButton::clicked, this, [this] { model_.moveToRemote(selectedPaths()); });
    connect(rename_, &QToolButton::clicked, this, [this] {
        const QStringList paths = selectedPaths();
        // Renaming needs exactly one path. The listing is consulted again here rather than relying
        // on the button's enabled state.
        if (paths.size() == 1)
            askRename(paths.first(), QFileInfo(paths.first()).fileName());
    });
    connect(newFolder_, &QToolButton::clicked, this, [this] {
        showDialog(new SftpNamePrompt(this, QCoreApplication::translate("SftpLocalPane", "New Folder"),
                                      QCoreApplication::translate("SftpLocalPane", "Folder name"), QString(),
                                      QCoreApplication::translate("SftpLocalPane", "Create"),
                                      [this](const QString &name) { model_.makeLocalFolder(name); }));
    });
    connect(newFile_, &QToolButton::clicked, this, [this] {
        showDialog(new SftpNamePrompt(this, QCoreApplication::translate("SftpLocalPane", "New File"),
                                      QCoreApplication::translate("SftpLocalPane", "File name"), QString(),
                                      QCoreApplication::translate("SftpLocalPane", "Create"),
                                      [this](const QString &name) { model_.createLocalFile(name); }));
    });
    connect(trash_, &QToolButton::clicked, this, [this] { trash(selectedPaths(), true); });

    // The path decides whether there is a parent row, so the rows are rebuilt here as well as on a
    // change of entries.
    connect(&model_, &SftpBrowserModel::localPathChanged, this, [this] {
        header_->setPath(model_.localPath());
        rebuildRows();
    });
    connect(&model_, &SftpBrowserModel::localEntriesChanged, this, &SftpLocalPane::rebuildRows);
    connect(&model_, &SftpBrowserModel::showHiddenLocalChanged, this, &SftpLocalPane::updateHiddenButton);

    // The signals report later changes only, so the model's present state is shown once by hand.
    header_->setPath(model_.localPath());
    updateHiddenButton();
    rebuildRows();
}

SftpLocalPane::~SftpLocalPane() = default;

// Walks the listing rather than the selection. A selected path that is not listed, such as one
// from a folder left earlier, is passed over but stays selected.
QStringList SftpLocalPane::selectedPaths() const {
    QStringList out;
    for (const LocalEntry &e : model_.localEntries())
        if (selection_.contains(e.path))
            out.append(e.path);
    return out;
}

// With a parent row, row 0 gives -1 and so null, and row 1 gives entry 0. Without one, row 0 is
// entry 0. The pointer leads into the model's own list, so use it before anything can change the
// listing.
const LocalEntry *SftpLocalPane::entryAtRow(int row) const {
    const int at = row - (hasParentRow_ ? 1 : 0);
    const auto &entries = model_.localEntries();
    if (row < 0 || at < 0 || at >= entries.size())
        return nullptr;
    return &entries[at];
}

void SftpLocalPane::rebuildRows() {
    QList<SftpPaneRow> rows;
    rows.reserve(model_.localEntries().size() + 1); // sized once, as the remote pane's
    const QString path = model_.localPath();
    // Set together with the rows, because entryAtRow relies on it to match what the list shows.
    hasParentRow_ = !path.isEmpty() && path != QLatin1String("/");
    if (hasParentRow_) {
        SftpPaneRow up;
        up.kind = SftpPaneRow::Kind::local;
        up.name = QStringLiteral("..");
        up.path = parentOf(path);
        up.isDirectory = true;
        up.isParent = true;
        rows.append(up);
    }
    for (const LocalEntry &e : model_.localEntries())
        rows.append(SftpPaneRow::fromLocal(e));
    rows_->setRows(std::move(rows));
    // A new listing can hide or reveal selected paths, which changes the count the buttons depend
    // on.
    updateToolbar();
}

// Call this after each change to selection_, which has no link of its own to the rows or the
// buttons.
void SftpLocalPane::selectionChanged() {
    rows_->selectionChanged();
    updateToolbar();
}

void SftpLocalPane::updateToolbar() {
    // Counts listed paths only. If two paths are selected and one of them lies in another folder,
    // n is 1 and Rename is enabled.
    const auto n = selectedPaths().size();
    copy_->setEnabled(n > 0);
    move_->setEnabled(n > 0);
    rename_->setEnabled(n == 1);
    trash_->setEnabled(n > 0);
}

void SftpLocalPane::updateHiddenButton() {
    // The icon shows the present state, while the tooltip names what a click will do.
    const bool on = model_.showHiddenLocal();
    hiddenButton_->setIcon(icons::icon(on ? "eye" : "eye.slash", Color::textSecondary));
    hiddenButton_->setToolTip(on ? QCoreApplication::translate("SftpLocalPane", "Hide hidden files")
                                 : QCoreApplication::translate("SftpLocalPane", "Show hidden files"));
}

void SftpLocalPane::clickEntry(const QString &path, Qt::KeyboardModifiers modifiers) {
    // The selection gets the paths in row order, without the parent row, since it has no view of
    // the listing itself.
    QStringList listed;
    for (const LocalEntry &e : model_.localEntries())
        listed.append(e.path);
    selection_.click(path, listed, modifiers);
    selectionChanged();
}

void SftpLocalPane::openEntry(const LocalEntry &entry) {
    // Checked before the folder test, so an unavailable folder shows the banner and is not opened.
    // An available plain file does nothing here; opening it is left to the context menu.
    if (entry.isUnavailable) {
        model_.setErrorBanner(
            QCoreApplication::translate("SftpLocalPane", "Folder is unavailable — it may be on a disconnected volume"));
        return;
    }
    if (entry.isDirectory)
        model_.openLocalFolder(entry.path);
}

void SftpLocalPane::goUp() {
    const QString path = model_.localPath();
    // The same condition as for the parent row. The header disables its up button only at "/", so
    // an empty path has to be stopped here.
    if (path == QLatin1String("/") || path.isEmpty())
        return;
    model_.openLocalFolder(parentOf(path));
}

// With a and b selected, the menu on a acts on both, while the menu on c acts on c alone and
// leaves the selection as it is.
QStringList SftpLocalPane::targetsOf(const LocalEntry &entry) const {
    if (selection_.contains(entry.path))
        return selectedPaths();
    return {entry.path};
}

QMenu *SftpLocalPane::entryMenu(const LocalEntry &entry) {
    auto *menu = new QMenu(this);
    // The actions run later, when the listing that entry refers to may have been replaced, so they
    // capture copies of the path and name.
    const QString path = entry.path;
    if (entry.isDirectory) {
        menu->addAction(QCoreApplication::translate("SftpLocalPane", "Open"), this,
                        [this, path] { model_.openLocalFolder(path); });
    } else {
        // Through the same opener as edited copies: a file whose type runs
        // code opens in the text editor, never as a program.
        menu->addAction(QCoreApplication::translate("SftpLocalPane", "Open"), this, [path] { openEditCopy(path, {}); });
        const auto apps = openWithApplications(entry.name);
        if (!apps.isEmpty()) {
            QMenu *with = menu->addMenu(QCoreApplication::translate("SftpLocalPane", "Open With…"));
            for (const OpenWithApplication &app : apps)
                with->addAction(app.name, this, [path, id = app.id] { openEditCopy(path, id); });
        }
    }
    menu->addAction(QCoreApplication::translate("SftpLocalPane", "Show in File Manager"), this,
                    [path] { showInFileManager(path); });
    menu->addAction(QCoreApplication::translate("SftpLocalPane", "Copy Path"), this, [path] {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(path);
    });
    menu->addSeparator();
    // Fixed when the menu is built: a selection changed while it is open does not alter what these
    // actions work on.
    const QStringList targets = targetsOf(entry);
    menu->addAction(QCoreApplication::translate("SftpLocalPane", "Upload"), this,
                    [this, targets] { model_.uploadWithOverwriteCheck(targets); });
    menu->addAction(QCoreApplication::translate("SftpLocalPane", "Move to Remote"), this,
                    [this, targets] { model_.moveToRemote(targets); });
    // Takes the clicked entry even when several are selected, as a new name can go to only one.
    menu->addAction(QCoreApplication::translate("SftpLocalPane", "Rename…"), this,
                    [this, path, name = entry.name] { askRename(path, name); });
    menu->addSeparator();
    menu->addAction(QCoreApplication::translate("SftpLocalPane", "Move to Trash"), this,
                    [this, targets] { trash(targets, false); });
    return menu;
}

// The toolbar clears the whole selection, including paths in other folders. The menu removes just
// its targets, so trashing an unselected entry leaves the selected ones selected.
void SftpLocalPane::trash(const QStringList &paths, bool clearAll) {
    if (paths.isEmpty())
        return;
    model_.trashLocal(paths);
    if (clearAll) {
        selection_.clear();
    } else {
        for (const QString &p : paths)
            selection_.remove(p);
    }
    selectionChanged();
}

// The path is captured now, so the rename applies to this entry even if the selection or folder
// changes while the prompt is open.
void SftpLocalPane::askRename(const QString &path, const QString &name) {
    showDialog(new SftpNamePrompt(this, QCoreApplication::translate("SftpLocalPane", "Rename"),
                                  QCoreApplication::translate("SftpLocalPane", "Name"), name,
                                  QCoreApplication::translate("SftpLocalPane", "Rename"),
                                  [this, path](const QString &typed) { model_.renameLocal(path, typed); }));
}

QDialog *SftpLocalPane::openDialog() const {
    // A closed prompt may not be deleted yet, so a pointer that is still set does not prove that
    // one is showing.
    return dialog_ && dialog_->isVisible() ? dialog_.data() : nullptr;
}

void SftpLocalPane::showDialog(QDialog *dialog) {
    // One prompt at a time: the earlier one is cancelled before its pointer is overwritten. open()
    // does not block, so the result arrives through the prompt's callback.
    if (dialog_)
        dialog_->reject();
    dialog_ = dialog;
    dialog->open();
}

// False means that nothing was started, either because the data is not from this model's remote
// pane or because it holds no entries. dropEvent then ignores the drop.
bool SftpLocalPane::dropData(const QMimeData *data) {
    const auto entries = droppedRemoteEntries(data, &model_);
    if (!entries || entries->isEmpty())
        return false;
    model_.downloadWithOverwriteCheck(*entries);
    return true;
}

// Carries the one dragged entry, not the selection. This is a plain QMimeData, so
// droppedRemoteEntries gives none for it and the pane does not take its own drags.
QMimeData *SftpLocalPane::dragData(const LocalEntry &entry) const {
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(entry.path)});
    return data;
}

void SftpLocalPane::startDrag(int row) {
    const LocalEntry *entry = entryAtRow(row);
    if (!entry)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData(*entry));
    drag->setPixmap(localFileIcon(entry->path, entry->isDirectory).pixmap(QSize(16, 16), devicePixelRatioF()));
    // Only copying is offered, so a receiver is not invited to move the original. exec() runs an
    // event loop in which the listing may change, so entry must not be used after it.
    drag->exec(Qt::CopyAction);
}

void SftpLocalPane::dragEnterEvent(QDragEnterEvent *event) {
    if (droppedRemoteEntries(event->mimeData(), &model_))
        event->acceptProposedAction();
}

// Applies the same test as on entering, so the answer holds while the pointer moves over the pane.
void SftpLocalPane::dragMoveEvent(QDragMoveEvent *event) {
    if (droppedRemoteEntries(event->mimeData(), &model_))
        event->acceptProposedAction();
}

void SftpLocalPane::dropEvent(QDropEvent *event) {
    if (dropData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace vendrel
