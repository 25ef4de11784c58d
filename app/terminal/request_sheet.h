// A sheet that answers one request of the session helper. Escape and
// closing its window give the request's Escape answer; the sheet stays on
// screen until its presenter dismisses it, which happens when the request
// is gone (every answer clears it).
#pragma once

#include <QDialog>

namespace vendrel {

class RequestSheet : public QDialog {
    Q_OBJECT

public:
    using QDialog::QDialog;

    // Takes the sheet off screen (the presenter's call).
    void dismiss() { QDialog::done(QDialog::Accepted); }
    // Whether an answer was given (only the first one counts).
    bool answered() const { return answered_; }

    void reject() override { escapeAnswer(); }

protected:
    // The answer of Escape and of closing the window.
    virtual void escapeAnswer() = 0;
    // True the first time: later presses of any button are ignored.
    bool takeAnswer() {
        if (answered_)
            return false;
        answered_ = true;
        return true;
    }

private:
    bool answered_ = false;
};

} // namespace vendrel
