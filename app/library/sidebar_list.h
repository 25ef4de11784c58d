// The sidebar's one list: a model over the rows SidebarRows builds, the
// delegate that paints them (sidebar_delegate.h) and the view that turns
// clicks, double clicks, keys, context menus, drags and drops into the
// window's commands. Selection is not the view's own: a row is drawn
// selected when the active pane shows its item.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPoint>

class QMimeData;

#include "app/library/sidebar_rows.h"

namespace vendrel {

class LibraryWindow;
class SidebarDelegate;

class SidebarModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int kRowRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<SidebarRow> rows);
    const QList<SidebarRow> &rows() const { return rows_; }
    const SidebarRow *row(int index) const {
        return index >= 0 && index < rows_.size() ? &rows_[index] : nullptr;
    }
    int indexOfKey(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<SidebarRow> rows_;
};

class SidebarList : public QListView {
    Q_OBJECT

public:
    SidebarList(LibraryWindow &window, QWidget *parent = nullptr);

    SidebarModel *rowsModel() const { return model_; }
    SidebarDelegate *delegate() const { return delegate_; }
    // Keeps the keyboard's current row on the same item.
    void setRows(QList<SidebarRow> rows);
    // The row under a point of the viewport, or -1.
    int rowAt(const QPoint &viewportPos) const;
    // What dragging a row carries: a session row's identifier in its
    // upper-case text form as text/plain; null for other rows.
    static QMimeData *dragData(const SidebarRow &row);
    // The context menu of row `row` (null for rows without one); the
    // caller owns it.
    QMenu *contextMenuFor(int row, QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void activateRow(int row);
    void moveCurrent(int step);
    // The folder a drop onto `row` moves the session into, or none.
    std::optional<QString> dropFolder(int row) const;

    LibraryWindow &window_;
    SidebarModel *model_ = nullptr;
    SidebarDelegate *delegate_ = nullptr;
    QPoint pressPos_;
    int pressRow_ = -1;
    bool pressOnControl_ = false;
};

} // namespace vendrel
