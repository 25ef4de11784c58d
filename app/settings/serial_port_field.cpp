/*
 * Edits a device path held by the caller's binding, either typed or picked from a menu. Typing
 * writes straight to the binding; a pick writes there too and then calls refresh() to bring the
 * text along. devices_ keeps the last scan and the menu is built from it. Nothing here watches the
 * binding, so a change made elsewhere needs a call to refresh().
 */
#include "app/settings/serial_port_field.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "app/common/kit_styles.h"
#include "app/settings/model/serial_devices.h"
#include "app/settings/settings_look.h"

namespace vendrel {
SerialPortField::SerialPortField(StringBinding selection, const QString &deviceRoot, QWidget *parent)
    : QWidget(parent), selection_(std::move(selection)), root_(deviceRoot), field_(new QLineEdit(this)),
      button_(new QToolButton(this)), menu_(new QMenu(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    PillFieldStyle::apply(field_);
    field_->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
    layout->addWidget(field_, 1);
    button_->setAutoRaise(true);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setMenu(menu_);
    button_->setToolTip(QCoreApplication::translate("SerialPortField", "Choose an attached serial device"));
    button_->setAccessibleName(button_->toolTip());
    button_->setIcon(settingslook::symbol(QStringLiteral("cable.connector"), settingslook::secondarySymbol()));
    layout->addWidget(button_);
    // Every opening of the menu (a click or the keyboard) lists afresh.
    connect(menu_, &QMenu::aboutToShow, this, &SerialPortField::rescan);
    // textEdited fires for the user's typing but not for setText(), so refresh() does not write
    // the value back.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString &t) { selection_.set(t); });
    // devices_ is still empty here, so the menu starts with its disabled placeholder.
    fillMenu();
    refresh();
}

void SerialPortField::refresh() {
    const QString v = selection_.get();
    // Setting the same text again would move the cursor to the end.
    if (field_->text() != v)
        field_->setText(v);
}

void SerialPortField::rescan() {
    devices_ = scanSerialDevices(root_);
    fillMenu();
}

void SerialPortField::fillMenu() {
    menu_->clear();
    if (devices_.isEmpty()) {
        QAction *none = menu_->addAction(QCoreApplication::translate("SerialPortField", "No serial devices found"));
        none->setEnabled(false);
        return;
    }
    for (const QString &path : devices_) {
        // A menu reads "&" as a mnemonic mark; device names are shown as they are.
        QAction *action = menu_->addAction(QString(path).replace(QLatin1Char('&'), QLatin1String("&&")));
        // The path is captured by value: the action's text may hold doubled "&" signs, and
        // devices_ is replaced by the next scan.
        connect(action, &QAction::triggered, this, [this, path] {
            selection_.set(path);
            refresh();
        });
    }
}

void SerialPortField::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The scan waits for the event loop, so the show event is not held up by it. With this as
    // context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, this, &SerialPortField::rescan);
}


} // namespace vendrel
