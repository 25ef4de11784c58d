// The application's main window: the sidebar column (search, quick
// connect, the toolbar and the list of default settings, connections,
// folders and saved sessions) beside the detail column with one pane, or
// two around a draggable divider while the registry's split is visible.
//
// The window keeps only view state of its own: the texts being typed, the
// collapsed folders, the folder a drag hovers over, the split fraction and
// which of its dialogs is up. Everything else is read from the stores it is
// handed, and it rebuilds its rows whenever one of them announces a change.
// What a pane shows comes from the pane factory (the detail pages); until
// one is set, or when it makes nothing, a placeholder page names the item.
#pragma once

#include <functional>
#include <optional>

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include "app/terminal/model/sidebar_item.h"

class QDialog;
class QMessageBox;
class QShortcut;
class QTimer;
class QToolButton;

namespace vendrel {

class Connections;
class DetailColumn;
class LibraryLockState;
class LibrarySyncScheduler;
class MonitorStatusSource;
class SessionLibrary;
class SidebarList;
class SidebarQuickConnect;
class SidebarSearchField;
class TerminalController;

class LibraryWindow : public QMainWindow {
    Q_OBJECT

public:
    // The page of pane `pane` for `item` (none: the pane is empty), parented
    // to `parent`; null for the placeholder. Called again whenever the
    // pane's item changes; the previous page is deleted then.
    using PaneFactory =
        std::function<QWidget *(int pane, const std::optional<SidebarItem> &item, QWidget *parent)>;

    static constexpr int kSidebarMinimumWidth = 230;
    static constexpr int kSidebarIdealWidth = 268;

    // The stores outlive the window. `monitors`, `lock` and `sync` may be
    // null (no monitor lines; never locked; sync off).
    LibraryWindow(SessionLibrary &library, Connections &connections, MonitorStatusSource *monitors,
                  LibraryLockState *lock, LibrarySyncScheduler *sync, QWidget *parent = nullptr);
    ~LibraryWindow() override;

    void setPaneFactory(PaneFactory factory);
    // Builds both panes' pages again (a page factory's inputs changed).
    void refreshPanes();

    SessionLibrary &library() const { return library_; }
    Connections &connections() const { return connections_; }

    // The item of the active pane.
    std::optional<SidebarItem> currentSelection() const;
    // The saved session the active pane shows: its session item, or the
    // saved session of the connection it shows.
    std::optional<QUuid> activeSessionId() const;
    // The connection the active pane shows, if any.
    TerminalController *activeController() const;

    // View state (read by tests and the menus).
    QString searchText() const;
    QString quickConnectText() const;
    const QSet<QString> &collapsedFolders() const { return collapsed_; }
    std::optional<QString> dropTargetFolder() const { return dropTarget_; }
    double splitFraction() const { return splitFraction_; }
    bool quickConnectHintShown() const;

    // The sidebar's commands, also used by its list.
    void openSession(const QUuid &id);
    void disconnectSession(const QUuid &id);
    void duplicateSession(const QUuid &id);
    void toggleMonitor(const QUuid &id);
    // Asks first; connections stay open.
    void deleteSession(const QUuid &id);
    // Deletes without asking (the question's "Delete").
    void deleteSessionNow(const QUuid &id);
    // A dragged identifier text onto folder `folder`; false when refused.
    bool moveSession(const QString &idText, const QString &folder);
    void toggleFolder(const QString &name);
    void dropTargeted(const QString &name, bool targeted);
    // Makes "New Session" in `name` trimmed; a blank name makes nothing.
    void createFolder(const QString &name);
    void submitQuickConnect();

    // The spring-open delay of a collapsed folder under a drag.
    static constexpr int kSpringOpenMs = 600;

public slots:
    void focusSearch();
    void focusQuickConnect();
    // A "New Session" in the folder of the active pane's session, shown.
    void newSession();
    // The "New Folder" dialog.
    void newFolder();
    void showSSHKeys();
    void openSettings();
    void importSSHConfig();
    void focusNextPane();
    void focusPreviousPane();
    // Deletes (after asking) the session the active pane shows.
    void deleteSelected();

signals:
    // The toolbar's and menus' requests the application answers.
    void settingsRequested();
    void sshKeysRequested();
    void importSSHConfigRequested();
    // The application was unlocked (after sync was nudged): the update
    // check hooks here.
    void unlocked();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSidebar(QWidget *column);
    void rebuildRows();
    void watchControllers();
    void showLastError();
    void lockChanged(bool locked);
    void updateToolbarLabels();
    void applyPalette();
    void moveSplit(double dx);

    SessionLibrary &library_;
    Connections &connections_;
    QPointer<MonitorStatusSource> monitors_;
    QPointer<LibraryLockState> lock_;
    QPointer<LibrarySyncScheduler> sync_;

    PaneFactory paneFactory_;
    QSet<QString> collapsed_;
    std::optional<QString> dropTarget_;
    double splitFraction_ = 0.5;

    QWidget *sidebar_ = nullptr;
    SidebarSearchField *search_ = nullptr;
    SidebarQuickConnect *quick_ = nullptr;
    SidebarList *list_ = nullptr;
    DetailColumn *detail_ = nullptr;
    QToolButton *newButton_ = nullptr;
    QToolButton *keysButton_ = nullptr;
    QToolButton *settingsButton_ = nullptr;
    QShortcut *searchShortcut_ = nullptr;
    QPointer<QWidget> quickHint_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QDialog> newFolderDialog_;
    QPointer<QMessageBox> deleteQuestion_;
    QTimer *springTimer_ = nullptr;
    QSet<TerminalController *> watched_;
};

} // namespace vendrel
