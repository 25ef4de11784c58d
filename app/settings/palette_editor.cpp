/*
 * Lets the user edit a set of colours, one swatch button per slot. PaletteButton opens a
 * PaletteSheet, which builds the wells and gives each a read and a write function over the
 * overrides and inherited settings. A pick travels from the colour dialog through picked() to the
 * write function, which leaves the swatch itself alone. The swatch changes when refresh() is
 * passed from the button to the sheet to the wells, and each well reads its colour again.
 */
#include "app/settings/palette_editor.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings/model/palette_edits.h"
#include "app/settings/settings_look.h"

namespace vendrel {

// ---------------------------------------------------------------- well

PaletteColorWell::PaletteColorWell(std::function<QColor()> read, std::function<void(const QColor &)> write,
                                   QWidget *parent)
    : QToolButton(parent), read_(std::move(read)), write_(std::move(write)) {
    setFixedSize(44, 22);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &PaletteColorWell::openDialog);
    // Calls read_ at once, so whatever the read function uses must be ready before a well is
    // built.
    refresh();
}

void PaletteColorWell::refresh() {
    const QColor c = read_();
    // shown_ starts as an invalid QColor, so the first valid colour read differs and is taken.
    // Later, an equal colour ends here without a repaint.
    if (c == shown_)
        return;
    shown_ = c;
    setAccessibleDescription(c.name());
    update();
}

void PaletteColorWell::openDialog() {
    // dialog_ is a QPointer and the dialog deletes itself on close, so the pointer clears and the
    // next click builds a new dialog.
    if (dialog_) {
        dialog_->raise();
        return;
    }
    auto *dialog = new QColorDialog(shown_, window());
    dialog->setObjectName(QStringLiteral("colourDialog"));
    // Our own dialog: no alpha channel, window-modal over the sheet.
    dialog->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::NoButtons);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Connected after the constructor has taken the starting colour, so opening the dialog writes
    // nothing by itself.
    connect(dialog, &QColorDialog::currentColorChanged, this, &PaletteColorWell::picked);
    dialog_ = dialog;
    dialog->open();
}

void PaletteColorWell::picked(const QColor &c) {
    // If red, green and blue arrive in one turn, red is written, green waits in pending_, blue
    // replaces it, and the timer writes blue.
    if (inTurn_) {
        pending_ = c;
        return;
    }
    write_(c);
    inTurn_ = true;
    // A zero timer fires once control is back in the event loop. The well is its context object,
    // so it is dropped if the well is destroyed first.
    QTimer::singleShot(0, this, [this] {
        inTurn_ = false;
        if (pending_) {
            const QColor last = *pending_;
            pending_.reset();
            write_(last);
        }
    });
}

void PaletteColorWell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 44 by 22 button gives a 42 by 20 frame and a 36 by 14 swatch. The 1 pixel margin leaves
    // room for the outer 0.75 pixel of the focus ring's stroke.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(settingslook::separator(this), 1));
    p.setBrush(settingslook::cardFill(this));
    p.drawRoundedRect(r, 5, 5);
    p.setPen(QPen(QColor(0, 0, 0, 60), 0.5));
    p.setBrush(shown_);
    p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 3, 3);
    if (hasFocus()) {
        p.setPen(QPen(settingslook::accent(this), 1.5));
        // The brush still holds shown_ here, and without this the ring would be filled with it.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 5, 5);
    }
}

// ---------------------------------------------------------------- sheet

PaletteSheet::PaletteSheet(SettingsMapBinding overrides, std::function<SettingsMap()> inherited, QWidget *parent)
    : EditorSheet(QSize(460, 560), parent), overrides_(std::move(overrides)), inherited_(std::move(inherited)) {
    setObjectName(QStringLiteral("paletteSheet"));
    setWindowTitle(QCoreApplication::translate("PaletteEditor", "Colour palette"));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *form = new QWidget(scroll);
    auto *v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 8, 0);
    v->setSpacing(2);
    const QStringList labels = palette::slotLabels();
    QFormLayout *section = nullptr;
    for (int slot = 0; slot < palette::kSlotCount; ++slot) {
        // Slots below kNamedSlots go under the first title and the rest under the second. Slot 0
        // must open a section, because section is null until then.
        if (slot == 0 || slot == palette::kNamedSlots) {
            v->addWidget(makeSectionTitle(slot == 0 ? QCoreApplication::translate("PaletteEditor", "Colours")
                                                    : QCoreApplication::translate("PaletteEditor", "ANSI colours"),
                                          form));
            section = new QFormLayout;
            section->setContentsMargins(8, 0, 8, 6);
            section->setVerticalSpacing(4);
            section->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
            section->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            section->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
            v->addLayout(section);
        }
        // The functions capture the sheet and the slot number, and call inherited_() on each use,
        // so a change in the inherited settings is seen at the next refresh. The well reads during
        // construction, which works because both members are set in the initialiser list.
        auto *well = new PaletteColorWell(
            [this, slot] { return palette::colour(slot, overrides_.get(), inherited_()); },
            [this, slot](const QColor &c) { palette::setColour(overrides_, inherited_(), slot, c); }, form);
        well->setObjectName(palette::slotKey(slot));
        well->setAccessibleName(labels[slot]);
        auto *row = new QWidget(form);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(labels[slot], row);
        label->setTextFormat(Qt::PlainText);
        label->setFont(settingslook::font(12.5));
        h->addWidget(label, 1);
        h->addWidget(well);
        section->addRow(row);
        wells_.append(well);
    }
    v->addStretch(1);
    // Comes after the layout is filled, as QScrollArea needs the widget's layout in place first.
    // The scroll area then owns the form.
    scroll->setWidget(form);
    content()->addWidget(scroll);
    reset_ = addLeadingButton(QCoreApplication::translate("PaletteEditor", "Reset All"));
    reset_->setObjectName(QStringLiteral("resetAll"));
    connect(reset_, &QPushButton::clicked, this, [this] { palette::resetAll(overrides_); });
}

void PaletteSheet::refresh() {
    for (PaletteColorWell *well : wells_)
        well->refresh();
}

// ---------------------------------------------------------------- row

PaletteButton::PaletteButton(SettingsMapBinding overrides, std::function<SettingsMap()> inherited, QWidget *parent)
    : QWidget(parent), overrides_(std::move(overrides)), inherited_(std::move(inherited)) {
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    edit_ = makeEditButton(this);
    h->addWidget(edit_);
    h->addStretch(1);
    connect(edit_, &QPushButton::clicked, this, [this] { openSheet(); });
}

PaletteSheet *PaletteButton::openSheet() {
    // An existing sheet is returned as it is; sheet_ is null again only once that sheet has been
    // destroyed.
    if (sheet_)
        return sheet_;
    sheet_ = new PaletteSheet(overrides_, inherited_, window());
    sheet_->open();
    return sheet_;
}

void PaletteButton::refresh() {
    if (sheet_)
        sheet_->refresh();
}

} // namespace vendrel
