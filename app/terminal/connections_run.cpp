// The registry's hidden one-shot command runs (the key manager's install
// and remove commands).
#include <QCoreApplication>

#include "app/terminal/command_run.h"
#include "app/terminal/connections.h"

namespace vendrel {
namespace {

QString closedText() { return QCoreApplication::translate("vendrel::Connections", "Connection closed"); }

} // namespace

TerminalController *Connections::runCommand(const SavedSession &session, const QString &command,
                                            const std::optional<QString> &marker,
                                            CommandCompletion completion) {
    // The answer is posted to the application object, so it arrives even if this registry is
    // destroyed first.
    if (!library_) {
        // Never from inside the caller's own call.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [completion = std::move(completion)] {
            if (completion)
                completion(false, QCoreApplication::translate("vendrel::Connections", "No session library"));
        }, Qt::QueuedConnection);
        return nullptr;
    }
    SettingsMap settings = library_->effectiveSettings(session);
    settings.insert(QStringLiteral("RemoteCommand"), command);
    settings.insert(QStringLiteral("NoPTY"), QStringLiteral("1"));
    // A connection that closed itself on exit would go through close() first, and the run would
    // report "Connection closed" instead of its result.
    settings.insert(QStringLiteral("CloseOnExit"), QStringLiteral("0"));
    settings.insert(QStringLiteral("Vendrel.AutoReconnect"), QStringLiteral("0"));
    // Typed into the command's input, it would become the command's data.
    settings.remove(QStringLiteral("Vendrel.StartupCommand"));

    ConnectionRequest request;
    request.sessionID = session.id;
    request.title = session.name;
    request.settings = std::move(settings);

    // In the background and hidden: no pane changes, and controller() passes it over when asked
    // for the session.
    TerminalController *c = open(request, std::nullopt, true, true);
    // Before any of the run's output is handled: that arrives through the
    // event loop.
    c->expectedOutput = marker;
    runs_.append(new CommandRun(this, c, std::move(completion), commandTimeLimit_));
    return c;
}

int Connections::pendingCommandRuns() const {
    int n = 0;
    // A finished run is still listed while its completion is being called, and is not counted.
    for (const CommandRun *run : runs_)
        n += run->isDone() ? 0 : 1;
    return n;
}

// Called from inside the run's own finish(), hence the deferred deletion.
void Connections::runEnded(CommandRun *run) {
    runs_.removeAll(run);
    run->deleteLater();
}

CommandRun::CommandRun(Connections *registry, TerminalController *controller,
                       Connections::CommandCompletion completion, std::chrono::milliseconds limit)
    : QObject(registry), registry_(registry), controller_(controller), completion_(std::move(completion)),
      remaining_(limit.count()) {
    // Queued, because check() closes the controller, which must not happen inside the controller's
    // own signal.
    connect(controller, &TerminalController::endedChanged, this, &CommandRun::check, Qt::QueuedConnection);
    for (auto changed : {&TerminalController::promptChanged, &TerminalController::hostKeyChanged,
                         &TerminalController::dialogChanged})
        connect(controller, changed, this, &CommandRun::pauseOrResume);
    // Covers a controller deleted without close(), which would have cut this connection
    // beforehand.
    connect(controller, &QObject::destroyed, this, [this] {
        if (!done_)
            finish(false, closedText());
    });
    // The end is also looked for every 0.2 s, in case it came without a
    // change notice.
    poll_.setInterval(200);
    connect(&poll_, &QTimer::timeout, this, &CommandRun::check);
    poll_.start();
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, &CommandRun::timedOut);
    limit_.start(int(remaining_));
    // A prompt or an end may have come before the connections above were made. Queued, so the
    // completion cannot run inside runCommand().
    QMetaObject::invokeMethod(this, [this] {
        pauseOrResume();
        check();
    }, Qt::QueuedConnection);
}

// Calling this twice in the same state changes nothing. With a limit of 120000 ms and a prompt
// opening after 30000, about 90000 are kept, and the timer restarts with them once nothing is
// open.
void CommandRun::pauseOrResume() {
    if (done_ || !controller_)
        return;
    // The user's time at a sheet does not count.
    const bool waitingForUser = controller_->prompt() || controller_->hostKey() || controller_->dialog();
    if (waitingForUser && limit_.isActive()) {
        remaining_ = std::max<qint64>(limit_.remainingTime(), 0);
        limit_.stop();
    } else if (!waitingForUser && !limit_.isActive()) {
        limit_.start(int(remaining_));
    }
}

void CommandRun::check() {
    if (done_)
        return;
    if (!registry_ || !controller_) {
        finish(false, closedText());
        return;
    }
    const auto &end = controller_->ended();
    if (!end)
        return;
    bool success = false;
    QString message;
    // Error text or a non-zero exit code means failure even if the marker was seen; exit code 1
    // without error text gives (false, "").
    if (end->exitCode != 0 || !end->error.isEmpty())
        message = end->error;
    else if (!controller_->expectedOutput || controller_->sawExpectedOutput())
        success = true;
    else
        message = controller_->notice().value_or(QString());
    // done_ is raised just for this call: close() then passes the run over instead of ending it
    // with "Connection closed". Lowered again, it lets finish() through its own guard.
    done_ = true;
    registry_->close(controller_.data());
    done_ = false;
    finish(success, message);
}

void CommandRun::timedOut() {
    if (done_)
        return;
    // Same order as in check(), so that the caller hears "Timed out" and not "Connection closed".
    done_ = true;
    if (registry_ && controller_)
        registry_->close(controller_.data());
    done_ = false;
    finish(false, QCoreApplication::translate("vendrel::Connections", "Timed out"));
}

void CommandRun::finish(bool success, const QString &message) {
    if (done_)
        return;
    // Set before the completion is called, so a close() or a second finish() from within it does
    // not report again.
    done_ = true;
    poll_.stop();
    limit_.stop();
    if (const auto completion = std::exchange(completion_, nullptr))
        completion(success, message);
    if (registry_)
        registry_->runEnded(this);
    else
        deleteLater();
}

} // namespace vendrel
