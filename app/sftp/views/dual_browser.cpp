/*
 * Lays out two panes on either side of a one-pixel divider and lets the user drag it. The handle
 * turns mouse events into a total distance since the press, dragMoved() turns that into a new
 * fraction for the owner's setter, and relayout() reads the fraction back to place everything. The
 * fraction itself is kept by the owner, so it must be stored by the time the setter returns.
 */
#include "app/sftp/views/dual_browser.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "app/common/theme.h"

namespace vendrel {

// Offered 1001 px, W is 1000 and the bounds are 0.24 and 0.72. At 401 px, W is 400 and the lower
// bound 0.6 beats 0.3, so both are 0.6: the local pane keeps 240 px and the remote one gets the
// remaining 160.
SplitGeometry SplitGeometry::forWidth(qreal offered) {
    SplitGeometry g;
    g.W = std::max<qreal>(1, offered - 1);
    g.lower = std::min<qreal>(1, kMinLocal / g.W);
    g.upper = std::max(g.lower, 1 - kMinRemote / g.W);
    return g;
}

namespace {

// The clear strip over the divider that takes the pointer.
class DividerHandle : public QWidget {
public:
    explicit DividerHandle(DualBrowser *owner) : QWidget(owner), owner_(owner) {
        setObjectName(QStringLiteral("dividerHandle"));
        setCursor(Qt::SplitHCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override {
        if (e->button() != Qt::LeftButton)
            return;
        // Global coordinates are needed because the handle itself moves during the drag.
        pressX_ = e->globalPosition().x();
        moving_ = false;
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        if (!pressX_)
            return;
        const qreal dx = e->globalPosition().x() - *pressX_;
        if (!moving_ && std::abs(dx) < 1) // a drag starts after 1 px
            return;
        moving_ = true;
        owner_->dragMoved(dx);
    }
    void mouseReleaseEvent(QMouseEvent *) override {
        pressX_.reset();
        // A click that never moved has started no drag, so there is none to end.
        if (std::exchange(moving_, false))
            owner_->dragEnded();
    }

private:
    DualBrowser *owner_;
    std::optional<qreal> pressX_;
    bool moving_ = false;
};

} // namespace

DualBrowser::DualBrowser(QWidget *localPane, QWidget *remotePane, std::function<qreal()> fraction,
                         std::function<void(qreal)> setFraction, QWidget *parent)
    : QWidget(parent), local_(localPane), remote_(remotePane), fraction_(std::move(fraction)),
      setFraction_(std::move(setFraction)) {
    setObjectName(QStringLiteral("dualBrowser"));
    local_->setParent(this);
    remote_->setParent(this);
    handle_ = new DividerHandle(this);
    handle_->raise();
}

void DualBrowser::dragMoved(qreal dx) {
    // The first step fixes the starting fraction and geometry. Since dx counts from the press,
    // each step adds to that start and not to the previous step: from 0.5 with W 1000, a dx of 100
    // gives 0.6.
    if (!dragStart_) {
        dragStart_ = fraction_();
        dragGeometry_ = SplitGeometry::forWidth(width());
    }
    setFraction_(dragGeometry_.dragged(*dragStart_, dx));
    relayout();
}

void DualBrowser::dragEnded() { dragStart_.reset(); }

void DualBrowser::resizeEvent(QResizeEvent *) { relayout(); }

void DualBrowser::relayout() {
    const SplitGeometry g = SplitGeometry::forWidth(width());
    const int local = int(std::lround(g.localWidth(fraction_())));
    lineX_ = local;
    if (local_)
        local_->setGeometry(0, 0, local, height());
    if (remote_)
        remote_->setGeometry(local + 1, 0, std::max(0, width() - local - 1), height());
    // With the local pane 500 px wide, the handle covers x 496 to 504, centred on the divider at
    // 500.
    handle_->setGeometry(local - kHandleWidth / 2, 0, kHandleWidth, height());
    handle_->raise();
    update();
}

void DualBrowser::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(QRect(lineX_, 0, 1, height()), Color::divider.resolve(this));
}

} // namespace vendrel
