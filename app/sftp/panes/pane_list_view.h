// The list of a file pane: rows painted by the delegate, clicks, double
// clicks, the context menu and drags reported by row, and the keys (arrows
// move and Shift extends, Return opens, the Menu key opens the menu,
// Delete asks to delete). The view keeps no selection of its own.
#pragma once

#include <QListView>

namespace vendrel {

class SftpRowListModel;

class SftpPaneListView final : public QListView {
    Q_OBJECT

public:
    explicit SftpPaneListView(SftpRowListModel *rows, QWidget *parent = nullptr);

    // The row the keys move from (the last one clicked), -1 for none.
    int cursorRow() const { return cursorRow_; }

signals:
    void rowClicked(int row, Qt::KeyboardModifiers modifiers);
    void rowActivated(int row);
    void rowMenuRequested(int row, const QPoint &globalPos);
    void rowDragStarted(int row);
    void deleteRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    SftpRowListModel *rows_;
    int cursorRow_ = -1;
    int pressRow_ = -1;
    bool menuKeyHandled_ = false;
    bool clickOnRelease_ = false;
    QPoint pressPos_;
};

} // namespace vendrel
