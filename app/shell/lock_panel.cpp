/*
 * Shows the locked state and turns a click, Return or Enter into a call of onUnlock. LockPanel is
 * the window and holds one LockScreenView, which stacks the icon, title and button. The panel
 * handles the keys and close requests, and sends the keyboard through the button's own click, so
 * both ways of unlocking meet in one handler. Nothing here checks who is asking or hides the
 * panel; that is left to whoever sets onUnlock.
 */
#include "app/shell/lock_panel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme_appearance.h"

namespace vendrel {

namespace {

constexpr int kIconSize = 56;

// The lock icon, painted each time so its colour follows the panel's
// appearance (or the application's, when the panel has none of its own).
class LockIconView : public QWidget {
public:
    explicit LockIconView(QWidget *parent) : QWidget(parent), icon_(icons::icon("lock.fill", Color::textSecondary)) {
        setFixedSize(kIconSize, kIconSize);
        setObjectName(QStringLiteral("lockIcon"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        icon_.paint(&painter, rect());
    }

private:
    QIcon icon_;
};

} // namespace

LockScreenView::LockScreenView(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    // This stretch and the equal one after the button share the spare height, which keeps the
    // group vertically centred.
    layout->addStretch(1);
    layout->addWidget(new LockIconView(this), 0, Qt::AlignHCenter);

    auto *title = new QLabel(QCoreApplication::translate("AppLock", "Vendrel is locked"), this);
    title->setObjectName(QStringLiteral("lockTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    unlock_ = new QPushButton(QCoreApplication::translate("AppLock", "Unlock"), this);
    unlock_->setObjectName(QStringLiteral("unlock"));
    unlock_->setDefault(true);
    unlock_->setAutoDefault(true);
    unlock_->setMinimumWidth(120);
    unlock_->setMinimumHeight(32);
    layout->addWidget(unlock_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // onUnlock is looked up at each click, so it can be set or replaced after construction; while
    // it is empty a click does nothing.
    connect(unlock_, &QPushButton::clicked, this, [this] {
        if (onUnlock)
            onUnlock();
    });
}

// Qt::Window keeps the panel a top-level window even with a parent. CustomizeWindowHint switches
// off the default title bar buttons, and only the title is asked for again.
LockPanel::LockPanel(std::optional<Appearance> appearance, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("lockPanel"));
    setWindowTitle(QStringLiteral("Vendrel"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    ThemeAppearance::setWindowAppearance(this, appearance);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new LockScreenView(this);
    layout->addWidget(view_);
    // Return presses the default button wherever the focus is in the panel.
    view_->unlockButton()->setFocus();
}

void LockPanel::centre() {
    // With no screen at all the panel keeps its position.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move() places the frame, so the frame is what is centred.
    QRect r(QPoint(0, 0), frameGeometry().size());
    // The available area leaves out desktop panels and docks. For a 340 by 250 frame in an area of
    // 1920 by 1040 at the origin, the centre is (959, 519) and the top left corner lands at (790,
    // 395).
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
}

// An ignored close event leaves the window shown and makes close() return false; hide() sends no
// such event and still works.
void LockPanel::closeEvent(QCloseEvent *event) { event->ignore(); }

void LockPanel::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Not a dialog, so the default button needs this.
        event->accept();
        // click() emits the same signal as the mouse, and does nothing while the button is
        // disabled.
        view_->unlockButton()->click();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace vendrel
