// The Files tab of a connection page. The connection's browser model is
// made only when the tab is first shown (until then a spinner holds the
// place): one turn later the page asks the controller for it and puts the
// browser view over it.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/sftp/views/sftp_browser_view.h"

namespace vendrel {

class Preferences;
class TerminalController;

class SftpFilesPage : public QWidget {
    Q_OBJECT

public:
    SftpFilesPage(TerminalController *controller, Preferences &preferences, QWidget *parent = nullptr);

    // Null until the tab has been shown (or when no browser model exists).
    SftpBrowserView *view() const { return view_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void attach();

    QPointer<TerminalController> controller_;
    Preferences &preferences_;
    QWidget *waiting_ = nullptr;
    QPointer<SftpBrowserView> view_;
    bool asked_ = false;
};

} // namespace vendrel
