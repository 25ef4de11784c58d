/*
 * Builds the preferences page as cards for appearance, updates, app lock, sync and about, or a
 * placeholder while the app is locked. A click or a finished edit writes to the preferences or to
 * a service; signals and watches then run the refresh methods, which copy the state back onto the
 * controls. rebuild() throws the page away and makes it anew when the lock changes, so w_ is null
 * while locked, and what must outlast a build, such as error texts and notes, is kept in the view.
 * Answers from the update check, the keyring and the restore may come late and test a QPointer
 * first.
 */
#include "app/settings_window/preferences_view.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/kit_styles.h"
#include "app/common/settings_blocks.h"
#include "app/common/settings_pickers.h"
#include "app/common/theme.h"
#include "app/common/theme_appearance.h"
#include "app/shell/app_icon.h"
#include "app/shell/app_lock.h"
#include "app/shell/language.h"
#include "app/shell/object_graph.h"
#include "app/shell/quit_handling.h"
#include "app/shell/settings_window.h"
#include "app/shell/update/update_checker.h"
#include "app/sync/model/cloud_sync.h"
#include "app/sync/model/sync_backend_chooser.h"
#include "app/sync/model/sync_engine.h"
#include "core/base/secret.h"
#include "core/secrets/keychain_async.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"

namespace vendrel {

namespace {

// The orange of warnings (the system orange).
constexpr QRgb kOrange = 0xFF9500;

QString shortDateTime(const QDateTime &when) { return QLocale().toString(when, QLocale::ShortFormat); }

// The colour is resolved at the time of the call and stays in the label's palette. A label that
// can turn orange and back is therefore passed through here again on each refresh. kOrange carries
// no alpha byte, which QColor ignores when built from a QRgb, so the orange is opaque.
void setSmallText(QLabel *label, double points, bool orange = false) {
    label->setFont(theme::kitFont(points));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     orange ? QColor(kOrange) : Color::textSecondary.resolve(label));
    label->setPalette(palette);
}

QCheckBox *makeSwitch(const QString &name) {
    auto *box = new QCheckBox;
    box->setObjectName(name);
    return box;
}

// A segment of the theme control. Its style sheet names the colours of
// the current appearance and is made again when the appearance changes: a
// widget with a style sheet keeps the palette it was first polished with,
// so a sheet naming none left the unchosen segments light in the dark
// appearance when the change came from elsewhere (a sync, the desktop).
class ThemeSegment final : public QPushButton {
public:
    explicit ThemeSegment(const QString &text) : QPushButton(text) {
        restyle();
        connect(&ThemeAppearance::instance(), &ThemeAppearance::appearanceChanged, this, [this] { restyle(); });
    }

protected:
    void changeEvent(QEvent *event) override {
        QPushButton::changeEvent(event);
        const auto type = event->type();
        if (type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange || type == QEvent::StyleChange)
            restyle();
    }

private:
    void restyle() {
        const QString sheet =
            QStringLiteral("QPushButton { padding: 3px 12px; background: %1; color: %2; border: 1px solid %3; }"
                           // The chosen segment in the accent colour, readable in both appearances.
                           "QPushButton:checked { background: #16A34A; color: white; border: none; }")
                .arg(Color::inputBackground.resolve(this).name(), Color::textPrimary.resolve(this).name(),
                     Color::inputBorder.resolve(this).name());
        // The comparison ends a recursion: setStyleSheet sends a StyleChange to this same button,
        // changeEvent calls restyle again, and the second time the sheet is equal and nothing more
        // is set.
        if (styleSheet() != sheet)
            setStyleSheet(sheet);
    }
};

QPushButton *makeButton(const QString &text, const QString &name) {
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    SecondaryButtonStyle::apply(button);
    return button;
}

// The new widget takes over the layout and becomes the parent of the widgets in it. It has no
// parent itself until the caller adds it to a card. Hiding it hides the margins too, which hiding
// the label alone would not do.
QWidget *padded(QLayout *layout, int left, int top, int right, int bottom) {
    auto *row = new QWidget;
    layout->setContentsMargins(left, top, right, bottom);
    row->setLayout(layout);
    return row;
}

// One of the four icons: 44 px with a ring in the accent colour when chosen.
class IconChoiceButton final : public QToolButton {
public:
    explicit IconChoiceButton(QWidget *parent = nullptr) : QToolButton(parent) {
        setFixedSize(48, 48);
        setIconSize(QSize(44, 44));
        setAutoRaise(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setChosen(bool chosen) {
        chosen_ = chosen;
        update();
    }
    bool chosen() const { return chosen_; }

protected:
    // Draws everything itself without the base class, so the usual tool button frame does not
    // appear. The ring shows for the chosen icon in the highlight colour, and in grey for one that
    // merely has the keyboard focus, which would otherwise be invisible.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(2, 2, 44, 44);
        icon().paint(&p, frame.toRect());
        if (chosen_ || hasFocus()) {
            QPen pen(chosen_ ? palette().color(QPalette::Highlight) : Color::textSecondary.resolve(this), 2.5);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Moved in by half the pen width, since a stroke lies on both sides of its path. The
            // frame runs from 2 to 46, the path from 3.25 to 44.75, and the outer edge of the 2.5
            // px ring is back at 2 and 46.
            p.drawRoundedRect(frame.adjusted(1.25, 1.25, -1.25, -1.25), 11, 11);
        }
    }

private:
    bool chosen_ = false;
};

bool serverUrlAllowed(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // Plain http only where nothing leaves this computer.
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace

// Pointers to the controls of one build of the page. It owns none of them: they belong to their Qt
// parents and go with the scroll area, so rebuild() must drop this struct together with it. A null
// w_ means there are no controls to touch.
struct PreferencesView::Widgets {
    QButtonGroup *theme = nullptr;
    SettingsMenuPicker *language = nullptr;
    QWidget *restartRow = nullptr;
    QList<IconChoiceButton *> icons;
    SettingsMenuPicker *policy = nullptr;
    QWidget *frequencyRow = nullptr;
    SettingsMenuPicker *frequency = nullptr;
    QLabel *checkResult = nullptr;
    QWidget *lastCheckedSeparator = nullptr;
    SettingsHint *lastChecked = nullptr;
    QCheckBox *lockEnabled = nullptr;
    QList<QWidget *> lockRows;
    QCheckBox *lockOnLaunch = nullptr;
    SettingsMenuPicker *idle = nullptr;
    QWidget *pamWarning = nullptr;
    QCheckBox *syncEnabled = nullptr;
    QLineEdit *server = nullptr;
    QLineEdit *user = nullptr;
    QLineEdit *password = nullptr;
    QLabel *serverError = nullptr;
    QLabel *signedInAs = nullptr;
    QWidget *syncRow = nullptr;
    QPushButton *syncNow = nullptr;
    QLabel *status = nullptr;
    QWidget *restoreBlock = nullptr;
    QPushButton *restore = nullptr;
    QProgressBar *spinner = nullptr;
    QLabel *restoreUsed = nullptr;
    QLabel *restoreHint = nullptr;
    QLabel *note = nullptr;
    QLabel *aboutIcon = nullptr;
    QLabel *buildKind = nullptr;
};

PreferencesView::PreferencesView(PreferencesServices services, QWidget *parent)
    : QWidget(parent), s_(std::move(services)) {
    setObjectName(QStringLiteral("preferencesView"));
    // Both choices are copied into the view before rebuild() at the end, because the language
    // picker and the icon buttons take their first state from these members.
    language_ = appLanguageRaw(currentAppLanguage(s_.preferences));
    appIcon_ = appIconRaw(currentAppIcon(s_.preferences));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Locking has to take the settings off the screen and unlocking has to bring them back, so
    // this signal makes the page anew, where the others just refresh parts of it.
    connect(&s_.appLock, &AppLock::lockedChanged, this, [this] { rebuild(); });
    connect(&s_.appLock, &AppLock::settingsChanged, this, [this] { refreshAppLock(); });
    connect(&s_.updater, &UpdateChecker::availableChanged, this, [this] { refreshUpdates(); });
    connect(&s_.updater, &UpdateChecker::preferencesChanged, this, [this] { refreshUpdates(); });
    s_.preferences.watch(prefs::kLastUpdateCheckAt, this, [this] { refreshUpdates(); });
    s_.preferences.watch(prefs::kUpdatePolicy, this, [this] { refreshUpdates(); });
    s_.preferences.watch(prefs::kSyncServerURL, this, [this] { checkSavedPassword(); });
    // A new value may come from this page or from elsewhere. It goes into a field that does not
    // have the focus, so a text being typed is not overwritten. The cursor is put at 0 to show the
    // start of a long address. While locked there are no fields to fill.
    for (const char *key : {prefs::kSyncServerURL, prefs::kSyncUser})
        s_.preferences.watch(key, this, [this] {
            if (!w_)
                return;
            if (!w_->server->hasFocus()) {
                w_->server->setText(s_.preferences.stringValue(prefs::kSyncServerURL));
                w_->server->setCursorPosition(0);
            }
            if (!w_->user->hasFocus())
                w_->user->setText(s_.preferences.stringValue(prefs::kSyncUser));
            refreshSync();
        });
    connect(&s_.sync, &SyncEngine::statusChanged, this, [this] { refreshSync(); });
    connect(&s_.sync, &SyncEngine::enabledChanged, this, [this] { refreshSync(); });
    connect(&s_.sync, &SyncEngine::lastErrorChanged, this, [this] { refreshSync(); });
    connect(&s_.sync, &SyncEngine::restoringChanged, this, [this] { refreshSync(); });
    connect(&s_.sync, &SyncEngine::restoreUsedChanged, this, [this] { refreshSync(); });
    // The chooser may be null. Queued, so that the engine has already reacted to the new backend
    // when refreshSync asks it for its state.
    if (s_.chooser)
        connect(s_.chooser, &SyncBackendChooser::backendChanged, this, [this] { refreshSync(); },
                Qt::QueuedConnection);
    connect(&s_.sync, &SyncEngine::lastSyncAtChanged, this, [this] {
        refreshSync();
        // A sync may have brought another computer's language choice.
        QTimer::singleShot(0, this, [this] { reloadLanguage(); });
    });
    rebuild();
}

// Defined here because the unique_ptr to Widgets needs the complete type to delete it, and that
// type is defined in this file.
PreferencesView::~PreferencesView() = default;

QWidget *PreferencesView::cards() const { return scroll_ ? scroll_->widget() : nullptr; }

// The stored language may have changed while the page was hidden, so it is read again on each
// showing, after the event itself has been handled.
void PreferencesView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] { reloadLanguage(); });
}

// Takes the old page down and puts up the placeholder or a new set of cards, depending on the
// lock. The widgets are deleted first and w_ is dropped right after, since it points into them.
// Nothing typed but not yet committed is carried over; the fields are filled from the preferences
// again.
void PreferencesView::rebuild() {
    delete placeholder_;
    delete scroll_;
    w_.reset();
    // The alert is a child of the window and not of the page, so it would stay open after the page
    // is gone, and its Restore button could still be pressed over the placeholder.
    if (restoreAlert_)
        restoreAlert_->close();
    // This branch returns with w_ still null. Signals and watches keep arriving while locked,
    // which is why the refresh methods test w_ before anything else.
    if (s_.appLock.isLocked()) {
        placeholder_ = new QWidget(this);
        placeholder_->setObjectName(QStringLiteral("lockedPlaceholder"));
        placeholder_->setFixedSize(440, 220);
        auto *box = new QVBoxLayout(placeholder_);
        box->setSpacing(12);
        box->addStretch();
        auto *symbol = new QLabel(placeholder_);
        if (icons::contains("lock.fill"))
            symbol->setPixmap(icons::pixmap("lock.fill", Color::textSecondary.resolve(this), 34));
        else
            symbol->setText(QStringLiteral("\U0001F512"));
        setSmallText(symbol, 34);
        symbol->setAlignment(Qt::AlignCenter);
        auto *title = new QLabel(QCoreApplication::translate("PreferencesView", "Vendrel is locked"), placeholder_);
        title->setFont(theme::kitFont(15));
        title->setAlignment(Qt::AlignCenter);
        box->addWidget(symbol);
        box->addWidget(title);
        box->addStretch();
        layout()->addWidget(placeholder_);
        layout()->setAlignment(placeholder_, Qt::AlignCenter);
        return;
    }
    // Must exist before buildCards(), because the build methods store their controls in it as they
    // go.
    w_ = std::make_unique<Widgets>();
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("preferencesScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFixedWidth(780);
    scroll_->setMinimumHeight(600);
    scroll_->setWidget(buildCards());
    layout()->addWidget(scroll_);
    // The build methods leave much unset, such as the sync status, the lock switches and which
    // rows are visible. These three calls fill that in, so a new card needs its state handled in
    // one of them.
    refreshUpdates();
    refreshAppLock();
    refreshSync();
    // After an unlock the view is already visible and gets no show event, so the language is read
    // again here. On the first build it is not yet visible and showEvent does it.
    if (isVisible())
        QTimer::singleShot(0, this, [this] { reloadLanguage(); });
}

QWidget *PreferencesView::buildCards() {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("preferencesCards"));
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(16);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(16);
    // Made column by column, so Tab runs down the left column, then the right.
    auto *left = new QVBoxLayout;
    left->setSpacing(16);
    left->addWidget(buildAppearance());
    left->addWidget(buildUpdates());
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->setSpacing(16);
    right->addWidget(buildAppLock());
    right->addWidget(buildSync());
    right->addStretch();
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    page->addLayout(columns);
    auto *divider = new SettingsSeparator;
    divider->setObjectName(QStringLiteral("aboutDivider"));
    page->addWidget(divider);
    page->addWidget(buildAbout());
    page->addStretch();
    return content;
}

// --- Appearance

QWidget *PreferencesView::buildAppearance() {
    auto *card = new SettingsCard(QCoreApplication::translate("PreferencesView", "Appearance"), QStringLiteral("paintbrush"));
    card->setObjectName(QStringLiteral("appearanceCard"));
    auto *segments = new QWidget;
    auto *segLayout = new QHBoxLayout(segments);
    segLayout->setContentsMargins(0, 0, 0, 0);
    segLayout->setSpacing(0);
    w_->theme = new QButtonGroup(segments);
    w_->theme->setExclusive(true);
    const QString stored = themeModeRaw(storedThemeMode(s_.preferences));
    for (ThemeMode mode : allThemeModes()) {
        auto *button = new ThemeSegment(themeModeLabel(mode));
        // The raw value in the object name is also how the watch below finds the button for a
        // stored mode, so the two must be put together in the same way.
        button->setObjectName(QStringLiteral("theme-") + themeModeRaw(mode));
        button->setCheckable(true);
        button->setChecked(themeModeRaw(mode) == stored);
        const QString raw = themeModeRaw(mode);
        // clicked comes from the user and not from setChecked, so when the watch below checks a
        // button nothing is written back to the preferences.
        connect(button, &QPushButton::clicked, this,
                [this, raw] { s_.preferences.setString(prefs::kThemeMode, raw); });
        w_->theme->addButton(button);
        segLayout->addWidget(button);
    }
    // The context is the segments widget, which goes with this build of the page. With the view as
    // context, a watch from an earlier build would stay behind after a rebuild and run while w_ is
    // null.
    s_.preferences.watch(prefs::kThemeMode, segments, [this] {
        const QString raw = themeModeRaw(storedThemeMode(s_.preferences));
        // The order of the buttons does not matter. In an exclusive group the checked button
        // ignores setChecked(false); it is unchecked when the matching one is checked.
        for (QAbstractButton *b : w_->theme->buttons())
            b->setChecked(b->objectName() == QStringLiteral("theme-") + raw);
    });
    card->addRow(new SettingsRow(QCoreApplication::translate("PreferencesView", "Theme"), segments));
    card->addRow(new SettingsSeparator);

    QList<PickerOption> languages = {{QStringLiteral("system"), QCoreApplication::translate("PreferencesView", "System")},
                                     {QStringLiteral("en"), QStringLiteral("English")},
                                     {QStringLiteral("de"), QStringLiteral("Deutsch")},
                                     {QStringLiteral("es"), QStringLiteral("Español")},
                                     {QStringLiteral("ru"), QStringLiteral("Русский")}};
    // The picker reads language_ and not the preferences, so it shows the new choice at once
    // although the choice is saved a moment later. Choosing the current entry again does nothing.
    w_->language = new SettingsMenuPicker(
        StringBinding{[this] { return language_; },
                      [this](QString code) {
                          if (code == language_)
                              return;
                          language_ = code;
                          // Runs when the picker has finished its own handling. The code is
                          // captured by value, so it does not depend on what language_ holds by
                          // then.
                          QTimer::singleShot(0, this, [this, code] { applyLanguageChoice(code); });
                      }},
        languages, 170);
    w_->language->setObjectName(QStringLiteral("languagePicker"));
    card->addRow(new SettingsRow(QCoreApplication::translate("PreferencesView", "Language"), w_->language));

    auto *restart = new QHBoxLayout;
    auto *note = new QLabel(QStringLiteral("\u21BB ") + QCoreApplication::translate("PreferencesView", "Takes effect after restarting Vendrel"));
    note->setObjectName(QStringLiteral("restartNote"));
    setSmallText(note, 11);
    auto *restartNow = makeButton(QCoreApplication::translate("PreferencesView", "Restart Now"), QStringLiteral("restartNow"));
    connect(restartNow, &QPushButton::clicked, this, [this] {
        if (s_.restartNow)
            s_.restartNow(nullptr);
    });
    restart->addWidget(note);
    restart->addStretch();
    restart->addWidget(restartNow);
    w_->restartRow = padded(restart, 14, 0, 14, 10);
    w_->restartRow->setObjectName(QStringLiteral("restartRow"));
    // The flag lives in the view, so the row is right from the start when the page is rebuilt
    // after a lock; reloadLanguage() may correct it later.
    w_->restartRow->setVisible(languageDirty_);
    card->addRow(w_->restartRow);
    card->addRow(new SettingsSeparator);

    auto *icons = new QWidget;
    auto *iconLayout = new QHBoxLayout(icons);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->setSpacing(10);
    for (AppIconChoice choice : kAllAppIcons) {
        auto *button = new IconChoiceButton;
        const QString raw = appIconRaw(choice);
        button->setObjectName(QStringLiteral("appIcon-") + raw);
        button->setIcon(appIconImage(choice));
        button->setToolTip(appIconDisplayName(choice));
        button->setAccessibleName(appIconDisplayName(choice));
        button->setChosen(raw == appIcon_);
        connect(button, &QToolButton::clicked, this, [this, raw] { selectIcon(raw); });
        w_->icons.append(button);
        iconLayout->addWidget(button);
    }
    iconLayout->addStretch();
    card->addRow(new SettingsVRow(QCoreApplication::translate("PreferencesView", "App icon"), icons));
    return card;
}

// Reads the stored choice again and works out whether a restart is needed. The effective language
// is compared with the running one, so the row depends on the outcome and not on whether something
// was chosen. With English running, choosing Deutsch shows the row and going back to English hides
// it.
void PreferencesView::reloadLanguage() {
    const AppLanguage stored = currentAppLanguage(s_.preferences);
    language_ = appLanguageRaw(stored);
    languageDirty_ = effectiveAppLanguage(stored) != runningAppLanguage();
    if (w_) {
        w_->language->refresh();
        w_->restartRow->setVisible(languageDirty_);
    }
}

// Saves the choice, which comes into force with the next start. A code that is not a known
// language saves nothing and hides the restart row. It runs deferred, so the page may have been
// locked meanwhile and w_ has to be tested again.
void PreferencesView::applyLanguageChoice(const QString &code) {
    if (const auto language = appLanguageFromRaw(code)) {
        saveAppLanguage(s_.preferences, *language);
        languageDirty_ = effectiveAppLanguage(*language) != runningAppLanguage();
    } else {
        languageDirty_ = false;
    }
    if (w_)
        w_->restartRow->setVisible(languageDirty_);
}

// Saves the icon and puts it into use at once, unlike the language. An unknown value changes
// nothing. The rings are then set on all the buttons, which clears the former one, and the About
// card's picture follows, as it has no watch of its own.
void PreferencesView::selectIcon(const QString &raw) {
    const auto choice = appIconFromRaw(raw);
    if (!choice)
        return;
    appIcon_ = raw;
    saveAppIcon(s_.preferences, *choice);
    if (s_.applyIcon)
        s_.applyIcon(raw);
    if (w_) {
        for (IconChoiceButton *button : w_->icons)
            button->setChosen(button->objectName() == QStringLiteral("appIcon-") + raw);
        w_->aboutIcon->setPixmap(appIconImage(*choice).pixmap(44, 44));
    }
}

// --- Updates

QWidget *PreferencesView::buildUpdates() {
    auto *card = new SettingsCard(QCoreApplication::translate("PreferencesView", "Updates"), QStringLiteral("arrow.triangle.2.circlepath"));
    card->setObjectName(QStringLiteral("updatesCard"));
    // Reads and writes take different ways: the shown value is what the updater says, while a
    // choice goes into the preferences. The watch on the policy then calls refreshUpdates(), which
    // also enables or disables the frequency row. The strings are the stored values, the
    // translated texts are for display.
    w_->policy = new SettingsMenuPicker(
        StringBinding{[this] { return s_.updater.policy(); },
                      [this](QString v) { s_.preferences.setString(prefs::kUpdatePolicy, v); }},
        {{QStringLiteral("off"), QCoreApplication::translate("PreferencesView", "Do not check")},
         {QStringLiteral("notify"), QCoreApplication::translate("PreferencesView", "Check only")},
         {QStringLiteral("install"), QCoreApplication::translate("PreferencesView", "Check and install")}},
        170);
    w_->policy->setObjectName(QStringLiteral("updatePolicy"));
    card->addRow(new SettingsRow(QCoreApplication::translate("PreferencesView", "Update policy"), w_->policy));
    card->addRow(new SettingsSeparator);
    w_->frequency = new SettingsMenuPicker(
        StringBinding{[this] { return s_.updater.frequency(); },
                      [this](QString v) { s_.preferences.setString(prefs::kUpdateFrequency, v); }},
        {{QStringLiteral("daily"), QCoreApplication::translate("PreferencesView", "Daily")},
         {QStringLiteral("weekly"), QCoreApplication::translate("PreferencesView", "Weekly")},
         {QStringLiteral("monthly"), QCoreApplication::translate("PreferencesView", "Monthly")},
         {QStringLiteral("never"), QCoreApplication::translate("PreferencesView", "Never")}},
        170);
    w_->frequency->setObjectName(QStringLiteral("updateFrequency"));
    w_->frequencyRow = new SettingsRow(QCoreApplication::translate("PreferencesView", "Check frequency"), w_->frequency);
    card->addRow(w_->frequencyRow);
    card->addRow(new SettingsSeparator);
    auto *check = new QWidget;
    auto *checkLayout = new QHBoxLayout(check);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->setSpacing(8);
    auto *checkNowButton = makeButton(QCoreApplication::translate("PreferencesView", "Check Now"), QStringLiteral("checkNow"));
    connect(checkNowButton, &QPushButton::clicked, this, [this] { checkNow(); });
    w_->checkResult = new QLabel;
    w_->checkResult->setObjectName(QStringLiteral("checkResult"));
    setSmallText(w_->checkResult, 11);
    checkLayout->addWidget(w_->checkResult);
    checkLayout->addWidget(checkNowButton);
    card->addRow(new SettingsRow(QCoreApplication::translate("PreferencesView", "Check for updates"), check));
    w_->lastCheckedSeparator = new SettingsSeparator;
    card->addRow(w_->lastCheckedSeparator);
    w_->lastChecked = new SettingsHint(QString());
    w_->lastChecked->setObjectName(QStringLiteral("lastChecked"));
    card->addRow(w_->lastChecked);
    return card;
}

// Starts a check and returns; the answer arrives in the callback. The window can be closed before
// that, hence the QPointer. The page can also have been locked, in which case the two flags are
// kept and shown by the next build.
void PreferencesView::checkNow() {
    QPointer<PreferencesView> self(this);
    s_.updater.check(true, [self](UpdateChecker::CheckOutcome outcome) {
        if (!self)
            return;
        // Only a completed check can say "up to date".
        self->lastCheckFailed_ = !outcome.ok;
        // This flag is not cleared again, so two other tests in refreshUpdates() decide whether it
        // shows. Success without an update reads as up to date, success with one shows no text,
        // and a failure after an earlier success shows the failure, as that is tested first.
        if (outcome.ok && !self->s_.updater.available())
            self->lastCheckedOK_ = true;
        self->refreshUpdates();
    });
}

// Copies the updater's state onto the card. It is called after a rebuild, by the updater's
// signals, by two watches and when a check ends, so it must give the same picture however often it
// runs.
void PreferencesView::refreshUpdates() {
    if (!w_)
        return;
    w_->policy->refresh();
    w_->frequency->refresh();
    w_->frequencyRow->setEnabled(s_.updater.policy() != QLatin1String("off"));
    QString result;
    bool orange = false;
    if (lastCheckFailed_) {
        result = QCoreApplication::translate("PreferencesView", "Update check failed");
        orange = true;
    } else if (lastCheckedOK_ && !s_.updater.available()) {
        result = QCoreApplication::translate("PreferencesView", "You're up to date");
    }
    w_->checkResult->setText(result);
    setSmallText(w_->checkResult, 11, orange);
    w_->checkResult->setVisible(!result.isEmpty());
    // The time is in seconds with a fraction, and 0 stands for never checked, which hides the line
    // and its separator. QDateTime wants milliseconds: 1700000000.5 becomes 1700000000500.
    const double at = s_.updater.lastCheckAt();
    const bool checked = at > 0;
    w_->lastCheckedSeparator->setVisible(checked);
    w_->lastChecked->setVisible(checked);
    if (checked)
        w_->lastChecked->label()->setText(
            QCoreApplication::translate("PreferencesView", "Last checked %1").arg(shortDateTime(QDateTime::fromMSecsSinceEpoch(qint64(at * 1000.0)))));
}

// --- App Lock

QWidget *PreferencesView::buildAppLock() {
    auto *card = new SettingsCard(QCoreApplication::translate("PreferencesView", "App Lock"), QStringLiteral("lock.fill"));
    card->setObjectName(QStringLiteral("appLockCard"));
    w_->lockEnabled = makeSwitch(QStringLiteral("lockEnabled"));
    connect(w_->lockEnabled, &QCheckBox::clicked, this, [this](bool on) {
        // The settings are set as a whole, so each handler takes the current ones, changes its own
        // field and hands them back. Starting from an empty struct would reset the other two
        // choices.
        AppLockSettings settings = s_.appLock.settings();
        settings.enabled = on;
        s_.appLock.setSettings(settings);
        refreshAppLock();
    });
    card->addRow(new SettingsRow(QCoreApplication::translate("PreferencesView", "Lock Vendrel with your password"), w_->lockEnabled));
    // Registers a row, separators included, so that refreshAppLock() can hide the whole group
    // while the lock is off. A row added straight to the card stays visible.
    auto addLockRow = [&](QWidget *row) {
        w_->lockRows.append(row);
        card->addRow(row);
    };
    addLockRow(new SettingsSeparator);
    w_->lockOnLaunch = makeSwitch(QStringLiteral("lockOnLaunch"));
    connect(w_->lockOnLaunch, &QCheckBox::clicked, this, [this](bool on) {
        AppLockSettings settings = s_.appLock.settings();
        settings.lockOnLaunch = on;
        s_.appLock.setSettings(settings);
    });
    addLockRow(new SettingsRow(QCoreApplication::translate("PreferencesView", "Lock when Vendrel launches"), w_->lockOnLaunch));
    addLockRow(new SettingsSeparator);
    // The picker deals in text, so the minutes are converted both ways: 15 is shown through the
    // entry "15" and comes back as the number 15. Text that is not a number counts as 0, which is
    // the entry Never.
    w_->idle = new SettingsMenuPicker(
        StringBinding{[this] { return QString::number(s_.appLock.settings().idleMinutes); },
                      [this](QString v) {
                          bool ok = false;
                          const int minutes = v.toInt(&ok);
                          AppLockSettings settings = s_.appLock.settings();
                          settings.idleMinutes = ok ? minutes : 0;
                          // Saves and restarts the idle timer.
                          s_.appLock.setSettings(settings);
                      }},
        {{QStringLiteral("0"), QCoreApplication::translate("PreferencesView", "Never")},
         {QStringLiteral("5"), QCoreApplication::translate("PreferencesView", "5 minutes")},
         {QStringLiteral("15"), QCoreApplication::translate("PreferencesView", "15 minutes")},
         {QStringLiteral("30"), QCoreApplication::translate("PreferencesView", "30 minutes")},
         {QStringLiteral("60"), QCoreApplication::translate("PreferencesView", "1 hour")}},
        170);
    w_->idle->setObjectName(QStringLiteral("lockIdle"));
    addLockRow(new SettingsRow(QCoreApplication::translate("PreferencesView", "Lock after idle"), w_->idle));
    addLockRow(new SettingsSeparator);
    auto *lockNowLayout = new QHBoxLayout;
    auto *lockNow = makeButton(QCoreApplication::translate("PreferencesView", "Lock Now"), QStringLiteral("lockNow"));
    connect(lockNow, &QPushButton::clicked, this, [this] { s_.appLock.lockNow(window()); });
    lockNowLayout->addWidget(lockNow);
    lockNowLayout->addStretch();
    addLockRow(padded(lockNowLayout, 14, 9, 14, 9));

    auto *warning = new QHBoxLayout;
    warning->setSpacing(6);
    auto *warningText =
        new QLabel(QStringLiteral("\u26A0 ") +
                   QCoreApplication::translate("PreferencesView", "Authentication through PAM is not available — the lock cannot verify you."));
    warningText->setWordWrap(true);
    warningText->setObjectName(QStringLiteral("pamWarning"));
    setSmallText(warningText, 11, true);
    warning->addWidget(warningText);
    w_->pamWarning = padded(warning, 14, 0, 14, 10);
    card->addRow(w_->pamWarning);
    card->addRow(new SettingsSeparator);
    card->addRow(new SettingsHint(QCoreApplication::translate("PreferencesView", "Locking covers every window but keeps sessions connected.")));
    return card;
}

void PreferencesView::refreshAppLock() {
    if (!w_)
        return;
    const AppLockSettings &settings = s_.appLock.settings();
    // Checked again each time: PAM may come and go.
    const bool canAuthenticate = s_.authenticator.canEvaluate();
    w_->lockEnabled->setChecked(settings.enabled);
    // Without PAM the lock cannot be switched on, since nobody could unlock it again. If it is
    // already on, the switch stays usable, so that it can be turned off. The warning below depends
    // on PAM alone and shows in both cases.
    w_->lockEnabled->setEnabled(canAuthenticate || settings.enabled);
    for (QWidget *row : w_->lockRows)
        row->setVisible(settings.enabled);
    w_->lockOnLaunch->setChecked(settings.lockOnLaunch);
    w_->idle->refresh();
    w_->pamWarning->setVisible(!canAuthenticate);
}

// --- Sync

QString PreferencesView::syncStatusText(int status, const QString &lastError, const QString &when,
                                        const QString &host) {
    // The text depends on nothing but the arguments. Off and idle leave the switch and get the
    // sentence about the server, which differs by whether there is a host. Synced without a time
    // gives an empty text and not a sentence with a gap.
    switch (SyncEngine::Status(status)) {
    case SyncEngine::Status::syncing:
        return QCoreApplication::translate("PreferencesView", "Syncing…");
    case SyncEngine::Status::synced:
        return when.isEmpty() ? QString() : QCoreApplication::translate("PreferencesView", "Synced %1").arg(when);
    case SyncEngine::Status::unavailable:
        return QCoreApplication::translate("PreferencesView", "The sync server can't be reached or refused the sign-in — check server, user and password.");
    case SyncEngine::Status::failed:
        return QCoreApplication::translate("PreferencesView", "Sync failed: %1").arg(lastError);
    case SyncEngine::Status::off:
    case SyncEngine::Status::idle:
        break;
    }
    return host.isEmpty() ? QCoreApplication::translate("PreferencesView", "No sync server set up") : QCoreApplication::translate("PreferencesView", "Ready to sync with %1").arg(host);
}

QWidget *PreferencesView::buildSync() {
    auto *card = new SettingsCard(QCoreApplication::translate("PreferencesView", "Sync"), QStringLiteral("icloud"));
    card->setObjectName(QStringLiteral("syncCard"));
    w_->syncEnabled = makeSwitch(QStringLiteral("syncEnabled"));
    connect(w_->syncEnabled, &QCheckBox::clicked, this, [this](bool on) { s_.sync.setEnabled(on); });
    card->addRow(new SettingsRow(QCoreApplication::translate("PreferencesView", "Sync sessions and settings"), w_->syncEnabled));
    w_->signedInAs = new QLabel;
    w_->signedInAs->setObjectName(QStringLiteral("signedInAs"));
    setSmallText(w_->signedInAs, 10.5);
    auto *signedIn = new QHBoxLayout;
    signedIn->addWidget(w_->signedInAs);
    card->addRow(padded(signedIn, 14, 0, 14, 8));
    card->addRow(new SettingsSeparator);

    // edit is a reference to the pointer, so the call both makes the field and stores it in w_.
    // The caller connects it afterwards, once its first text is set.
    auto field = [&](const QString &label, const QString &name, QLineEdit *&edit) {
        edit = new QLineEdit;
        edit->setObjectName(name);
        PillFieldStyle::apply(edit);
        edit->setMinimumWidth(170);
        card->addRow(new SettingsRow(label, edit));
    };
    field(QCoreApplication::translate("PreferencesView", "Server"), QStringLiteral("syncServer"), w_->server);
    w_->server->setPlaceholderText(QStringLiteral("https://dav.example.org/vendrel/"));
    w_->server->setText(s_.preferences.stringValue(prefs::kSyncServerURL));
    w_->server->setCursorPosition(0);
    // Return commits at once; losing the focus commits too.
    connect(w_->server, &QLineEdit::editingFinished, this, [this] { commitServer(); });
    w_->serverError = new QLabel;
    w_->serverError->setObjectName(QStringLiteral("serverError"));
    w_->serverError->setWordWrap(true);
    setSmallText(w_->serverError, 10.5, true);
    auto *errorRow = new QHBoxLayout;
    errorRow->addWidget(w_->serverError);
    card->addRow(padded(errorRow, 14, 0, 14, 4));
    field(QCoreApplication::translate("PreferencesView", "User"), QStringLiteral("syncUser"), w_->user);
    w_->user->setText(s_.preferences.stringValue(prefs::kSyncUser));
    connect(w_->user, &QLineEdit::editingFinished, this, [this] { commitUser(); });
    field(QCoreApplication::translate("PreferencesView", "Password"), QStringLiteral("syncPassword"), w_->password);
    w_->password->setEchoMode(QLineEdit::Password);
    // This signal can come for Return and again when the focus leaves the field. commitPassword()
    // empties the field before it saves, so the second call finds nothing and does not save twice.
    connect(w_->password, &QLineEdit::editingFinished, this, [this] { commitPassword(); });
    // The keyring answers later, so a rebuilt card starts without the note about a saved password
    // and gets it when the answer is there.
    checkSavedPassword();
    card->addRow(new SettingsSeparator);

    auto *syncRow = new QHBoxLayout;
    syncRow->setSpacing(8);
    w_->syncNow = makeButton(QCoreApplication::translate("PreferencesView", "Sync Now"), QStringLiteral("syncNow"));
    connect(w_->syncNow, &QPushButton::clicked, this, [this] { s_.sync.syncNow(); });
    w_->status = new QLabel;
    w_->status->setObjectName(QStringLiteral("syncStatus"));
    w_->status->setWordWrap(true);
    w_->status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    w_->status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    syncRow->addWidget(w_->syncNow);
    syncRow->addWidget(w_->status, 1);
    w_->syncRow = padded(syncRow, 14, 9, 14, 9);
    card->addRow(w_->syncRow);

    auto *restore = new QVBoxLayout;
    restore->setSpacing(6);
    w_->restoreUsed = new QLabel(QCoreApplication::translate("PreferencesView", "Restore used — enable sync to keep this computer up to date."));
    w_->restoreUsed->setWordWrap(true);
    setSmallText(w_->restoreUsed, 11);
    restore->addWidget(w_->restoreUsed);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    w_->restore = makeButton(QCoreApplication::translate("PreferencesView", "Restore from Server…"), QStringLiteral("restoreFromServer"));
    connect(w_->restore, &QPushButton::clicked, this, [this] { askRestore(); });
    w_->spinner = new QProgressBar;
    w_->spinner->setObjectName(QStringLiteral("restoreSpinner"));
    // Equal limits make Qt show a moving busy bar, as the length of a restore is not known.
    w_->spinner->setRange(0, 0);
    w_->spinner->setTextVisible(false);
    w_->spinner->setFixedSize(40, 8);
    buttonRow->addWidget(w_->restore);
    buttonRow->addWidget(w_->spinner);
    buttonRow->addStretch();
    restore->addLayout(buttonRow);
    w_->restoreHint = new QLabel(
        QCoreApplication::translate("PreferencesView", "One-time pull of sessions and settings synced on another device — sync itself stays off."));
    w_->restoreHint->setWordWrap(true);
    setSmallText(w_->restoreHint, 10.5);
    restore->addWidget(w_->restoreHint);
    w_->note = new QLabel;
    w_->note->setObjectName(QStringLiteral("restoreNote"));
    w_->note->setWordWrap(true);
    w_->note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    restore->addWidget(w_->note);
    w_->restoreBlock = padded(restore, 14, 9, 14, 9);
    w_->restoreBlock->setObjectName(QStringLiteral("restoreBlock"));
    card->addRow(w_->restoreBlock);
    return card;
}

// Sets the whole card from the engine, the preferences and the texts kept in the view. It leaves
// the contents of the three input fields alone, so it can run at any moment without disturbing
// what is being typed.
void PreferencesView::refreshSync() {
    if (!w_)
        return;
    const bool enabled = s_.sync.enabled();
    w_->syncEnabled->setChecked(enabled);
    const QString url = s_.preferences.stringValue(prefs::kSyncServerURL).trimmed();
    const QString user = s_.preferences.stringValue(prefs::kSyncUser);
    const QString host = QUrl(url).host();
    w_->signedInAs->setText(QCoreApplication::translate("PreferencesView", "Signed in as %1").arg(user + QLatin1Char('@') + host));
    // The label sits in a padded row of its own. The row is hidden, not the label, so that its
    // margins leave no gap. The same holds for the server error below.
    w_->signedInAs->parentWidget()->setVisible(!user.isEmpty() && !host.isEmpty());
    w_->serverError->setText(serverError_);
    w_->serverError->parentWidget()->setVisible(!serverError_.isEmpty());
    w_->password->setPlaceholderText(passwordSaved_ ? QCoreApplication::translate("PreferencesView", "Saved in keyring") : QString());

    // Exactly one of the two rows shows: syncing by hand while sync is on, the one-time restore
    // while it is off.
    w_->syncRow->setVisible(enabled);
    w_->restoreBlock->setVisible(!enabled);
    const auto status = s_.sync.status();
    w_->syncNow->setEnabled(status != SyncEngine::Status::syncing);
    const auto at = s_.sync.lastSyncAt();
    const QString when = at ? shortDateTime(at->toDateTime().toLocalTime()) : QString();
    w_->status->setText(syncStatusText(int(status), s_.sync.lastError(), when, host));
    const bool orange = status == SyncEngine::Status::failed || status == SyncEngine::Status::unavailable;
    setSmallText(w_->status, 11, orange);

    // A used restore replaces the button and its hint with one sentence. Before that, a running
    // restore disables the button and shows the bar, so it cannot be started twice. With used set,
    // the bar stays hidden even if restoring is still true.
    const bool used = s_.sync.restoreUsed();
    const bool restoring = s_.sync.restoring();
    w_->restoreUsed->setVisible(used);
    w_->restore->setVisible(!used);
    w_->restore->setEnabled(!restoring);
    w_->spinner->setVisible(!used && restoring);
    w_->restoreHint->setVisible(!used);
    w_->note->setText(restoreNote_);
    w_->note->setVisible(!restoreNote_.isEmpty());
    setSmallText(w_->note, 10.5, restoreFailed_);
}

// The password is filed under the server address, so the question is asked anew for each address.
// The flag is cleared first, so that the answer for the former server does not stand for the new
// one while the keyring is being asked.
void PreferencesView::checkSavedPassword() {
    passwordSaved_ = false;
    const QString url = s_.preferences.stringValue(prefs::kSyncServerURL).trimmed();
    if (url.isEmpty())
        return;
    QPointer<PreferencesView> self(this);
    KeychainStore::hasItemAsync(syncPasswordAccount(url), this, [self, url](bool saved) {
        // The address may have changed while the keyring was working. If the lookup for one server
        // comes back after another has been entered, its answer is dropped; the watch on the
        // address has started a lookup of its own.
        if (!self || url != self->s_.preferences.stringValue(prefs::kSyncServerURL).trimmed())
            return;
        self->passwordSaved_ = saved;
        self->refreshSync();
    });
}

// Stores the address when it is allowed or empty. A refused one stays in the field for correcting,
// with the error beneath it, while the preference keeps its former value, so sync goes on with the
// old server. Emptying the field removes the preference, which counts as no server set up.
void PreferencesView::commitServer() {
    const QString text = w_->server->text().trimmed();
    const QString before = s_.preferences.stringValue(prefs::kSyncServerURL);
    if (!text.isEmpty() && !serverUrlAllowed(text)) {
        serverError_ = QCoreApplication::translate("PreferencesView", "Use an https:// address (plain http only to this computer).");
        refreshSync();
        return;
    }
    serverError_.clear();
    // Leaving the field without a change also ends up here. Writing the same value again is
    // avoided, as a write can set off the watches and with them another keyring lookup.
    if (text != before) {
        if (text.isEmpty())
            s_.preferences.remove(prefs::kSyncServerURL);
        else
            s_.preferences.setString(prefs::kSyncServerURL, text);
    }
    refreshSync();
}

void PreferencesView::commitUser() {
    const QString text = w_->user->text().trimmed();
    if (text != s_.preferences.stringValue(prefs::kSyncUser))
        s_.preferences.setString(prefs::kSyncUser, text);
    refreshSync();
}

// Saves the typed password for the current server. An empty field means that nothing was typed and
// does not delete a saved one. Without a server there is no account to file it under, so the text
// stays in the field and can be committed once the server is set.
void PreferencesView::commitPassword() {
    if (w_->password->text().isEmpty())
        return;
    const QString url = s_.preferences.stringValue(prefs::kSyncServerURL).trimmed();
    if (url.isEmpty()) {
        serverError_ = QCoreApplication::translate("PreferencesView", "Set the server first; the password is saved for it.");
        refreshSync();
        return;
    }
    QString text = w_->password->text();
    // The order matters: Secret takes the text first, and then the local string is wiped. The
    // other way round an empty password would be saved.
    Secret secret = Secret::fromString(text);
    wipe(text);
    // Never shown back: the field empties and says where it went.
    w_->password->clear();
    QPointer<PreferencesView> self(this);
    KeychainStore::saveAsync(syncPasswordAccount(url), secret, this, [self](std::optional<KeychainStore::StoreError> error) {
        if (!self)
            return;
        // No error means that it was saved. A failure has no label of its own and is shown in the
        // one under the server field. On success the chooser is reloaded, if there is one, so that
        // the next sync signs in with the new password.
        self->passwordSaved_ = !error;
        if (error)
            self->serverError_ = QCoreApplication::translate("PreferencesView", "The password could not be saved in the keyring.");
        else if (self->s_.chooser)
            self->s_.chooser->reload(); // the backend reads the new password
        self->refreshSync();
    });
}

// Asks before anything is merged. One alert at a time: a second click while it is open does
// nothing. Restore runs the restore; Cancel has no handler, as closing the alert is enough.
void PreferencesView::askRestore() {
    if (restoreAlert_)
        return;
    restoreAlert_ = new QMessageBox(QMessageBox::Question, QCoreApplication::translate("PreferencesView", "Restore from the sync server?"),
                                    QCoreApplication::translate("PreferencesView", "Sessions and settings synced on another device merge into this "
                                       "computer — where copies differ, the newer wins. Sync itself stays off."),
                                    QMessageBox::NoButton, window());
    restoreAlert_->setObjectName(QStringLiteral("restoreAlert"));
    restoreAlert_->setAttribute(Qt::WA_DeleteOnClose);
    restoreAlert_->setWindowModality(Qt::WindowModal);
    QPushButton *restore = restoreAlert_->addButton(QCoreApplication::translate("PreferencesView", "Restore"), QMessageBox::AcceptRole);
    restore->setObjectName(QStringLiteral("restoreConfirm"));
    restoreAlert_->addButton(QCoreApplication::translate("PreferencesView", "Cancel"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("restoreCancel"));
    connect(restore, &QPushButton::clicked, this, [this] { runRestore(); });
    // open() returns at once, unlike exec(), so no nested event loop is running if the app locks
    // and rebuild() closes the alert.
    restoreAlert_->open();
}

// Starts the restore and turns the reply into the note under the button. Finding nothing on the
// server, or a newer local copy, is an outcome and not a failure, so these notes stay grey; orange
// is for replies without an outcome, which carry an error text. An earlier note remains until the
// reply replaces it.
void PreferencesView::runRestore() {
    QPointer<PreferencesView> self(this);
    s_.sync.restore([self](RestoreReply reply) {
        if (!self)
            return;
        if (reply.outcome) {
            self->restoreFailed_ = false;
            switch (reply.outcome->kind) {
            case RestoreOutcome::Kind::nothingInCloud:
                self->restoreNote_ =
                    QCoreApplication::translate("PreferencesView", "Nothing found on the sync server — turn on sync on your other device first.");
                break;
            case RestoreOutcome::Kind::localIsNewer:
                self->restoreNote_ =
                    QCoreApplication::translate("PreferencesView", "The sync server has data but your local copy is newer — nothing to restore.");
                break;
            case RestoreOutcome::Kind::restored:
                self->restoreNote_ =
                    reply.outcome->sessions > 0
                        ? QCoreApplication::translate("PreferencesView", "Restored %1 session(s) and your synced settings.").arg(reply.outcome->sessions)
                        : QCoreApplication::translate("PreferencesView", "Restored your synced settings.");
                break;
            }
        } else {
            self->restoreFailed_ = true;
            self->restoreNote_ = reply.errorText();
        }
        self->refreshSync();
    });
    // Shows the engine's state straight after the start, without waiting for the reply, which
    // refreshes the card once more.
    refreshSync();
}

// --- About

QWidget *PreferencesView::buildAbout() {
    auto *card = new SettingsCard(QCoreApplication::translate("PreferencesView", "About"), QStringLiteral("info.circle"));
    card->setObjectName(QStringLiteral("aboutCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    w_->aboutIcon = new QLabel;
    w_->aboutIcon->setObjectName(QStringLiteral("aboutIcon"));
    w_->aboutIcon->setFixedSize(44, 44);
    w_->aboutIcon->setPixmap(appIconImage(currentAppIcon(s_.preferences)).pixmap(44, 44));
    row->addWidget(w_->aboutIcon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(QStringLiteral("Vendrel"));
    name->setFont(theme::kitFont(13, QFont::DemiBold));
    auto *version = new QLabel(QCoreApplication::translate("PreferencesView", "Version %1").arg(s_.updater.currentVersion()));
    version->setObjectName(QStringLiteral("aboutVersion"));
    setSmallText(version, 11);
    auto *kind = new QLabel(QCoreApplication::translate("PreferencesView", "Direct-download version"));
    setSmallText(kind, 10);
    w_->buildKind = new QLabel;
    w_->buildKind->setObjectName(QStringLiteral("buildKind"));
    setSmallText(w_->buildKind, 10);
    texts->addWidget(name);
    texts->addWidget(version);
    texts->addWidget(kind);
    texts->addWidget(w_->buildKind);
    row->addLayout(texts);
    row->addStretch();
    card->addRow(padded(row, 14, 12, 14, 12));
    // Names the sync server the engine is using, or says that none is set up. The connection below
    // has the label as its context, so it ends with this build of the page; the direct call after
    // it gives the first text, for which no signal comes.
    auto updateKind = [this] {
        if (!w_)
            return;
        const QString host = s_.sync.containerEnvironment();
        w_->buildKind->setText(host.isEmpty() ? QCoreApplication::translate("PreferencesView", "Sync server not set up") : QCoreApplication::translate("PreferencesView", "Sync server: %1").arg(host));
    };
    // Queued: the engine takes the new backend in its own reaction first.
    if (s_.chooser)
        connect(s_.chooser, &SyncBackendChooser::backendChanged, w_->buildKind, updateKind, Qt::QueuedConnection);
    updateKind();
    return card;
}

// Takes the services from the application's object graph and makes the view. The view keeps
// references to them, and the restart handler refers to quit, so both have to outlive it. The last
// three members start empty and are filled below; the view accepts a missing chooser or handler
// and tests for them before use.
QWidget *createPreferencesView(SettingsWindowContext &context, QWidget *parent) {
    ObjectGraph &graph = context.graph;
    QuitHandling &quit = context.quit;
    PreferencesServices services{graph.preferences(), graph.appLock(), graph.ownerAuthenticator(),
                                 graph.updater(), graph.sync(), nullptr, {}, {}};
    services.chooser = graph.cloudSync().chooser();
    services.restartNow = [&quit](std::function<void(bool)> answer) { quit.restartNow(std::move(answer)); };
    // selectIcon() has already saved the choice when it calls this, so the handler just applies
    // the icon to the running app. A value that names no icon is ignored.
    services.applyIcon = [](const QString &raw) {
        if (const auto choice = appIconFromRaw(raw))
            applyAppIcon(*choice);
    };
    return new PreferencesView(std::move(services), parent);
}

} // namespace vendrel
