// The palette editor's reading and writing of the 22 colour slots
// (Colour0 ... Colour21) in the edited settings map. A slot shows the
// terminal's reading of the map laid over what it inherits; a colour is
// stored only where it differs from what the slot would inherit.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include "app/settings/model/category_editor_model.h"

namespace vendrel::palette {

inline constexpr int kSlotCount = 22;
inline constexpr int kNamedSlots = 6; // 0..5 in "Colours", 6..21 in "ANSI colours"

// "Colour" and the slot number.
QString slotKey(int slot);
// Every slot's label, translated: the six named slots, then the ANSI names.
QStringList slotLabels();

// What slot `slot` shows: `overrides` over `inherited`, read by the
// terminal options (the built-in default where the text does not read).
QColor colour(int slot, const SettingsMap &overrides, const SettingsMap &inherited);

// Writes colour `c` into slot `slot`: removed when its text equals the
// inherited slot's or when it has no sRGB form, stored otherwise. One
// write of the whole map.
void setColour(const SettingsMapBinding &overrides, const SettingsMap &inherited, int slot, const QColor &c);

// Removes Colour0 ... Colour21, one write each (22 writes).
void resetAll(const SettingsMapBinding &overrides);

} // namespace vendrel::palette
