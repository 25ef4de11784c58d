// The serial devices attached to this computer, for the serial line field's
// menu. Linux names them in /dev: USB adapters "ttyUSB*", modems and boards
// "ttyACM*", on-board UARTs of ARM boards "ttyAMA*", Bluetooth "rfcomm*",
// and stable names under /dev/serial/by-id/. The "ttyS*" ports exist
// whether or not anything is wired to them, so they are left to be typed.
#pragma once

#include <QString>
#include <QStringList>

namespace vendrel {

// The device paths below `root` (normally "/dev"), in code-point order;
// empty when nothing is found or the folder cannot be listed.
QStringList scanSerialDevices(const QString &root = QStringLiteral("/dev"));

} // namespace vendrel
