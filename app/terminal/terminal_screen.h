// One terminal pane: the controller's view in a host and, over it, a
// window-modal sheet for each request the session helper has open (a
// prompt, a host-key check, a confirmation or the log-file question).
// The sheets follow the controller: a request with a new identifier
// replaces the sheet shown, and a sheet goes away only when the
// controller clears its request, which every answer does. Closing a
// sheet's window is its Escape answer. When the last open request is
// answered, the terminal takes the keyboard focus back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "core/client/session_types.h"

class QDialog;

namespace vendrel {

class TerminalController;
class TerminalHost;

class TerminalScreen : public QWidget {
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

    TerminalScreen(TerminalController *controller, bool focusOnMount, QWidget *parent = nullptr,
                   SheetMakers makers = defaultSheetMakers());
    ~TerminalScreen() override;

    TerminalHost *host() const { return host_; }
    QDialog *promptSheet() const { return prompt_.sheet; }
    QDialog *hostKeySheet() const { return hostKey_.sheet; }
    QDialog *dialogSheet() const { return dialog_.sheet; }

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
    void present(Shown &slot, std::uint32_t id, QDialog *sheet,
                 std::function<bool()> stillOpen, std::function<void()> escape);
    void dismiss(Shown &slot);
    void watchIdle();
    QWidget *sheetParent();

    QPointer<TerminalController> controller_;
    SheetMakers makers_;
    TerminalHost *host_;
    Shown prompt_, hostKey_, dialog_;
    bool idle_ = true;
};

} // namespace vendrel
