/*
 * Draws the list of SSH keys and runs the dialogs that act on them. The header, card and hint are
 * built once in the constructor, while rebuild() throws away the rows and makes new ones from the
 * models. Model signals queue a rebuild, and so does no more than that: a row holds a copy of its
 * key and reports clicks through callbacks, which lead back to the view's open, copy and delete
 * methods. Sheets pass through track(), which remembers the latest one in sheet_, so the "Key
 * ready" sheet can wait for the import sheet to go. The "Copied" state lives in the view, not in
 * the row, because a row does not survive a rebuild.
 */
#include "app/keys/keys_manager_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/kit_styles.h"
#include "app/common/settings_blocks.h"
#include "app/common/theme.h"
#include "app/keys/export_key_sheet.h"
#include "app/keys/install_key_sheet.h"
#include "app/keys/key_generator_sheet.h"
#include "app/keys/key_import_sheet.h"
#include "app/keys/key_sheet_style.h"
#include "app/keys/key_success_panel.h"
#include "app/keys/remove_key_sheet.h"
#include "core/secrets/keychain_async.h"

namespace vendrel {
namespace {

// Has no fixed value until resolve() is given a widget, so Badge resolves it at paint time.
constexpr Color kGreenTint = Color::dynamic(0x16A34A, 0.10f, 0x2FA567, 0.16f);

QString fileName(const ManagedKey &key) { return QFileInfo(key.path).fileName(); }

// Resolves the colour now and stores the plain result in the label's own palette. The label will
// not follow a later change of appearance by itself, which is why changeEvent() applies the
// colours again.
void colourLabel(QLabel *label, const Color &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour.resolve(label));
    label->setPalette(p);
}

// The row's type badge: a capsule filled with the green tint.
class Badge : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Paints the capsule first and lets QLabel draw the text over it. The half-pixel inset keeps
    // the antialiased edge inside the widget, and a radius of half the height rounds the ends
    // fully: a badge 17 high gives a shape 16 high with radius 8.
    void paintEvent(QPaintEvent *event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreenTint.resolve(this));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // The painter has to end here, because QLabel::paintEvent opens its own on the same widget
        // and two cannot be active at once.
        p.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

// -- KeyRow -------------------------------------------------------------------

KeyRow::KeyRow(const ManagedKey &key, const QStringList &installTargets, bool copied, Actions actions,
               QWidget *parent)
    : QWidget(parent), key_(key), actions_fns_(std::move(actions)) {
    setMinimumHeight(kMinHeight);
    // Tab reaches the row but a click does not focus it. The row needs focus of its own for the
    // Menu key and for the ring drawn in paintEvent().
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(fileName(key));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    name_ = new QLabel(fileName(key), this);
    name_->setFont(keysheet::font(12.5, QFont::Medium));
    title->addWidget(name_);
    // lock_ stays null for a key without a passphrase, so code that uses it must test it first, as
    // the colour step below does.
    if (key.encrypted) {
        lock_ = new QLabel(this);
        lock_->setToolTip(QCoreApplication::translate("KeysManagerView", "Passphrase protected"));
        title->addWidget(lock_);
    }
    badge_ = new Badge(key.typeLabel(), this);
    badge_->setFont(keysheet::font(10.5));
    badge_->setContentsMargins(6, 1, 6, 1);
    title->addWidget(badge_);
    title->addStretch(1);
    text->addLayout(title);
    fingerprint_ = new QLabel(key.fingerprint, this);
    fingerprint_->setFont(keysheet::monoFont(11));
    text->addWidget(fingerprint_);
    installs_ = new QLabel(installText(installTargets), this);
    installs_->setFont(keysheet::font(11));
    text->addWidget(installs_);
    row->addLayout(text, 1);

    // The label and the enabled state are fixed when the row is built. Going back to "Copy Public
    // Key" takes a new row, which the view makes when its timer runs out.
    copy_ = new QPushButton(copied ? QCoreApplication::translate("KeysManagerView", "Copied")
                                   : QCoreApplication::translate("KeysManagerView", "Copy Public Key"),
                            this);
    copy_->setEnabled(!copied);
    copy_->setAttribute(Qt::WA_MacSmallSize);
    copy_->setFont(keysheet::font(11));
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (actions_fns_.onCopy)
            actions_fns_.onCopy();
    });
    row->addWidget(copy_);

    menuButton_ = new QToolButton(this);
    menuButton_->setAutoRaise(true);
    // The button has no click action of its own, so a press opens the menu at once. The style
    // sheet below removes the arrow Qt would draw beside the icon.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menuButton_->setToolTip(QCoreApplication::translate("KeysManagerView", "Key actions"));
    menuButton_->setAccessibleName(QCoreApplication::translate("KeysManagerView", "Key actions"));
    menuButton_->setFocusPolicy(Qt::StrongFocus);
    actions_ = new QMenu(this);
    // Pairs each title with the address of its callback in this row's actions_fns_. The addresses
    // stay valid as long as the row does, and the row is also the context of the connections.
    // QT_TRANSLATE_NOOP only marks the text for extraction; the loop below does the translating.
    const std::pair<const char *, std::function<void()> *> items[] = {
        {QT_TRANSLATE_NOOP("KeysManagerView", "Install on Server…"), &actions_fns_.onInstall},
        {QT_TRANSLATE_NOOP("KeysManagerView", "Remove from Server…"), &actions_fns_.onRemove},
        {QT_TRANSLATE_NOOP("KeysManagerView", "Export…"), &actions_fns_.onExport},
    };
    for (const auto &item : items) {
        std::function<void()> *fn = item.second;
        actions_->addAction(QCoreApplication::translate("KeysManagerView", item.first), this, [fn] {
            if (*fn)
                (*fn)();
        });
    }
    actions_->addSeparator();
    actions_->addAction(QCoreApplication::translate("KeysManagerView", "Delete"), this, [this] {
        if (actions_fns_.onDelete)
            actions_fns_.onDelete();
    });
    menuButton_->setMenu(actions_);
    row->addWidget(menuButton_);

    // Colours of the appearance the row draws in.
    colourLabel(name_, Color::textPrimary);
    colourLabel(badge_, Color::textSecondary);
    colourLabel(fingerprint_, Color::textSecondary);
    colourLabel(installs_, Color::textTertiary);
    if (lock_)
        lock_->setPixmap(keysheet::symbol(QStringLiteral("lock.fill"), Color::textSecondary.resolve(this), 11));
    // Like the label colours, the symbol's colour is baked into the pixmap, so a change of
    // appearance needs a new row.
    menuButton_->setIcon(QIcon(keysheet::symbol(QStringLiteral("ellipsis.circle"), Color::textSecondary.resolve(this), 16)));
}

QString KeyRow::installText(const QStringList &targets) {
    if (targets.isEmpty())
        return QCoreApplication::translate("KeysManagerView", "Not installed anywhere yet");
    return QCoreApplication::translate("KeysManagerView", "Installed on %1").arg(targets.join(QStringLiteral(", ")));
}

// Puts its own copy action first, then lists the same QAction objects the button's menu has. Those
// stay owned by actions_, so deleting this menu leaves them intact. Separators are made anew. The
// new menu belongs to `parent`.
QMenu *KeyRow::makeContextMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    // Never "Copied", never disabled: copying again restarts the period.
    menu->addAction(QCoreApplication::translate("KeysManagerView", "Copy Public Key"), this, [this] {
        if (actions_fns_.onCopy)
            actions_fns_.onCopy();
    });
    for (QAction *a : actions_->actions()) {
        if (a->isSeparator())
            menu->addSeparator();
        else
            menu->addAction(a);
    }
    return menu;
}

// popup() returns at once, so the menu cannot be a local variable. It deletes itself on closing,
// and the QPointer contextMenu_ then turns null.
void KeyRow::popContextMenu(const QPoint &globalPos) {
    QMenu *menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    contextMenu_ = menu;
    menu->popup(globalPos);
}

void KeyRow::contextMenuEvent(QContextMenuEvent *event) {
    popContextMenu(event->globalPos());
    event->accept();
}

void KeyRow::keyPressEvent(QKeyEvent *event) {
    // The modifiers must be exactly Shift, so Ctrl+Shift+F10 goes on to the base class. With no
    // mouse position to use, the menu opens at the left margin, halfway down: (14, 28) in a row 56
    // high.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        popContextMenu(mapToGlobal(QPoint(14, height() / 2)));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KeyRow::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    // False while the copy or menu button has the focus, so the ring marks the row itself and not
    // its controls.
    if (!hasFocus())
        return;
    // Where the keyboard is, for a row reached with Tab.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Color::accent.resolve(this), 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen 2 wide reaches 1 to each side of its path, so the inset of 2 leaves the ring 1 away
    // from the row's edge and nothing is clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
}

// -- KeysManagerView ----------------------------------------------------------

KeysManagerView *KeysManagerView::create(KeyManagerEnvironment env, QWidget *parent) {
    return new KeysManagerView(std::move(env), parent);
}

// Builds the lasting parts, connects the models and then fills the list. Either model may be null:
// without keys the list shows its empty text, and without a session library no sessions are looked
// up.
KeysManagerView::KeysManagerView(KeyManagerEnvironment env, QWidget *parent)
    : QWidget(parent), env_(std::move(env)) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The header: symbol badge, title and subtitle, then Import… and
    // Generate….
    auto *header = new QWidget(this);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(24, 18, 24, 14);
    h->setSpacing(12);
    badgeIcon_ = new QLabel(header);
    badgeIcon_->setFixedSize(34, 34);
    badgeIcon_->setAlignment(Qt::AlignCenter);
    h->addWidget(badgeIcon_);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QLabel(QCoreApplication::translate("KeysManagerView", "SSH Keys"), header);
    title_->setFont(keysheet::font(17, QFont::DemiBold));
    titles->addWidget(title_);
    subtitle_ = new QLabel(QCoreApplication::translate("KeysManagerView", "Key pairs for passwordless login — stored only on this computer, never synced."), header);
    subtitle_->setFont(keysheet::font(12));
    subtitle_->setWordWrap(true);
    titles->addWidget(subtitle_);
    h->addLayout(titles, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    import_ = new QPushButton(QCoreApplication::translate("KeysManagerView", "Import…"), header);
    SecondaryButtonStyle::apply(import_);
    generate_ = new QPushButton(QCoreApplication::translate("KeysManagerView", "Generate…"), header);
    AccentButtonStyle::apply(generate_);
    buttons->addWidget(import_);
    buttons->addWidget(generate_);
    h->addLayout(buttons);
    h->setAlignment(buttons, Qt::AlignVCenter);
    outer->addWidget(header);
    connect(import_, &QPushButton::clicked, this, &KeysManagerView::openImport);
    connect(generate_, &QPushButton::clicked, this, &KeysManagerView::openGenerator);

    // The scrolling content: the card of keys and the hint.
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 6, 24, 24);
    stack->setSpacing(10);
    card_ = new SettingsCard(QCoreApplication::translate("KeysManagerView", "Managed Keys"), QStringLiteral("key.fill"), content);
    // Holds what rebuild() replaces. Rows, separators, the empty text and the caption are its
    // direct children, and rows() and separatorCount() depend on that.
    rowsBox_ = new QWidget(card_);
    cardBody_ = new QVBoxLayout(rowsBox_);
    cardBody_->setContentsMargins(0, 0, 0, 0);
    cardBody_->setSpacing(0);
    card_->addRow(rowsBox_);
    stack->addWidget(card_);
    auto *hint = new SettingsHint(QCoreApplication::translate("KeysManagerView", "Private keys live in Vendrel's own folder and never sync — the passphrase can be kept in the keyring."), false, content);
    hint_ = hint->label();
    stack->addWidget(hint);
    // Takes up the spare height, so a short list stays at the top instead of being spread over the
    // page.
    stack->addStretch(1);
    scroll_->setWidget(content);
    outer->addWidget(scroll_, 1);

    copiedReset_.setSingleShot(true);
    // Qt's default coarse timer may be off by about 5%, which is 70 ms of the 1400 here.
    copiedReset_.setTimerType(Qt::PreciseTimer);
    copiedReset_.setInterval(kCopiedMs);
    connect(&copiedReset_, &QTimer::timeout, this, [this] {
        copiedKey_.reset();
        rebuild();
    });

    // Queued, so the rebuild runs after the model's signal has returned and not in the middle of
    // its change. Two signals queue two rebuilds; they are not merged. A queued call is dropped if
    // the view is destroyed first.
    auto later = [this] { QMetaObject::invokeMethod(this, &KeysManagerView::rebuild, Qt::QueuedConnection); };
    if (env_.keys) {
        connect(env_.keys, &KeyLibrary::keysChanged, this, later);
        connect(env_.keys, &KeyLibrary::installsChanged, this, later);
    }
    if (env_.library) {
        connect(env_.library, &SessionLibrary::sessionsChanged, this, later);
        connect(env_.library, &SessionLibrary::defaultsChanged, this, later);
    }
    applyColours();
    rebuild();
}

KeysManagerView::~KeysManagerView() = default;

// Without either model the result is empty, which deleteMessage() and the ready sheet treat as a
// key no session uses.
QStringList KeysManagerView::usedBy(const ManagedKey &key) const {
    if (!env_.keys || !env_.library)
        return {};
    return env_.keys->sessionsUsing(key.path, env_.library->sessions(), env_.library->defaults().settings);
}

void KeysManagerView::copyPublicKey(const ManagedKey &key) {
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(key.publicLine);
    // A later copy replaces the earlier one's reset.
    copiedReset_.stop();
    // Must be set before rebuild(), which compares it with each key to decide which row says
    // "Copied".
    copiedKey_ = key;
    copiedReset_.start();
    rebuild();
}

QList<KeyRow *> KeysManagerView::rows() const { return rowsBox_->findChildren<KeyRow *>(Qt::FindDirectChildrenOnly); }

int KeysManagerView::separatorCount() const {
    return int(rowsBox_->findChildren<SettingsSeparator *>(Qt::FindDirectChildrenOnly).size());
}

// Replaces the whole content of rowsBox_ in this order: remember the focus, clear, add rows or the
// empty text, show. It can run inside a click on one of the rows it removes, since onCopy leads
// here directly.
void KeysManagerView::rebuild() {
    // Keep the keyboard on the same row's control across the rebuild.
    QString focusPath;
    int focusPart = -1;
    if (QWidget *f = QApplication::focusWidget())
        for (KeyRow *r : rows())
            if (r == f || r->isAncestorOf(f)) {
                focusPath = r->key().path;
                // 0 is the row itself, 1 its copy button, 2 anything else in it, in practice the
                // menu button. The key's path identifies the row, because the widget is about to
                // go.
                focusPart = f == r ? 0 : f == r->copyButton() ? 1 : 2;
            }
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (QLayoutItem *item = cardBody_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Deleted later, not now: the widget may be the row whose click is still being
            // handled, and its callback holds the key being copied. Clearing the parent takes it
            // out of rows() and separatorCount() straight away.
            w->deleteLater();
            w->setParent(nullptr);
        }
        delete item;
    }
    // The old labels are on their way out, so the pointers are cleared here and set again only if
    // the label is made anew.
    empty_ = nullptr;
    caption_ = nullptr;
    const QList<ManagedKey> keys = env_.keys ? env_.keys->keys() : QList<ManagedKey>();
    if (keys.isEmpty()) {
        empty_ = new QLabel(QCoreApplication::translate("KeysManagerView", "No keys yet — generate a key pair to log in without a password, or import one you already use."), rowsBox_);
        empty_->setFont(keysheet::font(12.5));
        empty_->setWordWrap(true);
        empty_->setContentsMargins(14, 0, 14, 0);
        empty_->setMinimumHeight(43);
        empty_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        colourLabel(empty_, Color::textSecondary);
        cardBody_->addWidget(empty_);
    }
    const QList<SavedSession> sessions = env_.library ? env_.library->sessions() : QList<SavedSession>();
    QWidget *previous = import_;
    // Chains the Tab order by hand: Import, Generate, then row, copy button and menu button for
    // each key. `previous` carries the end of the chain into the next row.
    setTabOrder(import_, generate_);
    previous = generate_;
    for (int i = 0; i < keys.size(); ++i) {
        const ManagedKey k = keys.at(i);
        // Separators go between rows only, so three keys get two.
        if (i > 0)
            cardBody_->addWidget(new SettingsSeparator(rowsBox_));
        KeyRow::Actions a;
        // The callbacks hold their own copy of the key, so they do not depend on the list fetched
        // above.
        a.onCopy = [this, k] { copyPublicKey(k); };
        a.onInstall = [this, k] { openInstall(k); };
        a.onRemove = [this, k] { openRemove(k); };
        a.onExport = [this, k] { openExport(k); };
        a.onDelete = [this, k] { confirmDelete(k); };
        // env_.keys needs no test here, since the loop has nothing to run over when it is null.
        auto *row = new KeyRow(k, env_.keys->installTargets(k, sessions), copiedKey_ && *copiedKey_ == k, a, rowsBox_);
        cardBody_->addWidget(row);
        setTabOrder(previous, row);
        setTabOrder(row, row->copyButton());
        setTabOrder(row->copyButton(), row->menuButton());
        previous = row->menuButton();
        if (k.path == focusPath) {
            // Pressing Copy disables that button in the new row, and a disabled button cannot take
            // the focus, so it goes to the row instead. It stays there when the label changes
            // back.
            QWidget *target = focusPart == 0 ? static_cast<QWidget *>(row)
                              : focusPart == 1 && row->copyButton()->isEnabled() ? static_cast<QWidget *>(row->copyButton())
                              : focusPart == 1 ? static_cast<QWidget *>(row) : static_cast<QWidget *>(row->menuButton());
            // Queued so that it runs after the loop at the end has shown the new widgets. With the
            // target as context, the call is dropped if that widget is deleted first.
            QMetaObject::invokeMethod(target, [target] { target->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
        }
    }
    if (!keys.isEmpty()) {
        caption_ = new QLabel(QCoreApplication::translate("KeysManagerView", "\"Installed on\" logs where Install on Server put the key — past installs the server verified, not a live check; a key removed there stays listed until the next install."), rowsBox_);
        caption_->setFont(keysheet::font(10.5));
        caption_->setWordWrap(true);
        caption_->setContentsMargins(14, 8, 14, 8);
        colourLabel(caption_, Color::textTertiary);
        cardBody_->addWidget(caption_);
    }
    // Widgets added to a shown layout appear only once shown.
    for (int i = 0; i < cardBody_->count(); ++i)
        if (QWidget *w = cardBody_->itemAt(i)->widget())
            w->show();
}

// Also runs when a minimised window is restored. The lambda takes its own copy of the keys pointer
// and tests it when it runs.
void KeysManagerView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // After this update: keys added or removed on disk are listed again.
    QMetaObject::invokeMethod(this, [keys = env_.keys] {
        if (keys)
            keys->reload();
    }, Qt::QueuedConnection);
}

void KeysManagerView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Setting colours changes palettes too. The flag keeps a PaletteChange that arrives meanwhile
    // from starting a second rebuild inside the first.
    if (event->type() == QEvent::PaletteChange && !recolouring_) {
        recolouring_ = true;
        applyColours();
        rebuild();
        recolouring_ = false;
    }
}

// Covers the header only. Rows, the empty text and the caption take their colours when created, so
// a change of appearance needs rebuild() as well.
void KeysManagerView::applyColours() {
    colourLabel(title_, Color::textPrimary);
    colourLabel(subtitle_, Color::textSecondary);
    badgeIcon_->setPixmap(keysheet::symbol(QStringLiteral("key.horizontal"), Color::accent.resolve(this), 22));
}

// open() returns immediately and the sheet deletes itself on closing, so callers must not keep the
// raw pointer. sheet_ follows the latest sheet and turns null once it is destroyed.
void KeysManagerView::track(QDialog *sheet) {
    sheet_ = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void KeysManagerView::openInstall(const ManagedKey &key) {
    track(new InstallKeySheet(key, std::nullopt, env_, this));
}

void KeysManagerView::openRemove(const ManagedKey &key) { track(new RemoveKeySheet(key, env_, this)); }

void KeysManagerView::openExport(const ManagedKey &key) { track(new ExportKeySheet(key, this)); }

void KeysManagerView::openGenerator() { track(new KeyGeneratorSheet(env_.keys, std::nullopt, nullptr, this)); }

void KeysManagerView::openImport() {
    // The import sheet keeps the callback, so it holds a guarded pointer to the view. It is tested
    // when the import reports its key and again when the queued call runs.
    const QPointer<KeysManagerView> self(this);
    auto *sheet = new KeyImportSheet(env_.keys, [self](const ManagedKey &key) {
        if (!self)
            return;
        // Once the import sheet has gone.
        QMetaObject::invokeMethod(self, [self, key] {
            if (self)
                self->openReady(key);
        }, Qt::QueuedConnection);
    }, this);
    track(sheet);
}

// May run twice for one import. If a sheet is still there, it is asked to close and this method is
// called again when it is destroyed; the second time sheet_ is null and the ready sheet opens.
void KeysManagerView::openReady(const ManagedKey &key) {
    if (sheet_) {
        // The import sheet closes first; the ready sheet follows it.
        QDialog *previous = sheet_;
        // Connected before close(), so the signal cannot be missed. Qt clears QPointers before it
        // emits destroyed, so the repeated call does not find the old sheet in sheet_.
        connect(previous, &QObject::destroyed, this, [this, key] { openReady(key); }, Qt::SingleShotConnection);
        previous->close();
        return;
    }
    track(new KeyReadySheet(key, usedBy(key), this));
}

QString KeysManagerView::deleteMessage(const ManagedKey &key) const {
    const QStringList used = usedBy(key);
    if (used.isEmpty())
        return QCoreApplication::translate("KeysManagerView", "“%1” will be deleted permanently.").arg(fileName(key));
    // The two-argument arg() fills both places in one pass, so a file name that itself contains %2
    // is shown as it is and not replaced by the session names.
    return QCoreApplication::translate("KeysManagerView", "“%1” is used by %2. Those sessions will fall back to password login.")
        .arg(fileName(key), used.join(QStringLiteral(", ")));
}

// Asks first and deletes only from the Delete button's click. The message is worked out once, when
// the alert opens.
void KeysManagerView::confirmDelete(const ManagedKey &key) {
    auto *alert = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("KeysManagerView", "Delete this key?"),
                                  QCoreApplication::translate("KeysManagerView", "Delete this key?"), QMessageBox::NoButton, this);
    alert->setInformativeText(deleteMessage(key));
    QPushButton *cancel = alert->addButton(QCoreApplication::translate("KeysManagerView", "Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(QCoreApplication::translate("KeysManagerView", "Delete"), QMessageBox::DestructiveRole);
    // Both Return and Escape lead to Cancel, so deleting takes a deliberate choice.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // Captures the key by value, because the row that asked may have been rebuilt away while the
    // alert was open.
    connect(remove, &QPushButton::clicked, this, [this, key] {
        if (!env_.keys)
            return;
        // The keychain call after this is given the application object and not the page, so it is
        // not tied to the page staying open.
        env_.keys->remove(key);
        // Its saved passphrase must not outlive the key.
        KeychainStore::deleteItemAsync(KeychainStore::passphraseAccount(key.path), QCoreApplication::instance(),
                                       [](std::int32_t) {});
    });
    // Kept apart from sheet_, so openReady() neither waits for this alert nor closes it.
    alert_ = alert;
    alert->open();
}

} // namespace vendrel
