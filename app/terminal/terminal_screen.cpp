#include "app/terminal/terminal_screen.h"

#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

#include "app/terminal/host_key_sheet.h"
#include "app/terminal/log_file_exists_sheet.h"
#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/request_sheet.h"
#include "app/terminal/security_dialog_sheet.h"
#include "app/terminal/terminal_host.h"
#include "app/terminal/terminal_view.h"

namespace vendrel {

TerminalScreen::SheetMakers TerminalScreen::defaultSheetMakers() {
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

TerminalScreen::TerminalScreen(TerminalController *controller, bool focusOnMount, QWidget *parent,
                               SheetMakers makers)
    : QWidget(parent), controller_(controller), makers_(std::move(makers)),
      host_(new TerminalHost(controller, focusOnMount, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host_);
    if (!controller)
        return;
    idle_ = !controller->prompt() && !controller->hostKey() && !controller->dialog();
    connect(controller, &TerminalController::promptChanged, this, &TerminalScreen::syncPrompt);
    connect(controller, &TerminalController::hostKeyChanged, this, &TerminalScreen::syncHostKey);
    connect(controller, &TerminalController::dialogChanged, this, &TerminalScreen::syncDialog);
    // Requests already open show once the screen has its window.
    QTimer::singleShot(0, this, [this] {
        syncPrompt();
        syncHostKey();
        syncDialog();
    });
}

TerminalScreen::~TerminalScreen() {
    for (Shown *slot : {&prompt_, &hostKey_, &dialog_})
        dismiss(*slot);
}

QWidget *TerminalScreen::sheetParent() { return window(); }

void TerminalScreen::syncPrompt() {
    watchIdle();
    const auto request = controller_ ? controller_->prompt() : std::nullopt;
    if (!request) {
        dismiss(prompt_);
        return;
    }
    if (prompt_.sheet && prompt_.id == request->id)
        return;
    QPointer<TerminalController> c = controller_;
    const PromptRequest req = *request;
    QDialog *sheet = makers_.prompt ? makers_.prompt(c, req, sheetParent()) : nullptr;
    present(
        prompt_, req.id, sheet, [c, id = req.id] { return c && c->prompt() && c->prompt()->id == id; },
        [c, req] { c->answerPrompt(req, std::nullopt); });
}

void TerminalScreen::syncHostKey() {
    watchIdle();
    const auto request = controller_ ? controller_->hostKey() : std::nullopt;
    if (!request) {
        dismiss(hostKey_);
        return;
    }
    if (hostKey_.sheet && hostKey_.id == request->id)
        return;
    QPointer<TerminalController> c = controller_;
    const HostKeyRequest req = *request;
    QDialog *sheet = makers_.hostKey ? makers_.hostKey(c, req, sheetParent()) : nullptr;
    present(
        hostKey_, req.id, sheet,
        [c, id = req.id] { return c && c->hostKey() && c->hostKey()->id == id; },
        [c, req] { c->answerHostKey(req, HostKeyDecision::abort); });
}

void TerminalScreen::syncDialog() {
    watchIdle();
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
            sheetParent());
        escape = [c, req] { c->answerLogFileChoice(req, LogFileChoice::cancel); };
    } else {
        sheet = makers_.dialog ? makers_.dialog(c, req, sheetParent()) : nullptr;
        escape = [c, req] { c->answerDialog(req, false); };
    }
    present(
        dialog_, req.id, sheet, [c, id = req.id] { return c && c->dialog() && c->dialog()->id == id; },
        std::move(escape));
}

void TerminalScreen::present(Shown &slot, std::uint32_t id, QDialog *sheet,
                             std::function<bool()> stillOpen, std::function<void()> escape) {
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

void TerminalScreen::dismiss(Shown &slot) {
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

void TerminalScreen::watchIdle() {
    if (!controller_)
        return;
    const bool idle = !controller_->prompt() && !controller_->hostKey() && !controller_->dialog();
    if (idle == idle_)
        return;
    idle_ = idle;
    if (!idle)
        return;
    // After the sheet is gone: its window would otherwise keep the focus.
    QPointer<TerminalController> c = controller_;
    QTimer::singleShot(0, this, [c] {
        if (c)
            focusTerminalView(terminalViewOf(c));
    });
}

} // namespace vendrel
