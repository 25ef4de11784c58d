// The sheet for the helper's other confirmations (a weak algorithm, a weak
// cached host key): the helper's text, then Cancel (Escape) and Continue.
// Continue has no key: Return never confirms a warning.
#pragma once

#include <functional>

#include <QDialog>
#include <QList>

#include "core/client/session_types.h"

class QPushButton;

namespace vendrel {

class DialogTextView;

class SecurityDialogSheet : public QDialog {
    Q_OBJECT

public:
    using Completion = std::function<void(bool proceed)>;

    SecurityDialogSheet(QList<DialogTextItem> text, Completion completion, QWidget *parent = nullptr);

    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *continueButton() const { return continue_; }
    DialogTextView *textView() const { return text_; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void decide(bool proceed);

    Completion completion_;
    DialogTextView *text_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *continue_ = nullptr;
};

} // namespace vendrel
