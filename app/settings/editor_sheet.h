// What the palette, forwarded-ports and algorithm-order editors share: the
// row's small "Edit…" button, a label drawn in a colour of the theme that
// follows the appearance, and the sheet's frame (window-modal, fixed size,
// the content over a bar with an optional leading button and "Done", the
// default button; no cancel, since every change is written as it is made).
#pragma once

#include <functional>

#include <QDialog>
#include <QLabel>

#include "app/common/theme.h"

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace vendrel {

// "Edit…" in the small size.
QPushButton *makeEditButton(QWidget *parent);
// A small push button with any title.
QPushButton *makeSmallButton(const QString &title, QWidget *parent);

// Plain text in a theme colour, 12.5 points, optionally elided in the
// middle with the full text as its tooltip.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ThemedLabel(Color colour, QWidget *parent = nullptr);
    void setColour(Color colour);
    void setElidedText(const QString &text); // middle-elided, full text as tooltip
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply();
    void elide();
    Color colour_;
    QString full_;
    bool eliding_ = false;
};

class EditorSheet : public QDialog {
    Q_OBJECT
public:
    EditorSheet(const QSize &size, QWidget *parent);

    QVBoxLayout *content() const { return content_; }
    QHBoxLayout *bar() const { return bar_; }
    QPushButton *doneButton() const { return done_; }
    // A button at the bar's leading edge ("Reset All", "Reset to defaults").
    QPushButton *addLeadingButton(const QString &title);
    // Runs once, one turn after the sheet first comes on screen.
    void setOnShown(std::function<void()> load) { onShown_ = std::move(load); }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Colours of the sheet's own drawn parts, again after a change of
    // appearance.
    virtual void themeChanged() {}

private:
    void applyTheme();
    QVBoxLayout *content_;
    QHBoxLayout *bar_;
    QPushButton *done_;
    std::function<void()> onShown_;
    bool shown_ = false;
};

// A tooltip that shows `text` as it is (a file name with "<" or "&").
QString plainToolTip(const QString &text);

// A section title of a sheet's form ("Colours", "Forwarded ports").
QLabel *makeSectionTitle(const QString &title, QWidget *parent);

} // namespace vendrel
