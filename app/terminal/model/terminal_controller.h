// The object behind one terminal pane: it runs one session backend (the
// session helper, or a local login shell for Protocol "local"), moves bytes
// between it and the view, keeps the state the sheets and the connection
// page show, and ends, closes or reconnects the session when it stops.
//
// Everything runs on the GUI thread. Timers are single-shot QTimers owned
// by the controller; each acts only while the backend it was started for
// is still the current one. Durations and the clock come from `Timing`, so
// tests run the real rules on short delays.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include "app/terminal/model/connection_request.h"
#include "app/terminal/model/terminal_options.h"
#include "app/terminal/model/terminal_sftp_model.h"
#include "app/terminal/model/terminal_view_port.h"
#include "core/base/reconnect_backoff.h"
#include "core/base/secret.h"
#include "core/client/session_backend.h"
#include "core/client/session_types.h"

namespace vendrel {

struct TerminalViewCallbacks;
class TerminalWindowSetup;

// How a run ended: the backend's exit code (-1 for a failed start or a
// stream that ended without an exit event) and the failure text.
struct SessionEnd {
    std::int32_t exitCode = 0;
    QString error;
    bool isClean() const { return exitCode == 0 && error.isEmpty(); }
    friend bool operator==(const SessionEnd &, const SessionEnd &) = default;
};

// The controller's delays and its clock; tests shorten the delays.
struct TerminalTiming {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    std::chrono::milliseconds outputBatch{8};
    std::chrono::milliseconds startupQuiet{1000};
    std::chrono::milliseconds connectWatchdog{30000};
    std::chrono::milliseconds countdownStep{1000}; // one second of the countdown
    std::chrono::milliseconds bellMute{5000};
    std::chrono::milliseconds eventLogBatch{300};
    Clock now = [] { return std::chrono::steady_clock::now(); };
};

class TerminalController : public QObject {
    Q_OBJECT

public:
    using Settings = QMap<QString, QString>;
    // Throws (std::exception) or returns null when no backend can be made.
    using BackendFactory = std::function<std::unique_ptr<SessionBackend>()>;

    using Timing = TerminalTiming;

    // Bell overload: more than this many bells within the window mutes.
    static constexpr int kBellBurst = 4;
    static constexpr std::chrono::seconds kBellWindow{2};
    static constexpr std::chrono::seconds kBellMemory{7};
    static constexpr int kEventLogTrimAbove = 4000;
    static constexpr int kEventLogKeep = 3000;
    static constexpr qsizetype kMarkerWindow = 4096;

    // `view` must outlive the controller.
    TerminalController(ConnectionRequest request, TerminalViewPort *view,
                       BackendFactory backendFactory = nullptr, Timing timing = Timing(),
                       QObject *parent = nullptr);
    ~TerminalController() override;

    // The callbacks a terminal view calls; they hold the controller weakly.
    TerminalViewCallbacks viewCallbacks();

    // -- lifecycle --------------------------------------------------------
    void start();
    void restart();
    void disconnect();
    void reconnect();
    void cancelReconnect();
    void applySettings(const Settings &map);

    // -- answers (the sheets) ---------------------------------------------
    // No answers: cancelled (an abort frame). `save` keeps a single
    // non-empty answer in the keyring under the prompt's account.
    void answerPrompt(const PromptRequest &request, std::optional<std::vector<Secret>> answers,
                      bool save = false);
    void answerHostKey(const HostKeyRequest &request, HostKeyDecision decision);
    void answerDialog(const DialogRequest &request, bool accepted);
    void answerLogFileChoice(const DialogRequest &request, LogFileChoice choice);

    // Whether the prompt sheet may offer to save this prompt's answer.
    bool canSavePrompt(const PromptRequest &request) const;

    // -- byte paths -------------------------------------------------------
    void send(const QByteArray &bytes);
    void sendText(const QString &text, bool pressReturn);
    void flushOutput();
    void bell();
    void remoteTitle(const QString &title);
    void resizeTerminal(int columns, int rows);
    void copyToClipboard(const QByteArray &bytes);

    // -- pure rules -------------------------------------------------------
    // The map that goes to the session helper (no Vendrel.* keys, no
    // transient keys, LogFileName filled and made absolute).
    static Settings helperMap(const Settings &settings);
    static QString localShellPath(const Settings &settings);
    static QString startDirectory(const Settings &settings);
    static QMap<QString, QString> localShellEnvironment(const QString &terminalType);
    static QByteArray translateNewlines(const QByteArray &bytes, bool lfImpliesCr,
                                        bool crImpliesLf);
    static QByteArray stripBracketedPasteMarkers(const QByteArray &bytes);
    // Whether an end looks like a lost connection rather than a normal end.
    static bool looksLost(const SessionEnd &end);

    // -- appearance, window and pointer (terminal_controller_appearance.cpp)
    enum class PointerAction { paste, extendSelection, pass };
    static constexpr int kWindowSetupAttempts = 40;
    static constexpr std::chrono::milliseconds kWindowSetupInterval{50};
    void applyAppearance();
    void applyTerminalOptions();
    void configureWindow();
    void scheduleWindowSetup();
    void toggleFind();
    bool windowConfigured() const;
    int windowSetupAttempts() const;
    bool isWindowSetupPending() const;
    static QColor terminalColour(const QColor &colour);
    static double fontSize(const Settings &settings);
    static QFont terminalFont(const Settings &settings);
    static std::optional<int> scrollbackLines(const Settings &settings);
    // What a right or middle press inside the view does (MouseIsXterm).
    static PointerAction pointerAction(Qt::MouseButton button, const Settings &settings);
    // The letter a keypad key sends with NetHackKeypad "1" (none for 5, 0
    // and keys off the keypad).
    static std::optional<char> keypadLetter(int key, Qt::KeyboardModifiers modifiers);

    // -- state --------------------------------------------------------------
    const ConnectionRequest &request() const { return request_; }
    const Settings &settings() const { return settings_; }
    const ZarvoTerminalOptions &options() const { return options_; }
    QString title() const { return title_; }
    const std::optional<SessionEnd> &ended() const { return ended_; }
    const std::optional<QString> &notice() const { return notice_; }
    const QStringList &eventLog() const { return eventLog_; }
    const QList<SessionSpecial> &specials() const { return specials_; }
    const std::optional<PromptRequest> &prompt() const { return prompt_; }
    const std::optional<HostKeyRequest> &hostKey() const { return hostKey_; }
    const std::optional<DialogRequest> &dialog() const { return dialog_; }
    std::optional<int> reconnectCountdown() const { return reconnectCountdown_; }
    bool isReconnecting() const { return reconnecting_; }
    bool isLocal() const { return isLocal_; }
    bool hasStarted() const { return started_; }
    bool closedOnExit() const { return closedOnExit_; }
    bool isStartupPending() const { return startupPending_; }
    bool isWatchdogArmed() const { return watchdog_.isActive(); }
    SessionBackend *session() const { return session_.get(); }
    // The Files tab's model, made on first use from the helper map and the
    // title and kept for the pane's life; null when none is registered.
    TerminalSftpModel *sftpModel();
    TerminalSftpModel *existingSftpModel() const { return sftp_.get(); }
    const QByteArray &localEditBuffer() const { return localEditBuffer_; }
    const ReconnectBackoff &backoff() const { return backoff_; }
    const std::optional<QString> &promptedUser() const { return promptedUser_; }
    const std::optional<PromptRequest> &pendingKeychainPrompt() const { return pendingKeychainPrompt_; }
    const QSet<QString> &autoFilledAccounts() const { return autoFilledAccounts_; }

    // The marker a command-running connection waits for; set right after
    // start(), kept across runs.
    std::optional<QString> expectedOutput;
    bool sawExpectedOutput() const { return sawExpectedOutput_; }
    const std::optional<QString> &expectedOutputHit() const { return expectedOutputHit_; }
    const QByteArray &outputTail() const { return outputTail_; }
    // The user cancelled a prompt or a host-key check in this run.
    bool userAborted() const { return userAborted_; }
    // The event-log lines still waiting for their batch, published now.
    void flushEventLog();

    // Installed by the registry.
    std::function<void()> closeWindow;
    std::function<void()> onEndedChanged;
    // Called whenever the pane's terminal view takes the keyboard focus.
    std::function<void()> onTerminalFocused;
    bool hiddenFromLibrary = false;

    // The connection page's Files tab is selected.
    bool files() const { return files_; }
    void setFiles(bool on);
    // The saved session was deleted: the connection keeps running on its
    // own, no longer the session's.
    void detachFromSession();

signals:
    void titleChanged(const QString &title);
    void endedChanged();
    void noticeChanged();
    void eventLogChanged();
    void specialsChanged();
    void promptChanged();
    void hostKeyChanged();
    void dialogChanged();
    void settingsChanged();
    void reconnectCountdownChanged();
    void reconnectingChanged();
    void filesChanged();

private:
    void setEnded(std::optional<SessionEnd> end);
    void setNotice(std::optional<QString> notice);
    void setReconnecting(bool on);
    void setCountdown(std::optional<int> seconds);
    void takeBackend(std::unique_ptr<SessionBackend> backend);
    void dropBackend();
    void handle(SessionBackend *from, const SessionEvent &event);
    void handlePrompt(const PromptRequest &request);
    void publishPrompt(const PromptRequest &request);
    void streamEnded(SessionBackend *from);
    void handleExit(const ExitEvent &exit);
    void considerReconnect();
    void countdownTick();
    void watchOutput(const QByteArray &bytes);
    void scheduleStartupCommand();
    void startupFired();
    void rearmStartupIfAnswered();
    QByteArray editLine(const QByteArray &data);
    void muteBells();
    void appendEventLog(const QString &line);
    class SessionProcess *helper() const;
    bool settingIs(const char *key, const char *value) const;

    ConnectionRequest request_;
    TerminalViewPort *view_;
    BackendFactory backendFactory_;
    Timing timing_;

    Settings settings_;
    ZarvoTerminalOptions options_;
    TerminalWindowSetup *windowSetup_ = nullptr; // a child; appearance.cpp
    QString title_;
    std::optional<SessionEnd> ended_;
    std::optional<QString> notice_;
    QStringList eventLog_;
    QStringList pendingEventLog_;
    QList<SessionSpecial> specials_;
    std::optional<PromptRequest> prompt_;
    std::optional<HostKeyRequest> hostKey_;
    std::optional<DialogRequest> dialog_;

    // Saved-secret fill: accounts used in this run, the prompt held back
    // while its secret is looked up, and the serial that makes a late
    // lookup harmless.
    QSet<QString> autoFilledAccounts_;
    std::optional<PromptRequest> pendingKeychainPrompt_;
    std::uint64_t keychainLookupSerial_ = 0;
    std::optional<QString> promptedUser_;

    std::unique_ptr<SessionBackend> session_;
    std::unique_ptr<TerminalSftpModel> sftp_;
    bool isLocal_ = false;
    bool started_ = false;
    bool userDisconnected_ = false;
    bool userAborted_ = false;
    bool closedOnExit_ = false;
    bool reconnecting_ = false;
    bool files_ = false;
    ReconnectBackoff backoff_;
    std::chrono::steady_clock::time_point connectedAt_{};
    std::optional<int> reconnectCountdown_;

    bool startupPending_ = false;
    bool sawExpectedOutput_ = false;
    std::optional<QString> expectedOutputHit_;
    QByteArray outputTail_;
    QByteArray pendingOutput_;
    QByteArray localEditBuffer_;

    QList<std::chrono::steady_clock::time_point> bellTimes_;
    int bellMuteGeneration_ = 0;
    bool bellMuted_ = false;

    QTimer outputTimer_;
    QTimer startupTimer_;
    QTimer watchdog_;
    SessionBackend *watchdogFor_ = nullptr;
    QTimer reconnectTimer_;
    QTimer eventLogTimer_;
};

} // namespace vendrel
