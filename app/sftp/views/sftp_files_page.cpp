/*
 * Fills the Files tab in two steps: a spinner at construction, then, one event loop turn after the
 * first show, the browser view or a line saying that files are not available. showEvent() queues
 * attach() once, guarded by asked_, so the spinner is deleted and its place taken a single time.
 * Later shows reach the view already there.
 */
#include "app/sftp/views/sftp_files_page.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/views/busy_spinner.h"
#include "app/sftp/views/sftp_browser_view.h"
#include "app/terminal/model/terminal_controller.h"

namespace vendrel {

SftpFilesPage::SftpFilesPage(TerminalController *controller, Preferences &preferences, QWidget *parent)
    : QWidget(parent), controller_(controller), preferences_(preferences) {
    setObjectName(QStringLiteral("sftpFilesPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    waiting_ = new QWidget(this);
    auto *w = new QVBoxLayout(waiting_);
    w->addStretch(1);
    w->addWidget(new BusySpinner(20, waiting_), 0, Qt::AlignHCenter);
    w->addStretch(1);
    v->addWidget(waiting_);
}

void SftpFilesPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (asked_)
        return;
    asked_ = true;
    // Not while the page is being built: the model starts a helper.
    QTimer::singleShot(0, this, &SftpFilesPage::attach);
}

void SftpFilesPage::attach() {
    // The controller can be destroyed between the show and this queued call; the QPointer is then
    // null and the spinner stays.
    if (!controller_)
        return;
    auto *model = qobject_cast<SftpBrowserModel *>(controller_->sftpModel());
    delete waiting_;
    waiting_ = nullptr;
    // The cast also gives null when the controller's model is of another class.
    if (!model) {
        auto *none = new QLabel(QCoreApplication::translate("SftpBrowserView", "Files are not available"), this);
        none->setAlignment(Qt::AlignCenter);
        layout()->addWidget(none);
        return;
    }
    view_ = new SftpBrowserView(*model, preferences_, this);
    layout()->addWidget(view_);
    // The view's own show connects an idle browser and lists the local folder.
    view_->show();
}

} // namespace vendrel
