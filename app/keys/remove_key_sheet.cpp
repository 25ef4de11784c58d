/*
 * Takes a public key off a server through a dialog that goes from picking a target to a running
 * command and then to a done or failed page. The targets are derived from the stores on each call,
 * and the menu, setTargetIndex() and refresh() share their order. startRemoval() launches the
 * command; its callback hands the outcome to finishRemoval(), or applies a success by itself when
 * the sheet is gone. Either way applyRemoval() updates install records and saved sessions. Phase
 * changes go through setPhase(), which redraws the widgets from the members.
 */
#include "app/keys/remove_key_sheet.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/keys/key_sheet_style.h"
#include "app/keys/model/authorized_keys_commands.h"
#include "app/keys/server_command_run.h"
#include "app/terminal/model/terminal_controller.h"
#include "core/sessions/session_store.h"

namespace vendrel {
namespace {

// Looks at the effective settings, not just the session's own; without a Protocol entry in them
// the session counts as SSH.
bool isSsh(const SavedSession &s, const DefaultSettings &defaults) {
    return SessionStore::effectiveSettings(defaults, s.settings)
               .value(QStringLiteral("Protocol"), QStringLiteral("ssh")) == QStringLiteral("ssh");
}

// A missing and an empty port both become "22", so a session without a port and one that spells
// out 22 compare as the same destination.
QString portOf(const SettingsMap &e) {
    const QString p = e.value(QStringLiteral("PortNumber"));
    return p.isEmpty() ? QStringLiteral("22") : p;
}

// Menu entries that only head a section.
constexpr int kHeader = -2;

} // namespace

// The label keeps two recorded installs on the same session apart; a plain session's identity ends
// with the bar.
QString RemoveKeySheet::Target::identity() const {
    return session.id.toString(QUuid::WithoutBraces) + QLatin1Char('|') + (record ? record->label() : QString());
}

RemoveKeySheet::RemoveKeySheet(const ManagedKey &key, KeyManagerEnvironment env, QWidget *parent)
    : KeySheet(parent), key_(key), env_(std::move(env)) {
    setWindowTitle(QCoreApplication::translate("RemoveKeySheet", "Remove Public Key from Server"));
    // build() has to come first: refresh() uses the panes and the menu without checking them for
    // null.
    build();
    refresh();
}

RemoveKeySheet::~RemoveKeySheet() {
    // Set before the close, which may run the command's callback at once. The callback's QPointer
    // still points at the sheet during this body, so finishRemoval() needs the flag to know that
    // it must not touch the widgets.
    tearingDown_ = true;
    if (phase_ == Phase::working && controller_ && env_.connections)
        env_.connections->close(controller_.data());
}

RemoveKeySheet *RemoveKeySheet::present(const ManagedKey &key, KeyManagerEnvironment env, QWidget *over) {
    auto *sheet = new RemoveKeySheet(key, std::move(env), over);
    // The sheet deletes itself once closed, so a caller that keeps the returned pointer needs a
    // QPointer. open() returns at once and does not wait for the result.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Leaves out records without a session ID and those whose session is no longer saved;
// orphanLabels() picks up exactly these. A session with two records appears twice, once for each.
QList<RemoveKeySheet::RecordedInstall> RemoveKeySheet::recordedInstalls() const {
    QList<RecordedInstall> out;
    if (!env_.keys || !env_.library)
        return out;
    for (const KeyInstallRecord &r : env_.keys->installs(key_))
        if (r.sessionID)
            if (const auto s = env_.library->session(*r.sessionID))
                out.append({r, *s});
    return out;
}

QStringList RemoveKeySheet::orphanLabels() const {
    QStringList out;
    if (!env_.keys)
        return out;
    // Without a library no session can be looked up, so every record of the key counts as an
    // orphan.
    for (const KeyInstallRecord &r : env_.keys->installs(key_))
        if (!r.sessionID || !env_.library || !env_.library->session(*r.sessionID))
            out.append(r.label());
    return out;
}

QList<SavedSession> RemoveKeySheet::otherSessions() const {
    QList<SavedSession> out;
    if (!env_.library)
        return out;
    // Collected first so that a session already offered through its record is not offered again as
    // a plain one.
    QSet<QUuid> recorded;
    for (const RecordedInstall &p : recordedInstalls())
        recorded.insert(p.session.id);
    for (const SavedSession &s : env_.library->sessions())
        if (!recorded.contains(s.id) && isSsh(s, env_.library->defaults()))
            out.append(s);
    return out;
}

// The position in this list is the index stored in the menu and taken by setTargetIndex(). With
// two recorded installs and three other sessions, 0 and 1 are the installs and 2 is the first
// plain session.
QList<RemoveKeySheet::Target> RemoveKeySheet::targets() const {
    QList<Target> out;
    for (const RecordedInstall &p : recordedInstalls())
        out.append({p.session, p.record});
    for (const SavedSession &s : otherSessions())
        out.append({s, std::nullopt});
    return out;
}

QString RemoveKeySheet::resultText(bool wasAbsent, int clearedCount) {
    // Absence is tested first and hides the count: (true, 3) gives the "nothing to remove" text
    // even though three sessions were changed.
    if (wasAbsent)
        return QCoreApplication::translate("RemoveKeySheet", "The key wasn't in ~/.ssh/authorized_keys — nothing to remove; the install record was cleared.");
    if (clearedCount == 0)
        return QCoreApplication::translate("RemoveKeySheet", "Line removed from ~/.ssh/authorized_keys.");
    if (clearedCount == 1)
        return QCoreApplication::translate("RemoveKeySheet", "Line removed from ~/.ssh/authorized_keys — the session no longer points at this key.");
    return QCoreApplication::translate("RemoveKeySheet", "Line removed from ~/.ssh/authorized_keys — %1 sessions no longer point at this key.")
        .arg(qint64(clearedCount));
}

bool RemoveKeySheet::matchesDestination(const SavedSession &session, const DefaultSettings &defaults,
                                        const QString &user, const QString &host, const QString &port) {
    // The three values are compared as exact strings, so the same machine under another host name
    // or alias does not match. The port passed in must already be filled in: an empty one matches
    // nothing, as portOf() never returns an empty string.
    const SettingsMap e = SessionStore::effectiveSettings(defaults, session.settings);
    return e.value(QStringLiteral("UserName")) == user && e.value(QStringLiteral("HostName")) == host &&
           portOf(e) == port;
}

int RemoveKeySheet::applyRemoval(const KeyManagerEnvironment &env, const ManagedKey &key, const SavedSession &target,
                                 const QString &loginName) {
    const DefaultSettings defaults = env.library ? env.library->defaults() : DefaultSettings();
    const SettingsMap e = SessionStore::effectiveSettings(defaults, target.settings);
    // The account the server reported wins over the configured one, which may be empty or differ
    // from the real login. Only without a report does the session's UserName stand in.
    const QString user = loginName.isEmpty() ? e.value(QStringLiteral("UserName")) : loginName;
    const QString host = e.value(QStringLiteral("HostName"));
    const QString port = portOf(e);
    // Records are cleared by fingerprint and account, not by session, so a record made through
    // another session to the same account goes as well.
    if (env.keys)
        env.keys->removeInstalls(key.fingerprint, user, host, port);
    int cleared = 0;
    if (!env.library)
        return cleared;
    // The loop walks its own list and changes copies, because save() updates the library during
    // the walk.
    const QList<SavedSession> sessions = env.library->sessions();
    for (SavedSession s : sessions) {
        // Only a session whose own settings name this key file is touched. The contains() test
        // matters when key.path is empty: value() also gives an empty string for a missing entry,
        // and the two would compare equal.
        if (s.settings.value(QStringLiteral("PublicKeyFile")) != key.path ||
            !s.settings.contains(QStringLiteral("PublicKeyFile")))
            continue;
        // The target passes on its ID alone; other sessions must reach the same account. For
        // deploy on host h, port 22, a session with that user and host and no port is changed, one
        // with no user name is not. With no known user the others are left alone, since two empty
        // names do not prove the same account.
        if (s.id != target.id && (user.isEmpty() || !matchesDestination(s, defaults, user, host, port)))
            continue;
        // The entry is emptied, not removed, so the session keeps saying "no key file" instead of
        // leaving the choice to the defaults.
        s.settings.insert(QStringLiteral("PublicKeyFile"), QString());
        env.library->save(s);
        ++cleared;
    }
    return cleared;
}

void RemoveKeySheet::build() {
    pickPane_ = newPage();
    auto *pick = static_cast<QVBoxLayout *>(pickPane_->layout());
    pick->addWidget(keysheet::makeLabel(QCoreApplication::translate("RemoveKeySheet", "Remove Public Key from Server"), keysheet::headlineFont(),
                                        keysheet::TextRole::primary, pickPane_));
    pick->addWidget(keysheet::makeLabel(QCoreApplication::translate("RemoveKeySheet", "Deletes this key's line from ~/.ssh/authorized_keys over a normal SSH login — targets it was installed to come first."),
                                        keysheet::font(12.5), keysheet::TextRole::muted, pickPane_, true));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    keyGridRow(grid, 0, key_);
    auto *label = new QLabel(QCoreApplication::translate("RemoveKeySheet", "Target"), pickPane_);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, 1, 0);
    // Starts empty and without a selection; rebuildMenu() fills it at the end of build().
    targetPick_ = new MenuPick({}, -1, [this](int index) { setTargetIndex(index); }, MenuPick::kNarrow, pickPane_);
    grid->addWidget(targetPick_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    pick->addLayout(grid);
    emptyNote_ = keysheet::makeLabel(QCoreApplication::translate("RemoveKeySheet", "No SSH sessions saved yet — save one first."), keysheet::font(11),
                                     keysheet::TextRole::muted, pickPane_);
    pick->addWidget(emptyNote_);
    orphanBox_ = new QVBoxLayout;
    orphanBox_->setSpacing(4);
    pick->addLayout(orphanBox_);
    auto *warnRow = new QHBoxLayout;
    warnRow->setSpacing(6);
    auto *warnIcon = new QLabel(pickPane_);
    warnIcon->setPixmap(keysheet::symbol(QStringLiteral("exclamationmark.triangle.fill"), keysheet::warningOrange(this), 12));
    warnRow->addWidget(warnIcon, 0, Qt::AlignTop);
    warnRow->addWidget(keysheet::makeLabel(QCoreApplication::translate("RemoveKeySheet", "If this is the only way into the account, you'll need a password to get back in."),
                                           keysheet::font(11), keysheet::TextRole::warning, pickPane_, true),
                       1);
    pick->addLayout(warnRow);
    content()->addWidget(pickPane_);

    const JobPanes panes = addJobPanes();
    workPane_ = panes.work;
    workTitle_ = panes.workTitle;
    progress_ = panes.progress;
    resultPane_ = panes.result;
    icon_ = panes.icon;
    resultTitle_ = panes.resultTitle;
    message_ = panes.message;

    cancelButton_ = addButton(QCoreApplication::translate("RemoveKeySheet", "Cancel"));
    removeButton_ = addButton(QCoreApplication::translate("RemoveKeySheet", "Remove"));
    doneButton_ = addButton(QCoreApplication::translate("RemoveKeySheet", "Done"));
    // Goes through this class's reject(), so Cancel during a run also ends the connection; Done
    // simply accepts.
    connect(cancelButton_, &QPushButton::clicked, this, &RemoveKeySheet::reject);
    connect(removeButton_, &QPushButton::clicked, this, &RemoveKeySheet::startRemoval);
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because it fills the menu, the orphan box and the empty note, all of which must
    // exist by then.
    rebuildMenu();
}

void RemoveKeySheet::rebuildMenu() {
    targetPick_->clear();
    const QList<RecordedInstall> recorded = recordedInstalls();
    const QList<SavedSession> others = otherSessions();
    auto *model = qobject_cast<QStandardItemModel *>(targetPick_->model());
    auto header = [&](const QString &text) {
        // A header carries kHeader as its data, a value setTargetIndex() takes as no target, and
        // loses its item flags so that it cannot be chosen.
        targetPick_->addItem(text, kHeader);
        if (model)
            model->item(targetPick_->count() - 1)->setFlags(Qt::NoItemFlags);
    };
    // Counts targets, not rows, in step with targets(). With one recorded install and two other
    // sessions the rows hold -2, 0, -2, 1, 2.
    int index = 0;
    if (!recorded.isEmpty()) {
        header(QCoreApplication::translate("RemoveKeySheet", "Recorded installs"));
        for (const RecordedInstall &p : recorded)
            targetPick_->addItem(p.session.name + QStringLiteral(" (") + p.record.label() + QLatin1Char(')'), index++);
    }
    header(QCoreApplication::translate("RemoveKeySheet", "Sessions"));
    for (const SavedSession &s : others)
        targetPick_->addItem(s.name, index++);

    // takeAt() only detaches the item; the label is still a child of the pane and would stay
    // visible, so both are deleted.
    while (QLayoutItem *item = orphanBox_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &label : orphanLabels())
        orphanBox_->addWidget(keysheet::makeLabel(QCoreApplication::translate("RemoveKeySheet", "%1 — session deleted, can't connect").arg(label),
                                                  keysheet::font(11), keysheet::TextRole::faint, pickPane_));
    // Orphans do not keep the note away, as they offer nothing to connect to.
    emptyNote_->setVisible(recorded.isEmpty() && others.isEmpty());
}

QStringList RemoveKeySheet::orphanLines() const {
    QStringList out;
    for (int i = 0; i < orphanBox_->count(); ++i)
        if (auto *l = qobject_cast<QLabel *>(orphanBox_->itemAt(i)->widget()))
            out.append(l->text());
    return out;
}

void RemoveKeySheet::refresh() {
    pickPane_->setVisible(phase_ == Phase::pick);
    workPane_->setVisible(phase_ == Phase::working);
    resultPane_->setVisible(phase_ == Phase::done || phase_ == Phase::failed);
    int index = -1;
    // target_ is a copy and is looked up by value in a fresh list. When no entry equals it, the
    // menu shows no selection, but target_ itself is kept.
    const QList<Target> all = targets();
    for (int i = 0; target_ && i < all.size(); ++i)
        if (all.at(i) == *target_)
            index = i;
    if (index < 0)
        targetPick_->setCurrentIndex(-1);
    else
        targetPick_->setSelection(index);
    workTitle_->setText(QCoreApplication::translate("RemoveKeySheet", "Removing on %1…").arg(target_ ? target_->session.name : QString()));
    const bool done = phase_ == Phase::done;
    // The failure title is also what the pick and working phases compute, but the result page is
    // hidden then.
    const QString title = done ? (wasAbsent_ ? QCoreApplication::translate("RemoveKeySheet", "Not installed there") : QCoreApplication::translate("RemoveKeySheet", "Removed from server")) : QCoreApplication::translate("RemoveKeySheet", "Remove failed");
    showJobPhase(phase_, {icon_, resultTitle_, message_, cancelButton_, removeButton_, doneButton_}, target_.has_value(), title,
                 done ? resultText(wasAbsent_, clearedCount_) : errorMessage_);
}

void RemoveKeySheet::setPhase(Phase phase) {
    // The widgets are brought up to date before the signal, so a listener sees the new phase and
    // the matching page together.
    phase_ = phase;
    refresh();
    emit phaseChanged();
}

void RemoveKeySheet::showEvent(QShowEvent *event) {
    KeySheet::showEvent(event);
    if (initialChosen_)
        return;
    // Marked before the timer fires, so showing the sheet again does not choose a second time. The
    // timer is tied to the sheet and is dropped if the sheet goes first.
    initialChosen_ = true;
    QTimer::singleShot(0, this, &RemoveKeySheet::chooseInitialTarget);
}

void RemoveKeySheet::chooseInitialTarget() {
    // A target set between showing the sheet and the timer is kept. Otherwise the first entry
    // wins, which is a recorded install whenever there is one.
    if (target_)
        return;
    const QList<Target> all = targets();
    if (!all.isEmpty())
        target_ = all.first();
    refresh();
}

void RemoveKeySheet::setTargetIndex(int index) {
    const QList<Target> all = targets();
    if (index >= 0 && index < all.size())
        target_ = all.at(index);
    else
        target_.reset();
    refresh();
}

void RemoveKeySheet::startRemoval() {
    // Stops a second click as well. No code here sets the pick phase again, so one sheet makes at
    // most one run and token_ stays that run's token.
    if (!target_ || phase_ != Phase::pick)
        return;
    wasAbsent_ = false;
    clearedCount_ = 0;
    token_ = AuthorizedKeys::newToken();
    const SavedSession session = target_->session;
    // The callback can outlive the sheet. It therefore takes copies of everything applyRemoval()
    // needs and uses the sheet only through this pointer.
    const QPointer<RemoveKeySheet> self(this);
    // The callback is built before runServerCommand() returns the controller, so it gets a shared
    // slot that is filled right after the call. The QPointer inside turns null if the controller
    // is deleted.
    auto held = std::make_shared<QPointer<TerminalController>>();
    const KeyManagerEnvironment env = env_;
    const ManagedKey key = key_;
    const QString token = token_;
    TerminalController *c = runServerCommand(
        env_.connections, session, AuthorizedKeys::removeCommand(key_.publicLine, token_),
        AuthorizedKeys::marker(token_, AuthorizedKeys::kRemovePrefix),
        [self, held, env, key, token, session](bool ok, const QString &message) {
            if (self) {
                self->finishRemoval(ok, message, session);
                return;
            }
            // With the sheet gone there is nobody to show a failure to, while a success still has
            // to reach the stores.
            if (!ok)
                return;
            // A run that ended well just before a Cancel still counts.
            const QString hit = *held ? (*held)->expectedOutputHit().value_or(QString()) : QString();
            const auto line = AuthorizedKeys::readResultLine(hit, token);
            applyRemoval(env, key, session, line ? line->user : QString());
        });
    *held = c;
    controller_ = c;
    if (c)
        execDialogs_ = new ExecDialogs(c, this);
    setPhase(Phase::working);
}

void RemoveKeySheet::finishRemoval(bool ok, const QString &message, const SavedSession &target) {
    if (tearingDown_)
        return;
    // The dialogs belong to the run and go with it, whatever its outcome; deleting a null pointer
    // does nothing.
    delete execDialogs_.data();
    if (!ok) {
        errorMessage_ = message.isEmpty() ? QCoreApplication::translate("RemoveKeySheet", "The session ended before the removal completed") : message;
        // Cleared before setPhase(), so listeners of phaseChanged() no longer find a controller.
        controller_ = nullptr;
        setPhase(Phase::failed);
        return;
    }
    // Must be read before controller_ is cleared below, since the output line is kept by the
    // controller.
    const QString hit = controller_ ? controller_->expectedOutputHit().value_or(QString()) : QString();
    const auto line = AuthorizedKeys::readResultLine(hit, token_);
    wasAbsent_ = line && line->word == AuthorizedKeys::kRemoveAbsent;
    // Runs for an absent key too: the server no longer has it, so the record and the sessions
    // pointing at it are out of date either way.
    clearedCount_ = applyRemoval(env_, key_, target, line ? line->user : QString());
    controller_ = nullptr;
    setPhase(Phase::done);
}

void RemoveKeySheet::cancelRun() {
    if (controller_ && env_.connections)
        env_.connections->close(controller_.data());
    // Calls the base class directly: this class's own reject() would come straight back here while
    // the phase is still working.
    KeySheet::reject();
}

void RemoveKeySheet::reject() {
    // A plain dismissal would leave the connection open behind the closed sheet; in the other
    // phases there is no run to end.
    if (phase_ == Phase::working) {
        cancelRun();
        return;
    }
    KeySheet::reject();
}

} // namespace vendrel
