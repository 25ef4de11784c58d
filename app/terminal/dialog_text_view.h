// The typed text a session helper sends with a host-key check or a
// confirmation, one view per item in the order received: paragraphs wrap,
// display texts and more-info values are monospaced and selectable, a
// warning heading carries the warning symbol in orange, titles are bold,
// more-info keys small and secondary; prompt and batch-abort items are not
// shown.
#pragma once

#include <QList>
#include <QWidget>

#include "core/client/session_types.h"

namespace vendrel {

// The warning symbol ("exclamationmark.triangle.fill") in `colour`.
QIcon warningSymbol(const QColor &colour, int size);

// The red of error lines and the orange of warning headings.
QColor sheetErrorColour();
QColor sheetWarningColour();

class DialogTextView : public QWidget {
    Q_OBJECT

public:
    explicit DialogTextView(const QList<DialogTextItem> &text, QWidget *parent = nullptr);

    const QList<DialogTextItem> &text() const { return text_; }
    // The widget that shows item `index`, or null for a hidden one.
    QWidget *itemWidget(qsizetype index) const { return widgets_.value(index); }

    static bool isShown(DialogTextItem::Kind kind);
    static bool isSelectable(DialogTextItem::Kind kind);

private:
    QList<DialogTextItem> text_;
    QList<QWidget *> widgets_;
};

} // namespace vendrel
