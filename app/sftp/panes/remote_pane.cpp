/*
 * Shows the model's remote listing as a filtered list and turns clicks, buttons, menus, prompts
 * and drops into calls on that model. The model's signals drive the way back: changed entries or
 * edits rebuild visible_ and the row model in one pass, so a row number from the list indexes
 * visible_ directly. The selection holds names only, and selectedEntries() resolves them when an
 * action or the toolbar needs them. Deleting, renaming, creating and opening a large file go
 * through a dialog first, one at a time, whose callback makes the model call.
 */
#include "app/sftp/panes/remote_pane.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_file_names.h"
#include "app/sftp/panes/drag_out.h"
#include "app/sftp/panes/open_with.h"
#include "app/sftp/panes/pane_chrome.h"
#include "app/sftp/panes/pane_dialogs.h"
#include "app/sftp/panes/pane_list_view.h"
#include "app/sftp/panes/pane_rows.h"

namespace vendrel {

namespace {

bool isParentName(const QString &name) { return name == QLatin1String(".."); }

} // namespace

// Members are initialised in the order the class declares them, and some take an earlier one as
// argument: noticeText_ needs noticeStrip_, list_ needs rows_, emptyLabel_ and spinner_ need
// list_. Reordering the declarations would hand over pointers not yet set.
SftpRemotePane::SftpRemotePane(SftpBrowserModel &model, QWidget *parent)
    : QWidget(parent), model_(model), header_(new SftpPaneHeader("network", this)),
      hiddenButton_(makeToolButton("eye", QString(), this)), errorStrip_(new QLabel(this)),
      noticeStrip_(new QWidget(this)), noticeText_(new QLabel(noticeStrip_)),
      rows_(new SftpRowListModel(this)), list_(new SftpPaneListView(rows_, this)),
      emptyLabel_(new QLabel(QCoreApplication::translate("SftpRemotePane", "Empty folder"), list_)), spinner_(new SftpSpinner(list_)),
      copy_(makeTextButton(QCoreApplication::translate("SftpRemotePane", "Copy"), QCoreApplication::translate("SftpRemotePane", "Copy selected to the local folder"), this)),
      move_(makeTextButton(QCoreApplication::translate("SftpRemotePane", "Move"), QCoreApplication::translate("SftpRemotePane", "Copy to the local folder, then delete from the server"), this)),
      open_(makeToolButton("pencil", QCoreApplication::translate("SftpRemotePane", "Open in editor"), this)),
      rename_(makeToolButton("character.cursor.ibeam", QCoreApplication::translate("SftpRemotePane", "Rename"), this)),
      newFolder_(makeToolButton("folder.badge.plus", QCoreApplication::translate("SftpRemotePane", "New Folder"), this)),
      newFile_(makeToolButton("doc.badge.plus", QCoreApplication::translate("SftpRemotePane", "New File"), this)),
      delete_(makeToolButton("trash", QCoreApplication::translate("SftpRemotePane", "Delete"), this)) {
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *refresh = makeToolButton("arrow.clockwise", QCoreApplication::translate("SftpRemotePane", "Refresh"), this);
    header_->addAction(hiddenButton_);
    header_->addAction(refresh);
    layout->addWidget(header_);

    errorStrip_->setFont(theme::kitFont(11.5));
    // Plain text, because a QLabel left to its default guesses the format and would render markup
    // found in a message.
    errorStrip_->setTextFormat(Qt::PlainText);
    errorStrip_->setContentsMargins(10, 6, 10, 6);
    errorStrip_->setWordWrap(true);
    errorStrip_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(255, 59, 48, 0.8); }"));
    layout->addWidget(errorStrip_);

    auto *noticeLayout = new QHBoxLayout(noticeStrip_);
    noticeLayout->setContentsMargins(10, 4, 6, 4);
    noticeLayout->setSpacing(8);
    noticeText_->setFont(theme::kitFont(11.5));
    noticeText_->setTextFormat(Qt::PlainText);
    noticeText_->setWordWrap(true);
    auto *close = makeToolButton("xmark", QCoreApplication::translate("SftpRemotePane", "Dismiss"), noticeStrip_);
    noticeLayout->addWidget(noticeText_, 1);
    noticeLayout->addWidget(close);
    // Makes the strip paint its palette's Window colour, which is where applyColours() puts the
    // tint.
    noticeStrip_->setAutoFillBackground(true);
    layout->addWidget(noticeStrip_);

    layout->addWidget(list_, 1);
    emptyLabel_->setFont(theme::kitFont(12));
    applyColours();
    // The label sits in no layout, so it gets its size here, once font and style are set;
    // placeOverlay() centres it by that size.
    emptyLabel_->adjustSize();
    // The label and the spinner lie on top of the list outside any layout, so eventFilter() has to
    // watch for its resizes.
    list_->installEventFilter(this);

    auto *toolbar = new SftpPaneToolbar(this);
    toolbar->addItem(copy_);
    toolbar->addItem(move_);
    toolbar->addDivider();
    for (QToolButton *b : {open_, rename_, newFolder_, newFile_, delete_})
        toolbar->addItem(b);
    layout->addWidget(toolbar);

    // The row model asks for each name instead of holding a copy of the selection, so a change in
    // selection_ shows only after selectionChanged() has told it to repaint.
    rows_->setSelectedTest([this](const QString &name) { return selection_.contains(name); });

    connect(header_, &SftpPaneHeader::upClicked, this, &SftpRemotePane::goUp);
    connect(header_, &SftpPaneHeader::navigate, this, [this](const QString &text) { model_.goToRemotePath(text); });
    connect(hiddenButton_, &QToolButton::clicked, this, [this] { setShowHidden(!showHidden_); });
    connect(refresh, &QToolButton::clicked, this, [this] { model_.refreshRemoteIfReady(); });
    connect(close, &QToolButton::clicked, this, [this] { model_.dismissEditNotice(); });

    connect(list_, &SftpPaneListView::rowClicked, this, [this](int row, Qt::KeyboardModifiers mods) {
        if (row >= 0 && row < visible_.size())
            clickEntry(visible_[row].name, mods);
    });
    connect(list_, &SftpPaneListView::rowActivated, this, [this](int row) {
        if (row >= 0 && row < visible_.size())
            openEntry(visible_[row]);
    });
    connect(list_, &SftpPaneListView::rowMenuRequested, this, [this](int row, const QPoint &at) {
        if (row < 0 || row >= visible_.size() || isParentName(visible_[row].name))
            return;
        QMenu *menu = entryMenu(visible_[row]);
        // popup() returns at once, so there is no point after it at which to delete the menu; it
        // deletes itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(list_, &SftpPaneListView::rowDragStarted, this, &SftpRemotePane::startDrag);
    connect(list_, &SftpPaneListView::deleteRequested, this, &SftpRemotePane::deleteSelected);

    connect(copy_, &QPushButton::clicked, this, [this] { model_.downloadWithOverwriteCheck(selectedEntries()); });
    connect(move_, &QPushButton::clicked, this, [this] { model_.moveToLocal(selectedEntries()); });
    connect(open_, &QToolButton::clicked, this, [this] {
        const auto selected = selectedEntries();
        if (!selected.isEmpty())
            openInEditor(selected.first());
    });
    connect(rename_, &QToolButton::clicked, this, [this] {
        const auto selected = selectedEntries();
        if (!selected.isEmpty())
            askRename(selected.first());
    });
    connect(newFolder_, &QToolButton::clicked, this, &SftpRemotePane::askNewFolder);
    connect(newFile_, &QToolButton::clicked, this, &SftpRemotePane::askNewFile);
    connect(delete_, &QToolButton::clicked, this, &SftpRemotePane::deleteSelected);

    connect(&model_, &SftpBrowserModel::remotePathChanged, this, [this] {
        header_->setPath(model_.remotePath());
        // The signal alone does not clear the selection: if the path is the one already shown, as
        // after a reload of the same folder, the selected names stay.
        if (model_.remotePath() != shownPath_) {
            shownPath_ = model_.remotePath();
            selection_.clear();
            selectionChanged();
        }
    });
    connect(&model_, &SftpBrowserModel::entriesChanged, this, &SftpRemotePane::rebuildRows);
    connect(&model_, &SftpBrowserModel::editsChanged, this, &SftpRemotePane::rebuildRows);
    connect(&model_, &SftpBrowserModel::loadingChanged, this, &SftpRemotePane::updateOverlay);
    connect(&model_, &SftpBrowserModel::errorBannerChanged, this, &SftpRemotePane::updateStrips);
    connect(&model_, &SftpBrowserModel::editNoticeChanged, this, &SftpRemotePane::updateStrips);

    // Reads the path the model already has, since no signal will report it again; the connections
    // above only bring later changes.
    shownPath_ = model_.remotePath();
    header_->setPath(shownPath_);
    // The flag is true already; the call is for its other effects, the button's icon and tooltip
    // and the first filling of rows, toolbar and overlay.
    setShowHidden(true);
    updateStrips();
}

SftpRemotePane::~SftpRemotePane() = default;

// The icon shows the present state while the tooltip names what the next click does. Hiding leaves
// selection_ alone: a selected dot file drops out of selectedEntries() while hidden and counts
// again once shown.
void SftpRemotePane::setShowHidden(bool on) {
    showHidden_ = on;
    hiddenButton_->setIcon(icons::icon(on ? "eye" : "eye.slash", Color::textSecondary));
    hiddenButton_->setToolTip(on ? QCoreApplication::translate("SftpRemotePane", "Hide hidden files") : QCoreApplication::translate("SftpRemotePane", "Show hidden files"));
    rebuildRows();
}

// Walks visible_, not the key set, so the result is in display order and a selected name that is
// filtered out or gone from the listing is skipped.
QList<SftpEntry> SftpRemotePane::selectedEntries() const {
    QList<SftpEntry> out;
    for (const SftpEntry &e : visible_)
        if (selection_.contains(e.name))
            out.append(e);
    return out;
}

void SftpRemotePane::rebuildRows() {
    // Sized once: grown row by row, a big folder's lists were copied at
    // every doubling and kept up to twice the room they need.
    const QList<SftpEntry> &entries = model_.entries();
    visible_.clear();
    visible_.reserve(entries.size());
    QList<SftpPaneRow> rows;
    rows.reserve(entries.size());
    const auto &edits = model_.edits();
    for (const SftpEntry &e : entries) {
        // ".." begins with a dot too and needs its own exemption. With hidden files off, "..",
        // ".profile" and "a.txt" leave ".." and "a.txt".
        if (!isParentName(e.name) && !showHidden_ && e.name.startsWith(QLatin1Char('.')))
            continue;
        // Any further filter belongs above this line, so that visible_ and rows skip the same
        // entries and their indexes keep matching.
        visible_.append(e);
        std::optional<RemoteEditInfo> edit;
        // Edits are keyed by full remote path, not by name. Testing for an empty map first spares
        // resolving a path for every entry of a big folder.
        if (!edits.isEmpty())
            if (auto it = edits.constFind(model_.resolveRemotePath(e.name)); it != edits.constEnd())
                edit = *it;
        rows.append(SftpPaneRow::fromRemote(e, std::move(edit)));
    }
    rows_->setRows(std::move(rows));
    // Both updates read visible_, the toolbar through selectedEntries(), so they come after the
    // rebuild.
    updateToolbar();
    updateOverlay();
}

void SftpRemotePane::selectionChanged() {
    rows_->selectionChanged();
    updateToolbar();
}

void SftpRemotePane::updateToolbar() {
    const auto selected = selectedEntries();
    const auto n = selected.size();
    copy_->setEnabled(n > 0);
    move_->setEnabled(n > 0);
    // The count is tested first because first() needs a non-empty list; the same holds for the
    // rename button.
    open_->setEnabled(n == 1 && !selected.first().isDirectory());
    rename_->setEnabled(n == 1 && !isParentName(selected.first().name));
    // any_of gives false for an empty selection, so this also turns the button off when nothing is
    // selected.
    delete_->setEnabled(std::any_of(selected.begin(), selected.end(),
                                    [](const SftpEntry &e) { return !isParentName(e.name); }));
}

void SftpRemotePane::updateOverlay() {
    spinner_->setVisible(model_.loading());
    // During a load the label stays hidden, so a listing that has yet to arrive is not announced
    // as an empty folder.
    emptyLabel_->setVisible(!model_.loading() && visible_.isEmpty());
    placeOverlay();
}

// Positions are in the list's own coordinates, as both overlays are its children. In a list of 300
// by 200 the centre is (149, 99), so a label of 60 by 14 goes to (119, 92).
void SftpRemotePane::placeOverlay() {
    const QRect r = list_->rect();
    spinner_->move(r.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    emptyLabel_->move(r.center() - QPoint(emptyLabel_->width() / 2, emptyLabel_->height() / 2));
}

void SftpRemotePane::updateStrips() {
    const auto &banner = model_.errorBanner();
    // Visibility follows whether the optional holds a value, not whether its text is empty;
    // without a value the old text is cleared as well.
    errorStrip_->setVisible(banner.has_value());
    errorStrip_->setText(banner.value_or(QString()));
    const auto &notice = model_.editNotice();
    noticeText_->setText(notice.value_or(QString()));
    noticeStrip_->setVisible(notice.has_value());
}

void SftpRemotePane::applyColours() {
    // The style sheet and the palette below hold resolved colours, not references to the theme, so
    // they must be built again after every palette change.
    emptyLabel_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(Color::textTertiary.resolve(this).name()));
    QPalette palette = noticeStrip_->palette();
    QColor fill = Color::warning.resolve(this);
    fill.setAlphaF(0.18f);
    palette.setColor(QPalette::Window, fill);
    palette.setColor(QPalette::WindowText, Color::textPrimary.resolve(this));
    noticeStrip_->setPalette(palette);
}

void SftpRemotePane::changeEvent(QEvent *event) {
    // Setting the notice strip's palette in applyColours() sends this event to the strip and its
    // children, not up to the pane, so the handler does not trigger itself.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

bool SftpRemotePane::eventFilter(QObject *watched, QEvent *event) {
    // The filter runs before the list handles the event, but its rect() already has the new size.
    // The event is passed on, so the list still does its own resizing.
    if (watched == list_ && event->type() == QEvent::Resize)
        placeOverlay();
    return QWidget::eventFilter(watched, event);
}

void SftpRemotePane::clickEntry(const QString &name, Qt::KeyboardModifiers modifiers) {
    // Only the rows now visible count, so a Shift range cannot pick up a hidden file lying between
    // its ends. A click on ".." leaves the selection as it was.
    QStringList listed;
    for (const SftpEntry &e : visible_)
        if (!isParentName(e.name))
            listed.append(e.name);
    selection_.click(name, listed, modifiers);
    selectionChanged();
}

void SftpRemotePane::openEntry(const SftpEntry &entry) {
    // The name comes from the listing, and one that isSafeFileName() refuses is neither entered
    // nor edited. ".." is let through because it is the way up.
    if (!isParentName(entry.name) && !isSafeFileName(entry.name))
        return;
    // ".." is treated as a folder whatever its attributes say.
    if (entry.isDirectory() || isParentName(entry.name)) {
        model_.openRemoteFolder(model_.resolveRemotePath(entry.name));
        return;
    }
    openInEditor(entry);
}

void SftpRemotePane::openInEditor(const SftpEntry &entry) {
    // A file of exactly 52428800 bytes opens at once and one of 52428801 asks first. With no size
    // in the listing there is nothing to compare, and the file opens without asking.
    if (!entry.attrs.size || *entry.attrs.size <= kLargeFileBytes) {
        model_.editRemoteFile(entry);
        return;
    }
    // Both values go into one arg() call, which fills the places in a single pass; chained calls
    // would also replace a "%2" occurring in the file name.
    const QString message = QCoreApplication::translate("SftpRemotePane", "%1 is %2. Editing large files through Vendrel is not recommended — every save uploads the whole file.")
                                .arg(displayFileName(entry.name), displayFileSize(*entry.attrs.size));
    // The entry is captured by copy: the reference may point into visible_, which can be rebuilt
    // while the alert is open.
    showDialog(new SftpConfirmAlert(this, QCoreApplication::translate("SftpRemotePane", "Edit large file?"), message, QCoreApplication::translate("SftpRemotePane", "Open Anyway"), false,
                                    [this, entry] { model_.editRemoteFile(entry); }));
}

void SftpRemotePane::goUp() {
    // The root has no parent, so the request ends here.
    if (model_.remotePath() == QLatin1String("/"))
        return;
    model_.openRemoteFolder(model_.resolveRemotePath(QStringLiteral("..")));
}

// A gesture on a selected row takes the whole selection, one on any other row takes that row alone
// and leaves the selection unchanged. With a and b selected, a drag of c carries only c.
QList<SftpEntry> SftpRemotePane::groupOf(const SftpEntry &entry) const {
    if (selection_.contains(entry.name))
        return selectedEntries();
    return {entry};
}

// Opening and renaming act on the row itself, downloading and deleting on its group. The actions
// hold copies of the entries, since the listing may be rebuilt while the menu is open.
QMenu *SftpRemotePane::entryMenu(const SftpEntry &entry) {
    auto *menu = new QMenu(this);
    const bool file = !entry.isDirectory();
    if (file) {
        menu->addAction(QCoreApplication::translate("SftpRemotePane", "Open in Editor"), this, [this, entry] { openInEditor(entry); });
        const auto apps = openWithApplications(entry.name);
        // Without this test a file that no application handles would get an empty submenu.
        if (!apps.isEmpty()) {
            QMenu *with = menu->addMenu(QCoreApplication::translate("SftpRemotePane", "Open With…"));
            for (const OpenWithApplication &app : apps)
                with->addAction(app.name, this, [this, entry, id = app.id] { model_.editRemoteFile(entry, id); });
        }
        menu->addSeparator();
    }
    // The group is fixed when the menu is built; a later change of the selection does not alter
    // what its actions work on.
    const QList<SftpEntry> group = groupOf(entry);
    menu->addAction(QCoreApplication::translate("SftpRemotePane", "Download"), this, [this, group] { model_.downloadWithOverwriteCheck(group); });
    menu->addAction(QCoreApplication::translate("SftpRemotePane", "Rename…"), this, [this, entry] { askRename(entry); });
    menu->addSeparator();
    menu->addAction(QCoreApplication::translate("SftpRemotePane", "Delete"), this, [this, group] { askDelete(group); });
    return menu;
}

void SftpRemotePane::deleteSelected() {
    QList<SftpEntry> targets;
    for (const SftpEntry &e : selectedEntries())
        if (!isParentName(e.name))
            targets.append(e);
    // The Delete key can arrive with nothing selected, and no alert should then ask about zero
    // items.
    if (!targets.isEmpty())
        askDelete(targets);
}

// The callback keeps the very list that was counted, so what is deleted on confirmation is what
// the alert asked about, even if the selection has changed since.
void SftpRemotePane::askDelete(const QList<SftpEntry> &entries) {
    const QString n = QLocale().toString(entries.size());
    showDialog(new SftpConfirmAlert(this, QCoreApplication::translate("SftpRemotePane", "Delete"),
                                    QCoreApplication::translate("SftpRemotePane", "Delete %1 item(s) from the server? This cannot be undone.").arg(n),
                                    QCoreApplication::translate("SftpRemotePane", "Delete %1 item(s)").arg(n), true,
                                    [this, entries] { model_.deleteRemote(entries); }));
}

void SftpRemotePane::askNewFolder() {
    showDialog(new SftpNamePrompt(this, QCoreApplication::translate("SftpRemotePane", "New Folder"), QCoreApplication::translate("SftpRemotePane", "Folder name"), QString(), QCoreApplication::translate("SftpRemotePane", "Create"),
                                  [this](const QString &name) { model_.makeRemoteFolder(name); }));
}

void SftpRemotePane::askNewFile() {
    showDialog(new SftpNamePrompt(this, QCoreApplication::translate("SftpRemotePane", "New File"), QCoreApplication::translate("SftpRemotePane", "File name"), QString(), QCoreApplication::translate("SftpRemotePane", "Create"),
                                  [this](const QString &name) { model_.createRemoteFile(name); }));
}

// The prompt starts from the present name, and the callback holds its own copy of the entry, so
// the rename applies to the row it was opened for.
void SftpRemotePane::askRename(const SftpEntry &entry) {
    showDialog(new SftpNamePrompt(this, QCoreApplication::translate("SftpRemotePane", "Rename"), QCoreApplication::translate("SftpRemotePane", "Name"), entry.name, QCoreApplication::translate("SftpRemotePane", "Rename"),
                                  [this, entry](const QString &name) { model_.renameRemote(entry, name); }));
}

// dialog_ is a QPointer and turns null when the dialog is deleted; one that is closed but not yet
// deleted is told apart by its visibility.
QDialog *SftpRemotePane::openDialog() const {
    return dialog_ && dialog_->isVisible() ? dialog_.data() : nullptr;
}

void SftpRemotePane::showDialog(QDialog *dialog) {
    // A dialog still pending is rejected before its pointer is replaced, so two questions never
    // stand open together and the older one is not taken as confirmed.
    if (dialog_)
        dialog_->reject();
    dialog_ = dialog;
    // open() returns at once, which is why each caller passes its follow-up as a callback instead
    // of waiting for a result.
    dialog->open();
}

bool SftpRemotePane::dropData(const QMimeData *data) {
    // The browser's own entry format rules out the whole drop even if file URLs come with it, so
    // remote entries dragged within the pane are not uploaded.
    if (!data || data->hasFormat(QString::fromLatin1(kSftpEntryMimeType)))
        return false;
    bool taken = false;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        taken = true;
        // One call per file, each with its own overwrite check. Two local files and a web link
        // make two calls, the link is passed over, and the result is true.
        model_.uploadWithOverwriteCheck({url.toLocalFile()});
    }
    return taken;
}

QMimeData *SftpRemotePane::dragData(const SftpEntry &entry) {
    return makeRemoteDragData(model_, groupOf(entry), entry);
}

void SftpRemotePane::startDrag(int row) {
    if (row < 0 || row >= visible_.size() || isParentName(visible_[row].name))
        return;
    auto *drag = new QDrag(this);
    // The drag object takes ownership of the data, which is why dragData() can hand it over
    // without keeping a pointer.
    drag->setMimeData(dragData(visible_[row]));
    drag->setPixmap(icons::pixmap(visible_[row].isDirectory() ? "folder.fill" : "doc",
                                  Color::accent.resolve(this), 16, devicePixelRatioF()));
    // exec() returns only when the drag is over, and the listing may be rebuilt meanwhile, so row
    // must not be used after it. Offering only a copy tells the target that the source stays.
    drag->exec(Qt::CopyAction);
}

// Without acceptance here Qt sends the pane no drop. Any URL passes at this stage; dropData()
// picks out the local files later.
void SftpRemotePane::dragEnterEvent(QDragEnterEvent *event) {
    const QMimeData *data = event->mimeData();
    if (!data->hasFormat(QString::fromLatin1(kSftpEntryMimeType)) && data->hasUrls())
        event->acceptProposedAction();
}

void SftpRemotePane::dragMoveEvent(QDragMoveEvent *event) {
    const QMimeData *data = event->mimeData();
    // The same test as on entering, so the answer does not change as the pointer crosses the pane.
    if (!data->hasFormat(QString::fromLatin1(kSftpEntryMimeType)) && data->hasUrls())
        event->acceptProposedAction();
}

void SftpRemotePane::dropEvent(QDropEvent *event) {
    if (dropData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace vendrel
