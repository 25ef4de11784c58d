/*
 * Watches the application's events and picks out key presses, mouse presses and pointer moves sent
 * to the window that holds the view. eventFilter() sorts them to keyPress(), buttonPress() or
 * showPointer(); a true result consumes the event, false lets it go on to the widgets. The
 * pointer's hidden state and saved cursor are shared between the key and move paths.
 */
#include "app/terminal/terminal_input_filter.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/terminal_widget.h"

namespace vendrel {
namespace {

// Only the exact text "1" counts as on.
bool settingIsOne(const TerminalController &c, const char *key) {
    return c.settings().value(QLatin1String(key)) == QLatin1String("1");
}

} // namespace

TerminalInputFilter::TerminalInputFilter(TerminalWidget *view) : QObject(view), view_(view) {
    // The application sees a window's input before the window hands it to
    // a widget; only the view's own window is looked at.
    QCoreApplication::instance()->installEventFilter(this);
}

void TerminalInputFilter::serve(TerminalController *controller) { controller_ = controller; }

bool TerminalInputFilter::viewHasFocus() const { return view_->hasFocus() || view_->viewport()->hasFocus(); }

bool TerminalInputFilter::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove)
        return false;
    // The same input is delivered again to the widgets inside the window; taking only the window's
    // own delivery handles it once. The handle is looked up each time because the view can move to
    // another window.
    if (!watched->isWindowType() || watched != view_->window()->windowHandle())
        return false;
    switch (type) {
    case QEvent::KeyPress:
        return keyPress(static_cast<QKeyEvent *>(event));
    case QEvent::MouseMove:
        // This does not ask for the controller, so a hidden pointer comes back even after the
        // controller is gone.
        if (pointerHidden_)
            showPointer();
        return false;
    default:
        return buttonPress(static_cast<QMouseEvent *>(event));
    }
}

bool TerminalInputFilter::keyPress(QKeyEvent *event) {
    // Tested before the controller, so Alt+Enter works without one.
    if (altEnter_ && (event->modifiers() & Qt::AltModifier) &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        QWidget *window = view_->window();
        // Flips only the full-screen bit: a maximized window becomes maximized and full screen,
        // then simply maximized again.
        window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
        return true;
    }
    TerminalController *c = controller_;
    if (!c)
        return false;
    if (settingIsOne(*c, "NetHackKeypad") && viewHasFocus()) {
        if (const std::optional<char> letter = TerminalController::keypadLetter(event->key(), event->modifiers())) {
            c->send(QByteArray(1, *letter));
            return true;
        }
    }
    // The hidden check matters: a second key would otherwise save the blank cursor as the one to
    // restore.
    if (settingIsOne(*c, "HideMousePtr") && !pointerHidden_ && viewHasFocus()) {
        savedCursor_ = view_->viewport()->cursor();
        view_->viewport()->setCursor(Qt::BlankCursor);
        pointerHidden_ = true;
    }
    // The key itself still goes on to the terminal.
    return false;
}

bool TerminalInputFilter::buttonPress(QMouseEvent *event) {
    TerminalController *c = controller_;
    const Qt::MouseButton button = event->button();
    if (!c || (button != Qt::RightButton && button != Qt::MiddleButton))
        return false;
    QWidget *viewport = view_->viewport();
    // The event was sent to the window, so its position is in window coordinates and must be
    // mapped before the test against the viewport.
    const QPoint at = viewport->mapFrom(view_->window(), event->position().toPoint());
    if (!viewport->rect().contains(at))
        return false;
    const TerminalController::PointerAction action = TerminalController::pointerAction(button, c->settings());
    // Passed presses reach the view as ordinary mouse input.
    if (action == TerminalController::PointerAction::pass)
        return false;
    // The window repeats a quick second press as a double click: already
    // handled with its press.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    if (action == TerminalController::PointerAction::paste) {
        // The middle button pastes the X11 primary selection where there is
        // one; the right button the clipboard.
        QClipboard *clipboard = QGuiApplication::clipboard();
        const bool primary = button == Qt::MiddleButton && clipboard->supportsSelection();
        const QString text = clipboard->text(primary ? QClipboard::Selection : QClipboard::Clipboard);
        // With nothing to paste, the press is still consumed.
        if (!text.isEmpty()) {
            view_->engine().paste(text);
            view_->scrollToBottom();
        }
    } else {
        extendSelection(event);
    }
    return true;
}

// A Shift+left click at the same place, through the window, so the view
// treats it as its own Shift-click; the release ends that gesture.
void TerminalInputFilter::extendSelection(const QMouseEvent *event) {
    QWindow *window = view_->window()->windowHandle();
    const Qt::KeyboardModifiers modifiers = event->modifiers() | Qt::ShiftModifier;
    QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(), event->globalPosition(),
                      Qt::LeftButton, Qt::LeftButton, modifiers, event->pointingDevice());
    press.setTimestamp(event->timestamp());
    // This passes through eventFilter() again, but buttonPress() lets left buttons go by, so it
    // does not loop.
    QCoreApplication::sendEvent(window, &press);
    // A release lists the buttons still held, hence none here, while the press lists the left one.
    QMouseEvent release(QEvent::MouseButtonRelease, event->position(), event->scenePosition(),
                        event->globalPosition(), Qt::LeftButton, Qt::NoButton, modifiers, event->pointingDevice());
    release.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(window, &release);
}

// Called only while the pointer is hidden, since savedCursor_ holds the viewport's cursor only
// from then on.
void TerminalInputFilter::showPointer() {
    view_->viewport()->setCursor(savedCursor_);
    pointerHidden_ = false;
}

} // namespace vendrel
