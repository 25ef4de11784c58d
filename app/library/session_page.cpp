/*
 * Builds the settings page of one saved session and the page of the default settings, writes the
 * session's subtitle, and removes its saved secrets from the keyring. The page keeps the session's
 * id and a fallback copy; an edit reads the current session from the library, changes one part and
 * saves the whole, so fields do not undo each other's changes. The library's signals then bring
 * the header and the dependent rows up to date. Secrets are removed through asynchronous keychain
 * calls, whose combined result comes back to the page as one short note.
 */
#include "app/library/session_page.h"

#include <algorithm>
#include <cstdint>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/kit_styles.h"
#include "app/common/settings_blocks.h"
#include "app/common/settings_pickers.h"
#include "app/common/theme.h"
#include "app/library/detail_scaffold.h"
#include "app/library/library_window.h"
#include "app/library/model/session_library.h"
#include "app/library/pane_detail.h"
#include "app/library/tag_editor.h"
#include "app/monitor/model/monitor_status.h"
#include "app/settings/category_editor.h"
#include "app/settings/session_settings_panel.h"
#include "app/terminal/connections.h"
#include "core/secrets/keychain_async.h"
#include "core/sessions/session_store.h"
#include "core/settings/setting_catalogue.h"

namespace vendrel {

namespace {

// The setting that names the jump session by its id text. The picker below removes the key for
// "None" instead of storing an empty value.
const QString kJumpKey = QStringLiteral("Vendrel.JumpSession");

// An empty or absent protocol counts as ssh, both for the jump host card and for the names of
// password accounts. sessionSubtitle() reads the raw value instead and leaves the protocol out
// when it is empty.
QString effectiveProtocol(const SettingsMap &effective) {
    const QString p = effective.value(QStringLiteral("Protocol"));
    return p.isEmpty() ? QStringLiteral("ssh") : p;
}

} // namespace

QString relativeTimeText(const QDateTime &then, const QDateTime &now) {
    // A clock that runs behind reads as now.
    const qint64 ago = std::max<qint64>(then.secsTo(now), 0);
    enum Unit { second, minute, hour, day, month, year };
    struct Step {
        qint64 below, size;
        Unit unit;
    };
    // Sorted by rising limit, with `below` exclusive: 59 s stays in seconds, 60 s is 1 minute,
    // 3600 s is 1 hour. A month is 30 days and a year 365, so 364 days read as 12 months and 365
    // days as 1 year. The last limit ends the search for any larger value.
    static constexpr Step steps[] = {{60, 1, second},           {3600, 60, minute},
                                     {86400, 3600, hour},       {2592000, 86400, day},
                                     {31536000, 2592000, month}, {INT64_MAX, 31536000, year}};
    Step step = steps[0];
    for (const Step &candidate : steps) {
        step = candidate;
        if (ago < candidate.below)
            break;
    }
    // The division drops the remainder, so a unit is counted once it is complete: 7199 s is 7199 /
    // 3600 = 1, "1 hour ago", and 7200 s gives 2.
    const int n = int(ago / step.size);
    const bool one = n == 1;
    // One text per English number form; the translations carry their own.
    switch (step.unit) {
    case second:
        // Zero takes the plural text. Each text stands whole inside its own call because Qt's
        // lupdate collects only string literals for translation.
        if (one)
            return QCoreApplication::translate("SessionDetail", "%n second ago", nullptr, n);
        return QCoreApplication::translate("SessionDetail", "%n seconds ago", nullptr, n);
    case minute:
        if (one)
            return QCoreApplication::translate("SessionDetail", "%n minute ago", nullptr, n);
        return QCoreApplication::translate("SessionDetail", "%n minutes ago", nullptr, n);
    case hour:
        if (one)
            return QCoreApplication::translate("SessionDetail", "%n hour ago", nullptr, n);
        return QCoreApplication::translate("SessionDetail", "%n hours ago", nullptr, n);
    case day:
        if (one)
            return QCoreApplication::translate("SessionDetail", "%n day ago", nullptr, n);
        return QCoreApplication::translate("SessionDetail", "%n days ago", nullptr, n);
    case month:
        if (one)
            return QCoreApplication::translate("SessionDetail", "%n month ago", nullptr, n);
        return QCoreApplication::translate("SessionDetail", "%n months ago", nullptr, n);
    // The largest unit leaves the switch, so its two texts also end the function with a return.
    case year:
        break;
    }
    if (one)
        return QCoreApplication::translate("SessionDetail", "%n year ago", nullptr, n);
    return QCoreApplication::translate("SessionDetail", "%n years ago", nullptr, n);
}

QString sessionSubtitle(const SessionLibrary &library, const SavedSession &session, const QDateTime &now) {
    // Host, protocol and port come from the defaults wherever the session sets none of its own, so
    // the subtitle tells what a connection would use.
    const SettingsMap effective = SessionStore::effectiveSettings(library.defaults(), session.settings);
    const QString protocol = effective.value(QStringLiteral("Protocol"));
    const bool serial = protocol == QLatin1String("serial");
    QStringList parts;
    // A serial session names its line instead of a host and shows no port. Empty values are left
    // out with their separator: host example.org, protocol ssh and port 22 give "example.org · SSH
    // · port 22", and without a port the text ends at "SSH".
    const QString destination = effective.value(serial ? QStringLiteral("SerialLine") : QStringLiteral("HostName"));
    if (!destination.isEmpty())
        parts << destination;
    if (!protocol.isEmpty())
        parts << protocol.toUpper();
    if (const QString port = effective.value(QStringLiteral("PortNumber")); !serial && !port.isEmpty())
        parts << QCoreApplication::translate("SessionDetail", "port %1").arg(port);
    // Takes the session's own settings, not the effective ones, and adds nothing when they lead to
    // no existing session.
    if (const auto jump = library.jumpSession(session.settings, session.id))
        parts << QCoreApplication::translate("SessionDetail", "via %1").arg(jump->name);
    // The age is worked out for the `now` passed in, so the text moves on only when the caller
    // builds the subtitle again.
    if (session.savedAt)
        parts << QCoreApplication::translate("SessionDetail", "saved %1").arg(relativeTimeText(session.savedAt->toDateTime(), now));
    return parts.join(QStringLiteral(" \u00B7 "));
}

// --- Forget ------------------------------------------------------------------

QStringList serverPasswordAccounts(const SettingsMap &effective, const QStringList &accounts) {
    // Picks from the listed accounts those that hold this server's password. Without a host
    // nothing can be matched, so nothing is returned.
    const QString host = effective.value(QStringLiteral("HostName"));
    if (host.isEmpty())
        return {};
    const QString protocol = effectiveProtocol(effective);
    const QString port = effective.value(QStringLiteral("PortNumber"));
    const QString user = effective.value(QStringLiteral("UserName"));
    QStringList out;
    // A set user name allows a single account, returned only if it is in the list; the search over
    // other users below is not reached then.
    if (!user.isEmpty()) {
        const QString exact = KeychainStore::passwordAccount(protocol, user, host, port);
        if (accounts.contains(exact))
            out << exact;
        return out;
    }
    // Whichever user the password was saved for, but only this protocol,
    // host and port: "password:ssh:<user>@host:22".
    const QString head = QStringLiteral("password:") + protocol + QLatin1Char(':');
    const QString tail = QLatin1Char('@') + host + QLatin1Char(':') + port;
    for (const QString &a : accounts)
        if (a.size() > head.size() + tail.size() && a.startsWith(head) && a.endsWith(tail) && !out.contains(a))
            out << a;
    return out;
}

void forgetSavedSecrets(const SettingsMap &effective, const QObject *context,
                        std::function<void(ForgetResult)> done) {
    // The key passphrase and the proxy password have account names that follow from the settings
    // alone, so these two need no listing. They are added without knowing whether they exist.
    QStringList fixed;
    if (const QString key = effective.value(QStringLiteral("PublicKeyFile")); !key.isEmpty())
        fixed << KeychainStore::passphraseAccount(key);
    if (const QString proxy = effective.value(QStringLiteral("ProxyHost")); !proxy.isEmpty())
        fixed << KeychainStore::proxyAccount(proxy, effective.value(QStringLiteral("ProxyPort")));
    // Result and callback are shared because the keychain callbacks run after this function has
    // returned.
    auto result = std::make_shared<ForgetResult>();
    auto finish = std::make_shared<std::function<void(ForgetResult)>>(std::move(done));
    // Deletions run on the keychain worker in order; the last one reports.
    const auto remove = [context, result, finish](const QStringList &accounts) {
        // With nothing to delete no callback would come to count down, so the result is reported
        // at once. `done` can therefore run before forgetSavedSecrets() returns, when there is
        // neither a host nor a key file or proxy.
        if (accounts.isEmpty()) {
            (*finish)(*result);
            return;
        }
        // Set to the full number before the first deletion is queued, so the count reaches zero at
        // the last answer and `done` runs once. With three accounts it goes 3, 2, 1, 0.
        auto left = std::make_shared<int>(int(accounts.size()));
        for (const QString &account : accounts)
            KeychainStore::deleteItemAsync(account, context, [result, finish, left](std::int32_t status) {
                // An account that was not there counts neither as removed nor as failed, since the
                // fixed names are only assumed to exist. One success and one "not found" give
                // removed = 1 and failed = false.
                if (status == KeychainStore::kStatusSuccess)
                    ++result->removed;
                else if (status != KeychainStore::kStatusItemNotFound)
                    result->failed = true;
                if (--*left == 0)
                    (*finish)(*result);
            });
    };
    // Without a host there is no server password to look for, so the listing is skipped.
    if (effective.value(QStringLiteral("HostName")).isEmpty()) {
        remove(fixed);
        return;
    }
    KeychainStore::listAccountsAsync(context, [effective, fixed, result, remove](QStringList all, std::int32_t status) {
        // A failed listing marks the whole result as failed, yet the accounts known by name are
        // still deleted. The flag stays set whatever those deletions report.
        if (status != KeychainStore::kStatusSuccess)
            result->failed = true;
        remove(serverPasswordAccounts(effective, all) + fixed);
    });
}

// --- SessionPage -------------------------------------------------------------

SessionPage::SessionPage(DetailPages &pages, int pane, const SavedSession &session, TerminalController *live,
                         QWidget *parent)
    : QWidget(parent), pages_(pages), pane_(pane), id_(session.id), copy_(session), live_(live != nullptr) {
    // Only whether a controller was given is kept in live_, not the controller itself. PaneContent
    // includes the controller, so PaneDetail builds a new page when it changes, and live_ can stay
    // as set here.
    setObjectName(QStringLiteral("sessionPage"));
    SessionLibrary &lib = pages_.library();

    // Header actions: Terminal while live, else Connect.
    action_ = new QPushButton;
    action_->setObjectName(QStringLiteral("sessionAction"));
    if (live_) {
        action_->setText(QCoreApplication::translate("SessionDetail", "Terminal"));
        action_->setIcon(icons::icon("terminal", QColor(Qt::white)));
        // Ending the edit mode is enough to go back: editingChanged makes PaneDetail ask for the
        // pane's content again.
        connect(action_, &QPushButton::clicked, this, [this] { pages_.setEditingSession(pane_, std::nullopt); });
    } else {
        action_->setText(QCoreApplication::translate("SessionDetail", "Connect"));
        action_->setToolTip(QCoreApplication::translate("SessionDetail", "Connect"));
        action_->setIcon(icons::icon("play.fill", QColor(Qt::white)));
        // Passes the id and not the session, so the connection starts with the settings as they
        // are saved at the moment of the click.
        connect(action_, &QPushButton::clicked, this, [this] { pages_.openSession(pane_, id_); });
    }
    AccentButtonStyle::apply(action_);
    // Forget, with its result line below it for a few seconds.
    forget_ = new QPushButton(icons::icon("trash", Color::textPrimary),
                              QCoreApplication::translate("SessionDetail", "Forget"));
    forget_->setObjectName(QStringLiteral("forgetSecrets"));
    forget_->setToolTip(QCoreApplication::translate(
        "SessionDetail", "Removes the saved keyring password and key passphrase for this session"));
    SecondaryButtonStyle::apply(forget_);
    connect(forget_, &QPushButton::clicked, this, &SessionPage::forget);
    forgetNote_ = new QLabel;
    forgetNote_->setObjectName(QStringLiteral("forgetNote"));
    forgetNote_->setTextFormat(Qt::PlainText);
    forgetNote_->setFont(theme::kitFont(9.5));
    forgetNote_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Hidden until there is a result, so the empty label takes no room under the button.
    forgetNote_->setVisible(false);
    forgetNoteTimer_ = new QTimer(this);
    forgetNoteTimer_->setSingleShot(true);
    forgetNoteTimer_->setInterval(kForgetNoteMs);
    // Tied to the label, so the connection ends with it and a late timeout has nothing to touch.
    connect(forgetNoteTimer_, &QTimer::timeout, forgetNote_, [this] {
        forgetNote_->clear();
        forgetNote_->setVisible(false);
    });
    auto *actions = new QWidget;
    actions->setObjectName(QStringLiteral("sessionActions"));
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    auto *forgetColumn = new QVBoxLayout;
    forgetColumn->setSpacing(3);
    forgetColumn->addWidget(forget_, 0, Qt::AlignRight);
    forgetColumn->addWidget(forgetNote_, 0, Qt::AlignRight);
    actionRow->addLayout(forgetColumn);
    actionRow->addWidget(action_, 0, Qt::AlignTop);
    // Ctrl+Return anywhere on this page, fields included.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // Goes through the button, so the keys do whatever it stands for at the time, Terminal or
    // Connect, and nothing while it is disabled.
    connect(shortcut, &QShortcut::activated, action_, [this] {
        if (action_->isEnabled())
            action_->click();
    });
    // Qt reports the keypad's Enter as a key of its own, so it needs a second shortcut, which sets
    // off the first.
    auto *enterShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    enterShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(enterShortcut, &QShortcut::activated, shortcut, &QShortcut::activated);

    // The panel hands back a whole settings map. Putting it into a freshly read session keeps a
    // name, folder or tag that was changed since the panel was built.
    const SettingsMapBinding overrides{[this] { return this->session().settings; },
                                       [this](const SettingsMap &map) {
                                           SavedSession s = this->session();
                                           s.settings = map;
                                           write(s);
                                       }};
    QList<SessionSettingsPanel::CallerPage> callerPages;
    callerPages.append({{QStringLiteral("general"), QCoreApplication::translate("SessionDetail", "General"), QStringLiteral("bookmark"),
                         SettingsNavGroup::identity},
                        [this] { return makeGeneral(); }});
    // Decided once from the session as it was passed in; a later change of its settings does not
    // add or remove the entry on this page.
    if (MonitorStatusSource::canMonitor(session))
        callerPages.append({{QStringLiteral("monitor"), QCoreApplication::translate("SessionDetail", "Monitoring"), QStringLiteral("waveform.path.ecg"),
                             SettingsNavGroup::connection},
                            [this] { return makeMonitoring(); }});
    // The defaults combined with an empty session map are the values a setting has when the
    // session does not override it.
    panel_ = new SessionSettingsPanel(pages_.preferences(), overrides,
                                      SessionStore::effectiveSettings(lib.defaults(), {}), callerPages);
    // makeGeneral() puts this category's editor on the General page, so the panel must not list it
    // a second time.
    panel_->setHiddenCategories({QStringLiteral("session")});
    panel_->setInstallTarget(session);

    // The subtitle is left empty here because refreshHeader() fills it in below. That call has to
    // come after the scaffold exists, since it writes into the scaffold's header.
    scaffold_ = new DetailScaffold(QStringLiteral("server.rack"), session.name, QString(), false, panel_, actions,
                                   this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scaffold_);
    refreshHeader();
    connect(&lib, &SessionLibrary::sessionsChanged, this, &SessionPage::refreshHeader);
    // A changed default can alter both what the panel shows as inherited and the header, whose
    // host, protocol or port may come from the defaults.
    connect(&lib, &SessionLibrary::defaultsChanged, this, [this] {
        panel_->setInherited(SessionStore::effectiveSettings(pages_.library().defaults(), {}));
        refreshHeader();
    });
}

// The library's session is preferred, so callers see the latest saved state. The copy from
// construction stands in once the session is gone, which lets the page still read a name and
// settings.
SavedSession SessionPage::session() const { return pages_.library().session(id_).value_or(copy_); }

// The way back into the library for edits that start from session(). For a deleted session that
// returns the old copy, and saving it without this check would bring the session back.
void SessionPage::write(const SavedSession &s) {
    SessionLibrary &lib = pages_.library();
    // A session deleted meanwhile stays deleted.
    if (!lib.session(id_))
        return;
    lib.save(s);
}

void SessionPage::forget() {
    // Worked out at the press of the button, so a host, user or key file edited on this page
    // counts.
    const SettingsMap effective =
        SessionStore::effectiveSettings(pages_.library().defaults(), session().settings);
    // No earlier result stays up while this one runs.
    forgetNoteTimer_->stop();
    forgetNote_->clear();
    forgetNote_->setVisible(false);
    // Disabled before the call because the answer may come before it returns, and the callback
    // enables the button again. In between no second run can start.
    forget_->setEnabled(false);
    forgetSavedSecrets(effective, this, [this](ForgetResult r) {
        forget_->setEnabled(true);
        QString text;
        // A failure outranks the count: if one secret was removed and another deletion failed, the
        // note speaks of the keyring and not of success.
        if (r.failed)
            text = QCoreApplication::translate("SessionDetail", "The keyring could not be reached");
        else if (r.removed == 0)
            text = QCoreApplication::translate("SessionDetail", "No saved secrets");
        else
            text = QCoreApplication::translate("SessionDetail", "Saved secrets removed");
        // The colour is resolved for each result; the label is cleared again after kForgetNoteMs,
        // so it is not renewed in between.
        QPalette p = forgetNote_->palette();
        p.setColor(QPalette::WindowText, Color::textSecondary.resolve(forgetNote_));
        forgetNote_->setPalette(p);
        forgetNote_->setText(text);
        forgetNote_->setVisible(true);
        forgetNoteTimer_->start();
    });
}

// Runs at construction and after changes to the sessions or the defaults. The name field is not
// touched here, so the cursor stays put while the title follows the typing.
void SessionPage::refreshHeader() {
    const SavedSession s = session();
    scaffold_->header()->setTitle(s.name);
    scaffold_->header()->setSubtitle(sessionSubtitle(pages_.library(), s, QDateTime::currentDateTimeUtc()));
    // The live page's button leads back to a running terminal and needs no destination. Connect is
    // judged by the effective settings, so a host that comes from the defaults is enough to enable
    // it.
    if (!live_)
        action_->setEnabled(SessionLibrary::hasDestination(
            SessionStore::effectiveSettings(pages_.library().defaults(), s.settings)));
}

QWidget *SessionPage::makeGeneral() {
    SessionLibrary &lib = pages_.library();
    // A snapshot to fill the fields with. The handlers below must not write it back, as it grows
    // old with the first edit; they read session() again.
    const SavedSession s = session();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("sessionGeneral"));
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    // Saved session: name and folder, saved as typed.
    auto *saved = new SettingsCard(QCoreApplication::translate("SessionDetail", "Saved session"), QStringLiteral("bookmark"));
    auto *name = new QLineEdit(s.name);
    name->setObjectName(QStringLiteral("sessionName"));
    PillFieldStyle::apply(name);
    // textEdited reports typing only, not setText(). Each keystroke saves the session, and reading
    // it first keeps what the other fields have changed since.
    connect(name, &QLineEdit::textEdited, this, [this](const QString &text) {
        SavedSession cur = session();
        cur.name = text;
        write(cur);
    });
    auto *folder = new QLineEdit(s.folder);
    folder->setObjectName(QStringLiteral("sessionFolder"));
    folder->setPlaceholderText(QCoreApplication::translate("SessionDetail", "None"));
    PillFieldStyle::apply(folder);
    connect(folder, &QLineEdit::textEdited, this, [this](const QString &text) {
        SavedSession cur = session();
        cur.folder = text;
        write(cur);
    });
    auto *folderBox = new QWidget;
    auto *folderRow = new QHBoxLayout(folderBox);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(0);
    folderRow->addWidget(folder, 1);
    // The folders to offer, without the empty one and the one the session is already in. With none
    // left the field gets no menu button at all.
    QStringList others;
    for (const QString &f : lib.folders())
        if (!f.isEmpty() && f != s.folder)
            others << f;
    if (!others.isEmpty()) {
        // A child of the line edit, so it sits inside the field at its right end.
        auto *menuButton = new QToolButton(folder);
        menuButton->setObjectName(QStringLiteral("existingFolders"));
        menuButton->setToolTip(QCoreApplication::translate("SessionDetail", "Existing folders"));
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        // Hides the small arrow Qt draws on a button with a menu, leaving the folder icon alone.
        menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        menuButton->setIcon(icons::icon("folder", Color::indicatorInactive));
        auto *menu = new QMenu(menuButton);
        for (const QString &f : others) {
            QAction *a = menu->addAction(f);
            connect(a, &QAction::triggered, this, [this, folder, f] {
                // setText() does not raise textEdited, so the handler above stays silent and the
                // choice has to be saved here.
                folder->setText(f);
                SavedSession cur = session();
                cur.folder = f;
                write(cur);
            });
        }
        menuButton->setMenu(menu);
        // Keeps typed text from running underneath the button.
        folder->setTextMargins(0, 0, 22, 0);
        auto *inner = new QHBoxLayout(folder);
        inner->setContentsMargins(0, 0, 8, 0);
        inner->addStretch(1);
        inner->addWidget(menuButton);
    }
    saved->addRow(new SettingsPairRow(new SettingsCell(QCoreApplication::translate("SessionDetail", "Name"), name), new SettingsCell(QCoreApplication::translate("SessionDetail", "Folder"), folderBox)));
    stack->addWidget(saved);

    const SettingsMapBinding overrides{[this] { return session().settings; },
                                       [this](const SettingsMap &map) {
                                           SavedSession cur = session();
                                           cur.settings = map;
                                           write(cur);
                                       }};
    const SettingsMap inherited = SessionStore::effectiveSettings(lib.defaults(), {});
    // Looks for the one category that the constructor hides from the panel and stops at it.
    for (const SettingCategory &category : SettingCategory::all())
        if (category.id == QLatin1String("session")) {
            auto *editor = new SettingsCategoryEditor(category, overrides, inherited);
            editor->setInstallTarget(s);
            stack->addWidget(editor);
            break;
        }

    // Jump host, for SSH sessions.
    const SettingsMap effective = SessionStore::effectiveSettings(lib.defaults(), s.settings);
    // Uses the effective protocol, so a session that inherits ssh or names no protocol gets the
    // card too.
    if (effectiveProtocol(effective) == QLatin1String("ssh")) {
        auto *jump = new SettingsCard(QCoreApplication::translate("SessionDetail", "Jump Host"), QStringLiteral("link"));
        const QString stored = s.settings.value(kJumpKey);
        // A jump session is stored but can no longer be found. An empty value is the ordinary
        // "None" and not a missing session.
        const bool missing = !stored.isEmpty() && !lib.jumpSession(s.settings, s.id);
        QList<PickerOption> options{{QString(), QCoreApplication::translate("SessionDetail", "None")}};
        for (const SavedSession &c : lib.sessions()) {
            // A session cannot be its own jump host, and the host in between has to be reached
            // over ssh. The candidate's protocol is judged with the defaults applied, as for this
            // session.
            if (c.id == s.id ||
                effectiveProtocol(SessionStore::effectiveSettings(lib.defaults(), c.settings)) != QLatin1String("ssh"))
                continue;
            // The value is the id and the text only a label such as "work/gateway", so a renamed
            // or moved session stays selected and two sessions of the same name remain distinct.
            options.append({c.idText(), c.folder.isEmpty() ? c.name : c.folder + QLatin1Char('/') + c.name});
        }
        // Without an entry for the stored id the picker would have no text for its current value.
        if (missing)
            options.append({stored, QCoreApplication::translate("SessionDetail", "Missing session")});
        auto *picker = new SettingsMenuPicker(
            StringBinding{[this] { return session().settings.value(kJumpKey); },
                          [this](const QString &v) {
                              SavedSession cur = session();
                              // "None" is stored as an absent key, so the session's own settings
                              // hold no empty jump entry.
                              if (v.isEmpty())
                                  cur.settings.remove(kJumpKey);
                              else
                                  cur.settings.insert(kJumpKey, v);
                              write(cur);
                          }},
            options);
        picker->setObjectName(QStringLiteral("jumpPicker"));
        // An empty right half: the picker fills the left cell.
        jump->addRow(new SettingsPairRow(new SettingsCell(QCoreApplication::translate("SessionDetail", "Connect via"), picker),
                                         new QWidget));
        jump->addRow(new SettingsHint(
            missing ? QCoreApplication::translate("SessionDetail", "The selected jump session no longer exists \u2014 connections will fail.")
                    : QCoreApplication::translate("SessionDetail", "Connect through this session first (SSH ProxyJump), reusing its credentials. "
                         "The jump session's own jump and proxy settings do not apply.")));
        stack->addWidget(jump);
    }
    stack->addWidget(makeTagsAndNotes());
    stack->addStretch(1);
    return page;
}

QWidget *SessionPage::makeTagsAndNotes() {
    // The bindings hold the library and the id, not the page: a commit due
    // after the page gave way to another session's still saves this one.
    const QPointer<SessionLibrary> lib(&pages_.library());
    const QUuid id = id_;
    // Reads the session, applies one change and saves it, so a changed note leaves tags and
    // monitoring settings alone. A session without app settings starts from an empty set, which
    // the first change then stores.
    const auto update = [lib, id](const std::function<void(SessionAppSettings &)> &change) {
        if (!lib)
            return;
        std::optional<SavedSession> s = lib->session(id);
        // A session deleted meanwhile stays deleted.
        if (!s)
            return;
        SessionAppSettings app = s->appSettings.value_or(SessionAppSettings{});
        change(app);
        s->appSettings = app;
        lib->save(*s);
    };
    // Falls back to empty settings when the library, the session or its app settings are gone, so
    // the editors can read at any time.
    const auto current = [lib, id] {
        const std::optional<SavedSession> s = lib ? lib->session(id) : std::nullopt;
        return s && s->appSettings ? *s->appSettings : SessionAppSettings{};
    };
    auto *card = new SettingsCard(QCoreApplication::translate("SessionDetail", "Tags & Notes"), QStringLiteral("tag"));
    card->setObjectName(QStringLiteral("tagsCard"));
    auto *tags = new TagEditor(TagsBinding{[current] { return current().tags; },
                                           [update](QStringList t) {
                                               // Capturing by reference is sound because update()
                                               // runs the change before it returns.
                                               update([&](SessionAppSettings &a) { a.tags = std::move(t); });
                                           }},
                               lib->allTags());
    card->addRow(new SettingsVRow(QCoreApplication::translate("SessionDetail", "Tags"), tags));
    card->addRow(new SettingsSeparator);
    auto *note = new NoteField(StringBinding{[current] { return current().note; },
                                             [update](QString n) {
                                                 update([&](SessionAppSettings &a) { a.note = std::move(n); });
                                             }});
    card->addRow(new SettingsVRow(QCoreApplication::translate("SessionDetail", "Note"), note));
    // Tags added in any session become suggestions here. The connection is tied to the editor and
    // ends with it.
    connect(lib.data(), &SessionLibrary::sessionsChanged, tags, [tags, lib] {
        if (lib)
            tags->setSuggestions(lib->allTags());
    });
    return card;
}

// A session without app settings reads as one with the default values; nothing is stored by
// reading.
SessionAppSettings SessionPage::appSettings() const { return session().appSettings.value_or(SessionAppSettings{}); }

// Replaces the whole set, so callers start from appSettings() and change one field. A set built
// from scratch would drop the session's tags and note.
void SessionPage::setAppSettings(const SessionAppSettings &app) {
    SavedSession cur = session();
    cur.appSettings = app;
    write(cur);
}

QWidget *SessionPage::makeMonitoring() {
    auto *card = new SettingsCard(QCoreApplication::translate("SessionDetail", "Monitoring"), QStringLiteral("waveform.path.ecg"));
    card->setObjectName(QStringLiteral("monitorCard"));
    using Field = std::function<bool &(MonitorConfig &)>;
    // Makes the binding of one switch from a function that returns a reference to its flag, so the
    // five switches share the code that reads and saves.
    const auto toggle = [this](Field field) {
        return BoolBinding{[this, field] {
                               // A named copy, because the field function needs a MonitorConfig it
                               // can refer to and a temporary cannot bind to it. The flag is
                               // returned by value before the copy goes away.
                               MonitorConfig m = appSettings().monitor;
                               return field(m);
                           },
                           [this, field](bool on) {
                               SessionAppSettings app = appSettings();
                               // Changes the flag in the local copy; setAppSettings() is what
                               // saves it.
                               field(app.monitor) = on;
                               setAppSettings(app);
                           }};
    };
    const Field enabledField = [](MonitorConfig &m) -> bool & { return m.enabled; };
    const Field cpuField = [](MonitorConfig &m) -> bool & { return m.showCPU; };
    const Field memoryField = [](MonitorConfig &m) -> bool & { return m.showMemory; };
    const Field diskField = [](MonitorConfig &m) -> bool & { return m.showDisk; };
    const Field loadField = [](MonitorConfig &m) -> bool & { return m.showLoad; };
    auto *enabled = new SettingsToggleGrid({{QStringLiteral("monitor"), QCoreApplication::translate("SessionDetail", "Monitor this server"),
                                             toggle(enabledField)}});
    card->addRow(enabled);
    // The rows share one widget, so they can be hidden together when monitoring is off.
    auto *details = new QWidget;
    auto *rows = new QVBoxLayout(details);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(new SettingsSeparator);
    const QList<PickerOption> intervals{{QStringLiteral("15"), QCoreApplication::translate("SessionDetail", "15 s")},
                                        {QStringLiteral("30"), QCoreApplication::translate("SessionDetail", "30 s")},
                                        {QStringLiteral("60"), QCoreApplication::translate("SessionDetail", "60 s")},
                                        {QStringLiteral("120"), QCoreApplication::translate("SessionDetail", "2 m")},
                                        {QStringLiteral("300"), QCoreApplication::translate("SessionDetail", "5 m")}};
    // The picker deals in text while the setting is a number of seconds: 120 is looked up as "120"
    // and shown as "2 m".
    auto *interval = new SettingsMenuPicker(
        StringBinding{[this] { return QString::number(appSettings().monitor.intervalSecs); },
                      [this](const QString &text) {
                          bool ok = false;
                          const qint64 v = text.toLongLong(&ok);
                          SessionAppSettings app = appSettings();
                          // Text that is not a number falls back to 60 s.
                          app.monitor.intervalSecs = ok ? v : 60;
                          setAppSettings(app);
                      }},
        intervals);
    interval->setObjectName(QStringLiteral("monitorInterval"));
    auto *disk = new QLineEdit(appSettings().monitor.diskPath);
    disk->setObjectName(QStringLiteral("monitorDiskPath"));
    PillFieldStyle::apply(disk);
    connect(disk, &QLineEdit::textEdited, this, [this](const QString &text) {
        SessionAppSettings app = appSettings();
        app.monitor.diskPath = text;
        setAppSettings(app);
    });
    // Kept in a variable so that the label and its field can be hidden as one below.
    auto *diskCell = new SettingsCell(QCoreApplication::translate("SessionDetail", "Disk mount"), disk);
    rows->addWidget(new SettingsPairRow(new SettingsCell(QCoreApplication::translate("SessionDetail", "Refresh every"), interval), diskCell));
    rows->addWidget(new SettingsSeparator);
    auto *metrics = new SettingsToggleGrid({{QStringLiteral("cpu"), QCoreApplication::translate("SessionDetail", "CPU"), toggle(cpuField)},
                                            {QStringLiteral("mem"), QCoreApplication::translate("SessionDetail", "Memory"), toggle(memoryField)},
                                            {QStringLiteral("disk"), QCoreApplication::translate("SessionDetail", "Disk"), toggle(diskField)},
                                            {QStringLiteral("load"), QCoreApplication::translate("SessionDetail", "Load"), toggle(loadField)}});
    rows->addWidget(metrics);
    rows->addWidget(new SettingsHint(QCoreApplication::translate("SessionDetail", "CPU and memory need Linux /proc on the server; monitoring uses a saved "
                                        "keyring password or key.")));
    card->addRow(details);
    // Shows what the saved settings call for: with monitoring on and the disk metric off, the rows
    // are visible but the mount field is not. The switches do not call this themselves; they save,
    // and the library's signal leads back here. The first call sets the state before any signal.
    const auto follow = [this, details, diskCell] {
        const MonitorConfig m = appSettings().monitor;
        details->setVisible(m.enabled);
        diskCell->setVisible(m.showDisk);
    };
    follow();
    connect(&pages_.library(), &SessionLibrary::sessionsChanged, card, follow);
    // The stretch under the card takes up the spare height, so the card keeps its own size at the
    // top of the page.
    auto *holder = new QWidget;
    auto *v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(card);
    v->addStretch(1);
    return holder;
}

// --- the default-settings page -------------------------------------------------

QWidget *makeDefaultSettingsPage(DetailPages &pages, QWidget *parent) {
    // The bindings hold the library and not `pages`, as reading and saving the defaults needs
    // nothing else.
    SessionLibrary *lib = &pages.library();
    const SettingsMapBinding overrides{[lib] { return lib->defaults().settings; },
                                       [lib](const SettingsMap &map) { lib->saveDefaults(map); }};
    // Nothing but the built-in values lies beneath the defaults, so these are what the panel shows
    // as inherited. On a session's page the defaults take that place.
    auto *panel = new SessionSettingsPanel(pages.preferences(), overrides, SessionStore::builtInDefaults());
    return new DetailScaffold(QStringLiteral("gearshape"),
                              QCoreApplication::translate("PaneDetail", "Default Settings"),
                              QCoreApplication::translate("PaneDetail", "Every saved session starts from these settings."),
                              false, panel, nullptr, parent);
}

} // namespace vendrel
