// The terminal view a controller owns for its whole life, and the making
// of a controller together with it. Panes come and go as the window
// rebuilds itself; the view, with its screen and scroll-back, is the same
// object throughout and is only moved between hosts.
#pragma once

#include <functional>
#include <memory>

#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/terminal_widget.h"

namespace vendrel {

class VendrelTerminalView : public TerminalWidget {
    Q_OBJECT

public:
    explicit VendrelTerminalView(QWidget *parent = nullptr);

    // Called when a button press reaches the view (before the view acts on
    // it) and when a host gave it the keyboard focus on mount.
    std::function<void()> onTookFocus;

protected:
    void mousePressEvent(QMouseEvent *e) override;
};

// A controller with its own view (800 x 500 until a host sizes it) and
// the view's port. The view takes the bridge's callbacks and reports its
// focus through the controller's `onTerminalFocused`; it is released with
// the controller.
std::unique_ptr<TerminalController>
makeTerminalController(ConnectionRequest request,
                       TerminalController::BackendFactory backendFactory = nullptr,
                       TerminalTiming timing = TerminalTiming(), QObject *parent = nullptr);

// The view of a controller made by makeTerminalController; null otherwise.
VendrelTerminalView *terminalViewOf(const TerminalController *controller);

} // namespace vendrel
