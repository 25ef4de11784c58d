// What the snippet views draw with: palette text colours that follow the
// appearance, the fonts, and the thin frame around the command input and
// the session list.
#pragma once

#include <QFont>
#include <QLabel>
#include <QWidget>

namespace vendrel {

class Color;

namespace snippetlook {

QFont font(qreal size, QFont::Weight weight = QFont::Normal);
QFont monoFont(qreal size);
QFont headlineFont();
QFont captionFont();

// A plain-text label (names and commands show as typed, never as markup)
// in a palette colour resolved again whenever the appearance changes.
class TintedLabel : public QLabel {
public:
    TintedLabel(const QString &text, const Color &colour, const QFont &font, QWidget *parent = nullptr);
    void setColour(const Color &colour);

protected:
    void changeEvent(QEvent *event) override;

private:
    void apply();
    const Color *colour_;
};

// A 1 px rectangular border in the input-border colour, drawn inside its
// bounds around whatever it holds.
class FramedBox : public QWidget {
public:
    explicit FramedBox(QWidget *content, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A tooltip that shows `text` as typed (Qt would take "<b>" for markup).
QString plainToolTip(const QString &text);

// A window's background in the content colour, kept in step with the
// appearance (sheets and the picker).
void paintContentBackground(QWidget *window);
bool isThemeEvent(const QEvent *event);

} // namespace snippetlook
} // namespace vendrel
