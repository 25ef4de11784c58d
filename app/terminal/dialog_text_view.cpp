#include "app/terminal/dialog_text_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/common/theme_stand_in.h"

namespace vendrel {

QIcon warningSymbol(const QColor &colour, int size) {
    // A filled triangle with the mark cut out, drawn at twice the size.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath triangle;
    triangle.moveTo(s / 2, 1);
    triangle.lineTo(s - 1, s - 1.5);
    triangle.lineTo(1, s - 1.5);
    triangle.closeSubpath();
    p.fillPath(triangle, colour);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(QRectF(s / 2 - s * 0.06, s * 0.35, s * 0.12, s * 0.32), Qt::transparent);
    p.drawEllipse(QPointF(s / 2, s * 0.78), s * 0.07, s * 0.07);
    return QIcon(pixmap);
}

QColor sheetErrorColour() { return theme::isDark() ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30); }
QColor sheetWarningColour() { return theme::warningColour(); }

namespace {

QLabel *selectable(QLabel *label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

QFont monospaced(const QFont &body) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(body.pointSizeF());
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
            const int size = QFontMetrics(headline).height();
            auto *icon = new QLabel(row);
            icon->setObjectName(QStringLiteral("warningSymbol"));
            icon->setPixmap(warningSymbol(sheetWarningColour(), size).pixmap(size, size));
            auto *l = new QLabel(item.text, row);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            l->setFont(headline);
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, sheetWarningColour());
            l->setPalette(pal);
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
            pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
            l->setPalette(pal);
            shown = l;
            break;
        }
        }
        widgets_.append(shown);
        if (shown)
            layout->addWidget(shown);
    }
}

} // namespace vendrel
