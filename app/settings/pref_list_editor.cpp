/*
 * Lets the user reorder a list of names and stores the result as one encoded string. The view
 * turns a drop or Alt+Up/Down into a moveRequested signal with offsets; the sheet applies it to
 * order_, writes the text through the binding and rebuilds the rows from order_. Offsets count
 * gaps in the list as it stood before the move, so every sender and move() must agree on that. The
 * row widget creates the sheet on demand and tracks it through a QPointer.
 */
#include "app/settings/pref_list_editor.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings/model/pref_list_order.h"
#include "app/settings/settings_look.h"

namespace vendrel {
// ---------------------------------------------------------------- view

PrefListView::PrefListView(QWidget *parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setSpacing(2);
    setFont(settingslook::font(12.5));
}

void PrefListView::dropEvent(QDropEvent *event) {
    // The offsets come from this view's own selection, so a drag that began in another widget
    // would move the wrong rows.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QList<int> from;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        from.append(index.row());
    const int to = dropOffset(event->position().toPoint());
    // The view moves nothing itself.
    event->setDropAction(Qt::IgnoreAction);
    // With the action set to ignore, the drag does not end as a move, so QAbstractItemView does
    // not remove the dragged rows afterwards.
    event->accept();
    if (!from.isEmpty())
        emit moveRequested(from, to);
}

int PrefListView::dropOffset(const QPoint &pos) const {
    const QModelIndex at = indexAt(pos);
    if (!at.isValid())
        return int(count());
    // Over row 2, the upper half gives offset 2 (before it) and the lower half gives 3 (after it).
    return at.row() + (pos.y() >= visualRect(at).center().y() ? 1 : 0);
}

void PrefListView::keyPressEvent(QKeyEvent *event) {
    const int row = currentRow();
    // The modifiers must be exactly Alt. Other combinations, and Alt+Up on the first or Alt+Down
    // on the last row, go on to the list's normal key handling.
    if (event->modifiers() == Qt::AltModifier && row >= 0) {
        if (event->key() == Qt::Key_Up && row > 0) {
            emit moveRequested({row}, row - 1);
            return;
        }
        if (event->key() == Qt::Key_Down && row + 1 < count()) {
            // The target is a gap counted before the row is taken out: row 1 going down one place
            // must land before old row 3, so the offset is 3.
            emit moveRequested({row}, row + 2);
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- sheet

PrefListSheet::PrefListSheet(QString keyword, QStringList fallbackOrder, StringBinding encoded, QWidget *parent)
    : EditorSheet(QSize(420, 460), parent), keyword_(std::move(keyword)), fallbackOrder_(std::move(fallbackOrder)),
      encoded_(std::move(encoded)) {
    setObjectName(QStringLiteral("prefListSheet"));
    setWindowTitle(QCoreApplication::translate("PrefListSheet", "Algorithm preference order"));
    content()->addWidget(makeSectionTitle(QCoreApplication::translate("PrefListSheet", "Algorithm preference order"), this));
    list_ = new PrefListView(this);
    list_->setObjectName(QStringLiteral("order"));
    content()->addWidget(list_, 1);
    reset_ = addLeadingButton(QCoreApplication::translate("PrefListSheet", "Reset to defaults"));
    reset_->setObjectName(QStringLiteral("reset"));
    connect(reset_, &QPushButton::clicked, this, &PrefListSheet::resetToDefaults);
    connect(list_, &PrefListView::moveRequested, this, &PrefListSheet::move);
    // order_ stays empty until load() runs from this hook; the constructor itself reads nothing
    // from the binding.
    setOnShown([this] { load(); });
}

void PrefListSheet::load() {
    order_ = preflist::load(encoded_.get(), fallbackOrder_, keyword_);
    showOrder(-1);
}

void PrefListSheet::move(QList<int> fromOffsets, int toOffset) {
    if (fromOffsets.isEmpty())
        return;
    // The moved row stays current, so Alt+Up/Down can go on.
    int before = 0;
    // Moved rows that stood above the target leave it that many places higher. With rows 0 and 1
    // moved to offset 4, before is 2 and the first moved row ends at 4 - 2 = 2.
    for (int f : fromOffsets)
        before += f < toOffset ? 1 : 0;
    order_ = preflist::moved(order_, fromOffsets, toOffset);
    encoded_.set(preflist::text(order_));
    showOrder(qBound(0, toOffset - before, int(order_.size()) - 1));
}

// Writes the fallback order out in full, as a move does, and leaves no row current.
void PrefListSheet::resetToDefaults() {
    order_ = fallbackOrder_;
    encoded_.set(preflist::text(order_));
    showOrder(-1);
}

void PrefListSheet::themeChanged() {
    // The warning line's secondary colour in the new appearance.
    if (list_)
        showOrder(list_->currentRow());
}

void PrefListSheet::showOrder(int current) {
    list_->clear();
    for (const QString &name : order_) {
        auto *item = new QListWidgetItem(list_);
        // Without ItemIsDropEnabled a row is not a drop target itself, so the indicator appears
        // above or below it, in line with dropOffset().
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        item->setData(Qt::UserRole, name);
        if (preflist::isMarker(name)) {
            item->setText(preflist::markerText());
            // This is a colour resolved now and stored in the item, which is why themeChanged()
            // has to rebuild the rows.
            item->setForeground(settingslook::textSecondary(this));
        } else {
            item->setText(name);
        }
    }
    if (current >= 0)
        list_->setCurrentRow(current);
}

// ---------------------------------------------------------------- row

PrefListButton::PrefListButton(QString keyword, QStringList items, QStringList fallbackOrder, StringBinding encoded,
                               QWidget *parent)
    : QWidget(parent), keyword_(std::move(keyword)), items_(std::move(items)),
      fallbackOrder_(std::move(fallbackOrder)), encoded_(std::move(encoded)) {
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    edit_ = makeEditButton(this);
    h->addWidget(edit_);
    h->addStretch(1);
    connect(edit_, &QPushButton::clicked, this, [this] { openSheet(); });
}

PrefListSheet *PrefListButton::openSheet() {
    // The QPointer turns null when the sheet is destroyed, so a new one is made then; until that
    // happens the existing sheet is returned.
    if (sheet_)
        return sheet_;
    sheet_ = new PrefListSheet(keyword_, fallbackOrder_, encoded_, window());
    sheet_->open();
    return sheet_;
}

} // namespace vendrel
