/*
 * Builds two window-modal questions, one asking for a line of text and one asking for a go-ahead,
 * and hands a positive answer to a callback. Both constructors stack a heading, a body and the
 * shared button row, then wire the buttons so that the dialog closes before the callback runs.
 * Both set WA_DeleteOnClose, so a caller has to create them with new and must not hold on to the
 * pointer after closing.
 */
#include "app/sftp/panes/pane_dialogs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/theme.h"

namespace vendrel {

namespace {

// The row has no owner until the caller's addLayout() takes it over; the leading stretch pushes
// both buttons to the right edge.
QHBoxLayout *buttonRow(QPushButton *cancel, QPushButton *action) {
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(action);
    return row;
}

} // namespace

SftpNamePrompt::SftpNamePrompt(QWidget *parent, const QString &title, const QString &placeholder,
                               const QString &text, const QString &actionTitle,
                               std::function<void(const QString &)> accept)
    : QDialog(parent), field_(new QLineEdit(text, this)), action_(new QPushButton(actionTitle, this)),
      cancel_(new QPushButton(QCoreApplication::translate("SftpPanes", "Cancel"), this)) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    heading->setFont(theme::kitFont(13, QFont::DemiBold));
    layout->addWidget(heading);
    field_->setPlaceholderText(placeholder);
    field_->setMinimumWidth(240);
    layout->addWidget(field_);
    layout->addLayout(buttonRow(cancel_, action_));
    action_->setDefault(true);
    // The text is copied before done() closes the dialog. Nothing is checked here, so an empty
    // field reaches the callback as an empty string.
    connect(action_, &QPushButton::clicked, this, [this, accept = std::move(accept)] {
        const QString typed = field_->text();
        done(QDialog::Accepted);
        if (accept)
            accept(typed);
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

SftpConfirmAlert::SftpConfirmAlert(QWidget *parent, const QString &title, const QString &message,
                                   const QString &actionTitle, bool destructive, std::function<void()> accept)
    : QDialog(parent), message_(message), action_(new QPushButton(actionTitle, this)),
      cancel_(new QPushButton(QCoreApplication::translate("SftpPanes", "Cancel"), this)) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    heading->setFont(theme::kitFont(13, QFont::DemiBold));
    layout->addWidget(heading);
    auto *body = new QLabel(message, this);
    body->setWordWrap(true);
    // Without a fixed format QLabel guesses, and a message that happens to contain tags would be
    // rendered as rich text.
    body->setTextFormat(Qt::PlainText);
    body->setMinimumWidth(280);
    layout->addWidget(body);
    layout->addLayout(buttonRow(cancel_, action_));
    // A destructive answer is never what Return picks.
    cancel_->setDefault(true);
    // Push buttons in a dialog are auto-default, so tabbing to this one would otherwise make it
    // the button Return presses. This holds whatever `destructive` says, which changes the colour
    // alone.
    action_->setAutoDefault(false);
    if (destructive)
        action_->setStyleSheet(QStringLiteral("QPushButton { color: #D32F2F; }"));
    connect(action_, &QPushButton::clicked, this, [this, accept = std::move(accept)] {
        done(QDialog::Accepted);
        if (accept)
            accept();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

QString SftpConfirmAlert::message() const { return message_; }

} // namespace vendrel
