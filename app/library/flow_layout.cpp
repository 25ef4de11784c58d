/*
 * Wraps items onto lines with one static function that works on sizes alone. The height query, the
 * size hint and the final placement all go through it, so the height promised for a width matches
 * the lines laid out at that width.
 */
#include "app/library/flow_layout.h"

#include <algorithm>

#include <QWidget>

namespace vendrel {

FlowLayout::FlowLayout(int spacing, QWidget *parent) : ItemListLayout(parent), gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::Arrangement FlowLayout::arrange(const QList<QSize> &sizes, int maxWidth, int spacing) {
    Arrangement out;
    // In 64 bits: a one-line arrangement compares against INT_MAX.
    qint64 x = 0;
    int y = 0, lineHeight = 0;
    qint64 widest = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const QSize s = sizes[i];
        // Widths 40, 50 and 30 with spacing 10 in 100: the second ends exactly at 100 and stays,
        // the third would end at 140 and wraps. The result is 100 wide, as the gap after a line's
        // last item is not counted. The test for x > 0 keeps an overwide first item from leaving
        // an empty line above it.
        if (x > 0 && x + s.width() > maxWidth) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        out.placements.append({i, QPoint(int(x), y), s});
        lineHeight = std::max(lineHeight, s.height());
        x += s.width() + spacing;
        widest = std::max(widest, x - spacing);
    }
    out.size = QSize(int(widest), y + lineHeight);
    return out;
}

FlowLayout::Arrangement FlowLayout::arrangeItems(int maxWidth) const {
    QList<QSize> sizes;
    // Maps positions in the filtered list to item indexes: with item 1 of three hidden it holds 0
    // and 2.
    QList<int> shown;
    for (int i = 0; i < items_.size(); ++i)
        if (!items_[i]->isEmpty()) {
            sizes << items_[i]->sizeHint();
            shown << i;
        }
    Arrangement a = arrange(sizes, maxWidth, gap_);
    // Back to the indexes of all items (hidden ones take no place).
    for (Placement &p : a.placements)
        p.index = shown[p.index];
    return a;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }
bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return arrangeItems(width - m.left() - m.right()).size.height() + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    return arrangeItems(INT_MAX).size.grownBy(m);
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item, one item a line.
    QSize s;
    for (QLayoutItem *item : items_)
        if (!item->isEmpty())
            s = s.expandedTo(item->sizeHint());
    // The height covers just the tallest item; what wrapping adds comes from heightForWidth().
    return s.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    const QRect r = rect.marginsRemoved(contentsMargins());
    for (const Placement &p : arrangeItems(r.width()).placements)
        items_[p.index]->setGeometry(QRect(r.topLeft() + p.position, p.size));
}

} // namespace vendrel
