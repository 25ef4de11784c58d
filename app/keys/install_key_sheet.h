// The sheet that puts a managed key's public line into the
// ~/.ssh/authorized_keys of a saved SSH session's server: pick a session,
// run one command over an ordinary login (its prompts, host-key check and
// dialogs shown over this sheet), then record the install and, when asked,
// make the session use the key. Existing lines of the server's file are
// never changed. Window-modal; show it with open() or present().
#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>

#include "app/keys/key_manager_environment.h"
#include "app/keys/key_sheet_controls.h"
#include "app/keys/model/managed_key.h"
#include "app/keys/server_command_run.h"
#include "core/sessions/saved_session.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vendrel {

class TerminalController;

class InstallKeySheet : public KeySheet {
    Q_OBJECT

public:
    // Escape and Cancel: dismisses; while running, cancelRun().
    void reject() override;

    using Phase = KeySheet::JobPhase;

    InstallKeySheet(const ManagedKey &key, std::optional<SavedSession> initialTarget,
                    KeyManagerEnvironment env, QWidget *parent);
    ~InstallKeySheet() override;

    // Builds the sheet over `over`, opens it window-modal and returns it
    // (it deletes itself once closed).
    static InstallKeySheet *present(const ManagedKey &key, std::optional<SavedSession> initialTarget,
                                    KeyManagerEnvironment env, QWidget *over);

    // -- rules ----------------------------------------------------------------
    // The sessions whose effective "Protocol" is "ssh" (none counts as
    // "ssh"), in library order.
    static QList<SavedSession> sshSessions(const QList<SavedSession> &sessions, const DefaultSettings &defaults);
    // The text of the done phase; `usesKey`: the session was made to use
    // the key (asked for, and the session still existed).
    static QString resultText(bool alreadyPresent, bool usesKey);
    // The note under the session picker, from the target's effective
    // settings.
    static QString accountNote(const SettingsMap &effective);

    // -- state ----------------------------------------------------------------
    const ManagedKey &key() const { return key_; }
    Phase phase() const { return phase_; }
    const std::optional<SavedSession> &target() const { return target_; }
    bool markUsed() const { return markUsed_; }
    void setMarkUsed(bool on);
    const QString &errorMessage() const { return errorMessage_; }
    bool alreadyPresent() const { return alreadyPresent_; }
    // Whether the finished run wrote the key into the session.
    bool sessionUsesKey() const { return sessionUsesKey_; }
    // The run's connection while it lasts (null before and after).
    TerminalController *controller() const { return controller_.data(); }
    // The presenter of the run's login sheets (null outside a run).
    ExecDialogs *execDialogs() const { return execDialogs_; }

    // -- actions --------------------------------------------------------------
    // Picks the initial target (run one turn after the sheet is shown;
    // keeps a target already chosen).
    void chooseInitialTarget();
    // Chooses the SSH session with this id (none: no target).
    void setTarget(const std::optional<QUuid> &sessionID);
    // The Install button.
    void startInstall();
    // The run's completion.
    void finishInstall(bool ok, const QString &message, const SavedSession &target);

    // What a successful run records, whether or not its sheet is still
    // there: the install record (replacing the one of the same account),
    // and with `markUsed` the key as the session's "PublicKeyFile" when the
    // session still exists (returned in `usesKey`).
    static KeyInstallRecord applyInstall(const KeyManagerEnvironment &env, const ManagedKey &key,
                                         const SavedSession &target, const QString &remoteUser, bool markUsed,
                                         bool *usesKey);
    // Cancel while running: closes the connection, then dismisses.
    void cancelRun();

    // -- widgets (tests, focus order) -----------------------------------------
    MenuPick *sessionPick() const { return sessionPick_; }
    QCheckBox *markUsedToggle() const { return markUsedToggle_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QPushButton *installButton() const { return installButton_; }
    QPushButton *doneButton() const { return doneButton_; }
    // The done / failed title ("Installed …", "Already installed",
    // "Install failed") and its check mark.
    QLabel *resultTitle() const { return resultTitle_; }
    QLabel *headline() const { return headline_; }
    QLabel *message() const { return message_; }
    QLabel *accountNoteLabel() const { return accountNote_; }
    QLabel *emptyNote() const { return emptyNote_; }

signals:
    void phaseChanged();
    // After a successful run has been recorded (also after a Cancel that
    // came too late to stop it).
    void installed(const KeyInstallRecord &record);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void setPhase(Phase phase);
    void refresh();
    QList<SavedSession> currentSshSessions() const;

    ManagedKey key_;
    std::optional<SavedSession> initialTarget_;
    KeyManagerEnvironment env_;
    Phase phase_ = Phase::pick;
    std::optional<SavedSession> target_;
    bool markUsed_ = true;
    QString errorMessage_;
    bool alreadyPresent_ = false;
    bool sessionUsesKey_ = false;
    QString token_;
    QPointer<TerminalController> controller_;
    QPointer<ExecDialogs> execDialogs_;
    bool initialChosen_ = false;
    bool tearingDown_ = false; // the destructor closes the run: no result then

    QWidget *pickPane_ = nullptr;
    QWidget *workPane_ = nullptr;
    QWidget *resultPane_ = nullptr;
    MenuPick *sessionPick_ = nullptr;
    QCheckBox *markUsedToggle_ = nullptr;
    QLabel *headline_ = nullptr;
    QLabel *intro_ = nullptr;
    QLabel *message_ = nullptr;
    QLabel *accountNote_ = nullptr;
    QLabel *emptyNote_ = nullptr;
    QLabel *workTitle_ = nullptr;
    QLabel *resultTitle_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPushButton *installButton_ = nullptr;
    QPushButton *doneButton_ = nullptr;
};

// Makes the key sheets' install requests (the ready panel's "Install on
// Server…") open InstallKeySheet over `env`; the program entry calls it
// once its models exist.
void registerInstallKeySheet(KeyManagerEnvironment env);

} // namespace vendrel
