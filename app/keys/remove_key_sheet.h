// The sheet that takes a managed key's public line back off a server: the
// target is a recorded install of the key (first) or another saved SSH
// session; one command over an ordinary login removes every line holding
// the key, then the key's install records for that account are cleared
// and the saved sessions that reach that account with this key stop
// pointing at it. Window-modal; show it with open() or present().
#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "app/keys/key_manager_environment.h"
#include "app/keys/key_sheet_controls.h"
#include "app/keys/model/managed_key.h"
#include "app/keys/server_command_run.h"
#include "core/sessions/saved_session.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vendrel {

class TerminalController;

class RemoveKeySheet : public KeySheet {
    Q_OBJECT

public:
    // Escape and Cancel: dismisses; while running, cancelRun().
    void reject() override;

    using Phase = KeySheet::JobPhase;

    // A place to remove the key from: a session, and the install record it
    // comes from (none for a plain session).
    struct Target {
        SavedSession session;
        std::optional<KeyInstallRecord> record;
        // The session's UUID, "|", the record's label.
        QString identity() const;
        friend bool operator==(const Target &, const Target &) = default;
    };
    struct RecordedInstall {
        KeyInstallRecord record;
        SavedSession session;
    };

    RemoveKeySheet(const ManagedKey &key, KeyManagerEnvironment env, QWidget *parent);
    ~RemoveKeySheet() override;
    static RemoveKeySheet *present(const ManagedKey &key, KeyManagerEnvironment env, QWidget *over);

    // -- what the stores give (derived each time) -------------------------
    // The key's records (oldest first) whose session still exists, with it.
    QList<RecordedInstall> recordedInstalls() const;
    // Labels of the key's records without a saved session.
    QStringList orphanLabels() const;
    // SSH sessions in library order with no recorded install of the key.
    QList<SavedSession> otherSessions() const;
    // Every target the menu offers, in menu order.
    QList<Target> targets() const;

    // -- rules -------------------------------------------------------------
    // The text of the done phase.
    static QString resultText(bool wasAbsent, int clearedCount);
    // Whether `session`'s effective UserName, HostName and PortNumber ("22"
    // when empty) are these.
    static bool matchesDestination(const SavedSession &session, const DefaultSettings &defaults,
                                   const QString &user, const QString &host, const QString &port);
    // What a successful run changes, whether or not the sheet is still
    // there: the key's records for the account go, and the sessions that
    // use the key for it (the target always) get an empty "PublicKeyFile".
    // Returns how many sessions were changed.
    static int applyRemoval(const KeyManagerEnvironment &env, const ManagedKey &key, const SavedSession &target,
                            const QString &loginName);

    // -- state -------------------------------------------------------------
    const ManagedKey &key() const { return key_; }
    Phase phase() const { return phase_; }
    const std::optional<Target> &target() const { return target_; }
    const QString &errorMessage() const { return errorMessage_; }
    bool wasAbsent() const { return wasAbsent_; }
    int clearedCount() const { return clearedCount_; }
    TerminalController *controller() const { return controller_.data(); }
    ExecDialogs *execDialogs() const { return execDialogs_; }

    // -- actions -----------------------------------------------------------
    void chooseInitialTarget();
    // The menu's entry at `index` of targets() (out of range: none).
    void setTargetIndex(int index);
    void startRemoval();
    void finishRemoval(bool ok, const QString &message, const SavedSession &target);
    void cancelRun();

    // -- widgets -----------------------------------------------------------
    MenuPick *targetPick() const { return targetPick_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QPushButton *removeButton() const { return removeButton_; }
    QPushButton *doneButton() const { return doneButton_; }
    QLabel *resultTitle() const { return resultTitle_; }
    QLabel *message() const { return message_; }
    QLabel *emptyNote() const { return emptyNote_; }
    // The orphan lines as shown.
    QStringList orphanLines() const;

signals:
    void phaseChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void rebuildMenu();
    void setPhase(Phase phase);
    void refresh();

    ManagedKey key_;
    KeyManagerEnvironment env_;
    Phase phase_ = Phase::pick;
    std::optional<Target> target_;
    QString errorMessage_;
    bool wasAbsent_ = false;
    int clearedCount_ = 0;
    QString token_;
    QPointer<TerminalController> controller_;
    QPointer<ExecDialogs> execDialogs_;
    bool initialChosen_ = false;
    bool tearingDown_ = false; // the destructor closes the run: no result then

    QWidget *pickPane_ = nullptr;
    QWidget *workPane_ = nullptr;
    QWidget *resultPane_ = nullptr;
    MenuPick *targetPick_ = nullptr;
    QLabel *emptyNote_ = nullptr;
    QVBoxLayout *orphanBox_ = nullptr;
    QLabel *workTitle_ = nullptr;
    QLabel *icon_ = nullptr;
    QLabel *resultTitle_ = nullptr;
    QLabel *message_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPushButton *removeButton_ = nullptr;
    QPushButton *doneButton_ = nullptr;
};

} // namespace vendrel
