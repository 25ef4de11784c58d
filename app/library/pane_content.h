// What one pane of the library window shows, decided from the registry's
// selection for that pane, the open connections and the library alone: a
// saved session's page, a connection's page, the default settings, the
// snippets, the keys, or a placeholder with a title and a short message.
// Pure, so the pane widget only draws the answer, and the table of answers
// is tested without widgets.
#pragma once

#include <optional>

#include <QString>
#include <QUuid>

namespace vendrel {

class Connections;
class SessionLibrary;
class TerminalController;

struct PaneContent {
    enum class Kind { placeholder, sessionPage, connectionPage, defaults, snippets, keys };
    Kind kind = Kind::placeholder;
    // The placeholder's lines (title "No Session Selected" when none is given).
    QString title;
    QString message;
    // The saved session of a session page, or the one a connection page's
    // "Edit Settings" opens (null when the connection names none).
    QUuid sessionId;
    // The connection page's controller; for a session page, the live one
    // (so the page offers the way back to the terminal).
    TerminalController *controller = nullptr;
    // Whether the content came from a session selection (the connection
    // page's actions differ).
    bool fromSession = false;

    friend bool operator==(const PaneContent &, const PaneContent &) = default;
};

// Whether pane `pane`'s connection is already shown in the active pane
// (one terminal view can be on screen only once, so this pane gives way).
bool isShownInOtherPane(int pane, const Connections &connections);

// `editingSession`: the saved session the pane shows as its settings page
// although it is connected (the pane's edit mode).
PaneContent paneContent(int pane, const Connections &connections, const SessionLibrary &library,
                        const std::optional<QUuid> &editingSession);

// The placeholder's fixed texts.
QString noSessionTitle();
QString noSessionMessage();

} // namespace vendrel
