// The key sheets' colours, fonts and symbols, in one place: each sheet asks
// for a role ("muted text", "headline") and this file maps it onto the
// application's theme.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

namespace vendrel::keysheet {

QColor mutedText();
QColor faintText();
QColor placeholderText();
QColor fieldBackground();
// The headline green, the mismatch red, the warning orange.
QColor successGreen();
QColor errorRed();
QColor warningOrange();

// The system font at a size in device-independent pixels.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
// The sheets' headline style.
QFont headlineFont();
// The system's fixed-pitch font at a size in device-independent pixels.
QFont monoFont(qreal size);

QIcon symbol(const QString &name, const QColor &colour, int size);

// A label in `font` and `colour`; wrapping when asked.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent,
                  bool wrap = false);
void setTextColour(QWidget *widget, const QColor &colour);

} // namespace vendrel::keysheet
