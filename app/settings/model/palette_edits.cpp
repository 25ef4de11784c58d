/*
 * Reads and writes colour slots as entries of a settings map, with the edited overrides laid over
 * the inherited values. Colours are turned into text and back by ZarvoTerminalOptions, so an
 * absent or unreadable entry gets the same default here as there. Writes go through the binding:
 * fetch the map, change slot keys, set the whole map, which leaves other settings as they were.
 */
#include "app/settings/model/palette_edits.h"

#include <QCoreApplication>

#include "app/terminal/model/terminal_options.h"

namespace vendrel::palette {

QString slotKey(int slot) { return QStringLiteral("Colour") + QString::number(slot); }

QStringList slotLabels() {
    QStringList labels = ZarvoTerminalOptions::slotLabels();
    // Holds source texts only; translation happens on each call, so the labels follow the
    // translator installed at that time. The order matters, as a label's index is its slot: after
    // six named labels "Black" is 6 and "Bright White" 21.
    static const char *const ansi[] = {
        QT_TRANSLATE_NOOP("PaletteEditor", "Black"),         QT_TRANSLATE_NOOP("PaletteEditor", "Red"),
        QT_TRANSLATE_NOOP("PaletteEditor", "Green"),         QT_TRANSLATE_NOOP("PaletteEditor", "Yellow"),
        QT_TRANSLATE_NOOP("PaletteEditor", "Blue"),          QT_TRANSLATE_NOOP("PaletteEditor", "Magenta"),
        QT_TRANSLATE_NOOP("PaletteEditor", "Cyan"),          QT_TRANSLATE_NOOP("PaletteEditor", "White"),
        QT_TRANSLATE_NOOP("PaletteEditor", "Bright Black"),  QT_TRANSLATE_NOOP("PaletteEditor", "Bright Red"),
        QT_TRANSLATE_NOOP("PaletteEditor", "Bright Green"),  QT_TRANSLATE_NOOP("PaletteEditor", "Bright Yellow"),
        QT_TRANSLATE_NOOP("PaletteEditor", "Bright Blue"),   QT_TRANSLATE_NOOP("PaletteEditor", "Bright Magenta"),
        QT_TRANSLATE_NOOP("PaletteEditor", "Bright Cyan"),   QT_TRANSLATE_NOOP("PaletteEditor", "Bright White"),
    };
    for (const char *name : ansi)
        labels.append(QCoreApplication::translate("PaletteEditor", name));
    return labels;
}

QColor colour(int slot, const SettingsMap &overrides, const SettingsMap &inherited) {
    SettingsMap merged = inherited;
    // An override replaces the inherited entry even when its text does not read as a colour; the
    // slot then shows the built-in default, not the inherited colour.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        merged.insert(it.key(), it.value());
    return ZarvoTerminalOptions(merged).colour(slot);
}

namespace {

// An extended-range colour outside 0..1 has no sRGB form to store.
bool hasSRGBForm(const QColor &c) {
    if (!c.isValid())
        return false;
    if (c.spec() != QColor::ExtendedRgb)
        return true;
    // Written as a negated range test so that NaN, for which both comparisons are false, is turned
    // down too.
    for (float f : {c.redF(), c.greenF(), c.blueF()})
        if (!(f >= 0.0f && f <= 1.0f))
            return false;
    return true;
}

} // namespace

void setColour(const SettingsMapBinding &overrides, const SettingsMap &inherited, int slot, const QColor &c) {
    const QString newText = hasSRGBForm(c) ? ZarvoTerminalOptions::colourString(c) : QString();
    // The inherited side is read through the terminal options, so a slot missing from `inherited`
    // is compared with its built-in default. Picking exactly that colour removes the override, and
    // the slot follows later changes of the inherited value again.
    const QString inheritedText = ZarvoTerminalOptions::colourString(ZarvoTerminalOptions(inherited).colour(slot));
    SettingsMap map = overrides.get();
    if (newText == inheritedText || newText.isEmpty())
        map.remove(slotKey(slot));
    else
        map.insert(slotKey(slot), newText);
    overrides.set(map);
}

void resetAll(const SettingsMapBinding &overrides) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Fetched anew on each pass: a copy taken once before the loop would have to carry the
        // earlier removals itself, or the next write would bring them back.
        SettingsMap map = overrides.get();
        map.remove(slotKey(slot));
        overrides.set(map);
    }
}

} // namespace vendrel::palette
