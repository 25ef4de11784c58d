#include "app/terminal/terminal_view.h"

#include <QMouseEvent>
#include <QPointer>

#include "app/terminal/terminal_bridge.h"
#include "app/terminal/terminal_widget_port.h"

namespace vendrel {

VendrelTerminalView::VendrelTerminalView(QWidget *parent) : TerminalWidget(parent) {}

void VendrelTerminalView::mousePressEvent(QMouseEvent *e) {
    // The pane learns that it is the active one before the click acts.
    if (const auto took = onTookFocus)
        took();
    TerminalWidget::mousePressEvent(e);
}

namespace {

// Keeps a controller's view and port; a child of the controller, so both
// go when the controller goes, after the controller's own teardown has
// stopped using the port.
class TerminalViewHolder final : public QObject {
    Q_OBJECT
public:
    TerminalViewHolder() : view(new VendrelTerminalView), port(view.data()) { view->resize(800, 500); }
    // Held weakly: should anything else ever have destroyed the view, it
    // is not destroyed twice.
    ~TerminalViewHolder() override { delete view.data(); }

    QPointer<VendrelTerminalView> view;
    TerminalWidgetPort port;
};

} // namespace

std::unique_ptr<TerminalController> makeTerminalController(ConnectionRequest request,
                                                           TerminalController::BackendFactory backendFactory,
                                                           TerminalTiming timing, QObject *parent) {
    auto *holder = new TerminalViewHolder;
    auto controller = std::make_unique<TerminalController>(
        std::move(request), &holder->port, std::move(backendFactory), std::move(timing), parent);
    holder->setParent(controller.get());
    holder->setObjectName(QStringLiteral("terminalViewHolder"));
    holder->view->setCallbacks(TerminalBridge(controller.get()).callbacks());
    const QPointer<TerminalController> weak(controller.get());
    holder->view->onTookFocus = [weak] {
        if (!weak)
            return;
        if (const auto focused = weak->onTerminalFocused)
            focused();
    };
    return controller;
}

VendrelTerminalView *terminalViewOf(const TerminalController *controller) {
    if (!controller)
        return nullptr;
    const auto *holder = controller->findChild<TerminalViewHolder *>(
        QStringLiteral("terminalViewHolder"), Qt::FindDirectChildrenOnly);
    return holder ? holder->view.data() : nullptr;
}

} // namespace vendrel

#include "terminal_view.moc"
