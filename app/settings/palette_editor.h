// The palette row of the Colours card and its sheet: one colour well per
// slot (Colour0 ... Colour21) in "Colours" and "ANSI colours", each
// opening a colour dialog without alpha that writes on every change, and
// "Reset All". The editor writes the whole overrides map itself.
#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "app/settings/editor_sheet.h"
#include "app/settings/model/category_editor_model.h"

#include <QColorDialog>
class QPushButton;

namespace vendrel {

// A swatch button; clicking it opens the colour dialog on the well's
// colour. The swatch changes only when the bound colour differs from it, so
// a colour being dragged in the dialog is not reset by the write it causes.
class PaletteColorWell : public QToolButton {
    Q_OBJECT
public:
    PaletteColorWell(std::function<QColor()> read, std::function<void(const QColor &)> write,
                     QWidget *parent = nullptr);
    void refresh();
    QColor colour() const { return shown_; }
    // The open dialog, if any (tests pick in it).
    QColorDialog *dialog() const { return dialog_; }
    void openDialog();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The first colour of a turn is written at once; later ones in the same
    // turn (a fast drag) only the last, when the turn ends: each write saves
    // the session.
    void picked(const QColor &c);

    std::function<QColor()> read_;
    std::function<void(const QColor &)> write_;
    QColor shown_;
    bool inTurn_ = false;
    std::optional<QColor> pending_;
    QPointer<QColorDialog> dialog_;
};

class PaletteSheet : public EditorSheet {
    Q_OBJECT
public:
    PaletteSheet(SettingsMapBinding overrides, std::function<SettingsMap()> inherited, QWidget *parent);
    void refresh();
    PaletteColorWell *well(int slot) const { return wells_.value(slot); }
    QPushButton *resetButton() const { return reset_; }

private:
    SettingsMapBinding overrides_;
    std::function<SettingsMap()> inherited_;
    QList<PaletteColorWell *> wells_;
    QPushButton *reset_;
};

class PaletteButton : public QWidget {
    Q_OBJECT
public:
    PaletteButton(SettingsMapBinding overrides, std::function<SettingsMap()> inherited, QWidget *parent = nullptr);
    void refresh();
    QPushButton *editButton() const { return edit_; }
    PaletteSheet *sheet() const { return sheet_; }
    PaletteSheet *openSheet();

private:
    SettingsMapBinding overrides_;
    std::function<SettingsMap()> inherited_;
    QPushButton *edit_;
    QPointer<PaletteSheet> sheet_;
};

} // namespace vendrel
