// A window-modal question with a title, a message and its buttons in the
// given order. A button (or Escape, or closing the window: the escape
// button's answer) answers once; the sheet stays until its presenter takes
// it away, which happens when the answer has cleared the question.
#pragma once

#include <functional>

#include <QList>

#include "app/terminal/request_sheet.h"

class QLabel;
class QPushButton;

namespace vendrel {

class QuestionSheet : public RequestSheet {
    Q_OBJECT

public:
    struct Button {
        QString title;
        std::function<void()> answer;
        bool isDefault = false;
    };
    // `escape` indexes `buttons`: the answer of Escape and of closing.
    QuestionSheet(const QString &title, const QString &message, QList<Button> buttons, int escape,
                  QWidget *parent = nullptr);

    QLabel *titleLabel() const { return title_; }
    QLabel *messageLabel() const { return message_; }
    const QList<QPushButton *> &buttons() const { return pushButtons_; }
    // The button titled `title`, or null.
    QPushButton *button(const QString &title) const;

protected:
    void escapeAnswer() override { answer(escape_); }

private:
    void answer(int index);

    QList<Button> answers_;
    QList<QPushButton *> pushButtons_;
    int escape_;
    QLabel *title_;
    QLabel *message_;
};

} // namespace vendrel
