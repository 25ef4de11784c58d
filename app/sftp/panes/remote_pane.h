// The Files tab's remote pane: the remote folder's header, rows and menus.
#pragma once

#include <QWidget>

namespace vendrel {

class SftpBrowserModel;

class SftpRemotePane : public QWidget {
    Q_OBJECT

public:
    explicit SftpRemotePane(SftpBrowserModel &model, QWidget *parent = nullptr);
    ~SftpRemotePane() override;

    SftpBrowserModel &model() const { return model_; }

private:
    SftpBrowserModel &model_;
};

} // namespace vendrel
