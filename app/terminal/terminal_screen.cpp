/*
 * Lays out the host and, if there is a controller, makes the request sheets. It hands them a
 * beforeSync hook that runs watchIdle, which compares the controller's open requests with idle_
 * and, when the last one has gone, queues the return of the focus. Without a controller no sheets
 * exist and the three sheet getters give null.
 */
#include "app/terminal/terminal_screen.h"

#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/request_sheets.h"
#include "app/terminal/terminal_host.h"
#include "app/terminal/terminal_view.h"

namespace vendrel {

TerminalScreen::TerminalScreen(TerminalController *controller, bool focusOnMount, QWidget *parent,
                               SheetMakers makers)
    : QWidget(parent), controller_(controller), host_(new TerminalHost(controller, focusOnMount, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host_);
    if (!controller)
        return;
    // Taken from the controller, so answering a request that was open from the start still counts
    // as a change.
    idle_ = !controller->prompt() && !controller->hostKey() && !controller->dialog();
    // Requests already open show once the screen has its window.
    sheets_ = std::make_unique<RequestSheets>(controller, [this] { return window(); }, std::move(makers));
    sheets_->beforeSync = [this] { watchIdle(); };
}

TerminalScreen::~TerminalScreen() = default;

QDialog *TerminalScreen::promptSheet() const { return sheets_ ? sheets_->promptSheet() : nullptr; }
QDialog *TerminalScreen::hostKeySheet() const { return sheets_ ? sheets_->hostKeySheet() : nullptr; }
QDialog *TerminalScreen::dialogSheet() const { return sheets_ ? sheets_->dialogSheet() : nullptr; }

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
    // Dropped if the screen dies first; the weak pointer covers a controller that dies first.
    QTimer::singleShot(0, this, [c] {
        if (c)
            focusTerminalView(terminalViewOf(c));
    });
}

} // namespace vendrel
