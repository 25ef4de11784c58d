/*
 * Puts a page into each pane and carries out what the pages ask for. The window's pane factory
 * makes a PaneDetail, which listens to the registry, the library and the edit mode; each of these
 * signals leads to refresh(), and that swaps the page when paneContent() gives a new answer. Pages
 * call back into DetailPages, which changes the registry or the edit mode instead of touching the
 * pane, so the new page arrives through the same signals. The edit mode must be set before the
 * selection moves to the edited session, because the check that ends it runs one turn later.
 */
#include "app/library/pane_detail.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/library/connection_page.h"
#include "app/library/detail_scaffold.h"
#include "app/library/library_window.h"
#include "app/library/model/session_library.h"
#include "app/library/session_page.h"
#include "app/library/ssh_config_import.h"
#include "app/terminal/connections.h"

namespace vendrel {

namespace {

constexpr Color kLineActive = Color::dynamic(0x16A34A, 0x2FA567);
constexpr Color kLineInactive = Color::dynamic(0xE2E8E2, 0x16241C);
constexpr Color kPlaceholderSymbol = Color::dynamic(0x8CA094, 0x4E6758);
constexpr Color kPlaceholderTitle = Color::dynamic(0x182620, 0xDCE9E0);
constexpr Color kPlaceholderMessage = Color::dynamic(0x5B6D61, 0x8FA89A);

// The line over a split pane's top edge, in the colour of its state.
class FocusLine final : public QWidget {
public:
    explicit FocusLine(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("paneFocusLine"));
        // The line lies over the page, so a click on the top pixel row has to pass through to the
        // page beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setActive(bool active) {
        active_ = active;
        QWidget::update();
    }
    bool active() const { return active_; }

protected:
    void paintEvent(QPaintEvent *) override {
        // The colour is resolved at paint time, so a repaint after a change of appearance needs no
        // stored colour to be renewed.
        QPainter(this).fillRect(rect(), (active_ ? kLineActive : kLineInactive).resolve(this));
    }

private:
    bool active_ = false;
};

// A label that takes its colour from the palette colour on every change
// of appearance.
class ThemedLabel final : public QLabel {
public:
    // Change events report later changes only, so the first colour is set here.
    ThemedLabel(const Color &colour, QWidget *parent) : QLabel(parent), colour_(colour) { apply(); }

protected:
    void changeEvent(QEvent *event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            apply();
    }

private:
    void apply() {
        QPalette p = palette();
        const QColor c = colour_.resolve(this);
        // setPalette() itself raises a PaletteChange, which comes back through changeEvent(). The
        // comparison ends that loop: on the second pass the colour already matches.
        if (p.color(QPalette::WindowText) != c) {
            p.setColor(QPalette::WindowText, c);
            setPalette(p);
        }
    }
    Color colour_;
};

// A symbol whose colour is baked into its pixmap, so a change of appearance has to render it
// again; setting a pixmap raises no palette change, so apply() needs no guard against calling
// itself.
class SymbolLabel final : public QLabel {
public:
    SymbolLabel(const QString &name, const Color &colour, int size, QWidget *parent)
        : QLabel(parent), name_(name), colour_(colour), size_(size) {
        setAlignment(Qt::AlignCenter);
        apply();
    }

protected:
    void changeEvent(QEvent *event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            apply();
    }

private:
    void apply() { setPixmap(icons::pixmap(name_, colour_.resolve(this), size_, devicePixelRatioF())); }
    QString name_;
    Color colour_;
    int size_;
};

// The page of an area whose hook is empty: its header and nothing else.
QWidget *emptyAreaPage(const QString &icon, const QString &title, QWidget *parent) {
    return new DetailScaffold(icon, title, QString(), false, new QWidget, nullptr, parent);
}

} // namespace

// --- PanePlaceholder ---------------------------------------------------------

PanePlaceholder::PanePlaceholder(const QString &title, const QString &message, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("panePlaceholder"));
    auto *column = new QVBoxLayout(this);
    // The equal stretches added before and after the content keep the group in the vertical middle
    // at any pane height.
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new SymbolLabel(QStringLiteral("terminal"), kPlaceholderSymbol, 34, this), 0,
                      Qt::AlignHCenter);
    auto *t = new ThemedLabel(kPlaceholderTitle, this);
    t->setObjectName(QStringLiteral("placeholderTitle"));
    t->setText(title);
    t->setFont(theme::kitFont(15, QFont::DemiBold));
    auto *m = new ThemedLabel(kPlaceholderMessage, this);
    m->setObjectName(QStringLiteral("placeholderMessage"));
    m->setText(message);
    m->setFont(theme::kitFont(12.5));
    m->setWordWrap(true);
    for (QLabel *l : {static_cast<QLabel *>(t), static_cast<QLabel *>(m)}) {
        // QLabel would otherwise guess the format, and a text that looks like markup would not be
        // shown as written.
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
    }
    column->addWidget(t, 0, Qt::AlignHCenter);
    // The whole width (its text centred): a wrapped label placed by an
    // alignment gets the height of one width and the lines of another,
    // which cut its second line.
    column->addWidget(m);
    column->addStretch(1);
}

// --- DetailPages -------------------------------------------------------------

DetailPages::DetailPages(LibraryWindow &window, Preferences &preferences, DetailPageHooks hooks)
    : QObject(&window), window_(window), preferences_(preferences), hooks_(std::move(hooks)) {
    // Seeded with the present selection, so the first signal is compared with what the panes
    // really show and not with two empty slots.
    lastSelection_ = connections().paneSelection();
    connect(&connections(), &Connections::paneSelectionChanged, this, &DetailPages::selectionChanged);
    connect(&window_, &LibraryWindow::importSSHConfigRequested, this,
            [this] { SSHConfigImportSheet::openForUser(library(), &window_); });
    // The sidebar item is ignored because PaneDetail reads the pane's selection from the registry
    // itself, now and on later changes.
    window_.setPaneFactory([this](int pane, const std::optional<SidebarItem> &, QWidget *parent) -> QWidget * {
        return new PaneDetail(*this, pane, parent);
    });
}

// Defined here because the header only forward-declares LibraryWindow.
SessionLibrary &DetailPages::library() const { return window_.library(); }
Connections &DetailPages::connections() const { return window_.connections(); }

// Returns early on an equal value, so editingChanged stands for a real change. The signal carries
// the normalised slot (1 stays 1, any other number becomes 0), which PaneDetail compares with its
// own pane_, normalised by the same rule.
void DetailPages::setEditingSession(int pane, const std::optional<QUuid> &id) {
    if (editing_[slot(pane)] == id)
        return;
    editing_[slot(pane)] = id;
    emit editingChanged(slot(pane));
}

// Queues a check for each pane whose selection differs from the last one seen. lastSelection_ is
// updated at once and not in the delayed check, so a second signal in the same turn is compared
// with this state.
void DetailPages::selectionChanged() {
    const auto now = connections().paneSelection();
    for (int pane = 0; pane < 2; ++pane) {
        if (now[pane] == lastSelection_[pane])
            continue;
        // On the next turn: the edit action switches the selection to the
        // session it edits, and that change must not end the edit mode.
        QTimer::singleShot(0, this, [this, pane] {
            // Selection and edit mode are read when the timer fires, so after several changes in
            // one turn the final state decides. A pane editing session A keeps its edit mode if A
            // is selected by then, and loses it if B is or nothing is.
            const auto &item = connections().paneSelection()[pane];
            const auto &editing = editing_[pane];
            if (editing && item && item->kind == SidebarItem::Kind::session && item->id == *editing)
                return;
            setEditingSession(pane, std::nullopt);
        });
    }
    lastSelection_ = now;
}

// Looks the session up again by id, so a request for one that is no longer in the library does
// nothing and edits made since the page was built are used.
void DetailPages::openSession(int pane, const QUuid &id) {
    const auto s = library().session(id);
    if (!s)
        return;
    Connections &reg = connections();
    TerminalController *c = reg.controller(id);
    // An ended connection still counts as live while its reconnect countdown runs; one that ended
    // without a countdown falls through to a new connection below.
    if (c && (!c->ended() || c->reconnectCountdown())) {
        bool focused = false;
        // Searches the panes on screen only: without the split, what pane 1 has selected must not
        // take the focus.
        for (int i = 0; i < (reg.splitVisible() ? 2 : 1); ++i) {
            if (reg.resolve(reg.paneSelection()[i]) == c) {
                reg.focusPane(i);
                focused = true;
                break;
            }
        }
        if (!focused) {
            // This pane's own slot, not whichever is active.
            if (reg.activePane() != slot(pane))
                reg.focusPane(slot(pane));
            reg.show(SidebarItem::session(id));
        }
        // Ended at this point means the countdown is running. The waiting attempt is cancelled
        // before the immediate one starts, so the two do not both run.
        if (c->ended()) {
            c->cancelReconnect();
            c->reconnect();
        }
        return;
    }
    // The jump host is worked into this local map, which goes into the request; the saved session
    // keeps its settings as stored.
    SettingsMap settings = library().effectiveSettings(*s);
    SessionLibrary::applyJumpHost(settings, s->id);
    ConnectionRequest request;
    request.sessionID = s->id;
    request.title = s->name;
    request.settings = settings;
    reg.open(request, slot(pane));
}

// Works both ways: with the split shown it closes the pane that asked, otherwise it opens the
// split.
void DetailPages::split(int pane) {
    if (connections().splitVisible())
        connections().closePane(slot(pane));
    else
        connections().toggleSplit();
}

// The new id makes the copy a connection of its own, while the title, the settings and the saved
// session it belongs to stay the same.
void DetailPages::duplicate(int pane, const ConnectionRequest &request) {
    ConnectionRequest copy = request;
    copy.id = QUuid::createUuid();
    connections().open(copy, slot(pane));
}

// A null controller is accepted and ignored.
void DetailPages::close(TerminalController *controller) {
    if (controller)
        connections().close(controller);
}

// The edit mode comes first: show() then changes the selection, and the delayed check finds the
// edited session selected and lets the mode stand. With `fromSession` the selection is a session
// already, so it stays as it is.
void DetailPages::editSettings(int pane, const QUuid &sessionId, bool fromSession) {
    setEditingSession(pane, sessionId);
    if (!fromSession) {
        if (connections().activePane() != slot(pane))
            connections().focusPane(slot(pane));
        connections().show(SidebarItem::session(sessionId));
    }
}

// --- PaneDetail --------------------------------------------------------------

PaneDetail::PaneDetail(DetailPages &pages, int pane, QWidget *parent)
    : QWidget(parent), pages_(pages), pane_(pane == 1 ? 1 : 0) {
    setObjectName(QStringLiteral("paneDetail%1").arg(pane_));
    // Nothing drawn outside the pane's own rectangle.
    setAttribute(Qt::WA_NoSystemBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    line_ = new FocusLine(this);

    // These signals can change paneContent()'s answer or the state of the line. They may arrive
    // more often than the answer changes, since refresh() keeps the page when the answer is equal.
    Connections &reg = pages_.connections();
    const auto again = [this] { refresh(); };
    connect(&reg, &Connections::itemsChanged, this, again);
    connect(&reg, &Connections::changed, this, again);
    connect(&reg, &Connections::activePaneChanged, this, again);
    connect(&reg, &Connections::splitVisibleChanged, this, again);
    connect(&reg, &Connections::paneSelectionChanged, this, again);
    connect(&pages_.library(), &SessionLibrary::sessionsChanged, this, again);
    // The other pane's edit mode has no bearing on this pane's page.
    connect(&pages_, &DetailPages::editingChanged, this, [this](int p) {
        if (p == pane_)
            refresh();
    });
    refresh(true);
}

void PaneDetail::refresh(bool force) {
    Connections &reg = pages_.connections();
    PaneContent next = paneContent(pane_, reg, pages_.library(), pages_.editingSession(pane_));
    // PaneContent holds a session's id and not its settings, so a saved edit that leaves the
    // answer equal keeps the page and the cursor in its field. content_ is stored before build(),
    // which reads it.
    if (force || !built_ || !(next == content_)) {
        content_ = std::move(next);
        built_ = true;
        if (page_)
            delete page_.data();
        page_ = build();
        layout()->addWidget(page_);
    }
    // Placed on every call, since the active pane or the split can change while the content stays
    // equal.
    placeLine();
}

QWidget *PaneDetail::build() {
    const DetailPageHooks &hooks = pages_.hooks();
    switch (content_.kind) {
    case PaneContent::Kind::placeholder:
        return new PanePlaceholder(content_.title, content_.message, this);
    case PaneContent::Kind::sessionPage: {
        const auto s = pages_.library().session(content_.sessionId);
        return new SessionPage(pages_, pane_, *s, content_.controller, this);
    }
    case PaneContent::Kind::connectionPage:
        return new ConnectionPage(pages_, pane_, content_, this);
    case PaneContent::Kind::defaults:
        return makeDefaultSettingsPage(pages_, this);
    case PaneContent::Kind::snippets:
        if (hooks.snippetsPage)
            return hooks.snippetsPage(this);
        return emptyAreaPage(QStringLiteral("chevron.left.forwardslash.chevron.right"),
                           QCoreApplication::translate("PaneDetail", "Snippets"), this);
    case PaneContent::Kind::keys:
        if (hooks.keysPage)
            return hooks.keysPage(this);
        return emptyAreaPage(QStringLiteral("key"), QCoreApplication::translate("PaneDetail", "SSH Keys"), this);
    }
    // Each case above returns, so this serves only a kind without a case and keeps the function
    // from ending without a page.
    return new PanePlaceholder(noSessionTitle(), noSessionMessage(), this);
}

// The line is not in the layout, so its geometry is set by hand here. raise() is needed after a
// rebuild, because a new page is stacked above its older siblings and would cover it. The cast
// holds because the constructor makes line_ a FocusLine, a type the header does not know.
void PaneDetail::placeLine() {
    const Connections &reg = pages_.connections();
    auto *line = static_cast<FocusLine *>(line_);
    line->setVisible(reg.splitVisible());
    line->setActive(reg.activePane() == pane_);
    line->setGeometry(0, 0, width(), 1);
    line->raise();
}

void PaneDetail::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The layout resizes the page, but the line keeps its old width until it is placed again.
    placeLine();
}

} // namespace vendrel
