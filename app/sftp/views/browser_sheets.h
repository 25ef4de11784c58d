// The sheets of one SFTP browser: its helper's prompts, host-key checks
// and confirmations (the terminal's sheets), the edit-conflict question and
// the overwrite question. Each follows one published request of the model:
// a new request replaces the sheet shown, and a sheet goes away only when
// the model clears its request, which every answer does (closing a sheet's
// window is its Cancel answer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QObject>
#include <QPointer>

#include "app/sftp/model/sftp_browser_types.h"

class QWidget;

namespace vendrel {

class QuestionSheet;
class RemoteEditSession;
class SftpBrowserModel;

// The edit-conflict question's message for a session.
QString editConflictMessage(const RemoteEditSession &session);
// The overwrite question's message.
QString overwriteMessage(const OverwritePrompt &prompt);

class SftpBrowserSheets : public QObject {
    Q_OBJECT

public:
    // `sheetParent` gives the widget the sheets are modal over, asked
    // each time one opens.
    SftpBrowserSheets(SftpBrowserModel &model, std::function<QWidget *()> sheetParent,
                      QObject *parent = nullptr);
    ~SftpBrowserSheets() override;

    QDialog *promptSheet() const { return prompt_.sheet; }
    QDialog *hostKeySheet() const { return hostKey_.sheet; }
    QDialog *dialogSheet() const { return dialog_.sheet; }
    QuestionSheet *conflictSheet() const;
    QuestionSheet *overwriteSheet() const;

private:
    struct Shown {
        QPointer<QDialog> sheet;
        std::uint64_t key = 0;
    };
    void syncPrompt();
    void syncHostKey();
    void syncDialog();
    void syncConflict();
    void syncOverwrite();
    void present(Shown &slot, std::uint64_t key, QDialog *sheet);
    void dismiss(Shown &slot);

    SftpBrowserModel &model_;
    std::function<QWidget *()> sheetParent_;
    Shown prompt_, hostKey_, dialog_, conflict_, overwrite_;
    // What the open questions show.
    std::shared_ptr<RemoteEditSession> conflictShown_;
    std::optional<OverwritePrompt> overwriteShown_;
    std::uint64_t questions_ = 0;
};

} // namespace vendrel
