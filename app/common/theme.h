// The application's look: the appearance choice (`ThemeMode`, stored under
// "themeMode") and the palette of named colours. Each palette colour holds a
// light and a dark 24-bit sRGB value with an alpha and picks one each time
// it is drawn, by the appearance of the window it is drawn in, so a change
// of appearance repaints views without rebuilding them.
#pragma once

#include <optional>
#include <span>

#include <QColor>
#include <QFont>
#include <QString>
#include <QAnyStringView>
#include <QStringView>

class QWidget;

namespace vendrel {

class Preferences;

enum class ThemeMode { system, light, dark };

// The cases in their listing order.
std::span<const ThemeMode> allThemeModes();
QString themeModeRaw(ThemeMode mode);
// The picker's label of a mode ("System", "Light", "Dark"), translated.
QString themeModeLabel(ThemeMode mode);
// None for any text but the three raw values.
std::optional<ThemeMode> themeModeFromRaw(QStringView raw);
// The choice stored under "themeMode": system when absent or unrecognised.
ThemeMode storedThemeMode(const Preferences &preferences);

enum class Appearance { light, dark };

// The appearance a widget draws in: its window's own when that sets one,
// else the application's (light without a GUI application).
Appearance drawingAppearance(const QWidget *drawnIn = nullptr);

class Color {
public:
    // A palette colour from two 24-bit values 0xRRGGBB and one alpha.
    static constexpr Color dynamic(QRgb light, QRgb dark, float alpha = 1.0f) {
        return Color(light, alpha, dark, alpha);
    }
    // Light and dark each with an alpha of its own.
    static constexpr Color dynamic(QRgb light, float lightAlpha, QRgb dark, float darkAlpha) {
        return Color(light, lightAlpha, dark, darkAlpha);
    }

    QColor resolve(Appearance appearance) const;
    // In the appearance of the window `drawnIn` belongs to (the
    // application's when the window sets none, or `drawnIn` is null).
    QColor resolve(const QWidget *drawnIn) const;
    // In the application's appearance.
    QColor resolve() const;

    constexpr QRgb lightValue() const { return light_; }
    constexpr QRgb darkValue() const { return dark_; }
    constexpr float lightAlpha() const { return lightAlpha_; }
    constexpr float darkAlpha() const { return darkAlpha_; }
    constexpr bool operator==(const Color &) const = default;

    // The palette.
    static const Color contentBackground;
    static const Color sidebarBackground;
    static const Color divider;
    static const Color toolbarBackground;
    static const Color textPrimary;
    static const Color textSecondary;
    static const Color placeholderText;
    static const Color textTertiary;
    static const Color selectedRowDetail;
    static const Color sidebarIcon;
    static const Color folderName;
    static const Color folderCount;
    static const Color rowIcon;
    static const Color placeholderIcon;
    static const Color indicatorInactive;
    static const Color browserIcon;
    static const Color searchFieldBackground;
    static const Color searchFieldBorder;
    static const Color chipBackground;
    static const Color sectionLabel;
    static const Color rowDetail;
    static const Color chipText;
    static const Color inputBackground;
    static const Color barFieldBackground;
    static const Color inputBorder;
    static const Color cardBackground;
    static const Color cardBorder;
    static const Color hairline;
    static const Color accent;
    static const Color accentTint;
    static const Color rowMeta;
    static const Color metricUnavailable;
    static const Color metricNormal;
    static const Color warning;

private:
    constexpr Color(QRgb light, float lightAlpha, QRgb dark, float darkAlpha)
        : light_(light & 0xFFFFFF), dark_(dark & 0xFFFFFF), lightAlpha_(lightAlpha), darkAlpha_(darkAlpha) {}

    QRgb light_;
    QRgb dark_;
    float lightAlpha_;
    float darkAlpha_;
};

inline constexpr Color Color::contentBackground = Color::dynamic(0xFCFDFC, 0x0B110E);
inline constexpr Color Color::sidebarBackground = Color::dynamic(0xF3F6F3, 0x070D0A);
inline constexpr Color Color::divider = Color::dynamic(0xE2E8E2, 0x16241C);
inline constexpr Color Color::toolbarBackground = Color::dynamic(0xFBFCFB, 0x0D1411);
inline constexpr Color Color::textPrimary = Color::dynamic(0x182620, 0xDCE9E0);
inline constexpr Color Color::textSecondary = Color::dynamic(0x5B6D61, 0x8FA89A);
inline constexpr Color Color::placeholderText = Color::dynamic(0x8CA094, 0x6B8375);
inline constexpr Color Color::textTertiary = Color::dynamic(0xAEBDB2, 0x5E7468);
// Not appearance-dependent: white at 72 % on an accent-filled row.
inline constexpr Color Color::selectedRowDetail = Color::dynamic(0xFFFFFF, 0xFFFFFF, 0.72f);
inline constexpr Color Color::sidebarIcon = Color::dynamic(0x5B6D61, 0xAFC4B8);
inline constexpr Color Color::folderName = Color::dynamic(0x5B6D61, 0x8FA89A);
inline constexpr Color Color::folderCount = Color::dynamic(0x8CA094, 0x4E6758);
inline constexpr Color Color::rowIcon = Color::dynamic(0x8CA094, 0x6B8375);
inline constexpr Color Color::placeholderIcon = Color::dynamic(0x8CA094, 0x4E6758);
inline constexpr Color Color::indicatorInactive = Color::dynamic(0xAEBDB2, 0x56705F);
inline constexpr Color Color::browserIcon = Color::dynamic(0x8CA094, 0x6B8375);
inline constexpr Color Color::searchFieldBackground = Color::dynamic(0xFFFFFF, 0x0A120D);
inline constexpr Color Color::searchFieldBorder = Color::dynamic(0xDCE4DC, 0x1E4030);
inline constexpr Color Color::chipBackground = Color::dynamic(0xE6F4EB, 0x12291C);
inline constexpr Color Color::sectionLabel = Color::dynamic(0x8CA094, 0x4E6758);
inline constexpr Color Color::rowDetail = Color::dynamic(0x8CA094, 0x6B8375);
inline constexpr Color Color::chipText = Color::dynamic(0x1E7A46, 0x7BC89A);
inline constexpr Color Color::inputBackground = Color::dynamic(0xFFFFFF, 0x0A120D);
inline constexpr Color Color::barFieldBackground = Color::dynamic(0xFFFFFF, 0x0A120D);
inline constexpr Color Color::inputBorder = Color::dynamic(0xDCE4DC, 0x1E4030);
inline constexpr Color Color::cardBackground = Color::dynamic(0xFFFFFF, 0x0D1712);
inline constexpr Color Color::cardBorder = Color::dynamic(0xDCE4DC, 0x16241C);
inline constexpr Color Color::hairline = Color::dynamic(0xDCE4DC, 0x14231B);
inline constexpr Color Color::accent = Color::dynamic(0x16A34A, 0x2FA567);
inline constexpr Color Color::accentTint = Color::dynamic(0x16A34A, 0.10f, 0x2FA567, 0.16f);
inline constexpr Color Color::rowMeta = Color::dynamic(0xAEBDB2, 0x4E6758);
inline constexpr Color Color::metricUnavailable = Color::dynamic(0x8CA094, 0x4E6758);
inline constexpr Color Color::metricNormal = Color::dynamic(0x16A34A, 0x3BFF8A);
inline constexpr Color Color::warning = Color::dynamic(0xD97706, 0xFFB454);

struct PaletteEntry {
    const char *name; // "textPrimary", ...
    const Color *colour;
};
// Every palette colour by its name, in the table's order.
std::span<const PaletteEntry> paletteTable();
// Null for a name the palette lacks.
const Color *paletteColour(QAnyStringView name);

namespace theme {

// The platform's orange of warnings in a settings hint (not a palette entry).
QColor systemOrange(Appearance appearance);

// The system font at a size in device-independent pixels, so a 12.5 label
// is 12.5 px at scale 1 whatever the font DPI.
QFont kitFont(qreal size, QFont::Weight weight = QFont::Normal);

} // namespace theme
} // namespace vendrel
