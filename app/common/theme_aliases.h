// The `Theme.*` names some areas' views were drawn with, mapped onto the
// palette. Code names palette colours directly; this table keeps the older
// names findable and is tested against the values those areas give. Two
// names differ by area: `Theme.separator` and `Theme.mutedText`.
#pragma once

#include <span>

#include <QAnyStringView>

#include "app/common/theme.h"

namespace vendrel {

enum class ThemeArea {
    any,
    library, // the library window's pages and the settings editor
    files,   // the Files tab
    tools,   // key manager, snippets, server monitor, sync
};

struct ThemeAlias {
    const char *name;        // "Theme.cardFill", ...
    ThemeArea area;          // `any` unless the name differs by area
    const char *paletteName; // "cardBackground", ...
};

std::span<const ThemeAlias> themeAliases();
// The palette colour a name stands for in an area; null when unknown.
const Color *themeAlias(QAnyStringView name, ThemeArea area = ThemeArea::any);

} // namespace vendrel
