// The sheets that follow one controller's open requests: a window-modal
// sheet for each request the session helper has open (a prompt, a host-key
// check, a confirmation or the log-file question). A request with a new
// identifier replaces the sheet shown, and a sheet goes away only when the
// controller clears its request, which every answer does. Closing a
// sheet's window is its Escape answer. Used by the terminal pane and, with
// no terminal shown, by the key sheets' hidden command runs.
#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>
#include <QObject>
#include <QPointer>

#include "core/client/session_types.h"

class QWidget;

namespace vendrel {

class TerminalController;

class RequestSheets : public QObject {
    Q_OBJECT

public:
    // How the sheets of the three request kinds are made; each sheet
    // passes its answer to the controller. A maker that returns null shows
    // nothing for its kind.
    struct SheetMakers {
        std::function<QDialog *(TerminalController *, const PromptRequest &, QWidget *parent)> prompt;
        std::function<QDialog *(TerminalController *, const HostKeyRequest &, QWidget *parent)> hostKey;
        // Confirmations other than the log-file question.
        std::function<QDialog *(TerminalController *, const DialogRequest &, QWidget *parent)> dialog;
    };
    static SheetMakers defaultSheetMakers();

    // `sheetParent` gives the window the sheets are modal over, asked each
    // time one opens. Requests already open show on the next turn.
    RequestSheets(TerminalController *controller, std::function<QWidget *()> sheetParent,
                  SheetMakers makers = defaultSheetMakers(), QObject *parent = nullptr);
    ~RequestSheets() override;

    QDialog *promptSheet() const { return prompt_.sheet; }
    QDialog *hostKeySheet() const { return hostKey_.sheet; }
    QDialog *dialogSheet() const { return dialog_.sheet; }

    // Called before each look at the controller's requests.
    std::function<void()> beforeSync;

private:
    struct Shown {
        QPointer<QDialog> sheet;
        std::uint32_t id = 0;
    };

    void syncPrompt();
    void syncHostKey();
    void syncDialog();
    // Shows `sheet` for request `id` in place of whatever `slot` held;
    // `stillOpen` tells whether that request is still the controller's and
    // `escape` gives its Escape answer when the sheet closed by itself.
    void present(Shown &slot, std::uint32_t id, QDialog *sheet, std::function<bool()> stillOpen,
                 std::function<void()> escape);
    void dismiss(Shown &slot);
    void aboutToSync();

    QPointer<TerminalController> controller_;
    std::function<QWidget *()> sheetParent_;
    SheetMakers makers_;
    Shown prompt_, hostKey_, dialog_;
};

} // namespace vendrel
