// The theme as the settings editor draws with it: the one place that names
// the theme's header, so the editor follows the theme when it changes.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace vendrel::settingslook {

// A named theme colour ("Theme.sidebarHeader", ...) in the current
// appearance; the pair given is used while the theme lacks the name.
QColor colour(const char *name, QRgb light, QRgb dark, qreal lightAlpha = 1, qreal darkAlpha = 1);

QColor textPrimary();
QColor textSecondary();
QColor textFaint();
QColor sidebarHeader();
QColor cardFill();
QColor separator();
QColor accent();
QColor selectionFill();
// The remove buttons of the list editors.
QColor removeSymbol();

QFont font(qreal size, QFont::Weight weight = QFont::Normal);
QIcon symbol(const QString &name, const QColor &colour, int size);

} // namespace vendrel::settingslook
