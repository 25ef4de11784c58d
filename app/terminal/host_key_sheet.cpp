/*
 * Shows the request's text above three buttons and reports one decision. The buttons, Escape and
 * closing the window all end in decide(), which hands the answer to the completion and then closes
 * the dialog. Escape and closing the window count as abort, and the completion is called at most
 * once.
 */
#include "app/terminal/host_key_sheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/terminal/dialog_text_view.h"

namespace vendrel {
namespace {

QPushButton *plainButton(const QString &text, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    // Push buttons in a dialog are auto-default unless told otherwise, and the focused one would
    // then answer to Return.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

HostKeySheet::HostKeySheet(HostKeyRequest request, Completion completion, QWidget *parent)
    : QDialog(parent), request_(std::move(request)), completion_(std::move(completion)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QCoreApplication::translate("HostKeySheet", "Host Key"));
    setFixedWidth(560);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_ = new DialogTextView(request_.text);
    // The scroll area takes ownership of the text view, which was made without a parent.
    scroll_->setWidget(text_);
    // As tall as the text, up to the limit; beyond it the text scrolls.
    const int inner = 560 - 40 - scroll_->verticalScrollBar()->sizeHint().width();
    // With a 16 pixel scroll bar, 560 less the two 20 pixel margins and the bar leaves 504. The
    // bar's width is set aside even if it stays hidden, so its appearance cannot add lines.
    // Without a height for that width the size hint is used.
    const int forWidth = text_->heightForWidth(inner);
    const int wanted = forWidth > 0 ? forWidth : text_->sizeHint().height();
    scroll_->setFixedHeight(std::min(wanted, kMaxTextHeight));
    layout->addWidget(scroll_);

    auto *buttons = new QHBoxLayout;
    cancel_ = plainButton(QCoreApplication::translate("HostKeySheet", "Cancel"), this);
    once_ = plainButton(QCoreApplication::translate("HostKeySheet", "Connect Once"), this);
    accept_ = plainButton(QCoreApplication::translate("HostKeySheet", "Accept"), this);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(once_);
    buttons->addWidget(accept_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { decide(HostKeyDecision::abort); });
    connect(once_, &QPushButton::clicked, this, [this] { decide(HostKeyDecision::connectOnce); });
    connect(accept_, &QPushButton::clicked, this, [this] { decide(HostKeyDecision::accept); });
    // Space pressed right after opening then cancels rather than accepts.
    cancel_->setFocus();
}

void HostKeySheet::keyPressEvent(QKeyEvent *event) {
    // QDialog would click a default button; there is none on purpose.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Escape goes on to QDialog, which calls reject().
    QDialog::keyPressEvent(event);
}

void HostKeySheet::reject() { decide(HostKeyDecision::abort); }

void HostKeySheet::decide(HostKeyDecision decision) {
    if (completion_) {
        // Moved out and cleared before the call, so a decision made again from within it is not
        // reported twice.
        Completion done = std::move(completion_);
        completion_ = nullptr;
        done(decision);
    }
    // The base class is named because the overridden reject() would lead straight back here.
    if (decision == HostKeyDecision::abort)
        QDialog::reject();
    else
        QDialog::accept();
}

} // namespace vendrel
