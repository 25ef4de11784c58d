/*
 * Turns the stored theme choice into a mode and resolves palette colours for the appearance they
 * are drawn in. A Color carries a light and a dark value, and the resolve() overloads all end in
 * the one taking an Appearance; the others get theirs from drawingAppearance(), which asks the
 * widget's window first and the shared ThemeAppearance second. No resolved colour is cached here,
 * so a QColor that a caller keeps does not follow a later change and has to be resolved again.
 */
#include "app/common/theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include "app/common/theme_appearance.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"

namespace vendrel {
namespace {

// Both the public list and the parser use this array; a mode left out of it could be written but
// not read back.
constexpr ThemeMode kModes[] = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};

// Holds pointers, not copies, so a lookup returns the very object that code uses as Color::accent.
// Names and members are paired by hand, and a wrong pair would still compile.
constexpr PaletteEntry kPalette[] = {
    {"contentBackground", &Color::contentBackground},
    {"sidebarBackground", &Color::sidebarBackground},
    {"divider", &Color::divider},
    {"toolbarBackground", &Color::toolbarBackground},
    {"textPrimary", &Color::textPrimary},
    {"textSecondary", &Color::textSecondary},
    {"placeholderText", &Color::placeholderText},
    {"textTertiary", &Color::textTertiary},
    {"selectedRowDetail", &Color::selectedRowDetail},
    {"sidebarIcon", &Color::sidebarIcon},
    {"folderName", &Color::folderName},
    {"folderCount", &Color::folderCount},
    {"rowIcon", &Color::rowIcon},
    {"placeholderIcon", &Color::placeholderIcon},
    {"indicatorInactive", &Color::indicatorInactive},
    {"browserIcon", &Color::browserIcon},
    {"searchFieldBackground", &Color::searchFieldBackground},
    {"searchFieldBorder", &Color::searchFieldBorder},
    {"chipBackground", &Color::chipBackground},
    {"sectionLabel", &Color::sectionLabel},
    {"rowDetail", &Color::rowDetail},
    {"chipText", &Color::chipText},
    {"inputBackground", &Color::inputBackground},
    {"barFieldBackground", &Color::barFieldBackground},
    {"inputBorder", &Color::inputBorder},
    {"cardBackground", &Color::cardBackground},
    {"cardBorder", &Color::cardBorder},
    {"hairline", &Color::hairline},
    {"accent", &Color::accent},
    {"accentTint", &Color::accentTint},
    {"rowMeta", &Color::rowMeta},
    {"metricUnavailable", &Color::metricUnavailable},
    {"metricNormal", &Color::metricNormal},
    {"warning", &Color::warning},
};

} // namespace

std::span<const ThemeMode> allThemeModes() { return kModes; }

// These texts are the saved form: changing one makes existing settings unreadable, and they fall
// back to system.
QString themeModeRaw(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

QString themeModeLabel(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return QCoreApplication::translate("ThemeMode", "Light");
    case ThemeMode::dark:
        return QCoreApplication::translate("ThemeMode", "Dark");
    case ThemeMode::system:
        break;
    }
    return QCoreApplication::translate("ThemeMode", "System");
}

// Compares with themeModeRaw() itself, so writing and reading can't drift apart. The match is
// exact and case-sensitive.
std::optional<ThemeMode> themeModeFromRaw(QStringView raw) {
    for (ThemeMode mode : kModes)
        if (raw == themeModeRaw(mode))
            return mode;
    return std::nullopt;
}

ThemeMode storedThemeMode(const Preferences &preferences) {
    if (!preferences.contains(prefs::kThemeMode))
        return ThemeMode::system;
    // Unknown text is treated like an absent key, and the stored value is left as it is.
    return themeModeFromRaw(preferences.stringValue(prefs::kThemeMode)).value_or(ThemeMode::system);
}

QColor Color::resolve(Appearance appearance) const {
    const bool dark = appearance == Appearance::dark;
    QColor colour = QColor::fromRgb(dark ? dark_ : light_);
    // Must follow fromRgb(), which always yields an opaque colour.
    colour.setAlphaF(dark ? darkAlpha_ : lightAlpha_);
    return colour;
}

Appearance drawingAppearance(const QWidget *drawnIn) {
    // A window's own appearance wins even over a forced application mode.
    if (const std::optional<Appearance> own = ThemeAppearance::windowAppearance(drawnIn))
        return *own;
    // Without a GUI application there is no appearance to follow.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Appearance::light;
    return ThemeAppearance::instance().appearance();
}

QColor Color::resolve(const QWidget *drawnIn) const { return resolve(drawingAppearance(drawnIn)); }

QColor Color::resolve() const { return resolve(drawingAppearance(nullptr)); }

std::span<const PaletteEntry> paletteTable() { return kPalette; }

// Matches case-sensitively and returns null for an unknown name. The result points to a static
// member, so callers don't own it.
const Color *paletteColour(QAnyStringView name) {
    for (const PaletteEntry &entry : kPalette)
        if (QAnyStringView::compare(name, QLatin1String(entry.name)) == 0)
            return entry.colour;
    return nullptr;
}

namespace theme {

QColor systemOrange(Appearance appearance) {
    return appearance == Appearance::dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

// Takes a size in pixels: 13 becomes 9.75 points. Family and style come from the application font.
QFont kitFont(qreal size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Qt's font points are 1/72 inch at 96 dpi logical: 0.75 pt per pixel.
    font.setPointSizeF(size * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

} // namespace theme
} // namespace vendrel
