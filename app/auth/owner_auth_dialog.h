// Our dialog for proving the device owner: it names why it asks (the
// caller's reason) and who is asked (the current user, never typed), runs
// one PAM conversation after another (a failure shows PAM's text and asks
// again) and shows PAM's prompts, hidden when PAM turns echo off, and its
// messages. Cancel ends it with false; a successful conversation with true.
// Typed answers are wiped from the fields once sent.
#pragma once

#include <QDialog>
#include <QList>

#include "app/auth/model/pam_session.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vendrel {

class OwnerAuthDialog : public QDialog {
    Q_OBJECT

public:
    explicit OwnerAuthDialog(const QString &reason, QWidget *parent = nullptr);
    ~OwnerAuthDialog() override;

    // The outcome, once: true when the owner proved who they are.
    bool succeeded() const { return succeeded_; }
    PamSession &session() { return session_; }

    void open() override;
    void reject() override;

signals:
    void authenticated(bool ok);

private:
    void showMessages(std::uint64_t attempt, const QList<PamMessage> &messages);
    void showPrompts(std::uint64_t attempt, const QList<PamPrompt> &prompts);
    void attemptFinished(std::uint64_t attempt, bool ok, const QString &error);
    void submit();
    void clearFields();
    void finish(bool ok);

    PamSession session_;
    QLabel *error_ = nullptr;
    QVBoxLayout *messagesBox_ = nullptr;
    QVBoxLayout *fieldsBox_ = nullptr;
    QList<QLineEdit *> fields_;
    QPushButton *authenticate_ = nullptr;
    bool succeeded_ = false;
    bool done_ = false;
};

} // namespace vendrel
