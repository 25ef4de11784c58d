// One terminal pane: the controller's view in a host and, over it, a
// window-modal sheet for each request the session helper has open
// (RequestSheets). When the last open request is answered, the terminal
// takes the keyboard focus back.
#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/terminal/request_sheets.h"

class QDialog;

namespace vendrel {

class TerminalController;
class TerminalHost;

class TerminalScreen : public QWidget {
    Q_OBJECT

public:
    // How the sheets of the three request kinds are made (see
    // RequestSheets); a maker that returns null shows nothing for its kind.
    using SheetMakers = RequestSheets::SheetMakers;
    static SheetMakers defaultSheetMakers() { return RequestSheets::defaultSheetMakers(); }

    TerminalScreen(TerminalController *controller, bool focusOnMount, QWidget *parent = nullptr,
                   SheetMakers makers = defaultSheetMakers());
    ~TerminalScreen() override;

    TerminalHost *host() const { return host_; }
    QDialog *promptSheet() const;
    QDialog *hostKeySheet() const;
    QDialog *dialogSheet() const;

private:
    void watchIdle();

    QPointer<TerminalController> controller_;
    TerminalHost *host_;
    std::unique_ptr<RequestSheets> sheets_;
    bool idle_ = true;
};

} // namespace vendrel
