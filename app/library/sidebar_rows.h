// Which rows the library sidebar shows, in which order and with which
// values: a pure function of the library, the open connections, the
// monitor's statuses and the window's view state (search text, collapsed
// folders, the folder a drag hovers over, the active pane's item). The
// list model and its delegate only draw what this builds, so the order,
// the search and the grouping are tested without widgets.
#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "app/monitor/model/monitor_status.h"
#include "app/terminal/model/sidebar_item.h"
#include "core/sessions/saved_session.h"

namespace vendrel {

class TerminalController;

// What the sidebar needs of one open connection.
struct SidebarConnection {
    QUuid id; // the request's identifier
    std::optional<QUuid> sessionID;
    QString title;
    QString subtitle;
    bool ended = false;
    bool hidden = false;    // hidden from the library (a key manager run)
    bool attention = false; // a prompt, host-key check or dialog is open
    bool running = false;   // a backend runs and the session has not ended
    bool isLocal = false;

    static SidebarConnection of(const TerminalController &controller);
};

struct SidebarInputs {
    const QList<SavedSession> *sessions = nullptr;
    const QHash<QUuid, QString> *hosts = nullptr;
    // The name of the jump session a session's settings name, if any.
    std::function<std::optional<QString>(const SavedSession &)> jumpName;
    QList<SidebarConnection> connections;
    const MonitorStatusMap *monitors = nullptr;
    QString search;
    QSet<QString> collapsedFolders;
    std::optional<QString> dropTargetFolder;
    std::optional<SidebarItem> selection;
};

struct SidebarRow {
    enum class Kind { defaults, caption, connection, foldersHeader, folder, session };

    Kind kind = Kind::defaults;
    bool selected = false;

    // defaults
    bool snippetsSelected = false;
    // caption
    QString caption;
    // folder (and a session's folder)
    QString folder;
    int count = 0;
    bool expanded = false;
    bool dropTarget = false;
    // session
    QUuid id; // also a connection's request identifier
    QString name;
    QString host;
    QStringList tags;
    bool live = false;
    bool indented = false; // listed under a folder header
    std::optional<MonitorStatus> monitor;
    MonitorConfig monitorConfig;
    // connection
    QString title;
    QString subtitle;
    bool attention = false;
    bool running = false;
    bool isLocal = false;

    // The item a click on the row shows (none for captions and folders).
    std::optional<SidebarItem> item() const;
    // Stable across rebuilds: the keyboard's current row is found again.
    QString key() const;
};

namespace sidebar {

// The search text trimmed of spaces and tabs (not of line breaks).
QString trimmedSearch(const QString &text);
// Name, folder, host caption or any tag contains the query, ignoring case.
bool matches(const SavedSession &session, const QString &host, const QString &query);
// Code-point order ("A" < "B" < "a").
bool folderLess(const QString &a, const QString &b);
// The host, then " · via <jump>" (or "via <jump>" alone without a host).
QString hostCaption(const QString &host, const std::optional<QString> &jumpName);
// A connection row's second line from its settings.
QString connectionSubtitle(const QMap<QString, QString> &settings);
// The controllers the session rows reach, and those listed under
// "CONNECTIONS" instead.
QList<SidebarConnection> extraConnections(const QList<SidebarConnection> &connections,
                                          const QList<SavedSession> &sessions);
// The first live visible connection of the session, else its first ended
// visible one.
const SidebarConnection *connectionForSession(const QList<SidebarConnection> &connections, const QUuid &session);

QList<SidebarRow> build(const SidebarInputs &inputs);

} // namespace sidebar
} // namespace vendrel
