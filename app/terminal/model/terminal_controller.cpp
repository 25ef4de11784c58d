/*
 * Runs the life of one terminal session: starts a backend, records how it ended, and reconnects a
 * lost one after a countdown. start() clears the state of the previous run and gives the new
 * backend to takeBackend(), whose finished signal leads to streamEnded(). The recorded end then
 * goes to considerReconnect(), and the countdown comes back to start() through reconnect().
 * session_ owns the current backend; one that is replaced is disconnected first, so that its late
 * signals cannot disturb the newer run.
 */
#include "app/terminal/model/terminal_controller.h"

#include <exception>
#include <limits>

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include "app/terminal/terminal_view_callbacks.h"
#include "core/base/helper_lookup.h"
#include "core/client/local_shell_process.h"
#include "core/client/session_process.h"
#include "core/sessions/saved_session.h"
#include "core/settings/app_setting_keys.h"
#include "core/settings/setting_catalogue.h"

namespace vendrel {

namespace {

const QByteArray kConnectionLost = QByteArrayLiteral("\r\n--- connection lost ---\r\n");

// Handles only the user's own home: "~" and "~/x" are expanded, while "~bob/x" comes back
// unchanged.
QString expandTilde(const QString &path) {
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

double secondsBetween(std::chrono::steady_clock::time_point a,
                      std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

TerminalController::TerminalController(ConnectionRequest request, TerminalViewPort *view,
                                       BackendFactory backendFactory, Timing timing,
                                       QObject *parent)
    : QObject(parent), request_(std::move(request)), view_(view),
      backendFactory_(std::move(backendFactory)), timing_(std::move(timing)) {
    settings_ = request_.settings;
    title_ = request_.title;
    applyAppearance();

    // reconnectTimer_ is left out because it has to fire again for each step of the countdown.
    for (QTimer *t : {&outputTimer_, &startupTimer_, &watchdog_, &eventLogTimer_})
        t->setSingleShot(true);
    outputTimer_.setInterval(timing_.outputBatch);
    startupTimer_.setInterval(timing_.startupQuiet);
    watchdog_.setInterval(timing_.connectWatchdog);
    eventLogTimer_.setInterval(timing_.eventLogBatch);
    reconnectTimer_.setInterval(timing_.countdownStep);
    connect(&outputTimer_, &QTimer::timeout, this, &TerminalController::flushOutput);
    connect(&startupTimer_, &QTimer::timeout, this, &TerminalController::startupFired);
    connect(&eventLogTimer_, &QTimer::timeout, this, &TerminalController::flushEventLog);
    connect(&reconnectTimer_, &QTimer::timeout, this, &TerminalController::countdownTick);
    connect(&watchdog_, &QTimer::timeout, this, [this] {
        // Only for the backend it was armed for; a newer run has its own.
        if (session_ && session_.get() == watchdogFor_)
            session_->terminate();
    });
}

TerminalController::~TerminalController() {
    // The owner may drop the controller from inside one of the backend's
    // own signals (close-on-exit); the backend goes on the next turn.
    if (session_) {
        SessionBackend *b = session_.release();
        // Disconnected before terminate(), so that no signal it causes can reach a controller that
        // is being destroyed.
        QObject::disconnect(b, nullptr, this, nullptr);
        b->terminate();
        b->deleteLater();
    }
}

TerminalViewCallbacks TerminalController::viewCallbacks() {
    // The view may keep these callbacks longer than the controller lives; through the weak pointer
    // they then do nothing.
    QPointer<TerminalController> self(this);
    TerminalViewCallbacks c;
    c.sizeChanged = [self](int columns, int rows) {
        if (self)
            self->resizeTerminal(columns, rows);
    };
    c.titleChanged = [self](const QString &title) {
        if (self)
            self->remoteTitle(title);
    };
    c.send = [self](const QByteArray &bytes) {
        if (self)
            self->send(bytes);
    };
    c.bell = [self] {
        if (self)
            self->bell();
    };
    c.copyToClipboard = [self](const QByteArray &text) {
        if (self)
            self->copyToClipboard(text);
    };
    return c;
}

SessionProcess *TerminalController::helper() const {
    // Null without a session and for a backend of another kind, such as a local shell, so callers
    // can use it to test for a helper.
    return qobject_cast<SessionProcess *>(session_.get());
}

bool TerminalController::settingIs(const char *key, const char *value) const {
    // A missing key matches no value, not even an empty one.
    const auto it = settings_.constFind(QLatin1String(key));
    return it != settings_.cend() && *it == QLatin1String(value);
}

// -- published state ---------------------------------------------------------

void TerminalController::setEnded(std::optional<SessionEnd> end) {
    ended_ = std::move(end);
    emit endedChanged();
    // Called through a copy, since the callback may release the controller that holds the
    // original.
    if (const auto changed = onEndedChanged)
        changed();
}

void TerminalController::setNotice(std::optional<QString> notice) {
    if (notice_ == notice)
        return;
    notice_ = std::move(notice);
    emit noticeChanged();
}

void TerminalController::setReconnecting(bool on) {
    if (reconnecting_ == on)
        return;
    reconnecting_ = on;
    emit reconnectingChanged();
}

void TerminalController::setCountdown(std::optional<int> seconds) {
    if (reconnectCountdown_ == seconds)
        return;
    reconnectCountdown_ = seconds;
    emit reconnectCountdownChanged();
}

// -- rules -------------------------------------------------------------------

TerminalController::Settings TerminalController::helperMap(const Settings &settings) {
    Settings map = SavedSession::helperSettings(settings);
    const QString logType = map.value(QStringLiteral("LogType"));
    // Logging is on but no file is named: the catalogue's default name is used, or the key is
    // removed so that no empty name is passed on.
    if (map.contains(QStringLiteral("LogType")) && logType != QLatin1String("0") &&
        map.value(QStringLiteral("LogFileName")).isEmpty()) {
        const auto fallback = SettingCategory::fallback(QStringLiteral("LogFileName"));
        if (fallback && !fallback->isEmpty())
            map.insert(QStringLiteral("LogFileName"), *fallback);
        else
            map.remove(QStringLiteral("LogFileName"));
    }
    const QString name = map.value(QStringLiteral("LogFileName"));
    if (!name.isEmpty()) {
        // The result is always absolute. With the home directory /home/u, both "~/a.log" and
        // "a.log" become "/home/u/a.log", while "/tmp/a.log" stays as it is.
        QString path = expandTilde(name);
        if (!path.startsWith(QLatin1Char('/')))
            path = QDir::homePath() + QLatin1Char('/') + path;
        map.insert(QStringLiteral("LogFileName"), path);
    }
    return map;
}

QString TerminalController::localShellPath(const Settings &settings) {
    const QString configured = settings.value(QLatin1String(appsetting::kShell));
    if (!configured.isEmpty())
        return configured;
    const QString env = qEnvironmentVariable("SHELL");
    if (!env.isEmpty())
        return env;
    // The account's entry counts only if it names a shell; a missing entry or an empty field falls
    // through to /bin/sh.
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell)
        return QString::fromLocal8Bit(pw->pw_shell);
    return QStringLiteral("/bin/sh");
}

QString TerminalController::startDirectory(const Settings &settings) {
    const QString dir = settings.value(QLatin1String(appsetting::kStartDir));
    return dir.isEmpty() ? QDir::homePath() : expandTilde(dir);
}

QMap<QString, QString> TerminalController::localShellEnvironment(const QString &terminalType) {
    QMap<QString, QString> env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));
    // Inserted after the inherited variables, so these values replace any the application was
    // itself started with.
    env.insert(QStringLiteral("TERM"),
               terminalType.isEmpty() ? QStringLiteral("xterm-256color") : terminalType);
    env.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    env.insert(QStringLiteral("TERM_PROGRAM"), QStringLiteral("Vendrel"));
    env.insert(QStringLiteral("TERM_PROGRAM_VERSION"), QCoreApplication::applicationVersion());
    return env;
}

bool TerminalController::looksLost(const SessionEnd &end) {
    // An exit code of 1 without error text is an ordinary end, not a loss. The ends this class
    // records itself use -1 and so look lost, a user's disconnect included; considerReconnect()
    // sorts those out by its flags.
    return !end.error.isEmpty() || end.exitCode < 0 ||
           end.exitCode == std::numeric_limits<std::int32_t>::max();
}

// -- lifecycle ---------------------------------------------------------------

void TerminalController::start() {
    // A countdown still running would otherwise call reconnect() later and replace the backend
    // started here.
    cancelReconnect();
    watchdog_.stop();
    watchdogFor_ = nullptr;

    // Read before started_ is set: the first run is a plain connect, and each later one shows as
    // reconnecting.
    setReconnecting(started_);
    started_ = true;
    connectedAt_ = timing_.now();

    // Output still waiting from the previous run is dealt with before that run's state is cleared.
    flushOutput();
    setEnded(std::nullopt);
    setNotice(std::nullopt);
    userDisconnected_ = false;
    userAborted_ = false;

    eventLog_.clear();
    pendingEventLog_.clear();
    eventLogTimer_.stop();
    emit eventLogChanged();
    autoFilledAccounts_.clear();
    ++keychainLookupSerial_;
    pendingKeychainPrompt_.reset();
    promptedUser_.reset();
    localEditBuffer_.clear();
    specials_.clear();

    startupPending_ = !settings_.value(QLatin1String(appsetting::kStartupCommand)).isEmpty();
    startupTimer_.stop();
    sawExpectedOutput_ = false;
    expectedOutputHit_.reset();
    outputTail_.clear();
    if (startupPending_)
        scheduleStartupCommand();

    const int columns = view_->columns();
    const int rows = view_->rows();
    isLocal_ = settings_.value(QStringLiteral("Protocol")) == QLatin1String("local");

    std::unique_ptr<SessionBackend> backend;
    QString failure;
    // A factory takes precedence over the Protocol setting. An exception becomes the failure text,
    // and a null result without one gets a general message, so a failed start always has something
    // to show.
    if (backendFactory_) {
        try {
            backend = backendFactory_();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!backend && failure.isEmpty())
            failure = QCoreApplication::translate("TerminalController", "The session could not be started.");
    } else if (isLocal_) {
        auto result = LocalShellProcess::start(
            localShellPath(settings_), startDirectory(settings_), columns, rows,
            localShellEnvironment(settings_.value(QStringLiteral("TerminalType"))));
        if (result.process)
            backend = std::move(result.process);
        else
            failure = result.error ? result.error->description()
                                   : QCoreApplication::translate("TerminalController", "The session could not be started.");
    } else {
        auto result = SessionProcess::start(SessionProcess::Configuration::forHelper(kSessionHelper));
        if (result.process) {
            Settings open = helperMap(settings_);
            // The size is added last, so the view's real columns and rows win over any stored in
            // the settings.
            open.insert(QStringLiteral("TermWidth"), QString::number(columns));
            open.insert(QStringLiteral("TermHeight"), QString::number(rows));
            result.process->sendOpen(open);
            backend = std::move(result.process);
        } else {
            failure = result.error.isEmpty() ? QCoreApplication::translate("TerminalController", "The session helper could not be started.")
                                             : result.error;
        }
    }

    // This path returns without considerReconnect(): although -1 looks like a loss, a backend that
    // could not be started begins no countdown.
    if (!backend) {
        setReconnecting(false);
        setEnded(SessionEnd{-1, failure});
        return;
    }
    takeBackend(std::move(backend));
    if (!isLocal_) {
        // Remembers which backend the timer is for, so that a late timeout cannot terminate its
        // successor. A local shell has no connection to wait for and gets no watchdog.
        watchdogFor_ = session_.get();
        watchdog_.start();
    }
}

void TerminalController::takeBackend(std::unique_ptr<SessionBackend> backend) {
    dropBackend(); // a start over a running backend replaces it
    session_ = std::move(backend);
    SessionBackend *b = session_.get();
    // The backend's address travels with each signal, which lets streamEnded() ignore one that is
    // no longer current.
    connect(b, &SessionBackend::sessionEvent, this,
            [this, b](const SessionEvent &event) { handle(b, event); });
    connect(b, &SessionBackend::finished, this, [this, b] { streamEnded(b); });
}

void TerminalController::dropBackend() {
    if (!session_)
        return;
    SessionBackend *old = session_.release();
    // Cut off before close() and terminate(), so streamEnded() never hears of this backend and no
    // end is recorded for it. Deletion waits for the event loop because the call may come from one
    // of the backend's own signals.
    QObject::disconnect(old, nullptr, this, nullptr);
    old->close();
    old->terminate();
    old->deleteLater();
}

void TerminalController::restart() {
    if (session_) {
        userDisconnected_ = true;
        dropBackend();
    }
    // A restart begins on a reset view, whereas reconnect() leaves the earlier output and the
    // connection-lost line in place.
    view_->reset();
    start();
}

void TerminalController::reconnect() {
    cancelReconnect();
    dropBackend();
    start();
    // start() clears ended_ and sets it again only if no backend came up, so the file browser
    // follows only a session that did start.
    if (!ended_ && sftp_)
        sftp_->reconnect();
}

void TerminalController::disconnect() {
    cancelReconnect();
    watchdog_.stop();
    if (sftp_)
        sftp_->disconnect();
    if (session_) {
        // Set before the backend is told to close, because streamEnded() reads it to record
        // "Disconnected" and considerReconnect() reads it to stay quiet. Unlike in dropBackend(),
        // the signals stay connected, so the end is still reported.
        userDisconnected_ = true;
        session_->close();
        session_->terminate();
    }
}

TerminalSftpModel *TerminalController::sftpModel() {
    // Built on first use from the settings and title in force at that moment, then kept for later
    // calls.
    if (!sftp_)
        sftp_ = makeTerminalSftpModel(helperMap(settings_), title_);
    return sftp_.get();
}

void TerminalController::setFiles(bool on) {
    if (files_ == on)
        return;
    files_ = on;
    emit filesChanged();
}

void TerminalController::detachFromSession() { request_.sessionID.reset(); }

void TerminalController::cancelReconnect() {
    reconnectTimer_.stop();
    // The number must go as well as the timer, since considerReconnect() takes either one as a
    // sign that a reconnect is already planned.
    setCountdown(std::nullopt);
}

void TerminalController::applySettings(const Settings &map) {
    Settings next = map;
    // A key that was set before but is absent from the new map returns to its catalogue default.
    // If a key held 5 and its default is 0, an empty map yields 0, which the comparison below then
    // sees as a change. A key without a default is left out.
    for (auto it = settings_.cbegin(); it != settings_.cend(); ++it) {
        if (map.contains(it.key()))
            continue;
        if (const auto fallback = SettingCategory::fallback(it.key()))
            next.insert(it.key(), *fallback);
    }
    // Computed before settings_ is replaced, as it is the old side of the comparison.
    const Settings oldHelper = helperMap(settings_);
    settings_ = next;
    applyAppearance();
    emit settingsChanged();

    // Only a running helper is told. Otherwise the new settings simply wait for the next start(),
    // which reads settings_.
    if (SessionProcess *p = helper()) {
        const Settings newHelper = helperMap(settings_);
        Settings changes;
        for (auto it = newHelper.cbegin(); it != newHelper.cend(); ++it) {
            const auto old = oldHelper.constFind(it.key());
            if (old == oldHelper.cend() || *old != it.value())
                changes.insert(it.key(), it.value());
        }
        if (!changes.isEmpty())
            p->sendChangeSettings(changes);
    }
}

void TerminalController::handleExit(const ExitEvent &exit) {
    // The callbacks may release the controller (the registry's close).
    QPointer<TerminalController> self(this);
    setEnded(SessionEnd{exit.code, exit.error});
    if (!self)
        return;
    // "2" closes the window after any exit, "1" only after a clean one, and other values keep it
    // open. A missing setting counts as "1".
    const QString rule = settings_.value(QStringLiteral("CloseOnExit"), QStringLiteral("1"));
    const bool clean = ended_->isClean();
    if (rule == QLatin1String("2") || (rule == QLatin1String("1") && clean)) {
        // Set before the callback, and it also keeps considerReconnect() from reviving a session
        // whose window was told to close.
        closedOnExit_ = true;
        // A copy: the callback may release the controller that holds it.
        if (const auto close = closeWindow)
            close();
        if (!self)
            return;
    }
    considerReconnect();
}

void TerminalController::streamEnded(SessionBackend *from) {
    // A signal from a backend that has since been replaced must not end the current run.
    if (from != session_.get())
        return;
    flushOutput();
    const bool hadRequest = prompt_ || hostKey_ || dialog_;
    // Nobody is left to receive an answer. All three requests are cleared before any signal goes
    // out, so a listener never sees one gone and another still open.
    prompt_.reset();
    hostKey_.reset();
    dialog_.reset();
    pendingKeychainPrompt_.reset();
    if (hadRequest) {
        emit promptChanged();
        emit hostKeyChanged();
        emit dialogChanged();
    }
    SessionBackend *old = session_.release();
    old->deleteLater();
    // An end already recorded by handleExit() is kept, because it carries the real exit code.
    // Without one, the stream stopped unannounced: the end gets -1, with the current notice as its
    // error text.
    if (!ended_) {
        QPointer<TerminalController> self(this);
        if (userDisconnected_)
            setEnded(SessionEnd{-1, QCoreApplication::translate("TerminalController", "Disconnected")});
        else
            setEnded(SessionEnd{-1, notice_.value_or(QString())});
        if (!self)
            return;
    }
    watchdog_.stop();
    watchdogFor_ = nullptr;
    setReconnecting(false);
    considerReconnect();
}

void TerminalController::considerReconnect() {
    if (!ended_ || !looksLost(*ended_))
        return;
    // An end the user asked for can look just like a lost connection, so these flags decide, not
    // the exit code.
    if (userDisconnected_ || userAborted_ || closedOnExit_ || isLocal_)
        return;
    // One loss can arrive here twice, from handleExit() and again from streamEnded(); the second
    // call finds the countdown and leaves it alone.
    if (reconnectTimer_.isActive() || reconnectCountdown_)
        return;
    if (settingIs(appsetting::kAutoReconnect, "0"))
        return;
    // The backoff is given how long the run lasted, counted from start() and not from a completed
    // login.
    const double delay = backoff_.nextDelay(secondsBetween(connectedAt_, timing_.now()));
    view_->feed(kConnectionLost);
    // Fractions are cut off, so a delay of 2.5 counts down from 2.
    setCountdown(int(delay));
    reconnectTimer_.start();
}

void TerminalController::countdownTick() {
    // From 2, the first tick shows 1, and the second shows 0 and reconnects in the same call. A
    // countdown that begins at 0 reconnects on its first tick.
    if (reconnectCountdown_ && *reconnectCountdown_ > 0)
        setCountdown(*reconnectCountdown_ - 1);
    if (!reconnectCountdown_ || *reconnectCountdown_ <= 0) {
        reconnectTimer_.stop();
        reconnect();
    }
}

// A startup command held while a request was open would otherwise wait
// for output that a quiet session never prints.
void TerminalController::rearmStartupIfAnswered() {
    // All three requests must be settled; while one is still open, the command stays held.
    if (startupPending_ && !prompt_ && !hostKey_ && !dialog_)
        scheduleStartupCommand();
}

} // namespace vendrel
