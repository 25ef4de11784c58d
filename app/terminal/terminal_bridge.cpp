/*
 * Connects the terminal view's callbacks to the controller, the desktop's link handler and the
 * clipboard. callbacks() hands out closures that check their own weak pointer at each call; the
 * two static methods vet their input before acting on it.
 */
#include "app/terminal/terminal_bridge.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QUrl>

#include "app/terminal/model/terminal_controller.h"

namespace vendrel {

TerminalViewCallbacks TerminalBridge::callbacks() const {
    // Captured by copy instead of this, so the callbacks may outlive the bridge.
    const QPointer<TerminalController> c = controller_;
    TerminalViewCallbacks cb;
    // The controller passes the size on only while a backend runs.
    cb.sizeChanged = [c](int columns, int rows) {
        if (c)
            c->resizeTerminal(columns, rows);
    };
    // NoRemoteWinTitle "1" and empty titles are the controller's rules.
    cb.titleChanged = [c](const QString &title) {
        if (c)
            c->remoteTitle(title);
    };
    cb.send = [c](const QByteArray &bytes) {
        if (c)
            c->send(bytes);
    };
    cb.openLink = [](const QString &link, const QVariantMap &) { openLink(link); };
    cb.bell = [c] {
        if (c)
            c->bell();
    };
    cb.copyToClipboard = [](const QByteArray &bytes) { copyToClipboard(bytes); };
    cb.clipboardQuery = [] {};
    return cb;
}

bool TerminalBridge::openLink(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    // Text without a scheme, such as "example.com", parses as a relative URL and is refused.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                     !url.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !url.path().isEmpty();
    if (!web && !mail)
        return false;
    QDesktopServices::openUrl(url);
    return true;
}

void TerminalBridge::copyToClipboard(const QByteArray &bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so the error check must come after
    // this assignment.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return;
    // Only the ordinary clipboard is set; the X11 primary selection is left alone.
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace vendrel
