/*
 * Serves colours by name from a fixed table, plus a warning colour, a font and a simple icon. Each
 * colour lookup asks isDark() at that moment, which prefers the override and otherwise judges the
 * application palette. A returned QColor is a plain value, so callers must ask again after the
 * appearance changes.
 */
#include "app/common/theme_stand_in.h"

#include <cstring>

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace vendrel::theme {
namespace {

constexpr ThemeColour kTable[] = {
    {kTextPrimary, 0x182620, 0xDCE9E0},  {kTextSecondary, 0x5B6D61, 0x8FA89A},
    {kSectionTitle, 0x5B6D61, 0xAFC4B8}, {kCardFill, 0xFFFFFF, 0x0D1712},
    {kCardStroke, 0xDCE4DC, 0x16241C},   {kSeparator, 0xDCE4DC, 0x14231B},
    {kFieldFill, 0xFFFFFF, 0x0A120D},    {kControlStroke, 0xDCE4DC, 0x1E4030},
    {kButtonFill, 0xFFFFFF, 0x0A120D},   {kAccent, 0x16A34A, 0x2FA567},
};

std::optional<bool> appearanceOverride;

} // namespace

std::span<const ThemeColour> colourTable() { return kTable; }

bool isDark() {
    if (appearanceOverride)
        return *appearanceOverride;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Only stores the choice: nothing is repainted, and later lookups pick it up.
void setAppearanceOverride(std::optional<bool> dark) { appearanceOverride = dark; }

QColor colour(const char *name) {
    for (const ThemeColour &c : kTable)
        if (std::strcmp(c.name, name) == 0)
            return QColor::fromRgb(isDark() ? c.dark : c.light);
    return QColor(Qt::black);
}

QColor warningColour() { return isDark() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00); }

QFont kitFont(qreal size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Qt's font points are 1/72 inch at 96 dpi logical: 0.75 pt per pixel.
    font.setPointSizeF(size * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

QIcon symbolIcon(const QString &symbol, const QColor &colour, int size) {
    Q_UNUSED(symbol);
    // Twice the pixels at ratio 2 keep the drawing in `size` units: size 14 makes a 28-pixel
    // square, with a circle 11 units wide starting at 1.5.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return QIcon(pixmap);
}

} // namespace vendrel::theme
