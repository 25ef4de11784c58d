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

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "core/sessions/saved_session.h"

class QLineEdit;
class QPushButton;

namespace vendrel {

class DetailPages;
class DetailScaffold;
class SessionLibrary;
class SessionSettingsPanel;
class TerminalController;

// "5 minutes ago" and the like: how long before `now` `then` was.
QString relativeTimeText(const QDateTime &then, const QDateTime &now);

// "host · SSH · port 22 · via J · saved 5 minutes ago".
QString sessionSubtitle(const SessionLibrary &library, const SavedSession &session, const QDateTime &now);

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

private:
    // Saves `s` unless the library no longer holds the session.
    void write(const SavedSession &s);
    void refreshHeader();
    QWidget *makeGeneral();
    QWidget *makeMonitoring();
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
};

QWidget *makeDefaultSettingsPage(DetailPages &pages, QWidget *parent);

} // namespace vendrel
