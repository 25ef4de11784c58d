#include "app/keys/key_sheet_style.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPalette>

#include "app/common/theme_stand_in.h"

namespace vendrel::keysheet {
namespace {

QColor pick(QRgb light, QRgb dark) { return QColor::fromRgb(theme::isDark() ? dark : light); }

} // namespace

QColor mutedText() { return theme::colour(theme::kTextSecondary); }
QColor faintText() { return pick(0xAEBDB2, 0x5E7468); }
QColor placeholderText() { return pick(0x8CA094, 0x6B8375); }
QColor fieldBackground() { return theme::colour(theme::kFieldFill); }
QColor successGreen() { return pick(0x28CD41, 0x32D74B); }
QColor errorRed() { return pick(0xFF3B30, 0xFF453A); }
QColor warningOrange() { return theme::warningColour(); }

QFont font(qreal size, QFont::Weight weight) { return theme::kitFont(size, weight); }

QFont headlineFont() { return theme::kitFont(13, QFont::DemiBold); }

QFont monoFont(qreal size) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(size * 72.0 / 96.0);
    return f;
}

QIcon symbol(const QString &name, const QColor &colour, int size) { return theme::symbolIcon(name, colour, size); }

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    widget->setPalette(p);
}

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent, bool wrap) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    setTextColour(label, colour);
    return label;
}

} // namespace vendrel::keysheet
