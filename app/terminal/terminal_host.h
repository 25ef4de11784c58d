// Where a controller's terminal view is shown. A pane makes a host when it
// is built and drops it when the window rebuilds; the host's container
// takes the controller's one view over from wherever it was, keeps it
// sized to itself, and hands it back untouched when it goes, so the
// screen and scroll-back survive every rebuild.
#pragma once

#include <QPointer>
#include <QWidget>

namespace vendrel {

class TerminalController;
class VendrelTerminalView;

class TerminalContainerView : public QWidget {
    Q_OBJECT

public:
    explicit TerminalContainerView(QWidget *parent = nullptr);
    // Lets the view go (hidden, without a parent) rather than taking it
    // down with the container.
    ~TerminalContainerView() override;

    void setTerminal(QWidget *terminal) { terminal_ = terminal; }
    QWidget *terminal() const { return terminal_; }

    // Takes the view in when this container is shown and the view lives
    // elsewhere (in another container or nowhere).
    void reattach();

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void fitTerminal();

    QPointer<QWidget> terminal_;
};

class TerminalHost : public QWidget {
    Q_OBJECT

public:
    // `focusOnMount`: whether the view takes the keyboard focus once the
    // host is first shown.
    TerminalHost(TerminalController *controller, bool focusOnMount, QWidget *parent = nullptr);

    TerminalContainerView *container() const { return container_; }
    TerminalController *controller() const { return controller_; }

    // After the pane changed: take the view back in (queued).
    void refresh();

private:
    void mount();

    QPointer<TerminalController> controller_;
    bool focusOnMount_;
    TerminalContainerView *container_;
};

// Gives the view the keyboard focus when its window takes it; then the
// view's took-focus hook runs. Returns whether the window took it.
bool focusTerminalView(VendrelTerminalView *view);

} // namespace vendrel
