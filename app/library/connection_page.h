// The page of an open connection: the header (title, where it goes, the
// toolbar), the terminal or the Files tab below it, and the banner laid
// over the bottom edge that reports an ended, lost or reconnecting
// session. The page only reads its controller's state and calls its
// operations; the pane's DetailPages supplies what changes the window
// (split, duplicate, close, the saved settings).
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/library/pane_content.h"
#include "app/library/detail_scaffold.h"
#include "app/terminal/model/terminal_controller.h"

class QMenu;
class QToolButton;
class QStackedWidget;

namespace vendrel {

class DetailHeader;
class DetailPages;
class SessionBanner;
class TerminalController;
class TerminalHost;

// "bash · LOCAL", or "host · SSH · port 22 · via J".
QString connectionSubtitle(const SessionLibrary &library, const TerminalController &controller);

class ConnectionPage : public QWidget {
    Q_OBJECT

public:
    // Below this width the toolbar shows symbols only; so it does where
    // its titles would leave less than kTitleRoom (the header's symbol and
    // some of the title) beside it, as wider fonts do.
    static constexpr int kCompactWidth = 560;
    static constexpr int kTitleRoom = 240;

    ConnectionPage(DetailPages &pages, int pane, const PaneContent &content, QWidget *parent = nullptr);

    TerminalController *controller() const { return controller_; }
    DetailHeader *header() const { return header_; }
    SessionBanner *banner() const { return banner_; }
    QMenu *sessionMenu() const { return sessionMenu_; }
    QToolButton *button(const QString &objectName) const;
    bool compact() const { return compact_; }

    // The page that shows `controller` and has the keyboard focus, if any
    // (what the application's menu commands act on).
    static TerminalController *focusedController();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshBanner();
    void fillSessionMenu();
    void restartAfterEnd();
    void showEventLog();
    void showSnippets();
    void setCompact(bool compact);

    DetailPages &pages_;
    int pane_;
    PaneContent content_;
    QPointer<TerminalController> controller_;
    DetailHeader *header_ = nullptr;
    QWidget *toolbar_ = nullptr;
    QStackedWidget *tabs_ = nullptr;
    TerminalHost *host_ = nullptr;
    QWidget *filesPage_ = nullptr;
    QMenu *sessionMenu_ = nullptr;
    QPointer<SessionBanner> banner_;
    QString bannerKey_;
    bool compact_ = false;
    int titledWidth_ = 0; // the toolbar's width with its titles
};

} // namespace vendrel
