/*
 * Makes one action for each command in the shortcut table, puts the actions into menus and carries
 * them out. Whether a command can act is decided in one place, from a snapshot of the lock, the
 * focused terminal and the split. refresh() applies that decision to the actions whenever one of
 * those sources reports a change, and trigger() asks again before acting. Session commands go to
 * the library and the connections, find commands to the focused terminal's view, and window-level
 * commands to the hooks given by the owner.
 */
#include "app/shell/app_commands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "app/library/model/session_library.h"
#include "app/shell/app_lock.h"
#include "app/terminal/connections.h"
#include "app/terminal/terminal_view.h"

namespace vendrel {

bool commandEnabled(CommandId command, const CommandState &s) {
    switch (command) {
    case CommandId::lockVendrel:
        return s.lockEnabled && !s.locked;
    case CommandId::newSession:
    case CommandId::savedSessions:
        return !s.locked;
    case CommandId::duplicateSession:
        return s.terminalFocused && !s.locked;
    // Settings and quit stay available while the application is locked.
    case CommandId::settings:
    case CommandId::quit:
        return true;
    case CommandId::find:
    case CommandId::findNext:
    case CommandId::findPrevious:
    case CommandId::hideFind:
        return s.terminalFocused;
    case CommandId::useSelectionForFind:
        return s.terminalFocused && s.terminalHasSelection;
    case CommandId::focusNextPane:
    case CommandId::focusPreviousPane:
        return s.splitVisible;
    }
    // Reached only by a value with no case above; such a command stays disabled.
    return false;
}

TerminalController *focusedTerminalController(const Connections &connections) {
    // Climbs from the focus widget through its parents, and the nearest match wins. The result is
    // null when no widget has the focus or no parent belongs to a listed connection.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        // A widget without the property yields null here. A marked controller counts only while it
        // is still among the connections.
        if (auto *marked = qobject_cast<TerminalController *>(
                w->property(kTerminalControllerProperty).value<QObject *>()))
            if (connections.items().contains(marked))
                return marked;
        // The view is matched by asking each controller for its own view and comparing.
        if (auto *view = qobject_cast<VendrelTerminalView *>(w)) {
            for (TerminalController *c : connections.items())
                if (terminalViewOf(c) == view)
                    return c;
        }
    }
    return nullptr;
}

AppCommands::AppCommands(AppLock *lock, Connections &connections, SessionLibrary &library, Hooks hooks,
                         QObject *parent)
    : QObject(parent), lock_(lock), connections_(connections), library_(library), hooks_(std::move(hooks)) {
    for (const ShortcutEntry &entry : shortcutTable()) {
        // Table entries without a command get no action and no menu item.
        if (!entry.command)
            continue;
        const CommandId id = *entry.command;
        auto *action = new QAction(commandTitle(id), this);
        action->setObjectName(QString::fromLatin1(entry.name));
        // An unknown key means the command has no chord; it can still be chosen from its menu.
        if (entry.key.key() != Qt::Key_unknown)
            action->setShortcut(QKeySequence(entry.key));
        // Window-wide, so the chord works wherever the focus is in it.
        action->setShortcutContext(Qt::WindowShortcut);
        // By default Qt guesses a role from an item's text and may move it to the application menu
        // on macOS. NoRole keeps the other commands in the menus they are added to.
        if (id == CommandId::quit)
            action->setMenuRole(QAction::QuitRole);
        else if (id == CommandId::settings)
            action->setMenuRole(QAction::PreferencesRole);
        else
            action->setMenuRole(QAction::NoRole);
        // `id` is captured by value because it ends with each turn of the loop.
        connect(action, &QAction::triggered, this, [this, id] { trigger(id); });
        actions_[id] = action;
    }
    if (lock_) {
        connect(lock_, &AppLock::lockedChanged, this, &AppCommands::refresh);
        connect(lock_, &AppLock::settingsChanged, this, &AppCommands::refresh);
    }
    connect(&connections_, &Connections::itemsChanged, this, &AppCommands::refresh);
    connect(&connections_, &Connections::splitVisibleChanged, this, &AppCommands::refresh);
    connect(&connections_, &Connections::paneSelectionChanged, this, &AppCommands::refresh);
    connect(&connections_, &Connections::activePaneChanged, this, &AppCommands::refresh);
    connect(&connections_, &Connections::changed, this, &AppCommands::refresh);
    connect(qApp, &QApplication::focusChanged, this, &AppCommands::refresh);
    // Chords are matched after the focus widget saw ShortcutOverride: the
    // selection is read again just before.
    qApp->installEventFilter(this);
    refresh();
}

AppCommands::~AppCommands() { qApp->removeEventFilter(this); }

// at() throws for a command that has no entry in the table, so ask only for commands listed there.
QAction *AppCommands::action(CommandId command) const { return actions_.at(command); }

void AppCommands::addMenus(QMenuBar *bar) {
    // The menus hold the same action objects that carry the shortcuts, in table order. Being in a
    // menu of a window's menu bar is also what gives a window-wide shortcut a window to work in.
    auto addMenu = [&](const QString &title, ShortcutOwner owner) {
        QMenu *menu = bar->addMenu(title);
        for (const ShortcutEntry &entry : shortcutTable())
            if (entry.owner == owner && entry.command)
                menu->addAction(action(*entry.command));
        connect(menu, &QMenu::aboutToShow, this, &AppCommands::refresh);
    };
    addMenu(QCoreApplication::translate("AppCommands", "File"), ShortcutOwner::fileMenu);
    addMenu(QCoreApplication::translate("AppCommands", "Edit"), ShortcutOwner::editMenu);
    addMenu(QCoreApplication::translate("AppCommands", "View"), ShortcutOwner::viewMenu);
}

CommandState AppCommands::state() const {
    CommandState s;
    // Without a lock both flags stay false: the lock command is disabled and the session commands
    // are not held back. The pointer also turns null if the lock is destroyed first.
    if (lock_) {
        s.lockEnabled = lock_->settings().enabled;
        s.locked = lock_->isLocked();
    }
    TerminalController *focused = focusedTerminalController(connections_);
    s.terminalFocused = focused != nullptr;
    // A focused controller without a view leaves the selection flag false.
    if (focused)
        if (VendrelTerminalView *view = terminalViewOf(focused))
            s.terminalHasSelection = view->selectionActive();
    s.splitVisible = connections_.splitVisible();
    return s;
}

void AppCommands::refresh() {
    const CommandState s = state();
    for (const auto &[id, action] : actions_)
        action->setEnabled(commandEnabled(id, s));
}

bool AppCommands::eventFilter(QObject *watched, QEvent *event) {
    // An ignored override event can travel on to parent widgets; testing for the focus widget
    // avoids a refresh at each of them. The event is only observed here and goes on as usual.
    if (event->type() == QEvent::ShortcutOverride && watched == QApplication::focusWidget())
        refresh();
    return QObject::eventFilter(watched, event);
}

void AppCommands::trigger(CommandId command) {
    // A chord that arrived before a refresh must not act on a stale state.
    if (!commandEnabled(command, state()))
        return;
    switch (command) {
    case CommandId::newSession:
        newSession();
        break;
    case CommandId::savedSessions:
        // The hooks may be left empty, and calling an empty std::function would throw.
        if (hooks_.showLibrary)
            hooks_.showLibrary();
        break;
    case CommandId::duplicateSession:
        duplicateSession();
        break;
    case CommandId::settings:
        if (hooks_.showSettings)
            hooks_.showSettings();
        break;
    case CommandId::lockVendrel:
        if (lock_)
            lock_->lockNow(QApplication::activeWindow());
        break;
    case CommandId::quit:
        if (hooks_.requestQuit)
            hooks_.requestQuit();
        break;
    case CommandId::find:
        find(TerminalWidget::FindShow);
        break;
    case CommandId::findNext:
        find(TerminalWidget::FindNext);
        break;
    case CommandId::findPrevious:
        find(TerminalWidget::FindPrevious);
        break;
    case CommandId::useSelectionForFind:
        find(TerminalWidget::FindUseSelection);
        break;
    case CommandId::hideFind:
        find(TerminalWidget::FindHide);
        break;
    // With two panes, next and previous lead to the same one.
    case CommandId::focusNextPane:
    case CommandId::focusPreviousPane:
        focusOtherPane();
        break;
    }
}

void AppCommands::newSession() {
    // A new session goes into the folder of the session the active pane
    // shows; anything else shown gives no folder.
    QString folder;
    const auto &item = connections_.paneSelection()[std::size_t(connections_.activePane())];
    // The selection may be empty or of another kind, and the library may not find the id. In each
    // case the folder stays empty.
    if (item && item->kind == SidebarItem::Kind::session)
        if (const auto shown = library_.session(item->id))
            folder = shown->folder;
    SavedSession fresh(QUuid::createUuid(), QCoreApplication::translate("AppCommands", "New Session"),
                       folder, {});
    // Saved before it is shown, so the library already knows the session when the pane is pointed
    // at it. The id comes from what save() returned.
    const SavedSession saved = library_.save(fresh);
    connections_.show(SidebarItem::session(saved.id));
    if (hooks_.showLibrary)
        hooks_.showLibrary();
}

void AppCommands::duplicateSession() {
    TerminalController *focused = focusedTerminalController(connections_);
    // This method is public and can be called without the check in trigger(), so it tests the
    // focus itself.
    if (!focused)
        return;
    // The window's settings as they stand, changes for this window
    // included, and still tied to the saved session.
    ConnectionRequest request;
    request.sessionID = focused->request().sessionID;
    request.title = focused->request().title;
    request.settings = focused->settings();
    connections_.open(request);
}

// The panes are numbered 0 and 1, so 1 - 0 gives 1 and 1 - 1 gives 0.
void AppCommands::focusOtherPane() { connections_.focusPane(1 - connections_.activePane()); }

// `code` is one of the TerminalWidget find codes and is passed on unchanged. Nothing happens when
// no terminal has the focus or its controller has no view.
void AppCommands::find(int code) {
    if (TerminalController *focused = focusedTerminalController(connections_))
        if (VendrelTerminalView *view = terminalViewOf(focused))
            view->findAction(code);
}

} // namespace vendrel
