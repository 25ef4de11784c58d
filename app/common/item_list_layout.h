// The part every layout of our own shares: it owns its items in a list
// (deleted with the layout) and hands them out by index, asking for a new
// arrangement whenever one comes or goes.
#pragma once

#include <QLayout>
#include <QList>

namespace vendrel {

class ItemListLayout : public QLayout {
public:
    explicit ItemListLayout(QWidget *parent = nullptr) : QLayout(parent) {}
    ~ItemListLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

protected:
    QList<QLayoutItem *> items_;
};

} // namespace vendrel
