// The detail pages of the library window. DetailPages installs the pane
// factory on the window and keeps what outlives a pane's page: each pane's
// edit mode (the connected saved session it shows as its settings page),
// re-checked one turn after every change of the pane's selection. A
// PaneDetail is the page of one pane: it draws paneContent()'s answer,
// builds it again only when the answer changes (so typing in a session
// page never loses focus to a rebuild), and while the split is shown lays
// the 1 px line over its top edge that marks the active pane.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "app/library/pane_content.h"
#include "app/terminal/model/sidebar_item.h"

namespace vendrel {

class Connections;
class LibraryWindow;
class Preferences;
class SessionLibrary;
class TerminalController;
struct ConnectionRequest;

// The pages other areas build (snippets, keys, the Files tab), filled in by
// the application. Pages built without it (the library's own tests) leave
// them empty and show an empty page naming the area.
struct DetailPageHooks {
    std::function<QWidget *(QWidget *parent)> snippetsPage;
    std::function<QWidget *(QWidget *parent)> keysPage;
    // The Files tab of a connection page.
    std::function<QWidget *(TerminalController *controller, QWidget *parent)> filesPage;
    // The snippet picker over a connection, popped up below `anchor` (the
    // page's Snippets button); it closes and deletes itself.
    std::function<QWidget *(TerminalController *controller, QWidget *anchor)> snippetPicker;
};

class DetailPages : public QObject {
    Q_OBJECT

public:
    // Installs itself as `window`'s pane factory; owned by the window.
    DetailPages(LibraryWindow &window, Preferences &preferences, DetailPageHooks hooks = {});

    LibraryWindow &window() const { return window_; }
    SessionLibrary &library() const;
    Connections &connections() const;
    Preferences &preferences() const { return preferences_; }
    const DetailPageHooks &hooks() const { return hooks_; }

    const std::optional<QUuid> &editingSession(int pane) const { return editing_[slot(pane)]; }
    void setEditingSession(int pane, const std::optional<QUuid> &id);

    // The session page's connect action: focuses a live (or counting down)
    // connection of the session, else opens a new one in `pane`.
    void openSession(int pane, const QUuid &id);
    // The connection page's actions.
    void split(int pane);
    void duplicate(int pane, const ConnectionRequest &request);
    void close(TerminalController *controller);
    // "Edit Settings": the pane shows the session page of `sessionId`.
    void editSettings(int pane, const QUuid &sessionId, bool fromSession);

signals:
    void editingChanged(int pane);

private:
    static int slot(int pane) { return pane == 1 ? 1 : 0; }
    void selectionChanged();

    LibraryWindow &window_;
    Preferences &preferences_;
    DetailPageHooks hooks_;
    std::array<std::optional<QUuid>, 2> editing_;
    std::array<std::optional<SidebarItem>, 2> lastSelection_;
};

class PaneDetail : public QWidget {
    Q_OBJECT

public:
    PaneDetail(DetailPages &pages, int pane, QWidget *parent = nullptr);

    int pane() const { return pane_; }
    const PaneContent &content() const { return content_; }
    QWidget *page() const { return page_; }
    // The 1 px line over the top edge (null without the split).
    QWidget *focusLine() const { return line_; }

    // Builds the page again when the content changed (or always).
    void refresh(bool force = false);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *build();
    void placeLine();

    DetailPages &pages_;
    int pane_;
    PaneContent content_;
    bool built_ = false;
    QPointer<QWidget> page_;
    QWidget *line_ = nullptr;
};

// The centred symbol, title and message of an empty pane.
class PanePlaceholder : public QWidget {
    Q_OBJECT

public:
    PanePlaceholder(const QString &title, const QString &message, QWidget *parent = nullptr);
};

} // namespace vendrel
