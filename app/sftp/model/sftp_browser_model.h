// The model behind one SFTP browser (the Files tab of one terminal pane).
//
// It runs its own vendrel-session in SFTP mode, separate from the
// terminal's, reads that helper's events on the GUI thread and turns them
// into published state and into the completion of waiting requests. Every
// request takes a completion that runs exactly once on the GUI thread: on
// its reply, its time-out or the end of the connection, whichever comes
// first; never after the model is gone. Only the helper's frames and their
// order count: one reply per request id, progress before done.
//
// A request fails with "Operation timed out" only when no SFTP reply of any
// kind has come for 60 s; each request's timer compares with the last
// reply when it fires, so a busy connection re-arms each waiting request
// once a minute, not once per reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include "app/sftp/model/sftp_browser_types.h"
#include "app/sftp/model/sftp_clock.h"
#include "app/sftp/model/sftp_history.h"
#include "app/sftp/model/sftp_saved_secrets.h"
#include "app/terminal/model/terminal_sftp_model.h"
#include "core/client/session_event.h"
#include "core/client/session_types.h"
#include "core/sessions/sftp_edit_policy.h"

namespace vendrel {

class SessionProcess;

class SftpBrowserModel final : public TerminalSftpModel {
    Q_OBJECT

public:
    using Phase = SftpPhase;
    static constexpr std::chrono::seconds kRequestTimeout{60};

    struct Services {
        // Null: the continuous system clock.
        std::shared_ptr<SftpClock> clock;
        // Null: the application's saved secrets behind its shared gate.
        std::shared_ptr<SftpSavedSecrets> savedSecrets;
        // Empty: "VendrelEdits" in the application's private data folder.
        QString editFolder;
        // Opens a local copy; `application` is the program chosen with Open
        // With, empty for the default one. Null: xdg-open / the program,
        // each run without a shell.
        std::function<void(const QString &localPath, const QString &application)> opener;
        // Empty: the user's Downloads folder (made when missing), else home.
        QString downloadsFolder;
    };

    // `settings` is put in the helper's form (idempotent).
    SftpBrowserModel(const HelperSettings &settings, QString title, Services services);
    SftpBrowserModel(const HelperSettings &settings, QString title)
        : SftpBrowserModel(settings, std::move(title), Services()) {}
    // Ends a helper still running.
    ~SftpBrowserModel() override;

    // Registers the maker of app/terminal's pane interface.
    static void registerWithTerminal();

    // -- lifecycle (TerminalSftpModel) ----------------------------------------
    void connect() override;
    void disconnect() override;
    void clearHistory() override;
    void resetToIdle() override;
    bool isIdle() const override { return phase_.is(Phase::Kind::idle); }
    QString phaseName() const override { return phase_.name(); }
    qsizetype historyCount() const override { return history_.size(); }
    bool isEnded() const override { return phase_.is(Phase::Kind::ended); }
    std::optional<QString> failureMessage() const override {
        return phase_.is(Phase::Kind::failed) ? std::optional<QString>(phase_.message) : std::nullopt;
    }
    void setPhase(Phase phase);

    // -- requests ---------------------------------------------------------------
    void list(const QString &path, SftpListCompletion done);
    void attrs(const QString &path, SftpAttrsCompletion done);
    // mkdir, rmdir, remove, rename (secondPath = the new path), create.
    void run(SftpOp op, const QString &path, const QString &secondPath, SftpResultCompletion done);

    // A download (get: remote path, local path) or upload (put: local path,
    // remote path) whose progress and end advance the history row
    // `transferId`. `size` is what it is expected to move; `editRemotePath`
    // names the edit session refreshed when an upload succeeds. Returns the
    // request id, 0 when not connected (`done` has then already run).
    struct Transfer {
        SftpOp op = SftpOp::get;
        QString path;
        QString secondPath;
        QUuid transferId;
        std::optional<std::uint64_t> size;
        std::optional<QString> editRemotePath;
    };
    std::uint32_t startTransfer(const Transfer &transfer, SftpResultCompletion done);
    // Asks the helper to stop a get or put.
    void cancelRequest(std::uint32_t id);
    // Transfers whose row their own code finishes, and those the user
    // cancelled.
    QSet<QUuid> groupedTransfers;
    QSet<QUuid> cancelledTransfers;

    // -- transfers between the folders (sftp_transfers.cpp) ---------------------------
    // One history row per top-level item, finished when all of it has
    // ended. Copies ask before they write over existing names; moves never
    // write over anything.
    enum class OverwriteAnswer : std::uint8_t { replace, skipExisting, cancel };
    // Copies into `localPath` (checked now; the answer of a question
    // transfers into the folder that was checked).
    void downloadWithOverwriteCheck(const QList<SftpEntry> &entries);
    // Copies local items into `remotePath` as it is now, after a stat of
    // each target.
    void uploadWithOverwriteCheck(const QStringList &localPaths);
    void moveToLocal(const QList<SftpEntry> &entries);
    void moveToRemote(const QStringList &localPaths);
    // Answers the published question; the next waiting one is published.
    void resolveOverwrite(OverwriteAnswer answer);
    // Without a question: into the current folders.
    void download(const QList<SftpEntry> &entries);
    void upload(const QStringList &localPaths);
    // A running transfer by its history row's id; anything else is ignored.
    void cancelTransfer(const QUuid &id);
    // The download behind a drag of `entry` to `localPath`; `done` gets the
    // error text, or none. A failure removes what this download made there.
    void downloadForDrag(const SftpEntry &entry, const QString &remotePath, const QString &localPath,
                         std::function<void(std::optional<QString>)> done);
    // Questions raised while the published one is open wait their turn.
    qsizetype overwriteQuestionsWaiting() const { return overwriteQueue_.size(); }

    // -- history ----------------------------------------------------------------
    void appendHistory(SftpHistoryEntry entry);
    void finishHistory(const QUuid &id, const std::optional<QString> &error);
    void clearFinishedHistory();

    // -- helper requests and their answers --------------------------------------
    // `answers`: one per field, or none for a cancelled sheet.
    void answerPrompt(const PromptRequest &request, std::optional<std::vector<Secret>> answers,
                      bool save);
    void answerHostKey(const HostKeyRequest &request, HostKeyDecision decision);
    void answerDialog(const DialogRequest &request, bool yes);
    void answerLogFileChoice(const DialogRequest &request, LogFileChoice choice);
    // Whether the prompt sheet offers saving the answer.
    bool promptIsSaveable(const PromptRequest &request) const;
    // The saved-secret account that answers `request` here, if any.
    std::optional<QString> accountForPrompt(const PromptRequest &request) const;

    // -- edit sessions -------------------------------------------------------------
    void addEditSession(std::shared_ptr<RemoteEditSession> session);
    QString editFolder() const { return editFolder_; }
    const std::optional<QString> &editNotice() const { return editNotice_; }
    void dismissEditNotice();
    // The remote pane's open of a file: a new session, the session again,
    // or the conflicted session's copy with its question shown again.
    void editRemoteFile(const SftpEntry &entry, const QString &application = {});
    void openLocalCopy(const std::shared_ptr<RemoteEditSession> &session,
                       const QString &application);
    enum class EditConflictChoice : std::uint8_t { uploadAnyway, reloadRemote, keepBoth, stopEditing };
    // The conflict question's answer; the question closes at once.
    void resolveEditConflict(std::shared_ptr<RemoteEditSession> session, EditConflictChoice choice);
    // Ends one session; nothing is sent, the local copy stays.
    void stopEditing(const std::shared_ptr<RemoteEditSession> &session);
    // The conflict copy's name on the given attempt: "base-local.ext",
    // then "base-local-2.ext", ... (the last extension only; a leading dot
    // never starts one).
    static QString conflictCopyName(const QString &fileName, qsizetype attempt);
    // SHA-256 hex of the file, hashed on the thread pool; none when
    // unreadable. `done` runs on the GUI thread, queued.
    static void editSignature(const QString &path,
                              std::function<void(std::optional<QString>)> done);

    // -- published state -----------------------------------------------------------
    const Phase &phase() const { return phase_; }
    const QString &remotePath() const { return remotePath_; }
    const QList<SftpEntry> &entries() const { return entries_; }
    const QString &localPath() const { return localPath_; }
    const QList<LocalEntry> &localEntries() const { return localEntries_; }
    const QList<SftpHistoryEntry> &history() const { return history_; }
    bool loading() const { return loading_; }
    const QMap<QString, RemoteEditInfo> &edits() const { return edits_; }
    const std::shared_ptr<RemoteEditSession> &editConflict() const { return editConflict_; }
    const std::optional<QString> &errorBanner() const { return errorBanner_; }
    const std::optional<OverwritePrompt> &overwritePrompt() const { return overwritePrompt_; }
    bool showHiddenLocal() const { return showHiddenLocal_; }
    const std::optional<PromptRequest> &prompt() const { return prompt_.request; }
    const std::optional<HostKeyRequest> &hostKey() const { return hostKey_.request; }
    const std::optional<DialogRequest> &dialog() const { return dialog_.request; }

    void setRemotePath(const QString &path);
    void setEntries(QList<SftpEntry> entries);
    void setLocalPath(const QString &path);
    void setLocalEntries(QList<LocalEntry> entries);
    void setLoading(bool on);
    void setEdits(QMap<QString, RemoteEditInfo> edits);
    void setEditConflict(std::shared_ptr<RemoteEditSession> session);
    void setErrorBanner(std::optional<QString> text);
    void setOverwritePrompt(std::optional<OverwritePrompt> prompt);
    void setShowHiddenLocal(bool on);

    // -- the rest of the state --------------------------------------------------------
    const QString &title() const { return title_; }
    const HelperSettings &settings() const { return settings_; }
    const QString &homePath() const { return homePath_; }
    std::uint32_t nextID() const { return nextID_; }
    SftpClock::Duration lastReplyAt() const { return lastReplyAt_; }
    const std::optional<QString> &promptedUser() const { return promptedUser_; }
    const QSet<QString> &autoFilledAccounts() const { return autoFilledAccounts_; }
    // The running helper, for tests and the operations that need its pid.
    SessionProcess *session() const { return session_.get(); }
    qsizetype requestsInFlight() const { return pending_.size() + opWaiters_.size(); }
    qsizetype timersArmed() const { return opTimers_.size(); }
    const QMap<QString, std::shared_ptr<RemoteEditSession>> &editSessions() const {
        return editSessions_;
    }

    // -- remote navigation and operations ----------------------------------------------
    // `finished` (optional) runs once when the operation has ended; the
    // refresh that follows a change is started, not awaited.
    QString resolveRemotePath(const QString &path) const;
    // Lists `path` (used unchanged) and makes it current when that works.
    void openRemoteFolder(const QString &path, std::function<void()> finished = {});
    // A typed path: "~", "~/rest", or resolved against the current folder.
    void goToRemotePath(const QString &text, std::function<void()> finished = {});
    // Lists the current remote folder again, only while ready.
    void refreshRemoteIfReady();
    void makeRemoteFolder(const QString &name, std::function<void()> finished = {});
    void createRemoteFile(const QString &name, std::function<void()> finished = {});
    void renameRemote(const SftpEntry &entry, const QString &newName,
                      std::function<void()> finished = {});
    // One entry after another, each finished before the next.
    void deleteRemote(QList<SftpEntry> entries, std::function<void()> finished = {});
    // Depth first; the first failure ends it (links are removed, never entered).
    void deleteRemoteTree(const QString &path, const SftpEntry &entry, SftpResultCompletion done);

    // -- local listing and operations -------------------------------------------------
    // Lists the local folder again.
    void reloadLocal();
    void goToLocalPath(const QString &text);
    // Sets `localPath` and lists it (the local pane's up and open).
    void openLocalFolder(const QString &path);
    void trashLocal(const QStringList &paths);
    void makeLocalFolder(const QString &name);
    void createLocalFile(const QString &name);
    void renameLocal(const QString &path, const QString &newName);

signals:
    void remotePathChanged();
    void entriesChanged();
    void localPathChanged();
    void localEntriesChanged();
    void loadingChanged();
    void editsChanged();
    void editConflictChanged();
    void errorBannerChanged();
    void overwritePromptChanged();
    void showHiddenLocalChanged();
    void promptChanged();
    void hostKeyChanged();
    void dialogChanged();
    void editNoticeChanged();

private:
    friend struct SftpTransferRunner;
    // A copy waiting for its overwrite answer, with the folders it checked.
    struct OverwriteQuestion {
        OverwritePrompt prompt;
        QList<SftpEntry> entries; // download
        QStringList localPaths;   // upload
        QString localFolder;
        QString remoteFolder;
    };
    void queueOverwriteQuestion(OverwriteQuestion question);
    void downloadInto(const QList<SftpEntry> &entries, const QString &localFolder,
                      const QString &remoteFolder);
    void uploadInto(const QStringList &localPaths, const QString &remoteFolder);
    void finishTransfer(const QUuid &id, const std::optional<QString> &error);
    void addToTransferTotal(const QUuid &id, std::uint64_t bytes);

    // A request shown to the user and the helper run that asked it: an
    // answer goes only to that run (a newer helper's ids start again).
    template <typename T> struct Asked {
        std::optional<T> request;
        std::uint64_t run = 0;
    };
    struct PendingReply {
        enum class Kind : std::uint8_t { list, attrs, result };
        Kind kind = Kind::result;
        SftpListCompletion list;
        SftpAttrsCompletion attrs;
        SftpResultCompletion result;
        void fail(const SftpOpError &error) const;
    };

    void handleEvent(const SessionEvent &event);
    void streamEnded(SessionProcess *process);
    void connectionEnded();
    void stopAllEditing();
    void followRenamedEdit(const QString &oldPath, const QString &newPath);
    // Remote editing (sftp_remote_edit.cpp).
    using EditPtr = std::shared_ptr<RemoteEditSession>;
    using EditDone = std::function<void(std::optional<QString>)>;
    bool editIsCurrent(const EditPtr &session) const;
    void startEditSession(const SftpEntry &entry, const QString &remotePath,
                          const QString &application);
    void reopenEditSession(const EditPtr &session, const QString &application);
    void startEditWatching(const EditPtr &session);
    void scheduleEditSync(const EditPtr &session);
    void syncEditIfNeeded(const EditPtr &session);
    void saveEdit(const EditPtr &session);
    void actOnEditDecision(const EditPtr &session, SftpEditDecision decision, bool remoteMissing,
                           std::function<void()> next);
    void verifyRemoteContent(const EditPtr &session,
                             std::function<void(std::optional<QString> error,
                                                std::optional<QString> signature)> done);
    void uploadEdit(const EditPtr &session, EditDone done);
    void reloadEdit(const EditPtr &session, EditDone done);
    void finishEditSync(const EditPtr &session);
    void markEditConflict(const EditPtr &session, bool deleted, bool unreadable);
    void setEditConflictedFlag(const QString &path, bool on);
    // The folder `name` inside the edit folder, made or checked private.
    std::optional<QString> editDirectory(const QString &name, QString *path);
    std::optional<QString> editStagingPath(const EditPtr &session, QString *path);
    QHash<QString, QStringList> editStarting_; // path -> applications waiting
    QHash<QUuid, std::shared_ptr<int>> editDebounce_; // session -> its debounce timer
    void deliver(std::uint32_t id, const SessionEvent &event);
    void transferProgress(const SftpProgressEvent &e);
    void transferDone(const SftpDoneEvent &e);
    std::uint32_t sendRequest(SftpOp op, const QString &path, const QString &secondPath);
    void startOpTimer(std::uint32_t id);
    void cancelOpTimer(std::uint32_t id);
    void opTimedOut(std::uint32_t id);
    void refreshEditSnapshot(std::shared_ptr<RemoteEditSession> session, const QString &path);
    void handlePrompt(const PromptRequest &request);
    void setPrompt(std::optional<PromptRequest> request);
    void withdrawRequests();
    void setEditNotice(std::optional<QString> text);
    bool askedByCurrentRun(std::uint64_t run) const;
    // Withdraws the published dialog; true when `request` is it, from this run.
    bool withdrawDialog(const DialogRequest &request);
    void historyChangedNow() { emit historyChanged(); }

    // Constant.
    QString title_;
    HelperSettings settings_;
    std::shared_ptr<SftpClock> clock_;
    std::shared_ptr<SftpSavedSecrets> savedSecrets_;
    QString editFolder_;
    std::function<void(const QString &, const QString &)> opener_;
    QString downloadsFolder_;

    // Published.
    Phase phase_;
    QString remotePath_;
    QList<SftpEntry> entries_;
    QString localPath_;
    QList<LocalEntry> localEntries_;
    QList<SftpHistoryEntry> history_;
    bool loading_ = false;
    QMap<QString, RemoteEditInfo> edits_;
    std::shared_ptr<RemoteEditSession> editConflict_;
    std::optional<QString> errorBanner_;
    std::optional<OverwritePrompt> overwritePrompt_;
    bool showHiddenLocal_ = false;
    Asked<PromptRequest> prompt_;
    Asked<HostKeyRequest> hostKey_;
    Asked<DialogRequest> dialog_;
    std::optional<QString> editNotice_;

    // The helper and the requests in flight.
    std::unique_ptr<SessionProcess> session_;
    std::uint64_t run_ = 0; // grows with every helper started
    std::uint32_t nextID_ = 1;
    QHash<std::uint32_t, PendingReply> pending_;
    QHash<std::uint32_t, QUuid> opToTransfer_;
    QHash<std::uint32_t, std::uint64_t> opDone_;
    QHash<std::uint32_t, std::uint64_t> opSize_;
    QHash<std::uint32_t, SftpResultCompletion> opWaiters_;
    QHash<std::uint32_t, int> opTimers_;
    SftpClock::Duration lastReplyAt_{};
    QHash<std::uint32_t, QString> opRemote_;
    QList<OverwriteQuestion> overwriteQueue_; // the first one is published
    QMap<QString, std::shared_ptr<RemoteEditSession>> editSessions_;
    QString homePath_ = QStringLiteral("/");

    // Prompts and saved secrets.
    std::optional<QString> promptedUser_;
    QSet<QString> autoFilledAccounts_;
    std::uint64_t keychainLookupSerial_ = 0;
    std::optional<PromptRequest> pendingKeychainPrompt_;
    std::uint64_t pendingKeychainRun_ = 0;
};

} // namespace vendrel
