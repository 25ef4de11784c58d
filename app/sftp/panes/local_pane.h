// The Files tab's local pane: the local folder's header, rows and menus.
#pragma once

#include <QWidget>

namespace vendrel {

class SftpBrowserModel;

class SftpLocalPane : public QWidget {
    Q_OBJECT

public:
    explicit SftpLocalPane(SftpBrowserModel &model, QWidget *parent = nullptr);
    ~SftpLocalPane() override;

    SftpBrowserModel &model() const { return model_; }

private:
    SftpBrowserModel &model_;
};

} // namespace vendrel
