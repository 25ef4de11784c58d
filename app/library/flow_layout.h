// A layout that lines its items up from left to right and wraps them onto
// further lines when the width runs out (the tag editor's chips and
// suggestions). An item wider than the line sits alone on its line at its
// full width; nothing is shrunk. It keeps no cache: every query arranges
// the items again.
#pragma once

#include <climits>

#include <QList>

#include "app/common/item_list_layout.h"

namespace vendrel {

class FlowLayout : public ItemListLayout {
public:
    explicit FlowLayout(int spacing, QWidget *parent = nullptr);

    struct Placement {
        int index = 0;
        QPoint position;
        QSize size;
        friend bool operator==(const Placement &, const Placement &) = default;
    };
    struct Arrangement {
        QList<Placement> placements;
        // The widest line and the height of all lines.
        QSize size;
    };
    // Places items of the given sizes within `maxWidth` (INT_MAX: one line).
    static Arrangement arrange(const QList<QSize> &sizes, int maxWidth, int spacing);

    int gap() const { return gap_; }

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    Arrangement arrangeItems(int maxWidth) const;

    int gap_;
};

} // namespace vendrel
