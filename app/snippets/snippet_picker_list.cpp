#include "app/snippets/snippet_picker_list.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/snippets/model/snippet_files.h"
#include "app/snippets/snippet_look.h"

namespace vendrel {

namespace {


class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(SnippetPickerList *list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return {option.rect.width(), SnippetPickerList::kRowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const auto *model = static_cast<const SnippetListModel *>(index.model());
        const Snippet &s = model->snippets().at(index.row());
        const QWidget *w = list_->viewport();
        const bool enabled = list_->buttonsEnabled();
        p->save();
        if (option.state & QStyle::State_Selected)
            p->fillRect(option.rect, Color::accentTint.resolve(w));
        else if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, Color::accentTint.resolve(w).lighter(105));
        const QRect run = list_->runRect(option.rect);
        const QRect text = option.rect.adjusted(10, 4, -(SnippetPickerList::kRunWidth + 12), -4);
        const double fade = enabled ? 1.0 : 0.45;
        QColor primary = Color::textPrimary.resolve(w);
        QColor secondary = Color::textSecondary.resolve(w);
        primary.setAlphaF(primary.alphaF() * fade);
        secondary.setAlphaF(secondary.alphaF() * fade);
        const QFont nameFont = snippetlook::font(12.5);
        const QFont lineFont = snippetlook::monoFont(10);
        const int nameHeight = QFontMetrics(nameFont).height();
        p->setFont(nameFont);
        p->setPen(primary);
        // Drawn as plain text: control characters are whatever the font has.
        p->drawText(QRect(text.left(), text.top(), text.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont).elidedText(s.name, Qt::ElideRight, text.width()));
        p->setFont(lineFont);
        p->setPen(secondary);
        p->drawText(QRect(text.left(), text.top() + nameHeight + 2, text.width(), QFontMetrics(lineFont).height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(lineFont).elidedText(firstLineOf(s.text), Qt::ElideRight, text.width()));
        QColor runColour = Color::accent.resolve(w);
        runColour.setAlphaF(fade);
        p->drawPixmap(run.center() - QPoint(9, 9), icons::pixmap("play.circle", runColour, 18, w->devicePixelRatioF()));
        p->setPen(Color::hairline.resolve(w));
        p->drawLine(option.rect.bottomLeft() + QPoint(10, 0), option.rect.bottomRight());
        p->restore();
    }

private:
    SnippetPickerList *list_;
};

} // namespace

void SnippetListModel::setSnippets(QList<Snippet> snippets) {
    beginResetModel();
    snippets_ = std::move(snippets);
    endResetModel();
}

int SnippetListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(snippets_.size());
}

QVariant SnippetListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= snippets_.size())
        return {};
    const Snippet &s = snippets_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return s.name;
    case Qt::AccessibleDescriptionRole:
        return firstLineOf(s.text);
    default:
        return {};
    }
}

Qt::ItemFlags SnippetListModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

SnippetPickerList::SnippetPickerList(QWidget *parent) : QListView(parent), model_(new SnippetListModel(this)) {
    setModel(model_);
    setItemDelegate(new RowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void SnippetPickerList::setButtonsEnabled(bool enabled) {
    buttonsEnabled_ = enabled;
    viewport()->update();
}

QRect SnippetPickerList::runRect(const QRect &row) const {
    return QRect(row.right() - kRunWidth - 4, row.top(), kRunWidth, row.height());
}

void SnippetPickerList::mousePressEvent(QMouseEvent *event) {
    pressed_ = indexAt(event->position().toPoint());
    QListView::mousePressEvent(event);
}

void SnippetPickerList::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !index.isValid() || index != pressed_ || !buttonsEnabled_)
        return;
    emit sendRequested(index.row(), runRect(visualRect(index)).contains(at));
}

void SnippetPickerList::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (currentIndex().isValid() && buttonsEnabled_)
            emit sendRequested(currentIndex().row(), false);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QListView::keyPressEvent(event);
}

void SnippetPickerList::dropEvent(QDropEvent *event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QSet<int> sources;
    for (const QModelIndex &i : selectionModel()->selectedIndexes())
        sources.insert(i.row());
    const QPoint at = event->position().toPoint();
    const QModelIndex over = indexAt(at);
    int destination = model_->rowCount();
    if (over.isValid())
        destination = at.y() < visualRect(over).center().y() ? over.row() : over.row() + 1;
    // The store reorders; the view must not remove the dragged rows itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (!sources.isEmpty())
        dropRows(sources, destination);
}

bool SnippetPickerList::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && runRect(visualRect(index)).contains(help->pos()))
            QToolTip::showText(help->globalPos(), QCoreApplication::translate("SnippetPickerView", "Run (sends Enter)"), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace vendrel
