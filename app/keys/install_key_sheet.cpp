/*
 * Takes one install from the pick phase through working to done or failed. setTarget() and
 * setPhase() change the state and then call refresh(), which rewrites the widgets from the
 * members, so the sheet shows what the state says. startInstall() hands runServerCommand() a
 * command and a completion callback. That callback goes to finishInstall() while the sheet lives,
 * and straight to applyInstall() once it is gone. Sessions are looked up in the library again by
 * id when needed, because the library can change while the sheet is open.
 */
#include "app/keys/install_key_sheet.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/keys/key_sheet_openers.h"
#include "app/keys/key_sheet_style.h"
#include "app/keys/model/authorized_keys_commands.h"
#include "app/keys/server_command_run.h"
#include "app/terminal/model/terminal_controller.h"
#include "core/sessions/session_store.h"

namespace vendrel {
namespace {

// Drops the directory for display: "/home/ann/.ssh/id_work" gives "id_work".
QString fileName(const ManagedKey &key) { return QFileInfo(key.path).fileName(); }

// Merges the library's defaults with the session's own settings. With no library the merge starts
// from a default-constructed DefaultSettings, so callers need no null check.
SettingsMap effectiveOf(const KeyManagerEnvironment &env, const SavedSession &session) {
    return SessionStore::effectiveSettings(env.library ? env.library->defaults() : DefaultSettings(),
                                           session.settings);
}

} // namespace

// build() has to come before refresh(), which dereferences the widgets that build() creates. No
// target is chosen here; that waits for the first show event.
InstallKeySheet::InstallKeySheet(const ManagedKey &key, std::optional<SavedSession> initialTarget,
                                 KeyManagerEnvironment env, QWidget *parent)
    : KeySheet(parent), key_(key), initialTarget_(std::move(initialTarget)), env_(std::move(env)) {
    setWindowTitle(QCoreApplication::translate("InstallKeySheet", "Install Public Key on Server"));
    build();
    refresh();
}

InstallKeySheet::~InstallKeySheet() {
    // A sheet torn down mid-run takes its connection with it.
    tearingDown_ = true;
    // tearingDown_ is already set at this point, so if close() runs the completion callback at
    // once, finishInstall() returns before it touches a half-destroyed sheet. Outside the working
    // phase there is no run to stop.
    if (phase_ == Phase::working && controller_ && env_.connections)
        env_.connections->close(controller_.data());
}

InstallKeySheet *InstallKeySheet::present(const ManagedKey &key, std::optional<SavedSession> initialTarget,
                                          KeyManagerEnvironment env, QWidget *over) {
    auto *sheet = new InstallKeySheet(key, std::move(initialTarget), std::move(env), over);
    // The returned pointer dangles once the sheet has closed, so a caller that keeps it should
    // hold it in a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QList<SavedSession> InstallKeySheet::sshSessions(const QList<SavedSession> &sessions, const DefaultSettings &defaults) {
    QList<SavedSession> out;
    for (const SavedSession &s : sessions) {
        const SettingsMap e = SessionStore::effectiveSettings(defaults, s.settings);
        // The fallback applies only when "Protocol" is absent from the merged settings. A value
        // that is present but empty does not match, and the session is left out.
        if (e.value(QStringLiteral("Protocol"), QStringLiteral("ssh")) == QStringLiteral("ssh"))
            out.append(s);
    }
    return out;
}

// Covers the four outcomes of a successful run. For example, (true, false) gives the "nothing
// appended" text, while (false, true) asks the user to reconnect.
QString InstallKeySheet::resultText(bool alreadyPresent, bool usesKey) {
    if (!alreadyPresent)
        return usesKey ? QCoreApplication::translate("InstallKeySheet", "Public key appended and the session now uses this private key — reconnect to log in without a password.")
                       : QCoreApplication::translate("InstallKeySheet", "Public key appended to ~/.ssh/authorized_keys.");
    return usesKey ? QCoreApplication::translate("InstallKeySheet", "The public key was already in ~/.ssh/authorized_keys — the session now uses this private key.")
                   : QCoreApplication::translate("InstallKeySheet", "The public key was already in ~/.ssh/authorized_keys — nothing appended.");
}

QString InstallKeySheet::accountNote(const SettingsMap &effective) {
    const QString user = effective.value(QStringLiteral("UserName"));
    const QString host = effective.value(QStringLiteral("HostName"));
    // Without a stored user name the account is known only at login, so the note names none.
    if (user.isEmpty())
        return QCoreApplication::translate("InstallKeySheet", "Installs for the account you authenticate as at login.");
    // User "root" with host "web1" reads "root@web1"; with no host it is just "root".
    const QString account = host.isEmpty() ? user : user + QLatin1Char('@') + host;
    return QCoreApplication::translate("InstallKeySheet", "Installs for %1 — the session's auto-login user.").arg(account);
}

// Reads the library afresh on each call, so sessions added, renamed or removed since the sheet
// opened are taken into account. Without a library the list is empty, which leaves the sheet with
// no target and the empty note showing.
QList<SavedSession> InstallKeySheet::currentSshSessions() const {
    if (!env_.library)
        return {};
    return sshSessions(env_.library->sessions(), env_.library->defaults());
}

void InstallKeySheet::build() {
    pickPane_ = newPage();
    // The cast is unchecked: it relies on newPage() giving its page a QVBoxLayout.
    auto *pick = static_cast<QVBoxLayout *>(pickPane_->layout());
    pick->addWidget(keysheet::makeLabel(QCoreApplication::translate("InstallKeySheet", "Install Public Key on Server"), keysheet::headlineFont(),
                                        keysheet::TextRole::primary, pickPane_));
    intro_ = keysheet::makeLabel(QCoreApplication::translate("InstallKeySheet", "Runs over a normal SSH login (password or interactive auth) and appends this key's public line to ~/.ssh/authorized_keys — existing keys are kept."),
                                 keysheet::font(12.5), keysheet::TextRole::muted, pickPane_, true);
    pick->addWidget(intro_);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    keyGridRow(grid, 0, key_);
    auto *sessionLabel = new QLabel(QCoreApplication::translate("InstallKeySheet", "Session"), pickPane_);
    sessionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(sessionLabel, 1, 0);
    QList<MenuPick::Item> items;
    const QList<SavedSession> ssh = currentSshSessions();
    // Each item carries its position in the SSH-only list, not in the whole library. If a library
    // holds a telnet session followed by an SSH one, the SSH session gets 0.
    for (int i = 0; i < ssh.size(); ++i)
        items.append({ssh.at(i).name, i});
    sessionPick_ = new MenuPick(
        items, -1,
        [this](int index) {
            const QList<SavedSession> list = currentSshSessions();
            if (index >= 0 && index < list.size())
                setTarget(list.at(index).id);
        },
        MenuPick::kNarrow, pickPane_);
    grid->addWidget(sessionPick_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    pick->addLayout(grid);
    emptyNote_ = keysheet::makeLabel(QCoreApplication::translate("InstallKeySheet", "No SSH sessions saved yet — save one first."), keysheet::font(11),
                                     keysheet::TextRole::muted, pickPane_);
    pick->addWidget(emptyNote_);
    // Starts empty; refresh() fills it in, and shows it only while there is a target.
    accountNote_ = keysheet::makeLabel(QString(), keysheet::font(11), keysheet::TextRole::muted, pickPane_, true);
    pick->addWidget(accountNote_);
    markUsedToggle_ = new QCheckBox(QCoreApplication::translate("InstallKeySheet", "Use this key for the session afterwards"), pickPane_);
    markUsedToggle_->setFont(keysheet::font(12));
    markUsedToggle_->setToolTip(QCoreApplication::translate("InstallKeySheet", "Writes the private key path into the session's settings"));
    // Set before the connection below, so the initial state does not call back into setMarkUsed().
    markUsedToggle_->setChecked(markUsed_);
    connect(markUsedToggle_, &QCheckBox::toggled, this, &InstallKeySheet::setMarkUsed);
    pick->addWidget(markUsedToggle_);
    content()->addWidget(pickPane_);

    const JobPanes panes = addJobPanes();
    workPane_ = panes.work;
    workTitle_ = panes.workTitle;
    progress_ = panes.progress;
    resultPane_ = panes.result;
    headline_ = panes.icon; // the check mark
    resultTitle_ = panes.resultTitle;
    message_ = panes.message;

    cancelButton_ = addButton(QCoreApplication::translate("InstallKeySheet", "Cancel"));
    installButton_ = addButton(QCoreApplication::translate("InstallKeySheet", "Install"));
    doneButton_ = addButton(QCoreApplication::translate("InstallKeySheet", "Done"));
    // Goes through this class's reject(), so that Cancel during a run also closes the connection.
    connect(cancelButton_, &QPushButton::clicked, this, &InstallKeySheet::reject);
    connect(installButton_, &QPushButton::clicked, this, &InstallKeySheet::startInstall);
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
}

// Rewrites every part that depends on the state, whatever has changed, so callers need not know
// which widgets are affected. It only reads the members, so calling it again is harmless.
void InstallKeySheet::refresh() {
    pickPane_->setVisible(phase_ == Phase::pick);
    workPane_->setVisible(phase_ == Phase::working);
    resultPane_->setVisible(phase_ == Phase::done || phase_ == Phase::failed);

    const QList<SavedSession> ssh = currentSshSessions();
    // Stays -1, meaning no selection, when there is no target or when its session has left the
    // library or is no longer an SSH one.
    int index = -1;
    for (int i = 0; target_ && i < ssh.size(); ++i)
        if (ssh.at(i).id == target_->id)
            index = i;
    sessionPick_->setSelection(index);
    emptyNote_->setVisible(ssh.isEmpty());
    accountNote_->setVisible(target_.has_value());
    if (target_)
        accountNote_->setText(accountNote(effectiveOf(env_, *target_)));

    workTitle_->setText(QCoreApplication::translate("InstallKeySheet", "Installing on %1…").arg(target_ ? target_->name : QString()));
    const bool done = phase_ == Phase::done;
    // The last branch also supplies the title during pick and working, but the result pane is
    // hidden then, so that text is not seen.
    const QString title = done ? (alreadyPresent_ ? QCoreApplication::translate("InstallKeySheet", "Already installed") : QCoreApplication::translate("InstallKeySheet", "Installed %1").arg(fileName(key_))) : QCoreApplication::translate("InstallKeySheet", "Install failed");
    showJobPhase(phase_, {headline_, resultTitle_, message_, cancelButton_, installButton_, doneButton_}, target_.has_value(), title,
                 done ? resultText(alreadyPresent_, sessionUsesKey_) : errorMessage_);
}

// The widgets are updated before the signal goes out, so a listener to phaseChanged() finds them
// matching the new phase.
void InstallKeySheet::setPhase(Phase phase) {
    phase_ = phase;
    refresh();
    emit phaseChanged();
}

// Serves both the checkbox's toggled signal and callers in code. Calling setMarkUsed(false) on a
// ticked box unticks it, which emits toggled(false) and enters here again; the box then matches
// and the recursion ends.
void InstallKeySheet::setMarkUsed(bool on) {
    markUsed_ = on;
    if (markUsedToggle_->isChecked() != on)
        markUsedToggle_->setChecked(on);
}

void InstallKeySheet::showEvent(QShowEvent *event) {
    KeySheet::showEvent(event);
    if (initialChosen_)
        return;
    // A widget can receive several show events, for example after being hidden. The flag keeps a
    // later one from scheduling the choice again.
    initialChosen_ = true;
    // The next turn, so the sheet is on screen first.
    QTimer::singleShot(0, this, &InstallKeySheet::chooseInitialTarget);
}

// Prefers the session the sheet was opened with, provided it is still in the library and uses SSH;
// otherwise takes the first SSH session. With no SSH sessions, setTarget() gets no id and the
// target stays empty.
void InstallKeySheet::chooseInitialTarget() {
    if (target_)
        return;
    const QList<SavedSession> ssh = currentSshSessions();
    std::optional<QUuid> pick;
    if (initialTarget_)
        for (const SavedSession &s : ssh)
            if (s.id == initialTarget_->id)
                pick = s.id;
    if (!pick && !ssh.isEmpty())
        pick = ssh.first().id;
    setTarget(pick);
}

// Keeps a copy of the session as it is now, so later edits in the library do not show in target_.
// An id that matches no SSH session clears the target, just as no id does.
void InstallKeySheet::setTarget(const std::optional<QUuid> &sessionID) {
    target_.reset();
    if (sessionID)
        for (const SavedSession &s : currentSshSessions())
            if (s.id == *sessionID)
                target_ = s;
    refresh();
}

void InstallKeySheet::startInstall() {
    // The phase check makes a second click harmless once a run has started, and also bars a start
    // from the done or failed phase.
    if (!target_ || phase_ != Phase::pick)
        return;
    // Clears the results of the run before it starts, since refresh() reads both flags in the done
    // phase.
    alreadyPresent_ = false;
    sessionUsesKey_ = false;
    // One token serves the command, the marker that is watched for and the reading of the result
    // line, so all three must use the same value.
    token_ = AuthorizedKeys::newToken();
    const SavedSession target = *target_;
    const QPointer<InstallKeySheet> self(this);
    // Recorded even when the sheet is gone: a run that succeeded counts.
    auto held = std::make_shared<QPointer<TerminalController>>();
    // The callback may outlive the sheet, so it gets copies of what it needs and reaches the
    // members only through the QPointer.
    const KeyManagerEnvironment env = env_;
    const ManagedKey key = key_;
    const bool markUsed = markUsed_;
    const QString token = token_;
    TerminalController *c = runServerCommand(
        env_.connections, target, AuthorizedKeys::installCommand(key_.publicLine, token_),
        AuthorizedKeys::marker(token_, AuthorizedKeys::kInstallPrefix),
        [self, held, env, key, markUsed, token, target](bool ok, const QString &message) {
            // The run's own copy of the session is passed on, so the result is booked for the
            // server that was contacted even if target_ has changed since.
            if (self) {
                self->finishInstall(ok, message, target);
                return;
            }
            if (!ok)
                return;
            // The callback is created before runServerCommand() returns the controller, so it
            // reaches it through the shared holder that is filled in afterwards. The inner
            // QPointer is null if the controller has been destroyed; the result line then counts
            // as empty.
            const QString hit = *held ? (*held)->expectedOutputHit().value_or(QString()) : QString();
            const auto line = AuthorizedKeys::readResultLine(hit, token);
            applyInstall(env, key, target, line ? line->user : QString(), markUsed, nullptr);
        });
    *held = c;
    controller_ = c;
    if (c)
        execDialogs_ = new ExecDialogs(c, this);
    setPhase(Phase::working);
}

void InstallKeySheet::finishInstall(bool ok, const QString &message, const SavedSession &target) {
    // Reached when the destructor closes the connection: no phase change, record or signal may
    // come from a sheet that is being destroyed.
    if (tearingDown_)
        return;
    // The login dialogs belong to the run, but their parent is the sheet, so without this they
    // would stay until the sheet goes. Deleting a null pointer does nothing.
    delete execDialogs_.data();
    if (!ok) {
        errorMessage_ = message.isEmpty() ? QCoreApplication::translate("InstallKeySheet", "The session ended before the install completed") : message;
        controller_ = nullptr;
        setPhase(Phase::failed);
        return;
    }
    // The output has to be read before controller_ is cleared below.
    const QString hit = controller_ ? controller_->expectedOutputHit().value_or(QString()) : QString();
    const auto line = AuthorizedKeys::readResultLine(hit, token_);
    // With no readable result line this is false, and the remote user passed on below is empty, so
    // applyInstall() falls back to the session's settings.
    alreadyPresent_ = line && line->word == AuthorizedKeys::kInstallPresent;
    bool uses = false;
    const KeyInstallRecord record = applyInstall(env_, key_, target, line ? line->user : QString(), markUsed_, &uses);
    sessionUsesKey_ = uses;
    controller_ = nullptr;
    setPhase(Phase::done);
    // Comes last, so a listener sees the done phase and the final flags.
    emit installed(record);
}

KeyInstallRecord InstallKeySheet::applyInstall(const KeyManagerEnvironment &env, const ManagedKey &key,
                                               const SavedSession &target, const QString &remoteUser,
                                               bool markUsed, bool *usesKey) {
    // Looks the session up again because it may have been edited or deleted during the run. If it
    // is gone, the copy taken at the start still supplies host, port and user for the record.
    std::optional<SavedSession> current = env.library ? env.library->session(target.id) : std::nullopt;
    const SettingsMap e = effectiveOf(env, current.value_or(target));
    KeyInstallRecord r;
    r.fingerprint = key.fingerprint;
    r.sessionID = target.id;
    // The user name reported by the server wins over the configured one, which may be empty when
    // the login asked for it.
    r.user = remoteUser.isEmpty() ? e.value(QStringLiteral("UserName")) : remoteUser;
    r.host = e.value(QStringLiteral("HostName"));
    const QString port = e.value(QStringLiteral("PortNumber"));
    // An unset port is stored as "22", the standard SSH port, so the record always holds a port.
    r.port = port.isEmpty() ? QStringLiteral("22") : port;
    r.installedAt = Timestamp::now();
    if (env.keys)
        env.keys->recordInstall(r);
    bool uses = false;
    // Changes the fresh copy rather than `target`, so edits made to the session during the run are
    // kept. A session deleted meanwhile is not brought back by the save.
    if (markUsed && current && env.library) {
        current->settings.insert(QStringLiteral("PublicKeyFile"), key.path);
        env.library->save(*current);
        uses = true;
    }
    // The caller without a sheet passes null because it has no result text to show.
    if (usesKey)
        *usesKey = uses;
    return r;
}

void InstallKeySheet::cancelRun() {
    // The connection is closed before the dismissal, because a sheet made by present() deletes
    // itself once closed. controller_ is null if the connection has already gone.
    if (controller_ && env_.connections)
        env_.connections->close(controller_.data());
    KeySheet::reject();
}

void InstallKeySheet::reject() {
    if (phase_ == Phase::working) {
        cancelRun();
        return;
    }
    KeySheet::reject();
}

void registerInstallKeySheet(KeyManagerEnvironment env) {
    // The environment is captured by value and used for every later request, so the objects it
    // points to must outlive the opener.
    setInstallSheetOpener([env](const InstallSheetRequest &request) {
        InstallKeySheet::present(request.key, request.initialTarget, env, request.over);
    });
}

} // namespace vendrel
