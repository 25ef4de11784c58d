// Paints the sidebar's rows (the default-settings row with its snippets
// tile, captions, the folders header, folder rows, session rows with their
// tags and monitor line, connection rows) in the theme's palette, and
// knows where each row's small buttons and tooltips are. Data texts are
// drawn as plain text; tooltips are escaped.
#pragma once

#include <QStyledItemDelegate>

#include "app/library/sidebar_rows.h"

namespace vendrel {

class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Tags shown before a "+N" chip.
    static constexpr int kShownTags = 3;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    static int rowHeight(const SidebarRow &row);
    // The chips a session row shows: up to three tags, then "+N".
    static QStringList chipTexts(const QStringList &tags);
    // The row's drawn shape inside the item rectangle (margins applied).
    static QRect contentRect(const SidebarRow &row, const QRect &itemRect);
    // The snippets tile of the default-settings row.
    static QRect snippetsTileRect(const QRect &itemRect);
    // The new-folder button of the folders header.
    static QRect newFolderButtonRect(const QRect &itemRect);
    // Plain text of the tooltip at `pos` ("" for none).
    static QString tooltipAt(const SidebarRow &row, const QRect &itemRect, const QPoint &pos);

    // The widget the colours resolve in (the list).
    void setAppearanceSource(const QWidget *widget) { source_ = widget; }

private:
    void paintDefaults(QPainter &p, const SidebarRow &row, const QRect &item) const;
    void paintCaption(QPainter &p, const QString &title, const QRect &item, bool withButton) const;
    void paintFolder(QPainter &p, const SidebarRow &row, const QRect &item) const;
    void paintSession(QPainter &p, const SidebarRow &row, const QRect &item) const;
    void paintConnection(QPainter &p, const SidebarRow &row, const QRect &item) const;

    const QWidget *source_ = nullptr;
};

} // namespace vendrel
