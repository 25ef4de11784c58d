// The two panes of the Files tab, made through one place so the browser
// view does not depend on how they are built.
#pragma once

class QWidget;

namespace vendrel {

class SftpBrowserModel;

QWidget *makeSftpLocalPane(SftpBrowserModel &model, QWidget *parent);
QWidget *makeSftpRemotePane(SftpBrowserModel &model, QWidget *parent);

} // namespace vendrel
