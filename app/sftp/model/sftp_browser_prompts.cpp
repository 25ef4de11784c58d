// The browser's helper asks what a terminal would ask the user: prompts,
// host keys and confirmations. A password prompt is answered from the
// saved secret once per account, after the secret gate; everything else
// is published for the browser's sheets, and an answer goes back only to
// the helper run that asked.
#include <QCoreApplication>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/terminal/model/saved_secrets.h"
#include "core/client/session_process.h"

namespace vendrel {

std::optional<QString> SftpBrowserModel::accountForPrompt(const PromptRequest &request) const {
    return SavedSecrets::account(request, settings_, promptedUser_);
}

bool SftpBrowserModel::promptIsSaveable(const PromptRequest &request) const {
    return accountForPrompt(request).has_value();
}

bool SftpBrowserModel::askedByCurrentRun(std::uint64_t run) const {
    return session_ && run == run_;
}

void SftpBrowserModel::setPrompt(std::optional<PromptRequest> request) {
    if (!request && !prompt_.request)
        return;
    prompt_ = {std::move(request), run_};
    emit promptChanged();
}

void SftpBrowserModel::handlePrompt(const PromptRequest &request) {
    const std::optional<QString> account = accountForPrompt(request);
    if (!account || autoFilledAccounts_.contains(*account)) {
        setPrompt(request);
        return;
    }
    // Marked before the outcome is known: whether the secret is missing,
    // the gate stays shut or the server refuses it, the next prompt for
    // this account goes to the sheet.
    autoFilledAccounts_.insert(*account);
    pendingKeychainPrompt_ = request;
    pendingKeychainRun_ = run_;
    const std::uint64_t serial = ++keychainLookupSerial_;
    const std::uint64_t run = run_;
    const QString reason = SavedSecrets::unlockReason(request, settings_);
    savedSecrets_->fetch(
        *account, reason, this, [this, serial, run, request](std::optional<Secret> secret) {
            if (keychainLookupSerial_ != serial || !pendingKeychainPrompt_ ||
                pendingKeychainPrompt_->id != request.id || pendingKeychainRun_ != run)
                return; // a newer lookup, or the helper is gone
            pendingKeychainPrompt_.reset();
            if (!secret) {
                setPrompt(request);
                return;
            }
            if (askedByCurrentRun(run)) {
                std::vector<Secret> answers;
                answers.push_back(std::move(*secret));
                session_->sendPromptReply(request, answers);
            }
        });
}

void SftpBrowserModel::answerPrompt(const PromptRequest &asked,
                                    std::optional<std::vector<Secret>> answers, bool save) {
    // A copy: the caller may hand in the published request, which goes below.
    const PromptRequest request = asked;
    const bool current =
        prompt_.request && prompt_.request->id == request.id && askedByCurrentRun(prompt_.run);
    setPrompt(std::nullopt);

    if (request.toServer && request.fields.size() == 1 && request.fields.first().echo && answers &&
        !answers->empty() && !answers->front().isEmpty())
        promptedUser_ = answers->front().toString();

    if (answers && save && answers->size() == 1 && !answers->front().isEmpty()) {
        if (const auto account = accountForPrompt(request)) {
            savedSecrets_->save(*account, answers->front(), this, [this](bool saved) {
                if (!saved)
                    setErrorBanner(QCoreApplication::translate("SftpBrowserModel",
                                                               "Couldn't save to the keyring"));
            });
        }
    }
    if (current)
        session_->sendPromptReply(request, answers);
}

void SftpBrowserModel::answerHostKey(const HostKeyRequest &asked, HostKeyDecision decision) {
    // A copy: the caller may hand in the published request, which goes below.
    const HostKeyRequest request = asked;
    const bool current =
        hostKey_.request && hostKey_.request->id == request.id && askedByCurrentRun(hostKey_.run);
    if (hostKey_.request) {
        hostKey_ = {};
        emit hostKeyChanged();
    }
    if (current)
        session_->sendHostKeyReply(request, decision);
}

bool SftpBrowserModel::withdrawDialog(const DialogRequest &request) {
    const bool current =
        dialog_.request && dialog_.request->id == request.id && askedByCurrentRun(dialog_.run);
    if (dialog_.request) {
        dialog_ = {};
        emit dialogChanged();
    }
    return current;
}

void SftpBrowserModel::answerDialog(const DialogRequest &asked, bool yes) {
    // A copy: the caller may hand in the published request, which goes below.
    const DialogRequest request = asked;
    if (withdrawDialog(request))
        session_->sendDialogReply(request, yes);
}

void SftpBrowserModel::answerLogFileChoice(const DialogRequest &asked, LogFileChoice choice) {
    const DialogRequest request = asked;
    if (withdrawDialog(request))
        session_->sendLogFileChoice(request, choice);
}

} // namespace vendrel
