// Everything the user sees of one SFTP browser, the content of a
// connection's Files tab: "Connecting…" until the browser's helper is past
// connecting, then the two panes side by side from 540 px on (with the
// divider) or one at a time behind a Local / Remote switch, the history
// strip under them while there is history, and the sheets of the model's
// questions. Showing the view connects an idle browser and lists the local
// folder again.
#pragma once

#include <functional>
#include <limits>
#include <memory>

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "app/sftp/views/dual_browser.h"
#include "app/sftp/views/transfer_strip.h"

class QStackedWidget;
class QVBoxLayout;

namespace vendrel {

class Preferences;
class SftpBrowserModel;
class SftpBrowserSheets;

class SftpBrowserView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kWideFrom = 540;
    enum class SingleSide { local, remote };

    // How the panes are made (each time a layout needs one afresh).
    struct PaneMakers {
        std::function<QWidget *(SftpBrowserModel &, QWidget *parent)> local;
        std::function<QWidget *(SftpBrowserModel &, QWidget *parent)> remote;
    };
    static PaneMakers defaultPaneMakers();

    SftpBrowserView(SftpBrowserModel &model, Preferences &preferences, QWidget *parent = nullptr,
                    PaneMakers panes = defaultPaneMakers());
    ~SftpBrowserView() override;

    SftpBrowserModel &model() const { return model_; }
    // The view state.
    SingleSide singleSide() const { return singleSide_; }
    void setSingleSide(SingleSide side);
    qreal splitFraction() const { return splitFraction_; }
    void setSplitFraction(qreal f) { splitFraction_ = f; }
    qreal browserWidth() const { return browserWidth_; }
    bool wide() const { return browserWidth_ >= kWideFrom; }

    // What is on screen now.
    bool showsConnecting() const;
    DualBrowser *dualBrowser() const { return dual_; }
    QWidget *switchBar() const { return switchBar_; }
    QToolButton *localSwitch() const { return localSwitch_; }
    QToolButton *remoteSwitch() const { return remoteSwitch_; }
    QWidget *localPane() const { return localPane_; }
    QWidget *remotePane() const { return remotePane_; }
    TransferStrip *strip() const { return strip_; }
    SftpBrowserSheets *sheets() const { return sheets_.get(); }

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshPhase();
    void refreshStrip();
    void buildPanes();
    void styleSwitch();
    void styleConnecting();
    void measured(qreal width);

    SftpBrowserModel &model_;
    Preferences &preferences_;
    PaneMakers makers_;
    SingleSide singleSide_ = SingleSide::remote;
    qreal splitFraction_ = 0.5;
    qreal browserWidth_ = std::numeric_limits<qreal>::infinity();
    bool measuredOnce_ = false;
    bool contentShown_ = false;

    QStackedWidget *stack_;
    QWidget *connecting_;
    QWidget *content_;
    QVBoxLayout *contentLayout_;
    QWidget *panes_ = nullptr;
    QPointer<DualBrowser> dual_;
    QPointer<QWidget> switchBar_;
    QPointer<QToolButton> localSwitch_;
    QPointer<QToolButton> remoteSwitch_;
    QPointer<QWidget> localPane_;
    QPointer<QWidget> remotePane_;
    QPointer<TransferStrip> strip_;
    std::unique_ptr<SftpBrowserSheets> sheets_;
};

} // namespace vendrel
