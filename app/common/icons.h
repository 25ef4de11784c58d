// The one icon map of the application: named icons (the symbol names the
// views ask for, such as "terminal" or "exclamationmark.triangle.fill"),
// each our own 16x16 SVG drawn in one colour. An icon made from a palette
// colour resolves that colour whenever it is painted, so it follows the
// light and dark appearance without being rebuilt.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>
#include <QAnyStringView>

namespace vendrel {

class Color;

namespace icons {

bool contains(QAnyStringView name);
// Every name of the map, in its order.
QStringList names();

// The SVG document of a named icon in `colour` (empty for an unknown name).
QByteArray svg(QAnyStringView name, const QColor &colour);

// Rendered now, `size` device-independent pixels square. An unknown name
// draws a small dot, so a missing entry shows without breaking the layout.
QPixmap pixmap(QAnyStringView name, const QColor &colour, int size, qreal devicePixelRatio = 2.0);

// An icon whose colour is resolved at paint time (in the appearance of the
// widget painted on, else the application's); disabled icons are faded.
QIcon icon(QAnyStringView name, const Color &colour);
// An icon in a fixed colour (white on an accent fill, say).
QIcon icon(QAnyStringView name, const QColor &colour);

} // namespace icons
} // namespace vendrel
