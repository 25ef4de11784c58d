// What a terminal view tells its owner, in this order. Any slot may be
// empty. The view calls them on the GUI thread, synchronously; slots 3 and
// 10 are kept for the shape of the interface and are not called today.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace vendrel {

struct TerminalViewCallbacks {
    // 1. The terminal's columns or rows changed (once per real change).
    std::function<void(int columns, int rows)> sizeChanged;
    // 2. The remote set the window title (OSC 0 or 2).
    std::function<void(const QString &title)> titleChanged;
    // 3. The remote reported its working directory.
    std::function<void(const QString &directory)> currentDirectoryChanged;
    // 4. Bytes for the remote: keys, input-method text, pastes, mouse
    //    reports and the terminal's answers.
    std::function<void(const QByteArray &bytes)> send;
    // 5. The view scrolled (0 top of the scroll-back, 1 bottom).
    std::function<void(double position)> scrolled;
    // 6. The user Ctrl+clicked a link.
    std::function<void(const QString &link, const QVariantMap &parameters)> openLink;
    // 7. The remote rang the bell; called before the view plays it, so a
    //    bell style set here applies to this bell already.
    std::function<void()> bell;
    // 8. The user copied text (UTF-8) to the clipboard.
    std::function<void(const QByteArray &text)> copyToClipboard;
    // 9. The remote asked to read the clipboard; it gets no answer.
    std::function<void()> clipboardQuery;
    // 10. Application-specific content the remote sent.
    std::function<void(const QByteArray &content)> contentReported;
    // 11. The rows that changed (first and last, inclusive).
    std::function<void(int firstRow, int lastRow)> rangeChanged;
};

} // namespace vendrel
