// What the install and removal sheets share: one command run on a saved
// session's server over a hidden connection of the registry, and
// ExecDialogs, which shows that connection's login prompts, host-key
// checks and dialogs over the sheet and answers them through the
// controller.
#pragma once

#include "app/terminal/connections.h"
#include "app/terminal/request_sheets.h"
#include "core/sessions/saved_session.h"

namespace vendrel {

class TerminalController;

// Runs `command` on `target`'s server (Connections::runCommand: hidden,
// effective settings with the jump host, RemoteCommand, no pty, no close on
// exit, no reconnect, no startup command, the time limit) and watches for
// `marker`. The completion comes exactly once and never before this
// returns; without a registry it is (false, "No session library") and null
// is returned.
TerminalController *runServerCommand(Connections *connections, const SavedSession &target,
                                     const QString &command, const QString &marker,
                                     Connections::CommandCompletion completion);

// Widgetless: the sheets it opens are window-modal over `over` (the
// terminal pane's request sheets, with no terminal shown).
class ExecDialogs : public RequestSheets {
    Q_OBJECT

public:
    ExecDialogs(TerminalController *controller, QWidget *over);
};

} // namespace vendrel
