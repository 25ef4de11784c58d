/*
 * Puts the questions that an SFTP browser model raises in front of the user as window-modal sheets
 * and carries the answers back. Each kind of question has a change signal, a sync method and a
 * slot for its sheet. The sync method reads the model's current state and then dismisses the
 * sheet, leaves it alone or replaces it through present(). An answer goes to the model through a
 * callback. The model stays the single source of truth, so a sync method can run at any time and
 * as often as needed.
 */
#include "app/sftp/views/browser_sheets.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/views/question_sheet.h"
#include "app/terminal/host_key_sheet.h"
#include "app/terminal/log_file_exists_sheet.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/request_sheet.h"
#include "app/terminal/security_dialog_sheet.h"

namespace vendrel {

// The order of the tests matters: a deleted file is reported as deleted even if it is also marked
// unreadable, and the plain "changed" text is left for when neither flag is set.
QString editConflictMessage(const RemoteEditSession &s) {
    if (s.remoteDeleted)
        return QCoreApplication::translate("SftpBrowserView",
                                           "%1 was deleted on the server. Upload your local copy to recreate it?")
            .arg(s.remotePath);
    if (s.remoteUnreadable)
        return QCoreApplication::translate(
                   "SftpBrowserView",
                   "%1 can't be read on the server to check for changes. Upload your changes anyway?")
            .arg(s.remotePath);
    return QCoreApplication::translate("SftpBrowserView",
                                       "%1 changed on the server since you opened it. Upload your changes anyway?")
        .arg(s.remotePath);
}

// The text gives the number of names and not the names, so its length doesn't grow with the
// transfer: three clashes read "3 item(s)".
QString overwriteMessage(const OverwritePrompt &p) {
    const QString n = QString::number(p.names.size());
    return p.direction == OverwritePrompt::Direction::upload
               ? QCoreApplication::translate("SftpBrowserView", "%1 item(s) already exist in the remote folder.").arg(n)
               : QCoreApplication::translate("SftpBrowserView", "%1 item(s) already exist in the local folder.").arg(n);
}

SftpBrowserSheets::SftpBrowserSheets(SftpBrowserModel &model, std::function<QWidget *()> sheetParent,
                                     QObject *parent)
    : QObject(parent), model_(model), sheetParent_(std::move(sheetParent)) {
    // The parent for a sheet is asked for through sheetParent_ each time one is built, so these
    // connections don't depend on a window existing yet.
    connect(&model_, &SftpBrowserModel::promptChanged, this, &SftpBrowserSheets::syncPrompt);
    connect(&model_, &SftpBrowserModel::hostKeyChanged, this, &SftpBrowserSheets::syncHostKey);
    connect(&model_, &SftpBrowserModel::dialogChanged, this, &SftpBrowserSheets::syncDialog);
    connect(&model_, &SftpBrowserModel::editConflictChanged, this, &SftpBrowserSheets::syncConflict);
    connect(&model_, &SftpBrowserModel::overwritePromptChanged, this, &SftpBrowserSheets::syncOverwrite);
    // Requests open before the view was shown appear on the next turn.
    QTimer::singleShot(0, this, [this] {
        // The timer has this object as its context, so the calls are dropped if it is destroyed
        // first. A signal that arrives earlier does no harm: the sync methods return when the
        // request is already on screen.
        syncPrompt();
        syncHostKey();
        syncDialog();
        syncConflict();
        syncOverwrite();
    });
}

// The sheets belong to the parent widget and would outlive this object, so open ones are closed
// here.
SftpBrowserSheets::~SftpBrowserSheets() {
    for (Shown *slot : {&prompt_, &hostKey_, &dialog_, &conflict_, &overwrite_})
        dismiss(*slot);
}

// Null when no conflict is on screen. The slot holds a plain QDialog, hence the cast.
QuestionSheet *SftpBrowserSheets::conflictSheet() const {
    return qobject_cast<QuestionSheet *>(conflict_.sheet.data());
}
QuestionSheet *SftpBrowserSheets::overwriteSheet() const {
    return qobject_cast<QuestionSheet *>(overwrite_.sheet.data());
}

void SftpBrowserSheets::syncPrompt() {
    const auto &request = model_.prompt();
    if (!request)
        return dismiss(prompt_);
    // The same request is still on screen, so it is left alone; rebuilding the sheet would lose
    // what was typed. If the sheet is gone but the request remains, it is shown again.
    if (prompt_.sheet && prompt_.key == request->id)
        return;
    // A copy, because `request` refers to the model's own state, which can change while the sheet
    // is open.
    const PromptRequest req = *request;
    // The sheet's callback may run after the model is gone, and the guarded pointer turns such an
    // answer into nothing.
    QPointer<SftpBrowserModel> m(&model_);
    present(prompt_, req.id,
            new PromptSheet(
                req, std::nullopt, model_.promptIsSaveable(req),
                [m, req](std::optional<std::vector<Secret>> answers, bool save) {
                    if (m)
                        m->answerPrompt(req, std::move(answers), save);
                },
                sheetParent_()));
}

void SftpBrowserSheets::syncHostKey() {
    const auto &request = model_.hostKey();
    if (!request)
        return dismiss(hostKey_);
    if (hostKey_.sheet && hostKey_.key == request->id)
        return;
    const HostKeyRequest req = *request;
    QPointer<SftpBrowserModel> m(&model_);
    present(hostKey_, req.id,
            new HostKeySheet(
                req,
                [m, req](HostKeyDecision decision) {
                    if (m)
                        m->answerHostKey(req, decision);
                },
                sheetParent_()));
}

void SftpBrowserSheets::syncDialog() {
    const auto &request = model_.dialog();
    if (!request)
        return dismiss(dialog_);
    if (dialog_.sheet && dialog_.key == request->id)
        return;
    const DialogRequest req = *request;
    QPointer<SftpBrowserModel> m(&model_);
    // Both kinds share one slot and one id check; only the sheet and the type of its answer
    // differ.
    QDialog *sheet = nullptr;
    if (req.kind == DialogRequest::Kind::logFileExists)
        sheet = new LogFileExistsSheet(
            LogFileExistsSheet::pathOf(req),
            [m, req](LogFileChoice choice) {
                if (m)
                    m->answerLogFileChoice(req, choice);
            },
            sheetParent_());
    else
        sheet = new SecurityDialogSheet(
            req.text,
            [m, req](bool proceed) {
                if (m)
                    m->answerDialog(req, proceed);
            },
            sheetParent_());
    present(dialog_, req.id, sheet);
}

void SftpBrowserSheets::syncConflict() {
    const std::shared_ptr<RemoteEditSession> s = model_.editConflict();
    if (!s) {
        // Lets go of the session, so this object doesn't keep it alive once the conflict is over.
        conflictShown_.reset();
        return dismiss(conflict_);
    }
    // A session is recognised by the identity of the shared pointer, not by a key. A second
    // conflict for another session replaces the sheet.
    if (conflict_.sheet && conflictShown_ == s)
        return;
    conflictShown_ = s;
    using Choice = SftpBrowserModel::EditConflictChoice;
    QPointer<SftpBrowserModel> m(&model_);
    auto answer = [m, s](Choice c) {
        return [m, s, c] {
            if (m)
                m->resolveEditConflict(s, c);
        };
    };
    QList<QuestionSheet::Button> buttons;
    buttons.append({QCoreApplication::translate("SftpBrowserView", "Upload Anyway"), answer(Choice::uploadAnyway)});
    // There is nothing to reload from a file that is deleted or unreadable, so the sheet then has
    // three buttons and not four.
    if (!s->remoteDeleted && !s->remoteUnreadable)
        buttons.append({QCoreApplication::translate("SftpBrowserView", "Reload Remote"), answer(Choice::reloadRemote)});
    buttons.append({QCoreApplication::translate("SftpBrowserView", "Keep Both"), answer(Choice::keepBoth)});
    buttons.append({QCoreApplication::translate("SftpBrowserView", "Stop Editing"), answer(Choice::stopEditing)});
    // The last button, "Stop Editing", is the escape choice: index 3 of four, or 2 of three. It is
    // computed before the list is moved into the sheet.
    const int escape = int(buttons.size()) - 1;
    auto *sheet = new QuestionSheet(QCoreApplication::translate("SftpBrowserView", "Remote file changed"),
                                    editConflictMessage(*s), std::move(buttons), escape, sheetParent_());
    sheet->setObjectName(QStringLiteral("editConflictSheet"));
    present(conflict_, ++questions_, sheet);
}

void SftpBrowserSheets::syncOverwrite() {
    const auto &prompt = model_.overwritePrompt();
    if (!prompt) {
        overwriteShown_.reset();
        return dismiss(overwrite_);
    }
    if (overwrite_.sheet && overwriteShown_ == prompt)
        return;
    // Remembered so that a repeated signal for the same prompt doesn't rebuild the sheet.
    overwriteShown_ = prompt;
    using Answer = SftpBrowserModel::OverwriteAnswer;
    QPointer<SftpBrowserModel> m(&model_);
    auto answer = [m](Answer a) {
        return [m, a] {
            if (m)
                m->resolveOverwrite(a);
        };
    };
    // Replace writes over files: never the default.
    QList<QuestionSheet::Button> buttons{
        {QCoreApplication::translate("SftpBrowserView", "Replace"), answer(Answer::replace)},
        {QCoreApplication::translate("SftpBrowserView", "Skip Existing"), answer(Answer::skipExisting), true},
        {QCoreApplication::translate("SftpBrowserView", "Cancel"), answer(Answer::cancel)},
    };
    // The 2 is the position of "Cancel" in the list above, used as the escape choice, so it has to
    // follow if buttons are added or moved.
    auto *sheet = new QuestionSheet(QCoreApplication::translate("SftpBrowserView", "Already exists"),
                                    overwriteMessage(*prompt), std::move(buttons), 2, sheetParent_());
    sheet->setObjectName(QStringLiteral("overwriteSheet"));
    present(overwrite_, ++questions_, sheet);
}

// Shows `sheet` in the slot after closing the previous one, so a slot has at most one sheet.
// open() returns at once; the answer arrives later through the sheet's callback.
void SftpBrowserSheets::present(Shown &slot, std::uint64_t key, QDialog *sheet) {
    dismiss(slot);
    slot.sheet = sheet;
    slot.key = key;
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void SftpBrowserSheets::dismiss(Shown &slot) {
    // The slot is emptied before the sheet closes, so code that runs in response to the closing
    // finds no sheet in it.
    QDialog *sheet = slot.sheet;
    slot.sheet = nullptr;
    slot.key = 0;
    if (!sheet)
        return;
    if (auto *request = qobject_cast<RequestSheet *>(sheet))
        request->dismiss();
    else
        sheet->done(QDialog::Accepted);
    // Deleted later and not here, because an answer can lead through the model's signal back to
    // this method while the sheet's own handler is still running.
    sheet->deleteLater();
}

} // namespace vendrel
