/*
 * Builds the local and the remote pane over one browser model, each with the given parent and an
 * object name by which findChild() can reach it.
 */
#include "app/sftp/views/sftp_panes.h"

#include "app/sftp/panes/local_pane.h"
#include "app/sftp/panes/remote_pane.h"

namespace vendrel {

QWidget *makeSftpLocalPane(SftpBrowserModel &model, QWidget *parent) {
    auto *pane = new SftpLocalPane(model, parent);
    pane->setObjectName(QStringLiteral("localPane"));
    return pane;
}

QWidget *makeSftpRemotePane(SftpBrowserModel &model, QWidget *parent) {
    auto *pane = new SftpRemotePane(model, parent);
    pane->setObjectName(QStringLiteral("remotePane"));
    return pane;
}

} // namespace vendrel
