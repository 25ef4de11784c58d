// The key sheets' colours, fonts and symbols, in one place: each sheet asks
// for a role ("muted text", "headline") and this file maps it onto the
// application's theme.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace vendrel::keysheet {

// Each in the appearance `drawnIn` draws in (the application's when null).
QColor mutedText(const QWidget *drawnIn = nullptr);
QColor faintText(const QWidget *drawnIn = nullptr);
QColor placeholderText(const QWidget *drawnIn = nullptr);
QColor fieldBackground(const QWidget *drawnIn = nullptr);
// The headline green (the accent), the mismatch red, the warning orange.
QColor successGreen(const QWidget *drawnIn = nullptr);
QColor errorRed(const QWidget *drawnIn = nullptr);
QColor warningOrange(const QWidget *drawnIn = nullptr);

// The system font at a size in device-independent pixels.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
// The sheets' headline style.
QFont headlineFont();
// The system's fixed-pitch font at a size in device-independent pixels.
QFont monoFont(qreal size);

// A symbol of the icon map.
QPixmap symbol(const QString &name, const QColor &colour, int size);

// The text colours a widget can be given by role, so that a change of
// appearance can colour it again.
enum class TextRole { primary, muted, faint, placeholder, success, error, warning };
QColor colour(TextRole role, const QWidget *drawnIn = nullptr);

// A label in `font` and the role's colour; wrapping when asked.
QLabel *makeLabel(const QString &text, const QFont &font, TextRole role, QWidget *parent, bool wrap = false);
// Colours the widget's text by `role` and remembers the role.
void setTextRole(QWidget *widget, TextRole role);
// Colours `root` and every widget below it that has a role again, in the
// current appearance.
void recolour(QWidget *root);

} // namespace vendrel::keysheet
