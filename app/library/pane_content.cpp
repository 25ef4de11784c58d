/*
 * Decides what each of the two panes shows for its selected sidebar item: a session page, a
 * connection page, one of the fixed pages or a placeholder. paneContent() first rules out a
 * connection the other pane is showing, then an empty selection, then goes by the kind of item.
 * Items are looked up anew on each call, so one whose session or connection is gone falls back to
 * the placeholder.
 */
#include "app/library/pane_content.h"

#include <QCoreApplication>

#include "app/library/model/session_library.h"
#include "app/terminal/connections.h"

namespace vendrel {

QString noSessionTitle() { return QCoreApplication::translate("PaneDetail", "No Session Selected"); }

QString noSessionMessage() {
    return QCoreApplication::translate("PaneDetail", "Select a saved session, or type a host into Quick connect.");
}

namespace {

// An empty title stands for the usual "No Session Selected".
PaneContent placeholder(QString title, QString message) {
    PaneContent c;
    c.title = title.isEmpty() ? noSessionTitle() : std::move(title);
    c.message = std::move(message);
    return c;
}

} // namespace

// Compares controllers and not items, because a session item and a connection item can lead to the
// same connection. The active pane gets false, so at most one of the two gives way.
bool isShownInOtherPane(int pane, const Connections &connections) {
    // Any number but 1 means the first pane, which keeps the index within the two slots.
    const int slot = pane == 1 ? 1 : 0;
    TerminalController *mine = connections.resolve(connections.paneSelection()[slot]);
    if (!mine || connections.activePane() == slot)
        return false;
    return connections.resolve(connections.paneSelection()[1 - slot]) == mine;
}

PaneContent paneContent(int pane, const Connections &connections, const SessionLibrary &library,
                        const std::optional<QUuid> &editingSession) {
    const int slot = pane == 1 ? 1 : 0;
    if (isShownInOtherPane(slot, connections))
        return placeholder(QCoreApplication::translate("PaneDetail", "Shown in the Other Pane"),
                           QCoreApplication::translate("PaneDetail", "A connection can only fill one tile."));
    const std::optional<SidebarItem> &item = connections.paneSelection()[slot];
    if (!item) {
        if (connections.splitVisible())
            return placeholder(QCoreApplication::translate("PaneDetail", "Select a Session"),
                               QCoreApplication::translate("PaneDetail", "Picked sessions open in the focused pane."));
        return placeholder({}, noSessionMessage());
    }
    PaneContent c;
    switch (item->kind) {
    case SidebarItem::Kind::session: {
        // The selection can outlast the session, for example after a deletion.
        if (!library.session(item->id))
            return placeholder({}, noSessionMessage());
        c.sessionId = item->id;
        c.fromSession = true;
        c.controller = connections.controller(item->id);
        // While a session is being edited its own page is shown even if it is connected; the
        // controller is still passed along.
        c.kind = c.controller && editingSession != item->id ? PaneContent::Kind::connectionPage
                                                            : PaneContent::Kind::sessionPage;
        return c;
    }
    case SidebarItem::Kind::connection:
        c.controller = connections.resolve(item);
        if (!c.controller)
            return placeholder({}, noSessionMessage());
        c.kind = PaneContent::Kind::connectionPage;
        // The session id is filled in only while the library still has that session; the
        // connection page is shown either way.
        if (const auto &sid = c.controller->request().sessionID; sid && library.session(*sid))
            c.sessionId = *sid;
        return c;
    case SidebarItem::Kind::defaults:
        c.kind = PaneContent::Kind::defaults;
        return c;
    case SidebarItem::Kind::snippets:
        c.kind = PaneContent::Kind::snippets;
        return c;
    case SidebarItem::Kind::keys:
        c.kind = PaneContent::Kind::keys;
        return c;
    }
    return placeholder({}, noSessionMessage());
}

} // namespace vendrel
