// The controller's side of the helper's events and the sheets' answers:
// the event table, the event-log batches, prompts filled from saved
// secrets behind the secret gate, and the four answers.
#include "app/terminal/model/terminal_controller.h"

#include <QCoreApplication>

#include "app/terminal/model/saved_secrets.h"
#include "core/client/session_process.h"

namespace vendrel {

void TerminalController::handle(SessionBackend *from, const SessionEvent &event) {
    // Only the current run's backend speaks; a replaced one's late events
    // (after a restart) are dropped.
    if (from != session_.get())
        return;
    const bool alive = event.is<OutputEvent>() || event.is<PromptEvent>() ||
                       event.is<HostKeyEvent>() || event.is<DialogEvent>() ||
                       event.is<FatalEvent>() || event.is<NonFatalEvent>() ||
                       event.is<ExitEvent>() || event.is<KeygenResultEvent>() ||
                       event.is<KeygenProgressEvent>();
    if (alive) {
        watchdog_.stop();
        setReconnecting(false);
    }
    if (const auto *out = event.get<OutputEvent>()) {
        watchOutput(out->data);
        pendingOutput_.append(out->data);
        if (!outputTimer_.isActive())
            outputTimer_.start();
        return;
    }
    // What the helper printed before this event is on screen before it acts.
    flushOutput();
    if (event.is<HelloEvent>()) {
        // The helper is up: the window is set up now, or retried until the
        // view is in one.
        configureWindow();
        if (!windowConfigured())
            scheduleWindowSetup();
    } else if (const auto *e = event.get<EventLogEvent>()) {
        appendEventLog(e->line);
    } else if (const auto *e = event.get<PromptEvent>()) {
        handlePrompt(e->request);
    } else if (const auto *e = event.get<HostKeyEvent>()) {
        hostKey_ = e->request;
        emit hostKeyChanged();
    } else if (const auto *e = event.get<DialogEvent>()) {
        dialog_ = e->request;
        emit dialogChanged();
    } else if (const auto *e = event.get<FatalEvent>()) {
        setNotice(e->message);
    } else if (const auto *e = event.get<NonFatalEvent>()) {
        setNotice(e->message);
    } else if (const auto *e = event.get<ExitEvent>()) {
        handleExit(*e);
    } else if (const auto *e = event.get<SpecialsEvent>()) {
        specials_ = e->specials;
        emit specialsChanged();
    } else if (event.is<HelloEvent>()) {
        // The helper is up: dress the window, or keep trying until the view
        // is in one.
        configureWindow();
        if (!windowConfigured())
            scheduleWindowSetup();
    }
    // Echo and edit, the SFTP and key-job events: nothing here.
}

// -- prompts -----------------------------------------------------------------

void TerminalController::publishPrompt(const PromptRequest &request) {
    prompt_ = request;
    emit promptChanged();
}

void TerminalController::handlePrompt(const PromptRequest &request) {
    if (request.fields.isEmpty()) {
        // A banner-only exchange: logged and answered, never shown.
        if (!request.name.isEmpty())
            appendEventLog(request.name);
        if (!request.instruction.isEmpty())
            appendEventLog(request.instruction);
        if (SessionProcess *p = helper())
            p->sendPromptReply(request, std::vector<Secret>{});
        return;
    }
    const std::optional<QString> account = SavedSecrets::account(request, settings_, promptedUser_);
    // Each saved secret is offered once per run: when the server asks
    // again, it was wrong and the user answers.
    if (!account || autoFilledAccounts_.contains(*account)) {
        publishPrompt(request);
        return;
    }
    autoFilledAccounts_.insert(*account);
    pendingKeychainPrompt_ = request;
    const std::uint64_t serial = ++keychainLookupSerial_;
    SessionBackend *backend = session_.get();
    QPointer<TerminalController> self(this);
    SavedSecrets::fetch(
        *account, SavedSecrets::unlockReason(request, settings_), this,
        [self, serial, backend, request](std::optional<Secret> secret) {
            // A newer lookup, a new run or another backend: too late.
            if (!self || self->keychainLookupSerial_ != serial || self->session_.get() != backend)
                return;
            self->pendingKeychainPrompt_.reset();
            if (secret && !secret->isEmpty()) {
                if (SessionProcess *p = self->helper())
                    p->sendPromptReply(request, std::vector<Secret>{*secret});
                return;
            }
            self->publishPrompt(request);
        });
}

bool TerminalController::canSavePrompt(const PromptRequest &request) const {
    return SavedSecrets::account(request, settings_, promptedUser_).has_value();
}

// -- answers -----------------------------------------------------------------

// Each answer copies its request first: a caller may pass the published
// request itself, which the answer clears.
void TerminalController::answerPrompt(const PromptRequest &answered,
                                      std::optional<std::vector<Secret>> answers, bool save) {
    const PromptRequest request = answered;
    prompt_.reset();
    emit promptChanged();
    setNotice(std::nullopt);
    if (!answers)
        userAborted_ = true;
    if (answers && request.toServer && request.fields.size() == 1 && request.fields.front().echo &&
        !answers->empty() && !answers->front().isEmpty()) {
        QString user = answers->front().toString();
        promptedUser_ = user;
        wipe(user);
    }
    if (save && answers && answers->size() == 1 && !answers->front().isEmpty()) {
        if (const auto account = SavedSecrets::account(request, settings_, promptedUser_)) {
            QPointer<TerminalController> self(this);
            SavedSecrets::save(*account, answers->front(), this, [self](bool ok) {
                if (self && !ok)
                    self->setNotice(QCoreApplication::translate("TerminalController",
                                                                "Couldn't save to the keyring"));
            });
        }
    }
    if (SessionProcess *p = helper())
        p->sendPromptReply(request, answers);
    rearmStartupIfAnswered();
}

void TerminalController::answerHostKey(const HostKeyRequest &answered, HostKeyDecision decision) {
    const HostKeyRequest request = answered;
    hostKey_.reset();
    emit hostKeyChanged();
    if (decision == HostKeyDecision::abort)
        userAborted_ = true;
    if (SessionProcess *p = helper())
        p->sendHostKeyReply(request, decision);
    rearmStartupIfAnswered();
}

void TerminalController::answerDialog(const DialogRequest &answered, bool accepted) {
    const DialogRequest request = answered;
    dialog_.reset();
    emit dialogChanged();
    if (!accepted)
        userAborted_ = true;
    if (SessionProcess *p = helper())
        p->sendDialogReply(request, accepted);
    rearmStartupIfAnswered();
}

void TerminalController::answerLogFileChoice(const DialogRequest &answered, LogFileChoice choice) {
    // Not logging is a choice, not an abort: the session goes on.
    const DialogRequest request = answered;
    dialog_.reset();
    emit dialogChanged();
    if (SessionProcess *p = helper())
        p->sendLogFileChoice(request, choice);
    rearmStartupIfAnswered();
}

// -- event log ---------------------------------------------------------------

void TerminalController::appendEventLog(const QString &line) {
    pendingEventLog_.append(line);
    if (!eventLogTimer_.isActive())
        eventLogTimer_.start();
}

void TerminalController::flushEventLog() {
    eventLogTimer_.stop();
    if (pendingEventLog_.isEmpty())
        return;
    eventLog_.append(pendingEventLog_);
    pendingEventLog_.clear();
    if (eventLog_.size() > kEventLogTrimAbove)
        eventLog_.remove(0, eventLog_.size() - kEventLogKeep);
    emit eventLogChanged();
}

} // namespace vendrel
