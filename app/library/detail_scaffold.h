// The pieces every detail page shares: DetailHeader (symbol badge, title,
// subtitle, trailing controls), DetailScaffold (that header above the
// page's content, which scrolls inside the scaffold or by itself),
// SessionBanner (the connection page's status strip) and SplitDivider (the
// line between the two panes, which only reports drags; the window keeps
// the fraction and its limits).
#pragma once

#include <functional>

#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vendrel {

class DetailHeader : public QWidget {
    Q_OBJECT

public:
    // `trailing` (may be null) is reparented into the header.
    DetailHeader(const QString &icon, const QString &title, const QString &subtitle, QWidget *trailing,
                 QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    void applyColours();

    QString icon_;
    QString title_;
    QString subtitle_;
    QLabel *badge_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QLabel *subtitleLabel_ = nullptr;
};

class DetailScaffold : public QWidget {
    Q_OBJECT

public:
    // `content` and `trailing` (either may be null) are reparented.
    DetailScaffold(const QString &icon, const QString &title, const QString &subtitle, bool scrollable,
                   QWidget *content, QWidget *trailing, QWidget *parent = nullptr);

    DetailHeader *header() const { return header_; }
    QWidget *content() const { return content_; }
    bool scrollable() const { return scroll_ != nullptr; }
    QScrollArea *scrollArea() const { return scroll_; }
    // Another child of the scrolling stack (18 px apart); only when scrollable.
    void addToStack(QWidget *widget);

private:
    DetailHeader *header_ = nullptr;
    QWidget *content_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QVBoxLayout *stack_ = nullptr;
};

class SessionBanner : public QFrame {
    Q_OBJECT

public:
    struct Options {
        QString title;
        QString message; // empty: no second line (plain text)
        bool showSpinner = false;
        std::function<void()> onClose;     // empty: no close button
        QString closeTitle;
        QString reconnectTitle;
        std::function<void()> onReconnect; // empty: no reconnect button
    };

    explicit SessionBanner(Options options, QWidget *parent = nullptr);

    QPushButton *closeButton() const { return close_; }
    QPushButton *reconnectButton() const { return reconnect_; }
    bool hasSpinner() const { return spinner_ != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Options options_;
    QWidget *spinner_ = nullptr;
    QPushButton *close_ = nullptr;
    QPushButton *reconnect_ = nullptr;
};

// A small spinning arc (the banner's progress spinner).
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int angle_ = 0;
    int timer_ = 0;
};

class SplitDivider : public QWidget {
    Q_OBJECT

public:
    // The line is 1 px; the widget is the 9 px hit area around it.
    static constexpr int kLineWidth = 1;
    static constexpr int kHitGrow = 4;
    static constexpr int kHitWidth = kLineWidth + 2 * kHitGrow;

    explicit SplitDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {kHitWidth, 1}; }

signals:
    // On every change of a drag: the horizontal distance of the pointer
    // from where the drag began, in the divider's own coordinates (which
    // move with it), positive to the right.
    void dragged(qreal dx);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool dragging_ = false;
    qreal pressX_ = 0;
};

} // namespace vendrel
