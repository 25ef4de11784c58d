/*
 * Builds the main window and turns its signals, clicks and key presses into calls on the library
 * and the connection registry. Data flows one way: the stores announce a change, rebuildRows
 * gathers their state with the window's own view state into one input, and the list gets a fresh
 * set of rows. Commands seldom touch the rows themselves; they change a store and let its signal
 * bring the update back, except where the change is to the window's own folder or drag state. Both
 * panes mirror the registry's pane selection, and an application-wide event filter keeps the
 * active pane in step with mouse presses.
 */
#include "app/library/library_window.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/library/detail_scaffold.h"
#include "app/library/library_panes.h"
#include "app/library/library_services.h"
#include "app/library/model/session_library.h"
#include "app/library/model/strict_uuid.h"
#include "app/library/sidebar_fields.h"
#include "app/library/sidebar_list.h"
#include "app/monitor/model/monitor_status.h"
#include "app/terminal/connections.h"

namespace vendrel {

namespace {


// A column that paints one palette colour behind its children.
class ColourPanel : public QWidget {
public:
    ColourPanel(const Color &colour, QWidget *parent) : QWidget(parent), colour_(colour) {}

protected:
    // The colour is resolved on each paint, against this widget, so a theme change needs no new
    // value here, just a repaint, which applyPalette asks for.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour_.resolve(this)); }

private:
    Color colour_;
};

// The placeholder page: the item's symbol and name, until the detail pages
// register their factory.
QWidget *placeholderPage(const LibraryWindow &window, const std::optional<SidebarItem> &item, QWidget *parent) {
    // The symbol starts as the one for a session, so the session case sets just the texts. When a
    // session or connection can't be found any more, the title stays empty and the page is still
    // made.
    QString icon = QStringLiteral("server.rack"), title, subtitle;
    if (!item) {
        icon = QStringLiteral("terminal");
        title = QCoreApplication::translate("LibraryWindow", "No Selection");
        subtitle = QCoreApplication::translate("LibraryWindow", "Choose a session or connection in the sidebar.");
    } else {
        switch (item->kind) {
        case SidebarItem::Kind::defaults:
            icon = QStringLiteral("gearshape");
            title = QCoreApplication::translate("LibraryWindow", "Default Settings");
            break;
        case SidebarItem::Kind::session:
            if (const auto s = window.library().session(item->id)) {
                title = s->name;
                subtitle = window.library().hosts().value(s->id);
            }
            break;
        case SidebarItem::Kind::connection:
            icon = QStringLiteral("terminal");
            if (TerminalController *c = window.connections().resolve(item))
                title = c->title();
            break;
        case SidebarItem::Kind::snippets:
            icon = QStringLiteral("chevron.left.forwardslash.chevron.right");
            title = QCoreApplication::translate("LibraryWindow", "Snippets");
            break;
        case SidebarItem::Kind::keys:
            icon = QStringLiteral("key");
            title = QCoreApplication::translate("LibraryWindow", "SSH Keys");
            break;
        }
    }
    return new DetailScaffold(icon, title, subtitle, true, nullptr, nullptr, parent);
}

} // namespace

// The order matters: the sidebar and the detail column must exist before the event filters go in
// and before panesChanged runs, since those paths use list_, search_ and detail_ without a null
// check.
LibraryWindow::LibraryWindow(SessionLibrary &library, Connections &connections, MonitorStatusSource *monitors,
                             LibraryLockState *lock, LibrarySyncScheduler *sync, QWidget *parent)
    : QMainWindow(parent), library_(library), connections_(connections), monitors_(monitors), lock_(lock),
      sync_(sync) {
    setObjectName(QStringLiteral("libraryWindow"));
    setWindowTitle(QStringLiteral("Vendrel"));
    resize(1100, 700);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("librarySplit"));
    split->setHandleWidth(1);
    // Neither column can be dragged down to nothing, so the sidebar's minimum width holds.
    split->setChildrenCollapsible(false);
    sidebar_ = new ColourPanel(Color::sidebarBackground, split);
    sidebar_->setObjectName(QStringLiteral("librarySidebar"));
    sidebar_->setMinimumWidth(kSidebarMinimumWidth);
    buildSidebar(sidebar_);

    detail_ = new DetailColumn(
        [this](int pane, const std::optional<SidebarItem> &item, QWidget *parent) -> QWidget * {
            // paneFactory_ is looked up at the time of the call, so a factory set after
            // construction takes effect for later pages. A factory that is unset or returns null
            // falls through to the placeholder.
            if (QWidget *page = paneFactory_ ? paneFactory_(pane, item, parent) : nullptr)
                return page;
            return placeholderPage(*this, item, parent);
        },
        split);
    detail_->setObjectName(QStringLiteral("libraryDetail"));
    split->addWidget(sidebar_);
    split->addWidget(detail_);
    // Extra width goes to the detail column when the window grows. The starting sizes are 268 for
    // the sidebar and 1100 - 268 = 832 for the detail.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({kSidebarIdealWidth, 1100 - kSidebarIdealWidth});
    setCentralWidget(split);
    // Resizes of the sidebar also come from dragging the splitter, which leaves the window's own
    // size alone, so resizeEvent would miss them.
    sidebar_->installEventFilter(this);

    // A press anywhere inside a pane's page (its buttons and fields too)
    // makes that pane the active one.
    qApp->installEventFilter(this);
    connect(detail_, &DetailColumn::dividerDragged, this, &LibraryWindow::moveSplit);

    searchShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), this);
    searchShortcut_->setContext(Qt::WindowShortcut);
    connect(searchShortcut_, &QShortcut::activated, this, &LibraryWindow::focusSearch);

    springTimer_ = new QTimer(this);
    springTimer_->setSingleShot(true);
    springTimer_->setInterval(kSpringOpenMs);

    // Everything the rows show.
    const auto rebuild = [this] { rebuildRows(); };
    connect(&library_, &SessionLibrary::sessionsChanged, this, rebuild);
    connect(&library_, &SessionLibrary::hostsChanged, this, rebuild);
    connect(&library_, &SessionLibrary::lastErrorChanged, this, &LibraryWindow::showLastError);
    connect(&connections_, &Connections::itemsChanged, this, [this] {
        // New controllers are connected before the rows are rebuilt, so later changes of their
        // title or state reach the list too.
        watchControllers();
        rebuildRows();
    });
    connect(&connections_, &Connections::changed, this, rebuild);
    // Brings the detail column in line with the registry: first whether there is a split, then the
    // item of each pane. The rows follow because the highlighted item comes from the pane
    // selection.
    const auto panesChanged = [this] {
        detail_->setSplit(connections_.splitVisible(), splitFraction_);
        detail_->pane(0)->show(connections_.paneSelection()[0]);
        detail_->pane(1)->show(connections_.paneSelection()[1]);
        rebuildRows();
    };
    connect(&connections_, &Connections::paneSelectionChanged, this, panesChanged);
    // Changing the active pane alters neither pane's page, but it does change what
    // currentSelection returns, so the rows alone are rebuilt.
    connect(&connections_, &Connections::activePaneChanged, this, rebuild);
    connect(&connections_, &Connections::splitVisibleChanged, this, panesChanged);
    if (monitors_)
        connect(monitors_, &MonitorStatusSource::statusChanged, this, rebuild);
    if (lock_)
        connect(lock_, &LibraryLockState::lockedChanged, this, &LibraryWindow::lockChanged);

    // Signals report later changes only, so the state the stores already have at this point is
    // fetched once by hand.
    watchControllers();
    panesChanged();
    applyPalette();
    // An error from before the window existed sent its signal too early to be seen here. The zero
    // timer shows it from the event loop, once the constructor has returned.
    if (library_.lastError())
        QTimer::singleShot(0, this, &LibraryWindow::showLastError);
}

// Qt would drop the filter by itself only in the QObject destructor, which runs after QWidget has
// deleted the panes that eventFilter reaches through detail_.
LibraryWindow::~LibraryWindow() {
    // No press reaches the filter while the children go.
    qApp->removeEventFilter(this);
}

// Fills the column from top to bottom: toolbar, search field, quick connect, list. The list has
// the stretch factor and takes the height that is left.
void LibraryWindow::buildSidebar(QWidget *column) {
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The toolbar of the list, at the top of the column.
    auto *toolbar = new ColourPanel(Color::toolbarBackground, column);
    toolbar->setObjectName(QStringLiteral("libraryToolbar"));
    auto *tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(6, 4, 6, 4);
    tools->setSpacing(2);
    const auto toolButton = [toolbar](const QString &icon, const QString &label, const char *name) {
        auto *b = new QToolButton(toolbar);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(icons::icon(icon, Color::sidebarIcon));
        b->setText(label);
        // Tool tips detect rich text on their own, so the label is escaped to be shown literally.
        b->setToolTip(label.toHtmlEscaped());
        b->setAutoRaise(true);
        // Without focus, a click on a toolbar button leaves the keyboard where it was, for example
        // in the search field or a terminal.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFont(theme::kitFont(11.5));
        b->setIconSize(QSize(14, 14));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return b;
    };
    newButton_ = toolButton(QStringLiteral("plus"), QCoreApplication::translate("LibraryWindow", "New Session"), "newSessionButton");
    auto *menu = new QMenu(newButton_);
    menu->setObjectName(QStringLiteral("newSessionMenu"));
    menu->addAction(icons::icon(QStringLiteral("plus"), Color::sidebarIcon), QCoreApplication::translate("LibraryWindow", "New Session"), this,
                    &LibraryWindow::newSession);
    menu->addAction(icons::icon(QStringLiteral("square.and.arrow.down"), Color::sidebarIcon),
                    QCoreApplication::translate("LibraryWindow", "Import from SSH Config…"), this, &LibraryWindow::importSSHConfig);
    newButton_->setMenu(menu);
    // A press opens the menu at once, so the button has no clicked handler; its first menu entry
    // is what calls newSession.
    newButton_->setPopupMode(QToolButton::InstantPopup);
    keysButton_ = toolButton(QStringLiteral("key"), QCoreApplication::translate("LibraryWindow", "SSH Keys"), "sshKeysButton");
    connect(keysButton_, &QToolButton::clicked, this, &LibraryWindow::showSSHKeys);
    settingsButton_ = toolButton(QStringLiteral("gearshape"), QCoreApplication::translate("LibraryWindow", "Settings"), "settingsButton");
    connect(settingsButton_, &QToolButton::clicked, this, &LibraryWindow::openSettings);
    tools->addWidget(newButton_);
    tools->addWidget(keysButton_);
    tools->addWidget(settingsButton_);
    tools->addStretch(1);
    // Flat buttons; the New Session menu has no indicator.
    toolbar->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 5px; padding: 3px 4px; }"
        "QToolButton:hover, QToolButton:pressed { background: rgba(127, 127, 127, 0.16); }"
        "QToolButton::menu-indicator { image: none; width: 0px; }"));
    stack->addWidget(toolbar);

    stack->addSpacing(10);
    search_ = new SidebarSearchField(column);
    connect(search_, &SidebarSearchField::textChanged, this, [this] { rebuildRows(); });
    stack->addWidget(search_);
    stack->addSpacing(6);
    quick_ = new SidebarQuickConnect(column);
    connect(quick_, &SidebarQuickConnect::submitted, this, &LibraryWindow::submitQuickConnect);
    stack->addWidget(quick_);
    stack->addSpacing(4);
    list_ = new SidebarList(*this, column);
    stack->addWidget(list_, 1);
}

// The pages on show were made without this factory, so both panes are built again straight away.
void LibraryWindow::setPaneFactory(PaneFactory factory) {
    paneFactory_ = std::move(factory);
    refreshPanes();
}

void LibraryWindow::refreshPanes() {
    // The item may be the same as before, so the second argument asks for a new page even then.
    // Both panes are covered, whether or not the split is visible.
    for (int i = 0; i < 2; ++i)
        detail_->pane(i)->show(connections_.paneSelection()[i], true);
}

// --- state -----------------------------------------------------------------

std::optional<SidebarItem> LibraryWindow::currentSelection() const {
    // The clamp keeps an index outside 0 to 1 from reading past the two panes: -1 reads pane 0,
    // and 2 reads pane 1.
    return connections_.paneSelection()[std::clamp(connections_.activePane(), 0, 1)];
}

TerminalController *LibraryWindow::activeController() const { return connections_.resolve(currentSelection()); }

// A session item gives its own id. A connection item is resolved to its controller, and the id
// comes from the request it was opened with. Other kinds, an empty pane or a connection that no
// longer resolves give nothing.
std::optional<QUuid> LibraryWindow::activeSessionId() const {
    const auto item = currentSelection();
    if (!item)
        return std::nullopt;
    if (item->kind == SidebarItem::Kind::session)
        return item->id;
    if (item->kind == SidebarItem::Kind::connection)
        if (TerminalController *c = connections_.resolve(item))
            return c->request().sessionID;
    return std::nullopt;
}

QString LibraryWindow::searchText() const { return search_->text(); }
QString LibraryWindow::quickConnectText() const { return quick_->text(); }
// The hint is deleted some time after it closes, so the pointer can still be set while the label
// is already hidden; both are tested.
bool LibraryWindow::quickConnectHintShown() const { return quickHint_ && quickHint_->isVisible(); }

// Connects each controller once, however often the item list changes. watched_ remembers those
// already connected; without it, each call would add another set of connections and one title
// change would rebuild the rows several times.
void LibraryWindow::watchControllers() {
    for (TerminalController *c : connections_.items()) {
        if (watched_.contains(c))
            continue;
        watched_.insert(c);
        const auto rebuild = [this] { rebuildRows(); };
        connect(c, &TerminalController::titleChanged, this, rebuild);
        connect(c, &TerminalController::endedChanged, this, rebuild);
        connect(c, &TerminalController::promptChanged, this, rebuild);
        connect(c, &TerminalController::hostKeyChanged, this, rebuild);
        connect(c, &TerminalController::dialogChanged, this, rebuild);
        connect(c, &TerminalController::settingsChanged, this, rebuild);
        // The pointer serves just as a key here and is not dereferenced. Its entry must go,
        // because a later controller may be allocated at the same address and would then be
        // skipped as already watched.
        connect(c, &QObject::destroyed, this, [this, c] { watched_.remove(c); });
    }
}

// Collects everything the list depends on and hands it to sidebar::build. The sessions, hosts and
// monitor status are passed as pointers into the stores, so the inputs are used up within this
// call and must not be kept.
void LibraryWindow::rebuildRows() {
    SidebarInputs in;
    in.sessions = &library_.sessions();
    in.hosts = &library_.hosts();
    in.jumpName = [this](const SavedSession &s) -> std::optional<QString> {
        if (const auto j = library_.jumpSession(s.settings, s.id))
            return j->name;
        return std::nullopt;
    };
    for (TerminalController *c : connections_.items())
        in.connections.append(SidebarConnection::of(*c));
    // A null pointer stands for no monitor source, either because none was given or because it has
    // since been destroyed and the QPointer cleared itself.
    in.monitors = monitors_ ? &monitors_->status() : nullptr;
    in.search = search_->text();
    in.collapsedFolders = collapsed_;
    in.dropTargetFolder = dropTarget_;
    in.selection = currentSelection();
    list_->setRows(sidebar::build(in));
}

// --- commands ----------------------------------------------------------------

void LibraryWindow::focusSearch() {
    activateWindow();
    search_->edit()->setFocus(Qt::ShortcutFocusReason);
    search_->edit()->selectAll();
}

void LibraryWindow::focusQuickConnect() { quick_->edit()->setFocus(Qt::ShortcutFocusReason); }

// Text that doesn't parse stays in the field for correction, with the hint below it. The field is
// emptied only after a connection has been asked for.
void LibraryWindow::submitQuickConnect() {
    const QString text = quick_->text();
    const auto target = QuickConnect::parse(text);
    if (!target) {
        if (!quickHint_) {
            // A tool window: the field keeps the keyboard for the correction;
            // a press anywhere else dismisses it (eventFilter).
            auto *hint = new QLabel(QCoreApplication::translate("LibraryWindow", "Enter a host as host, user@host or user@host:port."), this,
                                    Qt::ToolTip | Qt::FramelessWindowHint);
            hint->setObjectName(QStringLiteral("quickConnectHint"));
            hint->setTextFormat(Qt::PlainText);
            hint->setMargin(10);
            hint->setAttribute(Qt::WA_DeleteOnClose);
            quickHint_ = hint;
        }
        quickHint_->adjustSize();
        // The hint is a top-level window, so its place is given in screen coordinates: 10 pixels
        // in from the field's left edge and 2 below its bottom.
        quickHint_->move(quick_->mapToGlobal(QPoint(10, quick_->height() + 2)));
        quickHint_->show();
        return;
    }
    connections_.open(library_.quickConnectRequest(*target));
    quick_->setText(QString());
}

// The folder is taken from the active pane only when that shows a session item that still exists.
// With a connection, another page or nothing selected, the new session gets an empty folder name.
void LibraryWindow::newSession() {
    QString folder;
    if (const auto item = currentSelection(); item && item->kind == SidebarItem::Kind::session)
        if (const auto s = library_.session(item->id))
            folder = s->folder;
    const SavedSession made = library_.save(SavedSession(QUuid::createUuid(), QCoreApplication::translate("LibraryWindow", "New Session"), folder, {}));
    connections_.show(SidebarItem::session(made.id));
}

void LibraryWindow::newFolder() {
    // One dialog at a time: a second request brings the open one to the front and keeps the name
    // typed so far.
    if (newFolderDialog_) {
        newFolderDialog_->raise();
        return;
    }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("newFolderDialog"));
    dialog->setWindowTitle(QCoreApplication::translate("LibraryWindow", "New Folder"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(dialog);
    auto *title = new QLabel(QCoreApplication::translate("LibraryWindow", "New Folder"), dialog);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    column->addWidget(title);
    auto *name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("folderName"));
    name->setPlaceholderText(QCoreApplication::translate("LibraryWindow", "Folder name"));
    column->addWidget(name);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *create = buttons->addButton(QCoreApplication::translate("LibraryWindow", "Create"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("createFolder"));
    create->setDefault(true);
    buttons->addButton(QCoreApplication::translate("LibraryWindow", "Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelFolder"));
    column->addWidget(buttons);
    // Uses the same trimming as createFolder, so the button is enabled exactly when createFolder
    // would accept the name. A name of blanks leaves it disabled, and the call below covers the
    // empty field at the start.
    const auto refresh = [create, name] { create->setEnabled(!sidebar::trimmedSearch(name->text()).isEmpty()); };
    connect(name, &QLineEdit::textChanged, dialog, refresh);
    refresh();
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, name] {
        // The text is copied first because the field is cleared before the dialog closes and
        // createFolder runs.
        const QString text = name->text();
        name->clear();
        dialog->accept();
        createFolder(text);
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog, name] {
        name->clear();
        dialog->reject();
    });
    newFolderDialog_ = dialog;
    dialog->open();
}

// A folder is just a name carried by its sessions, so making one means saving a first session with
// that name. If the name is already in use, the session joins that folder.
void LibraryWindow::createFolder(const QString &text) {
    const QString name = sidebar::trimmedSearch(text);
    if (name.isEmpty())
        return;
    const SavedSession made = library_.save(SavedSession(QUuid::createUuid(), QCoreApplication::translate("LibraryWindow", "New Session"), name, {}));
    // If a folder of this name was collapsed, it is opened so that the new session can be seen. No
    // store announces a change to collapsed_, hence the explicit rebuild at the end.
    collapsed_.remove(name);
    connections_.show(SidebarItem::session(made.id));
    rebuildRows();
}

void LibraryWindow::showSSHKeys() {
    connections_.show(SidebarItem::keys());
    emit sshKeysRequested();
}

void LibraryWindow::openSettings() { emit settingsRequested(); }

void LibraryWindow::importSSHConfig() { emit importSSHConfigRequested(); }

void LibraryWindow::focusNextPane() {
    // With two panes the step wraps around: from 0 to (0 + 1) % 2 = 1, and from 1 to (1 + 1) % 2 =
    // 0. Without a split there is no other pane to go to.
    if (connections_.splitVisible())
        connections_.focusPane((connections_.activePane() + 1) % 2);
}

void LibraryWindow::focusPreviousPane() {
    // One step back among two panes lands on the same pane as one step forward, so the sum is the
    // same.
    if (connections_.splitVisible())
        connections_.focusPane((connections_.activePane() + 1) % 2);
}

// Acts on session items only; a pane that shows a connection of that session is left alone.
void LibraryWindow::deleteSelected() {
    if (const auto item = currentSelection(); item && item->kind == SidebarItem::Kind::session)
        deleteSession(item->id);
}

void LibraryWindow::openSession(const QUuid &id) {
    const auto s = library_.session(id);
    if (!s)
        return;
    TerminalController *c = connections_.controller(id);
    // A connection counts as reusable while it runs, or when it has ended but is counting down to
    // a reconnect. One that has ended with no countdown falls through to the code that opens a new
    // connection.
    if (c && (!c->ended() || c->reconnectCountdown())) {
        bool focused = false;
        // The second pane is searched only while the split is visible; otherwise focus could move
        // to a pane the user can't see.
        for (int pane = 0; pane < (connections_.splitVisible() ? 2 : 1); ++pane) {
            if (connections_.resolve(connections_.paneSelection()[pane]) == c) {
                connections_.focusPane(pane);
                focused = true;
                break;
            }
        }
        if (!focused)
            connections_.show(SidebarItem::session(id));
        // This is the case of a pending countdown: the wait is called off and the reconnect starts
        // now, so the two don't both happen.
        if (c->ended()) {
            c->cancelReconnect();
            c->reconnect();
        }
        return;
    }
    // The request carries the effective settings, not the session's own stored ones, and the jump
    // host is worked into that local map. The saved session is not changed by opening it.
    SettingsMap settings = library_.effectiveSettings(*s);
    SessionLibrary::applyJumpHost(settings, s->id);
    ConnectionRequest request;
    request.sessionID = s->id;
    request.title = s->name;
    request.settings = settings;
    connections_.open(request);
}

void LibraryWindow::disconnectSession(const QUuid &id) {
    // Closing a connection can change the registry's list, so the loop runs over its own copy. A
    // session may have several connections, and each one with this id is closed.
    const QList<TerminalController *> snapshot = connections_.items();
    for (TerminalController *c : snapshot)
        if (c->request().sessionID == id)
            connections_.close(c);
}

void LibraryWindow::duplicateSession(const QUuid &id) {
    if (const auto copy = library_.duplicate(id))
        connections_.show(SidebarItem::session(copy->id));
}

void LibraryWindow::toggleMonitor(const QUuid &id) {
    auto s = library_.session(id);
    if (!s)
        return;
    // A session without app settings counts as not monitored, so its first toggle creates them
    // with monitoring on. Otherwise the flag is flipped and the other settings stay as they are.
    if (s->appSettings) {
        s->appSettings->monitor.enabled = !s->appSettings->monitor.enabled;
    } else {
        SessionAppSettings app;
        app.monitor.enabled = true;
        s->appSettings = app;
    }
    library_.save(*s);
}

void LibraryWindow::deleteSession(const QUuid &id) {
    const auto s = library_.session(id);
    if (!s)
        return;
    // A question still open belongs to an earlier request, possibly for another session, so it is
    // replaced rather than reused.
    if (deleteQuestion_)
        deleteQuestion_->close();
    auto *box = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("LibraryWindow", "Delete Session"),
                                QCoreApplication::translate("LibraryWindow", "Delete “%1”?").arg(s->name), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("deleteQuestion"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QCoreApplication::translate("LibraryWindow", "Its open connections stay open."));
    QPushButton *del = box->addButton(QCoreApplication::translate("LibraryWindow", "Delete"), QMessageBox::DestructiveRole);
    del->setObjectName(QStringLiteral("confirmDelete"));
    QPushButton *cancel = box->addButton(QCoreApplication::translate("LibraryWindow", "Cancel"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The id is captured by value, so the answer applies to the session the question named, even
    // if the selection has changed meanwhile.
    connect(box, &QMessageBox::buttonClicked, this, [this, id, del](QAbstractButton *button) {
        if (button == del)
            deleteSessionNow(id);
    });
    deleteQuestion_ = box;
    box->open();
}

// The registry is told first, and the active pane is emptied if it still shows the session, before
// the library deletes it. On failure the message goes to the library's last error and onPersisted
// is not called.
void LibraryWindow::deleteSessionNow(const QUuid &id) {
    connections_.savedSessionDeleted(id);
    if (currentSelection() == SidebarItem::session(id))
        connections_.show(std::nullopt);
    if (const auto error = library_.deleteSession(id)) {
        library_.setLastError(error->message());
        return;
    }
    if (library_.onPersisted)
        library_.onPersisted();
}

bool LibraryWindow::moveSession(const QString &idText, const QString &folder) {
    // The identifier arrives as dragged text and may be anything. Text that isn't a strict UUID,
    // an unknown session and a drop onto the session's present folder all return false without
    // saving.
    const auto id = parseStrictUuid(idText);
    if (!id)
        return false;
    auto s = library_.session(*id);
    if (!s || s->folder == folder)
        return false;
    s->folder = folder;
    library_.save(*s);
    return true;
}

void LibraryWindow::toggleFolder(const QString &name) {
    // QSet::remove reports whether the name was there, so one call both tests and opens: a
    // collapsed folder is removed from the set, an open one is added.
    if (!collapsed_.remove(name))
        collapsed_.insert(name);
    rebuildRows();
}

// Tracks the folder under a drag and opens a collapsed one after kSpringOpenMs. Repeated reports
// for the same folder return early, so they don't restart the timer.
void LibraryWindow::dropTargeted(const QString &name, bool targeted) {
    if (targeted) {
        if (dropTarget_ == name)
            return;
        dropTarget_ = name;
        // Drops the handler made for the previous folder; otherwise handlers would pile up on the
        // shared timer with each collapsed folder the drag passes.
        springTimer_->disconnect();
        springTimer_->stop();
        if (collapsed_.contains(name)) {
            connect(springTimer_, &QTimer::timeout, this, [this, name] {
                // The folder must still be the target and still be collapsed when the time is up;
                // it may have been opened another way in between.
                if (dropTarget_ == name && collapsed_.remove(name))
                    rebuildRows();
            });
            springTimer_->start();
        }
    } else {
        // Moving from folder A to B can report B entered before A left. The late report for A then
        // finds B as the target and is ignored, so B keeps its highlight and its timer.
        if (dropTarget_ != name)
            return;
        dropTarget_.reset();
        springTimer_->stop();
    }
    rebuildRows();
}

// --- the rest --------------------------------------------------------------------

void LibraryWindow::showLastError() {
    const auto &error = library_.lastError();
    if (!error) {
        if (errorAlert_)
            errorAlert_->close();
        return;
    }
    if (!errorAlert_) {
        auto *box = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("LibraryWindow", "Error"), QString(), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("errorAlert"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // Any way the alert goes clears the error.
        connect(box, &QDialog::finished, this, [this] { library_.clearLastError(); });
        errorAlert_ = box;
    }
    errorAlert_->setText(*error);
    errorAlert_->open();
}

// Locking needs nothing here. On unlocking, a sync is scheduled without delay if sync is on, and
// the signal goes out afterwards.
void LibraryWindow::lockChanged(bool locked) {
    if (locked)
        return;
    if (sync_ && sync_->enabled())
        sync_->scheduleSync(0);
    emit unlocked();
}

void LibraryWindow::moveSplit(double dx) {
    // The drag distance becomes a share of the column's width: at 800 wide, 80 pixels move 0.5 to
    // 0.6, while 400 would give 1.0 and is held at 0.75. The lower bound of 1 avoids dividing by
    // zero before the column has a size.
    const double w = std::max(detail_->width(), 1);
    splitFraction_ = std::clamp(splitFraction_ + dx / w, 0.25, 0.75);
    detail_->setSplit(connections_.splitVisible(), splitFraction_);
}

void LibraryWindow::updateToolbarLabels() {
    // Labels give way to their icons when the column lacks the room.
    int needed = 12; // the toolbar's margins
    for (QToolButton *b : {newButton_, keysButton_, settingsButton_}) {
        const Qt::ToolButtonStyle style = b->toolButtonStyle();
        // Each button is measured as if its label were shown, then put back. Measuring the current
        // style would make the needed width shrink once the labels are hidden, and the toolbar
        // would flip between the two forms.
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        needed += b->sizeHint().width() + 2;
        b->setToolButtonStyle(style);
    }
    // For example, size hints of 100, 80 and 70 need 12 + 102 + 82 + 72 = 268, so labels show at a
    // width of 268 and give way to icons at 267. The three buttons switch together.
    const Qt::ToolButtonStyle style = sidebar_->width() >= needed ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
    for (QToolButton *b : {newButton_, keysButton_, settingsButton_})
        b->setToolButtonStyle(style);
}

void LibraryWindow::applyPalette() {
    for (QWidget *w : findChildren<QWidget *>())
        w->update();
}

void LibraryWindow::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    // The hint is a window of its own and would otherwise stay on screen over whichever
    // application comes to the front.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && quickHint_)
        quickHint_->close();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyPalette();
}

// Watches without consuming: each event goes on to the base class, so a button pressed in the
// inactive pane makes that pane active and still gets its press.
bool LibraryWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == sidebar_ && event->type() == QEvent::Resize)
        updateToolbarLabels();
    // The filter sees events for every object of the application, including ones that aren't
    // widgets; the type check is what makes the cast below valid.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (quickHint_ && quickHint_->isVisible() && widget != quickHint_ && !quickHint_->isAncestorOf(widget))
            quickHint_->close();
        for (int i = 0; i < 2; ++i) {
            LibraryPane *pane = detail_->pane(i);
            // The press may land on the pane itself or on something deep inside its page, so both
            // are checked. Presses in the pane that is already active cause no call to the
            // registry.
            if ((widget == pane || pane->isAncestorOf(widget)) && i != connections_.activePane()) {
                connections_.focusPane(i);
                break;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void LibraryWindow::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    updateToolbarLabels();
}

} // namespace vendrel
