/*
 * Resolves a `Theme.*` name, together with an area, to a palette colour. The table stores palette
 * names instead of colours, so a lookup takes two steps: find the alias row, then pass its palette
 * name to paletteColour(). A name may have one row for `any` area or several rows for particular
 * areas, and the lookup prefers the particular one.
 */
#include "app/common/theme_aliases.h"

#include <QLatin1String>

namespace vendrel {
namespace {

constexpr ThemeAlias kAliases[] = {
    {"Theme.textPrimary", ThemeArea::any, "textPrimary"},
    {"Theme.primaryText", ThemeArea::any, "textPrimary"},
    {"Theme.textSecondary", ThemeArea::any, "textSecondary"},
    {"Theme.secondaryText", ThemeArea::any, "textSecondary"},
    {"Theme.windowBackground", ThemeArea::any, "contentBackground"},
    {"Theme.cardFill", ThemeArea::any, "cardBackground"},
    {"Theme.cardStroke", ThemeArea::any, "cardBorder"},
    {"Theme.fieldFill", ThemeArea::any, "inputBackground"},
    {"Theme.fieldBackground", ThemeArea::any, "inputBackground"},
    {"Theme.buttonFill", ThemeArea::any, "barFieldBackground"},
    {"Theme.controlStroke", ThemeArea::any, "inputBorder"},
    {"Theme.selectionFill", ThemeArea::any, "accentTint"},
    {"Theme.greenTint", ThemeArea::any, "accentTint"},
    {"Theme.textFaint", ThemeArea::any, "indicatorInactive"},
    {"Theme.faintIcon", ThemeArea::any, "indicatorInactive"},
    {"Theme.sectionTitle", ThemeArea::any, "sidebarIcon"},
    {"Theme.sidebarHeader", ThemeArea::any, "textTertiary"},
    {"Theme.faintText", ThemeArea::any, "textTertiary"},
    {"Theme.mutedIcon", ThemeArea::any, "browserIcon"},
    {"Theme.dimIcon", ThemeArea::any, "placeholderIcon"},
    {"Theme.accent", ThemeArea::any, "accent"},
    {"Theme.placeholderText", ThemeArea::any, "placeholderText"},
    {"Theme.separator", ThemeArea::library, "hairline"},
    {"Theme.separator", ThemeArea::files, "divider"},
    {"Theme.mutedText", ThemeArea::files, "textTertiary"},
    {"Theme.mutedText", ThemeArea::tools, "textSecondary"},
};

} // namespace

std::span<const ThemeAlias> themeAliases() { return kAliases; }

// An exact area match returns at once, while an `any` row is only remembered, so the result
// doesn't depend on row order. `Theme.mutedText` for `tools` passes over the `files` row and gives
// textSecondary. For `library` or `any` neither of its rows fits and the result is null.
const Color *themeAlias(QAnyStringView name, ThemeArea area) {
    const ThemeAlias *general = nullptr;
    for (const ThemeAlias &alias : kAliases) {
        if (QAnyStringView::compare(name, QLatin1String(alias.name)) != 0)
            continue;
        if (alias.area == area)
            return paletteColour(QLatin1String(alias.paletteName));
        if (alias.area == ThemeArea::any)
            general = &alias;
    }
    return general ? paletteColour(QLatin1String(general->paletteName)) : nullptr;
}

} // namespace vendrel
