// The application's one registry of open connections. It owns every open
// terminal controller, remembers what each of the library window's two
// panes shows, which pane is active and whether the second one is visible,
// and keeps those consistent as connections open, close and lose their
// saved session. It also runs the hidden one-shot commands of the key
// manager (connections_run.cpp).
//
// Everything runs on the GUI thread. The callbacks installed on a
// controller, and every focus request, run queued and re-check the objects
// they hold weakly, so a controller may ask to be closed from inside its
// own event handling.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>

#include "app/terminal/model/connection_library.h"
#include "app/terminal/model/connection_request.h"
#include "app/terminal/model/sidebar_item.h"
#include "app/terminal/model/terminal_controller.h"

namespace vendrel {

class CommandRun;

class Connections : public QObject {
    Q_OBJECT

public:
    using PaneSelection = std::array<std::optional<SidebarItem>, 2>;
    // Success, and the message to show on failure ("" when none).
    using CommandCompletion = std::function<void(bool success, const QString &message)>;

    // A hidden run's longest wait, not counting the time its prompt,
    // host-key check or dialog is open.
    static constexpr std::chrono::milliseconds kCommandTimeLimit{120000};

    explicit Connections(QObject *parent = nullptr);
    // Hidden runs still waiting complete with "Connection closed"; every
    // controller is disconnected and released.
    ~Connections() override;

    // The registry created last, for the quit confirmation; null when it
    // is gone.
    static Connections *shared();

    // -- state --------------------------------------------------------------
    const QList<TerminalController *> &items() const { return items_; }
    const PaneSelection &paneSelection() const { return paneSelection_; }
    int activePane() const { return activePane_; }
    bool splitVisible() const { return splitVisible_; }

    // Held weakly; set by the program entry. The library's deletions reach
    // savedSessionDeleted.
    void setLibrary(ConnectionLibrary *library);
    ConnectionLibrary *library() const { return library_.data(); }

    // Controllers are made with this factory and timing (tests; the
    // default factory picks the backend from the settings).
    void setBackendFactory(TerminalController::BackendFactory factory) { factory_ = std::move(factory); }
    void setTiming(TerminalTiming timing) { timing_ = std::move(timing); }
    void setCommandTimeLimit(std::chrono::milliseconds limit) { commandTimeLimit_ = limit; }

    // -- operations ---------------------------------------------------------
    // Creates, registers and starts a connection; unless `background`, the
    // pane (the active one when absent) shows it.
    TerminalController *open(const ConnectionRequest &request, std::optional<int> pane = std::nullopt,
                             bool background = false, bool hidden = false);
    // The active pane shows `item` (nothing when absent); a visible pane
    // that already shows it becomes the active one first.
    void show(const std::optional<SidebarItem> &item);
    void showInSplit(const SidebarItem &item);
    // The live, visible connection of the session, else its ended visible
    // one, else null. Hidden runs are never the answer.
    TerminalController *controller(const std::optional<QUuid> &sessionID) const;
    // What a pane's item resolves to.
    TerminalController *resolve(const std::optional<SidebarItem> &item) const;
    void focusPane(int pane);
    void close(TerminalController *controller);
    void closePane(int pane);
    void toggleSplit();
    void savedSessionDeleted(const QUuid &sessionID);

    // Runs `command` on the saved session's target without a pane: the
    // effective settings with the jump host, then RemoteCommand, no pty, no
    // close-on-exit, no automatic reconnect and no startup command. The
    // completion is called exactly once, always after this returns: (true,
    // "") after a clean end with the marker seen (or no marker asked for);
    // (false, the end's error) after a failed end; (false, the notice) when
    // the marker was missing; (false, "Timed out"); (false, "Connection
    // closed") when the run's controller or the registry goes first; and
    // (false, "No session library") without a library, when null is
    // returned. The returned controller's prompts, host-key checks and
    // dialogs are the caller's to answer; it is closed when the run ends.
    TerminalController *runCommand(const SavedSession &session, const QString &command,
                                   const std::optional<QString> &marker, CommandCompletion completion);
    // Hidden runs still waiting for their connection.
    int pendingCommandRuns() const;

signals:
    void itemsChanged();
    void paneSelectionChanged();
    void activePaneChanged();
    void splitVisibleChanged();
    // Anything observers draw changed (a connection ended, a session was
    // detached).
    void changed();

private:
    friend class CommandRun;

    void installCallbacks(TerminalController *controller);
    void setPane(int pane, const std::optional<SidebarItem> &item);
    void setActivePane(int pane);
    void setSplitVisible(bool visible);
    // The first visible pane that shows `item` or something resolving to
    // the same controller.
    std::optional<int> paneShowing(const SidebarItem &item) const;
    void terminalFocused(TerminalController *controller);
    void focusActivePane();
    void runEnded(CommandRun *run);

    QList<TerminalController *> items_;
    PaneSelection paneSelection_;
    int activePane_ = 0;
    bool splitVisible_ = false;
    QPointer<ConnectionLibrary> library_;
    TerminalController::BackendFactory factory_;
    TerminalTiming timing_;
    std::chrono::milliseconds commandTimeLimit_ = kCommandTimeLimit;
    QList<CommandRun *> runs_;
};

} // namespace vendrel
