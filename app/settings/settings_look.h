// The theme as the settings editor draws with it: the palette colours of
// the library and settings pages, the kit's font and the icon map, named
// here once so the editor's files stay free of palette details.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QWidget;

namespace vendrel {
class Color;
}

namespace vendrel::settingslook {

// Each in the appearance of the window `drawnIn` belongs to (the
// application's when null).
QColor textPrimary(const QWidget *drawnIn = nullptr);
QColor textSecondary(const QWidget *drawnIn = nullptr);
QColor textFaint(const QWidget *drawnIn = nullptr);
QColor sidebarHeader(const QWidget *drawnIn = nullptr);
QColor cardFill(const QWidget *drawnIn = nullptr);
QColor separator(const QWidget *drawnIn = nullptr);
QColor accent(const QWidget *drawnIn = nullptr);
QColor selectionFill(const QWidget *drawnIn = nullptr);

// The remove buttons of the list editors: #8CA094 light, #4E6758 dark.
const Color &removeSymbol();
const Color &secondarySymbol();

QFont font(qreal size, QFont::Weight weight = QFont::Normal);
// A named icon of the icon map in a palette colour (resolved when painted).
QIcon symbol(const QString &name, const Color &colour);
// The same in a colour fixed now.
QIcon symbol(const QString &name, const QColor &colour);

} // namespace vendrel::settingslook
