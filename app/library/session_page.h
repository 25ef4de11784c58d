// The saved-session page: the session's name and a one-line summary in the
// header, Connect (or Terminal while it is live) at its trailing end, and
// the settings navigation: General (name, folder, the "session" category,
// the jump host), Monitoring for sessions that can be monitored, then the
// categories of the session's protocol. Every edit saves the session at
// once through the library; a session the library no longer holds is not
// written again (a late edit must not bring it back).
//
// Also here: the default-settings page, the same navigation over the
// library's default settings.
#pragma once

#include <functional>

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "core/sessions/saved_session.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vendrel {

class DetailPages;
class DetailScaffold;
class SessionLibrary;
class SessionSettingsPanel;
class TagEditor;
class TerminalController;

// "5 minutes ago" and the like: how long before `now` `then` was.
QString relativeTimeText(const QDateTime &then, const QDateTime &now);

// "host · SSH · port 22 · via J · saved 5 minutes ago".
QString sessionSubtitle(const SessionLibrary &library, const SavedSession &session, const QDateTime &now);

// Forget: removes from the keyring the secrets saved for a session with
// these effective settings: its server password (of that protocol, user,
// host and port; any user when no UserName is set), its key passphrase and
// its proxy password. Other sessions' secrets stay. `done` runs on
// `context`'s thread with how many items went, and whether the keyring
// failed (unreachable, locked or an error) on any of the steps.
struct ForgetResult {
    int removed = 0;
    bool failed = false;
};
void forgetSavedSecrets(const SettingsMap &effective, const QObject *context,
                        std::function<void(ForgetResult)> done);
// The accounts among `accounts` that hold the server password Forget
// removes (the UserName-less case lists them first).
QStringList serverPasswordAccounts(const SettingsMap &effective, const QStringList &accounts);

class SessionPage : public QWidget {
    Q_OBJECT

public:
    // `live`: the session's connection, when it has one.
    SessionPage(DetailPages &pages, int pane, const SavedSession &session, TerminalController *live,
                QWidget *parent = nullptr);

    QUuid sessionId() const { return id_; }
    // The library's copy, else the one the page was made with.
    SavedSession session() const;
    DetailScaffold *scaffold() const { return scaffold_; }
    SessionSettingsPanel *panel() const { return panel_; }
    // "Connect" or "Terminal".
    QPushButton *actionButton() const { return action_; }
    QPushButton *forgetButton() const { return forget_; }
    // The line under Forget, for a few seconds after a press.
    QLabel *forgetNote() const { return forgetNote_; }
    static constexpr int kForgetNoteMs = 3000;

private:
    // Saves `s` unless the library no longer holds the session.
    void write(const SavedSession &s);
    void refreshHeader();
    QWidget *makeGeneral();
    QWidget *makeMonitoring();
    QWidget *makeTagsAndNotes();
    void forget();
    SessionAppSettings appSettings() const;
    void setAppSettings(const SessionAppSettings &app);

    DetailPages &pages_;
    int pane_;
    QUuid id_;
    SavedSession copy_;
    bool live_;
    DetailScaffold *scaffold_ = nullptr;
    SessionSettingsPanel *panel_ = nullptr;
    QPushButton *action_ = nullptr;
    QPushButton *forget_ = nullptr;
    QLabel *forgetNote_ = nullptr;
    QTimer *forgetNoteTimer_ = nullptr;
};

QWidget *makeDefaultSettingsPage(DetailPages &pages, QWidget *parent);

} // namespace vendrel
