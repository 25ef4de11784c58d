/*
 * Turns mouse and key events on the list into signals that carry row numbers, leaving selection,
 * opening, menus and drags to whoever is connected. A press records the row and either reports the
 * click at once or holds it until the release, and a move past the drag distance cancels a held
 * click. The cursor row, set by left clicks and the arrows, is the starting point for the keys.
 * Whether a row is selected is read from the model through SelectedRole, so the Qt selection model
 * stays unused.
 */
#include "app/sftp/panes/pane_list_view.h"

#include <utility>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/sftp/panes/pane_rows.h"

namespace vendrel {

SftpPaneListView::SftpPaneListView(SftpRowListModel *rows, QWidget *parent)
    : QListView(parent), rows_(rows) {
    // The view does not take ownership of the model, which has to outlive its use here. The
    // delegate is not owned through setItemDelegate() either, so it gets the view as its parent.
    setModel(rows);
    setItemDelegate(new SftpRowDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setDragEnabled(false);
    setSpacing(0);
    setViewportMargins(6, 4, 6, 4);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void SftpPaneListView::mousePressEvent(QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    // A press with another button or on empty space stores -1, which makes the following move and
    // release do nothing of their own.
    pressRow_ = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    pressPos_ = event->position().toPoint();
    clickOnRelease_ = false;
    if (pressRow_ >= 0) {
        cursorRow_ = pressRow_;
        // A plain press on a selected row may start a drag of the whole
        // selection: its click waits for a release without a drag.
        if (event->modifiers() == Qt::NoModifier && index.data(SftpRowListModel::SelectedRole).toBool())
            clickOnRelease_ = true;
        else
            emit rowClicked(pressRow_, event->modifiers());
    }
    event->accept();
}

void SftpPaneListView::mouseMoveEvent(QMouseEvent *event) {
    if (pressRow_ >= 0 && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        // The press is cleared before the signal, so further moves cannot start a second drag and
        // the release does not count as a click, even if the slot blocks until the drop.
        const int row = pressRow_;
        pressRow_ = -1;
        clickOnRelease_ = false;
        emit rowDragStarted(row);
        return;
    }
    QListView::mouseMoveEvent(event);
}

void SftpPaneListView::mouseReleaseEvent(QMouseEvent *event) {
    // The row is checked again because the model may have been given fewer rows between press and
    // release.
    if (std::exchange(clickOnRelease_, false) && pressRow_ >= 0 && pressRow_ < rows_->rowCount())
        emit rowClicked(pressRow_, Qt::NoModifier);
    pressRow_ = -1;
    event->accept();
}

void SftpPaneListView::mouseDoubleClickEvent(QMouseEvent *event) {
    // Qt sends this in place of the second press, so the release that follows finds pressRow_ at
    // -1 and adds no extra click.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        cursorRow_ = index.row();
        emit rowActivated(index.row());
    }
    event->accept();
}

void SftpPaneListView::contextMenuEvent(QContextMenuEvent *event) {
    int row = -1;
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The Menu key press has opened it already.
        if (std::exchange(menuKeyHandled_, false)) {
            event->accept();
            return;
        }
        // A keyboard request has no useful mouse position, so the menu opens at the lower left
        // corner of the cursor row.
        row = cursorRow_;
        if (row >= 0 && row < rows_->rowCount())
            global = viewport()->mapToGlobal(visualRect(rows_->index(row)).bottomLeft());
    } else {
        const QModelIndex index = indexAt(event->pos());
        row = index.isValid() ? index.row() : -1;
    }
    if (row >= 0 && row < rows_->rowCount())
        emit rowMenuRequested(row, global);
    event->accept();
}

void SftpPaneListView::keyPressEvent(QKeyEvent *event) {
    const int count = rows_->rowCount();
    // Cleared on each key press, so a flag whose context menu event did not arrive cannot swallow
    // a later one.
    menuKeyHandled_ = false;
    switch (event->key()) {
    case Qt::Key_Menu:
        if (cursorRow_ >= 0 && cursorRow_ < count) {
            menuKeyHandled_ = true;
            emit rowMenuRequested(cursorRow_,
                                  viewport()->mapToGlobal(visualRect(rows_->index(cursorRow_)).bottomLeft()));
        }
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (count == 0)
            break;
        // With 5 rows and no valid cursor, Down starts at 0 and Up at 4. From row 4, Down gives 5,
        // which the clamp brings back to 4, and that row is reported again.
        int row = cursorRow_ < 0 || cursorRow_ >= count
                      ? (event->key() == Qt::Key_Down ? 0 : count - 1)
                      : cursorRow_ + (event->key() == Qt::Key_Down ? 1 : -1);
        row = std::clamp(row, 0, count - 1);
        cursorRow_ = row;
        scrollTo(rows_->index(row));
        // Modifiers other than Shift are dropped, so Ctrl with an arrow acts like the plain arrow.
        emit rowClicked(row, event->modifiers() & Qt::ShiftModifier);
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (cursorRow_ >= 0 && cursorRow_ < count)
            emit rowActivated(cursorRow_);
        // Accepted even without a valid cursor row, so the key does not travel on to a parent
        // widget.
        event->accept();
        return;
    case Qt::Key_Delete:
        emit deleteRequested();
        event->accept();
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

} // namespace vendrel
