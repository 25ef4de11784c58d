/*
 * Builds a rounded input field from a leading icon, a frameless line edit and a trailing label,
 * and sets up the search and quick-connect fields on top of it. The shared constructor makes the
 * children; each derived one then sets its fonts and texts and calls applyColours last, which
 * draws the icons from what was set before. The widget paints the box itself, behind a line edit
 * with a transparent base.
 */
#include "app/library/sidebar_fields.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/library/library_fonts.h"

namespace vendrel {

using library::monoFont;

SidebarField::SidebarField(const QString &icon, int height, bool focusBorder, QWidget *parent)
    : QWidget(parent), icon_(icon), focusBorder_(focusBorder) {
    setFixedHeight(height);
    auto *row = new QHBoxLayout(this);
    // 10 outside the rounded rectangle, 12 inside it.
    row->setContentsMargins(22, 0, 22, 0);
    leading_ = new QLabel(this);
    row->addWidget(leading_, 0, Qt::AlignVCenter);
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The border is painted by this widget but the focus belongs to the line edit, so its focus
    // events are watched from here.
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1);
    trailing_ = new QLabel(this);
    trailing_->setTextFormat(Qt::PlainText);
    row->addWidget(trailing_, 0, Qt::AlignVCenter);
}

QString SidebarField::text() const { return edit_->text(); }

// An equal text is skipped because QLineEdit::setText would still move the cursor to the end and
// drop the undo history.
void SidebarField::setText(const QString &text) {
    if (edit_->text() != text)
        edit_->setText(text);
}

void SidebarField::applyColours() {
    leading_->setPixmap(icons::pixmap(icon_, Color::sectionLabel.resolve(this), 13, devicePixelRatioF()));
    // Without an icon name the label keeps its text: a QLabel shows either a pixmap or a text, not
    // both.
    if (!trailingIcon_.isEmpty())
        trailing_->setPixmap(icons::pixmap(trailingIcon_, Color::sectionLabel.resolve(this), 10, devicePixelRatioF()));
    QPalette p = edit_->palette();
    p.setColor(QPalette::Text, Color::textPrimary.resolve(this));
    p.setColor(QPalette::PlaceholderText, Color::placeholderText.resolve(this));
    p.setColor(QPalette::Base, Qt::transparent);
    edit_->setPalette(p);
    QPalette tp = trailing_->palette();
    tp.setColor(QPalette::WindowText, Color::sectionLabel.resolve(this));
    trailing_->setPalette(tp);
}

void SidebarField::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel centres the 1-wide pen on whole pixels: a field 34 high gets a box from 0.5
    // to 33.5.
    const QRectF box = QRectF(rect()).adjusted(10.5, 0.5, -10.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, Color::searchFieldBackground.resolve(this));
    const bool focused = focusBorder_ && edit_->hasFocus();
    p.setPen(QPen((focused ? Color::accent : Color::searchFieldBorder).resolve(this), 1));
    p.drawPath(path);
}

// Colours are baked into pixmaps and child palettes, so a theme change has to redo them.
void SidebarField::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
}

// Only asks for a repaint; the event still goes on to the line edit.
bool SidebarField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

SidebarSearchField::SidebarSearchField(QWidget *parent) : SidebarField(QStringLiteral("magnifyingglass"), 34, true, parent) {
    setObjectName(QStringLiteral("sidebarSearch"));
    layout()->setSpacing(6);
    edit_->setPlaceholderText(QCoreApplication::translate("LibraryWindow", "Search sessions"));
    edit_->setFont(theme::kitFont(12));
    trailing_->setText(QCoreApplication::translate("LibraryWindow", "Ctrl+Shift+K"));
    trailing_->setFont(monoFont(10));
    connect(edit_, &QLineEdit::textChanged, this, &SidebarSearchField::textChanged);
    applyColours();
}

SidebarQuickConnect::SidebarQuickConnect(QWidget *parent) : SidebarField(QStringLiteral("terminal"), 32, false, parent) {
    setObjectName(QStringLiteral("sidebarQuickConnect"));
    layout()->setSpacing(8);
    // Shown as it stands: the form of the text, not a sentence.
    edit_->setPlaceholderText(QStringLiteral("user@host:port"));
    edit_->setFont(monoFont(11.5));
    trailingIcon_ = QStringLiteral("return");
    connect(edit_, &QLineEdit::returnPressed, this, &SidebarQuickConnect::submitted);
    applyColours();
}

} // namespace vendrel
