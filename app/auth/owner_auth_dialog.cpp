/*
 * Shows PAM's questions as fields and turns the end of the conversation into one authenticated()
 * signal. open() starts the session; its signals build message labels and prompt fields; submit()
 * sends what was typed and locks the dialog until the next prompts or the end. A failed attempt
 * starts another in the same dialog, so only success, reject() or destruction leads to finish(),
 * which lets the first outcome stand.
 */
#include "app/auth/owner_auth_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vendrel {
namespace {

// The layout does not own the widgets, so the item and its widget are deleted separately; the
// widget goes later, from the event loop.
void clearLayout(QVBoxLayout *box) {
    while (QLayoutItem *item = box->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

QPalette redText(QPalette p) {
    p.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    return p;
}

} // namespace

OwnerAuthDialog::OwnerAuthDialog(const QString &reason, QWidget *parent) : QDialog(parent) {
    setWindowTitle(QCoreApplication::translate("OwnerAuthDialog", "Authentication Required"));
    // Blocks just the parent's window when there is one, else the whole application.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setMinimumWidth(380);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto *reasonLabel = new QLabel(reason, this);
    reasonLabel->setObjectName(QStringLiteral("reason"));
    reasonLabel->setWordWrap(true);
    QFont bold = reasonLabel->font();
    bold.setBold(true);
    reasonLabel->setFont(bold);
    layout->addWidget(reasonLabel);

    auto *user = new QLabel(QCoreApplication::translate("OwnerAuthDialog", "Authenticating as %1").arg(PamSession::currentUser()), this);
    user->setObjectName(QStringLiteral("user"));
    layout->addWidget(user);

    messagesBox_ = new QVBoxLayout;
    messagesBox_->setSpacing(4);
    layout->addLayout(messagesBox_);
    fieldsBox_ = new QVBoxLayout;
    fieldsBox_->setSpacing(4);
    layout->addLayout(fieldsBox_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    error_->setPalette(redText(error_->palette()));
    error_->hide();
    layout->addWidget(error_);

    auto *buttons = new QDialogButtonBox(this);
    // Only "Authenticate" answers Return: Cancel must not become the
    // default when it takes the focus from a field.
    buttons->addButton(QDialogButtonBox::Cancel)->setAutoDefault(false);
    authenticate_ = buttons->addButton(QCoreApplication::translate("OwnerAuthDialog", "Authenticate"), QDialogButtonBox::AcceptRole);
    authenticate_->setObjectName(QStringLiteral("authenticate"));
    authenticate_->setDefault(true);
    // Stays off until showPrompts() has fields to send.
    authenticate_->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &OwnerAuthDialog::reject);
    connect(authenticate_, &QPushButton::clicked, this, &OwnerAuthDialog::submit);

    connect(&session_, &PamSession::messages, this, &OwnerAuthDialog::showMessages);
    connect(&session_, &PamSession::prompts, this, &OwnerAuthDialog::showPrompts);
    connect(&session_, &PamSession::finished, this, &OwnerAuthDialog::attemptFinished);
}

OwnerAuthDialog::~OwnerAuthDialog() {
    clearFields();
    session_.cancel();
    // Gone without an answer (its window closed under it): a refusal.
    finish(false);
}

void OwnerAuthDialog::open() {
    QDialog::open();
    // Opening again neither restarts a running attempt nor begins one after the outcome.
    if (!session_.isRunning() && !done_)
        session_.start();
}

void OwnerAuthDialog::reject() {
    session_.cancel();
    clearFields();
    finish(false);
    QDialog::reject();
}

void OwnerAuthDialog::showMessages(std::uint64_t, const QList<PamMessage> &messages) {
    for (const PamMessage &m : messages) {
        auto *label = new QLabel(m.text, this);
        label->setWordWrap(true);
        if (m.error)
            label->setPalette(redText(label->palette()));
        messagesBox_->addWidget(label);
    }
}

void OwnerAuthDialog::showPrompts(std::uint64_t, const QList<PamPrompt> &prompts) {
    // The order matters: clearFields() walks fields_, and the list drops its pointers before
    // clearLayout() schedules the widgets for deletion.
    clearFields();
    fields_.clear();
    clearLayout(fieldsBox_);
    for (const PamPrompt &p : prompts) {
        auto *label = new QLabel(p.text.trimmed(), this);
        fieldsBox_->addWidget(label);
        auto *field = new QLineEdit(this);
        field->setEchoMode(p.echo ? QLineEdit::Normal : QLineEdit::Password);
        connect(field, &QLineEdit::returnPressed, this, &OwnerAuthDialog::submit);
        fieldsBox_->addWidget(field);
        // Same order as the prompts; converse() matches answers by position.
        fields_.append(field);
    }
    authenticate_->setEnabled(true);
    if (!fields_.isEmpty())
        fields_.front()->setFocus();
}

void OwnerAuthDialog::submit() {
    // Return can arrive twice, from the field and from the default button. The first disables the
    // button, so the second cannot send the emptied fields as answers.
    if (!authenticate_->isEnabled())
        return;
    std::vector<Secret> answers;
    for (QLineEdit *f : fields_) {
        QString text = f->text();
        answers.push_back(Secret::fromString(text));
        wipe(text);
    }
    clearFields();
    // Left visible but locked until showPrompts() replaces them.
    for (QLineEdit *f : fields_)
        f->setReadOnly(true);
    authenticate_->setEnabled(false);
    error_->hide();
    session_.answer(std::move(answers));
}

void OwnerAuthDialog::attemptFinished(std::uint64_t, bool ok, const QString &error) {
    if (ok) {
        // Reported before accept() closes the dialog, which may be set to delete itself.
        finish(true);
        accept();
        return;
    }
    // PAM's own words, then a fresh conversation for the retry.
    error_->setText(error.isEmpty() ? QCoreApplication::translate("OwnerAuthDialog", "Authentication failed.") : error);
    error_->show();
    clearLayout(messagesBox_);
    // Allowed from inside finished(): the session has already cleared its current attempt. The
    // error stays until the next submit().
    session_.start();
}

void OwnerAuthDialog::clearFields() {
    for (QLineEdit *f : fields_) {
        // The field's own buffer goes through a copy we can wipe.
        QString text = f->text();
        wipe(text);
        f->clear();
    }
}

void OwnerAuthDialog::finish(bool ok) {
    if (done_)
        return;
    // Set before emitting, so a receiver that closes the dialog causes no second signal. After a
    // success the destructor's finish(false) likewise does nothing.
    done_ = true;
    succeeded_ = ok;
    emit authenticated(ok);
}

} // namespace vendrel
