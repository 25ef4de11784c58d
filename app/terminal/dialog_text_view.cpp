/*
 * Turns a list of typed text items into a column of labels, built once in the constructor. Each
 * item is handled by its kind, and the resulting widget, or null for a kind that is not shown,
 * goes into widgets_ at the item's own index. Fonts and colours are read while building, from the
 * widget's font and palette and the current drawing appearance. The static kind tests repeat the
 * constructor's choices and must change with them.
 */
#include "app/terminal/dialog_text_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace vendrel {

QIcon warningSymbol(const QColor &colour, int) {
    return icons::icon("exclamationmark.triangle.fill", colour);
}

// Looked up at each call, so a colour that was stored does not follow a later change of
// appearance.
QColor sheetErrorColour() {
    return drawingAppearance() == Appearance::dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}
QColor sheetWarningColour() { return theme::systemOrange(drawingAppearance()); }

namespace {

QLabel *selectable(QLabel *label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

QFont monospaced(const QFont &body) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A QFont sized in pixels reports a point size of -1, so the pixel size is used then: a 13
    // pixel body gives a 13 pixel fixed-pitch font.
    if (body.pointSizeF() > 0)
        f.setPointSizeF(body.pointSizeF());
    else if (body.pixelSize() > 0)
        f.setPixelSize(body.pixelSize());
    return f;
}

} // namespace

bool DialogTextView::isShown(DialogTextItem::Kind kind) {
    return kind != DialogTextItem::Kind::prompt && kind != DialogTextItem::Kind::batchAbort;
}

bool DialogTextView::isSelectable(DialogTextItem::Kind kind) {
    using K = DialogTextItem::Kind;
    return kind == K::display || kind == K::moreInfoValueShort || kind == K::moreInfoValueBlob;
}

DialogTextView::DialogTextView(const QList<DialogTextItem> &text, QWidget *parent)
    : QWidget(parent), text_(text) {
    using K = DialogTextItem::Kind;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const DialogTextItem &item : text_) {
        QWidget *shown = nullptr;
        switch (item.kind) {
        case K::prompt:
        case K::batchAbort:
            break;
        case K::paragraph: {
            auto *l = new QLabel(item.text, this);
            l->setWordWrap(true);
            // Left to itself QLabel detects rich text, and an item that looks like markup would be
            // rendered instead of shown as sent.
            l->setTextFormat(Qt::PlainText);
            shown = l;
            break;
        }
        case K::display:
        case K::moreInfoValueShort:
        case K::moreInfoValueBlob: {
            auto *l = selectable(new QLabel(item.text, this));
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            l->setFont(monospaced(font()));
            shown = l;
            break;
        }
        case K::scaryHeading: {
            auto *row = new QWidget(this);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            QFont headline = font();
            headline.setBold(true);
            // Measured on the bold font, so the symbol is as tall as one line of the heading.
            const int size = QFontMetrics(headline).height();
            auto *icon = new QLabel(row);
            icon->setObjectName(QStringLiteral("warningSymbol"));
            icon->setPixmap(warningSymbol(sheetWarningColour(), size).pixmap(size, size));
            auto *l = new QLabel(item.text, row);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            l->setFont(headline);
            // QLabel draws its text in WindowText; changing a copy of the palette recolours this
            // label alone.
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, sheetWarningColour());
            l->setPalette(pal);
            // Top alignment keeps the symbol beside the first line when the heading wraps.
            h->addWidget(icon, 0, Qt::AlignTop);
            h->addWidget(l, 1);
            shown = row;
            break;
        }
        case K::title: {
            auto *l = new QLabel(item.text, this);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            QFont f = font();
            f.setBold(true);
            f.setPointSizeF(f.pointSizeF() * 1.25);
            l->setFont(f);
            shown = l;
            break;
        }
        case K::moreInfoKey: {
            auto *l = new QLabel(item.text, this);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            QFont f = font();
            f.setPointSizeF(f.pointSizeF() * 0.85);
            l->setFont(f);
            QPalette pal = l->palette();
            // Taken from the label's own palette, so the secondary colour keeps to the theme in
            // use.
            pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
            l->setPalette(pal);
            shown = l;
            break;
        }
        }
        // Null is stored too, to keep the indexes in step: title, prompt, display gives label,
        // null, label, and itemWidget(2) is the display text.
        widgets_.append(shown);
        if (shown)
            layout->addWidget(shown);
    }
}

} // namespace vendrel
