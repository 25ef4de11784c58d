/*
 * Builds a modal warning sheet and reports the user's answer through a one-shot completion. Both
 * buttons and every rejection of the dialog end in decide(), which runs the completion first and
 * then closes the dialog with the matching result.
 */
#include "app/terminal/security_dialog_sheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/terminal/dialog_text_view.h"

namespace vendrel {
SecurityDialogSheet::SecurityDialogSheet(QList<DialogTextItem> text, Completion completion,
                                         QWidget *parent)
    : QDialog(parent), completion_(std::move(completion)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QCoreApplication::translate("SecurityDialogSheet", "Security Warning"));
    setFixedWidth(480);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    text_ = new DialogTextView(text, this);
    layout->addWidget(text_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QCoreApplication::translate("SecurityDialogSheet", "Cancel"), this);
    continue_ = new QPushButton(QCoreApplication::translate("SecurityDialogSheet", "Continue"), this);
    // A QDialog presses an auto-default button on Return, so both buttons give that role up.
    for (QPushButton *b : {cancel_, continue_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { decide(false); });
    connect(continue_, &QPushButton::clicked, this, [this] { decide(true); });
    cancel_->setFocus();
}

void SecurityDialogSheet::keyPressEvent(QKeyEvent *event) {
    // Swallowed here, Return never reaches QDialog's own key handling; Escape does, and comes back
    // through reject().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Escape and closing the window arrive here too, so the completion hears false for them.
void SecurityDialogSheet::reject() { decide(false); }

void SecurityDialogSheet::decide(bool proceed) {
    if (completion_) {
        // Emptied before the call, so a completion that closes the sheet again cannot run twice; a
        // moved-from std::function is not guaranteed to be empty.
        Completion done = std::move(completion_);
        completion_ = nullptr;
        done(proceed);
    }
    if (proceed)
        QDialog::accept();
    else
        QDialog::reject();
}

} // namespace vendrel
