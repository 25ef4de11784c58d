// The wide layout of the Files tab: the local pane, a divider and the
// remote pane side by side. The local pane gets a fraction of the width,
// clamped so it never drops below 240 px and the remote pane keeps 280;
// dragging the 9 px handle over the divider moves the fraction.
#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

namespace vendrel {

// The arithmetic of the wide layout, apart from any widget.
struct SplitGeometry {
    static constexpr qreal kMinLocal = 240;
    static constexpr qreal kMinRemote = 280;
    // The width the panes share: the offered width less the divider.
    qreal W = 1;
    qreal lower = 1;
    qreal upper = 1;

    static SplitGeometry forWidth(qreal offered);
    qreal clamp(qreal fraction) const { return std::min(upper, std::max(lower, fraction)); }
    // The local pane's width for a stored fraction (drawn clamped).
    qreal localWidth(qreal fraction) const { return W * clamp(fraction); }
    // The fraction a drag of `dx` makes from the fraction it began at.
    qreal dragged(qreal startFraction, qreal dx) const { return clamp(startFraction + dx / W); }
};

class DualBrowser : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHandleWidth = 9;

    // `fraction` is read and written through the two functions (the
    // browser view keeps it); the panes become children of this widget.
    DualBrowser(QWidget *localPane, QWidget *remotePane, std::function<qreal()> fraction,
                std::function<void(qreal)> setFraction, QWidget *parent = nullptr);

    QWidget *localPane() const { return local_; }
    QWidget *remotePane() const { return remote_; }
    QWidget *handle() const { return handle_; }
    // The fraction the running drag began at; none between drags.
    const std::optional<qreal> &dragStart() const { return dragStart_; }

    // The handle's drag steps (mouse events call them; tests may too).
    void dragMoved(qreal dx);
    void dragEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

public:
    // Places the panes for the current width and fraction.
    void relayout();

private:
    QPointer<QWidget> local_;
    QPointer<QWidget> remote_;
    QWidget *handle_;
    std::function<qreal()> fraction_;
    std::function<void(qreal)> setFraction_;
    std::optional<qreal> dragStart_;
    SplitGeometry dragGeometry_;
    int lineX_ = 0;
};

} // namespace vendrel
