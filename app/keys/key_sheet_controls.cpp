/*
 * Implements the widgets the key sheets are put together from and the dialog frame around them. A
 * sheet adds pages to content() and buttons to the row, then on each change of state sets
 * visibility and texts, picks the default button and calls fitHeight(). showJobPhase() does the
 * button, result text and height part of that for sheets that run a job, working on the widgets
 * made by addJobPanes() and addButton(). Colours come from text roles, which changeEvent() applies
 * again when the palette changes.
 */
#include "app/keys/key_sheet_controls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/keys/key_sheet_style.h"

namespace vendrel {

MenuPick::MenuPick(QList<Item> items, int selection, std::function<void(int)> onChosen,
                   std::optional<int> width, QWidget *parent)
    : QComboBox(parent), onChosen_(std::move(onChosen)) {
    for (const Item &item : items)
        addItem(item.label, item.value);
    setSelection(selection);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (width)
        setMaximumWidth(*width);
    // activated comes from the user's choice alone, so setSelection() can mirror outside state
    // without calling onChosen_.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (onChosen_ && index >= 0)
            onChosen_(itemData(index).toInt());
    });
}

// With no current item the data is an invalid QVariant and the result is 0, the same as for an
// item whose value is 0.
int MenuPick::selection() const { return currentData().toInt(); }

void MenuPick::setSelection(int value) {
    // A value that no item carries gives -1, which leaves the menu with nothing selected.
    const int index = findData(value);
    if (index != currentIndex())
        setCurrentIndex(index);
}

MiddleElidedLabel::MiddleElidedLabel(const QString &text, QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFullText(text);
}

// full_ is what gets measured and painted; the copy given to QLabel keeps text() complete for
// callers. The size hint depends on full_, so the layout has to be told of the change.
void MiddleElidedLabel::setFullText(const QString &text) {
    full_ = text;
    setText(text);
    setToolTip(text);
    updateGeometry();
    update();
}

QString MiddleElidedLabel::shownText() const {
    // Worked out from the current width on each call, so a resize needs no stored state; text that
    // fits comes back unchanged.
    return fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width());
}

// Lets a layout squeeze the label down to about two letters and an ellipsis instead of holding it
// at the full text's width.
QSize MiddleElidedLabel::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("M…M")), fontMetrics().height());
}

QSize MiddleElidedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(full_) + 2, fontMetrics().height());
}

void MiddleElidedLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Replaces QLabel's own painting, so the colour must be taken from the palette here;
    // WindowText is one of the entries that setTextRole() sets.
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment() | Qt::TextSingleLine), shownText());
}

// Both labels are created without a parent; the grid hands them to the widget it is installed on,
// which then owns them.
MiddleElidedLabel *keyGridRow(QGridLayout *grid, int row, const ManagedKey &key) {
    auto *label = new QLabel(QCoreApplication::translate("KeySheet", "Key"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, row, 0);
    auto *text = new MiddleElidedLabel(QFileInfo(key.path).fileName() + QStringLiteral(" (") + key.typeLabel() +
                                       QLatin1Char(')'));
    text->setFont(keysheet::font(12.5));
    keysheet::setTextRole(text, keysheet::TextRole::muted);
    grid->addWidget(text, row, 1);
    return text;
}

KeySheet::KeySheet(QWidget *parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    outer->setSpacing(kSpacing);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(kSpacing);
    outer->addLayout(content_);
    buttons_ = new QHBoxLayout;
    buttons_->setContentsMargins(0, 0, 0, 0);
    // The stretch goes in before any button, so it takes the spare width and pushes later buttons
    // to the right.
    buttons_->addStretch(1);
    outer->addLayout(buttons_);
}

QPushButton *KeySheet::addButton(const QString &text) {
    auto *button = new QPushButton(text, this);
    // Leaves the choice of the Return button to setDefaultButton() instead of to keyboard focus.
    button->setAutoDefault(false);
    buttons_->addWidget(button);
    return button;
}

void KeySheet::setDefaultButton(QPushButton *button) {
    // Searches all descendants, so buttons inside pages lose the default too; passing null clears
    // it everywhere in this window.
    for (QPushButton *b : findChildren<QPushButton *>())
        if (b->window() == this) // not the buttons of a sheet opened over this one
            b->setDefault(b == button);
}

void KeySheet::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    // Recolouring sets palettes itself; the flag drops a palette change that arrives here
    // meanwhile, which could otherwise start the pass again.
    if (event->type() == QEvent::PaletteChange && !recolouring_) {
        recolouring_ = true;
        keysheet::recolour(this);
        recolouring_ = false;
    }
}

void KeySheet::fitHeight() {
    QLayout *l = layout();
    // Drops cached size hints, which may predate the latest change of visibility or text.
    l->invalidate();
    l->activate();
    // Wrapped labels need more height the narrower they are, so the layout is asked for its height
    // at the fixed width. If that gives 210 and the minimum is 230, the sheet becomes 230 high.
    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(kWidth) : l->totalSizeHint().height();
    setFixedHeight(qMax(h, l->totalMinimumSize().height()));
}

// The page belongs to the sheet but is in no layout until the caller adds it. Callers cast its
// layout to QVBoxLayout, so that type must stay.
QWidget *KeySheet::newPage() {
    auto *w = new QWidget(this);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(kSpacing);
    return w;
}

// Both panes are returned unhidden, and showJobPhase() does not switch them. The calling sheet
// shows or hides them, and does so before showJobPhase(), which measures the height at its end.
KeySheet::JobPanes KeySheet::addJobPanes() {
    JobPanes panes;
    panes.work = newPage();
    auto *work = static_cast<QVBoxLayout *>(panes.work->layout());
    panes.workTitle = keysheet::makeLabel(QString(), keysheet::headlineFont(), keysheet::TextRole::primary, panes.work);
    work->addWidget(panes.workTitle);
    work->addWidget(keysheet::makeLabel(
        QCoreApplication::translate("KeySheet", "A login prompt appears here if one is needed — password, key passphrase or host-key check."),
        keysheet::font(11), keysheet::TextRole::muted, panes.work, true));
    panes.progress = new QProgressBar(panes.work);
    panes.progress->setRange(0, 0);
    panes.progress->setTextVisible(false);
    work->addWidget(panes.progress);
    content()->addWidget(panes.work);

    panes.result = newPage();
    auto *result = static_cast<QVBoxLayout *>(panes.result->layout());
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    panes.icon = new QLabel(panes.result);
    titleRow->addWidget(panes.icon);
    panes.resultTitle = keysheet::makeLabel(QString(), keysheet::headlineFont(), keysheet::TextRole::success, panes.result);
    titleRow->addWidget(panes.resultTitle, 1);
    result->addLayout(titleRow);
    panes.message = keysheet::makeLabel(QString(), keysheet::font(12.5), keysheet::TextRole::muted, panes.result, true);
    result->addWidget(panes.message);
    content()->addWidget(panes.result);
    return panes;
}

// The three buttons are used in every phase and must not be null; icon, title and message are
// touched only in the two end phases. While choosing or working, the old result texts stay in
// place, so the result pane should be hidden then.
void KeySheet::showJobPhase(JobPhase phase, const JobParts &parts, bool canAct, const QString &resultTitle,
                            const QString &message) {
    if (phase == JobPhase::done) {
        parts.icon->setPixmap(keysheet::symbol(QStringLiteral("checkmark.circle.fill"), keysheet::successGreen(this), 18));
        parts.icon->show();
        keysheet::setTextRole(parts.resultTitle, keysheet::TextRole::success);
    } else if (phase == JobPhase::failed) {
        // A hidden widget takes no room in the row, so the failure title starts at the left edge.
        parts.icon->hide();
        keysheet::setTextRole(parts.resultTitle, keysheet::TextRole::primary);
    }
    if (phase == JobPhase::done || phase == JobPhase::failed) {
        parts.resultTitle->setText(resultTitle);
        parts.message->setText(message);
    }
    parts.cancel->setVisible(phase == JobPhase::pick || phase == JobPhase::working);
    parts.action->setVisible(phase == JobPhase::pick);
    parts.action->setEnabled(canAct);
    parts.done->setVisible(phase == JobPhase::done || phase == JobPhase::failed);
    setDefaultButton(phase == JobPhase::pick ? parts.action : phase == JobPhase::working ? nullptr : parts.done);
    fitHeight();
}

} // namespace vendrel
