/*
 * Places one or two panes by hand, without a layout, and fills each with a page from the shared
 * maker. The column only relays divider drags: the split moves when its owner calls setSplit()
 * with a new fraction, which is not limited here.
 */
#include "app/library/library_panes.h"

#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/library/detail_scaffold.h"

namespace vendrel {

LibraryPane::LibraryPane(int index, PageMaker maker, QWidget *parent)
    : QWidget(parent), index_(index), maker_(std::move(maker)) {
    setObjectName(QStringLiteral("libraryPane%1").arg(index));
}

void LibraryPane::show(const std::optional<SidebarItem> &item, bool force) {
    // An empty item is a valid thing to show, so shown_ is what lets the first call through when
    // both items are empty.
    if (shown_ && item == item_ && !force)
        return;
    shown_ = true;
    item_ = item;
    // The old page is gone before the maker runs, so the two never exist side by side.
    if (page_)
        delete page_.data();
    page_ = maker_ ? maker_(index_, item_, this) : nullptr;
    if (page_) {
        page_->setParent(this);
        page_->setGeometry(rect());
        page_->show();
    }
}

void LibraryPane::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (page_)
        page_->setGeometry(rect());
}

DetailColumn::DetailColumn(LibraryPane::PageMaker maker, QWidget *parent) : QWidget(parent) {
    for (int i = 0; i < 2; ++i)
        panes_[i] = new LibraryPane(i, maker, this);
    divider_ = new SplitDivider(this);
    connect(divider_, &SplitDivider::dragged, this, &DetailColumn::dividerDragged);
    panes_[1]->hide();
    divider_->hide();
}

void DetailColumn::setSplit(bool visible, double fraction) {
    split_ = visible;
    fraction_ = fraction;
    panes_[1]->setVisible(visible);
    divider_->setVisible(visible);
    layoutPanes();
}

void DetailColumn::layoutPanes() {
    const int w = width(), h = height();
    if (!split_) {
        panes_[0]->setGeometry(0, 0, w, h);
        return;
    }
    const double d = std::max(w - SplitDivider::kLineWidth, 0);
    // At width 801 and fraction 0.5, 800 px are shared: pane 0 takes 400, the line sits at x = 400
    // and pane 1 starts at 401. The divider spans 396 to 404 and is raised to get the mouse before
    // the panes.
    const int first = int(std::lround(fraction_ * d));
    panes_[0]->setGeometry(0, 0, first, h);
    panes_[1]->setGeometry(first + SplitDivider::kLineWidth, 0, std::max(w - first - SplitDivider::kLineWidth, 0), h);
    divider_->setGeometry(first - SplitDivider::kHitGrow, 0, SplitDivider::kHitWidth, h);
    divider_->raise();
}

void DetailColumn::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutPanes();
}

void DetailColumn::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Color::contentBackground.resolve(this));
}

} // namespace vendrel
