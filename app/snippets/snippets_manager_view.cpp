/*
 * Shows the snippet library as a page with a header, a search field and a card of rows. A row
 * holds a copy of its snippet and only emits requests; the page ties them to the snippet's id and
 * passes them to the library or the editor. The page does not patch its rows after a change: the
 * library's and the sessions' signals lead to rebuild, which makes all rows anew. A search makes
 * no new rows, as applyFilter only shows or hides those present and chooses the text of the empty
 * note.
 */
#include "app/snippets/snippets_manager_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/kit_styles.h"
#include "app/common/settings_blocks.h"
#include "app/common/theme.h"
#include "app/library/model/session_library.h"
#include "app/snippets/model/snippet_files.h"
#include "app/snippets/model/snippet_library.h"
#include "app/snippets/snippet_editor_sheet.h"
#include "app/snippets/snippet_look.h"
#include "app/snippets/snippet_transfer.h"

namespace vendrel {

namespace {


constexpr char kSymbol[] = "chevron.left.forwardslash.chevron.right";

} // namespace

// --- a row -------------------------------------------------------------------

SnippetRow::SnippetRow(const Snippet &snippet, const QString &sessionNames, QWidget *parent)
    : QWidget(parent), snippet_(snippet) {
    setMinimumHeight(44);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 4, 14, 4);
    layout->setSpacing(10);
    textBlock_ = new QWidget;
    textBlock_->setCursor(Qt::PointingHandCursor);
    // The text block is a plain widget without a click signal, so the row watches its mouse events
    // in eventFilter.
    textBlock_->installEventFilter(this);
    auto *lines = new QVBoxLayout(textBlock_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    name_ = new snippetlook::TintedLabel(snippet.name, Color::textPrimary, snippetlook::font(12.5));
    command_ = new snippetlook::TintedLabel(firstLineOf(snippet.text), Color::textSecondary, snippetlook::monoFont(11));
    // The Ignored width keeps a long command from forcing the row, and with it the page, to grow
    // wider.
    for (QLabel *l : {name_, command_}) {
        // One line each, cut at the row's edge.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        l->setWordWrap(false);
        // Mouse events land on textBlock_ itself, the widget the filter compares with, and their
        // positions are in its coordinates.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(l);
    }
    layout->addWidget(textBlock_, 1);
    // The test is on the optional, not on the list's size: three ids show a badge with 3, an empty
    // list one with 0, and no list shows no badge.
    if (snippet.sessionIDs) {
        auto *badge = new QWidget;
        auto *badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(0, 0, 0, 0);
        badgeLayout->setSpacing(4);
        auto *icon = new QLabel;
        icon->setPixmap(icons::pixmap("server.rack", Color::textSecondary.resolve(this), 12));
        count_ = new snippetlook::TintedLabel(QString::number(snippet.sessionIDs->size()), Color::textSecondary,
                                              snippetlook::font(11));
        badgeLayout->addWidget(icon);
        badgeLayout->addWidget(count_);
        // The tooltip is set on the badge and again on the number, so both carry the session
        // names.
        badge->setToolTip(snippetlook::plainToolTip(sessionNames));
        count_->setToolTip(snippetlook::plainToolTip(sessionNames));
        layout->addWidget(badge);
    }
}

// Acts on the release, not the press: whoever presses, drags off the block and lets go there opens
// nothing. Other buttons and other events go on to the base class.
bool SnippetRow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == textBlock_ && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && textBlock_->rect().contains(mouse->position().toPoint())) {
            emit editRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Each entry only emits one of the row's signals, with the row as the receiver, so the connections
// end with the row. The menu belongs to `parent`; showing and deleting it is up to the caller.
QMenu *SnippetRow::makeContextMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->addAction(QCoreApplication::translate("SnippetsManagerView", "Edit…"), this, &SnippetRow::editRequested);
    menu->addAction(QCoreApplication::translate("SnippetsManagerView", "Duplicate"), this, &SnippetRow::duplicateRequested);
    menu->addSeparator();
    // The step is relative: -1 is one place up and 1 one place down, and rebuild's handler passes
    // it to moveBy unchanged.
    menu->addAction(QCoreApplication::translate("SnippetsManagerView", "Move Up"), this, [this] { emit moveRequested(-1); });
    menu->addAction(QCoreApplication::translate("SnippetsManagerView", "Move Down"), this, [this] { emit moveRequested(1); });
    menu->addSeparator();
    menu->addAction(icons::icon("trash", Color::textSecondary), QCoreApplication::translate("SnippetsManagerView", "Delete"), this, &SnippetRow::deleteRequested);
    return menu;
}

// Margin and minimum height grow together, so the content keeps its room: 44 less 4 and 4 leaves
// 36, and 45 less 5 and 4 leaves 36 too.
void SnippetRow::setTopLine(bool on) {
    if (topLine_ == on)
        return;
    topLine_ = on;
    // The line takes one pixel above the content, as a separator row did.
    layout()->setContentsMargins(14, on ? 5 : 4, 14, 4);
    setMinimumHeight(on ? 45 : 44);
    update();
}

void SnippetRow::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    if (!topLine_)
        return;
    QPainter p(this);
    // Drawn at y 0, the pixel that setTopLine keeps free with the larger top margin.
    SettingsSeparator::paintLine(p, this, 0);
}

void SnippetRow::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = makeContextMenu(this);
    // popup() returns while the menu is still open, so the menu is on the heap and frees itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- the page ----------------------------------------------------------------

SnippetsManagerView::SnippetsManagerView(SnippetLibrary &snippets, const SessionLibrary *sessions, QWidget *parent)
    : QWidget(parent), snippets_(snippets), sessions_(sessions) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The page's header: symbol, title and subtitle, controls on the right.
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(24, 18, 24, 12);
    headerLayout->setSpacing(10);
    auto *icon = new QLabel;
    icon->setPixmap(icons::pixmap(kSymbol, Color::accent.resolve(this), 22));
    headerLayout->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new snippetlook::TintedLabel(QCoreApplication::translate("SnippetsManagerView", "Snippets"), Color::textPrimary, snippetlook::font(18, QFont::DemiBold));
    subtitle_ = new snippetlook::TintedLabel(QCoreApplication::translate("SnippetsManagerView", "Reusable commands — Ctrl+Shift+Alt+V opens the picker in a terminal."),
                                             Color::textSecondary, snippetlook::font(12.5));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    headerLayout->addLayout(titles, 1);
    menuButton_ = new QToolButton;
    menuButton_->setIcon(icons::icon("ellipsis.circle", Color::textSecondary));
    menuButton_->setIconSize(QSize(18, 18));
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    // Takes away the arrow Qt draws on a tool button that has a menu, along with the space it
    // would use.
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menuButton_->setToolTip(QCoreApplication::translate("SnippetsManagerView", "Import or export snippets"));
    menuButton_->setAccessibleName(QCoreApplication::translate("SnippetsManagerView", "Import or export snippets"));
    auto *menu = new QMenu(menuButton_);
    import_ = menu->addAction(QCoreApplication::translate("SnippetsManagerView", "Import…"));
    export_ = menu->addAction(QCoreApplication::translate("SnippetsManagerView", "Export…"));
    menuButton_->setMenu(menu);
    new_ = new QPushButton(QCoreApplication::translate("SnippetsManagerView", "New Snippet"));
    AccentButtonStyle::apply(new_);
    headerLayout->addWidget(menuButton_, 0, Qt::AlignVCenter);
    headerLayout->addWidget(new_, 0, Qt::AlignVCenter);
    outer->addWidget(header);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content take the viewport's width, so the rows follow the size of the window.
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 4, 24, 24);
    contentLayout->setSpacing(14);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QCoreApplication::translate("SnippetsManagerView", "Search snippets"));
    search_->setAccessibleName(QCoreApplication::translate("SnippetsManagerView", "Search snippets"));
    search_->setClearButtonEnabled(true);
    PillFieldStyle::apply(search_);
    search_->setMaximumWidth(340);
    contentLayout->addWidget(search_);
    card_ = new SettingsCard(QCoreApplication::translate("SnippetsManagerView", "All Snippets"), QString::fromLatin1(kSymbol));
    empty_ = new snippetlook::TintedLabel(QString(), Color::textSecondary, snippetlook::font(12.5));
    empty_->setMinimumHeight(43);
    empty_->setContentsMargins(14, 0, 14, 0);
    empty_->setWordWrap(true);
    empty_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The note is a row of the card too, but it is not in rows_: rebuild leaves it in place, and
    // applyFilter only changes its text and visibility.
    card_->addRow(empty_);
    contentLayout->addWidget(card_);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    connect(new_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(import_, &QAction::triggered, this, [this] { startSnippetImport(this, snippets_); });
    // The whole list, whatever the search shows.
    connect(export_, &QAction::triggered, this, [this] { startSnippetExport(this, snippets_.snippets()); });
    connect(search_, &QLineEdit::textChanged, this, &SnippetsManagerView::applyFilter);
    connect(&snippets_, &SnippetLibrary::snippetsChanged, this, &SnippetsManagerView::rebuild);
    // The note for an empty list names the unreadable copy, so it has to be worked out again when
    // that changes.
    connect(&snippets_, &SnippetLibrary::unreadableCopyChanged, this, &SnippetsManagerView::rebuild);
    // The page also works without sessions: badges then have no names to show and the editor is
    // given an empty list. With them, a rebuild keeps the names in the tooltips current.
    if (sessions)
        connect(sessions, &SessionLibrary::sessionsChanged, this, &SnippetsManagerView::rebuild);
    // The signals report only later changes, so the first rows are made here.
    rebuild();
}

// Asks for the row's own hidden flag, which applyFilter sets, rather than isVisible(), which would
// also be false for every row while the page is not on screen.
QList<SnippetRow *> SnippetsManagerView::rows() const {
    QList<SnippetRow *> shown;
    for (SnippetRow *r : rows_)
        if (!r->isHidden())
            shown.append(r);
    return shown;
}

// Searches the shown rows only, so a snippet the search has filtered out gives null just as an
// unknown id does.
SnippetRow *SnippetsManagerView::row(const QUuid &id) const {
    for (SnippetRow *r : rows())
        if (r->snippet().id == id)
            return r;
    return nullptr;
}

// Ids without a session in the library are skipped. Three ids, one of them unknown, give two
// names, while the row's badge still counts 3.
QString SnippetsManagerView::sessionNames(const Snippet &snippet) const {
    QStringList names;
    if (snippet.sessionIDs && sessions_)
        for (const QUuid &id : *snippet.sessionIDs)
            if (const auto session = sessions_->session(id))
                names.append(session->name);
    return names.join(QStringLiteral(", "));
}

// Can run inside a signal of one of the very rows it replaces, as when Delete changes the library.
// The old rows are therefore freed with deleteLater, once control is back in the event loop, and
// not deleted on the spot.
void SnippetsManagerView::rebuild() {
    for (SnippetRow *r : std::as_const(rows_))
        r->deleteLater();
    rows_.clear();
    for (const Snippet &s : snippets_.snippets()) {
        auto *r = new SnippetRow(s, sessionNames(s));
        // The handlers keep the id and not the snippet, so they act on what the library holds when
        // they run.
        const QUuid id = s.id;
        connect(r, &SnippetRow::editRequested, this, [this, id] {
            // Fetches the current snippet from the library for the editor; if the id is gone by
            // then, no sheet opens.
            for (const Snippet &each : snippets_.snippets())
                if (each.id == id)
                    return openEditor(each);
        });
        connect(r, &SnippetRow::duplicateRequested, this, [this, id] { snippets_.duplicate(id); });
        connect(r, &SnippetRow::moveRequested, this, [this, id](int step) { snippets_.moveBy(id, step); });
        connect(r, &SnippetRow::deleteRequested, this, [this, id] { snippets_.remove(id); });
        card_->addRow(r);
        rows_.append(r);
    }
    // The new rows know nothing of the search text, so the filter is applied again and a search
    // survives the rebuild.
    applyFilter();
}

// Goes over the rows in order, because whether a row gets a line depends on those before it.
void SnippetsManagerView::applyFilter() {
    const QString key = snippetSearchKey(search_->text());
    bool any = false;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const bool shown = snippetMatches(rows_.at(i)->snippet(), key);
        // The first shown row has no line above it.
        rows_.at(i)->setTopLine(shown && any);
        rows_.at(i)->setVisible(shown);
        // Updated after setTopLine has read it, so up there it speaks of earlier rows only: with A
        // hidden and B and C matching, B gets no line and C gets one.
        any = any || shown;
    }
    // An empty library is told apart from a search without hits, and within it a failed read from
    // a list that simply has no entries. The text is set even when rows are shown; the label is
    // then hidden.
    QString note;
    if (snippets_.snippets().isEmpty())
        note = snippets_.unreadableCopy()
                   ? QCoreApplication::translate("SnippetsManagerView", "Saved snippets could not be read; a copy was kept in %1.").arg(*snippets_.unreadableCopy())
                   : QCoreApplication::translate("SnippetsManagerView", "No snippets yet");
    else
        note = QCoreApplication::translate("SnippetsManagerView", "No matches");
    empty_->setText(note);
    empty_->setVisible(!any);
}

void SnippetsManagerView::openEditor(const std::optional<Snippet> &snippet) {
    const QList<SavedSession> list = sessions_ ? sessions_->sessions() : QList<SavedSession>{};
    // Decided now and captured, because the callback receives only the finished snippet, which
    // does not tell whether it is new.
    const bool adding = !snippet;
    auto *sheet = new SnippetEditorSheet(snippet, list, [this, adding](const Snippet &s) {
        if (adding)
            snippets_.add(s);
        else
            snippets_.update(s);
    }, this);
    // open() returns at once and the callback comes later, so the sheet lives on the heap and
    // deletes itself on closing. As a child of the page it also goes when the page does.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = sheet;
    sheet->open();
}

} // namespace vendrel
