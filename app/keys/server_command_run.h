// What the install and removal sheets share: one command run on a saved
// session's server over a hidden connection of the registry, and
// ExecDialogs, which shows that connection's login prompts, host-key
// checks and dialogs over the sheet and answers them through the
// controller.
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QPointer>

#include "app/terminal/connections.h"
#include "core/sessions/saved_session.h"

class QDialog;
class QWidget;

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

// Widgetless: the sheets it opens are window-modal over `over`. A request
// with a new id replaces the sheet of the previous one; a sheet goes away
// when the controller clears its request, which every answer does.
class ExecDialogs : public QObject {
    Q_OBJECT

public:
    ExecDialogs(TerminalController *controller, QWidget *over);
    ~ExecDialogs() override;

    QDialog *promptSheet() const { return prompt_.sheet; }
    QDialog *hostKeySheet() const { return hostKey_.sheet; }
    QDialog *dialogSheet() const { return dialog_.sheet; }

private:
    struct Shown {
        QPointer<QDialog> sheet;
        std::uint32_t id = 0;
    };

    void syncPrompt();
    void syncHostKey();
    void syncDialog();
    void present(Shown &slot, std::uint32_t id, QDialog *sheet, std::function<bool()> stillOpen,
                 std::function<void()> escape);
    void dismiss(Shown &slot);

    QPointer<TerminalController> controller_;
    QPointer<QWidget> over_;
    Shown prompt_, hostKey_, dialog_;
};

} // namespace vendrel
