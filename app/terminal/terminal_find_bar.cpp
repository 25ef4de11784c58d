/*
 * Lays out the find bar and turns clicks and keys into signals; it does no searching itself.
 * Whoever listens runs the search and reports the outcome through setMiss(). Keys typed in the
 * field pass through eventFilter() first, so Return and Escape act as the buttons do.
 */
#include "app/terminal/terminal_find_bar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace vendrel {

// Texts are looked up under the context lupdate files them in.
TerminalFindBar::TerminalFindBar(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("terminalFindBar"));
    setFrameShape(QFrame::StyledPanel);
    // A child widget does not paint its background by default, and the terminal would show
    // through.
    setAutoFillBackground(true);
    // Without a cursor of its own the bar would take on its parent's.
    setCursor(Qt::ArrowCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(QCoreApplication::translate("TerminalFindBar", "Find"));
    edit_->setClearButtonEnabled(true);
    edit_->setMinimumWidth(180);
    // The filter sees the field's keys before the field handles them.
    edit_->installEventFilter(this);
    status_ = new QLabel(this);
    previous_ = new QToolButton(this);
    previous_->setArrowType(Qt::UpArrow);
    previous_->setToolTip(QCoreApplication::translate("TerminalFindBar", "Previous"));
    next_ = new QToolButton(this);
    next_->setArrowType(Qt::DownArrow);
    next_->setToolTip(QCoreApplication::translate("TerminalFindBar", "Next"));
    done_ = new QToolButton(this);
    done_->setText(QCoreApplication::translate("TerminalFindBar", "Done"));
    layout->addWidget(edit_);
    layout->addWidget(status_);
    layout->addWidget(previous_);
    layout->addWidget(next_);
    layout->addWidget(done_);
    // textEdited fires only for the user's edits, so setText() from code does not emit it.
    connect(edit_, &QLineEdit::textEdited, this, &TerminalFindBar::textEdited);
    connect(previous_, &QToolButton::clicked, this, &TerminalFindBar::previousRequested);
    connect(next_, &QToolButton::clicked, this, &TerminalFindBar::nextRequested);
    connect(done_, &QToolButton::clicked, this, &TerminalFindBar::closeRequested);
    // Focus given to the bar itself goes to the field.
    setFocusProxy(edit_);
}

QString TerminalFindBar::text() const { return edit_->text(); }

void TerminalFindBar::setText(const QString &text) { edit_->setText(text); }

void TerminalFindBar::focusField() {
    edit_->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    edit_->selectAll();
}

// Editing the field does not clear the mark: it stays until this is called with false, which
// empties the label and drops the style sheet so the field looks normal again.
void TerminalFindBar::setMiss(bool miss) {
    miss_ = miss;
    status_->setText(miss ? QCoreApplication::translate("TerminalFindBar", "Not found") : QString());
    // A red field marks the miss where the eye already is.
    edit_->setStyleSheet(miss ? QStringLiteral("QLineEdit { background: #f4c7c3; color: black; }")
                              : QString());
}

bool TerminalFindBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Shift+Return asks for the previous match, Return alone for the next.
            if (k->modifiers() & Qt::ShiftModifier)
                emit previousRequested();
            else
                emit nextRequested();
            // Returning true ends the key here, so neither the field nor its parents act on it
            // too.
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            emit closeRequested();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace vendrel
