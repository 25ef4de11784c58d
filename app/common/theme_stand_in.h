// The few theme colours the settings kit draws with, until the application's
// theme (palette table, appearance switch, icons) takes their place: each
// name has a light and a dark 24-bit sRGB value at full opacity. The
// appearance follows the application palette (a dark window colour means
// the dark appearance) unless a test sets it.
#pragma once

#include <optional>
#include <span>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace vendrel::theme {

struct ThemeColour {
    const char *name; // "Theme.textPrimary", ...
    QRgb light;
    QRgb dark;
};

std::span<const ThemeColour> colourTable();

bool isDark();
// Forces one appearance (nullopt: follow the palette again).
void setAppearanceOverride(std::optional<bool> dark);

// The colour of a table name in the current appearance; black for a name
// the table lacks (a programming error, caught by the kit's table test).
QColor colour(const char *name);

inline constexpr char kTextPrimary[] = "Theme.textPrimary";
inline constexpr char kTextSecondary[] = "Theme.textSecondary";
inline constexpr char kSectionTitle[] = "Theme.sectionTitle";
inline constexpr char kCardFill[] = "Theme.cardFill";
inline constexpr char kCardStroke[] = "Theme.cardStroke";
inline constexpr char kSeparator[] = "Theme.separator";
inline constexpr char kFieldFill[] = "Theme.fieldFill";
inline constexpr char kControlStroke[] = "Theme.controlStroke";
inline constexpr char kButtonFill[] = "Theme.buttonFill";
inline constexpr char kAccent[] = "Theme.accent";

// The system orange of warnings.
QColor warningColour();

// The system font at a size in device-independent pixels (the kit's
// "points"), so a 12.5 label is 12.5 px at scale 1 whatever the font DPI.
QFont kitFont(qreal size, QFont::Weight weight = QFont::Normal);

// A small stand-in glyph for a symbol name: a filled circle in `colour`.
QIcon symbolIcon(const QString &symbol, const QColor &colour, int size);

} // namespace vendrel::theme
