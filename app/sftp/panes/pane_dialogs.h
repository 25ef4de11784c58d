// The panes' questions: window-modal dialogs opened with open(), so no
// event loop nests. A name prompt (a text field, the action and Cancel)
// and a confirmation whose destructive button is never the default.
#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace vendrel {

class SftpNamePrompt final : public QDialog {
    Q_OBJECT

public:
    // `accept` gets the text exactly as typed; Cancel calls nothing.
    SftpNamePrompt(QWidget *parent, const QString &title, const QString &placeholder, const QString &text,
                   const QString &actionTitle, std::function<void(const QString &)> accept);
    QLineEdit *field() const { return field_; }
    QPushButton *actionButton() const { return action_; }
    QPushButton *cancelButton() const { return cancel_; }

private:
    QLineEdit *field_;
    QPushButton *action_;
    QPushButton *cancel_;
};

class SftpConfirmAlert final : public QDialog {
    Q_OBJECT

public:
    SftpConfirmAlert(QWidget *parent, const QString &title, const QString &message, const QString &actionTitle,
                     bool destructive, std::function<void()> accept);
    QString message() const;
    QPushButton *actionButton() const { return action_; }
    QPushButton *cancelButton() const { return cancel_; }

private:
    QString message_;
    QPushButton *action_;
    QPushButton *cancel_;
};

} // namespace vendrel
