#include "app/settings/model/serial_devices.h"

#include <algorithm>

#include <QDir>

namespace vendrel {

QStringList scanSerialDevices(const QString &root) {
    static const char *const prefixes[] = {"ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};
    QStringList paths;
    const QDir dev(root);
    // Device nodes are system files to QDir; links under by-id as well.
    const QDir::Filters filter = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &name : dev.entryList(filter, QDir::Unsorted)) {
        for (const char *prefix : prefixes) {
            if (name.startsWith(QLatin1String(prefix))) {
                paths.append(dev.filePath(name));
                break;
            }
        }
    }
    const QDir byId(dev.filePath(QStringLiteral("serial/by-id")));
    for (const QString &name : byId.entryList(filter, QDir::Unsorted))
        paths.append(byId.filePath(name));
    // QString's operator< compares UTF-16 code units, which orders device
    // names (ASCII in practice) by code point.
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace vendrel
