/*
 * Holds the items in list order, answers an index out of range with null, and deletes what is left
 * on destruction; an item taken out passes to the caller.
 */
#include "app/common/item_list_layout.h"

namespace vendrel {

ItemListLayout::~ItemListLayout() {
    // takeAt shortens the list on each pass, and its null ends the loop.
    while (QLayoutItem *item = ItemListLayout::takeAt(0))
        delete item;
}

void ItemListLayout::addItem(QLayoutItem *item) {
    items_.append(item);
    invalidate();
}

int ItemListLayout::count() const { return int(items_.size()); }

QLayoutItem *ItemListLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem *ItemListLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem *item = items_.takeAt(index);
    invalidate();
    return item;
}

} // namespace vendrel
