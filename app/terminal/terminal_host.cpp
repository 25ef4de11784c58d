#include "app/terminal/terminal_host.h"

#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/terminal_view.h"

namespace vendrel {

TerminalContainerView::TerminalContainerView(QWidget *parent) : QWidget(parent) {}

TerminalContainerView::~TerminalContainerView() {
    if (terminal_ && terminal_->parentWidget() == this) {
        terminal_->hide();
        terminal_->setParent(nullptr);
    }
}

void TerminalContainerView::reattach() {
    // A container that is not on screen leaves the view where it is: the
    // pane being shown is the one that has it.
    if (!isVisible() || !terminal_ || terminal_->parentWidget() == this)
        return;
    terminal_->setParent(this);
    fitTerminal();
    terminal_->show();
}

void TerminalContainerView::fitTerminal() {
    // With empty bounds the view keeps its last frame (and so its grid).
    if (!terminal_ || terminal_->parentWidget() != this || width() <= 0 || height() <= 0)
        return;
    terminal_->setGeometry(rect());
}

void TerminalContainerView::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    reattach();
    // Another container may still be leaving the view in this same turn.
    QTimer::singleShot(0, this, &TerminalContainerView::reattach);
}

void TerminalContainerView::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    reattach();
    fitTerminal();
}

TerminalHost::TerminalHost(TerminalController *controller, bool focusOnMount, QWidget *parent)
    : QWidget(parent), controller_(controller), focusOnMount_(focusOnMount),
      container_(new TerminalContainerView(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(container_);
    if (VendrelTerminalView *view = terminalViewOf(controller)) {
        container_->setTerminal(view);
        // The view moves here now; it is shown once the container is.
        view->setParent(container_);
        view->show();
    }
    QTimer::singleShot(0, this, &TerminalHost::mount);
}

void TerminalHost::refresh() {
    QTimer::singleShot(0, container_, &TerminalContainerView::reattach);
}

bool focusTerminalView(VendrelTerminalView *view) {
    if (!view || view->window() == view || !view->isVisible())
        return false;
    view->setFocus(Qt::OtherFocusReason);
    if (view->window()->focusWidget() != view)
        return false;
    if (const auto took = view->onTookFocus)
        took();
    return true;
}

void TerminalHost::mount() {
    if (!controller_)
        return;
    if (focusOnMount_)
        focusTerminalView(terminalViewOf(controller_));
    // The window's options (level, fixed title, pointer handling) are the
    // controller's; until the view has a window it keeps trying a while.
    controller_->configureWindow();
    if (!controller_->windowConfigured())
        controller_->scheduleWindowSetup();
}

} // namespace vendrel
