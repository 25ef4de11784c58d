// The menu commands of the library window: File (sessions, settings, lock,
// quit), Edit (find in the focused terminal) and View (pane focus), built
// from the one shortcut table. Items are disabled, never hidden, when they
// cannot act; their state is worked out again on every change of the
// stores they read, on every focus change and just before a shortcut or a
// menu is looked at (the terminal's selection has no signal of its own).
#pragma once

#include <functional>
#include <map>

#include <QObject>
#include <QPointer>

#include "app/shell/shortcut_table.h"

class QAction;
class QMenuBar;

namespace vendrel {

class AppLock;
class Connections;
class SessionLibrary;
class TerminalController;

// What the enablement depends on.
struct CommandState {
    bool lockEnabled = false;   // the application lock is on
    bool locked = false;        // the application is locked now
    bool terminalFocused = false;
    bool terminalHasSelection = false; // the focused terminal's
    bool splitVisible = false;
};

// Whether a command can act: the lock disables the session commands and
// "Lock Vendrel" itself; the find commands need a focused terminal (and
// "Use Selection for Find" its selection); the pane commands the split.
bool commandEnabled(CommandId command, const CommandState &state);

// The controller of the terminal that has the keyboard focus: the one
// whose view holds the focus widget, or whose page does (a widget that
// shows a controller marks itself with the property below).
inline constexpr const char kTerminalControllerProperty[] = "vendrelTerminalController";
TerminalController *focusedTerminalController(const Connections &connections);

class AppCommands : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> showLibrary;  // raise (or reopen) the library window
        std::function<void()> showSettings; // the one settings window
        std::function<void()> requestQuit;
    };

    // `lock` may be null (then "Lock Vendrel" is disabled); the others
    // outlive the commands.
    AppCommands(AppLock *lock, Connections &connections, SessionLibrary &library, Hooks hooks,
                QObject *parent = nullptr);
    ~AppCommands() override;

    QAction *action(CommandId command) const;
    // File, Edit and View, without mnemonics, so Alt+letter reaches the
    // terminal.
    void addMenus(QMenuBar *bar);

    CommandState state() const;
    void refresh();

    void newSession();
    void duplicateSession();
    void focusOtherPane();
    void find(int code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void trigger(CommandId command);

    QPointer<AppLock> lock_;
    Connections &connections_;
    SessionLibrary &library_;
    Hooks hooks_;
    std::map<CommandId, QAction *> actions_;
};

} // namespace vendrel
