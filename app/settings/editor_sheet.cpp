/*
 * Provides the shared parts of the settings sheets: small buttons, section titles, a label that
 * follows the theme and can shorten its text, and the modal sheet itself. The sheet lays out a
 * content area above a bar with the Done button, and calls onShown_ once after it first appears.
 * Label and sheet resolve their colours against themselves and do so again when a change event
 * reports a new palette or style. Both skip setting a colour already in place.
 */
#include "app/settings/editor_sheet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings/settings_look.h"

namespace vendrel {

QPushButton *makeSmallButton(const QString &title, QWidget *parent) {
    auto *button = new QPushButton(title, parent);
    button->setFont(settingslook::font(11));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // this one instead of Done.
    button->setAutoDefault(false);
    return button;
}

QPushButton *makeEditButton(QWidget *parent) {
    auto *button = makeSmallButton(QCoreApplication::translate("EditorSheet", "Edit…"), parent);
    button->setObjectName(QStringLiteral("edit"));
    return button;
}

QString plainToolTip(const QString &text) {
    // Tool tips guess whether a text is rich, so a value such as "<b>x" would lose its tag.
    // Converting it escapes the markup and shows it literally; an empty text stays empty, which
    // means no tool tip.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

QLabel *makeSectionTitle(const QString &title, QWidget *parent) {
    auto *label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(settingslook::font(11, QFont::DemiBold));
    label->setContentsMargins(4, 8, 0, 2);
    return label;
}

// ---------------------------------------------------------------- label

ThemedLabel::ThemedLabel(Color colour, QWidget *parent) : QLabel(parent), colour_(colour) {
    setTextFormat(Qt::PlainText);
    setFont(settingslook::font(12.5));
    apply();
}

void ThemedLabel::setColour(Color colour) {
    colour_ = colour;
    apply();
}

void ThemedLabel::setElidedText(const QString &text) {
    full_ = text;
    eliding_ = true;
    setToolTip(plainToolTip(text));
    elide();
}

QSize ThemedLabel::minimumSizeHint() const {
    if (!eliding_)
        return QLabel::minimumSizeHint();
    // Lets a layout narrow the label to about two letters and the ellipsis. The normal hint
    // follows the text now shown and would stop the label from shrinking further.
    return {fontMetrics().horizontalAdvance(QStringLiteral("W…W")), QLabel::minimumSizeHint().height()};
}

void ThemedLabel::elide() {
    if (!eliding_)
        return;
    // Shortens from the full text each time, not from what is shown, so a label that grows wider
    // gets its letters back.
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, qMax(width(), 1));
    // Setting a text makes the layout recalculate, which can resize the label and lead back here;
    // an unchanged text ends that round.
    if (text() != shown)
        setText(shown);
}

void ThemedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ThemedLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::StyleChange)
        apply();
}

void ThemedLabel::apply() {
    const QColor c = colour_.resolve(this);
    QPalette p = palette();
    // setPalette() sends a palette change, which calls apply() again through changeEvent(). This
    // test ends the recursion.
    if (p.color(QPalette::WindowText) == c)
        return;
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

// ---------------------------------------------------------------- sheet

EditorSheet::EditorSheet(const QSize &size, QWidget *parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    // The sheet deletes itself when closed, so it must be created with new and not be used after
    // closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(size);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(16, 12, 16, 4);
    content_->setSpacing(4);
    outer->addLayout(content_, 1);
    bar_ = new QHBoxLayout;
    bar_->setContentsMargins(16, 12, 16, 16);
    // The stretch comes first and pushes Done to the right; addLeadingButton() inserts before it,
    // at the left edge. A second leading button lands to the left of the first.
    bar_->addStretch(1);
    done_ = new QPushButton(QCoreApplication::translate("EditorSheet", "Done"), this);
    done_->setObjectName(QStringLiteral("done"));
    done_->setDefault(true);
    done_->setAutoDefault(true);
    bar_->addWidget(done_);
    outer->addLayout(bar_);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    applyTheme();
}

QPushButton *EditorSheet::addLeadingButton(const QString &title) {
    auto *button = new QPushButton(title, this);
    button->setAutoDefault(false);
    bar_->insertWidget(0, button);
    return button;
}

void EditorSheet::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A sheet can be shown again after being hidden, but its content is read the first time only.
    if (shown_)
        return;
    shown_ = true;
    // The content is read one turn after the sheet is on screen.
    QTimer::singleShot(0, this, [this] {
        if (onShown_)
            onShown_();
    });
}

void EditorSheet::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    // The sheet's own colour is set before themeChanged() runs, so an override sees the new
    // background. Plain palette changes are not handled, as applyTheme() causes one itself.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange) {
        applyTheme();
        themeChanged();
    }
}

void EditorSheet::applyTheme() {
    QPalette p = palette();
    const QColor fill = Color::contentBackground.resolve(this);
    if (p.color(QPalette::Window) == fill)
        return;
    p.setColor(QPalette::Window, fill);
    setPalette(p);
    setAutoFillBackground(true);
}

} // namespace vendrel
