// The one way the application quits. requestQuit() decides, in this order:
// a prepared update swap, no connections registry, no open connection or
// a locked application quit at once; otherwise "Quit Vendrel?" asks
// (window-modal, no nested event loop) and Cancel changes nothing. Only
// this object ends the event loop: Qt cannot cancel a quit once
// aboutToQuit has been sent. SIGTERM, SIGINT and SIGHUP quit without
// asking; a desktop session that ends asks the same question (and the
// logout is cancelled while it is open).
//
// Teardown happens in main() after the loop: the object graph closes every
// connection and reaps the helpers, the single-instance socket goes, and
// only then does the process exec itself again ("Restart Now") or run a
// prepared update swap.
#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>

#include <QMessageBox>

#include "app/shell/update/update_checker.h"

class QSessionManager;
class QSocketNotifier;
class QWidget;

namespace vendrel {

class QuitHandling final : public QObject, public UpdateQuitHost {
    Q_OBJECT

public:
    struct Options {
        // Whether an update swap waits for the quit (the installer's).
        std::function<bool()> swapPending;
    };

    explicit QuitHandling(QObject *parent = nullptr);
    QuitHandling(Options options, QObject *parent = nullptr);
    ~QuitHandling() override;

    // The process's quit handling while it exists.
    static QuitHandling *shared();

    // Where the question is shown (the library window; the active window
    // when null or hidden).
    void setAlertParent(QWidget *window) { alertParent_ = window; }

    // `answer`, when given, hears whether the application is now quitting
    // (false after Cancel). A request while the question is open waits for
    // the same answer.
    void requestQuit(std::function<void(bool quitting)> answer) override;
    void requestQuit() { requestQuit(nullptr); }
    // What the rule decides without asking: true when the quit goes ahead
    // at once.
    bool quitsWithoutAsking() const;
    // The open connections the question counts.
    static int openConnectionCount();

    // "Restart Now": the relaunch flag is set only while this quit is
    // decided; when it goes ahead the process re-executes itself after its
    // teardown.
    void restartNow(std::function<void(bool quitting)> answer = nullptr);
    bool relaunchOnQuit() const { return relaunchOnQuit_; }
    // After the loop: whether main() must exec the program again.
    bool relaunchAtExit() const { return relaunchAtExit_; }

    // Ends the loop now, without a question.
    void quitNow();
    bool quitting() const { return quitting_; }

    // SIGTERM, SIGINT and SIGHUP end the loop through quitNow(); one
    // caught earlier (catchQuitSignals()) ends it on its first round.
    void installSignalHandlers();

    // The open question, for tests.
    QMessageBox *alert() const { return alert_; }

signals:
    // The question is on screen.
    void alertShown();

private:
    void answered(bool quit);
    void commitData(QSessionManager &manager);

    Options options_;
    QPointer<QWidget> alertParent_;
    QPointer<QMessageBox> alert_;
    QList<std::function<void(bool)>> waiting_;
    bool relaunchOnQuit_ = false;
    bool relaunchAtExit_ = false;
    bool quitting_ = false;
    QSocketNotifier *signalNotifier_ = nullptr;
};

// From the start of the application on: SIGTERM, SIGINT and SIGHUP are
// caught and kept until a QuitHandling's installSignalHandlers() acts on
// them, so that one arriving while the application is still being built
// quits it cleanly (teardown, exit status 0) rather than killing it.
// False (with a warning) when the signals cannot be caught.
bool catchQuitSignals();

// After the teardown: waits until every helper the connections released
// has ended and been reaped (a helper gets a few seconds to end on its
// own before it is killed), so none outlives the application.
void reapHelpersAtExit();

// After the teardown: runs a prepared update swap when there is one (it
// execs the new program), else re-executes `program` without arguments
// when `relaunch`; logs "Relaunch failed: " and the reason when the exec
// fails. Returns only when nothing was executed.
void execAfterTeardown(const QByteArray &program, bool relaunch);

} // namespace vendrel
