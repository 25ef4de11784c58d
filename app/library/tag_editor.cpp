/*
 * Edits a list of tags, shown as chips with an entry field and suggestions, and a free-text note.
 * Both editors read and write through get/set bindings; TagEditor also remembers which tags and
 * suggestions it last drew, and refresh rebuilds the chips only when these differ from the current
 * ones. Typed text is committed when focus leaves, when the widget is hidden or when it is
 * destroyed, and for tags also on Return. Except for Return, these commits are queued with a zero
 * timer and check the state again when they run.
 */
#include "app/library/tag_editor.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/library/flow_layout.h"
#include "app/library/library_fonts.h"
#include "app/library/model/session_library.h"

namespace vendrel {

namespace {

constexpr Color kChipText = Color::dynamic(0x1E7A46, 0x7BC89A);
constexpr Color kChipFill = Color::dynamic(0xE6F4EB, 0x12291C);
constexpr Color kBoxFill = Color::dynamic(0xFFFFFF, 0x0A120D);
constexpr Color kBoxLine = Color::dynamic(0xDCE4DC, 0x1E4030);
constexpr Color kSuggestionText = Color::dynamic(0x5B6D61, 0x8FA89A);
constexpr Color kFaint = Color::dynamic(0xAEBDB2, 0x5E7468);

// Sets one palette role to the theme colour, only when it differs (a
// palette change re-enters changeEvent).
void setRole(QWidget *w, QPalette::ColorRole role, const QColor &colour) {
    QPalette p = w->palette();
    if (p.color(role) == colour)
        return;
    p.setColor(role, colour);
    w->setPalette(p);
}

bool isThemeEvent(const QEvent *event) {
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
           event->type() == QEvent::StyleChange;
}

void paintBox(QWidget *w) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    // The 0.5 wide pen is centred on the rectangle's edge, so half of it, 0.25, would fall outside
    // the widget without this inset.
    const QRectF r = QRectF(w->rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(QPen(kBoxLine.resolve(w), 0.5));
    p.setBrush(kBoxFill.resolve(w));
    p.drawRoundedRect(r, 6, 6);
}

// The rounded box around the chips and the field; a click anywhere in it
// puts the caret in the field.
class TagBox final : public QWidget {
public:
    TagBox(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("tagBox")); }
    // Not owned. The editor sets it once the field exists; until then a press does nothing.
    QWidget *target = nullptr;

protected:
    void paintEvent(QPaintEvent *) override { paintBox(this); }
    void mousePressEvent(QMouseEvent *) override {
        if (target)
            target->setFocus(Qt::MouseFocusReason);
    }
};

// "+tag" in a dashed capsule.
class SuggestionButton final : public QToolButton {
public:
    SuggestionButton(const QString &text, QWidget *parent) : QToolButton(parent) {
        setObjectName(QStringLiteral("tagSuggestion"));
        setText(text);
        setFont(theme::kitFont(10));
        setCursor(Qt::PointingHandCursor);
        // A click does not take the focus, so picking a suggestion while a tag is half typed does
        // not commit the draft through the field's FocusOut.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(text()) + 14, fm.height() + 5);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPen dash(kFaint.resolve(this), 1);
        // Dash lengths count in pen widths; at width 1 that is 3 drawn and 2.5 left open.
        dash.setDashPattern({3, 2.5});
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(kSuggestionText.resolve(this));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// A free function taking its own arguments, so that it can still run after the editor is gone.
// Empty pieces and those normalizedTag rejects are dropped, as are tags already present. If
// normalizedTag leaves the pieces unchanged, "web,,db,web" on a list holding db writes once,
// adding web.
void commitTagText(const TagsBinding &tags, const QString &draft) {
    for (const QString &piece : draft.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::optional<QString> tag = SessionLibrary::normalizedTag(piece);
        if (!tag)
            continue;
        // Read again for each tag: every added one is its own write.
        QStringList current = tags.get();
        if (current.contains(*tag))
            continue;
        current << *tag;
        tags.set(current);
    }
}

} // namespace

// --- TagChip -----------------------------------------------------------------

TagChip::TagChip(const QString &text, bool selected, std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), text_(text), selected_(selected) {
    setObjectName(QStringLiteral("tagChip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(3);
    label_ = new QLabel(text, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(library::monoFont(9.5));
    row->addWidget(label_, 0, Qt::AlignVCenter);
    // Without a callback the chip is display only and remove_ stays null, so later uses must test
    // it.
    if (onRemove) {
        remove_ = new QToolButton(this);
        remove_->setObjectName(QStringLiteral("removeTag"));
        remove_->setAutoRaise(true);
        remove_->setFixedSize(12, 12);
        remove_->setIconSize(QSize(7, 7));
        remove_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
        remove_->setToolTip(QCoreApplication::translate("TagEditor", "Remove tag"));
        connect(remove_, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
        row->addWidget(remove_, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyTheme();
}

// The icon is made in a given colour and does not follow the palette, so it has to be created
// again whenever the theme changes.
void TagChip::applyTheme() {
    const QColor fg = selected_ ? QColor(Qt::white) : kChipText.resolve(this);
    setRole(label_, QPalette::WindowText, fg);
    if (remove_)
        remove_->setIcon(icons::icon("xmark", fg));
}

void TagChip::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (isThemeEvent(event))
        applyTheme();
}

void TagChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Alpha 51 of 255 is one fifth opaque, so a selected chip lets the background behind it show
    // through.
    QColor fill = selected_ ? QColor(255, 255, 255, 51) : kChipFill.resolve(this);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
}

// --- TagEditor ---------------------------------------------------------------

TagEditor::TagEditor(TagsBinding tags, QStringList suggestions, QWidget *parent)
    : QWidget(parent), tags_(std::move(tags)), suggestions_(std::move(suggestions)) {
    setObjectName(QStringLiteral("tagEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *box = new TagBox(this);
    box_ = box;
    boxFlow_ = new FlowLayout(4, box_);
    boxFlow_->setContentsMargins(8, 6, 8, 6);
    field_ = new QLineEdit(box_);
    field_->setObjectName(QStringLiteral("newTagField"));
    field_->setPlaceholderText(QCoreApplication::translate("TagEditor", "+new tag"));
    field_->setFont(theme::kitFont(11));
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    field_->installEventFilter(this);
    setRole(field_, QPalette::Text, Color::textPrimary.resolve(this));
    box->target = field_;
    // Sizes the field to its text, or to the placeholder when empty, so that it flows among the
    // chips like one of them. A text 20 wide gives 26 and is raised to 44; one 60 wide gives 66.
    const auto fit = [this] {
        const QFontMetrics fm(field_->font());
        const QString shown = field_->text().isEmpty() ? field_->placeholderText() : field_->text();
        field_->setFixedWidth(std::max(44, fm.horizontalAdvance(shown) + 6));
    };
    fit();
    connect(field_, &QLineEdit::textChanged, this, fit);
    connect(field_, &QLineEdit::returnPressed, this, &TagEditor::commitDraft);
    boxFlow_->addWidget(field_);
    column->addWidget(box_);

    suggestionRow_ = new QWidget(this);
    suggestionRow_->setObjectName(QStringLiteral("tagSuggestions"));
    suggestionFlow_ = new FlowLayout(4, suggestionRow_);
    column->addWidget(suggestionRow_);
    rebuild();
}

// The field is a child and is deleted only after this body, so its text can still be read. The
// timer hangs on the application and holds copies, because one tied to this editor would be
// cancelled with it, as happens to a commit that hideEvent has queued.
TagEditor::~TagEditor() {
    field_->removeEventFilter(this);
    // Leaving the screen with text typed: it still goes to the session.
    if (!field_->text().isEmpty())
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [tags = tags_, draft = field_->text()] { commitTagText(tags, draft); });
}

QString TagEditor::draft() const { return field_->text(); }

// Compared without regard to case: with the tag "prod" set, a suggestion "Prod" is not offered.
// The order of suggestions_ is kept.
QStringList TagEditor::availableSuggestions() const {
    const QStringList current = tags_.get();
    QStringList out;
    for (const QString &s : suggestions_) {
        const bool taken = std::any_of(current.begin(), current.end(), [&](const QString &t) {
            return t.compare(s, Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            out << s;
    }
    return out;
}

// The field is cleared before the tags are written, so a queued focus or hide commit finds it
// empty and does not commit the same text again.
void TagEditor::commitDraft() {
    const QString draft = field_->text();
    field_->clear();
    commitTagText(tags_, draft);
    refresh();
}

// Takes out every copy of the tag; if there was none, nothing is written.
void TagEditor::remove(const QString &tag) {
    QStringList current = tags_.get();
    if (current.removeAll(tag) == 0)
        return;
    tags_.set(current);
    refresh();
}

// Adds the suggestion as a single tag without splitting it at commas, unlike typed text. A draft
// in the field stays untouched.
void TagEditor::addSuggestion(const QString &suggestion) {
    const std::optional<QString> tag = SessionLibrary::normalizedTag(suggestion);
    if (!tag)
        return;
    QStringList current = tags_.get();
    if (current.contains(*tag))
        return;
    current << *tag;
    tags_.set(current);
    refresh();
}

void TagEditor::setSuggestions(const QStringList &suggestions) {
    suggestions_ = suggestions;
    refresh();
}

// The editor does not listen to the binding, so a change made elsewhere shows only when this runs.
void TagEditor::refresh() {
    if (tags_.get() != shownTags_ || availableSuggestions() != shownSuggestions_)
        rebuild();
}

// Reads the layout, not the child widgets: chips dropped by rebuild may still be alive until the
// event loop deletes them, but are no longer in the layout.
QList<TagChip *> TagEditor::chips() const {
    QList<TagChip *> out;
    for (int i = 0; i < boxFlow_->count(); ++i)
        if (auto *chip = qobject_cast<TagChip *>(boxFlow_->itemAt(i)->widget()))
            out << chip;
    return out;
}

QList<QToolButton *> TagEditor::suggestionButtons() const {
    QList<QToolButton *> out;
    for (int i = 0; i < suggestionFlow_->count(); ++i)
        if (auto *b = qobject_cast<QToolButton *>(suggestionFlow_->itemAt(i)->widget()))
            out << b;
    return out;
}

void TagEditor::rebuild() {
    shownTags_ = tags_.get();
    shownSuggestions_ = availableSuggestions();
    // Chips go later: a chip's own remove button may be what runs this.
    const auto drop = [](FlowLayout *flow, QWidget *keep) {
        // Runs from the end because takeAt moves the later items down by one.
        for (int i = flow->count() - 1; i >= 0; --i) {
            QWidget *w = flow->itemAt(i)->widget();
            if (w == keep)
                continue;
            // Deleting the layout item leaves its widget alive. The widget is hidden at once, as
            // it would otherwise stay on screen until deleteLater takes effect.
            delete flow->takeAt(i);
            w->hide();
            w->deleteLater();
        }
    };
    drop(boxFlow_, field_);
    drop(suggestionFlow_, nullptr);
    // Chips before the field, in the list's order.
    boxFlow_->removeWidget(field_);
    // The field was kept because it holds the draft and the focus; it is only moved behind the new
    // chips. Each callback owns a copy of its tag, since remove leads back here and replaces
    // shownTags_.
    for (const QString &tag : shownTags_)
        boxFlow_->addWidget(new TagChip(tag, false, [this, tag] { remove(tag); }, box_));
    boxFlow_->addWidget(field_);
    for (const QString &s : shownSuggestions_) {
        auto *b = new SuggestionButton(QCoreApplication::translate("TagEditor", "+%1").arg(s), suggestionRow_);
        connect(b, &QToolButton::clicked, this, [this, s] { addSuggestion(s); });
        suggestionFlow_->addWidget(b);
    }
    suggestionRow_->setVisible(!shownSuggestions_.isEmpty());
    boxFlow_->invalidate();
    updateGeometry();
}

// Waits for the event loop because focus can return to the field at once; only if it is still
// elsewhere is the draft committed. The event itself is passed on, so the field handles its focus
// change as usual.
bool TagEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == field_ && event->type() == QEvent::FocusOut)
        QTimer::singleShot(0, this, [this] {
            if (!field_->hasFocus() && !field_->text().isEmpty())
                commitDraft();
        });
    return QWidget::eventFilter(watched, event);
}

void TagEditor::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (isThemeEvent(event))
        setRole(field_, QPalette::Text, Color::textPrimary.resolve(this));
}

// Hiding a focused field can queue this and the focus commit together. Whichever runs first
// empties the field, and the other then does nothing.
void TagEditor::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!field_->text().isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (!field_->text().isEmpty())
                commitDraft();
        });
}

// --- NoteField ---------------------------------------------------------------

NoteField::NoteField(StringBinding note, QWidget *parent) : QWidget(parent), note_(std::move(note)) {
    setObjectName(QStringLiteral("noteField"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(5, 5, 5, 5);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("noteEditor"));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(theme::kitFont(12));
    editor_->setPlaceholderText(QCoreApplication::translate("NoteField", "Details about this server\u2026"));
    // Left transparent so that the box drawn by paintEvent shows behind the text.
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    editor_->viewport()->setAutoFillBackground(false);
    editor_->document()->setDocumentMargin(2);
    editor_->setPlainText(note_.get());
    editor_->installEventFilter(this);
    applyTheme();
    v->addWidget(editor_);
}

// As with the tags, the write is queued on the application with copies of the binding and the
// text. It compares again when it runs, since the note may have been written in the meantime.
NoteField::~NoteField() {
    editor_->removeEventFilter(this);
    if (const QString d = draft(); d != note_.get())
        QTimer::singleShot(0, QCoreApplication::instance(), [note = note_, d] {
            if (d != note.get())
                note.set(d);
        });
}

QString NoteField::draft() const { return editor_->toPlainText(); }
bool NoteField::placeholderShown() const { return editor_->toPlainText().isEmpty(); }

// Writes only a changed text, so a focus loss followed by a hide stores it once. An emptied note
// counts as a change and is saved as empty.
void NoteField::commit() {
    const QString d = draft();
    if (d != note_.get())
        note_.set(d);
}

bool NoteField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == editor_) {
        if (event->type() == QEvent::FocusOut)
            QTimer::singleShot(0, this, [this] {
                if (!editor_->hasFocus())
                    commit();
            });
    }
    return QWidget::eventFilter(watched, event);
}

void NoteField::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (isThemeEvent(event))
        applyTheme();
}

// The placeholder has a palette role of its own, so setting the text colour alone would not reach
// it.
void NoteField::applyTheme() {
    setRole(editor_, QPalette::Text, Color::textPrimary.resolve(this));
    setRole(editor_, QPalette::PlaceholderText, kFaint.resolve(this));
}

// Queued so that the write runs after the hide has been handled, not in the middle of it.
void NoteField::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (draft() != note_.get())
        QTimer::singleShot(0, this, [this] { commit(); });
}

void NoteField::paintEvent(QPaintEvent *) { paintBox(this); }

} // namespace vendrel
