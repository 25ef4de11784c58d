// What the terminal controller needs of its view, so that it runs the same
// over the widget and headless in tests: output, a reset, the size, the
// bell style, the user-attention request and the clipboard.
#pragma once

#include <QByteArray>
#include <QString>

#include "app/terminal/model/terminal_types.h"

namespace vendrel {

class TerminalViewPort {
public:
    virtual ~TerminalViewPort() = default;

    // Bytes (UTF-8 and control sequences) for the emulator.
    virtual void feed(const QByteArray &bytes) = 0;
    // Back to a fresh screen.
    virtual void reset() = 0;
    virtual int columns() const = 0;
    virtual int rows() const = 0;
    virtual void setBellStyle(BellStyle style) = 0;
    // Asks for the user's attention: `milliseconds` > 0 informational
    // (that long), 0 critical (until the window is activated).
    virtual void requestAttention(int milliseconds) = 0;
    virtual void setClipboardText(const QString &text) = 0;
};

} // namespace vendrel
