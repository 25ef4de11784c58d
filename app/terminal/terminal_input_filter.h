// The pointer and key filter of a terminal pane's window: it sees the
// window's input before the widgets do and acts only on that window's
// events, wherever the view has been moved. Alt+Enter toggles full screen
// (FullScreenOnAltEnter); for the controller it serves, right and middle
// presses inside the terminal paste or extend the selection (MouseIsXterm),
// typing hides the pointer until it moves (HideMousePtr) and keypad digits
// send letters (NetHackKeypad).
#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QMouseEvent;

namespace vendrel {

class TerminalController;
class TerminalWidget;

class TerminalInputFilter : public QObject {
    Q_OBJECT
public:
    // A child of `view`; filters from now on.
    explicit TerminalInputFilter(TerminalWidget *view);

    void setAltEnter(bool on) { altEnter_ = on; }
    bool altEnter() const { return altEnter_; }
    // The controller whose settings the pointer and keys follow (weakly).
    void serve(TerminalController *controller);
    bool pointerHidden() const { return pointerHidden_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool viewHasFocus() const;
    bool keyPress(QKeyEvent *event);
    bool buttonPress(QMouseEvent *event);
    void extendSelection(const QMouseEvent *event);
    void showPointer();

    TerminalWidget *view_;
    QPointer<TerminalController> controller_;
    bool altEnter_ = false;
    bool pointerHidden_ = false;
    QCursor savedCursor_;
};

} // namespace vendrel
