/*
 * Turns text roles into theme colours and stores the role on the widget itself, as a dynamic
 * property. setTextRole() writes the property and paints once; recolour() later reads it back from
 * the widgets below a root and paints them for the new appearance. Fonts and symbols are looked up
 * here too, so the sheets name no theme entries for them.
 */
#include "app/keys/key_sheet_style.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QVariant>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace vendrel::keysheet {
namespace {

// Platform colours the palette has no entry for.
QColor platformColour(QRgb light, QRgb dark, const QWidget *drawnIn) {
    return QColor::fromRgb(drawingAppearance(drawnIn) == Appearance::dark ? dark : light);
}

constexpr char kRoleProperty[] = "vendrelTextRole";

void paintRole(QWidget *widget, TextRole role) {
    const QColor c = colour(role, widget);
    QPalette p = widget->palette();
    // Skips setPalette() when nothing would change, which spares the widget a needless palette
    // change event.
    if (p.color(QPalette::WindowText) == c && p.color(QPalette::Text) == c)
        return;
    // Labels draw with WindowText and text fields with Text, so setting both lets one role serve
    // either kind.
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    widget->setPalette(p);
}

} // namespace

QColor mutedText(const QWidget *drawnIn) { return Color::textSecondary.resolve(drawnIn); }
QColor faintText(const QWidget *drawnIn) { return Color::textTertiary.resolve(drawnIn); }
QColor placeholderText(const QWidget *drawnIn) { return Color::placeholderText.resolve(drawnIn); }
QColor fieldBackground(const QWidget *drawnIn) { return Color::inputBackground.resolve(drawnIn); }
QColor successGreen(const QWidget *drawnIn) { return Color::accent.resolve(drawnIn); }
QColor errorRed(const QWidget *drawnIn) { return platformColour(0xFF3B30, 0xFF453A, drawnIn); }
QColor warningOrange(const QWidget *drawnIn) { return theme::systemOrange(drawingAppearance(drawnIn)); }

QColor colour(TextRole role, const QWidget *drawnIn) {
    switch (role) {
    case TextRole::primary: return Color::textPrimary.resolve(drawnIn);
    case TextRole::muted: return mutedText(drawnIn);
    case TextRole::faint: return faintText(drawnIn);
    case TextRole::placeholder: return placeholderText(drawnIn);
    case TextRole::success: return successGreen(drawnIn);
    case TextRole::error: return errorRed(drawnIn);
    case TextRole::warning: return warningOrange(drawnIn);
    }
    // Reached only by a value outside the enum, and gives an invalid colour.
    return QColor();
}

QFont font(qreal size, QFont::Weight weight) { return theme::kitFont(size, weight); }

QFont headlineFont() { return theme::kitFont(13, QFont::DemiBold); }

QFont monoFont(qreal size) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Pixels to points at 96 pixels and 72 points per inch: 10.5 becomes 7.875.
    f.setPointSizeF(size * 72.0 / 96.0);
    return f;
}

QPixmap symbol(const QString &name, const QColor &colour, int size) {
    // The map may lack a filled variant; its outline is the next best.
    QString shown = name;
    if (!icons::contains(shown) && shown.endsWith(QLatin1String(".fill")))
        shown.chop(5);
    // Runs on the name already shortened above, so "checkmark.circle.fill" can fall back to
    // "checkmark.circle" and then to "checkmark".
    if (!icons::contains(shown) && shown.endsWith(QLatin1String(".circle")))
        shown.chop(7);
    return icons::pixmap(shown, colour, size);
}

void setTextRole(QWidget *widget, TextRole role) {
    widget->setProperty(kRoleProperty, int(role));
    paintRole(widget, role);
}

void recolour(QWidget *root) {
    const QList<QWidget *> below = root->findChildren<QWidget *>();
    for (QWidget *w : below) {
        const QVariant role = w->property(kRoleProperty);
        // A widget without a role gives an invalid variant; testing the number instead would
        // confuse it with primary, which is 0.
        if (role.isValid())
            paintRole(w, TextRole(role.toInt()));
    }
}

QLabel *makeLabel(const QString &text, const QFont &font, TextRole role, QWidget *parent, bool wrap) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Names and messages are shown literally, even where they contain something that looks like
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    setTextRole(label, role);
    return label;
}

} // namespace vendrel::keysheet
