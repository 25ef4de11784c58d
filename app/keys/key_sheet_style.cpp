#include "app/keys/key_sheet_style.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QVariant>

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

namespace {

constexpr char kRoleProperty[] = "vendrelTextRole";

void paintRole(QWidget *widget, TextRole role) {
    const QColor c = colour(role);
    QPalette p = widget->palette();
    if (p.color(QPalette::WindowText) == c && p.color(QPalette::Text) == c)
        return;
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    widget->setPalette(p);
}

} // namespace

QColor colour(TextRole role) {
    switch (role) {
    case TextRole::primary: return theme::colour(theme::kTextPrimary);
    case TextRole::muted: return mutedText();
    case TextRole::faint: return faintText();
    case TextRole::placeholder: return placeholderText();
    case TextRole::success: return successGreen();
    case TextRole::error: return errorRed();
    case TextRole::warning: return warningOrange();
    }
    return QColor();
}

void setTextRole(QWidget *widget, TextRole role) {
    widget->setProperty(kRoleProperty, int(role));
    paintRole(widget, role);
}

void recolour(QWidget *root) {
    const QList<QWidget *> below = root->findChildren<QWidget *>();
    for (QWidget *w : below) {
        const QVariant role = w->property(kRoleProperty);
        if (role.isValid())
            paintRole(w, TextRole(role.toInt()));
    }
}

QLabel *makeLabel(const QString &text, const QFont &font, TextRole role, QWidget *parent, bool wrap) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    setTextRole(label, role);
    return label;
}

} // namespace vendrel::keysheet
