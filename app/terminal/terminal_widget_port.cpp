/*
 * Passes each call straight on and keeps no copy of the widget's state, so columns() and rows()
 * give the engine's grid as it stands at the call.
 */
#include "app/terminal/terminal_widget_port.h"

#include <QApplication>
#include <QClipboard>

#include "app/terminal/terminal_widget.h"

namespace vendrel {

void TerminalWidgetPort::feed(const QByteArray &bytes) { widget_->feed(bytes); }

void TerminalWidgetPort::reset() { widget_->reset(); }

int TerminalWidgetPort::columns() const { return widget_->terminalSize().width(); }

int TerminalWidgetPort::rows() const { return widget_->terminalSize().height(); }

void TerminalWidgetPort::setBellStyle(BellStyle style) { widget_->setBellStyle(style); }

void TerminalWidgetPort::requestAttention(int milliseconds) {
    // Zero milliseconds keeps the alert up until the window is activated; an already active window
    // gets none.
    QApplication::alert(widget_->window(), milliseconds);
}

void TerminalWidgetPort::setClipboardText(const QString &text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace vendrel
