/*
 * Builds a question from a title, a message and a list of answers, and runs the callback of the
 * one chosen. Button clicks and the escape answer meet in answer(), which lets a callback run only
 * after takeAnswer() agrees.
 */
#include "app/sftp/views/question_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/theme.h"

namespace vendrel {

QuestionSheet::QuestionSheet(const QString &title, const QString &message, QList<Button> buttons, int escape,
                             QWidget *parent)
    : RequestSheet(parent), answers_(std::move(buttons)), escape_(escape) {
    setObjectName(QStringLiteral("questionSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    // Wider when longer button titles (other languages) need it.
    setMinimumWidth(440);
    setMaximumWidth(720);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 16);
    v->setSpacing(10);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("title"));
    // Plain text keeps names that contain markup characters from being rendered as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(theme::kitFont(13, QFont::Bold));
    message_ = new QLabel(message, this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(title_);
    v->addWidget(message_);
    v->addSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (int i = 0; i < answers_.size(); ++i) {
        auto *b = new QPushButton(answers_.at(i).title, this);
        // Without this, a dialog button that gains focus would become the default and take the
        // Return key from the one marked isDefault.
        b->setAutoDefault(false);
        b->setDefault(answers_.at(i).isDefault);
        connect(b, &QPushButton::clicked, this, [this, i] { answer(i); });
        row->addWidget(b);
        pushButtons_.append(b);
    }
    v->addLayout(row);
}

// Compares the text as displayed, so a translated button is found by its translated title; of
// equal titles the first wins.
QPushButton *QuestionSheet::button(const QString &title) const {
    for (QPushButton *b : pushButtons_)
        if (b->text() == title)
            return b;
    return nullptr;
}

void QuestionSheet::answer(int index) {
    // The index is checked first, so one out of range returns before takeAnswer() is called.
    if (index < 0 || index >= answers_.size() || !takeAnswer())
        return;
    // A button may come without a callback; calling an empty std::function would throw.
    if (answers_.at(index).answer)
        answers_.at(index).answer();
}

} // namespace vendrel
