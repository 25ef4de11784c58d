// The algorithm-order row ("Edit…") and its sheet: the names of one
// preference list in order, dragged (or moved with Alt+Up/Down) into a new
// order, the marker shown as the warning line, and "Reset to defaults".
// Loading writes nothing; every move writes the whole list.
#pragma once

#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "app/common/settings_blocks.h"
#include "app/settings/editor_sheet.h"

class QPushButton;

namespace vendrel {

// The list: an internal move is handed to the sheet as offsets rather than
// done by the view, so the order on screen is always the sheet's.
class PrefListView : public QListWidget {
    Q_OBJECT
public:
    explicit PrefListView(QWidget *parent = nullptr);
    // The offset a drop at `pos` (viewport coordinates) moves rows to:
    // before the row under it, or after it in its lower half; the end
    // below the last row.
    int dropOffset(const QPoint &pos) const;

signals:
    void moveRequested(QList<int> fromOffsets, int toOffset);

protected:
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class PrefListSheet : public EditorSheet {
    Q_OBJECT
public:
    PrefListSheet(QString keyword, QStringList fallbackOrder, StringBinding encoded, QWidget *parent);

    void load();
    void move(QList<int> fromOffsets, int toOffset);
    void resetToDefaults();

    const QStringList &order() const { return order_; }
    PrefListView *list() const { return list_; }
    QPushButton *resetButton() const { return reset_; }

protected:
    void themeChanged() override;

private:
    void showOrder(int current);

    QString keyword_;
    QStringList fallbackOrder_;
    StringBinding encoded_;
    QStringList order_;
    PrefListView *list_ = nullptr;
    QPushButton *reset_;
};

class PrefListButton : public QWidget {
    Q_OBJECT
public:
    PrefListButton(QString keyword, QStringList items, QStringList fallbackOrder, StringBinding encoded,
                   QWidget *parent = nullptr);
    QPushButton *editButton() const { return edit_; }
    PrefListSheet *sheet() const { return sheet_; }
    PrefListSheet *openSheet();

private:
    QString keyword_;
    QStringList items_;
    QStringList fallbackOrder_;
    StringBinding encoded_;
    QPushButton *edit_;
    QPointer<PrefListSheet> sheet_;
};

} // namespace vendrel
