/*
 * Builds a prompt sheet from a request and turns the way it closes into a call of the completion.
 * The constructor makes one line edit per prompt and keeps them in fields_, whose order is the
 * order of the answers. accept() and reject() both empty the fields, pass their result to answer()
 * and only then close through QDialog. Closing straight through done(), as RequestSheets does to
 * dismiss a sheet, skips both and calls no completion.
 */
#include "app/terminal/prompt_sheet.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/terminal/dialog_text_view.h"

namespace vendrel {
namespace {

// Leading and trailing spaces and tabs only (a prompt's line break stays).
QString trimBlanks(const QString &text) {
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

PromptSheet::PromptSheet(PromptRequest request, std::optional<QString> error, bool saveable,
                         Completion completion, QWidget *parent)
    : QDialog(parent), request_(std::move(request)), completion_(std::move(completion)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(request_.name.isEmpty() ? QCoreApplication::translate("PromptSheet", "Authentication") : request_.name);
    setFixedWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto *title = new QLabel(request_.name.isEmpty() ? QCoreApplication::translate("PromptSheet", "Authentication") : request_.name, this);
    title->setObjectName(QStringLiteral("title"));
    // The name comes with the request and is shown literally; QLabel would otherwise guess the
    // format and render what looks like HTML.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);

    if (!request_.instruction.isEmpty()) {
        auto *instruction = new QLabel(request_.instruction, this);
        instruction->setObjectName(QStringLiteral("instruction"));
        instruction->setTextFormat(Qt::PlainText);
        instruction->setWordWrap(true);
        instruction->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(instruction);
    }

    if (error && !error->isEmpty()) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("error"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        const int size = fontMetrics().height();
        auto *icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("warningSymbol"));
        icon->setPixmap(warningSymbol(sheetErrorColour(), size).pixmap(size, size));
        auto *text = new QLabel(*error, row);
        text->setObjectName(QStringLiteral("errorText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, sheetErrorColour());
        text->setPalette(pal);
        h->addWidget(icon, 0, Qt::AlignTop);
        h->addWidget(text, 1);
        layout->addWidget(row);
    }

    for (const PromptRequest::Field &f : request_.fields) {
        // Has no parent until addLayout below hands it to the main layout.
        auto *block = new QVBoxLayout;
        block->setSpacing(4);
        auto *label = new QLabel(trimBlanks(f.prompt), this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        auto *field = new QLineEdit(this);
        field->setEchoMode(f.echo ? QLineEdit::Normal : QLineEdit::Password);
        label->setBuddy(field);
        block->addWidget(label);
        block->addWidget(field);
        layout->addLayout(block);
        fields_.append(field);
    }

    // Without this save_ stays null, which accept() reads as not saving.
    if (saveable) {
        save_ = new QCheckBox(QCoreApplication::translate("PromptSheet", "Save to keyring"), this);
        layout->addWidget(save_);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QCoreApplication::translate("PromptSheet", "Cancel"), this);
    // Push buttons in a dialog are auto-default, so with the focus on Cancel, Return would
    // otherwise press it instead of OK.
    cancel_->setAutoDefault(false);
    ok_ = new QPushButton(QCoreApplication::translate("PromptSheet", "OK"), this);
    ok_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &PromptSheet::reject);
    connect(ok_, &QPushButton::clicked, this, &PromptSheet::accept);

    // A request may have no fields, and front() must not be called on an empty list.
    if (!fields_.isEmpty())
        fields_.front()->setFocus();
}

// Covers a sheet dismissed without accept() or reject(). The line edits are child widgets and
// still exist while this body runs.
PromptSheet::~PromptSheet() { wipeFields(); }

// With no fields the answers are an empty list, which is still an answer, unlike the nullopt of
// reject(). The completion may dismiss this sheet before it returns; RequestSheets deletes with
// deleteLater(), so the object still exists for the last call.
void PromptSheet::accept() {
    std::vector<Secret> answers;
    answers.reserve(std::size_t(fields_.size()));
    for (QLineEdit *f : fields_) {
        QString text = f->text();
        answers.push_back(Secret::fromString(text));
        wipe(text);
    }
    const bool save = save_ && save_->isChecked();
    wipeFields();
    answer(std::move(answers), save);
    QDialog::accept();
}

// Escape comes here, and so does closing the window, as QDialog calls reject() when a visible
// dialog is closed.
void PromptSheet::reject() {
    wipeFields();
    answer(std::nullopt, false);
    QDialog::reject();
}

void PromptSheet::answer(std::optional<std::vector<Secret>> answers, bool save) {
    if (!completion_)
        return;
    // Once only, even when the presenter closes the sheet again.
    Completion done = std::move(completion_);
    // A moved-from std::function has an unspecified state, so it is set to null before the call to
    // make a nested call return early.
    completion_ = nullptr;
    done(std::move(answers), save);
}

void PromptSheet::wipeFields() {
    for (QLineEdit *f : fields_) {
        QString text = f->text();
        wipe(text);
        f->clear();
    }
}

} // namespace vendrel
