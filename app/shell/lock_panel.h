// The application lock's one window: a small fixed panel titled "Vendrel"
// with our lock icon, "Vendrel is locked" and the default "Unlock" button.
// It cannot be closed: it has no close button, and a close request
// (Alt+F4, the window menu, close()) or Escape does nothing. Only the
// application lock hides it, after a successful unlock.
#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "app/common/theme.h"

class QPushButton;

namespace vendrel {

// The panel's content: the icon, the text and the button running onUnlock.
class LockScreenView : public QWidget {
    Q_OBJECT

public:
    explicit LockScreenView(QWidget *parent = nullptr);

    std::function<void()> onUnlock;
    QPushButton *unlockButton() const { return unlock_; }

private:
    QPushButton *unlock_ = nullptr;
};

class LockPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 220;

    // `appearance`: the panel's own (none: the application's), fixed for
    // its life.
    explicit LockPanel(std::optional<Appearance> appearance, QWidget *parent = nullptr);

    LockScreenView *view() const { return view_; }

    // Centres it on the screen it is on (the primary one at first).
    void centre();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    LockScreenView *view_ = nullptr;
};

} // namespace vendrel
