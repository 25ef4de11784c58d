/*
 * Places items in lines of columns and reports how tall the result is. columnWidths() decides the
 * widths or falls back to a single column, and arrange() walks the lines with them. arrange()
 * serves both heightForWidth(), which only measures, and setGeometry(), which places, so the two
 * follow the same rules. Sizing and placing alike start from shown(), and no result is kept
 * between calls.
 */
#include "app/common/settings_wrap_layout.h"

#include <QWidget>

#include <algorithm>
#include <numeric>

namespace vendrel {

SettingsWrapLayout::SettingsWrapLayout(QWidget *parent, int columns, int horizontal, int vertical)
    : ItemListLayout(parent), columns_(std::max(1, columns)), horizontal_(horizontal), vertical_(vertical) {}

Qt::Orientations SettingsWrapLayout::expandingDirections() const { return Qt::Horizontal; }

bool SettingsWrapLayout::hasHeightForWidth() const { return true; }

// The layout item of a hidden widget reports itself empty; leaving it out lets the later items
// move up a cell.
QList<QLayoutItem *> SettingsWrapLayout::shown() const {
    QList<QLayoutItem *> out;
    for (QLayoutItem *item : items_)
        if (!item->isEmpty())
            out.append(item);
    return out;
}

QList<int> SettingsWrapLayout::columnWidths(const QList<QLayoutItem *> &items, int width) const {
    // Equal columns, except that one whose widest item needs more than its
    // share gets that much and the others share the rest (as a grid with
    // equal stretch does); one column when even that does not fit.
    const QMargins m = contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    const int columns = std::min(columns_, int(items.size()));
    if (columns <= 1)
        return {inner};
    QList<int> need(columns, 0);
    // Items fill line by line, so item i stands in column i % columns: with two columns, items 0
    // and 2 share the first.
    for (qsizetype i = 0; i < items.size(); ++i)
        need[i % columns] = std::max(need[i % columns], items[i]->minimumSize().width());
    // Can fall below zero on a very narrow width; the needs then exceed it and the single column
    // is returned.
    int left = inner - (columns - 1) * horizontal_;
    if (std::accumulate(need.begin(), need.end(), 0) > left)
        return {inner};
    QList<int> widths(columns, -1);
    // Columns needing more than an equal share are fixed first, then the rest share what remains.
    // With 300 to give and needs of 160, 80 and 20, the share is 100 and the first column takes
    // 160; the next share is 70, so the second takes 80; the third is left with 60. Each repeat
    // fixes at least one column, so the loop ends.
    for (bool again = true; again;) {
        again = false;
        const auto open = std::count(widths.begin(), widths.end(), -1);
        if (open == 0)
            break;
        const int share = left / int(open);
        for (int c = 0; c < columns; ++c)
            if (widths[c] < 0 && need[c] > share) {
                widths[c] = need[c];
                left -= need[c];
                again = true;
            }
    }
    const auto open = std::count(widths.begin(), widths.end(), -1);
    int given = 0;
    // The rounding remainder goes to the last open column, so that the widths add up exactly: 101
    // over two open columns gives 50 and 51.
    for (int c = 0; c < columns; ++c)
        if (widths[c] < 0)
            widths[c] = ++given == open ? left - (left / int(open)) * (int(open) - 1) : left / int(open);
    return widths;
}

bool SettingsWrapLayout::sideBySide(int width) const {
    const QList<QLayoutItem *> items = shown();
    return items.size() <= 1 || columnWidths(items, width).size() > 1;
}

int SettingsWrapLayout::arrange(const QRect &rect, bool apply) const {
    const QList<QLayoutItem *> items = shown();
    const QMargins m = contentsMargins();
    if (items.isEmpty())
        return m.top() + m.bottom();
    const QRect inner = rect.marginsRemoved(m);
    // Takes the whole width, as columnWidths() subtracts the margins itself.
    const QList<int> widths = columnWidths(items, rect.width());
    const auto columns = widths.size();
    auto heightOf = [](const QLayoutItem *item, int width) {
        const int h = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        const int least = item->minimumSize().height();
        // The upper bound is raised to the minimum where an item's maximum is lower, because
        // std::clamp needs ordered bounds.
        return std::clamp(h, least, std::max(least, item->maximumSize().height()));
    };
    int y = inner.top();
    for (qsizetype first = 0; first < items.size(); first += columns) {
        const qsizetype end = std::min(items.size(), first + columns);
        int line = 0;
        // The line's height must be known before placing, since each item in it is given that full
        // height.
        for (qsizetype i = first; i < end; ++i)
            line = std::max(line, heightOf(items[i], widths[i - first]));
        if (apply) {
            int x = inner.left();
            for (qsizetype i = first; i < end; ++i) {
                items[i]->setGeometry(QRect(x, y, widths[i - first], line));
                x += widths[i - first] + horizontal_;
            }
        }
        y += line;
        if (end < items.size())
            y += vertical_;
    }
    return y - inner.top() + m.top() + m.bottom();
}

int SettingsWrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize SettingsWrapLayout::minimumSize() const {
    // As narrow as the widest item: there the items stand one per line.
    // The height is the least any width needs; heightForWidth gives the
    // height at the width the layout gets.
    const QList<QLayoutItem *> items = shown();
    const QMargins m = contentsMargins();
    int width = 0;
    for (const QLayoutItem *item : items)
        width = std::max(width, item->minimumSize().width());
    const int columns = std::max(1, std::min(columns_, int(items.size())));
    int height = 0;
    for (qsizetype first = 0; first < items.size(); first += columns) {
        int line = 0;
        for (qsizetype i = first; i < std::min(items.size(), first + columns); ++i)
            line = std::max(line, items[i]->minimumSize().height());
        height += line + (first > 0 ? vertical_ : 0);
    }
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize SettingsWrapLayout::sizeHint() const {
    // Side by side, each column as wide as the widest item wants.
    const QList<QLayoutItem *> items = shown();
    const QMargins m = contentsMargins();
    const int columns = std::max(1, std::min(columns_, int(items.size())));
    int column = 0;
    // Counting the minimum too makes the hinted width hold every column, so heightForWidth() below
    // measures the items side by side.
    for (const QLayoutItem *item : items)
        column = std::max(column, item->sizeHint().expandedTo(item->minimumSize()).width());
    const int width = columns * column + (columns - 1) * horizontal_ + m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

void SettingsWrapLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

} // namespace vendrel
