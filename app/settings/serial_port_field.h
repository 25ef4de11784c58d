// The serial line setting: a typed device path, or one picked from a menu
// of the serial devices attached now (listed afresh when the field shows
// and on every click of the menu button).
#pragma once

#include <QWidget>

#include "app/common/settings_blocks.h"

class QLineEdit;
class QMenu;
class QToolButton;

namespace vendrel {

class SerialPortField : public QWidget {
    Q_OBJECT
public:
    // `deviceRoot` is the folder listed ("/dev"; tests give their own).
    SerialPortField(StringBinding selection, const QString &deviceRoot = QStringLiteral("/dev"),
                    QWidget *parent = nullptr);
    void refresh();

    QLineEdit *field() const { return field_; }
    QToolButton *menuButton() const { return button_; }
    QMenu *menu() const { return menu_; }
    // The devices of the last scan.
    const QStringList &devices() const { return devices_; }
    // Scans again and fills the menu.
    void rescan();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillMenu();

    StringBinding selection_;
    QString root_;
    QStringList devices_;
    QLineEdit *field_;
    QToolButton *button_;
    QMenu *menu_;
};

} // namespace vendrel
