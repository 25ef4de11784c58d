/*
 * Starts one command on a saved session's server and puts the questions its connection raises in
 * front of the user as window-modal sheets. The controller holds the open requests; each change
 * signal leads to a sync method that compares the current request with the slot remembering the
 * sheet on screen, then leaves that sheet alone, closes it or replaces it. An answer goes back to
 * the controller together with a copy of the request it belongs to, and a sheet closed without an
 * answer sends the refusing one. Closing a sheet from this side first cuts that link, so it
 * answers nothing.
 */
#include "app/keys/server_command_run.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

#include "app/terminal/host_key_sheet.h"
#include "app/terminal/log_file_exists_sheet.h"
#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/request_sheet.h"
#include "app/terminal/security_dialog_sheet.h"

namespace vendrel {

TerminalController *runServerCommand(Connections *connections, const SavedSession &target,
                                     const QString &command, const QString &marker,
                                     Connections::CommandCompletion completion) {
    if (!connections) {
        // Queued although the outcome is already known: the completion then runs from the event
        // loop, after the caller has received the null result.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [completion = std::move(completion)] {
            if (completion)
                completion(false, QCoreApplication::translate("vendrel::Connections", "No session library"));
        }, Qt::QueuedConnection);
        return nullptr;
    }
    return connections->runCommand(target, command, marker, std::move(completion));
}

ExecDialogs::ExecDialogs(TerminalController *controller, QWidget *over)
    : QObject(over), controller_(controller), over_(over) {
    if (!controller)
        return;
    connect(controller, &TerminalController::promptChanged, this, &ExecDialogs::syncPrompt);
    connect(controller, &TerminalController::hostKeyChanged, this, &ExecDialogs::syncHostKey);
    connect(controller, &TerminalController::dialogChanged, this, &ExecDialogs::syncDialog);
    // Requests already open.
    QTimer::singleShot(0, this, [this] {
        syncPrompt();
        syncHostKey();
        syncDialog();
    });
}

ExecDialogs::~ExecDialogs() {
    // The sheets are created over over_, not over this object, so they are closed here instead of
    // being left on screen.
    for (Shown *slot : {&prompt_, &hostKey_, &dialog_})
        dismiss(*slot);
}

void ExecDialogs::syncPrompt() {
    const auto request = controller_ ? controller_->prompt() : std::nullopt;
    if (!request) {
        dismiss(prompt_);
        return;
    }
    // A signal for the request already shown must not rebuild its sheet, or text typed so far
    // would be lost. The pointer is tested as well because the id says nothing once the sheet has
    // been deleted.
    if (prompt_.sheet && prompt_.id == request->id)
        return;
    QPointer<TerminalController> c = controller_;
    const PromptRequest req = *request;
    auto *sheet = new PromptSheet(
        req, c->notice(), c->canSavePrompt(req),
        [c, req](std::optional<std::vector<Secret>> answers, bool save) {
            if (c)
                c->answerPrompt(req, std::move(answers), save);
        },
        over_);
    // The first function guards the second: it checks that the controller lives and still has this
    // very id open, which is why the escape uses c without a test and cannot answer a newer
    // request.
    present(
        prompt_, req.id, sheet, [c, id = req.id] { return c && c->prompt() && c->prompt()->id == id; },
        [c, req] { c->answerPrompt(req, std::nullopt); });
}

void ExecDialogs::syncHostKey() {
    const auto request = controller_ ? controller_->hostKey() : std::nullopt;
    if (!request) {
        dismiss(hostKey_);
        return;
    }
    if (hostKey_.sheet && hostKey_.id == request->id)
        return;
    QPointer<TerminalController> c = controller_;
    const HostKeyRequest req = *request;
    auto *sheet = new HostKeySheet(
        req,
        [c, req](HostKeyDecision decision) {
            if (c)
                c->answerHostKey(req, decision);
        },
        over_);
    present(
        hostKey_, req.id, sheet, [c, id = req.id] { return c && c->hostKey() && c->hostKey()->id == id; },
        [c, req] { c->answerHostKey(req, HostKeyDecision::abort); });
}

void ExecDialogs::syncDialog() {
    const auto request = controller_ ? controller_->dialog() : std::nullopt;
    if (!request) {
        dismiss(dialog_);
        return;
    }
    if (dialog_.sheet && dialog_.id == request->id)
        return;
    QPointer<TerminalController> c = controller_;
    const DialogRequest req = *request;
    QDialog *sheet = nullptr;
    std::function<void()> escape;
    if (req.kind == DialogRequest::Kind::logFileExists) {
        sheet = new LogFileExistsSheet(
            LogFileExistsSheet::pathOf(req),
            [c, req](LogFileChoice choice) {
                if (c)
                    c->answerLogFileChoice(req, choice);
            },
            over_);
        escape = [c, req] { c->answerLogFileChoice(req, LogFileChoice::cancel); };
    } else {
        sheet = new SecurityDialogSheet(
            req.text,
            [c, req](bool proceed) {
                if (c)
                    c->answerDialog(req, proceed);
            },
            over_);
        escape = [c, req] { c->answerDialog(req, false); };
    }
    present(
        dialog_, req.id, sheet, [c, id = req.id] { return c && c->dialog() && c->dialog()->id == id; },
        std::move(escape));
}

void ExecDialogs::present(Shown &slot, std::uint32_t id, QDialog *sheet, std::function<bool()> stillOpen,
                          std::function<void()> escape) {
    // Closes the previous sheet before its slot is overwritten; afterwards nothing would point to
    // it.
    dismiss(slot);
    slot.sheet = sheet;
    slot.id = id;
    sheet->setWindowModality(Qt::WindowModal);
    // Closed without an answer (Escape, its window closed): the Escape
    // answer; an answered sheet has already cleared its request.
    connect(sheet, &QDialog::finished, this, [stillOpen, escape] {
        if (stillOpen())
            escape();
    });
    sheet->open();
}

void ExecDialogs::dismiss(Shown &slot) {
    // The slot is emptied before the sheet closes, so a sync that is triggered by the closing
    // finds no sheet.
    QDialog *sheet = slot.sheet;
    slot.sheet = nullptr;
    slot.id = 0;
    if (!sheet)
        return;
    // Without this, closing a sheet whose request is still open, as in the destructor, would send
    // the escape answer.
    disconnect(sheet, &QDialog::finished, this, nullptr);
    if (auto *request = qobject_cast<RequestSheet *>(sheet))
        request->dismiss();
    else
        sheet->done(QDialog::Accepted);
    // Deferred, because the call can come from inside one of the sheet's own callbacks: an answer
    // clears the request, and the change signal leads here.
    sheet->deleteLater();
}

} // namespace vendrel
