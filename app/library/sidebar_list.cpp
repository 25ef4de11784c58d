/*
 * Serves the sidebar's rows to a list view and turns mouse, key, menu and drag input into calls on
 * the window and its connections. The model's rows are replaced as a whole, so the view finds its
 * place again by row key, and code that may cause a replacement works from copied names and ids. A
 * left press records the row and the point; a later move past the drag distance starts a drag from
 * them, and the release forgets the row. Drops resolve to a folder name, while the window
 * remembers which folder is highlighted.
 */
#include "app/library/sidebar_list.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include "app/library/library_window.h"
#include "app/library/model/session_library.h"
#include "app/library/monitor_line.h"
#include "app/library/sidebar_delegate.h"
#include "app/monitor/model/monitor_status.h"
#include "app/terminal/connections.h"

Q_DECLARE_METATYPE(const vendrel::SidebarRow *)

namespace vendrel {

namespace {

using Kind = SidebarRow::Kind;


// Kinds the arrow keys may stop on; captions and the folders header are stepped over.
bool selectable(const SidebarRow &row) {
    return row.kind == Kind::defaults || row.kind == Kind::connection || row.kind == Kind::session ||
           row.kind == Kind::folder;
}

} // namespace

// --- SidebarModel --------------------------------------------------------------

void SidebarModel::setRows(QList<SidebarRow> rows) {
    // Pointers handed out by row() and under kRowRole point into rows_, so none of them may be
    // kept across this reset.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int SidebarModel::indexOfKey(const QString &key) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].key() == key)
            return i;
    return -1;
}

// Rows have no children, so a valid parent reports none, as Qt expects of a flat list.
int SidebarModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant SidebarModel::data(const QModelIndex &index, int role) const {
    const SidebarRow *r = row(index.row());
    if (!r)
        return {};
    switch (role) {
    case kRowRole:
        return QVariant::fromValue(r);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (r->kind) {
        case Kind::defaults:
            return QCoreApplication::translate("LibraryWindow", "Default Settings");
        case Kind::caption:
            return r->caption;
        case Kind::foldersHeader:
            return QCoreApplication::translate("SidebarRows", "FOLDERS");
        case Kind::folder:
            return r->folder;
        case Kind::session:
            return r->name;
        case Kind::connection:
            return r->title;
        }
        break;
    case Qt::AccessibleDescriptionRole:
        // The monitor line is painted: screen readers get its figures (or
        // its status) as the row's description.
        if (r->kind == Kind::session && r->monitor) {
            const MonitorLineContent line = monitorLine(*r->monitor, r->monitorConfig, false);
            if (!line.showsFigures)
                return line.text;
            // Label and value pairs run together in one line: A with 1 and B with 2 read as "A 1 B
            // 2".
            QStringList parts;
            for (const MonitorFigure &f : line.figures)
                parts << f.label + QLatin1Char(' ') + f.value;
            return parts.join(QLatin1Char(' '));
        }
        break;
    default:
        break;
    }
    return {};
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const {
    const SidebarRow *r = row(index.row());
    if (!r)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (selectable(*r))
        f |= Qt::ItemIsSelectable;
    return f;
}

// --- SidebarList ---------------------------------------------------------------

SidebarList::SidebarList(LibraryWindow &window, QWidget *parent) : QListView(parent), window_(window) {
    setObjectName(QStringLiteral("sidebarList"));
    model_ = new SidebarModel(this);
    delegate_ = new SidebarDelegate(this);
    delegate_->setAppearanceSource(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    // With no selection in the view, the current index is purely the keyboard's place in the list.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setMouseTracking(true);
    setAcceptDrops(true);
    setDragEnabled(false); // drags start in mouseMoveEvent
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
}

void SidebarList::setRows(QList<SidebarRow> rows) {
    // The key is copied before the reset, which clears the current index and replaces the row that
    // `was` points to. With no current index the row is -1 and `was` is null.
    const SidebarRow *was = model_->row(currentIndex().row());
    const QString key = was ? was->key() : QString();
    const int scroll = verticalScrollBar()->value();
    model_->setRows(std::move(rows));
    if (!key.isEmpty()) {
        const int row = model_->indexOfKey(key);
        if (row >= 0)
            setCurrentIndex(model_->index(row));
    }
    // Comes last because making a row current can scroll the view to it. The scroll bar clamps the
    // old value if the new list is shorter.
    verticalScrollBar()->setValue(scroll);
}

int SidebarList::rowAt(const QPoint &pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

// Shared by clicks and the Return key. Folders have no item to show and are toggled instead;
// captions and the header have neither, so nothing happens for them.
void SidebarList::activateRow(int rowIndex) {
    const SidebarRow *row = model_->row(rowIndex);
    if (!row)
        return;
    if (row->kind == Kind::folder) {
        window_.toggleFolder(row->folder);
        return;
    }
    if (const auto item = row->item())
        window_.connections().show(*item);
}

void SidebarList::mousePressEvent(QMouseEvent *event) {
    // Cleared before any early return, so that a press on empty space or with another button
    // leaves no old row for mouseMoveEvent to drag.
    pressRow_ = -1;
    pressOnControl_ = false;
    if (event->button() != Qt::LeftButton)
        return QListView::mousePressEvent(event);
    const int r = rowAt(event->position().toPoint());
    const SidebarRow *row = model_->row(r);
    setFocus(Qt::MouseFocusReason);
    if (!row)
        return;
    // Made current before the row acts, so that a setRows caused by the action can carry the place
    // over by key.
    setCurrentIndex(model_->index(r));
    pressRow_ = r;
    pressPos_ = event->position().toPoint();
    const QRect rect = visualRect(model_->index(r));
    // Tested before activateRow, since the tile lies inside the default-settings row and would
    // otherwise show that row's item. The flag keeps the rest of this press from becoming a drag.
    if (row->kind == Kind::defaults && SidebarDelegate::snippetsTileRect(rect).contains(pressPos_)) {
        pressOnControl_ = true;
        window_.connections().show(SidebarItem::snippets());
        return;
    }
    if (row->kind == Kind::foldersHeader) {
        if (SidebarDelegate::newFolderButtonRect(rect).contains(pressPos_)) {
            pressOnControl_ = true;
            window_.newFolder();
        }
        return;
    }
    activateRow(r);
}

void SidebarList::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || pressOnControl_)
        return QListView::mouseMoveEvent(event);
    const SidebarRow *row = model_->row(pressRow_);
    // The distance is the sum of both axes: with a drag distance of 10, a move of 6 right and 4
    // down starts the drag.
    if (!row || row->kind != Kind::session ||
        (event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData(*row));
    const QRect rect = visualRect(model_->index(pressRow_));
    drag->setPixmap(viewport()->grab(rect));
    // Keeps the picture under the cursor where it was grabbed: a press at (30, 105) in a row
    // starting at (0, 100) gives (30, 5).
    drag->setHotSpot(pressPos_ - rect.topLeft());
    // Forgotten before exec, which runs its own event loop until the drop; rows may be replaced
    // meanwhile, and pressRow_ would then name another row.
    pressRow_ = -1;
    drag->exec(Qt::MoveAction);
}

void SidebarList::mouseReleaseEvent(QMouseEvent *event) {
    pressRow_ = -1;
    QListView::mouseReleaseEvent(event);
}

// Qt delivers the second press of a pair here and not to mousePressEvent, so the first press has
// already shown the session or toggled the folder.
void SidebarList::mouseDoubleClickEvent(QMouseEvent *event) {
    const SidebarRow *row = model_->row(rowAt(event->position().toPoint()));
    if (event->button() != Qt::LeftButton || !row)
        return;
    if (row->kind == Kind::session)
        window_.openSession(row->id);
    else if (row->kind == Kind::folder)
        window_.toggleFolder(row->folder); // the second click of a pair folds it back
}

// Steps until a selectable row is found and does not wrap: past either end the current row stays.
// Without a current row the walk starts just outside the list, so with 5 rows step -1 starts from
// 5 and tries row 4 first, and step 1 starts from -1 and tries row 0.
void SidebarList::moveCurrent(int step) {
    int r = currentIndex().isValid() ? currentIndex().row() : (step > 0 ? -1 : int(model_->rows().size()));
    for (r += step; r >= 0 && r < model_->rows().size(); r += step) {
        if (selectable(*model_->row(r))) {
            setCurrentIndex(model_->index(r));
            scrollTo(model_->index(r));
            // A folder row has no item, so moving onto it leaves the shown item alone.
            if (const auto item = model_->row(r)->item())
                window_.connections().show(*item);
            return;
        }
    }
}

void SidebarList::keyPressEvent(QKeyEvent *event) {
    const SidebarRow *row = model_->row(currentIndex().row());
    switch (event->key()) {
    case Qt::Key_Up:
        moveCurrent(-1);
        return;
    case Qt::Key_Down:
        moveCurrent(1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (!row)
            return;
        // On a folder's session, Left folds its folder and moves onto it.
        QString folder = row->kind == Kind::folder ? row->folder
                                                   : (row->kind == Kind::session && row->indented ? row->folder : QString());
        // Other rows, sessions outside any folder included, give an empty name and ignore both
        // keys. The name is a copy because toggling may replace the rows.
        if (folder.isEmpty())
            return;
        const bool collapse = event->key() == Qt::Key_Left;
        // Acts only when the state would change: Left on an open folder compares true with false
        // and toggles, Left on a folded one compares true with true and does nothing.
        if (collapse != window_.collapsedFolders().contains(folder)) {
            // A folded folder shows its sessions only while a search holds it open; Right on such
            // a session changes nothing.
            if (!collapse && row->kind != Kind::folder)
                return;
            // Has to match what SidebarRow::key() returns for a folder. The row is looked up after
            // the toggle, as its number may have changed.
            const QString key = QStringLiteral("folder:") + folder;
            window_.toggleFolder(folder);
            const int at = model_->indexOfKey(key);
            if (at >= 0)
                setCurrentIndex(model_->index(at));
        }
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return opens a session, like a double click, where a single click or an arrow key only
        // shows it.
        if (row && row->kind == Kind::session)
            window_.openSession(row->id);
        else if (row)
            activateRow(currentIndex().row());
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        window_.deleteSelected();
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

// dropEvent passes this same text to moveSession, so the two have to agree on its form.
QMimeData *SidebarList::dragData(const SidebarRow &row) {
    if (row.kind != Kind::session)
        return nullptr;
    auto *mime = new QMimeData;
    mime->setText(row.id.toString(QUuid::WithoutBraces).toUpper());
    return mime;
}

// The actions capture ids and not the row, which may be replaced while the menu is open.
QMenu *SidebarList::contextMenuFor(int r, QWidget *parent) {
    const SidebarRow *row = model_->row(r);
    if (!row || (row->kind != Kind::session && row->kind != Kind::connection))
        return nullptr;
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sidebarContextMenu"));
    Connections &connections = window_.connections();
    if (row->kind == Kind::connection) {
        const QUuid id = row->id;
        menu->addAction(QCoreApplication::translate("SidebarRows", "Open in New Pane"), menu,
                        [&connections, id] { connections.showInSplit(SidebarItem::connection(id)); });
        menu->addAction(QCoreApplication::translate("SidebarRows", "Disconnect"), menu, [&connections, id] {
            // Looked up when the action is chosen, because the connection may have gone since the
            // menu was opened.
            if (TerminalController *c = connections.resolve(SidebarItem::connection(id)))
                connections.close(c);
        });
        return menu;
    }
    const QUuid id = row->id;
    LibraryWindow *window = &window_;
    menu->addAction(QCoreApplication::translate("SidebarRows", "Open"), menu, [window, id] { window->openSession(id); });
    menu->addAction(QCoreApplication::translate("SidebarRows", "Open in New Pane"), menu,
                    [&connections, id] { connections.showInSplit(SidebarItem::session(id)); });
    if (row->live)
        menu->addAction(QCoreApplication::translate("SidebarRows", "Disconnect"), menu, [window, id] { window->disconnectSession(id); });
    menu->addAction(QCoreApplication::translate("SidebarRows", "Duplicate"), menu, [window, id] { window->duplicateSession(id); });
    menu->addSeparator();
    // Read from the library and not from the row. A session without app settings counts as not
    // monitored and is offered "Enable monitor".
    const auto session = window_.library().session(id);
    if (session && MonitorStatusSource::canMonitor(*session)) {
        const bool on = session->appSettings && session->appSettings->monitor.enabled;
        menu->addAction(on ? QCoreApplication::translate("SidebarRows", "Disable monitor") : QCoreApplication::translate("SidebarRows", "Enable monitor"), menu,
                        [window, id] { window->toggleMonitor(id); });
        menu->addSeparator();
    }
    QAction *del = menu->addAction(QCoreApplication::translate("SidebarRows", "Delete"), menu, [window, id] { window->deleteSession(id); });
    del->setObjectName(QStringLiteral("deleteAction"));
    return menu;
}

void SidebarList::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = contextMenuFor(rowAt(event->pos()), this);
    if (!menu)
        return;
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// A session row stands for the folder it is in. For a session outside any folder that is an empty
// name, a valid target distinct from nullopt, which means no drop here.
std::optional<QString> SidebarList::dropFolder(int r) const {
    const SidebarRow *row = model_->row(r);
    if (row && (row->kind == Kind::folder || row->kind == Kind::session))
        return row->folder;
    return std::nullopt;
}

// Judges only the kind of data; whether the place under the cursor takes a drop is decided in
// dragMoveEvent.
void SidebarList::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarList::dragMoveEvent(QDragMoveEvent *event) {
    const int r = rowAt(event->position().toPoint());
    const SidebarRow *row = model_->row(r);
    // Only a folder row is highlighted. Session rows accept the drop too but clear the highlight.
    if (row && row->kind == Kind::folder)
        window_.dropTargeted(row->folder, true);
    else if (const auto target = window_.dropTargetFolder())
        window_.dropTargeted(*target, false);
    if (event->mimeData()->hasText() && dropFolder(r))
        event->acceptProposedAction();
    else
        event->ignore();
}

// No further move event follows, so the highlight has to be cleared here.
void SidebarList::dragLeaveEvent(QDragLeaveEvent *event) {
    if (const auto target = window_.dropTargetFolder())
        window_.dropTargeted(*target, false);
    QListView::dragLeaveEvent(event);
}

void SidebarList::dropEvent(QDropEvent *event) {
    // Taken as a copy before the highlight is cleared, since that call may rebuild the rows.
    const auto folder = dropFolder(rowAt(event->position().toPoint()));
    if (const auto target = window_.dropTargetFolder())
        window_.dropTargeted(*target, false);
    // The move itself decides: if moveSession returns false, the drag's source sees an ignored
    // drop.
    if (folder && event->mimeData()->hasText() && window_.moveSession(event->mimeData()->text(), *folder))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace vendrel
