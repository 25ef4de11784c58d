/*
 * Keeps a text widget and an owner's string in step through a pair of get and set functions.
 * Typing travels from the widget's textChanged signal through edited() to the owner; refresh()
 * carries the owner's text the other way, and writing_ keeps that from echoing back. The
 * constructor creates either the multi-line view or the single-line field, and the other pointer
 * stays null for the life of the object. CommandField wraps the single-line form, paints the frame
 * around it and keeps the text colour matched to the theme.
 */
#include "app/terminal/command_input.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "app/common/theme.h"

namespace vendrel {
namespace {

// No predictive text (corrections, completions) and no automatic capitals.
constexpr Qt::InputMethodHints kVerbatimHints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;

} // namespace

CommandInput::CommandInput(StringBinding text, bool multiline, bool pill, QWidget *parent)
    : QWidget(parent), binding_(std::move(text)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Either half of the binding may be empty: without get the input starts blank, without set
    // edits stay in the widget.
    const QString initial = binding_.get ? binding_.get() : QString();
    if (multiline) {
        textView_ = new QPlainTextEdit(this);
        textView_->setObjectName(QStringLiteral("commandText"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system's fixed font can have a size of its own; this gives it the point size of the
        // general interface font.
        mono.setPointSizeF(QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF());
        mono.setWeight(QFont::Normal);
        textView_->setFont(mono);
        textView_->document()->setDocumentMargin(kTextInset);
        textView_->setInputMethodHints(kVerbatimHints);
        // Set before the signal is connected, so filling in the initial text does not call the
        // owner's set.
        textView_->setPlainText(initial);
        connect(textView_, &QPlainTextEdit::textChanged, this, &CommandInput::edited);
        layout->addWidget(textView_);
        setFocusProxy(textView_);
    } else {
        field_ = new QLineEdit(initial, this);
        field_->setObjectName(QStringLiteral("commandLine"));
        if (pill) {
            field_->setFrame(false);
            field_->setAttribute(Qt::WA_MacShowFocusRect, false);
            QPalette p = field_->palette();
            // The field would otherwise paint its own base colour over the background drawn by the
            // owner.
            p.setColor(QPalette::Base, Qt::transparent);
            field_->setPalette(p);
            field_->setFont(theme::kitFont(12.5));
        }
        field_->setInputMethodHints(kVerbatimHints);
        QSizePolicy policy = field_->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        field_->setSizePolicy(policy);
        connect(field_, &QLineEdit::textChanged, this, &CommandInput::edited);
        layout->addWidget(field_);
        setFocusProxy(field_);
    }
}

void CommandInput::setBinding(StringBinding text) {
    // From here on edits go to the new owner only. If the new binding has no get, the old text
    // stays on show.
    binding_ = std::move(text);
    refresh();
}

QString CommandInput::text() const { return textView_ ? textView_->toPlainText() : field_->text(); }

void CommandInput::refresh() {
    if (!binding_.get)
        return;
    const QString wanted = binding_.get();
    // Also ends the round trip of an edit: typing "ls" stores "ls" with the owner, and a refresh
    // that follows finds the same text and leaves the widget alone.
    if (wanted == text())
        return;
    // Both setters emit textChanged before they return, which runs edited(). The flag must
    // therefore span the call, or the owner would be handed its own value back as an edit.
    writing_ = true;
    if (textView_)
        textView_->setPlainText(wanted);
    else
        field_->setText(wanted);
    writing_ = false;
}

void CommandInput::edited() {
    if (writing_ || !binding_.set)
        return;
    binding_.set(text());
}

CommandField::CommandField(StringBinding text, QWidget *parent)
    : QWidget(parent), input_(new CommandInput(std::move(text), false, true, this)) {
    setObjectName(QStringLiteral("commandField"));
    auto *layout = new QHBoxLayout(this);
    // The margin of 9 is wider than the corner radius of 6, so the input stays clear of the
    // rounded corners.
    layout->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    layout->addWidget(input_);
    setFixedHeight(kHeight);
    setFocusProxy(input_);
    colourText();
}

void CommandField::colourText() {
    // Not null, because the constructor asks for the single-line form.
    QLineEdit *field = input_->field();
    const QColor text = Color::textPrimary.resolve(this);
    if (field->palette().color(QPalette::Text) == text)
        return;
    // Starts from the field's present palette so that its transparent base is kept.
    QPalette p = field->palette();
    p.setColor(QPalette::Text, text);
    field->setPalette(p);
}

void CommandField::changeEvent(QEvent *event) {
    // A new appearance: the text follows the fill.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::StyleChange)
        colourText();
    QWidget::changeEvent(event);
}

void CommandField::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colours are resolved at every paint, so unlike the text colour they need no handling in
    // changeEvent.
    p.setPen(QPen(Color::inputBorder.resolve(this), kBorder));
    p.setBrush(Color::inputBackground.resolve(this));
    // The border lies inside the edge.
    const double half = kBorder / 2;
    // The pen is centred on the path. With a border of 0.5 the path moves in by 0.25, so at the
    // left edge the stroke covers 0 to 0.5 and none of it is clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRadius, kRadius);
}

} // namespace vendrel
