/*
 * Keeps one slot per kind of request in step with the controller. Each change signal runs that
 * kind's sync method, which reads the current request afresh and clears the slot, leaves a sheet
 * with the same identifier alone, or builds a new one for present(). Answers go from the sheet to
 * the controller through closures, and the sheet comes down when the controller reports the
 * request gone. The controller is held weakly, as a sheet may outlive it.
 */
#include "app/terminal/request_sheets.h"

#include <QDialog>
#include <QTimer>

#include "app/terminal/host_key_sheet.h"
#include "app/terminal/log_file_exists_sheet.h"
#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/request_sheet.h"
#include "app/terminal/security_dialog_sheet.h"

namespace vendrel {

// Each closure keeps its own copy of the request, so the answer names the request its sheet was
// made for even if the controller has moved on. The weak pointer drops an answer that comes after
// the controller is gone.
RequestSheets::SheetMakers RequestSheets::defaultSheetMakers() {
    SheetMakers m;
    m.prompt = [](TerminalController *c, const PromptRequest &req, QWidget *parent) -> QDialog * {
        const QPointer<TerminalController> weak(c);
        return new PromptSheet(
            req, c->notice(), c->canSavePrompt(req),
            [weak, req](std::optional<std::vector<Secret>> answers, bool save) {
                if (weak)
                    weak->answerPrompt(req, std::move(answers), save);
            },
            parent);
    };
    m.hostKey = [](TerminalController *c, const HostKeyRequest &req, QWidget *parent) -> QDialog * {
        const QPointer<TerminalController> weak(c);
        return new HostKeySheet(
            req,
            [weak, req](HostKeyDecision decision) {
                if (weak)
                    weak->answerHostKey(req, decision);
            },
            parent);
    };
    m.dialog = [](TerminalController *c, const DialogRequest &req, QWidget *parent) -> QDialog * {
        const QPointer<TerminalController> weak(c);
        return new SecurityDialogSheet(
            req.text,
            [weak, req](bool proceed) {
                if (weak)
                    weak->answerDialog(req, proceed);
            },
            parent);
    };
    return m;
}

RequestSheets::RequestSheets(TerminalController *controller, std::function<QWidget *()> sheetParent,
                             SheetMakers makers, QObject *parent)
    : QObject(parent), controller_(controller), sheetParent_(std::move(sheetParent)), makers_(std::move(makers)) {
    if (!controller)
        return;
    connect(controller, &TerminalController::promptChanged, this, &RequestSheets::syncPrompt);
    connect(controller, &TerminalController::hostKeyChanged, this, &RequestSheets::syncHostKey);
    connect(controller, &TerminalController::dialogChanged, this, &RequestSheets::syncDialog);
    // Waiting for the event loop lets the creator set beforeSync first. With this object as
    // context, the call is dropped if it is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        syncPrompt();
        syncHostKey();
        syncDialog();
    });
}

// The sheets are made with another widget as parent, so they could stay on screen after this
// object without this.
RequestSheets::~RequestSheets() {
    for (Shown *slot : {&prompt_, &hostKey_, &dialog_})
        dismiss(*slot);
}

void RequestSheets::aboutToSync() {
    if (beforeSync)
        beforeSync();
}

void RequestSheets::syncPrompt() {
    aboutToSync();
    const auto request = controller_ ? controller_->prompt() : std::nullopt;
    if (!request) {
        dismiss(prompt_);
        return;
    }
    // A repeated signal for the same request must not rebuild the sheet, or typed answers would be
    // lost. With 4 on screen, 4 returns here and 5 replaces it.
    if (prompt_.sheet && prompt_.id == request->id)
        return;
    QPointer<TerminalController> c = controller_;
    const PromptRequest req = *request;
    QDialog *sheet = makers_.prompt ? makers_.prompt(c, req, sheetParent_()) : nullptr;
    // The escape closure uses c unchecked, which holds because present() runs it only after
    // stillOpen has found the controller alive.
    present(
        prompt_, req.id, sheet, [c, id = req.id] { return c && c->prompt() && c->prompt()->id == id; },
        [c, req] { c->answerPrompt(req, std::nullopt); });
}

void RequestSheets::syncHostKey() {
    aboutToSync();
    const auto request = controller_ ? controller_->hostKey() : std::nullopt;
    if (!request) {
        dismiss(hostKey_);
        return;
    }
    if (hostKey_.sheet && hostKey_.id == request->id)
        return;
    QPointer<TerminalController> c = controller_;
    const HostKeyRequest req = *request;
    QDialog *sheet = makers_.hostKey ? makers_.hostKey(c, req, sheetParent_()) : nullptr;
    present(
        hostKey_, req.id, sheet,
        [c, id = req.id] { return c && c->hostKey() && c->hostKey()->id == id; },
        [c, req] { c->answerHostKey(req, HostKeyDecision::abort); });
}

void RequestSheets::syncDialog() {
    aboutToSync();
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
    // This question does not go through makers_, so it is shown even when the dialog maker returns
    // null.
    if (req.kind == DialogRequest::Kind::logFileExists) {
        sheet = new LogFileExistsSheet(
            LogFileExistsSheet::pathOf(req),
            [c, req](LogFileChoice choice) {
                if (c)
                    c->answerLogFileChoice(req, choice);
            },
            sheetParent_());
        escape = [c, req] { c->answerLogFileChoice(req, LogFileChoice::cancel); };
    } else {
        sheet = makers_.dialog ? makers_.dialog(c, req, sheetParent_()) : nullptr;
        escape = [c, req] { c->answerDialog(req, false); };
    }
    present(
        dialog_, req.id, sheet, [c, id = req.id] { return c && c->dialog() && c->dialog()->id == id; },
        std::move(escape));
}

void RequestSheets::present(Shown &slot, std::uint32_t id, QDialog *sheet,
                             std::function<bool()> stillOpen, std::function<void()> escape) {
    // Comes before the null check, so the old sheet goes away even when there is none to replace
    // it.
    dismiss(slot);
    if (!sheet)
        return;
    slot.sheet = sheet;
    slot.id = id;
    sheet->setWindowModality(Qt::WindowModal);
    // A sheet that took itself off screen (Escape, its window closed)
    // without an answer gives the Escape answer; a sheet that answered has
    // already cleared the request.
    connect(sheet, &QDialog::finished, this, [stillOpen, escape] {
        if (stillOpen())
            escape();
    });
    sheet->open();
}

// The slot is emptied first, so a nested sync finds no sheet. Disconnecting must precede done(),
// or finished would run the handler from present() and could give the Escape answer to a request
// still open. Deletion is deferred because this may run inside the sheet's own accept().
void RequestSheets::dismiss(Shown &slot) {
    QDialog *sheet = slot.sheet;
    slot.sheet = nullptr;
    slot.id = 0;
    if (!sheet)
        return;
    disconnect(sheet, &QDialog::finished, this, nullptr);
    if (auto *request = qobject_cast<RequestSheet *>(sheet))
        request->dismiss();
    else
        sheet->done(QDialog::Accepted);
    sheet->deleteLater();
}

} // namespace vendrel
