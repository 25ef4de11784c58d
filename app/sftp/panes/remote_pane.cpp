#include "app/sftp/panes/remote_pane.h"

#include "app/sftp/model/sftp_browser_model.h"

namespace vendrel {

SftpRemotePane::SftpRemotePane(SftpBrowserModel &model, QWidget *parent)
    : QWidget(parent), model_(model) {}

SftpRemotePane::~SftpRemotePane() = default;

} // namespace vendrel
