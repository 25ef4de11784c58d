// What the terminal view's callbacks do: size, title, typed bytes and the
// bell go to the controller (held weakly: nothing happens once it is
// gone); links and copied text need no controller. The remote's clipboard
// query is never answered.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include "app/terminal/terminal_view_callbacks.h"

namespace vendrel {

class TerminalController;

class TerminalBridge {
public:
    explicit TerminalBridge(TerminalController *controller) : controller_(controller) {}

    TerminalViewCallbacks callbacks() const;

    // Opens a link the user Ctrl+clicked with the desktop's handler. Only
    // http and https URLs with a host, and mailto, are opened: a terminal's
    // output is the remote's to choose, and file:, desktop files or other
    // schemes would let it start local programs. Returns whether it was
    // handed on.
    static bool openLink(const QString &text);
    // Copied text as UTF-8 onto the clipboard; invalid UTF-8 leaves the
    // clipboard as it was.
    static void copyToClipboard(const QByteArray &bytes);

private:
    QPointer<TerminalController> controller_;
};

} // namespace vendrel
