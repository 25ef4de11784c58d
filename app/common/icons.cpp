/*
 * Draws the program's icons from small SVG fragments held in one table, in a colour chosen by the
 * caller. find() looks a name up, document() wraps its fragment into a full SVG with the colour
 * filled in, and render() paints that through QSvgRenderer. svg() gives the document, pixmap() a
 * finished picture, and icon() a QIcon whose engine calls render() again for each paint or pixmap.
 * No drawn result is kept here, so a changed palette colour shows at the next paint. A name
 * missing from the table draws a plain dot, except in svg(), which returns nothing.
 */
#include "app/common/icons.h"

#include <optional>

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

#include "app/common/theme.h"

namespace vendrel::icons {
namespace {

// One table entry. Both pointers refer to string literals, so entries and pointers to them stay
// valid for the whole run.
struct IconShape {
    // Matched exactly, case included, by find(). The first match wins, so a second entry with the
    // same name would never be drawn.
    const char *name;
    // A fragment without a root element; document() supplies that. What an element does not set it
    // inherits from the group there: no fill, a stroke in the icon's colour, width 1.4. A solid
    // part therefore needs its own fill of "{c}", as the dot of info.circle has.
    const char *body; // SVG elements; "{c}" stands for the colour
};

// 16x16, stroked 1.4 wide in the icon's colour unless an element says
// otherwise. Filled variants cut their marks out with the even-odd rule so
// they stay one colour.
constexpr IconShape kShapes[] = {
    // Warnings and notes.
    {"exclamationmark.triangle",
     R"(<path d="M8 1.8 L14.8 13.8 H1.2 Z"/><path d="M8 6 V9.5"/><circle cx="8" cy="11.7" r="0.6" fill="{c}" stroke="none"/>)"},
    {"exclamationmark.triangle.fill",
     R"(<path fill="{c}" stroke="none" fill-rule="evenodd" d="M8 1 L15.3 14.2 H0.7 Z M7.25 5.2 H8.75 L8.45 10.2 H7.55 Z M8 11.2 A1 1 0 1 0 8 13.2 A1 1 0 1 0 8 11.2 Z"/>)"},
    {"exclamationmark.circle.fill",
     R"(<path fill="{c}" stroke="none" fill-rule="evenodd" d="M8 1 A7 7 0 1 0 8 15 A7 7 0 1 0 8 1 Z M7.25 4 H8.75 L8.45 9.2 H7.55 Z M8 10.3 A1 1 0 1 0 8 12.3 A1 1 0 1 0 8 10.3 Z"/>)"},
    {"info.circle",
     R"(<circle cx="8" cy="8" r="6.5"/><path d="M8 7.2 V11.5"/><circle cx="8" cy="4.8" r="0.7" fill="{c}" stroke="none"/>)"},
    // The settings categories.
    {"network",
     R"(<circle cx="8" cy="8" r="6.5"/><ellipse cx="8" cy="8" rx="2.8" ry="6.5"/><path d="M1.5 8 H14.5 M2.6 4.6 H13.4 M2.6 11.4 H13.4"/>)"},
    {"terminal", R"(<rect x="1.5" y="2.5" width="13" height="11" rx="2"/><path d="M4.5 6 L7 8 L4.5 10 M8.5 10.5 H11.5"/>)"},
    {"apple.terminal",
     R"(<rect x="1.5" y="2.5" width="13" height="11" rx="2.5"/><path d="M1.5 5 H14.5 M4.5 7.5 L6.5 9 L4.5 10.5 M7.5 11 H10"/>)"},
    {"key", R"(<circle cx="5" cy="8" r="3"/><path d="M8 8 H14.5 M12 8 V10.5 M14.2 8 V10"/>)"},
    // The key manager: its page and its card, the sheets' result mark.
    {"key.horizontal", R"(<circle cx="4.5" cy="8" r="3"/><path d="M7.5 8 H15 M12.5 8 V10.5 M14.7 8 V10"/>)"},
    {"key.fill",
     R"(<circle cx="5" cy="8" r="3" fill="{c}"/><path d="M8 8 H14.5 M12 8 V10.5 M14.2 8 V10"/>)"},
    {"checkmark.circle.fill",
     R"(<path fill="{c}" stroke="none" fill-rule="evenodd" d="M8 1 A7 7 0 1 0 8 15 A7 7 0 1 0 8 1 Z M4.6 8.3 L5.6 7.3 L7.2 8.9 L10.6 5.5 L11.6 6.5 L7.2 10.9 Z"/>)"},
    {"doc.text",
     R"(<path d="M3.5 1.5 H9.5 L12.5 4.5 V14.5 H3.5 Z"/><path d="M9.5 1.5 V4.5 H12.5 M5.5 7.5 H10.5 M5.5 10 H10.5 M5.5 12.5 H8.5"/>)"},
    {"keyboard",
     R"(<rect x="1" y="4" width="14" height="8.5" rx="1.5"/><path d="M3.6 6.6 H4 M6 6.6 H6.4 M8.6 6.6 H9 M11.2 6.6 H11.6 M3.6 8.5 H4 M6 8.5 H6.4 M8.6 8.5 H9 M11.2 8.5 H11.6 M5 10.5 H11"/>)"},
    {"bell", R"(<path d="M4 11 V7 A4 4 0 0 1 12 7 V11 L13.5 12.5 H2.5 Z"/><path d="M6.5 14.3 H9.5"/>)"},
    {"paintpalette",
     R"(<path d="M8 1.5 A6.5 6.5 0 1 0 8 14.5 C9.2 14.5 9.5 13.6 9 12.8 C8.4 11.8 9 10.8 10.2 10.8 H11.8 A2.7 2.7 0 0 0 14.5 8 A6.5 6.2 0 0 0 8 1.5 Z"/><circle cx="4.8" cy="8" r="1" fill="{c}" stroke="none"/><circle cx="6.2" cy="4.7" r="1" fill="{c}" stroke="none"/><circle cx="9.8" cy="4.7" r="1" fill="{c}" stroke="none"/>)"},
    {"macwindow",
     R"(<rect x="1.5" y="2.5" width="13" height="11" rx="1.8"/><path d="M1.5 5.6 H14.5"/><circle cx="3.7" cy="4.1" r="0.5" fill="{c}" stroke="none"/><circle cx="5.4" cy="4.1" r="0.5" fill="{c}" stroke="none"/>)"},
    {"textformat", R"(<path d="M1.5 13 L5 3 L8.5 13 M2.8 9.5 H7.2"/><circle cx="11.8" cy="10.8" r="2.1"/><path d="M13.9 8.4 V13"/>)"},
    {"checklist",
     R"(<path d="M1.8 4 L3 5.2 L5 3 M1.8 8.5 L3 9.7 L5 7.5 M1.8 13 L3 14.2 L5 12 M7.5 4.2 H14.5 M7.5 8.7 H14.5 M7.5 13.2 H14.5"/>)"},
    {"character.textbox",
     R"(<rect x="1.5" y="2" width="13" height="12" rx="2"/><path d="M4.5 11.5 L8 4.5 L11.5 11.5 M5.8 9 H10.2"/>)"},
    {"cable.connector",
     R"(<path d="M6 1.5 V4 M10 1.5 V4"/><rect x="4" y="4" width="8" height="4.5" rx="1.2"/><path d="M8 8.5 V11 C8 13 6 13 5 14.5"/>)"},
    {"arrow.triangle.branch",
     R"(<path d="M4 14.5 V10 C4 7.5 8 7.5 8 5 V2 M8 5 C8 7.5 12 7.5 12 10 V14.5 M5.8 3.8 L8 1.6 L10.2 3.8"/>)"},
    {"person",
     R"(<circle cx="8" cy="5" r="3"/><path d="M2.5 14.5 C2.5 10.8 5 9.5 8 9.5 C11 9.5 13.5 10.8 13.5 14.5 Z"/>)"},
    {"phone.connection",
     R"(<path d="M3.2 1.8 L5.2 1.5 L6.3 4.6 L4.9 5.7 C5.6 7.5 6.9 8.9 8.6 9.9 L9.8 8.4 L12.8 9.6 L12.5 11.7 C12.3 12.6 11.4 13.1 10.5 12.9 C6.4 12 3.2 8.6 2.3 4.5 C2.1 3.3 2.4 2.1 3.2 1.8 Z"/><path d="M10 1.8 A4.5 4.5 0 0 1 14.2 6 M9.6 4.2 A2.2 2.2 0 0 1 11.8 6.4"/>)"},
    {"person.badge.key",
     R"(<circle cx="6" cy="4.8" r="2.6"/><path d="M1.5 13.5 C1.5 10.3 3.5 9.2 6 9.2 C7 9.2 7.9 9.4 8.6 9.8"/><circle cx="10.5" cy="11.5" r="1.7"/><path d="M12.2 11.5 H15 M14 11.5 V13"/>)"},
    {"person.badge.key.fill",
     R"(<circle cx="6" cy="4.8" r="2.6" fill="{c}"/><path fill="{c}" d="M1.5 13.5 C1.5 10.3 3.5 9.2 6 9.2 C7 9.2 7.9 9.4 8.6 9.8 L8 13.5 Z"/><circle cx="10.5" cy="11.5" r="1.7"/><path d="M12.2 11.5 H15 M14 11.5 V13"/>)"},
    {"lock.shield",
     R"(<path d="M8 1.3 L13.5 3.3 V7.5 C13.5 10.8 11.2 13.3 8 14.7 C4.8 13.3 2.5 10.8 2.5 7.5 V3.3 Z"/><rect x="5.8" y="7.3" width="4.4" height="3.5" rx="0.6"/><path d="M6.7 7.3 V6.2 A1.3 1.3 0 0 1 9.3 6.2 V7.3"/>)"},
    {"checkmark.shield",
     R"(<path d="M8 1.3 L13.5 3.3 V7.5 C13.5 10.8 11.2 13.3 8 14.7 C4.8 13.3 2.5 10.8 2.5 7.5 V3.3 Z"/><path d="M5.5 8 L7.3 9.8 L10.7 6.2"/>)"},
    {"arrow.left.arrow.right", R"(<path d="M2 5 H14 M11 2 L14 5 L11 8 M14 11 H2 M5 8 L2 11 L5 14"/>)"},
    {"display", R"(<rect x="1.5" y="2" width="13" height="9" rx="1.5"/><path d="M8 11 V13.5 M5 14 H11"/>)"},
    {"arrow.triangle.2.circlepath",
     R"(<path d="M13.2 6.5 A5.5 5.5 0 0 0 3.2 5 M2.8 9.5 A5.5 5.5 0 0 0 12.8 11 M3.2 1.8 V5 H6.4 M12.8 14.2 V11 H9.6"/>)"},
    {"lock", R"(<rect x="3" y="7" width="10" height="7.5" rx="1.5"/><path d="M5 7 V5 A3 3 0 0 1 11 5 V7"/>)"},
    {"lock.fill", R"(<rect x="3" y="7" width="10" height="7.5" rx="1.5" fill="{c}"/><path d="M5 7 V5 A3 3 0 0 1 11 5 V7"/>)"},
    {"ant",
     R"(<ellipse cx="8" cy="3.8" rx="1.7" ry="1.6"/><ellipse cx="8" cy="7.4" rx="1.3" ry="1.6"/><ellipse cx="8" cy="12" rx="2.3" ry="2.7"/><path d="M6.8 6.6 L3.5 5 M9.2 6.6 L12.5 5 M6.8 8.2 L3.2 9 M9.2 8.2 L12.8 9 M6.2 10.5 L3.5 13 M9.8 10.5 L12.5 13 M7 2.4 L5.8 0.8 M9 2.4 L10.2 0.8"/>)"},
    // Library, files and sheets.
    {"folder",
     R"(<path d="M1.5 4 A1.5 1.5 0 0 1 3 2.5 H6 L7.5 4 H13 A1.5 1.5 0 0 1 14.5 5.5 V12 A1.5 1.5 0 0 1 13 13.5 H3 A1.5 1.5 0 0 1 1.5 12 Z"/>)"},
    {"folder.fill",
     R"(<path fill="{c}" d="M1.5 4 A1.5 1.5 0 0 1 3 2.5 H6 L7.5 4 H13 A1.5 1.5 0 0 1 14.5 5.5 V12 A1.5 1.5 0 0 1 13 13.5 H3 A1.5 1.5 0 0 1 1.5 12 Z"/>)"},
    {"folder.badge.plus",
     R"(<path d="M1.5 4 A1.5 1.5 0 0 1 3 2.5 H6 L7.5 4 H13 A1.5 1.5 0 0 1 14.5 5.5 V12 A1.5 1.5 0 0 1 13 13.5 H3 A1.5 1.5 0 0 1 1.5 12 Z"/><path d="M8 6.5 V11 M5.8 8.8 H10.2"/>)"},
    // The Files tab's panes.
    {"laptopcomputer", R"(<rect x="3" y="3.5" width="10" height="7" rx="1"/><path d="M1 12.5 H15"/>)"},
    {"arrow.up", R"(<path d="M8 13.5 V2.8 M3.8 7 L8 2.8 L12.2 7"/>)"},
    {"eye", R"(<path d="M1.2 8 C3 4.6 5.3 3.3 8 3.3 C10.7 3.3 13 4.6 14.8 8 C13 11.4 10.7 12.7 8 12.7 C5.3 12.7 3 11.4 1.2 8 Z"/><circle cx="8" cy="8" r="2.2"/>)"},
    {"eye.slash", R"(<path d="M1.2 8 C3 4.6 5.3 3.3 8 3.3 C10.7 3.3 13 4.6 14.8 8 C13 11.4 10.7 12.7 8 12.7 C5.3 12.7 3 11.4 1.2 8 Z"/><circle cx="8" cy="8" r="2.2"/><path d="M2.5 1.8 L13.5 14.2"/>)"},
    {"character.cursor.ibeam", R"(<path d="M1.5 12 L4.5 4 L7.5 12 M2.6 9.3 H6.4 M11.5 2.5 V13.5 M9.8 2.5 H13.2 M9.8 13.5 H13.2"/>)"},
    {"doc", R"(<path d="M3.5 1.5 H9.5 L12.5 4.5 V14.5 H3.5 Z M9.5 1.5 V4.5 H12.5"/>)"},
    {"doc.badge.plus", R"(<path d="M3.5 1.5 H9.5 L12.5 4.5 V14.5 H3.5 Z M9.5 1.5 V4.5 H12.5 M8 7 V12 M5.5 9.5 H10.5"/>)"},
    {"pencil", R"(<path d="M10.8 2.2 L13.8 5.2 L5.5 13.5 L1.8 14.2 L2.5 10.5 Z M9.3 3.7 L12.3 6.7"/>)"},
    {"arrowshape.turn.up.right.fill", R"(<path fill="{c}" stroke="none" d="M9 1.5 L15 7 L9 12.5 V9.3 C5.5 9.3 3 10.5 1 13.8 C1.6 8.6 4.3 5.3 9 4.8 Z"/>)"},
    {"gearshape",
     R"(<path d="M12.98 6.89 L14.83 7.04 L14.83 8.96 L12.98 9.11 L12.31 10.73 L13.51 12.15 L12.15 13.51 L10.73 12.31 L9.11 12.98 L8.96 14.83 L7.04 14.83 L6.89 12.98 L5.27 12.31 L3.85 13.51 L2.49 12.15 L3.69 10.73 L3.02 9.11 L1.17 8.96 L1.17 7.04 L3.02 6.89 L3.69 5.27 L2.49 3.85 L3.85 2.49 L5.27 3.69 L6.89 3.02 L7.04 1.17 L8.96 1.17 L9.11 3.02 L10.73 3.69 L12.15 2.49 L13.51 3.85 L12.31 5.27 Z" stroke-width="1.1"/><circle cx="8" cy="8" r="2.2"/>)"},
    {"magnifyingglass", R"(<circle cx="6.8" cy="6.8" r="4.8"/><path d="M10.3 10.3 L14.5 14.5"/>)"},
    {"plus", R"(<path d="M8 2.5 V13.5 M2.5 8 H13.5"/>)"},
    {"minus.circle", R"(<circle cx="8" cy="8" r="6.5"/><path d="M5 8 H11"/>)"},
    {"xmark", R"(<path d="M3.5 3.5 L12.5 12.5 M12.5 3.5 L3.5 12.5"/>)"},
    {"xmark.circle", R"(<circle cx="8" cy="8" r="6.5"/><path d="M5.5 5.5 L10.5 10.5 M10.5 5.5 L5.5 10.5"/>)"},
    {"rectangle", R"(<rect x="1.5" y="2.5" width="13" height="11" rx="1.5"/>)"},
    {"rectangle.split.1x2", R"(<rect x="1.5" y="2.5" width="13" height="11" rx="1.5"/><path d="M8 2.5 V13.5"/>)"},
    {"list.bullet.rectangle", R"(<rect x="1.5" y="2.5" width="13" height="11" rx="1.5"/><path d="M4 5.5 H5 M7 5.5 H12 M4 8 H5 M7 8 H12 M4 10.5 H5 M7 10.5 H12"/>)"},
    {"command", R"(<path d="M6 6 V4 A2 2 0 1 0 4 6 H12 A2 2 0 1 0 10 4 V12 A2 2 0 1 0 12 10 H4 A2 2 0 1 0 6 12 Z"/>)"},
    {"plus.square.on.square", R"(<rect x="4.5" y="4.5" width="10" height="10" rx="1.5"/><path d="M2.5 11 V3 A1.5 1.5 0 0 1 3 2.5 H11 M9.5 7 V12 M7 9.5 H12"/>)"},
    {"slider.horizontal.3", R"(<path d="M1.5 4 H14.5 M1.5 8 H14.5 M1.5 12 H14.5"/><circle fill="{c}" cx="5" cy="4" r="1.5"/><circle fill="{c}" cx="10.5" cy="8" r="1.5"/><circle fill="{c}" cx="6.5" cy="12" r="1.5"/>)"},
    {"checkmark", R"(<path d="M2.5 8.5 L6 12 L13.5 4"/>)"},
    {"trash", R"(<path d="M2 4 H14 M6 4 V2.5 H10 V4 M3.5 4 L4.5 14.5 H11.5 L12.5 4 M6.5 6.5 V12 M9.5 6.5 V12"/>)"},
    {"play.fill", R"(<path fill="{c}" d="M4.5 2.5 L13 8 L4.5 13.5 Z"/>)"},
    {"play.circle", R"(<circle cx="8" cy="8" r="6.5"/><path fill="{c}" d="M6.5 5.2 L11 8 L6.5 10.8 Z"/>)"},
    {"ellipsis.circle",
     R"(<circle cx="8" cy="8" r="6.5"/><circle fill="{c}" stroke="none" cx="5" cy="8" r="0.9"/><circle fill="{c}" stroke="none" cx="8" cy="8" r="0.9"/><circle fill="{c}" stroke="none" cx="11" cy="8" r="0.9"/>)"},
    {"square.and.arrow.down", R"(<path d="M5 6.5 H3.5 V14.5 H12.5 V6.5 H11 M8 1.5 V10 M5.2 7.3 L8 10.1 L10.8 7.3"/>)"},
    {"square.and.arrow.up", R"(<path d="M5 6.5 H3.5 V14.5 H12.5 V6.5 H11 M8 10 V1.5 M5.2 4.3 L8 1.5 L10.8 4.3"/>)"},
    {"waveform.path.ecg", R"(<path d="M1 8.5 H4 L5.5 4 L8 13 L10 6 L11.2 8.5 H15"/>)"},
    {"server.rack",
     R"(<rect x="1.5" y="2" width="13" height="5" rx="1.2"/><rect x="1.5" y="9" width="13" height="5" rx="1.2"/><path d="M4 4.5 H4.5 M4 11.5 H4.5 M9 4.5 H12 M9 11.5 H12"/>)"},
    {"bookmark", R"(<path d="M4 1.5 H12 V14.5 L8 11 L4 14.5 Z"/>)"},
    {"link",
     R"(<path d="M7 9 A2.8 2.8 0 0 0 11 9 L13 7 A2.8 2.8 0 0 0 9 3 L8 4 M9 7 A2.8 2.8 0 0 0 5 7 L3 9 A2.8 2.8 0 0 0 7 13 L8 12"/>)"},
    {"tag",
     R"(<path d="M1.5 2.8 V7.5 L8.5 14.5 L14.5 8.5 L7.5 1.5 H2.8 A1.3 1.3 0 0 0 1.5 2.8 Z"/><circle cx="4.8" cy="4.8" r="1"/>)"},
    {"chevron.up.chevron.down", R"(<path d="M5 6 L8 3 L11 6 M5 10 L8 13 L11 10"/>)"},
    {"chevron.left.forwardslash.chevron.right", R"(<path d="M5 4.5 L1.5 8 L5 11.5 M11 4.5 L14.5 8 L11 11.5 M9.5 3 L6.5 13"/>)"},
    {"chevron.right", R"(<path d="M6 3 L11 8 L6 13"/>)"},
    {"chevron.down", R"(<path d="M3 6 L8 11 L13 6"/>)"},
    {"return", R"(<path d="M13.5 3 V8.5 A1.5 1.5 0 0 1 12 10 H3 M6 7 L3 10 L6 13"/>)"},
    {"doc.text.magnifyingglass",
     R"(<path d="M11.5 6 V4.5 L8.5 1.5 H2.5 V14.5 H7"/><path d="M8.5 1.5 V4.5 H11.5 M4.5 7 H8 M4.5 9.5 H6.5"/><circle cx="10.8" cy="10.8" r="2.5"/><path d="M12.6 12.6 L14.8 14.8"/>)"},
    {"paintbrush",
     R"(<path d="M14 2 L8.2 9.3 M6.9 8.1 L9.4 10.6 M6.6 9.3 C4.4 9.3 4.1 11.3 3.6 12.8 C3.1 14 2 14.1 1.5 14.4 C4 14.9 7.6 14.5 8 11.6 Z"/>)"},
    {"arrow.clockwise", R"(<path d="M13 8 A5 5 0 1 1 11.2 4.2 M11.5 1.2 V4.4 H14.6"/>)"},
    {"icloud", R"(<path d="M4.5 13 A3 3 0 0 1 4 7 A4 4 0 0 1 11.7 6 A3.5 3.5 0 0 1 11.5 13 Z"/>)"},
    {"circle.fill", R"(<circle cx="8" cy="8" r="5" fill="{c}" stroke="none"/>)"},
};

// A linear search in table order; null when the name is unknown, which callers must check. The
// result points into kShapes and is never freed.
const IconShape *find(QAnyStringView name) {
    for (const IconShape &shape : kShapes)
        if (QAnyStringView::compare(name, QLatin1String(shape.name)) == 0)
            return &shape;
    return nullptr;
}

// Builds a complete 16x16 document. The colour is split in two: the RGB part goes into the stroke
// and each "{c}", the alpha part into the group's opacity. QColor(255, 136, 0, 128) gives
// "#ff8800" and "0.502".
QByteArray document(const IconShape &shape, const QColor &colour) {
    QByteArray body(shape.body);
    body.replace("{c}", colour.name(QColor::HexRgb).toLatin1());
    // Fixed notation with three decimals and a dot whatever the locale, as SVG expects.
    const QByteArray opacity = QByteArray::number(colour.alphaF(), 'f', 3);
    // Fills are off and strokes on by default for the shapes inside; the viewBox lets the renderer
    // scale the 16x16 drawing to other target sizes.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\" width=\"16\" height=\"16\">"
           "<g fill=\"none\" stroke=\"" +
           colour.name(QColor::HexRgb).toLatin1() +
           "\" stroke-width=\"1.4\" stroke-linecap=\"round\" stroke-linejoin=\"round\" opacity=\"" + opacity +
           "\">" + body + "</g></svg>";
}

// The one place that draws, shared by the engine and pixmap(). The document is built and parsed
// again at each call, so nothing must be invalidated when colour or size changes.
void render(QPainter *painter, const QRectF &rect, QAnyStringView name, const QColor &colour) {
    // The painter belongs to the caller: the hint, pen and brush set below must not leak into its
    // later drawing.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (const IconShape *shape = find(name)) {
        QSvgRenderer renderer(document(*shape, colour));
        renderer.render(painter, rect);
    } else {
        // Unknown name: a filled dot in the middle, its radius a quarter of the width. In a 16
        // wide rect that is a radius of 4, a dot 8 across.
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        const qreal r = rect.width() * 0.25;
        painter->drawEllipse(rect.center(), r, r);
    }
    painter->restore();
}

// Resolves its palette colour at every paint.
class PaletteIconEngine : public QIconEngine {
public:
    // One source of colour is used: with a palette colour set, `fixed` is ignored; with nullopt,
    // `fixed` is taken.
    PaletteIconEngine(QString name, std::optional<Color> paletteColour, QColor fixed)
        : name_(std::move(name)), paletteColour_(paletteColour), fixed_(fixed) {}

    // The icon state (on or off) is ignored, so a checked button shows the same picture as an
    // unchecked one.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        // When the target is a widget, it is handed to resolve() along with the paint. The cast
        // gives null for a pixmap or another device, and resolve() then gets null.
        const QWidget *widget = dynamic_cast<const QWidget *>(painter->device());
        render(painter, rect, name_, colourFor(mode, widget));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The pixmap holds size * scale pixels, while the ratio set next lets the painter below
        // work in units of `size`.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined, and the SVG leaves its background unpainted.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        // No widget is known here, so the palette colour is resolved with null. The colour is then
        // baked into the returned pixmap; only a new request picks up a change.
        render(&p, QRectF(QPointF(0, 0), QSizeF(size)), name_, colourFor(mode, nullptr));
        return pixmap;
    }

    // QIcon clones the engine when a shared icon is detached; the caller owns the copy. It carries
    // the palette colour itself, not a resolved value, so the copy still follows the palette.
    QIconEngine *clone() const override { return new PaletteIconEngine(name_, paletteColour_, fixed_); }
    QString key() const override { return QStringLiteral("vendrel-palette-icon"); }
    // Given back as passed in, even when the table has no such name.
    QString iconName() override { return name_; }
    // Even an unknown name draws a dot, so there is always something to show.
    bool isNull() override { return false; }

private:
    // Resolves the palette colour afresh at each call, or takes the fixed one. Normal, active and
    // selected look alike; only disabled differs.
    QColor colourFor(QIcon::Mode mode, const QWidget *widget) const {
        QColor c = paletteColour_ ? paletteColour_->resolve(widget) : fixed_;
        // Multiplied, not set, so a colour's own transparency is kept: alpha 1.0 becomes 0.4 and
        // 0.5 becomes 0.2.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        return c;
    }

    // A copy of its own, since the name reaches icon() as a view that may not outlive the call.
    QString name_;
    // Empty for an icon with a fixed colour; otherwise kept unresolved.
    std::optional<Color> paletteColour_;
    // Read only when paletteColour_ is empty; a default QColor otherwise.
    QColor fixed_;
};

} // namespace

// True exactly for names drawn as a shape rather than as the dot.
bool contains(QAnyStringView name) { return find(name) != nullptr; }

QStringList names() {
    QStringList all;
    for (const IconShape &shape : kShapes)
        all.append(QLatin1String(shape.name));
    return all;
}

// An unknown name gives an empty array here, not a document with the dot that render() draws;
// callers can test for that.
QByteArray svg(QAnyStringView name, const QColor &colour) {
    const IconShape *shape = find(name);
    return shape ? document(*shape, colour) : QByteArray();
}

// `size` is in device-independent units. With size 16 and ratio 2 the pixmap has 32x32 pixels, yet
// render() gets a 16x16 rect. The colour is fixed in the result; an icon that must follow the
// palette goes through icon().
QPixmap pixmap(QAnyStringView name, const QColor &colour, int size, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // Must come before the QPainter is made, which takes its scaling from the ratio at that
    // moment.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    render(&p, QRectF(0, 0, size, size), name, colour);
    return pixmap;
}

// The palette variant: the colour is stored unresolved, so the icon changes with the palette
// without being made again. The QIcon owns the engine. The name is not checked; contains() can
// tell beforehand.
QIcon icon(QAnyStringView name, const Color &colour) {
    return QIcon(new PaletteIconEngine(name.toString(), colour, QColor()));
}

// The fixed variant: nullopt makes colourFor() use `colour` as it is, apart from the fading for
// disabled icons.
QIcon icon(QAnyStringView name, const QColor &colour) {
    return QIcon(new PaletteIconEngine(name.toString(), std::nullopt, colour));
}

} // namespace vendrel::icons
