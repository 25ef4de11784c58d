/*
 * Keeps the list of open terminal controllers and decides what the two panes show. Panes store
 * sidebar items, not controllers; resolve() turns an item into a controller when it is needed, so
 * a session item follows whichever connection currently stands for that session. Pane state
 * changes through setPane, setActivePane and setSplitVisible, which signal only on a real change.
 * Closing unlists a controller at once but deletes it later, while the destructor deletes
 * directly.
 */
#include "app/terminal/connections.h"

#include <QCoreApplication>

#include "app/terminal/command_run.h"
#include "app/terminal/terminal_host.h"
#include "app/terminal/terminal_view.h"

namespace vendrel {
namespace {

// The pointer clears itself when the registry it names is destroyed; an older registry that still
// exists is not put back.
QPointer<Connections> &sharedSlot() {
    static QPointer<Connections> slot;
    return slot;
}

} // namespace

Connections::Connections(QObject *parent) : QObject(parent) { sharedSlot() = this; }

Connections::~Connections() {
    // Waiting runs hear of the end before their controllers go.
    const QList<CommandRun *> runs = runs_;
    // Walks a copy, because finish() takes the run out of runs_ through runEnded().
    for (CommandRun *run : runs)
        run->finish(false, QCoreApplication::translate("vendrel::Connections", "Connection closed"));
    // Emptied before the deletes, so a lookup made while a controller is being destroyed finds
    // none that is already gone.
    const QList<TerminalController *> items = std::exchange(items_, {});
    for (TerminalController *c : items) {
        c->closeWindow = nullptr;
        c->onEndedChanged = nullptr;
        c->onTerminalFocused = nullptr;
        c->disconnect();
        delete c;
    }
}

Connections *Connections::shared() { return sharedSlot().data(); }

void Connections::setLibrary(ConnectionLibrary *library) {
    if (library_ && library_ != library)
        library_->onSessionGone = nullptr;
    library_ = library;
    if (!library)
        return;
    // The library may outlive the registry, and the destructor leaves this hook in place, so the
    // hook checks a weak pointer.
    const QPointer<Connections> self(this);
    library->onSessionGone = [self](const QUuid &id) {
        if (self)
            self->savedSessionDeleted(id);
    };
}

TerminalController *Connections::open(const ConnectionRequest &request, std::optional<int> pane,
                                      bool background, bool hidden) {
    TerminalController *c = makeTerminalController(request, factory_, timing_).release();
    c->setParent(this);
    // The flag and the callbacks are in place before itemsChanged and start(), so listeners
    // already pass over a hidden run and an early end is not missed.
    c->hiddenFromLibrary = hidden;
    installCallbacks(c);
    items_.append(c);
    emit itemsChanged();
    if (!background) {
        const int target = pane.value_or(activePane_);
        // The pane gets the session item only if the session resolves to this connection. If
        // session S already has a live connection A, a second one, B, is shown as connection(B);
        // if A has ended, B is the first live one and is shown as session(S).
        const bool isSessionsOwn = request.sessionID && controller(request.sessionID) == c;
        setPane(target, isSessionsOwn ? SidebarItem::session(*request.sessionID)
                                      : SidebarItem::connection(c->request().id));
    }
    if (!c->hasStarted())
        c->start();
    return c;
}

void Connections::installCallbacks(TerminalController *controller) {
    // Queued: a controller asks for these from inside its own event
    // handling, where closing it there would pull it from under itself.
    const QPointer<Connections> self(this);
    const QPointer<TerminalController> weak(controller);
    controller->closeWindow = [self, weak] {
        if (!self)
            return;
        // self is checked before it serves as the call's context, and both pointers again on
        // delivery, as the controller can be deleted in between.
        QMetaObject::invokeMethod(self.data(), [self, weak] {
            if (self && weak)
                self->close(weak.data());
        }, Qt::QueuedConnection);
    };
    controller->onEndedChanged = [self] {
        if (!self)
            return;
        QMetaObject::invokeMethod(self.data(), [self] {
            if (self)
                emit self->changed();
        }, Qt::QueuedConnection);
    };
    controller->onTerminalFocused = [self, weak] {
        if (!self)
            return;
        QMetaObject::invokeMethod(self.data(), [self, weak] {
            if (self && weak)
                self->terminalFocused(weak.data());
        }, Qt::QueuedConnection);
    };
}

// Two passes in order of opening: with A ended, B live and C live the answer is B, and with all
// three ended it is A. Two empty IDs compare equal, so passing none finds a connection that has no
// session.
TerminalController *Connections::controller(const std::optional<QUuid> &sessionID) const {
    for (TerminalController *c : items_)
        if (c->request().sessionID == sessionID && !c->ended() && !c->hiddenFromLibrary)
            return c;
    for (TerminalController *c : items_)
        if (c->request().sessionID == sessionID && !c->hiddenFromLibrary)
            return c;
    return nullptr;
}

TerminalController *Connections::resolve(const std::optional<SidebarItem> &item) const {
    if (!item)
        return nullptr;
    switch (item->kind) {
    case SidebarItem::Kind::connection:
        for (TerminalController *c : items_)
            if (c->request().id == item->id)
                return c;
        return nullptr;
    case SidebarItem::Kind::session:
        return controller(item->id);
    default:
        return nullptr;
    }
}

std::optional<int> Connections::paneShowing(const SidebarItem &item) const {
    const int visible = splitVisible_ ? 2 : 1;
    for (int i = 0; i < visible; ++i) {
        const auto &shown = paneSelection_[std::size_t(i)];
        if (!shown)
            continue;
        if (*shown == item)
            return i;
        // An item that resolves to nothing must not match here, or two unrelated dead items would
        // count as the same. Otherwise connection(A) is found in a pane showing session(S) while S
        // resolves to A.
        TerminalController *target = resolve(item);
        if (!target)
            continue;
        if (resolve(shown) == target)
            return i;
    }
    return std::nullopt;
}

void Connections::show(const std::optional<SidebarItem> &item) {
    if (item) {
        if (const auto pane = paneShowing(*item); pane && *pane != activePane_)
            setActivePane(*pane);
    }
    // Still needed after switching panes: the pane may hold a different item for the same
    // controller and now takes the one asked for.
    setPane(activePane_, item);
}

void Connections::showInSplit(const SidebarItem &item) {
    setPane(1, item);
    setSplitVisible(true);
    setActivePane(1);
    focusActivePane();
}

void Connections::focusPane(int pane) {
    if (!splitVisible_ || pane == activePane_)
        return;
    setActivePane(pane);
    focusActivePane();
}

void Connections::close(TerminalController *controller) {
    if (!controller || !items_.contains(controller))
        return;
    // Signals are cut first, so a run watching this controller hears of the closing from the loop
    // below and not from the controller.
    controller->disconnect();
    const ConnectionRequest &request = controller->request();
    const SidebarItem own = SidebarItem::connection(request.id);
    for (int i = 0; i < 2; ++i) {
        // A pane on the session item is left alone: it resolves afresh to another of the session's
        // connections, or to nothing.
        if (paneSelection_[std::size_t(i)] == own) {
            setPane(i, request.sessionID ? std::optional(SidebarItem::session(*request.sessionID))
                                         : std::nullopt);
        }
    }
    items_.removeAll(controller);
    emit itemsChanged();
    // A run still waiting on this connection learns of it now.
    const QList<CommandRun *> runs = runs_;
    // A run that closes its own controller has marked itself done and is passed over here.
    for (CommandRun *run : runs)
        if (run->controller() == controller && !run->isDone())
            run->finish(false, QCoreApplication::translate("vendrel::Connections", "Connection closed"));
    controller->closeWindow = nullptr;
    controller->onEndedChanged = nullptr;
    controller->onTerminalFocused = nullptr;
    // Later: this may be running inside one of the controller's own calls.
    controller->deleteLater();
}

void Connections::closePane(int pane) {
    if (!splitVisible_)
        return;
    // Closing pane 0 moves pane 1's item into it; closing pane 1 leaves pane 0 as it was. The
    // connections themselves stay open.
    const auto other = paneSelection_[std::size_t(1 - pane)];
    setPane(0, other);
    setPane(1, std::nullopt);
    setActivePane(0);
    setSplitVisible(false);
    focusActivePane();
}

void Connections::toggleSplit() {
    setSplitVisible(!splitVisible_);
    setActivePane(splitVisible_ ? 1 : 0);
    focusActivePane();
}

void Connections::savedSessionDeleted(const QUuid &sessionID) {
    QList<TerminalController *> detached;
    for (TerminalController *c : items_)
        if (c->request().sessionID == sessionID)
            detached.append(c);
    if (detached.isEmpty())
        return;
    // The session's live connection takes its place, else the first one.
    TerminalController *replacement = controller(sessionID);
    if (!replacement)
        replacement = detached.front();
    // Chosen and copied before detaching, because the lookup goes by session ID.
    const QUuid replacementId = replacement->request().id;
    emit changed();
    for (TerminalController *c : detached)
        c->detachFromSession();
    const SidebarItem gone = SidebarItem::session(sessionID);
    for (int i = 0; i < 2; ++i)
        if (paneSelection_[std::size_t(i)] == gone)
            setPane(i, SidebarItem::connection(replacementId));
}

void Connections::terminalFocused(TerminalController *controller) {
    const int visible = splitVisible_ ? 2 : 1;
    for (int i = 0; i < visible; ++i) {
        // If both panes resolve to this controller, pane 0 wins. No focus request follows, as the
        // terminal already has the focus.
        if (resolve(paneSelection_[std::size_t(i)]) == controller) {
            setActivePane(i);
            return;
        }
    }
}

void Connections::focusActivePane() {
    const QPointer<VendrelTerminalView> view(terminalViewOf(resolve(paneSelection_[std::size_t(activePane_)])));
    if (!view)
        return;
    QMetaObject::invokeMethod(this, [view] {
        if (view)
            focusTerminalView(view.data());
    }, Qt::QueuedConnection);
}

// pane must be 0 or 1. The new item is stored before the signal goes out, so listeners read the
// new state.
void Connections::setPane(int pane, const std::optional<SidebarItem> &item) {
    auto &slot = paneSelection_[std::size_t(pane)];
    if (slot == item)
        return;
    slot = item;
    emit paneSelectionChanged();
}

void Connections::setActivePane(int pane) {
    if (activePane_ == pane)
        return;
    activePane_ = pane;
    emit activePaneChanged();
}

void Connections::setSplitVisible(bool visible) {
    if (splitVisible_ == visible)
        return;
    splitVisible_ = visible;
    emit splitVisibleChanged();
}

} // namespace vendrel
