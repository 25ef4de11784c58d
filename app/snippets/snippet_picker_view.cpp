#include "app/snippets/snippet_picker_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/library/model/session_library.h"
#include "app/snippets/model/snippet_files.h"
#include "app/snippets/model/snippet_library.h"
#include "app/snippets/snippet_editor_sheet.h"
#include "app/snippets/snippet_look.h"
#include "app/snippets/snippet_picker_list.h"
#include "app/snippets/snippet_transfer.h"
#include "app/snippets/snippet_vars_sheet.h"
#include "app/terminal/model/terminal_controller.h"
#include "core/sessions/snippet_expander.h"

namespace vendrel {

namespace {


class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Color::divider.resolve(this));
    }
};

} // namespace

SnippetPickerView::SnippetPickerView(SnippetLibrary &snippets, QList<SavedSession> sessions,
                                     SnippetPickerContext context, QWidget *host)
    : QWidget(host, Qt::Popup), snippets_(snippets), sessions_(std::move(sessions)),
      context_(std::move(context)), host_(host) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    snippetlook::paintContentBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    search_ = new QLineEdit;
    search_->setPlaceholderText(QCoreApplication::translate("SnippetPickerView", "Search snippets"));
    search_->setAccessibleName(QCoreApplication::translate("SnippetPickerView", "Search snippets"));
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);
    auto *searchBox = new QWidget;
    auto *searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(8, 8, 8, 8);
    searchLayout->addWidget(search_);
    layout->addWidget(searchBox);

    stack_ = new QStackedWidget;
    list_ = new SnippetPickerList;
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    empty_ = new snippetlook::TintedLabel(QString(), Color::textSecondary, snippetlook::font(12.5));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    stack_->addWidget(list_);
    stack_->addWidget(empty_);
    layout->addWidget(stack_, 1);
    layout->addWidget(new Divider);

    auto *footer = new QWidget;
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(8, 8, 8, 8);
    footerLayout->setSpacing(4);
    new_ = new QToolButton;
    new_->setText(QCoreApplication::translate("SnippetPickerView", "New Snippet"));
    new_->setIcon(icons::icon("plus", Color::textPrimary));
    new_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    new_->setAutoRaise(true);
    menuButton_ = new QToolButton;
    menuButton_->setIcon(icons::icon("ellipsis.circle", Color::textSecondary));
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menuButton_->setToolTip(QCoreApplication::translate("SnippetPickerView", "Import or export snippets"));
    menuButton_->setAccessibleName(QCoreApplication::translate("SnippetPickerView", "Import or export snippets"));
    auto *menu = new QMenu(menuButton_);
    import_ = menu->addAction(QCoreApplication::translate("SnippetPickerView", "Import…"));
    export_ = menu->addAction(QCoreApplication::translate("SnippetPickerView", "Export…"));
    menuButton_->setMenu(menu);
    footerLayout->addWidget(new_);
    footerLayout->addStretch(1);
    footerLayout->addWidget(menuButton_);
    layout->addWidget(footer);

    connect(search_, &QLineEdit::textChanged, this, &SnippetPickerView::refresh);
    connect(&snippets_, &SnippetLibrary::snippetsChanged, this, &SnippetPickerView::refresh);
    connect(list_, &SnippetPickerList::sendRequested, this, [this](int row, bool execute) {
        const QList<Snippet> shown = list_->snippetModel()->snippets();
        if (row >= 0 && row < shown.size())
            sendSnippet(shown.at(row), execute);
    });
    connect(list_, &SnippetPickerList::moveRequested, this, [this](const QSet<int> &sources, int destination) {
        snippets_.move(sources, destination, [this](const Snippet &s) { return isShown(s); });
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid())
            return;
        QMenu *m = makeContextMenu(index.row(), this);
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(new_, &QToolButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(import_, &QAction::triggered, this, [this] {
        suspend();
        QPointer<SnippetPickerView> self(this);
        startSnippetImport(hostWindow(), snippets_, [self] {
            if (self)
                self->resume();
        });
    });
    // The whole store, not only what this pane is offered.
    connect(export_, &QAction::triggered, this, [this] {
        suspend();
        QPointer<SnippetPickerView> self(this);
        startSnippetExport(hostWindow(), snippets_.snippets(), [self] {
            if (self)
                self->resume();
        });
    });
    refresh();
    setCanSend(context_.canSend);
    search_->setFocus();
}

SnippetPickerView *SnippetPickerView::forPane(SnippetLibrary &snippets, const SessionLibrary *sessions,
                                              TerminalController *pane, QWidget *host) {
    SnippetPickerContext context;
    context.sessionID = pane->request().sessionID;
    context.sessionTitle = pane->request().title;
    context.settings = pane->settings();
    context.canSend = !pane->ended().has_value();
    QPointer<TerminalController> target(pane);
    context.onSend = [target](const QString &text, bool execute) {
        if (target)
            target->sendText(text, execute);
    };
    auto *picker = new SnippetPickerView(snippets, sessions ? sessions->sessions() : QList<SavedSession>{},
                                         std::move(context), host);
    connect(pane, &TerminalController::endedChanged, picker,
            [picker, target] { picker->setCanSend(target && !target->ended().has_value()); });
    connect(pane, &TerminalController::settingsChanged, picker,
            [picker, target] { picker->context_.settings = target->settings(); });
    connect(pane, &QObject::destroyed, picker, &QWidget::close);
    return picker;
}

QWidget *SnippetPickerView::hostWindow() const { return host_ ? host_->window() : nullptr; }

void SnippetPickerView::popUp(const QPoint &globalTopLeft) {
    QPoint at = globalTopLeft;
    if (const QScreen *screen = QGuiApplication::screenAt(globalTopLeft)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - kWidth)));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - kHeight)));
    }
    move(at);
    show();
    search_->setFocus();
}

void SnippetPickerView::popUpBelow(QWidget *anchor) {
    popUp(anchor->mapToGlobal(QPoint(anchor->width() - kWidth, anchor->height() + 4)));
}

void SnippetPickerView::setCanSend(bool canSend) {
    context_.canSend = canSend;
    list_->setButtonsEnabled(canSend);
}

bool SnippetPickerView::isShown(const Snippet &snippet) const {
    return snippet.applies(context_.sessionID) && snippetMatches(snippet, snippetSearchKey(search_->text()));
}

QList<Snippet> SnippetPickerView::shownSnippets() const {
    QList<Snippet> out;
    const QString key = snippetSearchKey(search_->text());
    for (const Snippet &s : snippets_.snippets(context_.sessionID))
        if (snippetMatches(s, key))
            out.append(s);
    return out;
}

void SnippetPickerView::refresh() {
    const QList<Snippet> shown = shownSnippets();
    const QUuid current = list_->currentIndex().isValid()
                              ? list_->snippetModel()->snippets().at(list_->currentIndex().row()).id
                              : QUuid();
    list_->snippetModel()->setSnippets(shown);
    for (int i = 0; i < shown.size(); ++i)
        if (shown.at(i).id == current)
            list_->setCurrentIndex(list_->snippetModel()->index(i));
    // Also "No matches" when snippets exist but none is offered here.
    empty_->setText(snippets_.snippets().isEmpty() ? QCoreApplication::translate("SnippetPickerView", "No snippets yet") : QCoreApplication::translate("SnippetPickerView", "No matches"));
    stack_->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget *>(empty_) : list_);
}

void SnippetPickerView::sendSnippet(const Snippet &snippet, bool execute) {
    const auto vars = SnippetExpander::promptVariables(snippet.text);
    if (vars.isEmpty()) {
        deliver(SnippetExpander::expand(snippet.text, context_.settings, context_.sessionTitle, {},
                                        QDateTime::currentDateTime()),
                execute);
        return;
    }
    suspend();
    QPointer<SnippetPickerView> self(this);
    auto *sheet = new SnippetVarsSheet(VarsRequest{snippet, vars, execute, QUuid::createUuid()}, context_.settings,
                                       context_.sessionTitle, [self, execute](std::optional<QString> text) {
                                           if (!self)
                                               return;
                                           if (text)
                                               self->deliver(*text, execute);
                                           else
                                               self->resume();
                                       },
                                       hostWindow());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    vars_ = sheet;
    sheet->open();
}

void SnippetPickerView::deliver(const QString &text, bool execute) {
    if (context_.onSend)
        context_.onSend(text, execute);
    suspended_ = false;
    close();
}

void SnippetPickerView::openEditor(const std::optional<Snippet> &snippet) {
    suspend();
    const bool adding = !snippet;
    QPointer<SnippetLibrary> store(&snippets_);
    auto *sheet = new SnippetEditorSheet(snippet, sessions_, [store, adding](const Snippet &s) {
        if (!store)
            return;
        if (adding)
            store->add(s);
        else
            store->update(s);
    }, hostWindow());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<SnippetPickerView> self(this);
    connect(sheet, &QDialog::finished, this, [self] {
        if (self)
            self->resume();
    });
    editor_ = sheet;
    sheet->open();
}

QMenu *SnippetPickerView::makeContextMenu(int row, QWidget *parent) {
    auto *menu = new QMenu(parent);
    const QList<Snippet> shown = list_->snippetModel()->snippets();
    if (row < 0 || row >= shown.size())
        return menu;
    const Snippet s = shown.at(row);
    // These still send after the session ended; the row's buttons do not.
    menu->addAction(QCoreApplication::translate("SnippetPickerView", "Insert"), this, [this, s] { sendSnippet(s, false); });
    menu->addAction(QCoreApplication::translate("SnippetPickerView", "Run"), this, [this, s] { sendSnippet(s, true); });
    menu->addSeparator();
    menu->addAction(QCoreApplication::translate("SnippetPickerView", "Edit…"), this, [this, s] { openEditor(s); });
    menu->addAction(QCoreApplication::translate("SnippetPickerView", "Duplicate"), this, [this, s] { snippets_.duplicate(s.id); });
    menu->addSeparator();
    menu->addAction(icons::icon("trash", Color::textSecondary), QCoreApplication::translate("SnippetPickerView", "Delete"), this, [this, s] { snippets_.remove(s.id); });
    return menu;
}

void SnippetPickerView::suspend() {
    if (suspended_ || !isVisible())
        return;
    suspended_ = true;
    shownAt_ = pos();
    hide();
}

void SnippetPickerView::resume() {
    if (!suspended_)
        return;
    // Back once the sheet has gone and the host window is active again: a
    // popup shown while no window is active is closed at once. Should the
    // activation never come, the picker shows after a short while anyway.
    QWidget *window = hostWindow();
    const auto show = [this] {
        if (!suspended_)
            return;
        suspended_ = false;
        popUp(shownAt_);
    };
    // (isActiveWindow() holds while its own sheet has the focus.)
    if (!window || (window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle())) {
        QTimer::singleShot(0, this, show);
        return;
    }
    auto *once = new QObject(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, once, [once, window, show](QWindow *focus) {
        if (focus && focus == window->windowHandle()) {
            once->deleteLater();
            QTimer::singleShot(0, once->parent(), show);
        }
    });
    QTimer::singleShot(kResumeFallback, once, [once, show] {
        once->deleteLater();
        show();
    });
    window->activateWindow();
}

bool SnippetPickerView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down && list_->snippetModel()->rowCount() > 0) {
            list_->setFocus();
            list_->setCurrentIndex(list_->snippetModel()->index(0));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SnippetPickerView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SnippetPickerView::closeEvent(QCloseEvent *event) {
    // Qt closes open popups when a modal window appears; the picker's own
    // sheet is one, and the picker comes back when it is done.
    if (suspended_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void SnippetPickerView::changeEvent(QEvent *event) {
    if (snippetlook::isThemeEvent(event))
        snippetlook::paintContentBackground(this);
    QWidget::changeEvent(event);
}

} // namespace vendrel
