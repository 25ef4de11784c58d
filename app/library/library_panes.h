// The library window's detail column: pane 0 alone, or panes 0 and 1 with
// the 1 px divider between them, pane 0 taking `fraction` of the width
// less the line. The divider's 9 px hit area lies over the panes' edges.
// Each pane holds the page its factory makes for the pane's item, made
// again when the item changes.
#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/terminal/model/sidebar_item.h"

namespace vendrel {

class SplitDivider;

class LibraryPane : public QWidget {
    Q_OBJECT

public:
    using PageMaker = std::function<QWidget *(int pane, const std::optional<SidebarItem> &item, QWidget *parent)>;

    LibraryPane(int index, PageMaker maker, QWidget *parent = nullptr);

    int index() const { return index_; }
    const std::optional<SidebarItem> &item() const { return item_; }
    QWidget *page() const { return page_; }
    // Makes the page again when `item` differs from the shown one (or
    // always with `force`).
    void show(const std::optional<SidebarItem> &item, bool force = false);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int index_;
    PageMaker maker_;
    std::optional<SidebarItem> item_;
    bool shown_ = false;
    QPointer<QWidget> page_;
};

class DetailColumn : public QWidget {
    Q_OBJECT

public:
    DetailColumn(LibraryPane::PageMaker maker, QWidget *parent = nullptr);

    LibraryPane *pane(int index) const { return panes_[index]; }
    SplitDivider *divider() const { return divider_; }
    void setSplit(bool visible, double fraction);
    bool splitVisible() const { return split_; }

signals:
    void dividerDragged(qreal dx);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutPanes();

    LibraryPane *panes_[2] = {nullptr, nullptr};
    SplitDivider *divider_ = nullptr;
    bool split_ = false;
    double fraction_ = 0.5;
};

} // namespace vendrel
