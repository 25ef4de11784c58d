/*
 * Asks for a snippet's variables in a dialog with one input each and turns the answers into the
 * text to send. Each edit goes through a binding into answers_, after which updateSend decides
 * whether Send can be pressed. Send expands the snippet from the settings, the session title, the
 * answers and the clock. Sending and rejecting both end in finish, which guards the completion
 * with finished_ so that it gets a single result.
 */
#include "app/snippets/snippet_vars_sheet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/snippets/model/snippet_files.h"
#include "app/snippets/snippet_look.h"
#include "app/terminal/command_input.h"

namespace vendrel {

SnippetVarsSheet::SnippetVarsSheet(VarsRequest request, SettingsMap settings, QString sessionTitle,
                                   Completion completion, QWidget *parent)
    : QDialog(parent), request_(std::move(request)), settings_(std::move(settings)),
      sessionTitle_(std::move(sessionTitle)), completion_(std::move(completion)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(request_.snippet.name);
    setFixedWidth(kWidth);
    snippetlook::paintContentBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    title_ = new snippetlook::TintedLabel(request_.snippet.name, Color::textPrimary, snippetlook::headlineFont());
    title_->setWordWrap(true);
    layout->addWidget(title_);
    for (const SnippetExpander::PromptVariable &var : request_.vars) {
        auto *block = new QVBoxLayout;
        block->setSpacing(4);
        QString text = var.name;
        if (var.optional)
            text += QCoreApplication::translate("SnippetVarsSheet", " (optional)");
        auto *label = new snippetlook::TintedLabel(text, Color::textPrimary, snippetlook::font(12.5));
        // The bindings below run long after this loop has ended, so they capture a copy of the
        // name and look the answer up by it.
        const QString name = var.name;
        auto *input = new CommandInput(
            StringBinding{[this, name] { return answers_.value(name); },
                          [this, name](QString v) {
                              answers_.insert(name, v);
                              updateSend();
                          }},
            false);
        input->setFixedHeight(kFieldHeight);
        input->field()->setAccessibleName(var.name);
        block->addWidget(label);
        block->addWidget(input);
        layout->addLayout(block);
        labels_.insert(name, label);
        inputs_.insert(name, input);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QCoreApplication::translate("SnippetVarsSheet", "Cancel"));
    cancel_->setAutoDefault(false);
    send_ = new QPushButton(QCoreApplication::translate("SnippetVarsSheet", "Send"));
    send_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(send_, &QPushButton::clicked, this, [this] {
        if (!send_->isEnabled())
            return;
        // The clock is read at the press of Send, so a sheet left open for ten minutes expands to
        // the time of sending. The completion runs before accept() closes the sheet.
        finish(SnippetExpander::expand(request_.snippet.text, settings_, sessionTitle_, answers_, clock()));
        accept();
    });
    // first() needs a non-empty list, hence the test.
    if (!request_.vars.isEmpty())
        inputs_.value(request_.vars.first().name)->setFocus();
    // Sets the initial state: with a required variable Send starts disabled, with optional ones
    // alone it starts enabled.
    updateSend();
}

QLabel *SnippetVarsSheet::label(const QString &name) const { return labels_.value(name); }
CommandInput *SnippetVarsSheet::input(const QString &name) const { return inputs_.value(name); }

// An answer never typed reads as an empty string, and one of only spaces is trimmed to nothing;
// either keeps Send disabled if the variable is required. Optional variables are not looked at.
void SnippetVarsSheet::updateSend() {
    bool ready = true;
    for (const SnippetExpander::PromptVariable &var : request_.vars)
        if (!var.optional && trimHorizontalSpace(answers_.value(var.name)).isEmpty())
            ready = false;
    send_->setEnabled(ready);
}

// QDialog brings Escape and the window's close control here as well, so overriding this one method
// covers them along with the Cancel button.
void SnippetVarsSheet::reject() {
    finish(std::nullopt);
    QDialog::reject();
}

void SnippetVarsSheet::finish(std::optional<QString> text) {
    if (finished_)
        return;
    // Set before the call, so a completion that closes the sheet itself comes back here and
    // returns early.
    finished_ = true;
    if (completion_)
        completion_(std::move(text));
}

void SnippetVarsSheet::changeEvent(QEvent *event) {
    if (snippetlook::isThemeEvent(event))
        snippetlook::paintContentBackground(this);
    QDialog::changeEvent(event);
}

} // namespace vendrel
