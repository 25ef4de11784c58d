// The picker's list: one row per snippet (name, first line of the command,
// the run symbol on the right). A click on the row inserts, a click on the
// symbol runs, Return inserts the current row; while sending is not
// possible the row's buttons do nothing and show as disabled. Dragging
// reorders the rows: the drop is reported as a move of the shown rows and
// the store does the reordering.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include "core/sessions/snippet.h"

namespace vendrel {

class SnippetListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    void setSnippets(QList<Snippet> snippets);
    const QList<Snippet> &snippets() const { return snippets_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    QList<Snippet> snippets_;
};

class SnippetPickerList : public QListView {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 40;
    static constexpr int kRunWidth = 30;

    explicit SnippetPickerList(QWidget *parent = nullptr);
    SnippetListModel *snippetModel() const { return model_; }

    void setButtonsEnabled(bool enabled);
    bool buttonsEnabled() const { return buttonsEnabled_; }
    // The run symbol's rectangle in a row.
    QRect runRect(const QRect &row) const;

    // What a drop does: the shown rows at `sources` go before the row at
    // `destination` (the count: at the end).
    void dropRows(const QSet<int> &sources, int destination) { emit moveRequested(sources, destination); }

signals:
    void sendRequested(int row, bool execute);
    void moveRequested(const QSet<int> &sources, int destination);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    SnippetListModel *model_;
    QPersistentModelIndex pressed_;
    bool buttonsEnabled_ = true;
};

} // namespace vendrel
