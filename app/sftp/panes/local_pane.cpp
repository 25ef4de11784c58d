#include "app/sftp/panes/local_pane.h"

#include "app/sftp/model/sftp_browser_model.h"

namespace vendrel {

SftpLocalPane::SftpLocalPane(SftpBrowserModel &model, QWidget *parent)
    : QWidget(parent), model_(model) {}

SftpLocalPane::~SftpLocalPane() = default;

} // namespace vendrel
