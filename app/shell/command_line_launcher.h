// The command line at launch: read once, after the library window first
// shows, in the helpers' syntax ("-ssh -P 2222 user@host", "-load name");
// a parse error or an unknown session becomes the library's error, which
// the window shows; a target opens one connection in the active pane. A
// second start hands its arguments over and the same steps run on them.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

namespace vendrel {

class Connections;
class SessionLibrary;

// Drops what a desktop launcher may add: "-psn_…" alone, "-NS…" and
// "-Apple…" with the argument after each.
QStringList filterSystemArguments(const QStringList &arguments);

// File arguments (-i, -cert, -m, -sessionlog) made absolute against the
// folder the command was given in.
QStringList absoluteFileArguments(const QStringList &arguments, const QString &workingDirectory);

class CommandLineLauncher {
public:
    CommandLineLauncher(SessionLibrary &library, Connections &connections, std::function<void()> showLibrary);

    // Once per process; later calls do nothing.
    void launchIfNeeded(const QStringList &arguments, const QString &workingDirectory);
    bool handled() const { return handled_; }
    // The steps themselves (a handed-over command line).
    void launch(const QStringList &arguments, const QString &workingDirectory);

private:
    SessionLibrary &library_;
    Connections &connections_;
    std::function<void()> showLibrary_;
    bool handled_ = false;
};

} // namespace vendrel
