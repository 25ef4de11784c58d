/*
 * Shows one connection in a pane: a header with a toolbar above a stack of the terminal and,
 * unless it is a local shell, a files page. Signals from the controller, the split and the library
 * lead to refresh(), which reads the present state again and sets titles, buttons and the current
 * tab from it. refresh() then calls refreshBanner(), which turns that state into at most one
 * banner, and resizeEvent() places it over the tabs. User actions go the other way, to the
 * controller or to DetailPages, and the state they change comes back through the signals.
 */
#include "app/library/connection_page.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/kit_styles.h"
#include "app/common/theme.h"
#include "app/library/detail_scaffold.h"
#include "app/library/model/session_library.h"
#include "app/library/pane_detail.h"
#include "app/terminal/change_settings_sheet.h"
#include "app/terminal/connections.h"
#include "app/terminal/event_log_view.h"
#include "app/terminal/specials_menu.h"
#include "app/terminal/terminal_host.h"
#include "app/terminal/terminal_screen.h"
#include "core/client/session_process.h"

namespace vendrel {

namespace {

// A toolbar button: symbol and title, or the symbol alone when compact.
QToolButton *toolButton(const QString &name, const QString &title, const QString &symbol, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(title);
    b->setIcon(icons::icon(symbol, Color::textPrimary));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    // Reached with Tab but not focused by a click, so using the toolbar with the mouse leaves the
    // keyboard in the terminal.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Known before the first start too (the controller learns it when it starts).
bool isLocalShell(const TerminalController &c) {
    return c.isLocal() || c.settings().value(QStringLiteral("Protocol")) == QLatin1String("local");
}

} // namespace

// Joins the parts that have a value: host "box", protocol "ssh" and port "22" give "box · SSH ·
// port 22", followed by "via" and a name when the session goes through a jump session. A local
// shell returns early with the file name of its shell, as in "bash · LOCAL".
QString connectionSubtitle(const SessionLibrary &library, const TerminalController &controller) {
    const auto &settings = controller.settings();
    const QString protocol = settings.value(QStringLiteral("Protocol"));
    if (protocol == QLatin1String("local"))
        return QFileInfo(TerminalController::localShellPath(settings)).fileName() + QStringLiteral(" \u00B7 ") +
               QCoreApplication::translate("ConnectionDetail", "LOCAL");
    // A serial connection is named by its line instead of a host, and its port number is left out
    // even when the settings hold one.
    const bool serial = protocol == QLatin1String("serial");
    QStringList parts;
    if (const QString d = settings.value(serial ? QStringLiteral("SerialLine") : QStringLiteral("HostName"));
        !d.isEmpty())
        parts << d;
    if (!protocol.isEmpty())
        parts << protocol.toUpper();
    if (const QString port = settings.value(QStringLiteral("PortNumber")); !serial && !port.isEmpty())
        parts << QCoreApplication::translate("ConnectionDetail", "port %1").arg(port);
    if (const auto jump = library.jumpSession(settings, controller.request().sessionID))
        parts << QCoreApplication::translate("ConnectionDetail", "via %1").arg(jump->name);
    return parts.join(QStringLiteral(" \u00B7 "));
}

ConnectionPage::ConnectionPage(DetailPages &pages, int pane, const PaneContent &content, QWidget *parent)
    : QWidget(parent), pages_(pages), pane_(pane), content_(content), controller_(content.controller) {
    setObjectName(QStringLiteral("connectionPage"));
    TerminalController *c = controller_;
    // The application's menus find the focused connection through this
    // mark (Find and the other terminal commands act on it).
    setProperty("vendrelTerminalController", QVariant::fromValue<QObject *>(c));
    // Decides once which widgets exist. A local shell gets neither the Terminal and Files buttons
    // nor a files page, so refresh() has to allow for their absence.
    const bool local = isLocalShell(*c);

    // The buttons become children of this widget and carry object names, because button() and
    // refresh() find them by searching it. A name changed here must be changed in those lookups
    // too, or they return null.
    toolbar_ = new QWidget;
    toolbar_->setObjectName(QStringLiteral("connectionToolbar"));
    auto *row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *find = toolButton(QStringLiteral("findButton"), QCoreApplication::translate("ConnectionDetail", "Find"), QStringLiteral("magnifyingglass"), toolbar_);
    find->setToolTip(QCoreApplication::translate("ConnectionDetail", "Find in scrollback (Ctrl+Shift+F)"));
    connect(find, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->toggleFind();
    });
    auto *snippets = toolButton(QStringLiteral("snippetsButton"), QCoreApplication::translate("ConnectionDetail", "Snippets"),
                                QStringLiteral("chevron.left.forwardslash.chevron.right"), toolbar_);
    snippets->setToolTip(QCoreApplication::translate("ConnectionDetail", "Snippets (Ctrl+Shift+Alt+V)"));
    connect(snippets, &QToolButton::clicked, this, &ConnectionPage::showSnippets);
    auto *snippetKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_V), this);
    // Fires only while the focus is in this page or its children, so with two panes the key acts
    // on the one in use.
    snippetKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(snippetKey, &QShortcut::activated, this, [this, snippets] {
        // refresh() hides the button while files are shown, which turns the shortcut off as well.
        if (snippets->isVisible())
            showSnippets();
    });
    auto *split = toolButton(QStringLiteral("splitButton"), QCoreApplication::translate("ConnectionDetail", "Split"), QStringLiteral("rectangle.split.1x2"),
                             toolbar_);
    connect(split, &QToolButton::clicked, this, [this] { pages_.split(pane_); });
    row->addWidget(find);
    row->addWidget(snippets);
    row->addWidget(split);
    QToolButton *terminalTab = nullptr, *filesTab = nullptr;
    if (!local) {
        terminalTab = toolButton(QStringLiteral("terminalTab"), QCoreApplication::translate("ConnectionDetail", "Terminal"), QStringLiteral("terminal"), toolbar_);
        filesTab = toolButton(QStringLiteral("filesTab"), QCoreApplication::translate("ConnectionDetail", "Files"), QStringLiteral("folder"), toolbar_);
        for (QToolButton *b : {terminalTab, filesTab}) {
            b->setCheckable(true);
            row->addWidget(b);
        }
        connect(terminalTab, &QToolButton::clicked, this, [this] {
            if (controller_)
                controller_->setFiles(false);
        });
        connect(filesTab, &QToolButton::clicked, this, [this] {
            if (controller_)
                controller_->setFiles(true);
        });
    }
    auto *session = toolButton(QStringLiteral("sessionMenuButton"), QCoreApplication::translate("ConnectionDetail", "Session"), QStringLiteral("ellipsis.circle"),
                               toolbar_);
    session->setToolTip(QCoreApplication::translate("ConnectionDetail", "Session actions"));
    sessionMenu_ = new QMenu(session);
    sessionMenu_->setObjectName(QStringLiteral("sessionMenu"));
    // The entries are built anew at each opening, so they reflect the split, the special commands
    // and the controller as they are at that moment.
    connect(sessionMenu_, &QMenu::aboutToShow, this, &ConnectionPage::fillSessionMenu);
    // Popped up by hand rather than as the button's menu: the symbol says
    // it is a menu, and Qt's arrow would sit below the title.
    connect(session, &QToolButton::clicked, sessionMenu_,
            [this, session] { sessionMenu_->popup(session->mapToGlobal(QPoint(0, session->height()))); });
    row->addWidget(session);
    auto *disconnect = new QPushButton(icons::icon("xmark.circle", Color::textPrimary), QCoreApplication::translate("ConnectionDetail", "Disconnect"), toolbar_);
    disconnect->setObjectName(QStringLiteral("disconnectButton"));
    SecondaryButtonStyle::apply(disconnect);
    connect(disconnect, &QPushButton::clicked, this, [this] {
        if (controller_)
            controller_->disconnect();
    });
    row->addWidget(disconnect);

    header_ = new DetailHeader(local ? QStringLiteral("apple.terminal") : QStringLiteral("server.rack"), c->title(),
                               connectionSubtitle(pages_.library(), *c), toolbar_, this);

    tabs_ = new QStackedWidget(this);
    // With a split on show, only the page of the active pane asks for the focus, so building the
    // other one does not pull it away. Without a split the terminal asks for it.
    const bool focus = !pages_.connections().splitVisible() || pages_.connections().activePane() == pane_;
    // The screen puts the helper's requests (host key, password, dialogs)
    // over the terminal as sheets; a bare host would leave them unanswered.
    auto *screen = new TerminalScreen(c, focus, tabs_);
    host_ = screen->host();
    // The order of adding fixes the indices that refresh() selects by: 0 is the terminal, 1 the
    // files page.
    tabs_->addWidget(screen);
    if (!local) {
        const auto &hooks = pages_.hooks();
        // Without the application's hook a placeholder fills the place, so index 1 exists for each
        // connection that is not local.
        filesPage_ = hooks.filesPage ? hooks.filesPage(c, tabs_) : new PanePlaceholder(QCoreApplication::translate("ConnectionDetail", "Files"), QString(), tabs_);
        tabs_->addWidget(filesPage_);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(tabs_, 1);

    const auto again = [this] { refresh(); };
    // All of these run the whole refresh(). As it reads the state afresh instead of relying on
    // which signal came, the order in which several arrive does not matter.
    connect(c, &TerminalController::titleChanged, this, again);
    connect(c, &TerminalController::settingsChanged, this, again);
    connect(c, &TerminalController::endedChanged, this, again);
    connect(c, &TerminalController::reconnectCountdownChanged, this, again);
    connect(c, &TerminalController::reconnectingChanged, this, again);
    connect(c, &TerminalController::filesChanged, this, again);
    connect(&pages_.connections(), &Connections::splitVisibleChanged, this, again);
    connect(&pages_.library(), &SessionLibrary::sessionsChanged, this, again);
    // Sets the first visibility of the buttons, the checked tab and the banner, which the code
    // above leaves open.
    refresh();
}

QToolButton *ConnectionPage::button(const QString &objectName) const {
    // Finds tool buttons only, so Disconnect, a QPushButton, needs its own lookup. Returns null
    // for the tab buttons of a local shell.
    return toolbar_->findChild<QToolButton *>(objectName);
}

TerminalController *ConnectionPage::focusedController() {
    // Climbs from the focused widget to the nearest page around it, so the terminal, the files
    // page and the toolbar all lead to the same connection. The climb crosses window borders, so a
    // popup whose parent is the page counts too. With no focus, or focus elsewhere, the result is
    // null.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto *page = qobject_cast<ConnectionPage *>(w))
            return page->controller();
    return nullptr;
}

void ConnectionPage::refresh() {
    TerminalController *c = controller_;
    if (!c)
        return;
    header_->setTitle(c->title());
    header_->setSubtitle(connectionSubtitle(pages_.library(), *c));
    // The test for a local shell keeps the index below valid: such a page has no second entry in
    // the stack.
    const bool files = !isLocalShell(*c) && c->files();
    const bool split = pages_.connections().splitVisible();
    button(QStringLiteral("findButton"))->setVisible(!files);
    button(QStringLiteral("snippetsButton"))->setVisible(!files);
    QToolButton *splitButton = button(QStringLiteral("splitButton"));
    // The click makes the same call in both states; only the wording follows the split.
    splitButton->setToolTip(split ? QCoreApplication::translate("ConnectionDetail", "Close pane") : QCoreApplication::translate("ConnectionDetail", "Split pane"));
    // The two tab buttons exist together or not at all, so testing one is enough.
    if (QToolButton *t = button(QStringLiteral("terminalTab"))) {
        t->setChecked(!files);
        button(QStringLiteral("filesTab"))->setChecked(files);
        t->setToolTip(files ? QCoreApplication::translate("ConnectionDetail", "Show terminal") : QCoreApplication::translate("ConnectionDetail", "Browse files (SFTP)"));
        // Both buttons share one text, naming what a switch would do: while files are shown,
        // either says "Show terminal".
        button(QStringLiteral("filesTab"))->setToolTip(t->toolTip());
    }
    // Once the session has ended, the banner's own buttons take over.
    toolbar_->findChild<QPushButton *>(QStringLiteral("disconnectButton"))->setVisible(!c->ended());
    tabs_->setCurrentIndex(files ? 1 : 0);
    // The banner is worked out twice for files: at once below, when the model may not exist yet,
    // and again from the event loop, when its signal can be connected. With the page as context,
    // the later call is dropped if the page is destroyed first.
    if (files) // after the Files tab has made its model
        QTimer::singleShot(0, this, [this] {
            if (controller_)
                refreshBanner();
        });
    if (!files)
        host_->refresh();
    refreshBanner();
}

// Takes the first state that applies: ended with a countdown running, ended, reconnecting, then a
// files connection that closed or failed while Files is selected. If none does, the options stay
// empty and the banner goes. As this runs on each refresh, the model's signal is connected as
// unique; otherwise every pass would add one more call per phase change.
void ConnectionPage::refreshBanner() {
    TerminalController *c = controller_;
    // The Files tab's model is made when that tab is first shown.
    if (TerminalSftpModel *m = c->existingSftpModel())
        connect(m, &TerminalSftpModel::phaseChanged, this, &ConnectionPage::refreshBanner, Qt::UniqueConnection);
    SessionBanner::Options o;
    QString key;
    // Has to come before the plain ended case, which is true here as well and would hide the
    // countdown.
    if (c->ended() && c->reconnectCountdown()) {
        const int n = *c->reconnectCountdown();
        o.title = QCoreApplication::translate("ConnectionDetail", "Connection lost");
        const QString countdown = QCoreApplication::translate("ConnectionDetail", "Reconnecting in %1 s").arg(n);
        // The error "Timed out" with 5 s left gives two lines, "Timed out" and "Reconnecting in 5
        // s". The seconds are part of the message, so each new number changes the key below and
        // rebuilds the banner.
        o.message = c->ended()->error.isEmpty() ? countdown : c->ended()->error + QLatin1Char('\n') + countdown;
        o.closeTitle = QCoreApplication::translate("ConnectionDetail", "Cancel");
        o.onClose = [this] {
            if (controller_)
                controller_->cancelReconnect();
        };
        o.reconnectTitle = QCoreApplication::translate("ConnectionDetail", "Reconnect Now");
        o.onReconnect = [this] {
            if (controller_) {
                // The countdown is stopped first, so that the automatic attempt is not left
                // pending beside this one.
                controller_->cancelReconnect();
                controller_->reconnect();
            }
        };
        key = QStringLiteral("lost");
    } else if (c->ended()) {
        o.title = isLocalShell(*c) ? QCoreApplication::translate("ConnectionDetail", "Shell exited") : QCoreApplication::translate("ConnectionDetail", "Session ended");
        // An error wins over the exit code. A code of 0 is shown, while a negative one leaves the
        // banner with its title alone.
        if (!c->ended()->error.isEmpty())
            o.message = c->ended()->error;
        else if (c->ended()->exitCode >= 0)
            o.message = QCoreApplication::translate("ConnectionDetail", "Exit code %1").arg(c->ended()->exitCode);
        o.closeTitle = QCoreApplication::translate("ConnectionDetail", "Close");
        o.onClose = [this] { pages_.close(controller_); };
        o.reconnectTitle = isLocalShell(*c) ? QCoreApplication::translate("ConnectionDetail", "New Shell") : QCoreApplication::translate("ConnectionDetail", "Reconnect");
        o.onReconnect = [this] { restartAfterEnd(); };
        key = QStringLiteral("ended");
    } else if (c->isReconnecting()) {
        o.title = QCoreApplication::translate("ConnectionDetail", "Reconnecting\u2026");
        o.showSpinner = true;
        o.closeTitle = QCoreApplication::translate("ConnectionDetail", "Cancel");
        // An attempt is already under way here, so Cancel disconnects, where the countdown banner
        // above cancels the wait.
        o.onClose = [this] {
            if (controller_)
                controller_->disconnect();
        };
        key = QStringLiteral("reconnecting");
    } else if (TerminalSftpModel *m = c->files() && !isLocalShell(*c) ? c->existingSftpModel() : nullptr) {
        // The Files tab's own connection, while that tab is selected.
        const auto failed = m->failureMessage();
        // A files connection that is neither ended nor failed sets no title, so no banner appears.
        // When both hold, the failure decides the wording.
        if (m->isEnded() || failed) {
            o.title = failed ? QCoreApplication::translate("ConnectionDetail", "Files connection failed")
                             : QCoreApplication::translate("ConnectionDetail", "Files connection closed");
            if (failed)
                o.message = *failed;
            o.closeTitle = QCoreApplication::translate("ConnectionDetail", "Close");
            // Goes back to the terminal instead of closing the page, since the session itself has
            // not ended.
            o.onClose = [this] {
                if (controller_)
                    controller_->setFiles(false);
            };
            o.reconnectTitle = failed ? QCoreApplication::translate("ConnectionDetail", "Retry")
                                      : QCoreApplication::translate("ConnectionDetail", "Reconnect");
            // The model is looked up at the click rather than captured, as it may be gone by then.
            o.onReconnect = [this] {
                if (controller_)
                    if (TerminalSftpModel *model = controller_->existingSftpModel())
                        model->reconnect();
            };
            key = QStringLiteral("files");
        }
    }
    // Kind, title and message together identify a banner: a shell that exits with 0 gives
    // "ended|Shell exited|Exit code 0", and no banner gives "||". An equal key keeps the present
    // widget, so unrelated refreshes do not rebuild it under the pointer. Button titles and
    // callbacks are not in the key, so a state that differs only in those needs a kind of its own.
    key += QLatin1Char('|') + o.title + QLatin1Char('|') + o.message;
    if (key == bannerKey_)
        return;
    bannerKey_ = key;
    // Deletion is put off because this can run from a click on the banner's own button: Cancel
    // changes the state, and the signal leads back here. Deleting at once would destroy the button
    // while it is still handling the click.
    if (banner_)
        banner_->deleteLater();
    banner_ = nullptr;
    if (o.title.isEmpty())
        return;
    banner_ = new SessionBanner(std::move(o), this);
    banner_->setObjectName(QStringLiteral("sessionBanner"));
    banner_->show();
    // Places the new banner without waiting for a real resize.
    resizeEvent(nullptr);
}

void ConnectionPage::restartAfterEnd() {
    if (!controller_)
        return;
    // The session can be ended again right after this call, when the start fails at once. The
    // files model is then left alone.
    controller_->start();
    // A files model restarts with the session (the hook's browser owns it).
    if (!controller_->ended())
        if (TerminalSftpModel *m = controller_->existingSftpModel()) {
            // These are the model's own functions, not Qt's for signals. The old connection is
            // dropped before a new one is made.
            m->disconnect();
            m->connect();
        }
}

void ConnectionPage::fillSessionMenu() {
    // Cleared before the controller is checked, so that a page whose controller is gone offers no
    // stale entries.
    sessionMenu_->clear();
    TerminalController *c = controller_;
    if (!c)
        return;
    const bool split = pages_.connections().splitVisible();
    sessionMenu_->addAction(icons::icon(split ? "rectangle" : "rectangle.split.1x2", Color::textPrimary),
                            split ? QCoreApplication::translate("ConnectionDetail", "Close Pane") : QCoreApplication::translate("ConnectionDetail", "Split Pane"), this, [this] { pages_.split(pane_); });
    sessionMenu_->addAction(icons::icon("plus.square.on.square", Color::textPrimary), QCoreApplication::translate("ConnectionDetail", "Duplicate Session"), this,
                            [this] {
                                if (!controller_)
                                    return;
                                // The identity and title come from the request, but the settings
                                // come from the controller, so the copy starts with those in force
                                // now.
                                ConnectionRequest r;
                                r.sessionID = controller_->request().sessionID;
                                r.title = controller_->request().title;
                                r.settings = controller_->settings();
                                pages_.duplicate(pane_, r);
                            });
    sessionMenu_->addAction(icons::icon("list.bullet.rectangle", Color::textPrimary), QCoreApplication::translate("ConnectionDetail", "Event Log"), this,
                            &ConnectionPage::showEventLog);
    if (!c->specials().isEmpty()) {
        QMenu *sub = sessionMenu_->addMenu(icons::icon("command", Color::textPrimary), QCoreApplication::translate("ConnectionDetail", "Special Command"));
        // The actions may outlive the controller, hence the weak pointer. With no session, or one
        // of another type, the cast gives null and the choice is ignored.
        QPointer<TerminalController> weak(c);
        fillSpecialsMenu(sub, SpecialMenuItem::tree(c->specials()), [weak](const SessionSpecial &special) {
            // Only a running helper takes special commands.
            if (weak)
                if (auto *process = dynamic_cast<SessionProcess *>(weak->session()))
                    process->sendSpecial(special);
        });
    }
    // Offered while the session runs as well as after its end, so it does not go through
    // restartAfterEnd(), which expects an ended one.
    sessionMenu_->addAction(icons::icon("arrow.clockwise", Color::textPrimary), QCoreApplication::translate("ConnectionDetail", "Restart Session"), this, [this] {
        if (controller_)
            controller_->restart();
    });
    sessionMenu_->addSeparator();
    sessionMenu_->addAction(icons::icon("slider.horizontal.3", Color::textPrimary), QCoreApplication::translate("ConnectionDetail", "Change Settings"), this,
                            [this] {
                                if (controller_)
                                    ChangeSettingsSheet::openFor(controller_, &pages_.preferences(), this);
                            });
    // A null id means there are no saved settings to open.
    if (!content_.sessionId.isNull())
        sessionMenu_->addAction(icons::icon("gearshape", Color::textPrimary), QCoreApplication::translate("ConnectionDetail", "Saved Settings"), this, [this] {
            pages_.editSettings(pane_, content_.sessionId, content_.fromSession);
        });
}

void ConnectionPage::showEventLog() {
    if (!controller_)
        return;
    // A click outside closes a popup window, and closing deletes it, so each opening builds a new
    // one and the page keeps no pointer to it.
    auto *popup = new QWidget(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("eventLogPopover"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *v = new QVBoxLayout(popup);
    auto *view = new EventLogView(controller_->eventLog(), popup);
    v->addWidget(view);
    // The view is the context of the connection, so the link goes when the popup is deleted and
    // the captured pointer is not used afterwards.
    connect(controller_, &TerminalController::eventLogChanged, view,
            [view, c = controller_] { view->setLines(c->eventLog()); });
    popup->resize(460, 300);
    QToolButton *anchor = button(QStringLiteral("sessionMenuButton"));
    // Lines up the right edges: with a button 40 wide and the popup 460 wide, x is -420, so the
    // popup extends to the left from the button.
    popup->move(anchor->mapToGlobal(QPoint(anchor->width() - popup->width(), anchor->height())));
    popup->show();
    // Runs from the event loop, once the view is connected, so changes that the flush reports
    // reach it. The call is dropped if the controller is destroyed before then.
    QTimer::singleShot(0, controller_, [c = controller_] {
        if (c)
            c->flushEventLog();
    });
}

void ConnectionPage::showSnippets() {
    QToolButton *anchor = button(QStringLiteral("snippetsButton"));
    // With the hook set this returns in either case: without a controller nothing opens, not even
    // the empty popover below.
    if (const auto &picker = pages_.hooks().snippetPicker) {
        if (controller_)
            picker(controller_, anchor);
        return;
    }
    // A page built without the application's snippet store (as its own
    // tests build it) shows an empty popover under the button.
    auto *popup = new QWidget(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("snippetsPopover"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *v = new QVBoxLayout(popup);
    v->addWidget(new PanePlaceholder(QCoreApplication::translate("ConnectionDetail", "Snippets"), QString(), popup));
    popup->resize(320, 220);
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    popup->show();
}

void ConnectionPage::setCompact(bool compact) {
    // resizeEvent() calls this on each resize, and most of those change nothing. Returning here
    // spares the buttons a new style and the toolbar a new layout.
    if (compact == compact_)
        return;
    compact_ = compact;
    // Reaches the tool buttons only; Disconnect keeps its title in both forms.
    for (QToolButton *b : toolbar_->findChildren<QToolButton *>())
        b->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

// Chooses between titled and compact buttons, then places the banner. refreshBanner() calls it
// with null, so the event must be checked before use.
void ConnectionPage::resizeEvent(QResizeEvent *event) {
    if (event)
        QWidget::resizeEvent(event);
    // Remembers how wide the toolbar is with titles. While compact, its size hint covers the
    // symbols alone; comparing with that would bring the titles back too early, and the toolbar
    // would flip between the two forms. A zero means nothing has been measured yet.
    if (!compact_ || titledWidth_ == 0)
        titledWidth_ = toolbar_->sizeHint().width();
    // Either limit is enough: a page above kCompactWidth still goes compact when the titled
    // toolbar would leave less than kTitleRoom beside it.
    setCompact(width() < kCompactWidth || width() < titledWidth_ + kTitleRoom);
    if (banner_) {
        const QSize hint = banner_->sizeHint();
        // At least 360 wide, but the page less 32 has the last word. A hint of 300 gives 360 in a
        // page 1000 wide, placed at x = 320; in a page 380 wide it gives 348, at x = 16.
        const int w = std::min(width() - 32, std::max(hint.width(), 360));
        // Wrapped lines need the height of the width it gets.
        const int h = std::max(hint.height(), banner_->hasHeightForWidth() ? banner_->heightForWidth(w) : 0);
        // The banner is in no layout, so it covers the tabs without moving them and has to be
        // placed by hand, 16 above the bottom edge. Raising it keeps it in front of the stack.
        banner_->setGeometry((width() - w) / 2, height() - h - 16, w, h);
        banner_->raise();
    }
}

} // namespace vendrel
