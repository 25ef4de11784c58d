// The browser model's life: its helper, the routing of the helper's events,
// the end of a connection and the published state.
#include "app/sftp/model/sftp_browser_model.h"

#include <QCoreApplication>
#include <QDir>

#include "core/base/helper_lookup.h"
#include "core/base/xdg_paths.h"
#include "core/client/session_process.h"
#include "core/sessions/saved_session.h"

namespace vendrel {

// Starts a helper process on request, turns its events into phase, path and question state, and
// tears all of that down when the connection ends. connect() works only from the idle phase, so an
// ended or failed model needs resetToIdle() first. Events reach handleEvent(), which publishes
// state itself or hands a reply on by its request id. disconnect() and the helper's own finish
// both lead to connectionEnded(), which empties the request tables, fails what still waits and
// stops editing. The setters store first, then signal, and stay silent when nothing changed.
SftpBrowserModel::SftpBrowserModel(const HelperSettings &settings, QString title, Services services)
    : title_(std::move(title)), settings_(SavedSession::helperSettings(settings)),
      clock_(std::move(services.clock)), savedSecrets_(std::move(services.savedSecrets)),
      editFolder_(std::move(services.editFolder)), opener_(std::move(services.opener)),
      downloadsFolder_(std::move(services.downloadsFolder)), localPath_(QDir::homePath()) {
    if (!clock_)
        clock_ = std::make_shared<BootClock>();
    if (!savedSecrets_)
        savedSecrets_ = std::make_shared<GatedSavedSecrets>();
    if (editFolder_.isEmpty())
        editFolder_ = QDir(dataRoot()).filePath(QStringLiteral("VendrelEdits"));
    // Needs the fallback clock set above. Starting from now rather than zero keeps the silence
    // measured for time-outs from reaching back before the model existed.
    lastReplyAt_ = clock_->now();
}

SftpBrowserModel::~SftpBrowserModel() {
    // The clock is shared and may outlive the model, so its timers are cancelled one by one.
    // Completions still waiting are dropped here without being run.
    for (int timer : std::as_const(opTimers_))
        clock_->cancel(timer);
    if (session_) {
        // Cut first, so that nothing close() or terminate() emits can reach a model that is being
        // destroyed.
        QObject::disconnect(session_.get(), nullptr, this, nullptr);
        session_->close();
        session_->terminate();
        session_.reset(); // the process-wide reaper collects the child
    }
}

void SftpBrowserModel::registerWithTerminal() {
    setTerminalSftpModelMaker([](const QMap<QString, QString> &helperMap, const QString &title) {
        return std::make_unique<SftpBrowserModel>(helperMap, title);
    });
}

// -- lifecycle ------------------------------------------------------------------

void SftpBrowserModel::connect() {
    if (!phase_.is(Phase::Kind::idle))
        return;
    setPhase(Phase::connecting());
    SessionProcess::StartResult started =
        SessionProcess::start(SessionProcess::Configuration::forHelper(kSessionHelper));
    // A failed start leaves session_ and run_ as they were; only the phase carries the error.
    if (!started.process) {
        setPhase(Phase::failed(started.error));
        return;
    }
    session_ = std::move(started.process);
    // Questions are stored with this number. A host key asked in run 1 no longer matches once a
    // reconnect has made it 2.
    ++run_;
    SessionProcess *process = session_.get();
    // Events of a helper that is no longer ours change nothing.
    QObject::connect(process, &SessionBackend::sessionEvent, this,
                     [this, process](const SessionEvent &event) {
                         if (session_.get() == process)
                             handleEvent(event);
                     });
    QObject::connect(process, &SessionBackend::finished, this, [this, process] {
        if (session_.get() == process)
            streamEnded(process);
    });
    // Sent only after both signals are connected, so no early event is missed.
    process->sendOpenSftp(settings_);
}

void SftpBrowserModel::disconnect() {
    if (session_) {
        // Released before closing, so session_ is already null while the old helper shuts down;
        // from here deleteLater() is what frees it.
        SessionProcess *old = session_.release();
        QObject::disconnect(old, nullptr, this, nullptr);
        old->close();
        old->terminate();
        // This may run inside one of its own signals.
        old->deleteLater();
    }
    // Set before connectionEnded(), and it replaces a failed phase too. After a user's disconnect
    // the waiting requests therefore get "Connection closed", not an older failure message.
    setPhase(Phase::ended());
    connectionEnded();
}

void SftpBrowserModel::clearHistory() {
    if (history_.isEmpty())
        return;
    history_.clear();
    historyChangedNow();
}

void SftpBrowserModel::resetToIdle() {
    setPhase(Phase::idle());
}

void SftpBrowserModel::setPhase(Phase phase) {
    if (phase_ == phase)
        return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

// -- events ----------------------------------------------------------------------

void SftpBrowserModel::handleEvent(const SessionEvent &event) {
    switch (event.type()) {
    case VN_FRAME_SFTP_READY:
    case VN_FRAME_SFTP_ENTRIES:
    case VN_FRAME_SFTP_ATTRS:
    case VN_FRAME_SFTP_RESULT:
    case VN_FRAME_SFTP_PROGRESS:
    case VN_FRAME_SFTP_DONE:
        // Any SFTP reply counts, progress included, so one long transfer keeps other waiting
        // requests from timing out. Prompts, host keys and dialogs do not count.
        lastReplyAt_ = clock_->now();
        break;
    default:
        break;
    }

    if (const auto *p = event.get<PromptEvent>()) {
        // With no fields there is nothing to ask the user, so an empty answer goes back at once.
        if (p->request.fields.isEmpty())
            session_->sendPromptReply(p->request, std::vector<Secret>());
        else
            handlePrompt(p->request);
    } else if (const auto *h = event.get<HostKeyEvent>()) {
        hostKey_ = {h->request, run_};
        emit hostKeyChanged();
    } else if (const auto *d = event.get<DialogEvent>()) {
        dialog_ = {d->request, run_};
        emit dialogChanged();
    } else if (const auto *f = event.get<FatalEvent>()) {
        // Only the phase changes here. Waiting requests are failed later, when the stream ends,
        // and then receive this message.
        setPhase(Phase::failed(f->message));
    } else if (const auto *x = event.get<ExitEvent>()) {
        // An exit that follows a fatal error must not replace its message. Otherwise an empty
        // error means a normal end.
        if (!phase_.is(Phase::Kind::failed))
            setPhase(x->error.isEmpty() ? Phase::ended() : Phase::failed(x->error));
    } else if (const auto *r = event.get<SftpReadyEvent>()) {
        // The phase and the path both have to be set before the refresh, which lists the current
        // folder only while ready. An empty cwd gives "/" as both remote path and home.
        setPhase(Phase::ready());
        setRemotePath(r->cwd.isEmpty() ? QStringLiteral("/") : r->cwd);
        homePath_ = remotePath_;
        refreshRemoteIfReady();
    } else if (const auto *e = event.get<SftpEntriesEvent>()) {
        cancelOpTimer(e->id);
        deliver(e->id, event);
    } else if (const auto *a = event.get<SftpAttrsEvent>()) {
        cancelOpTimer(a->id);
        deliver(a->id, event);
    } else if (const auto *s = event.get<SftpResultEvent>()) {
        cancelOpTimer(s->id);
        deliver(s->id, event);
    } else if (const auto *g = event.get<SftpProgressEvent>()) {
        // Progress does not end a request, so no timer is cancelled here.
        transferProgress(*g);
    } else if (const auto *o = event.get<SftpDoneEvent>()) {
        transferDone(*o);
    }
}

void SftpBrowserModel::streamEnded(SessionProcess *) {
    connectionEnded();
}

void SftpBrowserModel::connectionEnded() {
    if (!phase_.is(Phase::Kind::failed))
        setPhase(Phase::ended());
    // What failed the helper says more than a bare "closed".
    const SftpOpError error{
        phase_.is(Phase::Kind::failed) && !phase_.message.isEmpty()
            ? phase_.message
            : QCoreApplication::translate("SftpBrowserModel", "Connection closed")};

    // Both tables are moved out before any completion runs. A completion that starts a request or
    // ends the connection again then cannot disturb the loops below, and none is run twice.
    const auto pending = std::exchange(pending_, {});
    const auto waiters = std::exchange(opWaiters_, {});
    for (int timer : std::as_const(opTimers_))
        clock_->cancel(timer);
    opTimers_.clear();
    opRemote_.clear();
    opToTransfer_.clear();
    opDone_.clear();
    opSize_.clear();
    groupedTransfers.clear();
    cancelledTransfers.clear();

    bool historyMoved = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Rows that already finished keep their state and end time; those still running all get the
    // same error and time.
    for (SftpHistoryEntry &e : history_) {
        if (!e.isRunning())
            continue;
        e.state = SftpHistoryEntry::State::failed(error.message);
        e.endedAt = now;
        historyMoved = true;
    }
    if (historyMoved)
        historyChangedNow();

    withdrawRequests();
    stopAllEditing();

    // Callers' code runs last, when tables, history, questions and edit sessions are already
    // settled. The loops use local copies only.
    for (const PendingReply &p : pending)
        p.fail(error);
    for (const SftpResultCompletion &w : waiters)
        w(error);
}

void SftpBrowserModel::withdrawRequests() {
    // The helper that asked is gone: nothing can answer it any more.
    pendingKeychainPrompt_.reset();
    setPrompt(std::nullopt);
    if (hostKey_.request) {
        hostKey_ = {};
        emit hostKeyChanged();
    }
    if (dialog_.request) {
        dialog_ = {};
        emit dialogChanged();
    }
}

// -- edit sessions -------------------------------------------------------------------

void SftpBrowserModel::addEditSession(std::shared_ptr<RemoteEditSession> session) {
    // Copied first, because the next line moves the session away.
    const QString path = session->remotePath;
    editSessions_.insert(path, std::move(session));
    // Changed in a copy: editing edits_ in place would make setEdits() see equal maps and send no
    // signal.
    auto edits = edits_;
    edits.insert(path, RemoteEditInfo{});
    setEdits(std::move(edits));
}

void SftpBrowserModel::stopAllEditing() {
    // Without this, every disconnect would show the notice, even when nothing was being edited.
    if (editSessions_.isEmpty())
        return;
    for (const auto &s : std::as_const(editSessions_))
        if (s->stopWatching)
            s->stopWatching();
    editSessions_.clear();
    editDebounce_.clear();
    editStarting_.clear();
    setEdits({});
    setEditConflict(nullptr);
    // A notice of its own: the next listing clears the banner, and this
    // must stay until the user has read it.
    setEditNotice(
        QCoreApplication::translate("SftpBrowserModel", "Editing stopped — local copies kept in %1")
            .arg(editFolder_));
}

void SftpBrowserModel::dismissEditNotice() {
    setEditNotice(std::nullopt);
}

void SftpBrowserModel::setEditNotice(std::optional<QString> notice) {
    if (editNotice_ == notice)
        return;
    editNotice_ = std::move(notice);
    emit editNoticeChanged();
}

// -- published state -------------------------------------------------------------------

#define VN_SFTP_SETTER(name, member, type, signal)                                                 \
    void SftpBrowserModel::name(type value) {                                                      \
        if (member == value)                                                                       \
            return;                                                                                \
        member = std::move(value);                                                                 \
        emit signal();                                                                             \
    }

// Shared pointers compare by address, so setEditConflict() sends no signal when only the contents
// of the same session have changed.
VN_SFTP_SETTER(setEntries, entries_, QList<SftpEntry>, entriesChanged)
VN_SFTP_SETTER(setLocalEntries, localEntries_, QList<LocalEntry>, localEntriesChanged)
VN_SFTP_SETTER(setLoading, loading_, bool, loadingChanged)
VN_SFTP_SETTER(setEditConflict, editConflict_, std::shared_ptr<RemoteEditSession>,
               editConflictChanged)
VN_SFTP_SETTER(setErrorBanner, errorBanner_, std::optional<QString>, errorBannerChanged)
VN_SFTP_SETTER(setOverwritePrompt, overwritePrompt_, std::optional<OverwritePrompt>,
               overwritePromptChanged)

#undef VN_SFTP_SETTER

void SftpBrowserModel::setEdits(QMap<QString, RemoteEditInfo> edits) {
    if (edits_ == edits)
        return;
    edits_ = std::move(edits);
    emit editsChanged();
}

void SftpBrowserModel::setRemotePath(const QString &path) {
    if (remotePath_ == path)
        return;
    remotePath_ = path;
    emit remotePathChanged();
}

// Changes the path only; localEntries_ is not listed again here.
void SftpBrowserModel::setLocalPath(const QString &path) {
    if (localPath_ == path)
        return;
    localPath_ = path;
    emit localPathChanged();
}

} // namespace vendrel
