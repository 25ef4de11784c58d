// The settings kit's side-by-side layout: items in equal columns (a column
// whose widest item needs more than its share gets that much) while the
// width holds every column's minimum, else one item under the other, so
// that a narrow page grows taller instead of scrolling sideways. Heights
// follow the width (items that wrap text are asked).
#pragma once

#include <QList>

#include "app/common/item_list_layout.h"

namespace vendrel {

class SettingsWrapLayout final : public ItemListLayout {
public:
    // `columns` items per line when they fit; `horizontal` between the
    // columns, `vertical` between the lines.
    SettingsWrapLayout(QWidget *parent, int columns, int horizontal, int vertical);

    // Whether at this width (the layout's whole, margins included) the
    // items stand side by side.
    bool sideBySide(int width) const;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> shown() const;
    // The widths of the columns at `width`; one entry when the items go
    // one per line.
    QList<int> columnWidths(const QList<QLayoutItem *> &items, int width) const;
    // Lays the items out in `rect` (only measuring unless `apply`) and
    // returns the height used, margins included.
    int arrange(const QRect &rect, bool apply) const;

    int columns_;
    int horizontal_;
    int vertical_;
};

} // namespace vendrel
