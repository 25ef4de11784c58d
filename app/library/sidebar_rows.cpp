/*
 * Turns the library, the connections and the window's state into the flat list of rows the sidebar
 * shows. build puts the default settings first, then connections that no session row leads to,
 * then the folders header, the sessions outside folders and the folders with theirs. The smaller
 * functions settle one question each: which connection stands for a session, what a search
 * matches, which captions are shown. Every row also yields a key that finds it again after a
 * rebuild and, for some kinds, the item it opens.
 */
#include "app/library/sidebar_rows.h"

#include <algorithm>
#include <map>

#include <QCoreApplication>
#include <QFileInfo>

#include "app/terminal/model/terminal_controller.h"

namespace vendrel {

SidebarConnection SidebarConnection::of(const TerminalController &c) {
    SidebarConnection s;
    s.id = c.request().id;
    s.sessionID = c.request().sessionID;
    s.title = c.title();
    s.subtitle = sidebar::connectionSubtitle(c.settings());
    s.ended = c.ended().has_value();
    s.hidden = c.hiddenFromLibrary;
    // Any one of a pending prompt, host key question or dialog is enough.
    s.attention = c.prompt() || c.hostKey() || c.dialog();
    // Reads s.ended, so it has to follow that assignment.
    s.running = c.session() != nullptr && !s.ended;
    s.isLocal = c.isLocal();
    return s;
}

std::optional<SidebarItem> SidebarRow::item() const {
    switch (kind) {
    case Kind::defaults:
        return SidebarItem::defaults();
    case Kind::connection:
        return SidebarItem::connection(id);
    case Kind::session:
        return SidebarItem::session(id);
    case Kind::caption:
    case Kind::foldersHeader:
    case Kind::folder:
        break;
    }
    return std::nullopt;
}

// The prefixes keep kinds apart: a folder named "defaults" gives "folder:defaults", not the key of
// the default-settings row.
QString SidebarRow::key() const {
    switch (kind) {
    case Kind::defaults:
        return QStringLiteral("defaults");
    case Kind::caption:
        return QStringLiteral("caption:") + caption;
    case Kind::connection:
        return QStringLiteral("connection:") + id.toString();
    case Kind::foldersHeader:
        return QStringLiteral("folders");
    case Kind::folder:
        return QStringLiteral("folder:") + folder;
    case Kind::session:
        return QStringLiteral("session:") + id.toString();
    }
    return {};
}

namespace sidebar {

// Strips only spaces and tabs at the ends: for a space, "web 1" and a tab, begin stops at 1 and
// end at 6, leaving "web 1". Blank text gives an empty string, which build takes as no search.
QString trimmedSearch(const QString &text) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The query is matched as one piece, ignoring case, so "web 1" does not find "web-1". An empty
// query would match everything.
bool matches(const SavedSession &session, const QString &host, const QString &query) {
    const auto has = [&query](const QString &text) { return text.contains(query, Qt::CaseInsensitive); };
    if (has(session.name) || has(session.folder) || has(host))
        return true;
    if (session.appSettings)
        return std::any_of(session.appSettings->tags.cbegin(), session.appSettings->tags.cend(), has);
    return false;
}

// U+FF21 sorts before U+1F600 here, as byte EF is below F0; in UTF-16 the surrogate D83D would put
// the second one first.
bool folderLess(const QString &a, const QString &b) {
    // UTF-16 order differs from code-point order only above the surrogates;
    // UTF-8 bytes compare in code-point order.
    return a.toUtf8() < b.toUtf8();
}

// Host "web" with jump name "gate" gives "web · via gate"; without a host only "via gate" remains.
QString hostCaption(const QString &host, const std::optional<QString> &jumpName) {
    if (!jumpName)
        return host;
    const QString via = QCoreApplication::translate("SidebarRows", "via %1").arg(*jumpName);
    return host.isEmpty() ? via : host + QStringLiteral(" · ") + via;
}

QString connectionSubtitle(const QMap<QString, QString> &settings) {
    if (settings.isEmpty())
        return {};
    const QString protocol = settings.value(QStringLiteral("Protocol"));
    // Only the program's name is shown, so /bin/bash becomes "bash".
    if (protocol == QLatin1String("local"))
        return QFileInfo(TerminalController::localShellPath(settings)).fileName();
    if (protocol == QLatin1String("serial"))
        return settings.value(QStringLiteral("SerialLine"));
    return settings.value(QStringLiteral("HostName"));
}

// The first connection that has not ended wins, wherever it stands; failing that, the first ended
// one. With A and B ended and C open the result is C. The pointer leads into the given list and
// holds only as long as that does.
const SidebarConnection *connectionForSession(const QList<SidebarConnection> &connections, const QUuid &session) {
    const SidebarConnection *ended = nullptr;
    for (const SidebarConnection &c : connections) {
        if (c.hidden || c.sessionID != session)
            continue;
        if (!c.ended)
            return &c;
        if (!ended)
            ended = &c;
    }
    return ended;
}

// Picks the connections that no session row leads to. The last test compares addresses, which
// works because both sides refer to elements of the same list: of two open connections for one
// session the first belongs to the session's row and the second is listed here.
QList<SidebarConnection> extraConnections(const QList<SidebarConnection> &connections,
                                          const QList<SavedSession> &sessions) {
    QSet<QUuid> known;
    for (const SavedSession &s : sessions)
        known.insert(s.id);
    QList<SidebarConnection> extra;
    for (const SidebarConnection &c : connections) {
        if (c.hidden)
            continue;
        // A connection whose session is not in the library (removed by
        // sync, say) has no session row to be reached through.
        if (!c.sessionID || !known.contains(*c.sessionID) || connectionForSession(connections, *c.sessionID) != &c)
            extra.append(c);
    }
    return extra;
}

namespace {

SidebarRow sessionRow(const SidebarInputs &in, const SavedSession &s, const QString &host,
                      const QSet<QUuid> &live, bool indented) {
    SidebarRow row;
    row.kind = SidebarRow::Kind::session;
    row.id = s.id;
    row.name = s.name;
    row.folder = s.folder;
    row.host = hostCaption(host, in.jumpName ? in.jumpName(s) : std::nullopt);
    if (s.appSettings) {
        row.tags = s.appSettings->tags;
        row.monitorConfig = s.appSettings->monitor;
    }
    row.live = live.contains(s.id);
    row.indented = indented;
    row.selected = in.selection == SidebarItem::session(s.id);
    // Without a monitor map, or an entry in it, the row keeps no monitor state.
    if (in.monitors) {
        const auto it = in.monitors->constFind(s.id);
        if (it != in.monitors->cend())
            row.monitor = *it;
    }
    return row;
}

} // namespace

QList<SidebarRow> build(const SidebarInputs &in) {
    // Static, so that the reference below has a list to bind to when no sessions are given.
    static const QList<SavedSession> noSessions;
    const QList<SavedSession> &sessions = in.sessions ? *in.sessions : noSessions;
    const auto hostOf = [&in](const SavedSession &s) {
        return in.hosts ? in.hosts->value(s.id) : QString();
    };

    QList<SidebarRow> rows;
    SidebarRow defaults;
    defaults.kind = SidebarRow::Kind::defaults;
    defaults.selected = in.selection == SidebarItem::defaults();
    defaults.snippetsSelected = in.selection == SidebarItem::snippets();
    rows.append(defaults);

    // Uses all sessions, not the filtered ones, so a search neither hides connections nor adds
    // any.
    const QList<SidebarConnection> extra = extraConnections(in.connections, sessions);
    if (!extra.isEmpty()) {
        SidebarRow caption;
        caption.kind = SidebarRow::Kind::caption;
        caption.caption = QCoreApplication::translate("SidebarRows", "CONNECTIONS");
        rows.append(caption);
        for (const SidebarConnection &c : extra) {
            SidebarRow row;
            row.kind = SidebarRow::Kind::connection;
            row.id = c.id;
            row.title = c.title;
            row.subtitle = c.subtitle;
            row.attention = c.attention;
            row.running = c.running;
            row.isLocal = c.isLocal;
            row.selected = in.selection == SidebarItem::connection(c.id);
            rows.append(row);
        }
    }

    // An ended or hidden connection does not make its session live, though an ended one may still
    // stand for it.
    QSet<QUuid> live;
    for (const SidebarConnection &c : in.connections)
        if (!c.ended && !c.hidden && c.sessionID)
            live.insert(*c.sessionID);

    const QString query = trimmedSearch(in.search);
    const bool searching = !query.isEmpty();
    // Filtered sessions grouped by their exact folder, in library order.
    QList<const SavedSession *> loose;
    std::map<QByteArray, std::pair<QString, QList<const SavedSession *>>> folders; // by UTF-8: code-point order
    bool any = false;
    for (const SavedSession &s : sessions) {
        if (searching && !matches(s, hostOf(s), query))
            continue;
        any = true;
        if (s.folder.isEmpty()) {
            loose.append(&s);
        } else {
            // The first session of a folder creates its group. The pointers stored lead into
            // `sessions`, which stays unchanged during the build.
            auto &group = folders[s.folder.toUtf8()];
            group.first = s.folder;
            group.second.append(&s);
        }
    }
    // An empty library or a search without hits ends here, with no folders header.
    if (!any)
        return rows;

    SidebarRow header;
    header.kind = SidebarRow::Kind::foldersHeader;
    rows.append(header);
    for (const SavedSession *s : loose)
        rows.append(sessionRow(in, *s, hostOf(*s), live, false));
    for (const auto &[bytes, group] : folders) {
        SidebarRow folder;
        folder.kind = SidebarRow::Kind::folder;
        folder.folder = group.first;
        // Counts the sessions that passed the filter, folded or not: a folder of 5 with 2 hits
        // shows 2.
        folder.count = int(group.second.size());
        // A search opens every folder without touching the collapsed set, so the folds return once
        // it is cleared.
        folder.expanded = searching || !in.collapsedFolders.contains(group.first);
        folder.dropTarget = in.dropTargetFolder == group.first;
        rows.append(folder);
        if (folder.expanded)
            for (const SavedSession *s : group.second)
                rows.append(sessionRow(in, *s, hostOf(*s), live, true));
    }
    return rows;
}

} // namespace sidebar
} // namespace vendrel
